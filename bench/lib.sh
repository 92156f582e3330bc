# What the shell benchmarks share; sourced by each of them after `here`
# (this folder) is set:  . "$here/lib.sh"
# Messages start with the script's name (latency_bench, tls_bench, ...).
# The scripts set what these read (cli, tmp) and read what they set.
# shellcheck shell=bash disable=SC2034,SC2154

bench_name=${0##*/}
bench_name=${bench_name%.sh}
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so

fail() {
  echo "$bench_name: $*" >&2
  exit 2
}

# The program under test, in $cli.
need_cli() { [ -x "$cli" ] || fail "no pictorva-cli at $cli (build first)"; }

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "needs $tool (scripts/setup --test)"
  done
}

# The delay gate's echo_sleep comes from a module of its own.
need_echo_module() { [ -f "$echo_module" ] || fail "needs nginx's echo module (scripts/setup --test)"; }

# Runs the script again in a network namespace of its own with loopback
# only, when it can (unshare -rn), so that no address on another host waits
# for a name lookup. $1 names the variable that marks the inner run, the
# rest are the script's arguments. Fails when there is no namespace.
loopback_only() {
  local inside=$1
  shift
  if [ -z "${!inside:-}" ] && command -v unshare >/dev/null && unshare -rn true 2>/dev/null; then
    export "$inside=1"
    exec unshare -rn "$0" "$@"
  fi
  [ -n "${!inside:-}" ] || return 1
  # A new namespace starts with loopback down; without ip(8), the ioctl.
  ip link set lo up 2>/dev/null || python3 - <<'PY' || true
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ifr = struct.pack('16sh', b'lo', 0)
flags = struct.unpack('16sh', fcntl.ioctl(s, 0x8913, ifr))[1]
fcntl.ioctl(s, 0x8914, struct.pack('16sh', b'lo', flags | 1))
PY
}

# Stops the process whose id the variable $1 holds (with signal $2, TERM
# by default) and empties the variable.
stop_pid() {
  local -n pid_var=$1
  if [ -n "$pid_var" ]; then
    kill -"${2:-TERM}" "$pid_var" 2>/dev/null || true
    wait "$pid_var" 2>/dev/null || true
  fi
  pid_var=""
}

