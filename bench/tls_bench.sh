#!/usr/bin/env bash
# TLS benchmark: the far-server walk and the listing walk over HTTPS.
# nginx serves bench/gensite.py's site with a test CA the script makes, on
# an HTTP/1.1 port and an HTTP/2 port, compressing pages (gzip for
# text/html), and waits D ms before every answer (an auth_request to a
# location that only sleeps, so the answers are still nginx's own). For each
# D, in interleaved rounds (best of ROUNDS):
#   h1  pictorva-cli site --jobs 8, wget -r, wget2 -r --max-threads 8
#       --no-http2, curl --http1.1 --parallel --parallel-max 8 over the
#       site's address list
#   h2  pictorva-cli site --jobs 8 and with its default jobs, wget2 -r
#       --max-threads 8 --http2, curl --http2 --parallel --parallel-max 64
# Then the listing site (LISTING, default /usr/share/doc, nginx autoindex,
# D = 0): pictorva-cli site --kinds all on both ports, wget -r -np and
# wget2 -r -np with the same kinds, and pictorva-cli --jobs 1 over HTTP/1.1.
# Each row: wall, CPU, peak memory, pictures saved, connections (distinct
# $connection in nginx's log), the most connections in use at once, bytes of
# pages over the wire and the HTTP versions pages/pictures were served with.
#
#   bench/tls_bench.sh [path/to/pictorva-cli]
#   DELAYS="0 20 100" ROUNDS=3 LISTING_ROUNDS=1 LISTING=/usr/share/doc
#   (LISTING= skips the listing walk) LIMIT=120 (seconds a run may take);
#   sites as in latency_bench: 200 pages and 1000 pictures, 1000 and 5000
#   at 0 ms, 60 and 300 at 100 ms.
# Every tool is given the same CA file: the system bundle plus the test CA.
# pictorva-cli gets it with --ca-certificate when its --help lists that,
# else through SSL_CERT_FILE and CURL_CA_BUNDLE, else in the system store
# (the bundle bind-mounted over the system's in a mount namespace of its
# own, unshare -rm); the report says which one it took.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
delays=${DELAYS:-0 20 100}
rounds=${ROUNDS:-3}
listing_rounds=${LISTING_ROUNDS:-1}
listing=${LISTING-/usr/share/doc}
limit=${LIMIT:-120}
system_bundle=/etc/ssl/certs/ca-certificates.crt
need_cli
need_tools nginx openssl wget wget2 curl python3 /usr/bin/time
need_echo_module

scratch tls nginx_pid
chmod 755 "$tmp"  # nginx workers may run as another user

# The test CA and the server's certificate.
pki=$tmp/pki
make_pki "$pki"
bundle=$pki/bundle.crt
{ [ -f "$system_bundle" ] && cat "$system_bundle"; cat "$pki/ca.crt"; } >"$bundle"
chmod a+r "$bundle"

h1=$(free_port)
h2=$(free_port)
mark=$(free_port)

# root, delay in ms, "autoindex" or "". One worker: it logs each request as
# it ends it, so every line of a run comes before the marker requested after
# the run.
start_nginx() {
  local root=$1 index=$3 n=$tmp/nginx site
  nginx_stop
  rm -rf "$n"
  mkdir -p "$n"
  nginx_delay "$2"
  [ -n "$index" ] && index="autoindex on;"
  site="
    root $root;
    location / { $delay_gate $index }
    $delay_location"
  nginx_conf "$n" 4096 "$echo_module" <<CONF
  log_format bench '\$connection \$msec \$request_time \$server_port \$server_protocol \$status \$bytes_sent "\$sent_http_content_type" \$request_uri \$request_method';
  access_log $n/access.log bench;
  # nginx's ETag is the file's time and size: generated pages share them,
  # and wget2 skips a page whose ETag it has seen.
  etag off;
  gzip on;
  types {
    text/html html htm; text/css css; text/plain txt; application/javascript js;
    image/jpeg jpg jpeg; image/png png; image/gif gif; image/x-icon ico;
    image/webp webp; image/avif avif; image/svg+xml svg svgz;
  }
  default_type application/octet-stream;
  ssl_certificate $pki/server.crt;
  ssl_certificate_key $pki/server.key;
  ssl_session_cache shared:tls:10m;
  server { listen 127.0.0.1:$h1 ssl; $site }
  server { listen 127.0.0.1:$h2 ssl http2; $site }
  server { listen 127.0.0.1:$mark; location / { return 204; } }
CONF
  nginx_start "$n" "http://127.0.0.1:$mark/"
}

