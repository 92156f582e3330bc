#!/usr/bin/env bash
# Whole-site benchmark: one synthetic site (2,000 pages, 10,000 pictures)
# served by nginx on 127.0.0.1, fetched three ways in the same run:
#   ours   pictorva-cli site --jobs 1 (the crawl engine, no window, one
#          transfer at a time: the parallel walk is latency_bench's)
#   wget   wget -r -l inf -A jpg,gif,png,ico
#   curl   the same 12,000 addresses, one sequential keep-alive curl process:
#          the transport floor no sequential client can beat
# Prints wall times, pictures/s, peak memory and our time over each other;
# each tool runs ROUNDS times (default 3) and its best round counts.
#
#   bench/site_bench.sh [path/to/pictorva-cli]     (default build/bin/pictorva-cli)
#   PAGES=200 PICTURES=1000 bench/site_bench.sh    a smaller site
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/bin/pictorva-cli}
pages=${PAGES:-2000}
pictures=${PICTURES:-10000}
[ -x "$cli" ] || { echo "site_bench: no pictorva-cli at $cli (build first)" >&2; exit 2; }
for tool in nginx wget curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "site_bench: $tool missing (scripts/setup)" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/pictorva-bench-XXXXXX)
chmod 755 "$tmp"  # nginx workers may run as another user
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

echo "site_bench: generating $pages pages and $pictures pictures"
python3 "$here/gensite.py" "$tmp/site" "$pages" "$pictures"
chmod -R a+rX "$tmp/site"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$tmp/nginx"
cat > "$tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
user $(id -un) $(id -gn);
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 1000000;
  types { text/html html; image/jpeg jpg; image/png png; image/gif gif; image/x-icon ico; }
  default_type application/octet-stream;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $tmp/site/www;
  }
}
CONF
nginx -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx" 2>"$tmp/nginx/start.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -fs -o /dev/null "http://127.0.0.1:$port/p/0.html" && break
  sleep 0.05
done
curl -fs -o /dev/null "http://127.0.0.1:$port/p/0.html" || { cat "$tmp/nginx/start.log" >&2; exit 1; }
base="http://127.0.0.1:$port"

# Wall time in seconds and peak resident memory in KB of one command.
measure() {
  local name=$1; shift
  local t0 t1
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
awk -v base="$base" -v out="$tmp/curl" '{ n++; printf "url = \"%s%s\"\noutput = \"%s/%d\"\n", base, $0, out, n }' \
  "$tmp/site/paths.txt" >"$tmp/curl.conf"
requests=$(wc -l <"$tmp/site/paths.txt")
best() {  # keeps the files of the fastest round of $1 under $1.*
  local name=$1 round=$2
  if [ ! -f "$tmp/$name.wall" ] ||
     python3 -c "import sys; sys.exit(0 if $(cat "$tmp/$name-r.wall") < $(cat "$tmp/$name.wall") else 1)"; then
    for k in wall rss cpu; do cp "$tmp/$name-r.$k" "$tmp/$name.$k"; done
  fi
}
for round in $(seq "$rounds"); do
  echo "site_bench: round $round of $rounds: pictorva-cli site, wget -r, curl -K"
  rm -rf "$tmp/ours" "$tmp/wget" "$tmp/curl" "$tmp/home"
  mkdir -p "$tmp/home" "$tmp/curl"
  measure ours-r env HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" \
    "$cli" site "$base/p/0.html" --jobs 1 --kinds jpg,gif,png,ico --restart --out "$tmp/ours"
  best ours "$round"
  ours_files=$(find "$tmp/ours" -type f | wc -l)
  measure wget-r wget -r -l inf -nv -A jpg,gif,png,ico -P "$tmp/wget" "$base/p/0.html"
  best wget "$round"
  wget_files=$(find "$tmp/wget" -type f \( -name '*.jpg' -o -name '*.gif' -o -name '*.png' -o -name '*.ico' \) | wc -l)
  measure curl-r curl --silent --show-error --fail -K "$tmp/curl.conf"
  best curl "$round"
  curl_files=$(find "$tmp/curl" -type f | wc -l)
done

ours=$(cat "$tmp/ours.wall"); wgett=$(cat "$tmp/wget.wall"); curlt=$(cat "$tmp/curl.wall")
python3 - "$ours" "$wgett" "$curlt" "$pictures" "$(cat "$tmp/ours.rss")" "$(cat "$tmp/wget.rss")" \
  "$(cat "$tmp/curl.rss")" "$ours_files" "$wget_files" "$curl_files" "$requests" \
  "$(cat "$tmp/ours.cpu")" "$(cat "$tmp/wget.cpu")" "$(cat "$tmp/curl.cpu")" <<'PY'
import sys
ours, wget, curl = map(float, sys.argv[1:4])
pictures = int(sys.argv[4])
rss = [int(x) / 1024 for x in sys.argv[5:8]]
files = sys.argv[8:11]
requests = sys.argv[11]
cpu = [float(x) for x in sys.argv[12:15]]
print()
print(f"{'':28}{'wall s':>9}{'CPU s':>8}{'pictures/s':>12}{'peak MB':>9}{'files':>8}")
rows = [("pictorva-cli site", ours), ("wget -r -A", wget),
        ("curl -K (" + requests + " addresses)", curl)]
for i, (name, wall) in enumerate(rows):
    print(f"{name:28}{wall:9.2f}{cpu[i]:8.2f}{pictures/wall:12.0f}{rss[i]:9.1f}{files[i]:>8}")
print()
print(f"ours / wget  = {ours/wget:.2f}x")
print(f"ours / curl  = {ours/curl:.2f}x   (goal: at most 1.10x)")
PY
