#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless; prints ctest's summary.
#
#   ./test.sh [ctest args...]              the normal build, into ./build
#   ./test.sh --sanitize [ctest args...]   AddressSanitizer + UndefinedBehaviorSanitizer build,
#                                          into ./build-asan, leak checking on (tools/sanitize.sh)
set -euo pipefail
kx_root="$(cd "$(dirname "$0")" && pwd)"
source "$kx_root/tools/deps.sh"
kx_install_deps test
# CI fails on a new compiler warning; an edit-and-compile cycle of one's own does not.
kx_werror=(-DKX_WERROR=OFF)
[ "${CI:-}" = true ] && kx_werror=(-DKX_WERROR=ON)
if [ "${1:-}" = --sanitize ]; then
  shift
  source "$kx_root/tools/sanitize.sh"
  kx_build "$kx_root/build-asan" "${kx_sanitize_cmake[@]}" "${kx_werror[@]}"
  kx_sanitize_env
  cd "$kx_root/build-asan"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" -LE no-sanitize "$@"
  exit
fi
kx_build "$kx_root/build" -DKX_BUILD_TESTS=ON -DKX_BUILD_BENCH=ON "${kx_werror[@]}"
cd "$kx_root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
