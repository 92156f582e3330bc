#!/usr/bin/env bash
# Single-page benchmark: `pictorva-cli pages --jobs 8 --file LIST` against
# `curl --parallel --parallel-max 8` over the same addresses (the pages and
# their pictures), on two page shapes: 200 pages of one picture each and 20
# pages of 50 pictures. nginx serves them on 127.0.0.1 over plain HTTP/1.1
# and, with a test CA the script makes, over HTTP/2 (curl with
# --parallel-max 64 there, as in tls_bench.sh), and waits D ms before every
# answer (an auth_request to a location that only sleeps). Interleaved
# rounds, best of ROUNDS; prints wall time, CPU time, peak memory and
# pictures saved of each, and ours / curl.
# Then the pipe-latency check: a `pages` run into a pipe whose reader notes
# when each row arrives, against the time its file was saved (its mtime);
# prints the median and the largest delay.
#
#   bench/pages_bench.sh [path/to/pictorva-cli]
#   DELAYS="0 20" ROUNDS=3 (the defaults) JOBS=8 PICTURE_BYTES=20000
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
delays=${DELAYS:-0 20}
rounds=${ROUNDS:-3}
jobs=${JOBS:-8}
picture_bytes=${PICTURE_BYTES:-20000}
need_cli
need_tools nginx openssl curl python3 /usr/bin/time
need_echo_module

scratch pages nginx_pid
chmod 755 "$tmp"  # nginx workers may run as another user

port=$(free_port)
h2=$(free_port)
base=http://127.0.0.1:$port

# The test CA and the server's certificate for the HTTP/2 port.
pki=$tmp/pki
make_pki "$pki"

# The two shapes: folder, pages, pictures per page.
python3 - "$tmp/site" "$picture_bytes" <<'PY'
import os, sys
root, size = sys.argv[1], int(sys.argv[2])
for shape, pages, per in (("one", 200, 1), ("fifty", 20, 50)):
    d = os.path.join(root, shape)
    os.makedirs(os.path.join(d, "img"), exist_ok=True)
    for p in range(pages):
        imgs = []
        for k in range(per):
            name = "img/%d-%d.jpg" % (p, k)
            body = b"\xff\xd8\xff\xe0" + (b"%d-%d#" % (p, k)) * (size // 8)
            with open(os.path.join(d, name), "wb") as f:
                f.write(body[:size])
            imgs.append('<img src="/%s/%s">' % (shape, name))
        with open(os.path.join(d, "%d.html" % p), "w") as f:
            f.write("<html><body><p>page %d</p>%s</body></html>\n" % (p, "".join(imgs)))
PY

start_nginx() {
  local n=$tmp/nginx
  nginx_stop
  rm -rf "$n"
  mkdir -p "$n"
  nginx_delay "$1"
  nginx_conf "$n" 4096 "$echo_module" <<CONF
  access_log off;
  etag off;
  types { text/html html; image/jpeg jpg; }
  ssl_certificate $pki/server.crt;
  ssl_certificate_key $pki/server.key;
  ssl_session_cache shared:tls:10m;
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.1:$h2 ssl http2;
    root $tmp/site;
    location / { $delay_gate }
    $delay_location
  }
CONF
  nginx_start "$n" "$base/one/0.html"
}

# What timed_run counts as pictures saved.
picture_tests=(-name '*.jpg')

for delay in $delays; do
  start_nginx "$delay"
  rm -f "$tmp/times"
  for proto in h1 h2; do
    b=$base
    [ "$proto" = h2 ] && b=https://127.0.0.1:$h2
    for shape in one fifty; do
      pages=$(find "$tmp/site/$shape" -maxdepth 1 -name '*.html' | wc -l)
      seq 0 $((pages - 1)) | awk -v b="$b/$shape" '{ print b "/" $1 ".html" }' >"$tmp/$proto-$shape.list"
      # curl fetches every page and every picture, each to a file of its own.
      (cd "$tmp/site" && find "$shape" -type f | sort) |
        awk -v base="$b" -v out="$tmp/out" \
          '{ n++; printf "url = \"%s/%s\"\noutput = \"%s/%d.%s\"\n", base, $0, out, n, ($0 ~ /jpg$/ ? "jpg" : "html") }' \
          >"$tmp/$proto-$shape.curl"
    done
  done
  for _ in $(seq "$rounds"); do
    for shape in one fifty; do
      timed_run "ours-h1-$shape" "${home_env[@]}" "$cli" --quiet pages --jobs "$jobs" --kinds jpg \
        --file "$tmp/h1-$shape.list" --out "$tmp/out"
      timed_run "curl-h1-$shape" curl -s --http1.1 --parallel --parallel-max "$jobs" -K "$tmp/h1-$shape.curl"
      timed_run "ours-h2-$shape" "${home_env[@]}" "$cli" --quiet pages --jobs "$jobs" --kinds jpg \
        --ca-certificate "$pki/ca.crt" --file "$tmp/h2-$shape.list" --out "$tmp/out"
      timed_run "curl-h2-$shape" curl -s --cacert "$pki/ca.crt" --http2 --parallel --parallel-max 64 \
        -K "$tmp/h2-$shape.curl"
    done
  done
  echo "pages_bench: D = $delay ms, --jobs $jobs against curl --parallel-max $jobs (HTTP/1.1) and 64 (HTTP/2), best of $rounds"
  printf "  %-16s %9s %9s %10s %9s\n" "" "wall s" "CPU s" "peak MB" "pictures"
  best_rounds "$tmp/times" >"$tmp/best"
  awk '{ printf "  %-16s %9.3f %9.2f %10.1f %9s\n", $1, $2, $3, $4 / 1024, $5 }' "$tmp/best"
  awk '{ w[$1] = $2 } END {
      for (p = 1; p <= 2; p++)
        printf "  h%d: 200x1 ours / curl %.2f   20x50 ours / curl %.2f\n", p,
          w["ours-h" p "-one"] / w["curl-h" p "-one"], w["ours-h" p "-fifty"] / w["curl-h" p "-fifty"] }' "$tmp/best"
done

# Pipe latency: pictures come one at a time 20 ms apart (one job, D = 20),
# and the reader notes each row's arrival against its file's save time.
start_nginx 20
# The reader opens a FIFO once it has started, so the run's first rows do
# not wait for Python; file times come from the kernel's coarse clock
# (a few ms behind), so the figures are upper bounds by that much.
cat >"$tmp/reader.py" <<'PY'
import os, statistics, sys, time
delays = []
with open(sys.argv[1]) as rows:
    for line in rows:
        arrived = time.time()
        cells = line.rstrip("\n").split("\t")
        if len(cells) == 6 and cells[5]:
            delays.append(arrived - os.stat(cells[5]).st_mtime)
if os.environ.get("PIPE_ROWS"):
    print(" ".join("%.0f" % (d * 1000) for d in delays), file=sys.stderr)
if delays:
    print("pages_bench: pipe latency, %d rows: median %.1f ms, largest %.1f ms"
          % (len(delays), statistics.median(delays) * 1000, max(delays) * 1000))
else:
    print("pages_bench: pipe latency: no rows")
PY
rm -rf "$tmp/out" "$tmp/home"
mkdir -p "$tmp/out"
mkfifo "$tmp/rows"
python3 "$tmp/reader.py" "$tmp/rows" &
reader=$!
"${home_env[@]}" "$cli" --quiet pages --jobs 1 --kinds jpg "$base/fifty/0.html" "$base/fifty/1.html" \
  --out "$tmp/out" >"$tmp/rows" 2>/dev/null || true
wait "$reader"
nginx_stop
