#!/usr/bin/env bash
# Runs api_channels_bench and prints how long N channel objects at once take against one alone
# (both against the same slow fake in the same run). Near 1: the requests overlap; near N: they
# ran one after another.
#   bench/api/run.sh [build folder]
set -euo pipefail
build=${1:-build}
out=$("$build/bench/api/api_channels_bench" --benchmark_format=csv 2>/dev/null)
echo "$out"
alone=$(echo "$out" | awk -F, '$1 ~ /^"?Alone/ {print $3}')
echo "$out" | awk -F, -v alone="$alone" '$1 ~ /^"?Concurrent\// {
  name = $1; gsub(/"/, "", name); split(name, part, "/");
  printf "%s: %.2f x the time of one channel alone (%s requests at once)\n", name, $3 / alone, part[2] }'
