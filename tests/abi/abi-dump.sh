#!/usr/bin/env bash
# Writes the ABI of a shared library, as seen through its installed headers, to an abidw dump
# without paths or source locations (the same from any checkout).
#
#   abi-dump.sh OUTPUT LIBRARY HEADER...
set -euo pipefail
out="$1" library="$2"; shift 2
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
cp "$@" "$headers/"
abidw --no-show-locs --no-corpus-path --no-comp-dir-path --drop-private-types \
  --type-id-style hash --headers-dir "$headers" --out-file "$out" "$library"
