#!/usr/bin/env bash
# Directory-listing walk: serves a folder with Python's directory listings on
# 127.0.0.1 (default /usr/share/doc: a few thousand files, HTML manuals with
# fragments, style sheets, scripts and pictures) and walks it with
# `pictorva-cli site --kinds all` and with `wget -r -np -A <the same kinds>`.
# Prints both times and compares the sets of pictures saved.
#
#   bench/listing_bench.sh [path/to/pictorva-cli] [folder]
# Runs inside a network namespace with loopback only when it can (unshare -n).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
folder=$(realpath "${2:-/usr/share/doc}")
need_cli
need_tools wget

loopback_only LISTING_INSIDE "$cli" "$folder" || true

scratch listing server

port=$(free_port)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >"$tmp/server.log" 2>&1 &
# shellcheck disable=SC2034 # stopped at exit, by its name
server=$!
wait_port "$port" || true
site=http://127.0.0.1:$port
echo "listing_bench: $(find "$folder" -type f | wc -l) files under $folder"

now() { date +%s.%N; }
s=$(now)
"${home_env[@]}" "$cli" site "$site/" --kinds all --out "$tmp/ours" --restart >"$tmp/ours.tsv" 2>"$tmp/ours.err" || true
e=$(now)
ours=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f", e - s }')
grep -F "已下载" "$tmp/ours.tsv" | cut -f2 | sort -u >"$tmp/ours.list" || true

s=$(now)
(cd "$tmp" && wget -q -r -l inf -np -A jpg,jpeg,gif,png,ico,webp,avif,svg "$site/") || true
e=$(now)
wgett=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f", e - s }')
(cd "$tmp" && find "127.0.0.1:$port" -type f) | sed "s|^127.0.0.1:$port|$site|" | sort >"$tmp/wget.list"

echo "pictorva-cli site: ${ours} s, $(wc -l <"$tmp/ours.list") pictures ($(tail -1 "$tmp/ours.err"))"
echo "wget -r:           ${wgett} s, $(wc -l <"$tmp/wget.list") pictures"
echo "only wget: $(comm -13 "$tmp/ours.list" "$tmp/wget.list" | wc -l), only ours: $(comm -23 "$tmp/ours.list" "$tmp/wget.list" | wc -l)"
comm -3 "$tmp/ours.list" "$tmp/wget.list" | head -10
