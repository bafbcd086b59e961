#!/usr/bin/env bash
# Builds the Debian package and checks it: what it holds, its computed Depends, lintian, and (as
# root, when the package is not already on this machine) that apt installs it and removes it
# without leaving anything behind.
#
#   packaging/check-deb.sh [--no-install] [--no-cleanroot] [BUILD_DIR]   (BUILD_DIR: build-deb)
#
# The package is built in a tree of its own, configured for /usr, so Debian's multiarch library
# folder is used; the .deb is left in BUILD_DIR.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/tools/deps.sh"
source "$kx_root/packaging/check-lib.sh"
source "$kx_root/packaging/packages.sh"

install_check=1 cleanroot_check=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-install) install_check=0; shift ;;
    --no-cleanroot) cleanroot_check=0; shift ;;
    *) break ;;
  esac
done
build="${1:-$kx_root/build-deb}"

fail() { echo "check-deb: $*" >&2; exit 1; }
# not_tried WHAT: says that a check was not tried here and why; under CI=true, where every check
# can run (root, the test packages installed), that is a failure.
not_tried() {
  [ "${CI:-}" = true ] && fail "$* (a check left out fails under CI=true)"
  echo "check-deb: $*"
}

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

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
private=$libdir/kx-enc8
packages=("$kx_package_programs" "$kx_package_desktop" "$kx_package_python" "$kx_package_libsetupctrls"
          "$kx_package_libplatform" "$kx_package_development" "$kx_package_designer" "$kx_package_service")
declare -A deb
for p in "${packages[@]}"; do
  deb[$p]=$(ls "$build/${p}_"*.deb 2>/dev/null) || fail "no package $p made"
  echo "check-deb: built ${deb[$p]}"
done
version=$(dpkg-deb --field "${deb[${kx_package_desktop}]}" Version)

# files_of PACKAGE: the paths a package installs, one a line.
files_of() { dpkg-deb --contents "${deb[$1]}" | awk '{print substr($6, 2)}' | sed 's,/$,,' | grep -v '^$'; }
# expect PACKAGE PATH...: each path is in the package.
expect() {
  local p=$1 files; shift
  files=$(files_of "$p")
  for f in "$@"; do grep -qxF "$f" <<<"$files" || fail "missing from $p: $f"; done
}
# refuse PACKAGE REGEX WHY: no path of the package matches.
refuse() {
  local stray; stray=$(files_of "$1" | grep -E "$2" || true)
  [ -z "$stray" ] || fail "$1 holds $3: $stray"
}

# Contents: everything under /usr (and the launcher's /etc/kx-enc8), owned by root, nothing
# from the build (objects, test doubles, build paths), each file in its own package.
for p in "${packages[@]}"; do
  owners=$(dpkg-deb --contents "${deb[$p]}" | awk '{print $2}' | sort -u)
  [ "$owners" = root/root ] || fail "$p: files not owned by root/root: $owners"
  stray=$(files_of "$p" | grep -Ev '^/(usr|usr/(bin|include|lib|share)(/.*)?|etc|etc/kx-enc8(/.*)?)$' || true)
  [ -z "$stray" ] || fail "$p: files outside /usr/{bin,include,lib,share} and /etc/kx-enc8: $stray"
  # (A folder named *-stubs/ holds a Python module's type stubs, no test double.)
  stray=$(files_of "$p" | grep -Ei '(\.o$|\.cmake\.in|CMakeFiles|_autogen|rezere|stub|recording_port|refuser|probe|/tests?/)' \
    | grep -v -e '^/usr/lib/.*/cmake/' -e '^/usr/lib/python3/dist-packages/[a-z0-9_]*-stubs\(/[^/]*\.pyi\)\?$' || true)
  [ -z "$stray" ] || fail "$p: build or test files: $stray"
  expect "$p" "/usr/share/doc/$p/copyright" "/usr/share/doc/$p/changelog.Debian.gz"
  # Its lintian overrides, which a plain install leaves out.
  [ ! -e "$kx_root/packaging/lintian/$p" ] || expect "$p" "/usr/share/lintian/overrides/$p"
