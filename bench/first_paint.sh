# Sourced by the scripts that start Settings (settings_memory) and the bare photograph window
# (bare_photo_window) up to their first paint and read the line FirstPaintProbe.h prints there.
#
#   kx_first_paint_begin NAME BUILD [PLATFORM]   checks that both programs are built (exit 2 if
#                                                not); on xcb (the default) starts a virtual X
#                                                server of its own (tools/xvfb.sh), which ends
#                                                when the calling script exits
#   kx_first_paint_run PROGRAM                   one start: "VmHWM-kB wall-us cpu-us"
#   kx_quartiles                                 numbers one a line in, "q1 median q3" out
#
# NAME prefixes the messages.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/xvfb.sh"

kx_first_paint_begin() {
  local name="$1" p
  kx_first_paint_build="$2"
  kx_first_paint_platform="${3:-xcb}"
  for p in settings_memory bare_photo_window; do
    [ -x "$kx_first_paint_build/bin/$p" ] ||
      { echo "$name: no $kx_first_paint_build/bin/$p (build the $p target first)" >&2; exit 2; }
  done
  kx_xvfb_pid=""
  trap kx_first_paint_end EXIT
  if [ "$kx_first_paint_platform" = xcb ]; then
    kx_start_xvfb "$name"
  fi
}

kx_first_paint_end() { [ -n "$kx_xvfb_pid" ] && kill "$kx_xvfb_pid" 2>/dev/null || true; }

# The start time is taken by the shell itself ($EPOCHREALTIME, no fork) just before it starts
# the program.
kx_first_paint_run() {
  KX_START_US="$EPOCHREALTIME" QT_QPA_PLATFORM="$kx_first_paint_platform" timeout 60 \
    "$kx_first_paint_build/bin/$1" 2>/dev/null | awk '$2 == "VmHWM" { print $3, $7, $9 }'
}

# Median and quartiles (linear interpolation between order statistics).
kx_quartiles() {
  sort -g | awk '
    { v[NR] = $1 }
    function q(f,   h, l) { h = (NR - 1) * f + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
    END { v[NR + 1] = v[NR]; printf "%s %s %s", q(0.25), q(0.5), q(0.75) }'
}
