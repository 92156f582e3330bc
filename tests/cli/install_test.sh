#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs:
# both programs, a valid desktop entry and the icon.
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() { if [ ! -e "$prefix/$1" ]; then echo "missing: $1"; fail=1; fi; }
check bin/pictorva
check bin/pictorva-cli
check share/applications/org.pictorva.Pictorva.desktop
check share/icons/hicolor/scalable/apps/pictorva.svg
[ $fail -eq 0 ] || exit 1

# Hints count too: two main categories, for one, list the program twice in a menu.
report=$(desktop-file-validate "$prefix/share/applications/org.pictorva.Pictorva.desktop" 2>&1) \
  || { echo "$report"; exit 1; }
[ -z "$report" ] || { echo "desktop-file-validate: $report"; exit 1; }
entry="$prefix/share/applications/org.pictorva.Pictorva.desktop"
for key in 'Name=' 'Name\[zh_CN\]=' 'Comment=' 'Comment\[zh_CN\]=' 'Exec=pictorva$' 'Icon=pictorva$'; do
  grep -q "^$key" "$entry" || { echo "desktop entry lacks $key"; exit 1; }
done
# The icon is an SVG document a renderer can read.
head -c 200 "$prefix/share/icons/hicolor/scalable/apps/pictorva.svg" | grep -q '<svg' \
  || { echo "icon is not an SVG"; exit 1; }

"$prefix/bin/pictorva-cli" --version | grep -qx "pictorva-cli $version"
echo "install ok: $prefix"