done
# The tools: what a machine without a desktop needs, and nothing of the desktop.
expect "$kx_package_programs" /usr/bin/kx-enc8 /usr/bin/kx-enc8-ports /etc/kx-enc8/ports.conf \
  "$private/simulated/libtavix32.so.1" "$private/hardware/libtavix32.so.1" \
  /usr/share/polkit-1/actions/com.tavix.kx_enc8.ports.policy \
  /usr/share/man/man1/kx-enc8.1.gz /usr/share/man/man1/kx-enc8-ports.1.gz \
  /usr/lib/tmpfiles.d/kx-enc8.conf /usr/share/bash-completion/completions/kx-enc8 \
  /usr/share/bash-completion/completions/kx-enc8-ports
refuse "$kx_package_programs" '^/usr/share/(applications|icons|metainfo)/' "desktop files"
refuse "$kx_package_programs" '(^/usr/include|\.a$|\.so$|/cmake/|/designer/)' "development files"
expect "$kx_package_desktop" /usr/bin/kx-enc8-settings /usr/bin/kx-enc8-counterdemo \
  /usr/share/applications/com.tavix.kx_enc8.settings.desktop \
  /usr/share/applications/com.tavix.kx_enc8.counterdemo.desktop \
  /usr/share/metainfo/com.tavix.kx_enc8.settings.metainfo.xml \
  /usr/share/metainfo/com.tavix.kx_enc8.counterdemo.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/kx-enc8-settings.svg \
  /usr/share/icons/hicolor/48x48/apps/kx-enc8-counterdemo.png \
  /usr/share/man/man1/kx-enc8-settings.1.gz /usr/share/man/man1/kx-enc8-counterdemo.1.gz
refuse "$kx_package_desktop" '(^/usr/include|\.a$|\.so$|/cmake/|/designer/|^/etc/|/kx-enc8/(simulated|hardware)/)' \
  "development files, the tools' configuration or port libraries"
# The Python module: in the folder of every Python 3, named with its interpreter's tag, its stubs
# in a folder of their own; no byte code; found through a RUNPATH relative to it.
pymodule=$(files_of "$kx_package_python" | grep -x '/usr/lib/python3/dist-packages/kxenc8\.cpython-3[0-9]*-[a-z0-9_]*-linux-gnu\.so') \
  || fail "${kx_package_python} has no kxenc8 extension in /usr/lib/python3/dist-packages"
expect "$kx_package_python" /usr/lib/python3/dist-packages/kxenc8-stubs/__init__.pyi
refuse "$kx_package_python" '(\.py[co]$|__pycache__|^/usr/lib/python3\.[0-9]+/|^/usr/lib/python3/dist-packages/[^/]*\.pyi$)' \
  "byte code, a versioned Python folder or top-level stubs"
expect "$kx_package_libsetupctrls" "$libdir/libSetupCtrls.so.1"
stray=$(files_of "$kx_package_libsetupctrls" | grep "^$libdir/." | grep -v "^$libdir/libSetupCtrls\.so\.1" || true)
[ -z "$stray" ] || fail "${kx_package_libsetupctrls} holds more than its library: $stray"
expect "$kx_package_libplatform" "$libdir/libkx-enc8-platform.so.1"
stray=$(files_of "$kx_package_libplatform" | grep "^$libdir/." | grep -v "^$libdir/libkx-enc8-platform\.so\.1" || true)
[ -z "$stray" ] || fail "${kx_package_libplatform} holds more than its library: $stray"
expect "$kx_package_development" /usr/include/kx-enc8/CounterChips.h /usr/include/kx-enc8/tavix32.h \
  /usr/include/kx-enc8/PortWindow.h /usr/include/kx-enc8/KxEnc8Card.h \
  /usr/include/kx-enc8/setupctrls/BoardImage.h /usr/include/kx-enc8/setupctrls/Form.h \
  "$libdir/libSetupCtrls.so" "$libdir/libkx-enc8-platform.so" "$libdir/libkx-enc8-counterchips.a" \
  "$private/simulated/libtavix32.so" "$libdir/cmake/SetupCtrls/SetupCtrlsConfig.cmake"
