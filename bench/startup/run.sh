#!/usr/bin/env bash
# Start-up time: from process start to the ready line, for the server (reading all 55
# translation files and connecting to a throw-away PostgreSQL cluster) and for the bare
# framework program http_hello, alternating, RUNS times each; prints both medians.
# Builds nothing: pass the build folder that holds server/nimbrel-server,
# bench/http/http_hello and tests/support/pg/pg_cluster.
#   bench/startup/run.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: bench/startup/run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-21}
root=$(cd "$(dirname "$0")/../.." && pwd)
server=$build/server/nimbrel-server
hello=$build/bench/http/http_hello
pg_cluster=$build/tests/support/pg/pg_cluster
for program in "$server" "$hello" "$pg_cluster"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done

source "$root/bench/http/common.sh"
prepare_server "$pg_cluster" "$root" "$build"

python3 - "$runs" "$server" "$hello" "$work/server" <<'PY'
import os, signal, statistics, subprocess, sys, time

runs, server, hello, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

def time_to_ready(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for line in child.stdout:
        if b"ready to lead" in line:
            elapsed = time.perf_counter() - start
            break
    else:
        child.wait()
        sys.exit(f"{argv[0]} ended without a ready line: {child.stderr.read().decode()}")
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=10)
    return elapsed * 1000.0

samples = {"server": [], "http_hello": []}
for _ in range(runs):
    samples["server"].append(time_to_ready([server]))
    samples["http_hello"].append(time_to_ready([hello, "-b", "127.0.0.1", "-p", "0"]))
for name, values in samples.items():
    print(f"{name:<11} start to ready line: median {statistics.median(values):.1f} ms "
          f"(min {min(values):.1f}, max {max(values):.1f}, {runs} runs)")
PY
