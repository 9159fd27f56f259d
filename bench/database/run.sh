#!/usr/bin/env bash
# Statements per second on `videos` rows through the server's pool (bench/database/video_rows,
# one loop thread) and through pgbench (one thread) running the same statements with the same
# number of connections, on one throw-away cluster, and their ratio. Both clients run on the
# same core; the server's backends on the others. Builds nothing: pass the build folder that
# holds bench/database/video_rows and tests/support/pg/pg_cluster.
#   bench/database/run.sh BUILD_DIR [SECONDS] [CONNECTIONS] [ROWS] [ROUNDS]
set -euo pipefail
build=${1:?usage: bench/database/run.sh BUILD_DIR [SECONDS] [CONNECTIONS] [ROWS] [ROUNDS]}
seconds=${2:-5}
connections=${3:-8}
rows=${4:-100000}
rounds=${5:-3}
here=$(cd "$(dirname "$0")" && pwd)
ours=$build/bench/database/video_rows
cluster=$build/tests/support/pg/pg_cluster
for program in "$ours" "$cluster"; do
  [ -x "$program" ] || { echo "no $program: build video_rows and pg_cluster first" >&2; exit 1; }
done
pgbench=$(pg_config --bindir)/pgbench
[ -x "$pgbench" ] || pgbench=$(command -v pgbench)

work=$(mktemp -d)
state=$work/cluster.state
cleanup() {
  "$cluster" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$cluster" start "$state" >/dev/null
admin=$(sed -n 1p "$state")
psql -qX "$admin" -c "CREATE DATABASE bench" >/dev/null
url=${admin%/*}/bench

pin_client=() pin_server=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_client=(taskset -c 1)
  postmaster=$(head -1 "$(sed -n 3p "$state")/data/postmaster.pid" 2>/dev/null || true)
  [ -n "$postmaster" ] && taskset -a -cp "2-$(($(nproc) - 1))" "$postmaster" >/dev/null
fi

"$ours" "$url" setup "$rows"
info=$("$ours" "$url" document)
updated="2024-02-29 13:45:01+00"
psql -qX "$url" -c "VACUUM ANALYZE videos" >/dev/null

bench_pgbench() {  # script protocol
  "${pin_client[@]}" "$pgbench" -n -M "$2" -c "$connections" -j 1 -T "$seconds" \
    -D rows="$rows" -D info="$info" -D updated="$updated" -f "$here/$1.sql" "$url" 2>&1 |
    awk '/^tps = / { print $3; exit }'
}

bench_ours() {  # mode url-options
  "${pin_client[@]}" "$ours" "$url$2" "$1" "$connections" "$seconds" "$rows" | awk '{ print $3 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Each pair runs `rounds` times, alternating, so that both meet the same load on the machine;
# the medians are compared. Both select rows run select.sql's statement: select-row reaches the
# row's values as text and builds nothing, like pgbench, which reads no row at all (the pool
# and the connection alone); select-record reads each row into a Video, parsing its JSON
# document, which pgbench has no counterpart for (bench/database/video_record_bench measures
# that parse alone).
printf '%-14s %-9s %10s %10s %7s\n' mode protocol ours pgbench ratio
for protocol in extended prepared; do
  options=""
  [ "$protocol" = prepared ] && options="?prepared_statements=true"
  for mode in select-row select-record update insert; do
    script=${mode%-*}
    ours_runs=() theirs_runs=()
    for _ in $(seq "$rounds"); do
      ours_runs+=("$(bench_ours "$mode" "$options")")
      theirs_runs+=("$(bench_pgbench "$script" "$protocol")")
    done
    a=$(printf '%s\n' "${ours_runs[@]}" | median)
    b=$(printf '%s\n' "${theirs_runs[@]}" | median)
    printf '%-14s %-9s %10.0f %10.0f %7.2f\n' "$mode" "$protocol" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  done
done