# scratch NAME [VAR[=SIGNAL]...]: the scratch folder /tmp/pictorva-NAME-*
# in $tmp, and the program's own folders in it (home_env, a command prefix).
# When the script ends the processes whose ids the VARs hold are stopped,
# in that order, and the folder is removed.
scratch_stops=()
scratch() {
  local entry
  tmp=$(mktemp -d "/tmp/pictorva-$1-XXXXXX")
  shift
  scratch_stops=("$@")
  for entry in "$@"; do printf -v "${entry%%=*}" '%s' ""; done
  home_env=(env HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config")
  trap scratch_cleanup EXIT INT TERM
}
scratch_cleanup() {
  local entry
  for entry in "${scratch_stops[@]}"; do
    if [[ $entry == *=* ]]; then stop_pid "${entry%%=*}" "${entry#*=}"; else stop_pid "$entry"; fi
  done
  rm -rf "$tmp"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Waits up to 5 s for an answer from the address; fails when none came.
wait_url() {
  local _
  for _ in $(seq 100); do
    curl -fs -o /dev/null "$1" && return
    sleep 0.05
  done
  curl -fs -o /dev/null "$1"
}

# The same for a port that takes connections, without curl.
wait_port() {
  local _
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return
    sleep 0.1
  done
  return 1
}

# make_pki DIR: a test CA (DIR/ca.crt) and a certificate for 127.0.0.1 and
# localhost signed by it (DIR/server.crt, DIR/server.key), readable by
# nginx's workers. P-256: quick to make, and common on large sites.
make_pki() {
  local pki=$1
  mkdir -p "$pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$pki/ca.key" -out "$pki/ca.crt" -subj "/CN=Pictorva benchmark CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$pki/server.key" -out "$pki/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "extendedKeyUsage=serverAuth" "keyUsage=critical,digitalSignature" >"$pki/server.ext"
  openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" -CAcreateserial \
    -days 2 -extfile "$pki/server.ext" -out "$pki/server.crt" 2>/dev/null
  chmod -R a+rX "$pki"
}

# nginx_conf DIR CONNECTIONS [MODULE]: writes DIR/nginx.conf for one worker
# of this user in the foreground, its pid, error log and temporary files in
# DIR, connections kept open for as many requests as a run makes, with the
# other lines of its http block read from stdin.
nginx_conf() {
  local n=$1 connections=$2 module=${3:-}
  {
    if [ -n "$module" ]; then echo "load_module $module;"; fi
    cat <<CONF
worker_processes 1;
user $(id -un) $(id -gn);
daemon off;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections $connections; }
http {
  client_body_temp_path $n/body;
  proxy_temp_path $n/proxy;
  fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi;
  scgi_temp_path $n/scgi;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 1000000;
CONF
    cat
    echo "}"
  } >"$n/nginx.conf"
}

# nginx_start DIR URL: runs nginx on DIR/nginx.conf (its id in nginx_pid)
# and waits for URL to answer; ends the script with nginx's own words when
# it does not.
nginx_pid=""
nginx_start() {
  local n=$1
  nginx -c "$n/nginx.conf" -p "$n" 2>"$n/start.log" &
  nginx_pid=$!
  wait_url "$2" || { cat "$n/start.log" >&2; exit 1; }
}
nginx_stop() { stop_pid nginx_pid; }

# nginx_delay MS: in delay_gate the directive that holds every answer back
# MS ms (none at 0), in delay_location the location it asks, which only
# sleeps, so the answers are still nginx's own.
nginx_delay() {
  delay_gate=""
  if [ "$1" -gt 0 ]; then delay_gate="auth_request /_delay;"; fi
  delay_location="location = /_delay { internal; echo_sleep $(awk -v d="$1" 'BEGIN { printf "%.3f", d / 1000 }'); }"
}

# far_site DELAY: the size of bench/gensite.py's site for a server DELAY ms
# away, in pages and pictures. A near server shows the fixed costs of a
# start (queue file, robots.txt) unless the site is large; a far one needs
# a small site to stay short.
far_site() {
  pages=200 pictures=1000
  if [ "$1" -eq 0 ]; then pages=1000 pictures=5000; fi
  if [ "$1" -ge 100 ]; then pages=60 pictures=300; fi
}

# curl_config BASE OUT PATHS: a curl config that fetches BASE followed by
# each line of the file PATHS, every answer to a file of its own in OUT.
curl_config() {
  awk -v base="$1" -v out="$2" '{ n++; printf "url = \"%s%s\"\noutput = \"%s/%d\"\n", base, $0, out, n }' "$3"
}

# timed_run LABEL COMMAND...: runs the command (600 s at most) with a fresh
# $tmp/out and appends "label wall cpu peakKB pictures" to $tmp/times, the
# pictures being the files in $tmp/out that pass the find(1) tests in the
# array picture_tests.
timed_run() {
  local label=$1 files t0 t1
  shift
  rm -rf "${tmp:?}/out" "${tmp:?}/home"
  mkdir -p "$tmp/out"
  # The wall time to the millisecond (time(1) gives hundredths), as runs of
  # a few tens of milliseconds are compared.
  t0=$EPOCHREALTIME
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/t" timeout 600 "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  files=$(find "$tmp/out" -type f "${picture_tests[@]}" | wc -l)
  awk -v l="$label" -v f="$files" -v t0="$t0" -v t1="$t1" \
    'END { printf "%s %.3f %.2f %d %d\n", l, t1 - t0, $2 + $3, $4, f }' "$tmp/t" >>"$tmp/times"
}

# The best round of each label of a "label wall ..." file: the row with the
# least wall time.
best_rounds() { sort -k1,1 -k2,2n "$1" | awk '!seen[$1]++'; }
