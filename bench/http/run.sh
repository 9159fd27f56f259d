#!/usr/bin/env bash
# Requests per second of http_hello (the framework, one thread) and of nginx (one worker)
# answering the same fixed body on loopback, their ratio, and http_hello's resident memory
# at rest. Builds nothing: pass the build folder that holds bench/http/http_hello.
#   bench/http/run.sh BUILD_DIR [SECONDS] [CONNECTIONS]
set -euo pipefail
build=${1:?usage: bench/http/run.sh BUILD_DIR [SECONDS] [CONNECTIONS]}
seconds=${2:-10}
connections=${3:-64}
hello=$build/bench/http/http_hello
[ -x "$hello" ] || { echo "no $hello: build the http_hello target first" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 1; }

source "$(dirname "$0")/common.sh"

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

load() {
  "${pin_load[@]}" timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 2s \
    "http://127.0.0.1:$1/" | awk '/^Requests\/sec:/ { print $2 }'
}

# http_hello
"${pin_server[@]}" "$hello" -b 127.0.0.1 -p 0 >"$work/hello.out" 2>&1 &
hello_pid=$!
pids+=("$hello_pid")
for _ in $(seq 100); do grep -q 'ready to lead' "$work/hello.out" && break; sleep 0.05; done
hello_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/hello.out")
[ -n "$hello_port" ] || { cat "$work/hello.out" >&2; exit 1; }
rss_start=$(rss_kb "$hello_pid")

# nginx, one worker, the same body from memory
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type text/html;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 200 "Hello, World!"; }
  }
}
CONF
"${pin_server[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=("$!")
wait_for_port "$nginx_port"

hello_rps=$(load "$hello_port")
nginx_rps=$(load "$nginx_port")
sleep 1
rss_rest=$(rss_kb "$hello_pid")

echo "http_hello  requests/s: $hello_rps"
echo "nginx       requests/s: $nginx_rps"
awk -v a="$hello_rps" -v b="$nginx_rps" 'BEGIN { printf "ratio http_hello/nginx: %.2f\n", a / b }'
echo "http_hello VmRSS at rest: ${rss_start} kB before the load, ${rss_rest} kB after"
