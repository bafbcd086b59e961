# Sourced by the scripts that measure CounterDemo while it polls the simulated card.
#
#   kx_start_polling_demo NAME PROGRAM
#
# Starts PROGRAM on a virtual X server of its own (display from KX_DISPLAY, else the first free
# one from 57), clicks Init and Go as a user does, and checks that the counts move. Sets
# demo_pid and window; the program and the server end when the calling script exits. NAME
# prefixes the messages.
kx_start_polling_demo() {
  local name="$1" program="$2"
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 2; }
  done

  local display="${KX_DISPLAY:-57}"
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

  xvfb_pid=""
  demo_pid=""
  trap kx_stop_polling_demo EXIT

  Xvfb ":$display" -screen 0 1280x1024x24 -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

  QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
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
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
