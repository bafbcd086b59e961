#!/usr/bin/env bash
# Builds the Debian package and checks it: what it holds, its computed Depends, lintian, and (as
# root, when the package is not already on this machine) that apt installs it and removes it
# without leaving anything behind.
#
#   packaging/check-deb.sh [--no-install] [BUILD_DIR]     (BUILD_DIR defaults to build-deb)
#
# The package is built in a tree of its own, configured for /usr, so Debian's multiarch library
# folder is used; the .deb is left in BUILD_DIR.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/tools/deps.sh"

install_check=1
if [ "${1:-}" = --no-install ]; then install_check=0; shift; fi
build="${1:-$kx_root/build-deb}"

fail() { echo "check-deb: $*" >&2; exit 1; }

kx_install_deps test
# The package's objects may come from the cache whichever tree built them first.
export CCACHE_BASEDIR="$kx_root" CCACHE_NOHASHDIR=1
# Debian's build flags (hardening, reproducible paths), as a Debian build of the package uses.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(cd "$kx_root" && dpkg-buildflags --get CPPFLAGS)
cflags=$(cd "$kx_root" && dpkg-buildflags --get CFLAGS)
cxxflags=$(cd "$kx_root" && dpkg-buildflags --get CXXFLAGS)
ldflags=$(cd "$kx_root" && dpkg-buildflags --get LDFLAGS)
kx_build "$build" -DCMAKE_INSTALL_PREFIX=/usr -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"

rm -f "$build"/kx-enc8_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/kx-enc8_*.deb)
echo "check-deb: built $deb"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
private=/usr/lib/$multiarch/kx-enc8

# Contents: everything under /usr but the launcher's configuration under /etc, owned by root,
# nothing from the build (objects, archives, test doubles, build paths); the pieces of this
# package present. Other pieces may add files of their own under the same folders.
listing=$(dpkg-deb --contents "$deb")
files=$(awk '{print substr($6, 2)}' <<<"$listing" | sed 's,/$,,' | grep -v '^$')
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root/root: $owners"
conffile=/etc/kx-enc8/ports.conf
stray=$(grep -Ev -e '^/usr(/(bin|include|lib|share)(/.*)?)?$' -e "^(/etc|/etc/kx-enc8|$conffile)\$" <<<"$files" || true)
[ -z "$stray" ] || fail "files outside /usr/{bin,include,lib,share} and $conffile: $stray"
# The administrator's list of cards and programs: a conffile, so that an upgrade keeps it.
[ "$(dpkg-deb --info "$deb" conffiles 2>/dev/null)" = "$conffile" ] || fail "$conffile is not the package's conffile"
grep -q '^-rw-r--r-- root/root .* \./etc/kx-enc8/ports\.conf$' <<<"$listing" || fail "$conffile is not root's 0644"
# The counter chip library is the one archive shipped: users link it into their own programs.
stray=$(grep -Ei '(\.o$|\.a$|\.cmake\.in|CMakeFiles|_autogen|rezere|stub|recording_port|refuser|probe|/tests?/)' <<<"$files" \
  | grep -v -e '^/usr/lib/.*/cmake/' -e "^/usr/lib/$multiarch/libkx-enc8-counterchips\.a$" || true)
[ -z "$stray" ] || fail "build or test files in the package: $stray"
for f in /usr/bin/kx-enc8-settings /usr/bin/kx-enc8-counterdemo /usr/bin/kx-enc8 /usr/bin/kx-enc8-ports "$conffile" \
         /usr/include/kx-enc8/CounterChips.h /usr/include/kx-enc8/PortWindow.h \
         "$private/simulated/libtavix32.so.1" "$private/hardware/libtavix32.so.1" \
         /usr/include/kx-enc8/tavix32.h \
         /usr/share/applications/com.tavix.kx_enc8.settings.desktop \
         /usr/share/applications/com.tavix.kx_enc8.counterdemo.desktop \
         /usr/share/metainfo/com.tavix.kx_enc8.settings.metainfo.xml \
         /usr/share/metainfo/com.tavix.kx_enc8.counterdemo.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/kx-enc8-settings.svg \
         /usr/share/icons/hicolor/48x48/apps/kx-enc8-counterdemo.png \
         /usr/share/doc/kx-enc8/copyright /usr/share/doc/kx-enc8/changelog.Debian.gz \
         /usr/share/man/man1/kx-enc8-settings.1.gz /usr/share/man/man1/kx-enc8-counterdemo.1.gz; do
  grep -qxF "$f" <<<"$files" || fail "missing from the package: $f"
done
unpacked="$build/deb-contents"
rm -rf "$unpacked" && dpkg-deb --extract "$deb" "$unpacked"
if grep -rlF -e "$kx_root" -e "$build" "$unpacked" >/dev/null; then
  fail "build paths inside packaged files: $(grep -rlF -e "$kx_root" -e "$build" "$unpacked")"
fi

# Depends comes from dpkg-shlibdeps: Qt and the C++ run time, never the package's own library.
depends=$(dpkg-deb --field "$deb" Depends)
echo "check-deb: Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib"
done
grep -q tavix32 <<<"$depends" && fail "Depends names the package's own port library"

# lintian: no errors; warnings are listed for the record.
lintian_out=$(lintian --fail-on error --tag-display-limit 0 "$deb") || {
  echo "$lintian_out" >&2; fail "lintian reports errors"; }
[ -z "$lintian_out" ] || { echo "check-deb: lintian (no errors):"; echo "$lintian_out" | sed 's/^/  /'; }

[ "$install_check" = 1 ] || { echo "check-deb: package checks passed (install not tried)"; exit 0; }
if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb: not root, install and removal not tried"; exit 0
fi
if dpkg-query -W -f='${Status}' kx-enc8 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-deb: kx-enc8 is already installed here; install and removal not tried"; exit 0
fi

# Install, look, remove: the machine is left as it was found.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$build/apt-install.log" 2>&1 || {
  cat "$build/apt-install.log" >&2; fail "apt-get install failed"; }
# Purged, not only removed: dpkg keeps a removed package's conffiles.
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kx-enc8 >/dev/null 2>&1 || true' EXIT
installed=$(dpkg -L kx-enc8)
for p in kx-enc8-settings kx-enc8-counterdemo; do
  [ "$(command -v $p)" = /usr/bin/$p ] || fail "$p is not on PATH after install"
  ldd /usr/bin/$p | grep -q 'not found' && fail "$p lacks a library: $(ldd /usr/bin/$p | grep 'not found')"
done
# The installed launcher reads the installed configuration: a shell is refused, nothing granted.
refusal=$(env -i SUDO_UID=65534 SUDO_GID=65534 /usr/bin/kx-enc8-ports -- /bin/sh 2>&1 >/dev/null) \
  && fail "the installed kx-enc8-ports started /bin/sh"
grep -q "not one of the card's programs.*$conffile" <<<"$refusal" || fail "kx-enc8-ports: unexpected answer: $refusal"
for entry in /usr/share/applications/com.tavix.kx_enc8.*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate once installed"
done
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kx-enc8 >"$build/apt-remove.log" 2>&1 || {
  cat "$build/apt-remove.log" >&2; fail "apt-get purge failed"; }
trap - EXIT
left=$(while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done <<<"$installed" || true)
[ -z "$left" ] || fail "files left after removal: $left"
[ ! -e "$private" ] || fail "$private left after removal"
[ ! -e /etc/kx-enc8 ] || fail "/etc/kx-enc8 left after purging"
echo "check-deb: package checks passed; installed with apt and removed cleanly"
