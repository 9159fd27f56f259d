#!/usr/bin/env bash
# Requests per second of http_static (the framework and the static assets handler, one
# thread) and of nginx (one worker) serving the same file of server/assets over keep-alive
# connections on loopback, measured in alternating rounds so that both meet the same machine
# state; prints each round and the ratio of the medians. Both servers run on the same one
# core, wrk on two others. Builds nothing: pass the build folder that holds
# bench/http/http_static; server/assets must have been filled by the build.
#   bench/http/static_run.sh BUILD_DIR [FILE] [ROUNDS] [SECONDS] [CONNECTIONS]
#   FILE is a path inside server/assets (default css/pure-min.css). With GZIP=1 the requests
#   accept gzip, so the ".gz" sibling is served (nginx: gzip_static).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/http/static_run.sh BUILD_DIR [FILE] [ROUNDS] [SECONDS] [CONNECTIONS]}" && pwd)
file=${2:-css/pure-min.css}
rounds=${3:-5}
seconds=${4:-5}
connections=${5:-64}
program=$build/bench/http/http_static
assets=$root/server/assets
[ -x "$program" ] || { echo "no $program: build the http_static target first" >&2; exit 1; }
[ -f "$assets/$file" ] || { echo "no $assets/$file: build the server_assets target first" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

pin_server=() pin_wrk=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_server=(taskset -c 1)
  pin_wrk=(taskset -c 2,3)
fi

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

headers=()
[ "${GZIP:-0}" = 1 ] && headers=(-H "Accept-Encoding: gzip")

load() {
  "${pin_wrk[@]}" timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 2s \
    "${headers[@]}" "http://127.0.0.1:$1/$file" | awk '/^Requests\/sec:/ { print $2 }'
}

# http_static, serving the assets folder of its working directory
(cd "$root/server" && exec "${pin_server[@]}" "$program" -b 127.0.0.1 -p 0) >"$work/static.out" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do grep -q 'ready to lead' "$work/static.out" && break; sleep 0.05; done
static_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/static.out")
[ -n "$static_port" ] || { cat "$work/static.out" >&2; exit 1; }

# nginx, one worker, the same folder, with the usual settings for static files
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  open_file_cache max=1000;
  gzip_static on;
  etag on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $assets;
    add_header Cache-Control "max-age=2629800";
  }
}
CONF
"${pin_server[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=("$!")
wait_for_port "$nginx_port"

# Both must answer the file whole before they are compared.
want=$(wc -c <"$assets/$file")
[ "${GZIP:-0}" = 1 ] && want=$(wc -c <"$assets/$file.gz")
for port in "$static_port" "$nginx_port"; do
  got=$(curl -s "${headers[@]}" -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$port/$file")
  [ "$got" = "200 $want" ] || { echo "port $port answered $got, not 200 $want" >&2; exit 1; }
done

ours=() theirs=()
for round in $(seq "$rounds"); do
  ours+=("$(load "$static_port")")
  theirs+=("$(load "$nginx_port")")
  echo "round $round: http_static ${ours[-1]}  nginx ${theirs[-1]} requests/s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_median=$(median "${ours[@]}")
theirs_median=$(median "${theirs[@]}")
echo "file: $file ($want bytes$([ "${GZIP:-0}" = 1 ] && echo ', gzip sibling'))"
echo "median http_static requests/s: $ours_median"
echo "median nginx       requests/s: $theirs_median"
awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN { printf "ratio http_static/nginx: %.2f\n", a / b }'
