#!/usr/bin/env bash
# Soak run of Settings' popups under the leak checker: builds soak_popups in the sanitized tree
# (build-asan, as ./test.sh --sanitize does) and opens and closes the four popups through the
# pointer, 10 000 times by default, sampling the resident memory each minute.
#
#   bench/soak_popups.sh [cycles] [warm-up cycles]     (defaults: 10000, 1000)
#
# Fails when the leak checker finds a leak at exit or the resident memory grows by more than
# 1 MiB after the warm-up. Not part of CI: it takes a quarter of an hour or more.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/tools/deps.sh"
source "$kx_root/tools/sanitize.sh"
cycles="${1:-10000}"
warmup="${2:-1000}"

kx_build_target() { # the sanitized tree with the bench folder on, only the soak program built
  cmake -S "$kx_root" -B "$kx_root/build-asan" "${kx_compiler_launcher[@]}" "${kx_sanitize_cmake[@]}" \
    -DKX_BUILD_BENCH=ON >/dev/null
  cmake --build "$kx_root/build-asan" --target soak_popups -j "$(nproc)" >/dev/null
}
kx_build_target

kx_sanitize_env
# Freed memory waits in the sanitizer's quarantine (256 MiB by default) before it is reused,
# which reads as growth: a small quarantine still catches a use right after a free, and
# lets the resident size settle within the warm-up.
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16"
QT_QPA_PLATFORM=offscreen "$kx_root/build-asan/bin/soak_popups" "$cycles" "$warmup" 60
