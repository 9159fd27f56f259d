#!/usr/bin/env bash
# Instructions and allocations per request of a channel's page and the trending page, each
# request with its own harmless cookie (VARY=cookie) so that none is a repeat: bench/pages/hot_load
# --hold sets the server up (the fake platform with the recorded channel and trending answers)
# and holds it while bench/http/callgrind_run.sh runs a copy of that server under callgrind.
#   bench/pages/callgrind_lists.sh BUILD_DIR [PAGES] [REQUESTS] [WARMUP]
#   PAGES is "channel,trending" by default; run it on the measuring cores, under the bench lock:
#   flock /tmp/nimbrel-bench.lock taskset -c 6,7 bench/pages/callgrind_lists.sh build
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/pages/callgrind_lists.sh BUILD_DIR [PAGES] [REQUESTS] [WARMUP]}" && pwd)
pages=${2:-channel,trending}
requests=${3:-200}
warmup=${4:-50}
source "$(dirname "$0")/hold.sh"
hold_server "$build" --pages "$pages" --program "$build/server/nimbrel-server"
paths=()
for page in ${pages//,/ }; do
  paths+=("$(sed -n "s/.* $page \([^;]*\);.*/\1/p" <<<"$hold_line")")
done
LIKE_PID=$hold_server_pid VARY=${VARY-cookie} PATHS="${paths[*]}" "$root/bench/http/callgrind_run.sh" "$build" \
  "$requests" "$warmup" 2>&1 | grep -v '^sending command'
