#!/usr/bin/env bash
# The platform client's two benchmarks and their ratios. Builds nothing: pass the build folder
# that holds bench/yt_backend/yt_backend_pool_bench and yt_backend_frame_bench.
#   bench/yt_backend/run.sh BUILD_DIR [LANES]
# LANES is the pool size and curl's --parallel-max (default 8). PLATFORM_FIXTURES may name the
# recorded exchanges to take the parsed answers from.
set -euo pipefail
build=${1:?usage: bench/yt_backend/run.sh BUILD_DIR [LANES]}
export BENCH_LANES=${2:-8}
pool=$build/bench/yt_backend/yt_backend_pool_bench
frame=$build/bench/yt_backend/yt_backend_frame_bench
for program in "$pool" "$frame"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "needs curl" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$pool" --benchmark_format=json --benchmark_out="$work/pool.json" >/dev/null
"$frame" --benchmark_format=json --benchmark_out="$work/frame.json" >/dev/null

python3 - "$work/pool.json" "$work/frame.json" <<'PY'
import json, sys

def runs(path):
    return {b["name"].split("/")[0] if "ParseAnswer" not in b["name"] else b["name"]: b
            for b in json.load(open(path))["benchmarks"]}

pool = runs(sys.argv[1])
ours = pool["PoolRequests"]["requests_per_second"]
curl = pool["CurlRequests"]["requests_per_second"]
print(f"pool   requests/s: {ours:10.0f}  (new connections while measured: {pool['PoolRequests']['connections']:.0f})")
print(f"curl   requests/s: {curl:10.0f}  (connections: {pool['CurlRequests']['connections']:.0f})")
print(f"ratio pool/curl:   {ours / curl:.2f}  (goal >= 0.8)")

frame = runs(sys.argv[2])
ns = lambda b: b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
f = ns(frame["Frame"])
for name, b in frame.items():
    if name.startswith("ParseAnswer"):
        print(f"frame / {name} ({b['answer_bytes'] / 1000:.0f} KB): {100 * f / ns(b):.3f} %  (goal < 5 %)")
PY
