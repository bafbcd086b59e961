#!/usr/bin/env bash
# Builds and starts the programs: ./run.sh [Settings|CounterDemo]  (both when none is named)
set -euo pipefail
kx_root="$(cd "$(dirname "$0")" && pwd)"
source "$kx_root/tools/deps.sh"
kx_install_deps
kx_build "$kx_root/build" -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF

bin="$kx_root/build/bin"
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=(Settings CounterDemo)

# The programs choose X11 by themselves in a Wayland session with Xwayland, as from the menu.
launch() {
  local pids=() file
  for p in "${programs[@]}"; do
    case "$p" in
      Settings) file=kx-enc8-settings ;;
      CounterDemo) file=kx-enc8-counterdemo ;;
      *) echo "run.sh: no program named '$p' (try Settings or CounterDemo)" >&2; exit 2 ;;
    esac
    "$bin/$file" &
    pids+=($!)
  done
  wait "${pids[@]}"
}

if [ -z "${DISPLAY:-}" ]; then
  source "$kx_root/tools/xvfb.sh"
  kx_start_xvfb run.sh
  trap 'kill $kx_xvfb_pid 2>/dev/null' EXIT
  echo "run.sh: no DISPLAY; the programs run on a virtual X server (Xvfb, DISPLAY=$DISPLAY)." >&2
elif ! xdpyinfo >/dev/null 2>&1; then
  echo "run.sh: cannot reach the X display '$DISPLAY'; start the programs from a desktop session" >&2
  echo "        (or unset DISPLAY to run them on a virtual X server)." >&2
  exit 1
fi
launch
