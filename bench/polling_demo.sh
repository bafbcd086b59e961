# Sourced by the scripts that measure CounterDemo while it polls the simulated card.
#
#   kx_start_polling_demo NAME PROGRAM
#
# Starts PROGRAM on a virtual X server of its own (tools/xvfb.sh), clicks Init and Go as a user
# does, and checks that the counts move. Sets demo_pid and window; the program and the server
# end when the calling script exits. NAME prefixes the messages.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/xvfb.sh"

kx_start_polling_demo() {
  local name="$1" program="$2"
  command -v xdotool >/dev/null || { echo "$name: xdotool is missing" >&2; exit 2; }

  kx_xvfb_pid=""
  demo_pid=""
  trap kx_stop_polling_demo EXIT
  kx_start_xvfb "$name"

  # A simulated card of the demo's own: a benchmark never programs the user's shared card.
  QT_QPA_PLATFORM=xcb KX_ENC8_SIMULATION=private "$program" >/dev/null 2>&1 &
  demo_pid=$!

  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^KX-ENC8 Demo Program$' | head -n 1)"
  [ -n "$window" ] || { echo "$name: the CounterDemo window did not appear" >&2; exit 1; }
  sleep 1
  # Init (200, 56; 73 x 21) and Go (104, 112; 73 x 21), clicked in their middles.
  xdotool mousemove --window "$window" 236 66 click 1
  sleep 0.5
  xdotool mousemove --window "$window" 140 122 click 1
  sleep 2 # let start-up work and the first repaints pass

  # A quiet window would measure an idle program: make sure the counts are moving.
  if command -v import >/dev/null && command -v compare >/dev/null; then
    local shots changed
    shots="$(mktemp -d)"
    import -window "$window" "$shots/a.png"
    sleep 1
    import -window "$window" "$shots/b.png"
    changed="$(compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>&1 || true)"
    rm -rf "$shots"
    if [ "${changed%% *}" = "0" ]; then
      echo "$name: the window does not change; Init and Go did not start the polling" >&2
      exit 1
    fi
  fi
}

kx_stop_polling_demo() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$kx_xvfb_pid" ] && kill "$kx_xvfb_pid" 2>/dev/null || true
}
