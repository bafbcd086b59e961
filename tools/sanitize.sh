# The sanitized build and its run-time settings. Sourced by test.sh --sanitize and the soak
# scripts; the suppressions live beside this file in sanitize.supp.

# AddressSanitizer and UndefinedBehaviorSanitizer together, every undefined behaviour fatal so a
# test fails on it. -O1 keeps the build and the run fast enough for CI on two cores; the frame
# pointers give whole stacks in the reports. Benchmarks are left out: their figures would mean
# nothing under the sanitizers.
kx_sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
kx_sanitize_cmake=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS=$kx_sanitize_flags"
  "-DCMAKE_CXX_FLAGS=$kx_sanitize_flags"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g"
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
  "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined"
  -DKX_BUILD_TESTS=ON -DKX_BUILD_BENCH=OFF
)

# kx_sanitize_env: exports the sanitizers' options for everything started afterwards.
#  - detect_leaks: every test process is checked for leaks at exit.
#  - verify_asan_link_order=0: tests that set LD_PRELOAD themselves (a library standing in for
#    the kernel) start programs whose first library is not the sanitizer's; the runtime is
#    linked into every program, so the order check only gets in the way.
#  - the suppression file names third-party libraries only, never our code.
#  - no strict_string_checks: with it, libxkbcommon-x11's strndup of a counted, unterminated
#    buffer (every Qt program on X11 at start) reads as an overflow.
kx_sanitize_env() {
  local supp
  supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitize.supp"
  export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=0:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
