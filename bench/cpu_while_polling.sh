#!/usr/bin/env bash
# Processor time CounterDemo uses while it polls the simulated card, as % of one core.
#
#   bench/cpu_while_polling.sh [build-dir] [seconds]     (defaults: build, 60)
#
# Starts the program on its own virtual X server, clicks Init and Go, and reads the process's
# user + system time from /proc/<pid>/stat at the start and the end of the measuring window.
# The program must stay under 1% of one core.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
program="$build/bin/kx-enc8-counterdemo"
[ -x "$program" ] || { echo "cpu_while_polling: no $program (build the CounterDemo target first)" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "cpu_while_polling: $tool is missing" >&2; exit 2; }
done

# A display number nobody uses.
display=57
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

xvfb_pid=""
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
demo_pid=$!

window="$(timeout 20 xdotool search --sync --onlyvisible --name '^KX-ENC8 Demo Program$' | head -n 1)"
[ -n "$window" ] || { echo "cpu_while_polling: the CounterDemo window did not appear" >&2; exit 1; }
sleep 1
# Init (200, 56; 73 x 21) and Go (104, 112; 73 x 21), clicked in their middles.
xdotool mousemove --window "$window" 236 66 click 1
sleep 0.5
xdotool mousemove --window "$window" 140 122 click 1
sleep 2 # let start-up work and the first repaints pass

# A quiet window would measure an idle program: make sure the counts are moving.
if command -v import >/dev/null && command -v compare >/dev/null; then
  shots="$(mktemp -d)"
  import -window "$window" "$shots/a.png"
  sleep 1
  import -window "$window" "$shots/b.png"
  changed="$(compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>&1 || true)"
  rm -rf "$shots"
  if [ "${changed%% *}" = "0" ]; then
    echo "cpu_while_polling: the window does not change; Init and Go did not start the polling" >&2
    exit 1
  fi
fi

cpu_ticks() {
  # Fields after the command name: state is field 3 of the whole line, utime 14, stime 15.
  local rest
  rest="$(sed 's/^.*) //' "/proc/$demo_pid/stat")"
  awk '{ print $12 + $13 }' <<<"$rest"
}

hz="$(getconf CLK_TCK)"
t0="$(date +%s.%N)"
c0="$(cpu_ticks)"
sleep "$seconds"
c1="$(cpu_ticks)"
t1="$(date +%s.%N)"
kill -0 "$demo_pid" 2>/dev/null || { echo "cpu_while_polling: CounterDemo ended early" >&2; exit 1; }

awk -v c0="$c0" -v c1="$c1" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  cpu = (c1 - c0) / hz; wall = t1 - t0;
  printf "CounterDemo polling: %.2f s processor time in %.1f s = %.2f%% of one core (limit 1%%)\n", cpu, wall, 100 * cpu / wall;
  exit (100 * cpu / wall < 1) ? 0 : 1
}'
