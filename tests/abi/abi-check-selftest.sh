#!/usr/bin/env bash
# The ABI check itself, on a small library in four builds: a method removed under the same
# soname must fail; an added function passes and says so; a removal with a new soname passes.
#
#   abi-check-selftest.sh BASE REMOVED ADDED BUMPED HEADER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
base="$1" removed="$2" added="$3" bumped="$4" header="$5"
[ "${KX_SANITIZED:-0}" = 1 ] && { echo "abi-check-selftest: SKIPPED: sanitized build"; exit 77; }
command -v abidw >/dev/null || { echo "abi-check-selftest: SKIPPED: abigail-tools not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/abi-dump.sh" "$work/baseline.abi" "$base" "$header"

failed=0
# expect STATUS TEXT LIBRARY: the check's exit status and a phrase of its verdict.
expect() {
  local want="$1" phrase="$2" lib="$3" got=0 out
  out=$("$here/abi-check.sh" "$work/baseline.abi" "$lib" "$header" 2>&1) || got=$?
  if [ "$got" != "$want" ] || ! grep -q "$phrase" <<<"$out"; then
    echo "FAIL: $lib: exit $got (wanted $want), output:"; echo "$out"; failed=1
  else
    echo "ok: $(basename "$(dirname "$lib")"): exit $got, $phrase"
  fi
}
expect 0 "the same ABI" "$base"
expect 1 "INCOMPATIBLE" "$removed"
expect 0 "compatible additions" "$added"
expect 0 "new soname" "$bumped"
exit $failed
