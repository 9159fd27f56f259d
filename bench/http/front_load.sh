#!/usr/bin/env bash
# The HTTP front under crowded connections, with http_hello (the framework, one thread):
#  1. requests per second and p99 latency of wrk (64 connections) without and with 2,000
#     idle keep-alive connections open, side by side with their ratio;
#  2. the server's peak resident memory while 100 clients each send a 33 MB body to
#     POST /discard, a route that reads none.
# Builds nothing: pass the build folder that holds bench/http/http_hello.
#   bench/http/front_load.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: bench/http/front_load.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
hello=$build/bench/http/http_hello
[ -x "$hello" ] || { echo "no $hello: build the http_hello target first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "needs wrk" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
# The idle connections and the senders need descriptors of their own; so does the server.
ulimit -n "$(ulimit -Hn)"

source "$here/common.sh"

# Starts http_hello with the given options; sets server_pid and server_port.
start_server() {
  "${pin_server[@]}" "$hello" -b 127.0.0.1 -p 0 "$@" >"$work/hello.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do grep -q 'ready to lead' "$work/hello.out" && break; sleep 0.05; done
  server_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/hello.out")
  [ -n "$server_port" ] || { cat "$work/hello.out" >&2; exit 1; }
}

# "<requests/s> <p99 in ms>"
load() {
  "${pin_load[@]}" timeout $((seconds + 30)) wrk -t2 -c64 -d"${seconds}s" --timeout 5s --latency \
    "http://127.0.0.1:$server_port/" | awk '
      /^Requests\/sec:/ { rps = $2 }
      $1 == "99%" { v = $2; u = v; sub(/[a-z]+$/, "", v); sub(/^[0-9.]+/, "", u);
                    p99 = (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : v }
      END { printf "%s %.3f\n", rps, p99 }'
}

# 1. idle connections: a cap above them, so that all 2,000 stay open
start_server --max-connections 4096
read -r plain_rps plain_p99 < <(load)
python3 "$here/front_clients.py" idle "$server_port" 2000 >"$work/idle.out" &
idle_pid=$!
pids+=("$idle_pid")
for _ in $(seq 600); do grep -q '^open' "$work/idle.out" && break; sleep 0.1; done
grep -q '^open 2000$' "$work/idle.out" || { cat "$work/idle.out" >&2; exit 1; }
read -r idle_rps idle_p99 < <(load)
still_open=$(ls "/proc/$server_pid/fd" | wc -l)
kill "$idle_pid"
kill "$server_pid"

printf '%-34s %14s %14s %8s\n' "" "no idle" "2,000 idle" "ratio"
awk -v a="$plain_rps" -v b="$idle_rps" 'BEGIN { printf "%-34s %14.0f %14.0f %8.2f\n", "requests/s", a, b, b / a }'
awk -v a="$plain_p99" -v b="$idle_p99" 'BEGIN { printf "%-34s %14.3f %14.3f %8.2f\n", "p99 latency (ms)", a, b, b / a }'
echo "server descriptors open at the end of the idle run: $still_open"

# 2. large bodies to a route that reads none, with the default cap
start_server
rss_start=$(awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status")
python3 "$here/front_clients.py" bodies "$server_port" 100 $((33 * 1000 * 1000))
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")
echo "100 clients x 33 MB to POST /discard: VmRSS ${rss_start} kB at start, peak (VmHWM) ${hwm} kB" \
  "= $((hwm / 1024)) MB (bound: 50 MB)"