# Marks the end of a run in nginx's log: lines before it belong to the run.
log_mark() { curl -fs -o /dev/null "http://127.0.0.1:$mark/$1"; }

# How pictorva-cli is made to trust the test CA.
ours_pre=("${home_env[@]}")
ours_ca=()
trust=""
# 0 when pictorva-cli read the page (exit 3 is a picture that failed).
probe_ok() {
  local rc=0
  "${ours_pre[@]}" "$cli" --quiet pages "$1" --out "$tmp/probe" >/dev/null 2>"$tmp/probe.err" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ]
}
choose_trust() {
  local probe=$1
  if "$cli" --help 2>&1 | grep -q -- '--ca-certificate'; then
    ours_ca=(--ca-certificate "$bundle")
    trust="--ca-certificate"
    return
  fi
  ours_pre=("${home_env[@]}" SSL_CERT_FILE="$bundle" CURL_CA_BUNDLE="$bundle")
  trust="SSL_CERT_FILE/CURL_CA_BUNDLE"
  probe_ok "$probe" && return
  if [ -f "$system_bundle" ] && unshare -rm true 2>/dev/null; then
    # $0 of the inner shell is the bundle, "$@" the command.
    # shellcheck disable=SC2016
    ours_pre=(unshare -rm sh -c 'mount --bind "$0" '"$system_bundle"' && exec "$@"' "$bundle"
      "${home_env[@]}")
    trust="system store (unshare -rm, bundle bind-mounted)"
    probe_ok "$probe" && return
  fi
  trust="none: $(tail -1 "$tmp/probe.err")"
}

