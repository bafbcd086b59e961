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
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "soak_counterdemo: $tool is missing" >&2; exit 2; }
done

# A display number nobody uses (from KX_DISPLAY when set).
display="${KX_DISPLAY:-57}"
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
[ -n "$window" ] || { echo "soak_counterdemo: the CounterDemo window did not appear" >&2; exit 1; }
sleep 1
# Init (200, 56; 73 x 21) and Go (104, 112; 73 x 21), clicked in their middles.
xdotool mousemove --window "$window" 236 66 click 1
sleep 0.5
xdotool mousemove --window "$window" 140 122 click 1
sleep 2

# A quiet window would soak an idle program: make sure the counts are moving.
if command -v import >/dev/null && command -v compare >/dev/null; then
  shots="$(mktemp -d)"
  import -window "$window" "$shots/a.png"
  sleep 1
  import -window "$window" "$shots/b.png"
  changed="$(compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>&1 || true)"
  rm -rf "$shots"
  if [ "${changed%% *}" = "0" ]; then
    echo "soak_counterdemo: the window does not change; Init and Go did not start the polling" >&2
    exit 1
  fi
fi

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
