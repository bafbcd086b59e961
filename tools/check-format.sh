#!/usr/bin/env bash
# Fails, listing them, when C++ files of the tree differ from what clang-format makes of them
# with the project's .clang-format. The version is pinned: each clang-format release formats a
# little differently, and the tree is formatted with this one.
#
#   tools/check-format.sh          check every tracked C++ file
#   tools/check-format.sh --fix    format them in place
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi
cd "$kx_root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.h.in')
else # a tree without its history (an unpacked archive): every source but the build trees'
  mapfile -d '' files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0)
fi
if [ "${1:-}" = --fix ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit
fi
# One run over every file; each file that would change is named in its "code should be
# clang-formatted" lines. Any other complaint (a style it cannot read) fails as it stands.
status=0
said="$("$formatter" --style=file --dry-run -Werror "${files[@]}" 2>&1)" || status=$?
mapfile -t bad < <(printf '%s\n' "$said" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
  printf '%s\n' "$said" >&2
  exit 1
fi
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} file(s) differ from $formatter's formatting (tools/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
