# A private X server for the project's shell scripts (the Python ones use tools/xvfb.py).
#
#   kx_start_xvfb NAME [WIDTHxHEIGHT]      (default 1280x1024)
#
# Starts Xvfb on a display number it picks itself (free, so runs side by side never meet), waits
# until it takes connections, exports DISPLAY and sets kx_xvfb_pid; the caller ends it. -noreset:
# without it the server resets whenever its last client leaves, and a program connecting during
# the reset is turned away. NAME prefixes the messages; a missing Xvfb exits 2, one that does not
# start exits 1.
kx_start_xvfb() {
  local name="$1" size="${2:-1280x1024}" answer
  command -v Xvfb >/dev/null || { echo "$name: Xvfb is missing" >&2; exit 2; }
  answer="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$answer" >/dev/null 2>&1 &
  kx_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$answer" ] && break; sleep 0.1; done
  if [ ! -s "$answer" ]; then
    rm -f "$answer"
    echo "$name: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '\n' <"$answer")"
  rm -f "$answer"
}
