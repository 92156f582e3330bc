#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree (as the package target does,
# into a scratch folder), checks its name, files and dependencies, has lintian
# check it, unpacks it into a scratch root and runs both programs from there.
#   package_test.sh BUILD_DIR VERSION        exit 77: no dpkg-deb, skipped
set -euo pipefail
build=$1 version=$2
for tool in dpkg-deb dpkg-shlibdeps cpack lintian; do
  command -v "$tool" >/dev/null || { echo "skip: $tool missing (scripts/setup --test)"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$scratch/out/pictorva_${version}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$scratch/out")"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for f in /usr/bin/pictorva /usr/bin/pictorva-cli \
         /usr/share/applications/org.pictorva.Pictorva.desktop \
         /usr/share/metainfo/org.pictorva.Pictorva.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/pictorva.svg \
         /usr/share/man/man1/pictorva.1.gz /usr/share/man/man1/pictorva-cli.1.gz \
         /usr/share/bash-completion/completions/pictorva-cli \
         /usr/share/zsh/vendor-completions/_pictorva-cli \
         /usr/share/fish/vendor_completions.d/pictorva-cli.fish \
         /usr/share/doc/pictorva/copyright /usr/share/doc/pictorva/changelog.gz \
         /usr/share/lintian/overrides/pictorva; do
  grep -qx "$f" <<<"$files" || fail "package lacks $f"
done
# Nothing of the build's own: tests, benchmarks, the screenshot helper.
if grep -E '/(test_|bench_)|pictorva-screenshot|/include/|\.a$' <<<"$files"; then
  fail "package carries build-only files"
fi

[ "$(dpkg-deb -f "$deb" Package)" = pictorva ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps from the programs' libraries, plus the plugins.
for dep in libqt6widgets6 libqt6core6 libcurl4 libsqlite3-0 libc6 libqt6svg6 qt6-qpa-plugins; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# lintian: no error or warning; of its notes, none on hardening (the release
# build's flags) and no override left without a tag to cover.
lintian --info --fail-on none "$deb" >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian could not check the package"; }
if grep -E '^[EWX]: |hardening-|unused-override|mismatched-override' "$scratch/lintian.log"; then
  fail "lintian (above)"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
# The same sources give the same package: no gzip header names a file or
# a time (its flags and its bytes 4 to 7).
while IFS= read -r -d '' gz; do
  header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
  [[ ${header:6:2} == 00 && ${header:8:8} == 00000000 ]] || fail "${gz#"$root"} has a name or time"
done < <(find "$root" -name '*.gz' -print0)
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
out=$("$root/usr/bin/pictorva-cli" --version)
[ "$out" = "pictorva-cli $version" ] || fail "pictorva-cli --version printed: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/pictorva" --version)
[ "$out" = "pictorva $version" ] || fail "pictorva --version printed: $out"
# The English texts travel inside the programs; zh_CN and C keep the
# Chinese of the code.
unset LC_ALL LC_MESSAGES LANGUAGE
for program in pictorva-cli pictorva; do
  for case in "en_US.UTF-8:Usage: $program " "zh_CN.UTF-8:用法: $program " "C:用法: $program "; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANG="${case%%:*}" \
      "$root/usr/bin/$program" --help | sed -n 1p)
    [[ $out == "${case#*:}"* ]] || fail "LANG=${case%%:*} $program --help began: $out"
  done
done
echo "package ok: $(basename "$deb")"
