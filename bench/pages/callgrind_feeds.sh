#!/usr/bin/env bash
# Instructions and allocations per request of the signed-in subscription feed and a channel's
# Atom feed, beside nginx sending the same bytes: bench/pages/hot_load --hold sets the server
# up (its database with an account of SUBSCRIPTIONS channels, the fake platform) and holds it
# while bench/http/callgrind_run.sh runs a copy of that server under callgrind.
#   bench/pages/callgrind_feeds.sh BUILD_DIR [SUBSCRIPTIONS] [PAGES] [REQUESTS] [WARMUP]
#   PAGES is "feed,atom" by default; run it on the measuring cores, under the bench lock:
#   flock /tmp/nimbrel-bench.lock taskset -c 6,7 bench/pages/callgrind_feeds.sh build 200
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/pages/callgrind_feeds.sh BUILD_DIR [SUBSCRIPTIONS] [PAGES] [REQUESTS] [WARMUP]}" && pwd)
subscriptions=${2:-200}
pages=${3:-feed,atom}
requests=${4:-300}
warmup=${5:-100}
source "$(dirname "$0")/hold.sh"
hold_server "$build" --pages "$pages" --subscriptions "$subscriptions"
line=$hold_line
pid=$hold_server_pid
sid=$(sed -n 's/.*session \([^;]*\);.*/\1/p' <<<"$line")
feed=$(sed -n 's/.* feed \([^;]*\);.*/\1/p' <<<"$line")
atom=$(sed -n 's/.* atom \([^;]*\);.*/\1/p' <<<"$line")
echo "$subscriptions subscriptions"
if [ -n "$feed" ]; then
  LIKE_PID=$pid HEADER="Cookie: SID=$sid" PATHS="$feed" "$root/bench/http/callgrind_run.sh" "$build" "$requests" \
    "$warmup" 2>&1 | grep -v '^sending command'
fi
if [ -n "$atom" ]; then
  LIKE_PID=$pid PATHS="$atom" "$root/bench/http/callgrind_run.sh" "$build" "$requests" "$warmup" 2>&1 |
    grep -v '^sending command'
fi
