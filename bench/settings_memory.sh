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
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
runs="${2:-5}"
platform="${KX_MEMORY_PLATFORM:-xcb}"
for p in settings_memory bare_photo_window; do
  [ -x "$build/bin/$p" ] || { echo "settings_memory: no $build/bin/$p (build the $p target first)" >&2; exit 2; }
done

kx_xvfb_pid=""
cleanup() { [ -n "$kx_xvfb_pid" ] && kill "$kx_xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ "$platform" = xcb ]; then
  kx_start_xvfb settings_memory
fi

# One run: the program's "VmHWM" figure in kB.
peak() {
  QT_QPA_PLATFORM="$platform" timeout 60 "$build/bin/$1" 2>/dev/null | awk '$2 == "VmHWM" { print $3 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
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
