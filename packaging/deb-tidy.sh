#!/bin/sh
# Run on each package cpack made (packaging/deb-tidy.cmake.in): takes out what CPack adds and a
# Debian package must not have. The maintainer scripts CPack writes for a package with a shared
# library only call ldconfig, which the library packages leave to their ldconfig trigger; and a
# package with no file under /etc gets no conffiles (an empty one is an empty control file).
#
#   deb-tidy.sh DEB...
set -eu
for deb in "$@"; do
  work=$(mktemp -d)
  dpkg-deb -R "$deb" "$work/p"
  changed=0
  for script in postinst postrm; do
    f="$work/p/DEBIAN/$script"
    [ -f "$f" ] || continue
    # Exactly CPack's ldconfig script: nothing else in it.
    rest=$(grep -v -e '^#!/bin/sh$' -e '^set -e$' -e '^if \[ "$1" = "\(configure\|remove\)" \]; then$' \
      -e '^	ldconfig$' -e '^fi$' -e '^$' "$f" || true)
    if [ -z "$rest" ] && grep -q ldconfig "$f"; then rm "$f"; changed=1; fi
  done
  if [ -f "$work/p/DEBIAN/conffiles" ] && [ ! -s "$work/p/DEBIAN/conffiles" ]; then
    rm "$work/p/DEBIAN/conffiles"; changed=1
  fi
  if [ "$changed" = 1 ]; then
    dpkg-deb --root-owner-group -Zgzip --build "$work/p" "$deb" >/dev/null
  fi
  rm -rf "$work"
done
