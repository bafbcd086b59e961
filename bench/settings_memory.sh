#!/usr/bin/env bash
# Peak resident memory (VmHWM) of Settings from start to the first paint of the card picture,
# beside a bare Qt window with a menu bar showing the same photograph at the same size.
#
#   bench/settings_memory.sh [build-dir] [runs]        (defaults: build, 5)
#
# Runs each program `runs` times on its own virtual X server with no window manager (or on Qt's
# offscreen platform with KX_MEMORY_PLATFORM=offscreen) and prints each run and the medians, in
# MiB, and the ratio of the medians.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/first_paint.sh"
platform="${KX_MEMORY_PLATFORM:-xcb}"
runs="${2:-5}"
kx_first_paint_begin settings_memory "${1:-$root/build}" "$platform"

# One run: the program's "VmHWM" figure in kB.
peak() { kx_first_paint_run "$1" | awk '{ print $1 }'; }

median() { kx_quartiles | awk '{ print $2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

declare -A med
for p in bare_photo_window settings_memory; do
  values=()
  for _ in $(seq "$runs"); do
    v="$(peak "$p")"
    [ -n "$v" ] || { echo "settings_memory: $p printed no figure" >&2; exit 1; }
    values+=("$v")
  done
  med[$p]="$(printf '%s\n' "${values[@]}" | median)"
  printf '%-18s peak RSS MiB:' "$p"
  for v in "${values[@]}"; do printf ' %s' "$(mib "$v")"; done
  printf '   median %s\n' "$(mib "${med[$p]}")"
done
awk -v s="${med[settings_memory]}" -v b="${med[bare_photo_window]}" \
  'BEGIN { printf "Settings / bare window: %.2f (difference %.1f MiB) on %s\n", s / b, (s - b) / 1024, "'"$platform"'" }'
