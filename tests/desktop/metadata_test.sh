#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what software centres
# read: the AppStream metainfo (strictly valid, together with the desktop
# entry and icon it names), its release and its screenshots.
#   metadata_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }

metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
[ "$(wc -l <<<"$metainfo")" -eq 1 ] || fail "expected one metainfo file, got: $metainfo"
id=$(basename "$metainfo" .metainfo.xml)
entry=$prefix/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry named after the component id $id"

grep -q "<id>$id</id>" "$metainfo" || fail "component id differs from the file name $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "launchable is not $id.desktop"
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" \
  || fail "no release $version with a date"

appstreamcli validate --no-net --strict --explain "$metainfo" || fail "appstreamcli validate"
# The tree: metainfo, desktop entry and icon as a software centre finds them.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

# Every screenshot is one of the pictures in docs/, under the same name.
shots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')
[ -n "$shots" ] || fail "no screenshots"
while read -r url; do
  [[ $url == https://* ]] || fail "screenshot is not an https address: $url"
  [ -f "$source/docs/$(basename "$url")" ] || fail "screenshot not in docs/: $url"
done <<<"$shots"
echo "metadata ok: $id"
