#!/usr/bin/env bash
# Start-up of Settings beside a bare Qt window: time to the first paint of the card
# photograph, processor time by then and peak resident memory by then.
#
#   bench/settings_start.sh [build-dir] [pairs]        (defaults: build, 30)
#
# The bare window (bare_photo_window) is the floor: a Qt main window with the same menu bar,
# shown maximised, drawing the same photograph decoded by libjpeg at 433 x 399. Settings runs as
# the program shows it (settings_memory, the window of kx-enc8-settings with a probe on the
# board picture). Both run on one virtual X server with no window manager and one D-Bus session
# bus, as on a desktop; the pairs alternate which program starts first. Prints the median and
# interquartile range of each figure, the ratio of the medians (Settings / bare) and the median
# and interquartile range of the ratio within a pair.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
pairs="${2:-30}"

# A session bus of its own, as a desktop has one (Qt asks it for the accessibility bus).
if [ -z "${KX_START_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "settings_start: dbus-run-session is missing" >&2; exit 2; }
  # Run as root, the bus daemon cannot raise its descriptor limit in a sandbox and says so; that
  # line is no figure of ours and is left out of the report.
  KX_START_BUS=1 exec dbus-run-session -- "$0" "$build" "$pairs" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

source "$root/bench/first_paint.sh"
kx_first_paint_begin settings_start "$build"

# One line a start: "program pair VmHWM-kB wall-us cpu-us".
results=""
kx_first_paint_run bare_photo_window >/dev/null # warm the page cache and the servers
kx_first_paint_run settings_memory >/dev/null
for i in $(seq "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then order="bare_photo_window settings_memory"; else order="settings_memory bare_photo_window"; fi
  for p in $order; do
    r="$(kx_first_paint_run "$p")"
    [ -n "$r" ] || { echo "settings_start: $p printed no figure" >&2; exit 1; }
    results+="$p $i $r"$'\n'
  done
done

stats() { printf '%s' "$results" | awk -v p="$1" -v c="$2" '$1 == p { print $c }' | kx_quartiles; } # program column
# Settings / bare within each pair: the two starts of a pair share the machine's load.
pair_ratios() { # column
  printf '%s' "$results" | awk -v c="$1" '{ v[$1, $2] = $c } $1 == "settings_memory" { n[$2] = 1 }
    END { for (i in n) print v["settings_memory", i] / v["bare_photo_window", i] }' | kx_quartiles
}

printf '%d alternating pairs on Xvfb (no window manager) with a session bus; median [interquartile range]\n' "$pairs"
printf '%-24s %-27s %-27s %-18s %s\n' "" "bare window" "Settings" "ratio of medians" "ratio in a pair"
row() { # title column scale unit
  read -r bq1 bm bq3 <<<"$(stats bare_photo_window "$2")"
  read -r sq1 sm sq3 <<<"$(stats settings_memory "$2")"
  read -r rq1 rm rq3 <<<"$(pair_ratios "$2")"
  awk -v t="$1" -v s="$3" -v u="$4" -v bq1="$bq1" -v bm="$bm" -v bq3="$bq3" -v sq1="$sq1" -v sm="$sm" -v sq3="$sq3" \
      -v rq1="$rq1" -v rm="$rm" -v rq3="$rq3" 'BEGIN {
    printf "%-24s %-27s %-27s %-18.2f %.2f [%.2f-%.2f]\n", t,
      sprintf("%.1f %s [%.1f-%.1f]", bm / s, u, bq1 / s, bq3 / s),
      sprintf("%.1f %s [%.1f-%.1f]", sm / s, u, sq1 / s, sq3 / s), sm / bm, rm, rq1, rq3 }'
}
row "time to first paint" 4 1000 ms
row "processor time by then" 5 1000 ms
row "peak resident memory" 3 1024 MiB
