#!/usr/bin/env bash
# Memory benchmark: peak resident memory (/usr/bin/time) of pictorva-cli
#  1. on pictures that never end: a page of PICTURES (16) endless JPEGs,
#     walked with --jobs JOBS (16); the server sends MB (80) MB of each, more
#     than any in-memory cap would hold, then holds the connection open; the
#     walk is stopped with SIGINT once every picture got its MB (or after
#     SECONDS, 120);
#  2. on a page with LINKS (1,000,000) links to pages of the site: the walk
#     reads it, queues them and is stopped with SIGINT at its first request
#     for one of them.
# Served on 127.0.0.1 by a threaded Python server.
#
#   bench/memory_bench.sh [path/to/pictorva-cli]
#   JOBS=16 PICTURES=16 MB=80 LINKS=1000000 SECONDS_MAX=120 (the defaults)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
jobs=${JOBS:-16}
pictures=${PICTURES:-16}
mb=${MB:-80}
links=${LINKS:-1000000}
seconds_max=${SECONDS_MAX:-120}
need_cli
need_tools python3 curl /usr/bin/time

scratch memory walk=KILL server

cat >"$tmp/serve.py" <<'PY'
import http.server, sys, threading, time
port, pictures, each, links = (int(a) for a in sys.argv[1:5])
lock = threading.Lock()
sent = {}            # picture path -> bytes sent
asked = {"page": 0}  # requests for the linked pages
piece = b"\xff\xd8\xff\xe0" + b"e" * (64 * 1024 - 4)
filler = b"e" * (64 * 1024)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def answer(self, body, type="text/html"):
        self.send_response(200)
        self.send_header("Content-Type", type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_HEAD(self):
        self.send_response(405)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def do_GET(self):
        p = self.path
        if p == "/reset":
            with lock:
                sent.clear()
                asked["page"] = 0
            self.answer(b"ok\n", "text/plain")
        elif p == "/stats":
            with lock:
                done = sum(1 for v in sent.values() if v >= each)
                total = sum(sent.values())
            self.answer(("%d %d %d\n" % (done, total, asked["page"])).encode(), "text/plain")
        elif p == "/endless.html":
            self.answer("".join('<img src="/endless/%d.jpg">' % i for i in range(pictures)).encode())
        elif p == "/links.html":
            self.answer(("<html><body>" + "".join('<a href="/p/%d.html">%d</a>' % (i, i)
                         for i in range(links)) + "</body></html>").encode())
        elif p.startswith("/p/"):
            with lock:
                asked["page"] += 1
            self.answer(b"<html>a page</html>")
        elif p.startswith("/endless/"):
            # Chunked, never finished: the first MB of it, then nothing more.
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            n = 0
            try:
                while n < each:
                    data = piece if n == 0 else filler
                    self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
                    n += len(data)
                    with lock:
                        sent[p] = n
                while True:
                    time.sleep(1)
            except OSError:
                pass
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
Server(("127.0.0.1", port), Handler).serve_forever()
PY

port=$(free_port)
# Connections the walk drops mid-answer are no news.
python3 "$tmp/serve.py" "$port" "$pictures" "$((mb << 20))" "$links" 2>/dev/null &
# shellcheck disable=SC2034 # stopped at exit, by its name
server=$!
base=http://127.0.0.1:$port
wait_url "$base/stats" || true
stats() { curl -fs "$base/stats"; }

# label, a condition on the server's stats ("done total pages"), then the
# command; prints the peak memory and what the server saw.
measure() {
  local label=$1 until=$2; shift 2
  rm -rf "$tmp/out" "$tmp/home"
  mkdir -p "$tmp/out"
  curl -fs -o /dev/null "$base/reset"
  /usr/bin/time -f "%e %M" -o "$tmp/t" "${home_env[@]}" "$@" >/dev/null 2>"$tmp/err" &
  walk=$!
  local start=$SECONDS
  while kill -0 "$walk" 2>/dev/null && [ $((SECONDS - start)) -lt "$seconds_max" ]; do
    # shellcheck disable=SC2086
    set -- $(stats)
    if eval "$until"; then break; fi
    sleep 0.2
  done
  local seen
  seen=$(stats)
  # The program is /usr/bin/time's child, which passes no signal on.
  local child
  child=$(pgrep -P "$walk" || true)
  [ -n "$child" ] && kill -INT "$child" 2>/dev/null || true
  wait "$walk" 2>/dev/null || true
  walk=""
  local left
  left=$(find "$tmp/out" -type f | wc -l)
  read -r done total pages <<<"$seen"
  awk -v l="$label" -v d="$done" -v t="$total" -v p="$pages" -v f="$left" \
    'END { printf "  %-22s peak %7.1f MB  %6.1f s  pictures at the cap %s, %d MB sent, pages asked %s, files left %d\n",
           l, $2 / 1024, $1, d, t / 1048576, p, f }' "$tmp/t"
}

echo "memory_bench: $pictures endless pictures ($mb MB each sent) at --jobs $jobs; a page of $links links"
measure "endless-j$jobs" '[ "$1" -ge '"$pictures"' ]' \
  "$cli" --quiet pages --jobs "$jobs" --out "$tmp/out" "$base/endless.html"
measure "endless-j$jobs-size" '[ "$1" -ge '"$pictures"' ]' \
  "$cli" --quiet pages --jobs "$jobs" --size 1-1000000 --out "$tmp/out" "$base/endless.html"
measure "links-$links" '[ "$3" -ge 1 ]' \
  "$cli" --quiet site "$base/links.html" --jobs "$jobs" --restart --out "$tmp/out"
