#!/usr/bin/env bash
# Discovery benchmark: how many of the pictures a browser finds on saved real
# pages the program finds too, and how many of its addresses are no picture
# of the page. Serves the saved pages on 127.0.0.1:8123, runs
# `pictorva-cli pages --urls --kinds all` over every page (the addresses the
# picture step would be given; the pictures themselves are not in the set)
# and scores them with the set's score.py.
#
#   bench/discovery_bench.sh [path/to/pictorva-cli] [discovery folder]
#   defaults: build/bin/pictorva-cli and ../shared/discovery beside the repo
# Runs inside a network namespace with loopback only when it can (unshare -n),
# so no address on another host waits for a name lookup.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
set_dir=$(realpath "${2:-$here/../../shared/discovery}")
[ -x "$cli" ] || { echo "discovery_bench: no pictorva-cli at $cli (build first)" >&2; exit 2; }
[ -f "$set_dir/score.py" ] || { echo "discovery_bench: no score.py in $set_dir" >&2; exit 2; }

if [ -z "${DISCOVERY_INSIDE:-}" ] && command -v unshare >/dev/null && unshare -rn true 2>/dev/null; then
  export DISCOVERY_INSIDE=1
  exec unshare -rn "$0" "$cli" "$set_dir"
fi
if [ -n "${DISCOVERY_INSIDE:-}" ]; then
  # A new namespace starts with loopback down.
  ip link set lo up 2>/dev/null || python3 - <<'PY' || true
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ifr = struct.pack('16sh', b'lo', 0)
flags = struct.unpack('16sh', fcntl.ioctl(s, 0x8913, ifr))[1]
fcntl.ioctl(s, 0x8914, struct.pack('16sh', b'lo', flags | 1))
PY
else
  echo "discovery_bench: no network namespace; addresses on other hosts may wait for lookups" >&2
fi

tmp=$(mktemp -d /tmp/pictorva-discovery-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

site=http://127.0.0.1:8123
# The pages in other encodings are written here (e/<name>/page.html, with the
# Content-Type of page.type when there is one), beside the set's d/.
python3 "$here/encpages.py" "$tmp/enc"
python3 - "$set_dir/site" "$tmp/enc" >"$tmp/server.log" 2>&1 <<'PY' &
import http.server, os, sys
roots = {'d': sys.argv[1], 'e': sys.argv[2]}
class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        local = super().translate_path(path)
        rel = os.path.relpath(local, os.getcwd())
        return os.path.join(roots.get(rel.split(os.sep)[0], '/nonexistent'), rel)
    def guess_type(self, path):
        typed = os.path.splitext(path)[0] + '.type'
        if os.path.isfile(typed):
            return open(typed).read().strip()
        return super().guess_type(path)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', 8123), Handler).serve_forever()
PY
server=$!
for _ in $(seq 50); do
  python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8123), 0.2)' 2>/dev/null && break
  sleep 0.1
done

(cd "$set_dir/site" && ls -d d/*/) | sed "s|^|$site/|; s|/\$|/page.html|" >"$tmp/pages.txt"
(cd "$tmp/enc" && ls -d e/*/) | sed "s|^|$site/|; s|/\$|/page.html|" >>"$tmp/pages.txt"
echo "discovery_bench: $(wc -l <"$tmp/pages.txt") pages"

# The program's own folders go to the scratch folder, not the user's.
start=$(date +%s.%N)
HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" \
  "$cli" --quiet pages --urls --kinds all --out "$tmp/pictures" --file "$tmp/pages.txt" >"$tmp/found-raw.tsv"
end=$(date +%s.%N)
sed "s|^$site/\([de]/[^/]*\)/page.html\t|\1\t|" "$tmp/found-raw.tsv" >"$tmp/found.tsv"

grep -v '^e/' "$tmp/found.tsv" >"$tmp/found-d.tsv" || true
grep '^e/' "$tmp/found.tsv" >"$tmp/found-e.tsv" || true
echo "== the saved pages ($set_dir)"
python3 "$set_dir/score.py" "$tmp/found-d.tsv" "$site"
echo
echo "== pages in other encodings (bench/encpages.py)"
REFERENCE="$tmp/enc/reference.tsv" python3 "$set_dir/score.py" "$tmp/found-e.tsv" "$site"
awk -v s="$start" -v e="$end" 'BEGIN { printf "time: %.2f s for all pages\n", e - s }'
