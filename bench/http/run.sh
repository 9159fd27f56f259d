#!/usr/bin/env bash
# Requests per second of http_hello (the framework, one thread) and of nginx (one worker)
# answering the same fixed body on loopback, their ratio, and http_hello's resident memory
# at rest. Builds nothing: pass the build folder that holds bench/http/http_hello.
#   bench/http/run.sh BUILD_DIR [SECONDS] [CONNECTIONS]
set -euo pipefail
build=$(cd "${1:?usage: bench/http/run.sh BUILD_DIR [SECONDS] [CONNECTIONS]}" && pwd)
seconds=${2:-10}
connections=${3:-64}
hello=$build/bench/http/http_hello
[ -x "$hello" ] || { echo "no $hello: build the http_hello target first" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 1; }

source "$(dirname "$0")/common.sh"

load() {
  "${pin_load[@]}" timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 2s \
    "http://127.0.0.1:$1/" | awk '/^Requests\/sec:/ { print $2 }'
}

start_framework "$work" "$hello"
rss_start=$(rss_kb "$framework_pid")

# nginx, the same body from memory
start_nginx '
  default_type text/html;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 200 "Hello, World!"; }
  }'

hello_rps=$(load "$framework_port")
nginx_rps=$(load "$nginx_port")
sleep 1
rss_rest=$(rss_kb "$framework_pid")

echo "http_hello  requests/s: $hello_rps"
echo "nginx       requests/s: $nginx_rps"
awk -v a="$hello_rps" -v b="$nginx_rps" 'BEGIN { printf "ratio http_hello/nginx: %.2f\n", a / b }'
echo "http_hello VmRSS at rest: ${rss_start} kB before the load, ${rss_rest} kB after"