# Only the public headers are installed: never the library's own helpers.
refuse "$kx_package_development" '/(Accessible|RichTextReader|Ring|HighlightMenu|HighlightImages|BoardImageGeometry|TwoJumperGeometry|ButtonClick|SupportTexts|SupportWindows)\.h$' "private headers"
refuse "$kx_package_development" '\.so\.[0-9]' "run-time libraries"
# The card service: its program, system and user units, example configuration (a conffile), the
# log folder's tmpfiles entry and the network drop-in among its examples, not enabled; nothing of
# the tools', the desktop's or the developers'.
units=/usr/lib/systemd/system user_units=/usr/lib/systemd/user
expect "$kx_package_service" /usr/bin/kx-enc8d /etc/kx-enc8/kx-enc8d.conf \
  "$units/kx-enc8d@.socket" "$units/kx-enc8d@.service" "$units/kx-enc8-log@.service" \
  "$user_units/kx-enc8d@.socket" "$user_units/kx-enc8d@.service" /usr/lib/tmpfiles.d/kx-enc8-service.conf \
  "/usr/share/doc/$kx_package_service/examples/network.conf" /usr/share/man/man8/kx-enc8d.8.gz
refuse "$kx_package_service" '(^/usr/share/(applications|icons|metainfo)/|^/usr/include|\.a$|\.so(\.[0-9]+)?$|/kx-enc8/(simulated|hardware)/|^/usr/bin/kx-enc8(-ports)?$|^/etc/kx-enc8/ports\.conf$|\.service\.d/)' \
  "desktop, development or the tools' files, or an enabled drop-in"
expect "$kx_package_designer" "$(files_of "$kx_package_designer" | grep '/qt6/plugins/designer/libsetupctrls_designer\.so$')"
refuse "$kx_package_designer" "^$libdir/[^/]*\.so" "libraries of its own"

unpacked="$build/deb-contents"
rm -rf "$unpacked" && mkdir -p "$unpacked"
for p in "${packages[@]}"; do dpkg-deb --extract "${deb[$p]}" "$unpacked"; done
if grep -rlF -e "$kx_root" -e "$build" "$unpacked" >/dev/null; then
  fail "build paths inside packaged files: $(grep -rlF -e "$kx_root" -e "$build" "$unpacked")"
