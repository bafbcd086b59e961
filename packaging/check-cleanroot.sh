#!/usr/bin/env bash
# The packages in a freshly bootstrapped, minimal Debian 12 (mmdebstrap --variant=minbase), each
# installed by apt with --no-install-recommends, so the root holds only what they declare: first
# kx-enc8-tools alone, as on a machine without a desktop (no Qt, font or X package comes with it),
# where `kx-enc8 read --count 2` reads the simulated card; then kx-enc8-service, still without Qt,
# which makes its accounts (leaving one that was there before it alone) and enables its socket,
# and whose units `systemd-analyze verify` accepts in the root; then python3-kxenc8, whose module
# prints eight counts and whose Python then reads a sample through the installed kx-enc8d; then
# the desktop programs' package and its libraries, whose programs start on an
# X server outside the root, show their window and end cleanly when it is closed. Purging the
# packages leaves none of their files.
#
#   packaging/check-cleanroot.sh WORK_DIR DEB...     (as root; check-deb.sh calls it)
#
# Outside CI the bootstrapped root is cached as a tarball in $KX_CLEANROOT_CACHE (default
# ~/.cache/kx-enc8-cleanroot), named by a key of everything the bootstrap depends on (its
# arguments, this script's bootstrap code, this machine's Debian sources, mmdebstrap's version),
# beside the packages apt fetched into it; a cached root is used only when tar reads it whole
# and it holds apt, else it is made again. KX_CLEANROOT_REFRESH=1 bootstraps anew.
# Under CI=true nothing is taken from a cache: the root is bootstrapped and the packages fetched
# into a temporary folder that is removed afterwards.
# Without root, mmdebstrap, Xvfb or a reachable Debian archive the check is skipped with a
# message and exit status 0; under CI=true each of these fails it, since CI runs as root with its
# packages installed and a skip there is a missing install step.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/packaging/check-lib.sh"
source "$kx_root/packaging/packages.sh"
work="$1"; shift
debs=("$@")

fail() { echo "check-cleanroot: $*" >&2; exit 1; }
skip() {
  [ "${CI:-}" = true ] && fail "$* (a skip fails under CI=true)"
  echo "check-cleanroot: SKIPPED: $*"; exit 0
}

[ "$(id -u)" -eq 0 ] || skip "not root (chroot and mounts need it)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"

# Debian 12 from this machine's own apt sources when they are Debian 12's, else mmdebstrap's
# default mirror.
mirror=()
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && grep -q '^Suites:.*\bbookworm\b' "$sources"; then mirror=("$sources"); fi
# The output format is named, not left to the target's file name.
bootstrap_args=(--quiet --variant=minbase --mode=root --format=tar --skip=output/dev bookworm)

# readable_root TARBALL: a regular file that tar reads to its end, holding apt-get.
readable_root() {
  [ -f "$1" ] && [ -s "$1" ] || return 1
  local listing
  listing=$(tar -tf "$1" 2>/dev/null) || return 1
  grep -qxE '(\./)?usr/bin/apt-get' <<<"$listing"
}

# bootstrap TARBALL: a minimal Debian 12 as a tar archive at TARBALL, written under a temporary
# name beside it and moved into place only once readable_root accepts it.
bootstrap() {
  local partial="$1.partial.tar"
  rm -rf "$partial"
  if ! mmdebstrap "${bootstrap_args[@]}" "$partial" "${mirror[@]}" >"$work/mmdebstrap.log" 2>&1; then
    rm -rf "$partial"
    tail -5 "$work/mmdebstrap.log" | sed 's/^/  /'
    skip "bootstrapping a Debian 12 root failed (no archive reachable?); see $work/mmdebstrap.log"
  fi
  if ! readable_root "$partial"; then
    rm -rf "$partial"
    fail "mmdebstrap wrote no readable root archive; see $work/mmdebstrap.log"
  fi
  mv "$partial" "$1"
}

if [ "${CI:-}" = true ]; then
  cache=$(mktemp -d "${TMPDIR:-/tmp}/kx-enc8-cleanroot.XXXXXX")
  fresh_cache="$cache"
  trap 'rm -rf "$fresh_cache"' EXIT
  tarball="$cache/debian12-minbase.tar"
  echo "check-cleanroot: CI=true: bootstrapping a minimal Debian 12 afresh into $cache (removed afterwards)"
  bootstrap "$tarball"
