#!/usr/bin/env bash
# Soak run of CounterDemo: polls the simulated card for a given time with its resident memory
# sampled each minute.
#
#   bench/soak_counterdemo.sh [build-dir] [seconds] [warm-up seconds]   (defaults: build, 3600, 120)
#
# Starts the program on its own virtual X server and clicks Init and Go, as a user does. The
# resident size at the end of the warm-up is the baseline; the run fails when a later sample
# is more than 1 MiB above it, or when the program ends early. Not part of CI.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-3600}"
warmup="${3:-120}"
interval=60
limit_kib=1024
program="$build/bin/kx-enc8-counterdemo"
[ -x "$program" ] || { echo "soak_counterdemo: no $program (build the CounterDemo target first)" >&2; exit 2; }
source "$root/bench/polling_demo.sh"
kx_start_polling_demo soak_counterdemo "$program"

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status"; }

start="$(date +%s)"
baseline=""
highest=0
grew=0
elapsed=0
while :; do
  kill -0 "$demo_pid" 2>/dev/null || { echo "soak_counterdemo: CounterDemo ended early" >&2; exit 1; }
  rss="$(resident_kib)"
  note=""
  if [ -z "$baseline" ] && [ "$elapsed" -ge "$warmup" ]; then
    baseline="$rss"
    note="  (baseline)"
  elif [ -z "$baseline" ]; then
    note="  (warming up)"
  fi
  if [ -n "$baseline" ]; then
    [ "$rss" -gt "$highest" ] && highest="$rss"
    if [ "$rss" -gt $((baseline + limit_kib)) ]; then
      grew=1
      note="  (more than 1 MiB above the baseline)"
    fi
  fi
  printf '%6d s  resident %d KiB%s\n' "$elapsed" "$rss" "$note"
  [ "$elapsed" -ge "$seconds" ] && break
  step=$((seconds - elapsed < interval ? seconds - elapsed : interval))
  sleep "$step"
  elapsed=$(($(date +%s) - start))
done

if [ -z "$baseline" ]; then
  echo "soak_counterdemo: the run ($seconds s) ended within the warm-up ($warmup s); nothing to compare" >&2
  exit 2
fi
echo "soak_counterdemo: ${elapsed} s polling; resident after warm-up ${baseline} KiB, highest after it ${highest} KiB (+$((highest - baseline)) KiB, limit +${limit_kib} KiB)"
[ "$grew" -eq 0 ] || { echo "soak_counterdemo: resident memory grew by more than 1 MiB after the warm-up" >&2; exit 1; }
