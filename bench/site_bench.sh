#!/usr/bin/env bash
# Whole-site benchmark: one synthetic site (2,000 pages, 10,000 pictures)
# served by nginx on 127.0.0.1, fetched five ways in the same run:
#   ours    pictorva-cli site --jobs 1 and --jobs 8 (the crawl engine, no window)
#   wget    wget -r -l inf -A jpg,gif,png,ico
#   curl    the same 12,000 addresses, one sequential keep-alive curl process:
#           the transport floor no sequential client can beat
#   curl×8  the same addresses with curl --parallel --parallel-max 8
# Prints wall times, pictures/s, peak memory and our times over the floors;
# each tool runs ROUNDS times (default 3) and its best round counts.
#
#   bench/site_bench.sh [path/to/pictorva-cli]     (default build/bin/pictorva-cli)
#   PAGES=200 bench/site_bench.sh                  a smaller site (5 pictures a page)
#   PAGES=100000 WGET=0 bench/site_bench.sh        a large one, without wget's long walk
#   BIG=1 bench/site_bench.sh                      one page of 20 pictures of 50 MB
#                                                  (bench/genbig.py; BIG_COUNT, BIG_MB)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=${1:-$here/../build/bin/pictorva-cli}
pages=${PAGES:-2000}
pictures=${PICTURES:-$((pages * 5))}
big=${BIG:-0}
with_wget=${WGET:-1}
need_cli
need_tools nginx wget curl /usr/bin/time python3

scratch bench nginx_pid
chmod 755 "$tmp"  # nginx workers may run as another user

if [ "$big" = 1 ]; then
  pictures=${BIG_COUNT:-20}
  echo "site_bench: generating one page of $pictures pictures of ${BIG_MB:-50} MB"
  python3 "$here/genbig.py" "$tmp/site" "$pictures" "${BIG_MB:-50}"
else
  echo "site_bench: generating $pages pages and $pictures pictures"
  python3 "$here/gensite.py" "$tmp/site" "$pages" "$pictures"
fi
chmod -R a+rX "$tmp/site"

port=$(free_port)
mkdir -p "$tmp/nginx"
nginx_conf "$tmp/nginx" 256 <<CONF
  access_log off;
  types { text/html html; image/jpeg jpg; image/png png; image/gif gif; image/x-icon ico; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $tmp/site/www;
  }
CONF
nginx_start "$tmp/nginx" "http://127.0.0.1:$port/p/0.html"
base="http://127.0.0.1:$port"

# Wall time in seconds and peak resident memory in KB of one command.
measure() {
  local name=$1; shift
  local t0 t1
  # The last run's files (half a million at 100,000 pages) are still being
  # deleted on the disk; a run starts once that is done, or it pays for it.
  sync
  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || {
    echo "site_bench: $name failed:" >&2; tail -5 "$tmp/$name.err" >&2; exit 1; }
  t1=$EPOCHREALTIME
  printf '%s' "$(python3 -c "print(f'{$t1-$t0:.3f}')")" >"$tmp/$name.wall"
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/$name.time" >"$tmp/$name.rss"
  awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$tmp/$name.time" >"$tmp/$name.cpu"
}

