#!/usr/bin/env bash
# Requests per second of http_hello --assets (the framework and the static assets handler, one
# thread) and of nginx (one worker) serving the same file of the built assets over keep-alive
# connections on loopback, measured in alternating rounds so that both meet the same machine
# state; prints each round and the ratio of the medians. Both servers run on the same one
# core, wrk on two others. Builds nothing: pass the build folder that holds
# bench/http/http_hello; its server/assets must have been filled by the build.
#   bench/http/static_run.sh BUILD_DIR [FILE] [ROUNDS] [SECONDS] [CONNECTIONS]
#   FILE is a path inside the built assets folder (default css/pure-min.css). With GZIP=1 the requests
#   accept gzip, so the ".gz" sibling is served (nginx: gzip_static).
#   SERVER=1 measures the server program itself (server/nimbrel-server, with its whole handler
#   chain; request lines as REQUEST_LOG says, see common.sh) in place of http_hello, against a
#   throw-away PostgreSQL cluster (tests/support/pg/pg_cluster), and prints its resident memory
#   and the requests it served once the rounds are over.
#   MISSING=1 asks for a path that neither serves (both answer 404) in place of FILE.
#   HOME_PAGE=1 (with SERVER=1) asks for the rendered home page "/", against nginx serving the
#   bytes the server answered, saved once as a file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/http/static_run.sh BUILD_DIR [FILE] [ROUNDS] [SECONDS] [CONNECTIONS]}" && pwd)
file=${2:-css/pure-min.css}
rounds=${3:-5}
seconds=${4:-5}
connections=${5:-64}
program=$build/bench/http/http_hello
[ "${SERVER:-0}" = 1 ] && program=$build/server/nimbrel-server
pg_cluster=$build/tests/support/pg/pg_cluster
assets=$build/server/assets
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
[ -f "$assets/$file" ] || { echo "no $assets/$file: build the server_assets target first" >&2; exit 1; }
[ "${SERVER:-0}" = 1 ] && [ ! -x "$pg_cluster" ] && { echo "no $pg_cluster: build it first" >&2; exit 1; }
path=$file
[ "${MISSING:-0}" = 1 ] && path=no/such/page
if [ "${HOME_PAGE:-0}" = 1 ]; then
  [ "${SERVER:-0}" = 1 ] || { echo "HOME_PAGE=1 needs SERVER=1" >&2; exit 1; }
  path= file=
fi
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 1; }

source "$(dirname "$0")/common.sh"

headers=()
[ "${GZIP:-0}" = 1 ] && headers=(-H "Accept-Encoding: gzip")

# Prints the requests per second; with $2 set, adds the requests made to $work/served (the
# function runs in a subshell).
load() {
  local out
  out=$("${pin_load[@]}" timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" \
    --timeout 2s "${headers[@]}" "http://127.0.0.1:$1/$path")
  [ -n "${2:-}" ] && awk '/requests in/ { print $1 }' <<<"$out" >>"$work/served"
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}

if [ "${SERVER:-0}" = 1 ]; then
  prepare_server "$pg_cluster" "$root" "$build"
  if [ "${HOME_PAGE:-0}" = 1 ]; then
    PAVONA_CONFIG+=$'\ndefault_user_preferences:\n  default_home: "Search"'
  fi
  start_framework "$work/server" "$program"
  if [ "${HOME_PAGE:-0}" = 1 ]; then
    mkdir -p "$work/home" && chmod 755 "$work" "$work/home"
    curl -s -o "$work/home/index.html" "http://127.0.0.1:$framework_port/"
    chmod 644 "$work/home/index.html"
    assets=$work/home file=index.html
  fi
else
  start_framework "$build/server" "$program" --assets
fi

# nginx with the usual settings for static files
start_nginx "
  include /etc/nginx/mime.types;
  sendfile on;
  tcp_nopush on;
  open_file_cache max=1000;
  gzip_static on;
  server {
    listen 127.0.0.1:\$nginx_port;
    root $assets;
    default_type text/html;
    add_header Cache-Control \"max-age=2629800\";
  }"

# Both must answer the file whole (or both 404) before they are compared.
want=$(wc -c <"$assets/$file")
[ "${GZIP:-0}" = 1 ] && want=$(wc -c <"$assets/$file.gz")
for port in "$framework_port" "$nginx_port"; do
  if [ "${MISSING:-0}" = 1 ]; then
    got=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/$path")
    [ "$got" = 404 ] || { echo "port $port answered $got, not 404" >&2; exit 1; }
    continue
  fi
  got=$(curl -s "${headers[@]}" -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$port/$path")
  [ "$got" = "200 $want" ] || { echo "port $port answered $got, not 200 $want" >&2; exit 1; }
done

ours=() theirs=()
rss_start=$(rss_kb "$framework_pid")
for round in $(seq "$rounds"); do
  ours+=("$(load "$framework_port" count)")
  theirs+=("$(load "$nginx_port")")
  echo "round $round: framework ${ours[-1]}  nginx ${theirs[-1]} requests/s"
done

ours_median=$(median "${ours[@]}")
theirs_median=$(median "${theirs[@]}")
if [ "${MISSING:-0}" = 1 ]; then
  echo "path: /$path (404 from both)"
else
  echo "file: $file ($want bytes$([ "${GZIP:-0}" = 1 ] && echo ', gzip sibling'))"
fi
echo "median framework requests/s: $ours_median"
echo "median nginx     requests/s: $theirs_median"
awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN { printf "ratio framework/nginx: %.2f\n", a / b }'
echo "$(basename "$program") VmRSS: ${rss_start} kB before the rounds, $(rss_kb "$framework_pid") kB after $(awk '{ n += $1 } END { print n + 0 }' "$work/served" 2>/dev/null || echo 0) requests"