else
  cache="${KX_CLEANROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kx-enc8-cleanroot}"
  key=$( { printf '%s\n' "${bootstrap_args[@]}" "${mirror[@]}"; declare -f bootstrap readable_root
           [ ${#mirror[@]} -eq 0 ] || cat "${mirror[@]}"; mmdebstrap --version; } | sha256sum | cut -c1-16)
  tarball="$cache/debian12-minbase-$key.tar"
  mkdir -p "$cache"
  for other in "$cache"/debian12-minbase*; do
    if [ -e "$other" ] && [ "$other" != "$tarball" ]; then
      echo "check-cleanroot: removing $other (not this bootstrap's)"
      rm -rf "$other"
    fi
  done
  if [ "${KX_CLEANROOT_REFRESH:-0}" = 1 ]; then
    rm -rf "$tarball"
  elif [ -e "$tarball" ] && ! readable_root "$tarball"; then
    echo "check-cleanroot: $tarball is not a readable root archive; bootstrapping it again"
    rm -rf "$tarball"
  fi
  if [ -e "$tarball" ]; then
    echo "check-cleanroot: using the cached root $tarball"
  else
    echo "check-cleanroot: bootstrapping a minimal Debian 12 into $tarball"
    bootstrap "$tarball"
  fi
fi
archives="$cache/archives"
mkdir -p "$archives/partial"

root="$work/cleanroot"
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$root" "${fresh_cache:-}"
}
trap cleanup EXIT
bind() { mkdir -p "$2"; mount --rbind "$1" "$2"; mount --make-rslave "$2"; mounts+=("$2"); }
rm -rf "$root" && mkdir -p "$root"
tar -C "$root" -xf "$tarball"
mount -t proc proc "$root/proc"; mounts+=("$root/proc")
bind /dev "$root/dev"
bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

# The users' packages, in the order they are installed: the tools alone, the Python module, the
# desktop programs with their libraries. The others are for developers.
tools=("$kx_package_programs")
service=("$kx_package_service")
python=("$kx_package_python")
desktop=("$kx_package_desktop" "$kx_package_libsetupctrls" "$kx_package_libplatform")
ours=("${tools[@]}" "${service[@]}" "${python[@]}" "${desktop[@]}")
for p in "${ours[@]}"; do
  mkdir -p "$root/tmp/debs/$p"
  for d in "${debs[@]}"; do
    case "$(basename "$d")" in "${p}_"*) cp "$d" "$root/tmp/debs/$p/" ;; esac
  done
  [ -n "$(ls "$root/tmp/debs/$p")" ] || fail "no package $p given"
done
snapshot() { (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/cache \
  -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \) -prune -o -print | sort); }
before=$(snapshot)

in_root apt-get update -qq >"$work/cleanroot-apt.log" 2>&1 || {
  tail -5 "$work/cleanroot-apt.log" | sed 's/^/  /'; skip "apt-get update in the root failed (no archive reachable?)"; }
# install PACKAGE...: our packages of those names, with what they declare and nothing recommended.
install_ours() {
  local files=() p f set_up
  for p in "$@"; do
    for f in "$root/tmp/debs/$p"/*.deb; do files+=("${f#"$root"}"); done
  done
  set_up=$(grep -c '^Setting up' "$work/cleanroot-apt.log" || true)
  in_root apt-get install -y -q --no-install-recommends "${files[@]}" >>"$work/cleanroot-apt.log" 2>&1 || {
    tail -20 "$work/cleanroot-apt.log" >&2; fail "apt-get install --no-install-recommends $* failed in the clean root"; }
  echo "check-cleanroot: installed $* with $(( $(grep -c '^Setting up' "$work/cleanroot-apt.log" || true) - set_up )) packages set up"
}

# A machine without a desktop: the tools alone bring no Qt, font or X package, and read the card.
install_ours "${tools[@]}"
stray=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' \
  | grep -E '^(libqt6|qt6-|fonts-|libx11|libxcb|libgl|libegl|x11-)' || true)
[ -z "$stray" ] || fail "$kx_package_programs alone brought desktop packages: $(echo $stray)"
rows=$(in_root kx-enc8 read --count 2 --format csv) || fail "kx-enc8 read --count 2 failed: $rows"
[ "$(grep -c '^[0-9]' <<<"$rows")" = 2 ] || fail "kx-enc8 read --count 2 did not print two rows: $rows"
echo "check-cleanroot: $kx_package_programs alone, no libqt6* package: kx-enc8 read --count 2 printed two rows"

# The card service beside the tools: still no Qt; its accounts, system ones, made by its
# maintainer scripts except the group an administrator had made already, which the purge below
# must leave; its socket enabled (the factory base); its units as systemd reads them in the root.
in_root groupadd --system kx-enc8-control
install_ours "${service[@]}"
stray=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' \
  | grep -E '^(libqt6|qt6-|fonts-|libx11|libxcb|libgl|libegl|x11-)' || true)
[ -z "$stray" ] || fail "$kx_package_service brought desktop packages: $(echo $stray)"
for account in passwd:_kx-enc8d group:_kx-enc8d group:kx-enc8-read group:kx-enc8-control; do
  entry=$(in_root getent "${account%%:*}" "${account#*:}") || fail "no ${account%%:*} entry ${account#*:} after installing $kx_package_service"
  id=$(cut -d: -f3 <<<"$entry")
  [ "$id" -lt 1000 ] || fail "${account#*:} is no system account: $entry"
done
[ "$(in_root getent passwd _kx-enc8d | cut -d: -f6,7)" = /nonexistent:/usr/sbin/nologin ] \
  || fail "_kx-enc8d has a home or a shell: $(in_root getent passwd _kx-enc8d)"
[ -L "$root/etc/systemd/system/sockets.target.wants/kx-enc8d@300.socket" ] \
  || fail "$kx_package_service did not enable kx-enc8d@300.socket"
if command -v systemd-analyze >/dev/null; then
  # The root has no systemd: the targets the units are ordered against are lent from this
  # machine, in a folder of the root's /tmp, for the check alone. (The logger's unit needs socat,
  # only recommended; the manual pages are checked where check-deb.sh installs the packages.)
  lent="$root/tmp/kx-lent-units"
  mkdir -p "$lent"
  for target in sysinit.target sockets.target basic.target shutdown.target; do
    cp "/usr/lib/systemd/system/$target" "$lent/"
  done
  verified=$(SYSTEMD_UNIT_PATH="/tmp/kx-lent-units:/usr/lib/systemd/system" systemd-analyze verify --root="$root" \
    --man=no /usr/lib/systemd/system/kx-enc8d@.socket /usr/lib/systemd/system/kx-enc8d@.service 2>&1) \
    || verified="failed: $verified"
  rm -rf "$lent"
  [ -z "$verified" ] || fail "systemd-analyze verify on the installed units: $verified"
else
  [ "${CI:-}" = true ] && fail "systemd-analyze is not installed (a check left out fails under CI=true)"
  echo "check-cleanroot: systemd-analyze is not installed; the installed units were not verified"
fi
echo "check-cleanroot: $kx_package_service beside the tools, no libqt6* package: accounts made, socket enabled, units verified"

# The Python module on the same tools.
install_ours "${python[@]}"
counts=$(in_root env KX_ENC8_SIMULATION=private python3 -c "import kxenc8; c = kxenc8.Card(); c.init(); print(c.read())" 2>&1) \
  || fail "python3 -c 'import kxenc8 ...' failed: $counts"
grep -qxE '\[(-?[0-9]+, ){7}-?[0-9]+\]' <<<"$counts" || fail "the module did not print eight counts: $counts"
echo "check-cleanroot: python3 -c 'import kxenc8; ...; print(c.read())' printed $counts"

# The installed service, with no more than its package declared, serves a client (the module's
# Python speaks for one) and ends cleanly on SIGTERM.
served=$(in_root env KX_ENC8_SIMULATION=private python3 - <<'EOF' 2>&1
import json, os, signal, socket, subprocess, tempfile, time
folder = tempfile.mkdtemp()
path = os.path.join(folder, "card-300.sock")
service = subprocess.Popen(["kx-enc8d", "--base", "300", "--socket", path], stderr=subprocess.DEVNULL)
deadline = time.monotonic() + 10
while not os.path.exists(path) and service.poll() is None and time.monotonic() < deadline:
    time.sleep(0.05)
client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
client.settimeout(10)
client.connect(path)
client.sendall(b'{"cmd":"read"}\n')
print(json.loads(client.makefile().readline()).get("class"))
client.close()
service.send_signal(signal.SIGTERM)
print("status", service.wait(timeout=10))
EOF
) || true
[ "$served" = "$(printf 'sample\nstatus 0')" ] || fail "the installed kx-enc8d did not serve a read and end cleanly: $served"
echo "check-cleanroot: the installed kx-enc8d answered a read with a sample and ended with status 0 on SIGTERM"

# Then the desktop.
install_ours "${desktop[@]}"
owned=$(for p in "${ours[@]}"; do in_root dpkg -L "$p"; done)

# The fonts the windows are drawn for came with the packages.
for family in "Liberation Sans" "DejaVu Sans"; do
  [ -n "$(in_root fc-list ":family=$family")" ] || fail "no $family in the clean root"
done
python3 "$kx_root/packaging/cleanroot_windows.py" "$root" kx-enc8-settings kx-enc8-counterdemo

in_root apt-get purge -y -q --autoremove "${ours[@]}" >>"$work/cleanroot-apt.log" 2>&1 || {
  tail -20 "$work/cleanroot-apt.log" >&2; fail "apt-get purge failed in the clean root"; }
# The accounts the service's package made are gone; the group made before it stays.
for account in passwd:_kx-enc8d group:_kx-enc8d group:kx-enc8-read; do
  entry=$(in_root getent "${account%%:*}" "${account#*:}") && fail "${account#*:} left after purge: $entry"
done
in_root getent group kx-enc8-control >/dev/null || fail "the purge removed kx-enc8-control, which $kx_package_service did not make"
in_root groupdel kx-enc8-control
left=$(files_left "$root" <<<"$owned")
[ -z "$left" ] || fail "files left after purge: $left"
left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp \) -prune -o \
  \( -iname '*kx-enc8*' -o -iname '*kx_enc8*' -o -iname '*kxenc8*' -o -iname '*setupctrls*' -o -iname '*tavix32*' \) -print)
[ -z "$left" ] || fail "left after purge: $left"
extra=$(comm -13 <(echo "$before") <(snapshot) || true)
[ -z "$extra" ] || { echo "check-cleanroot: files the purge of the packages and their dependencies left (not ours):"; echo "$extra" | sed 's/^/  /'; }
echo "check-cleanroot: clean root checks passed"
