#!/usr/bin/env bash
# Writes the ABI of a shared library, as seen through its installed headers, to an abidw dump
# without paths or source locations (the same from any checkout), and without the types of the
# system's own libraries (own-types.suppr).
#
#   abi-dump.sh OUTPUT LIBRARY HEADER...
set -euo pipefail
out="$1" library="$2"; shift 2
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
cp "$@" "$headers/"
abidw --no-show-locs --no-corpus-path --no-comp-dir-path --drop-private-types \
  --type-id-style hash --suppressions "$(dirname "$0")/own-types.suppr" --headers-dir "$headers" --out-file "$out" "$library"
