#!/usr/bin/env bash
# Refreshes the ABI baselines of libSetupCtrls.so.1 and libkx-enc8-platform.so.1
# (tests/abi/*.abi) from the normal build tree, after a change of the public interface that is
# meant: an addition, or a break that came with a soname bump. Commit the result with it.
#
#   tools/abi-baseline.sh [BUILD_DIR]      (default ./build; configured and built if needed)
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$kx_root/build}"
source "$kx_root/tools/deps.sh"
command -v abidw >/dev/null || { echo "abi-baseline: abidw missing (Debian package abigail-tools)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$kx_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${kx_compiler_launcher[@]}" >/dev/null
else
  cmake "$build" >/dev/null
fi
[ "$(cat "$build/abi/sanitized.txt" 2>/dev/null)" = 0 ] || {
  echo "abi-baseline: $build is a sanitized build (or has no tests); use the normal build" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target setupctrls platform
mapfile -t headers <"$build/abi/headers.txt"
while read -r baseline library; do
  [ -n "$baseline" ] || continue
  "$kx_root/tests/abi/abi-dump.sh" "$baseline" "$library" "${headers[@]}"
  echo "abi-baseline: wrote ${baseline#"$kx_root"/} from $library"
done <"$build/abi/libraries.txt"
