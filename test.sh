#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless; prints ctest's summary.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")" && pwd)"
source "$kx_root/tools/deps.sh"
kx_install_deps test
kx_build "$kx_root/build" -DKX_BUILD_TESTS=ON -DKX_BUILD_BENCH=ON
cd "$kx_root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
