#!/usr/bin/env bash
# Far-server benchmark: the generated site of site_bench (bench/gensite.py)
# served on 127.0.0.1 by a threaded server that waits DELAY_MS (default 20)
# before every answer, as a server 20 ms away would. Walks it with
# pictorva-cli site at --jobs 1, 4 and 8, with wget -r (one at a time) and,
# when there, curl --parallel over the same addresses; prints wall times.
#
#   bench/latency_bench.sh [path/to/pictorva-cli]
#   PAGES=200 PICTURES=1000 DELAY_MS=20 (the defaults)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
pages=${PAGES:-200}
pictures=${PICTURES:-1000}
delay=${DELAY_MS:-20}
[ -x "$cli" ] || { echo "latency_bench: no pictorva-cli at $cli (build first)" >&2; exit 2; }

tmp=$(mktemp -d /tmp/pictorva-latency-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

python3 "$here/gensite.py" "$tmp/site" "$pages" "$pictures" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$tmp/serve.py" <<PY
import functools, http.server, socket, time
class Slow(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def setup(self):
        super().setup()
        # Headers and body go out in two writes: without this the client's
        # delayed ACK adds 40 ms to every answer.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    def log_message(self, *a): pass
    def send_head(self):
        time.sleep($delay / 1000.0)
        return super().send_head()
http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", $port),
    functools.partial(Slow, directory="$tmp/site")).serve_forever()
PY
python3 "$tmp/serve.py" &
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done
site=http://127.0.0.1:$port/

timeit() {  # label, command...
  local label=$1; shift
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  e=$(date +%s.%N)
  awk -v l="$label" -v s="$s" -v e="$e" 'BEGIN { printf "%-34s %8.2f s\n", l, e - s }'
}

echo "latency_bench: $pages pages, $pictures pictures, ${delay} ms before every answer"
for jobs in 1 4 8; do
  rm -rf "$tmp/ours" "$tmp/home"
  timeit "pictorva-cli site --jobs $jobs" env HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" \
    XDG_CONFIG_HOME="$tmp/home/config" "$cli" --quiet site "$site" --jobs "$jobs" --restart \
    --kinds jpg,gif,png,ico --out "$tmp/ours"
  echo "  files: $(ls "$tmp/ours" | wc -l)"
done
timeit "wget -r" wget -q -r -l inf -np -P "$tmp/wget" -A jpg,gif,png,ico "$site"
if curl --help all 2>/dev/null | grep -q -- --parallel-max; then
  (cd "$tmp/site" && find . -type f | sed "s|^\./|$site|") >"$tmp/urls"
  mkdir -p "$tmp/curl"
  timeit "curl --parallel --parallel-max 8" sh -c \
    "cd '$tmp/curl' && xargs curl -s --parallel --parallel-max 8 --remote-name-all <'$tmp/urls'"
fi
