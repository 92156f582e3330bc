#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks both manuals: man
# reads them without a warning, they carry the version, and every option the
# programs' --help names is documented.
#   manuals_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
status=0
for program in pictorva pictorva-cli; do
  page=$prefix/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "no manual $page"
  source=$(zcat "$page")
  grep -q "^\.TH ${program^^} 1 .*\"Pictorva $version\"" <<<"$source" \
    || fail "$program.1 does not name version $version"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  # The window program needs no display for --help.
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LC_ALL=en_US.UTF-8 \
    "$prefix/bin/$program" --help)
  for option in $(grep -oE -- '(^|[^a-zA-Z0-9])--?[a-zA-Z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u); do
    [[ $option == -platform || $option == -display ]] && continue  # Qt's
    escaped=${option//-/\\\\-}
    if ! grep -q -- "$escaped\\b" <<<"$source"; then
      echo "FAIL: $program.1 does not document $option"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "manuals ok"
exit $status
