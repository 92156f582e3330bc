#!/usr/bin/env bash
# Far-server benchmark: the generated site of bench/gensite.py served on
# 127.0.0.1 by a threaded keep-alive server that waits D ms before every
# answer, as a server D ms away would. For each D, in interleaved rounds
# (best of ROUNDS), it walks the site with pictorva-cli site --jobs 1, 4 and
# 8, wget -r, wget2 -r --max-threads 4 and 8, and fetches the site's address
# list with curl: one after the other (the sequential floor) and with
# --parallel --parallel-max 4 and 8 (the parallel floor). Prints wall time,
# CPU time and peak memory of each, and the ratios the goals are set in.
#
#   bench/latency_bench.sh [path/to/pictorva-cli]
#   DELAYS="0 20 100" ROUNDS=3 (the defaults); the site has 200 pages and
#   1000 pictures, 1000 and 5000 at 0 ms, 60 and 300 at 100 ms, so that a
#   round stays within a few minutes
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
delays=${DELAYS:-0 20 100}
rounds=${ROUNDS:-3}
need_cli
need_tools wget wget2 curl python3 /usr/bin/time

scratch latency server

cat >"$tmp/serve.py" <<'PY'
import functools, http.server, socket, sys, time
port, delay, root = int(sys.argv[1]), int(sys.argv[2]) / 1000.0, sys.argv[3]
class Slow(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def setup(self):
        super().setup()
        # Headers and body go out in two writes: without this the client's
        # delayed ACK adds 40 ms to every answer.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    def log_message(self, *a): pass
    def send_head(self):
        if delay: time.sleep(delay)
        return super().send_head()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
Server(("127.0.0.1", port), functools.partial(Slow, directory=root)).serve_forever()
PY

# What timed_run counts as pictures saved.
picture_tests=(\( -name '*.jpg' -o -name '*.png' -o -name '*.gif' -o -name '*.ico' \))

for delay in $delays; do
  far_site "$delay"
  rm -rf "$tmp/site" "$tmp/times"
  python3 "$here/gensite.py" "$tmp/site" "$pages" "$pictures" >/dev/null
  port=$(free_port)
  python3 "$tmp/serve.py" "$port" "$delay" "$tmp/site/www" &
  # shellcheck disable=SC2034 # stopped at exit, by its name
  server=$!
  base=http://127.0.0.1:$port
  wait_url "$base/p/0.html" || true
  # The floors save every answer to a file of its own, as the walkers do.
  curl_config "$base" "$tmp/out" "$tmp/site/paths.txt" >"$tmp/curl.conf"
  requests=$(wc -l <"$tmp/site/paths.txt")

  for _ in $(seq "$rounds"); do
    for jobs in 1 4 8; do
      timed_run "ours-j$jobs" "${home_env[@]}" "$cli" --quiet site "$base/p/0.html" --jobs "$jobs" \
        --restart --kinds jpg,gif,png,ico --out "$tmp/out"
    done
    timed_run wget-r wget -q -r -l inf -A jpg,gif,png,ico -P "$tmp/out" "$base/p/0.html"
    for n in 4 8; do
      timed_run "wget2-t$n" wget2 -q -r -l inf --max-threads="$n" -A jpg,gif,png,ico \
        --no-robots -P "$tmp/out" "$base/p/0.html"
    done
    timed_run curl-seq curl -s -K "$tmp/curl.conf"
    for n in 4 8; do timed_run "curl-p$n" curl -s --parallel --parallel-max "$n" -K "$tmp/curl.conf"; done
  done
  stop_pid server

  echo "latency_bench: D = $delay ms: $pages pages, $pictures pictures ($requests requests), best of $rounds"
  printf "  %-10s %9s %9s %10s %9s\n" "" "wall s" "CPU s" "peak MB" "pictures"
  # Best wall time of each, with its CPU time and memory.
  best_rounds "$tmp/times" >"$tmp/best"
  awk '{ printf "  %-10s %9.2f %9.2f %10.1f %9s\n", $1, $2, $3, $4 / 1024, ($1 ~ /^curl/ ? "-" : $5) }' "$tmp/best"
  awk -v d="$delay" '
    { w[$1] = $2 }
    END {
      printf "  ours-j8 / curl-p8 %.2f   wget-r / ours-j8 %.2f   wget2-t8 / ours-j8 %.2f\n",
        w["ours-j8"] / w["curl-p8"], w["wget-r"] / w["ours-j8"], w["wget2-t8"] / w["ours-j8"]
      printf "  ours-j4 / curl-p4 %.2f   wget2-t4 / ours-j4 %.2f   ours-j1 / curl-seq %.2f\n",
        w["ours-j4"] / w["curl-p4"], w["wget2-t4"] / w["ours-j4"], w["ours-j1"] / w["curl-seq"]
    }' "$tmp/best"
done
