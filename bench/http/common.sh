# Shared by the load scripts of bench/http, bench/media and bench/startup (sourced): a work folder and the
# background processes in `pids`, both removed on exit, the cores the server and the load run
# on, starting a framework program or nginx on a free loopback port, and a working folder and
# database for the server program.
work=$(mktemp -d)
pids=()
pg_cluster_program=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$pg_cluster_program" ] && "$pg_cluster_program" stop "$work/pg.state" >/dev/null 2>&1 || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# prepare_server PG_CLUSTER ROOT BUILD: starts a throw-away PostgreSQL cluster (stopped on exit)
# and a working folder for the server program, $work/server, with the translations of the
# sources at ROOT and the assets of the build folder BUILD linked in; exports the configuration that binds 127.0.0.1 on a port of its choice.
prepare_server() {
  pg_cluster_program=$1
  "$pg_cluster_program" start "$work/pg.state" >/dev/null
  mkdir -p "$work/server"
  ln -s "$2/server/locales" "$work/server/locales"
  ln -s "$3/server/assets" "$work/server/assets"
  export PAVONA_CONFIG="hmac_key: \"bench\"
database_url: \"$(head -n 1 "$work/pg.state")\"
host_binding: \"127.0.0.1\"
port: 0
pavona_companion:
  - private_url: \"http://127.0.0.1:9/companion\"
    public_url: \"http://127.0.0.1:9\"
pavona_companion_key: \"0123456789abcdef\""
  [ "${REQUEST_LOG:-0}" = 1 ] || PAVONA_CONFIG+=$'\nlog_level: Error'
}

# Servers on one core, the load on two others, so that the servers do not compete with it.
pin_server=() pin_load=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_server=(taskset -c 1)
  pin_load=(taskset -c 2,3)
fi

# start_server_program SERVER: runs the server program in $work/server on the cores of
# pin_server (stopped on exit) and waits until it listens: server_pid, server_port.
start_server_program() {
  (cd "$work/server" && exec "${pin_server[@]}" "$1") >"$work/server.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do grep -q 'ready to lead' "$work/server.out" && break; sleep 0.05; done
  server_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
  [ -n "$server_port" ] || { cat "$work/server.out" >&2; exit 1; }
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# median NUMBER...: the median of the numbers.
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# start_framework FOLDER PROGRAM [ARGS...]: runs the framework program PROGRAM in FOLDER on a
# port of its choice; sets framework_pid and framework_port.
start_framework() {
  local folder=$1
  shift
  (cd "$folder" && exec "${pin_server[@]}" "$@" -b 127.0.0.1 -p 0) >"$work/framework.out" 2>&1 &
  framework_pid=$!
  pids+=("$framework_pid")
  for _ in $(seq 100); do grep -q 'ready to lead' "$work/framework.out" && break; sleep 0.05; done
  framework_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/framework.out")
  [ -n "$framework_port" ] || { cat "$work/framework.out" >&2; exit 1; }
}

# Request lines are written by both servers or by neither: REQUEST_LOG=1 has the server program
# write its request log (level info) and nginx its access log, each to a file; by default the
# server logs only errors and nginx nothing.
nginx_access_log() {
  if [ "${REQUEST_LOG:-0}" = 1 ]; then echo "access_log $work/nginx/access.log;"; else echo "access_log off;"; fi
}

# start_nginx SETTINGS: one nginx worker whose http block holds SETTINGS, in which the text
# $nginx_port stands for the port it is given. Sets nginx_port.
start_nginx() {
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  $(nginx_access_log)
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  ${1//\$nginx_port/$nginx_port}
}
CONF
  "${pin_server[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  pids+=("$!")
  wait_for_port "$nginx_port"
}
