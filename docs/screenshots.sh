#!/usr/bin/env bash
# Makes the README's pictures: starts each program from the build tree on a virtual X server,
# drives it the way a user would, and writes docs/settings.png and docs/counterdemo.png.
#   docs/screenshots.sh [BUILD_DIR]        (BUILD_DIR defaults to build)
# Rerun it after a change to either window, and commit the PNGs.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/tools/deps.sh"
source "$kx_root/tools/xvfb.sh"
build="${1:-$kx_root/build}"
out="$kx_root/docs"

kx_install_deps test  # Xvfb, xdotool, ImageMagick
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target Settings CounterDemo tavix32 -j "$(nproc)"
else
  kx_build "$build" -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual X server on a free display of its own, with no window manager: the programs place
# their windows themselves, so the pictures show exactly the windows' contents.
start_x() {  # start_x WIDTHxHEIGHT
  kx_start_xvfb screenshots "$1"
  pids+=("$kx_xvfb_pid")
}

wait_window() {  # wait_window TITLE -> window id
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "screenshots: no window '$1' appeared" >&2
  exit 1
}

window_origin() {  # window_origin ID -> "X Y" of its top left corner on the screen
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

# A simulated card of the programs' own: the pictures never depend on, nor change, the user's.
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 KX_ENC8_SIMULATION=private

# Settings: the help window's Start button opens the base address popup, pinned, over the card.
start_x 1024x768
"$build/bin/kx-enc8-settings" &
pids+=($!)
wait_window Setup >/dev/null
help=$(wait_window "Instructions for Settings utility")
sleep 0.5
xdotool windowfocus --sync "$help" key Return
wait_window "Base Address" >/dev/null
xdotool mousemove 1023 767  # the pointer out of the picture
sleep 1.5
import -window root "$out/settings.png"
kill "${pids[-1]}"; kill "${pids[-2]}"

# CounterDemo: Init on the simulated card at its default base, Go, and a few seconds of polling.
start_x 1280x900
"$build/bin/kx-enc8-counterdemo" &
pids+=($!)
demo=$(wait_window "KX-ENC8 Demo Program")
read -r x y < <(window_origin "$demo")
sleep 0.5
xdotool mousemove $((x + 236)) $((y + 66)) click 1   # Init
sleep 0.5
xdotool mousemove $((x + 140)) $((y + 122)) click 1  # Go
xdotool mousemove 1279 899
sleep 3
import -window "$demo" "$out/counterdemo.png"

echo "screenshots: wrote $out/settings.png and $out/counterdemo.png"