# label, then the command; appends "label wall cpu peakKB pictures rc" to
# $tmp/times and marks the run's end in the log.
measure() {
  local label=$1 rc=0; shift
  rm -rf "${tmp:?}/out" "${tmp:?}/home"
  mkdir -p "$tmp/out"
  (cd "$tmp/out" && /usr/bin/time -f "%e %U %S %M" -o "$tmp/t" timeout "$limit" "$@" >/dev/null 2>"$tmp/err") || rc=$?
  local files
  files=$(find "$tmp/out" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.gif' \
    -o -iname '*.ico' -o -iname '*.webp' -o -iname '*.avif' -o -iname '*.svg' \) | wc -l)
  awk -v l="$label" -v f="$files" -v rc="$rc" 'END { printf "%s %.2f %.2f %d %d %d\n", l, $1, $2 + $3, $4, f, rc }' \
    "$tmp/t" >>"$tmp/times"
  log_mark "$label"
}

# Best round of each label (by wall time, over runs that ended well when
# any did), joined with its connections and bytes from nginx's log.
report() {
  python3 - "$tmp/times" "$tmp/nginx/access.log" "$mark" "$limit" <<'PY'
import collections, sys
times_file, log_file, mark, limit = sys.argv[1:5]
runs = []  # in order, as the log's markers are
for line in open(times_file):
    label, wall, cpu, rss, files, rc = line.split()
    runs.append(dict(label=label, wall=float(wall), cpu=float(cpu), rss=int(rss) / 1024,
                     files=int(files), rc=int(rc), lines=[]))
current, n = [], 0
for line in open(log_file):
    f = line.split()
    if f[3] == mark:
        if n < len(runs) and f[8] == "/" + runs[n]["label"]:
            runs[n]["lines"] = current
            n += 1
        current = []
        continue
    current.append(f)
for r in runs:
    conns = collections.defaultdict(lambda: [1e18, 0.0])
    page_bytes, pages, protos = 0, 0, {"page": set(), "pic": set()}
    for f in r["lines"]:
        end, took = float(f[1]), float(f[2])
        c = conns[f[0]]
        c[0], c[1] = min(c[0], end - took), max(c[1], end)
        kind = f[7].strip('"')
        if f[5] == "200" and kind.startswith("text/html") and f[9] == "GET":
            page_bytes += int(f[6]); pages += 1
            protos["page"].add(f[4].split("/")[1])
        elif kind.startswith("image/"):
            protos["pic"].add(f[4].split("/")[1])
    events = sorted([(s, 1) for s, e in conns.values()] + [(e, -1) for s, e in conns.values()])
    peak = now = 0
    for _, d in events:
        now += d; peak = max(peak, now)
    r.update(requests=len(r["lines"]), conns=len(conns), peak=peak, page_kb=page_bytes / 1024,
             pages=pages, proto="/".join("+".join(sorted(protos[k])) or "-" for k in ("page", "pic")))
best = {}
for r in runs:
    b = best.get(r["label"])
    if b is None or (r["rc"] == 0, -r["wall"]) > (b["rc"] == 0, -b["wall"]):
        best[r["label"]] = r
print(f"  {'':14}{'wall s':>8}{'CPU s':>7}{'peak MB':>8}{'pictures':>9}{'requests':>9}"
      f"{'conns':>6}{'at once':>8}{'page KB':>9}  pages/pictures over")
for label, r in best.items():
    fail = {0: "", 124: f"  (stopped after {limit} s)"}.get(r["rc"], f"  (exit {r['rc']})")
    # curl's files are named by number: no pictures to count.
    files = "-" if "curl" in label else r["files"]
    print(f"  {label:14}{r['wall']:8.2f}{r['cpu']:7.2f}{r['rss']:8.1f}{files:>9}{r['requests']:9d}"
          f"{r['conns']:6d}{r['peak']:8d}{r['page_kb']:9.0f}  HTTP {r['proto']}{fail}")
def ratios(title, key, pairs):
    # A run stopped at the limit has no figure to compare.
    out = [f"{a} / {b} {best[a][key] / best[b][key]:.2f}" for a, b in pairs
           if a in best and b in best and best[b][key] and 124 not in (best[a]["rc"], best[b]["rc"])]
    for i in range(0, len(out), 3):
        print(f"  {title if i == 0 else '':12}" + ",  ".join(out[i:i + 3]))
ratios("wall", "wall", [("h1-ours-j8", "h1-curl-p8"), ("h2-ours-def", "h2-curl-p64"),
                        ("h2-ours-j8", "h2-curl-p64"), ("h1-wget2-t8", "h1-ours-j8"),
                        ("h2-wget2-t8", "h2-ours-j8"), ("h1-wget", "h1-ours-j8"),
                        ("h1-ours", "h1-wget"), ("h2-ours", "h1-wget")])
ratios("connections", "conns", [("h1-ours-j1", "h1-wget"), ("h1-ours", "h1-wget"),
                                ("h2-ours", "h1-wget")])
ratios("page bytes", "page_kb", [("h1-ours-j8", "h1-wget2-t8"), ("h2-ours-j8", "h2-wget2-t8"),
                                 ("h1-ours", "h2-wget2"), ("h2-ours", "h2-wget2")])
PY
}

kinds=jpg,gif,png,ico
for delay in $delays; do
  far_site "$delay"
  rm -rf "$tmp/site" "$tmp/times"
  python3 "$here/gensite.py" "$tmp/site" "$pages" "$pictures" >/dev/null
  chmod -R a+rX "$tmp/site"
  start_nginx "$tmp/site/www" "$delay" ""
  b1=https://127.0.0.1:$h1
  b2=https://127.0.0.1:$h2
  [ -n "$trust" ] || choose_trust "$b1/p/0.html"
  # The floors save every answer to a file of its own, as the walkers do.
  for b in 1 2; do
    base=$b1
    [ "$b" = 2 ] && base=$b2
    curl_config "$base" "$tmp/out" "$tmp/site/paths.txt" >"$tmp/curl$b.conf"
  done
  log_mark -
  for round in $(seq "$rounds"); do
    measure h1-ours-j8 "${ours_pre[@]}" "$cli" --quiet site "$b1/p/0.html" --jobs 8 --restart \
      --kinds "$kinds" --out "$tmp/out" "${ours_ca[@]}"
    # wget alone is sequential: its time is D times the requests, every
    # round alike, and the longest of all.
    [ "$round" -gt 1 ] ||
      measure h1-wget wget -q -r -l inf -A "$kinds" --ca-certificate="$bundle" -P "$tmp/out" "$b1/p/0.html"
    measure h1-wget2-t8 wget2 -q -r -l inf --max-threads=8 --no-http2 -A "$kinds" --no-robots \
      --ca-certificate="$bundle" -P "$tmp/out" "$b1/p/0.html"
    measure h1-curl-p8 curl -s --cacert "$bundle" --http1.1 --parallel --parallel-max 8 -K "$tmp/curl1.conf"
    measure h2-ours-j8 "${ours_pre[@]}" "$cli" --quiet site "$b2/p/0.html" --jobs 8 --restart \
      --kinds "$kinds" --out "$tmp/out" "${ours_ca[@]}"
    measure h2-ours-def "${ours_pre[@]}" "$cli" --quiet site "$b2/p/0.html" --restart \
      --kinds "$kinds" --out "$tmp/out" "${ours_ca[@]}"
    measure h2-wget2-t8 wget2 -q -r -l inf --max-threads=8 --http2 -A "$kinds" --no-robots \
      --ca-certificate="$bundle" -P "$tmp/out" "$b2/p/0.html"
    measure h2-curl-p64 curl -s --cacert "$bundle" --http2 --parallel --parallel-max 64 -K "$tmp/curl2.conf"
  done
  echo "tls_bench: D = $delay ms: $pages pages, $pictures pictures ($(wc -l <"$tmp/site/paths.txt") addresses)," \
    "best of $rounds; pictorva-cli trusts the CA by $trust"
  report
  nginx_stop
done

if [ -n "$listing" ]; then
  listing=$(realpath "$listing")
  rm -f "$tmp/times"
  start_nginx "$listing" 0 autoindex
  [ -n "$trust" ] || choose_trust "https://127.0.0.1:$h1/"
  log_mark -
  all=jpg,jpeg,gif,png,ico,webp,avif,svg
  for _ in $(seq "$listing_rounds"); do
    for b in 1 2; do
      port=$h1
      [ "$b" = 2 ] && port=$h2
      measure "h$b-ours" "${ours_pre[@]}" "$cli" --quiet site "https://127.0.0.1:$port/" --kinds all \
        --restart --out "$tmp/out" "${ours_ca[@]}"
    done
    # One job, as wget walks: the connections it needs beside wget's one.
    measure h1-ours-j1 "${ours_pre[@]}" "$cli" --quiet site "https://127.0.0.1:$h1/" --kinds all \
      --jobs 1 --restart --out "$tmp/out" "${ours_ca[@]}"
    measure h1-wget wget -q -r -l inf -np -A "$all" --ca-certificate="$bundle" -P "$tmp/out" \
      "https://127.0.0.1:$h1/"
    measure h2-wget2 wget2 -q -r -l inf -np -A "$all" --no-robots --ca-certificate="$bundle" -P "$tmp/out" \
      "https://127.0.0.1:$h2/"
  done
  echo "tls_bench: listing of $listing ($(find "$listing" -type f | wc -l) files), D = 0 ms," \
    "best of $listing_rounds; pictorva-cli trusts the CA by $trust"
  report
  nginx_stop
fi
