#!/usr/bin/env bash
# Real-site benchmark: HTML manuals that Debian installs under /usr/share/doc
# (style sheets, pictures in <img>, in <style> blocks and in linked sheets)
# served by nginx on 127.0.0.1 the usual way (index.html, no listings), one
# server per tree, each walked from its index page by
#   ours   pictorva-cli site URL --kinds all
#   wget   wget -r -l inf -np -p        (everything kept, pictures counted after)
#   wget2  wget2 -r -l inf -np -p --no-robots   (likewise)
# and the sets of picture addresses compared by URL path: ours from its rows
# ("已下载" or "跳过"), wget's and wget2's from the files they saved (a
# picture extension of --kinds all, or picture bytes). Per tree: pictures of
# each, the union of wget and wget2, what of the union ours lacks (up to 10
# listed, with who saved them) and what ours has beyond it. A measurement:
# exits 0 whatever ours lacks.
#
#   bench/realsite_bench.sh [path/to/pictorva-cli]
#   SITES="fish valgrind/html /some/other/tree"  (relative to /usr/share/doc;
#   trees without an index.html are skipped), LIMIT=300 (seconds a walk may
#   take), KEEP=1 (keep the scratch folder and say where).
# `scripts/setup --bench` installs the manuals (the three largest default
# trees, with many pictures named in style sheets, come with debian-handbook,
# sphinx-doc and doxygen-doc); python3's and nodejs's are there where those
# are installed.
# Runs inside a network namespace with loopback only when it can (unshare -rn):
# the manuals link to the web, and no walk may leave this machine.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cli=$(realpath "${1:-$here/../build/bin/pictorva-cli}")
sites=${SITES:-debian-handbook/html/en-US sphinx-doc/html doxygen/html fish python3 valgrind/html
  libxslt1-dev/html libxslt1-dev/gtk-doc/html/libxslt nodejs/api libtasn1-doc/reference libpsl-dev/html}
limit=${LIMIT:-300}
need_cli
need_tools nginx wget wget2 curl python3

loopback_only REALSITE_INSIDE "$cli" || true

