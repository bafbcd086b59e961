#!/usr/bin/env bash
# Fails, listing them, when a class's own data member is named otherwise than docs/STYLE.md says
# (`m_` and lowerCamelCase; the card software's published PascalCase names stay as spelled).
# The rule is in .clang-tidy; clang-tidy reads the compile commands of a configured and built
# tree (the generated headers must exist), so CI runs this after the suite's build.
#
#   tools/check-naming.sh [BUILD_DIR]     default: build
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$kx_root/build}" && pwd)"
tidy=run-clang-tidy-14
if ! command -v "$tidy" >/dev/null; then
  echo "check-naming: $tidy is not installed (tools/deps.sh installs clang-tidy-14)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-naming: no $build/compile_commands.json; configure and build that tree first" >&2
  exit 1
fi
# Our sources and headers only: not the generated files of the build trees, not system headers.
status=0
# Compiler warnings are the build's business (and the compile commands are GCC's): clang keeps
# quiet about them, so only the naming rule speaks.
said="$("$tidy" -p "$build" -j "$(nproc)" -quiet -header-filter="^$kx_root/[a-z]" \
  -extra-arg=-w "^$kx_root/(?!build)" 2>&1)" || status=$?
said="$(printf '%s\n' "$said" | sed 's/\x1b\[[0-9;]*m//g')"
mapfile -t bad < <(printf '%s\n' "$said" | grep -E 'warning: .*\[readability-identifier-naming\]' |
  sed "s|^$kx_root/||" | sort -u)
mapfile -t broken < <(printf '%s\n' "$said" | grep -E '(^|: )error: |^Error while processing' | sort -u)
if [ ${#broken[@]} -gt 0 ]; then
  echo "check-naming: clang could not read every source, so the names are not all checked:" >&2
  printf '  %s\n' "${broken[@]}" >&2
  exit 1
fi
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-naming: ${#bad[@]} member(s) named otherwise than docs/STYLE.md says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { printf '%s\n' "$said" >&2; exit 1; }
echo "check-naming: every class's own data members are named m_ and lowerCamelCase"
