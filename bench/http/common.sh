# Shared by the load scripts of bench/http (sourced): a work folder and the background
# processes in `pids`, both removed on exit, and the cores the server and the load run on.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Servers on one core, the load on two others, so that the servers do not compete with it.
pin_server=() pin_load=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_server=(taskset -c 1)
  pin_load=(taskset -c 2,3)
fi
