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
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
set_dir=$(realpath "${2:-$here/../../shared/discovery}")
need_cli
[ -f "$set_dir/score.py" ] || fail "no score.py in $set_dir"

loopback_only DISCOVERY_INSIDE "$cli" "$set_dir" ||
  echo "discovery_bench: no network namespace; addresses on other hosts may wait for lookups" >&2

scratch discovery server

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
# shellcheck disable=SC2034 # stopped at exit, by its name
server=$!
wait_port 8123 || true

(cd "$set_dir/site" && ls -d d/*/) | sed "s|^|$site/|; s|/\$|/page.html|" >"$tmp/pages.txt"
(cd "$tmp/enc" && ls -d e/*/) | sed "s|^|$site/|; s|/\$|/page.html|" >>"$tmp/pages.txt"
echo "discovery_bench: $(wc -l <"$tmp/pages.txt") pages"

# The program's own folders go to the scratch folder, not the user's.
start=$(date +%s.%N)
"${home_env[@]}" "$cli" --quiet pages --urls --kinds all --out "$tmp/pictures" --file "$tmp/pages.txt" >"$tmp/found-raw.tsv"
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