# Each tool runs ROUNDS times, interleaved, into fresh folders; the best
# round of each counts, so a passing hiccup of the machine does not decide.
rounds=${ROUNDS:-3}
curl_config "$base" "$tmp/curl" "$tmp/site/paths.txt" >"$tmp/curl.conf"
requests=$(wc -l <"$tmp/site/paths.txt")
best() {  # keeps the files of the fastest round of $1 under $1.*
  local name=$1 round=$2
  if [ ! -f "$tmp/$name.wall" ] ||
     python3 -c "import sys; sys.exit(0 if $(cat "$tmp/$name-r.wall") < $(cat "$tmp/$name.wall") else 1)"; then
    for k in wall rss cpu; do cp "$tmp/$name-r.$k" "$tmp/$name.$k"; done
  fi
}
for round in $(seq "$rounds"); do
  echo "site_bench: round $round of $rounds: pictorva-cli site -j 1 and -j 8, wget -r, curl -K, curl x8"
  for jobs in 1 8; do
    rm -rf "$tmp/ours" "$tmp/home"
    mkdir -p "$tmp/home"
    measure ours$jobs-r "${home_env[@]}" "$cli" site "$base/p/0.html" --jobs "$jobs" \
      --kinds jpg,gif,png,ico --restart --out "$tmp/ours"
    best ours$jobs "$round"
    printf '%s' "$(find "$tmp/ours" -type f | wc -l)" >"$tmp/ours$jobs.files"
  done
  rm -rf "$tmp/ours" "$tmp/home"
  if [ "$with_wget" = 1 ]; then
    rm -rf "$tmp/wget"
    measure wget-r wget -r -l inf -nv -A jpg,gif,png,ico -P "$tmp/wget" "$base/p/0.html"
    best wget "$round"
    wget_files=$(find "$tmp/wget" -type f \( -name '*.jpg' -o -name '*.gif' -o -name '*.png' -o -name '*.ico' \) | wc -l)
    rm -rf "$tmp/wget"
  else
    for k in wall rss cpu; do printf 0 >"$tmp/wget.$k"; done
    wget_files=-
  fi
  for par in 1 8; do
    rm -rf "$tmp/curl"; mkdir -p "$tmp/curl"
    if [ "$par" = 1 ]; then
      measure curl$par-r curl --silent --show-error --fail -K "$tmp/curl.conf"
    else
      measure curl$par-r curl --silent --show-error --fail --parallel --parallel-max "$par" -K "$tmp/curl.conf"
    fi
    best curl$par "$round"
    printf '%s' "$(find "$tmp/curl" -type f | wc -l)" >"$tmp/curl$par.files"
  done
  rm -rf "$tmp/curl"
done

args=()
for name in ours1 ours8 wget curl1 curl8; do
  args+=("$name" "$(cat "$tmp/$name.wall")" "$(cat "$tmp/$name.cpu")" "$(cat "$tmp/$name.rss")")
done
python3 - "$pictures" "$requests" "$(cat "$tmp/ours1.files")" "$(cat "$tmp/ours8.files")" "$wget_files" \
  "$(cat "$tmp/curl1.files")" "$(cat "$tmp/curl8.files")" "${args[@]}" <<'PY'
import sys
pictures, requests = int(sys.argv[1]), sys.argv[2]
files = sys.argv[3:8]
a = sys.argv[8:]
rows = {a[i]: (float(a[i + 1]), float(a[i + 2]), int(a[i + 3]) / 1024) for i in range(0, len(a), 4)}
names = {"ours1": "pictorva-cli site -j 1", "ours8": "pictorva-cli site -j 8",
         "wget": "wget -r -A", "curl1": "curl -K (" + requests + ")", "curl8": "curl -K --parallel 8"}
print()
print(f"{'':28}{'wall s':>9}{'CPU s':>8}{'pictures/s':>12}{'peak MB':>9}{'files':>8}")
for i, key in enumerate(["ours1", "ours8", "wget", "curl1", "curl8"]):
    wall, cpu, rss = rows[key]
    if wall == 0:
        continue
    print(f"{names[key]:28}{wall:9.2f}{cpu:8.2f}{pictures/wall:12.0f}{rss:9.1f}{files[i]:>8}")
print()
o1, o8, c1, c8, w = (rows[k][0] for k in ["ours1", "ours8", "curl1", "curl8", "wget"])
if w:
    print(f"ours -j 1 / wget    = {o1/w:.2f}x")
print(f"ours -j 1 / curl    = {o1/c1:.2f}x")
print(f"ours -j 8 / curl x8 = {o8/c8:.2f}x")
PY
