#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs them.
#
#   fuzz/run.sh TARGET|all [SECONDS]        (default 60 seconds for each target)
#
# Targets: hex32 strtoint richtext richtext_layout helptext_names counteraxis cardstate ports_conf. Each starts from
# its seed corpus (fuzz/corpus/<target>/) and the inputs that once failed
# (fuzz/regressions/<target>/); what it learns goes to build-fuzz/corpus/<target>/, outside the
# source tree. A failing input is written to build-fuzz/artifacts/<target>/: mend the fault, then
# keep the input in fuzz/regressions/<target>/ so the test suite replays it from then on.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/tools/deps.sh"
source "$kx_root/tools/sanitize.sh"
all_targets=(hex32 strtoint richtext richtext_layout helptext_names counteraxis cardstate ports_conf)
which="${1:?usage: fuzz/run.sh TARGET|all [SECONDS]}"
seconds="${2:-60}"
if [ "$which" = all ]; then
  targets=("${all_targets[@]}")
else
  [[ " ${all_targets[*]} " == *" $which "* ]] || { echo "fuzz/run.sh: no target '$which' (${all_targets[*]})" >&2; exit 2; }
  targets=("$which")
fi
kx_install_deps test

build="$kx_root/build-fuzz"
# Our code is instrumented for coverage and checked by both sanitizers, as in the sanitized suite;
# the programs link the fuzzer's main.
flags="$kx_sanitize_flags -fsanitize=fuzzer-no-link"
CC=clang CXX=clang++ cmake -S "$kx_root" -B "$build" "${kx_compiler_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

kx_sanitize_env
# The Qt targets get a runtime folder of their own, or Qt makes /tmp/runtime-<user> and leaves it.
export XDG_RUNTIME_DIR="$build/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$kx_root/fuzz/regressions/$target"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  case "$target" in
    richtext*) options+=(-dict="$kx_root/fuzz/richtext.dict") ;;
  esac
  echo "== $target: $seconds s"
  if ! QT_QPA_PLATFORM=offscreen "$build/bin/fuzz_$target" "${options[@]}" \
       "$corpus" "$kx_root/fuzz/corpus/$target" "$kx_root/fuzz/regressions/$target" \
       >"$build/$target.log" 2>&1; then
    status=1
    tail -n 40 "$build/$target.log"
    echo "fuzz/run.sh: $target failed; the input is in $artifacts/ (keep it in fuzz/regressions/$target/ once mended)" >&2
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' "$build/$target.log" | tr '\n' ' '
    echo
  fi
done
exit "$status"
