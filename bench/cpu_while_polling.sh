#!/usr/bin/env bash
# Processor time CounterDemo uses while it polls the simulated card, as % of one core.
#
#   bench/cpu_while_polling.sh [build-dir] [seconds]     (defaults: build, 60)
#
# Starts the program on its own virtual X server, clicks Init and Go, and reads the process's
# user + system time from /proc/<pid>/stat at the start and the end of the measuring window.
# It measures and reports; the figure depends on the machine and its load (the README's table
# has the one it aims at, under 1% of one core).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
program="$build/bin/kx-enc8-counterdemo"
[ -x "$program" ] || { echo "cpu_while_polling: no $program (build the CounterDemo target first)" >&2; exit 2; }
source "$root/bench/polling_demo.sh"
kx_start_polling_demo cpu_while_polling "$program"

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
  printf "CounterDemo polling: %.2f s processor time in %.1f s = %.2f%% of one core (aim: under 1%%)\n", cpu, wall, 100 * cpu / wall;
}'