fi
# The module's RUNPATH: relative to it, or the tools' private folder; and from the unpacked tree
# alone it finds the simulated port library and reads the card.
runpath=$(readelf -d "$unpacked$pymodule" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ -n "$runpath" ] || fail "$pymodule has no RUNPATH"
for entry in ${runpath//:/ }; do
  case "$entry" in '$ORIGIN'/*|"$private"/*) ;; *) fail "$pymodule: RUNPATH entry $entry is neither \$ORIGIN-relative nor $private" ;; esac
done
counts=$(cd "$unpacked/usr/lib/python3/dist-packages" && env -u PYTHONPATH KX_ENC8_SIMULATION=private \
  /usr/bin/python3 -B -c 'import kxenc8; c = kxenc8.Card(); c.init(); print(c.read())' 2>&1) \
  || fail "the packaged module does not import from its own tree: $counts"
grep -qxE '\[(-?[0-9]+, ){7}-?[0-9]+\]' <<<"$counts" || fail "the packaged module read: $counts"

# Depends: the programs' from dpkg-shlibdeps (Qt, the C++ run time) plus what no library
# link shows (fonts, Qt's X11 plugin); between the packages, the exact version.
depends_of() { dpkg-deb --field "${deb[$1]}" Depends; }
echo "check-deb: ${kx_package_desktop} Depends: $(depends_of "$kx_package_desktop")"
for need in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-liberation fonts-dejavu-core \
            "${kx_package_libsetupctrls} (= $version)" "${kx_package_libplatform} (= $version)" "${kx_package_programs} (= $version)"; do
  grep -qF "$need" <<<"$(depends_of "$kx_package_desktop")" || fail "${kx_package_desktop} Depends lacks $need"
done
for p in "${packages[@]}"; do
  grep -q tavix32 <<<"$(depends_of "$p")" && fail "$p Depends names the tools' own port library"
done
# The card's menu entry shows only where pkexec, its TryExec, is installed: the package names
# exactly that, not as one of alternatives that sudo satisfies.
tr ',' '\n' <<<"$(dpkg-deb --field "${deb[${kx_package_desktop}]}" Depends Recommends)" | sed 's/^[^:]*: *//; s/^ *//; s/ *$//' \
  | grep -qx "pkexec" || fail "${kx_package_desktop} does not depend on or recommend pkexec on its own"
# A machine without a desktop: the tools pull no Qt, font, X or library package of ours.
echo "check-deb: ${kx_package_programs} Depends: $(depends_of "$kx_package_programs")"
stray=$(depends_of "$kx_package_programs" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -E '^(libqt|qt6|fonts-|libx|x11|libsetupctrls|libkx-enc8)' || true)
[ -z "$stray" ] || fail "${kx_package_programs} depends on desktop packages: $stray"
# The module: the exact tools, and a Python 3 of the version it was built for (python3:any
# satisfied, as Debian's extensions depend).
echo "check-deb: ${kx_package_python} Depends: $(depends_of "$kx_package_python")"
pytag=$(sed -n 's,.*kxenc8\.cpython-3\([0-9]*\)-.*,\1,p' <<<"$pymodule")
for need in "${kx_package_programs} (= $version)" "python3 (>= 3.$pytag~)" "python3 (<< 3.$((pytag + 1)))" "python3:any"; do
  grep -qF "$need" <<<"$(depends_of "$kx_package_python")" || fail "${kx_package_python} Depends lacks $need"
done
for need in "${kx_package_programs} (= $version)" "${kx_package_libsetupctrls} (= $version)" "${kx_package_libplatform} (= $version)" qt6-base-dev; do
  grep -qF "$need" <<<"$(depends_of "$kx_package_development")" || fail "${kx_package_development} Depends lacks $need"
done
grep -qF "${kx_package_libplatform} (= $version)" <<<"$(depends_of "$kx_package_libsetupctrls")" || fail "${kx_package_libsetupctrls} does not depend on its platform layer"
grep -qF "${kx_package_libsetupctrls} (= $version)" <<<"$(depends_of "$kx_package_designer")" || fail "the Designer plugin does not depend on ${kx_package_libsetupctrls}"
# The service: the exact tools (their port libraries, the lock's group), the maintainer scripts'
# tools, and no Qt, font or X.
echo "check-deb: ${kx_package_service} Depends: $(depends_of "$kx_package_service")"
for need in "${kx_package_programs} (= $version)" adduser libsystemd0; do
  grep -qF "$need" <<<"$(depends_of "$kx_package_service")" || fail "${kx_package_service} Depends lacks $need"
done
stray=$(depends_of "$kx_package_service" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -E '^(libqt|qt6|fonts-|libx|x11|libsetupctrls|libkx-enc8)' || true)
[ -z "$stray" ] || fail "${kx_package_service} depends on desktop packages: $stray"
# The libraries' shlibs say which package a program linked to them needs.
grep -qx "libSetupCtrls 1 ${kx_package_libsetupctrls} (>= ${version%-*})" <<<"$(dpkg-deb --ctrl-tarfile "${deb[${kx_package_libsetupctrls}]}" | tar -xO ./shlibs)" \
  || fail "${kx_package_libsetupctrls} has no shlibs entry for libSetupCtrls.so.1"
# Files under /etc are conffiles.
for p in "$kx_package_programs" "$kx_package_service"; do
  etc=$(files_of "$p" | grep '^/etc/.*[^/]$' | while read -r f; do [ -d "$unpacked$f" ] || echo "$f"; done || true)
  conffiles=$(dpkg-deb --ctrl-tarfile "${deb[$p]}" | tar -xO ./conffiles 2>/dev/null || true)
  [ "$etc" = "$conffiles" ] || fail "$p: conffiles ($conffiles) are not the files under /etc ($etc)"
done
conffiles=$(dpkg-deb --ctrl-tarfile "${deb[${kx_package_programs}]}" | tar -xO ./conffiles 2>/dev/null || true)
# The administrator's list of cards and programs: a conffile, root's and not writable by others.
conffile=/etc/kx-enc8/ports.conf
grep -qxF "$conffile" <<<"$conffiles" || fail "$conffile is not the package's conffile"
listing=$(dpkg-deb --contents "${deb[${kx_package_programs}]}")
grep -q '^-rw-r--r-- root/root .* \./etc/kx-enc8/ports\.conf$' <<<"$listing" || fail "$conffile is not root's 0644"

# lintian: no errors and no warnings on any package; what cannot apply outside Debian's archive
# is overridden, with the reason, in packaging/lintian/.
lintian_out=$(lintian --fail-on error,warning --tag-display-limit 0 "${deb[@]}") || {
  echo "$lintian_out" >&2; fail "lintian reports errors or warnings"; }
[ -z "$lintian_out" ] || { echo "check-deb: lintian (no errors, no warnings):"; echo "$lintian_out" | sed 's/^/  /'; }
[ "$install_check" = 1 ] || { echo "check-deb: package checks passed (install not tried)"; exit 0; }
if [ "$(id -u)" -ne 0 ]; then
  not_tried "not root, install and removal not tried"; exit 0
fi

# On this machine: install, look, purge; the machine is left as it was found.
already=$(for p in "${packages[@]}"; do kx_installed "$p" && echo "$p"; done || true)
if [ -n "$already" ]; then
  not_tried "$(echo $already) already installed here; install and removal on this machine not tried"
else
  accounts_before=$(for a in passwd:_kx-enc8d group:_kx-enc8d group:kx-enc8-read group:kx-enc8-control; do
    getent "${a%%:*}" "${a#*:}" >/dev/null && echo "$a"; done || true)
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${deb[@]}" >"$build/apt-install.log" 2>&1 || {
    cat "$build/apt-install.log" >&2; fail "apt-get install failed"; }
  trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true' EXIT
  installed=$(for p in "${packages[@]}"; do dpkg -L "$p"; done)
  for p in kx-enc8-settings kx-enc8-counterdemo; do
    [ "$(command -v $p)" = /usr/bin/$p ] || fail "$p is not on PATH after install"
    missing=$(ldd /usr/bin/$p | grep 'not found' || true)
    [ -z "$missing" ] || fail "$p lacks a library: $missing"
  done
  # An import as root writes no byte code beside the module (the package ships no .py file).
  (cd / && env -u PYTHONPATH KX_ENC8_SIMULATION=private /usr/bin/python3 -c 'import kxenc8; kxenc8.Card().read()') \
    || fail "the installed module does not import"
  for entry in /usr/share/applications/com.tavix.kx_enc8.*.desktop; do
    desktop-file-validate "$entry" || fail "$entry does not validate once installed"
  done
  # The service's units as systemd reads them once installed, their manual pages too.
  # (The user manager's %t needs a runtime folder.)
  runtime=$(mktemp -d)
  verified=$(systemd-analyze verify /usr/lib/systemd/system/kx-enc8d@.socket /usr/lib/systemd/system/kx-enc8d@.service \
    /usr/lib/systemd/system/kx-enc8-log@.service 2>&1 && XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user \
    /usr/lib/systemd/user/kx-enc8d@.socket /usr/lib/systemd/user/kx-enc8d@.service 2>&1) || verified="failed: $verified"
  rm -rf "$runtime"
  [ -z "$verified" ] || fail "systemd-analyze verify on the installed units: $verified"
  # The installed launcher reads the installed configuration: a shell is refused, nothing granted.
  # It runs as root with sudo's variables below a process of nobody's, as above a real sudo.
  refusal=$(/usr/bin/python3 -c '
import os, sys
ready, go = os.pipe()
child = os.fork()
if child == 0:
    os.close(go); os.read(ready, 1)
    os.execve("/usr/bin/kx-enc8-ports", ["kx-enc8-ports", "--", "/bin/sh"], {"SUDO_UID": "65534", "SUDO_GID": "65534"})
os.setgroups([]); os.setresgid(65534, 65534, 65534); os.setresuid(65534, 65534, 65534)
os.write(go, b"x")
sys.exit(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))' 2>&1 >/dev/null) \
    && fail "the installed kx-enc8-ports started /bin/sh"
  grep -q "not one of the card's programs.*$conffile" <<<"$refusal" || fail "kx-enc8-ports: unexpected answer: $refusal"
  # SUDO_UID written by hand (a sudo rule with SETENV) is refused; --list reads the same file.
  refusal=$(env -i SUDO_UID=65534 SUDO_GID=65534 /usr/bin/kx-enc8-ports -- /bin/sh 2>&1 >/dev/null) \
    && fail "the installed kx-enc8-ports took SUDO_UID from a root shell"
  grep -q "SUDO_UID=65534 but sudo was started by uid 0" <<<"$refusal" || fail "kx-enc8-ports: unexpected answer: $refusal"
  /usr/bin/kx-enc8-ports --list | grep -q "^$conffile lists:" || fail "kx-enc8-ports --list does not read $conffile"
  # Programs of one's own, built against the installed development package alone: the README's
  # counter chip example, and the setup guide example through find_package(SetupCtrls).
  consumer="$build/consumer"
  rm -rf "$consumer" && mkdir -p "$consumer"
  sed -n '/^#include <cstdio>$/,/^}$/p' "$kx_root/README.md" >"$consumer/read8.cpp"
  [ -s "$consumer/read8.cpp" ] || fail "the README's counter chip example was not found"
  # Built and started exactly as the README prints it (its last line starts the program).
  sed -n '/^prefix=\/usr /,/^\.\/read8$/p' "$kx_root/README.md" >"$consumer/build.sh"
  grep -q '^g++ ' "$consumer/build.sh" || fail "the README's counter chip example's build lines were not found"
  (cd "$consumer" && sed '$d' build.sh | bash -e) >"$consumer/build.log" 2>&1 || {
    cat "$consumer/build.log" >&2; fail "the README's counter chip example does not build against ${kx_package_development}"; }
  channels=$(cd "$consumer" && tail -n 1 build.sh | bash -e) || fail "the counter chip example failed: $channels"
  [ "$(grep -c '^channel [0-7]: -\?[0-9]' <<<"$channels")" = 8 ] || fail "the counter chip example printed: $channels"
  cp -r "$kx_root/examples/setupguide" "$consumer/setupguide"
  { cmake -S "$consumer/setupguide" -B "$consumer/setupguide-build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$consumer/setupguide-build" -j "$(nproc)"; } >"$consumer/build.log" 2>&1 || {
    cat "$consumer/build.log" >&2; fail "examples/setupguide does not build against ${kx_package_development}"; }
  grep -q "libSetupCtrls.so.1 => \(/usr\)\?/lib/$multiarch/" <<<"$(ldd "$consumer/setupguide-build/setupguide-example")" \
    || fail "the setup guide example does not take the packaged libSetupCtrls.so.1"
  # It runs until its window is closed: still running after a few seconds is success.
  status=0
  # A runtime folder of its own, or Qt makes /tmp/runtime-<user> and leaves it behind.
  mkdir -p -m 700 "$consumer/runtime"
  XDG_RUNTIME_DIR="$consumer/runtime" QT_QPA_PLATFORM=offscreen timeout 5 \
    "$consumer/setupguide-build/setupguide-example" >/dev/null 2>&1 || status=$?
  [ "$status" = 124 ] || fail "the setup guide example ended with status $status instead of running"
  echo "check-deb: the counter chip and setup guide examples build against ${kx_package_development} and run"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$build/apt-remove.log" 2>&1 || {
    cat "$build/apt-remove.log" >&2; fail "apt-get purge failed"; }
  trap - EXIT
  left=$(files_left <<<"$installed")
  [ -z "$left" ] || fail "files left after purge: $left"
  [ ! -e "$private" ] || fail "$private left after purge"
  [ ! -e /etc/kx-enc8 ] || fail "/etc/kx-enc8 left after purge"
  for a in passwd:_kx-enc8d group:_kx-enc8d group:kx-enc8-read group:kx-enc8-control; do
    grep -qxF "$a" <<<"$accounts_before" && continue
    ! getent "${a%%:*}" "${a#*:}" >/dev/null || fail "${a#*:}, made by ${kx_package_service}, left after purge"
  done
  left=$(find /usr/lib/python3/dist-packages -maxdepth 2 -iname '*kxenc8*' 2>/dev/null || true)
  [ -z "$left" ] || fail "left after purge: $left"
  echo "check-deb: installed with apt and purged cleanly"
fi

# In a freshly bootstrapped Debian 12: only what the packages declare (skips, saying why, when
# no root can be bootstrapped here; fails instead under CI=true).
[ "$cleanroot_check" = 1 ] || { echo "check-deb: package checks passed (clean root not tried)"; exit 0; }
"$kx_root/packaging/check-cleanroot.sh" "$build" "${deb[@]}"
echo "check-deb: package checks passed"
