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
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
folder=$(realpath "${2:-/usr/share/doc}")
[ -x "$cli" ] || { echo "listing_bench: no pictorva-cli at $cli (build first)" >&2; exit 2; }
command -v wget >/dev/null || { echo "listing_bench: wget missing (scripts/setup --test)" >&2; exit 2; }

if [ -z "${LISTING_INSIDE:-}" ] && command -v unshare >/dev/null && unshare -rn true 2>/dev/null; then
  export LISTING_INSIDE=1
  exec unshare -rn "$0" "$cli" "$folder"
fi
[ -n "${LISTING_INSIDE:-}" ] && { ip link set lo up 2>/dev/null || true; }

tmp=$(mktemp -d /tmp/pictorva-listing-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >"$tmp/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done
site=http://127.0.0.1:$port
echo "listing_bench: $(find "$folder" -type f | wc -l) files under $folder"

now() { date +%s.%N; }
s=$(now)
HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" \
  "$cli" site "$site/" --kinds all --out "$tmp/ours" --restart >"$tmp/ours.tsv" 2>"$tmp/ours.err" || true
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
