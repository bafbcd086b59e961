#!/usr/bin/env bash
# Compares a shared library of the build tree with its ABI baseline (an abidw dump kept in the
# repository) using abidiff, looking only at the types of the installed headers.
#
#   abi-check.sh BASELINE LIBRARY HEADER...
#
# Exit 0: the same ABI, or only compatible additions (abidiff's status 4, said in the output),
# or a new soname (an intended break: refresh the baseline with tools/abi-baseline.sh).
# Exit 1: an incompatible change under the same soname. Exit 77 (skipped): a sanitized build
# (KX_SANITIZED=1), abidiff missing, or a library without debugging information.
set -euo pipefail
baseline="$1" library="$2"; shift 2

skip() { echo "abi-check: SKIPPED: $*"; exit 77; }
[ "${KX_SANITIZED:-0}" = 1 ] && skip "sanitized build (instrumented code is not the shipped ABI)"
command -v abidiff >/dev/null || skip "abidiff not installed (Debian package abigail-tools)"
[ -f "$baseline" ] || { echo "abi-check: no baseline $baseline; make it with tools/abi-baseline.sh" >&2; exit 1; }
grep -q '\.debug_info' <<<"$(readelf -S -W "$library")" || skip "$library has no debugging information (build type without -g)"

soname=$(readelf -d -W "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
base_soname=$(grep -m1 -o "soname='[^']*'" "$baseline" | cut -d"'" -f2)
name=$(basename "$library")

headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
cp "$@" "$headers/"

status=0
report=$(abidiff --no-show-locs --suppressions "$(dirname "$0")/own-types.suppr" --headers-dir2 "$headers" "$baseline" "$library" 2>&1) || status=$?
if [ "$status" -eq 0 ]; then
  echo "abi-check: $name: the same ABI as the baseline"
elif [ "$status" -eq 4 ]; then
  echo "abi-check: $name: compatible additions to the ABI (abidiff status 4); the baseline can be refreshed"
  echo "$report" | sed 's/^/  /'
elif [ $((status & 8)) -ne 0 ] && [ "$soname" != "$base_soname" ]; then
  echo "abi-check: $name: incompatible ABI change with a new soname ($base_soname -> $soname); refresh the baseline"
elif [ $((status & 8)) -ne 0 ]; then
  echo "abi-check: $name: INCOMPATIBLE ABI change under the unchanged soname $soname:" >&2
  echo "$report" | sed 's/^/  /' >&2
  echo "abi-check: restore the interface, or bump the soname; see README (ABI baseline)" >&2
  exit 1
else
  echo "abi-check: abidiff failed (status $status):" >&2
  echo "$report" >&2
  exit 1
fi