tmp=$(mktemp -d /tmp/pictorva-realsite-XXXXXX)
chmod 755 "$tmp"  # nginx workers may run as another user
cleanup() {
  nginx_stop
  if [ "${KEEP:-0}" = 1 ]; then echo "realsite_bench: kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT INT TERM

# The trees that exist, each with its own port.
roots=() names=() ports=()
for s in $sites; do
  root=$s
  [ "${root#/}" != "$root" ] || root=/usr/share/doc/$s
  if [ ! -f "$root/index.html" ]; then
    echo "realsite_bench: skipping $s (no $root/index.html)" >&2
    continue
  fi
  roots+=("$(realpath "$root")")
  names+=("$s")
  ports+=("$(free_port)")
done
[ ${#roots[@]} -gt 0 ] || { echo "realsite_bench: no tree to serve" >&2; exit 2; }
mark=$(free_port)

n=$tmp/nginx
mkdir -p "$n"
{
  cat <<CONF
  log_format bench '\$status \$request_method \$request_uri';
  types {
    text/html html htm; text/css css; text/plain txt; application/javascript js; application/json json;
    image/jpeg jpg jpeg jpe jfif; image/png png; image/gif gif; image/x-icon ico;
    image/webp webp; image/avif avif; image/svg+xml svg svgz;
  }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$mark; access_log off; location / { return 204; } }
CONF
  for i in "${!roots[@]}"; do
    # Index files, never listings: a folder without one answers 403.
    echo "  server { listen 127.0.0.1:${ports[$i]}; root ${roots[$i]}; index index.html;"
    echo "    autoindex off; access_log $n/access-$i.log bench; }"
  done
} | nginx_conf "$n" 1024
nginx_start "$n" "http://127.0.0.1:$mark/"

now() { date +%s.%N; }
# dir, label, then the command: runs it in dir, bounded by LIMIT; appends
# "label wall exit" to dir/../times.
run() {
  local dir=$1 label=$2 rc=0 s e; shift 2
  mkdir -p "$dir"
  s=$(now)
  (cd "$dir" && timeout "$limit" "$@" >"$dir.out" 2>"$dir.err") || rc=$?
  e=$(now)
  awk -v l="$label" -v s="$s" -v e="$e" -v rc="$rc" 'BEGIN { printf "%s %.2f %d\n", l, e - s, rc }' \
    >>"$(dirname "$dir")/times"
}

# Ours saves pictures of other hosts too, which wget and wget2 (without -H)
# never fetch: kept to this machine even where no namespace could be had.
loopback='^http://127\.0\.0\.1:[0-9]+/'
total=$tmp/total
: >"$total"
for i in "${!roots[@]}"; do
  root=${roots[$i]} port=${ports[$i]} w=$tmp/site$i
  url=http://127.0.0.1:$port/
  mkdir -p "$w"
  # Each walk of ours with a home of its own: its own settings and queue.
  for label in ours nocss; do
    home=$w/home-$label extra=()
    [ "$label" = nocss ] && extra=(--no-css)  # what only style sheets name
    run "$w/$label" "$label" env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      XDG_CACHE_HOME="$home/cache" "$cli" site "$url" --kinds all --restart "${extra[@]}" \
      --accept-regex "$loopback" --out "$w/$label"
  done
  run "$w/wget" wget wget -q -r -l inf -np -p "$url"
  run "$w/wget2" wget2 wget2 -q -r -l inf -np -p --no-robots "$url"
  python3 - "${names[$i]}" "$root" "$url" "$w" "$total" <<'PY'
import os, re, sys, urllib.parse
name, root, url, w, total = sys.argv[1:6]
kinds = {"jpg", "jpeg", "jpe", "jfif", "gif", "png", "ico", "webp", "avif", "svg"}

def key(path):
    # A saved file cannot tell "a//b" from "a/b": neither may the addresses.
    return re.sub("/+", "/", urllib.parse.unquote(path))

def is_picture(path):
    base = os.path.basename(path).split("?", 1)[0]
    if base.rsplit(".", 1)[-1].lower() in kinds:
        return True
    try:
        head = open(path, "rb").read(512)
    except OSError:
        return False
    return (head.startswith((b"\xff\xd8\xff", b"GIF87a", b"GIF89a", b"\x89PNG\r\n\x1a\n", b"\0\0\1\0"))
            or (head[:4] == b"RIFF" and head[8:12] == b"WEBP") or head[4:12] == b"ftypavif"
            or b"<svg" in head)

def saved(tool):
    # Under host:port/ (wget) or host/ (wget2) the address's path, a query after "?".
    top = os.path.join(w, tool, urllib.parse.urlsplit(url).netloc)
    if not os.path.isdir(top):
        top = os.path.join(w, tool, urllib.parse.urlsplit(url).hostname)
    out = set()
    for d, _, files in os.walk(top):
        for f in files:
            p = os.path.join(d, f)
            if is_picture(p):
                out.add(key("/" + os.path.relpath(p, top).split("?", 1)[0]))
    return out

def rows(run):
    out = set()
    for line in open(os.path.join(w, run + ".out"), encoding="utf-8", errors="replace"):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 5 and f[4] in ("已下载", "跳过"):
            out.add(key(urllib.parse.urlsplit(f[1]).path))
    return out

ours, nocss = rows("ours"), rows("nocss")
wget, wget2 = saved("wget"), saved("wget2")
union = wget | wget2
lacks, beyond = sorted(union - ours), sorted(ours - union)
times = {l.split()[0]: l.split()[1:] for l in open(os.path.join(w, "times"))}
pages = sum(1 for d, _, fs in os.walk(root) for f in fs if f.endswith((".html", ".htm")))
print(f"realsite_bench: {name} ({root}: {pages} HTML files), {url}")
for label, got in (("ours", ours), ("wget", wget), ("wget2", wget2), ("nocss", nocss)):
    wall, rc = times[label]
    title = "ours --no-css" if label == "nocss" else label
    print(f"  {title:14}{len(got):5d} pictures  {float(wall):7.2f} s  exit {rc}")
print(f"  union of wget and wget2 {len(union)}, ours lacks {len(lacks)}, ours has {len(beyond)} beyond it;"
      f" {len(ours - nocss)} of ours only through style sheets")
for p in lacks[:10]:
    who = ", ".join(t for t, s in (("wget", wget), ("wget2", wget2)) if p in s)
    print(f"    lacks  {p}  ({who})")
for p in beyond[:10]:
    print(f"    beyond {p}")
with open(total, "a") as t:
    t.write(f"{len(ours)} {len(wget)} {len(wget2)} {len(union)} {len(lacks)} {len(beyond)} {len(ours - nocss)}\n")
PY
done
awk '{ for (i = 1; i <= 7; i++) s[i] += $i; n++ }
  END { printf "realsite_bench: %d trees: ours %d, wget %d, wget2 %d, union %d; ours lacks %d, has %d beyond;" \
        " %d only through style sheets\n", n, s[1], s[2], s[3], s[4], s[5], s[6], s[7] }' "$total"
