# Shared by the scripts of bench/pages (sourced): hold_server BUILD_DIR HOT_LOAD_ARGS... starts
# bench/pages/hot_load with --hold and those arguments, waits until its server is set up and
# sets hold_line (hot_load's "hold:" line) and hold_server_pid. The server is held until the
# script ends (hot_load then runs its short rounds and stops it); `work`, a folder of the
# script's own, is removed then.
work=$(mktemp -d)
hold_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$hold_pid" ] && wait "$hold_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

hold_server() {
  local build=$1
  shift
  # hot_load holds its server until its standard input ends: a pipe that stays open meanwhile.
  mkfifo "$work/hold.in"
  "$build/bench/pages/hot_load" "$@" --rounds 1 --seconds 1 --connections 1 --hold <"$work/hold.in" \
    >"$work/hold.out" 2>&1 &
  hold_pid=$!
  exec 3>"$work/hold.in"
  for _ in $(seq 600); do grep -q '^hold:' "$work/hold.out" && break; sleep 0.2; done
  hold_line=$(grep '^hold:' "$work/hold.out") || { cat "$work/hold.out" >&2; exit 1; }
  hold_server_pid=$(sed -n 's/^hold: server pid \([0-9]*\);.*/\1/p' <<<"$hold_line")
}
