#!/usr/bin/env bash
# Runs a GUI test program on a display of its own (Xvfb) and a session bus of its own, with every
# GTK or GLib critical fatal. As root it runs the program as the user "postgres" (PostgreSQL
# refuses root, and a session bus only takes its own user), with a home folder of its own;
# screenshots go to the artefacts folder named by NIMBREL_GUI_ARTEFACTS, which that user may
# write. The desktop's language is Simplified Chinese unless NIMBREL_GUI_LANGUAGE names another:
# it decides GTK's and the web views' own texts, never the application's (its stored setting,
# else Simplified Chinese). GTK draws with cairo: Xvfb has no GPU, and
# its software OpenGL costs about three times the processor time for the same frames, which on
# a loaded machine delays first frames by a minute. Mesa keeps no shader cache: the home folder
# is new for each test, so it never helps, and a web process still writing it after the program
# has ended would race the removal of that folder.
#   run_gui.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
# Listing the tests needs neither a display nor a bus.
if [ -z "${NIMBREL_GUI_ARTEFACTS:-}" ]; then exec "$@"; fi
artefacts=$NIMBREL_GUI_ARTEFACTS
mkdir -p "$artefacts"
home=$(mktemp -d /tmp/nimbrel-gui.XXXXXX)
# The program's helper processes (the web views' own) may still be writing their caches there as
# it ends: a removal that fails is tried again, and never turns a passing test into a failure.
remove_home() {
  local attempt
  for attempt in 1 2 3 4 5; do
    rm -rf "$home" 2>/dev/null && return 0
    sleep 1
  done
  echo "run_gui.sh: could not remove $home" >&2
}
trap remove_home EXIT
mkdir -m 0700 "$home/runtime"
# xvfb-run -a takes the first display number from its start whose lock file is missing: tests
# started together from one start raced for the same number, and the loser ran without a display.
server_number=$((100 + RANDOM % 4000))
user_prefix=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R postgres "$home"
  chown postgres "$artefacts"
  user_prefix=(runuser -u postgres --)
fi
"${user_prefix[@]}" env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  NIMBREL_GUI_ARTEFACTS="$artefacts" NO_AT_BRIDGE=1 GTK_A11Y=none G_DEBUG=fatal-criticals \
  GSK_RENDERER="${GSK_RENDERER:-cairo}" MESA_SHADER_CACHE_DISABLE=true \
  LANGUAGE="${NIMBREL_GUI_LANGUAGE:-zh_CN}" \
  xvfb-run -a -n "$server_number" -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- "$@" &
runner=$!

# A test still running after NIMBREL_GUI_STACKS_AFTER seconds (a little less than the shortest
# CTest time-out of these tests) prints the stacks of its program's threads once: a test that
# hangs is killed by CTest without a word of where.
stacks_after=${NIMBREL_GUI_STACKS_AFTER:-270}
program=$(readlink -f "$1")
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
(
  # A second at a time, so that nothing of the watcher outlives the test. The sleep holds none of
  # the test's output: CTest waits for its output to close, and a sleep left behind when the
  # watcher is stopped would hold the test's end up to a second.
  for ((waited = 0; waited < stacks_after; waited++)); do
    sleep 1 </dev/null >/dev/null 2>&1
    kill -0 "$runner" 2>/dev/null || exit 0
  done
  command -v gdb >/dev/null || exit 0
  for pid in $(descendants "$runner"); do
    [ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || continue
    echo "run_gui.sh: $program still runs after ${stacks_after} s; the stacks of its threads:" >&2
    gdb -p "$pid" -batch -nx -ex "thread apply all bt 30" 2>&1 | grep -E '^(Thread|#)' | head -400 >&2
  done
) &
watcher=$!
status=0
wait "$runner" || status=$?
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
exit "$status"
