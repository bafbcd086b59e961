#!/usr/bin/env bash
# The packages in a freshly bootstrapped, minimal Debian 12 (mmdebstrap --variant=minbase): apt
# installs the programs' package and its library packages with --no-install-recommends, so the
# root holds only what they declare; both programs start on an X server outside the root, show
# their window and end cleanly when it is closed; `kx-enc8 read --count 2` reads the simulated
# card; purging the packages leaves none of their files.
#
#   packaging/check-cleanroot.sh WORK_DIR DEB...     (as root; check-deb.sh calls it)
#
# The bootstrapped root is cached as a tarball in $KX_CLEANROOT_CACHE (default
# ~/.cache/kx-enc8-cleanroot), together with the packages apt fetched into it;
# KX_CLEANROOT_REFRESH=1 bootstraps anew. Without root, mmdebstrap or the Debian archive, the
# check is skipped with a message and exit status 0.
set -euo pipefail
kx_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$kx_root/packaging/check-lib.sh"
work="$1"; shift
debs=("$@")

skip() { echo "check-cleanroot: SKIPPED: $*"; exit 0; }
fail() { echo "check-cleanroot: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "not root (chroot and mounts need it)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"

cache="${KX_CLEANROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kx-enc8-cleanroot}"
tarball="$cache/debian12-minbase.tar"
archives="$cache/archives"
mkdir -p "$cache" "$archives/partial"

# Debian 12 from this machine's own apt sources when they are Debian 12's, else mmdebstrap's
# default mirror.
mirror=()
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && grep -q '^Suites:.*\bbookworm\b' "$sources"; then mirror=("$sources"); fi
if [ ! -s "$tarball" ] || [ "${KX_CLEANROOT_REFRESH:-0}" = 1 ]; then
  echo "check-cleanroot: bootstrapping a minimal Debian 12 into $tarball"
  if ! mmdebstrap --quiet --variant=minbase --mode=root --skip=output/dev bookworm "$tarball.new" "${mirror[@]}" \
       >"$work/mmdebstrap.log" 2>&1; then
    rm -f "$tarball.new"
    tail -5 "$work/mmdebstrap.log" | sed 's/^/  /'
    skip "bootstrapping a Debian 12 root failed (no archive reachable?); see $work/mmdebstrap.log"
  fi
  mv "$tarball.new" "$tarball"
fi

root="$work/cleanroot"
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$root"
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

# The programs' package and the libraries it needs; the others are for developers.
ours=(kx-enc8 libsetupctrls1 libkx-enc8-platform1)
mkdir -p "$root/tmp/debs"
for d in "${debs[@]}"; do
  for p in "${ours[@]}"; do
    case "$(basename "$d")" in "${p}_"*) cp "$d" "$root/tmp/debs/" ;; esac
  done
done
snapshot() { (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/cache \
  -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \) -prune -o -print | sort); }
before=$(snapshot)

in_root apt-get update -qq >"$work/cleanroot-apt.log" 2>&1 || {
  tail -5 "$work/cleanroot-apt.log" | sed 's/^/  /'; skip "apt-get update in the root failed (no archive reachable?)"; }
in_root sh -c 'apt-get install -y -q --no-install-recommends /tmp/debs/*.deb' >>"$work/cleanroot-apt.log" 2>&1 || {
  tail -20 "$work/cleanroot-apt.log" >&2; fail "apt-get install --no-install-recommends failed in the clean root"; }
echo "check-cleanroot: installed $(ls "$root/tmp/debs" | tr '\n' ' ')with $(grep -c '^Setting up' "$work/cleanroot-apt.log") packages set up"
owned=$(for p in "${ours[@]}"; do in_root dpkg -L "$p"; done)

# The fonts the windows are drawn for came with the packages.
for family in "Liberation Sans" "DejaVu Sans"; do
  [ -n "$(in_root fc-list ":family=$family")" ] || fail "no $family in the clean root"
done
python3 "$kx_root/packaging/cleanroot_windows.py" "$root" kx-enc8-settings kx-enc8-counterdemo
rows=$(in_root kx-enc8 read --count 2 --format csv) || fail "kx-enc8 read --count 2 failed: $rows"
[ "$(grep -c '^[0-9]' <<<"$rows")" = 2 ] || fail "kx-enc8 read --count 2 did not print two rows: $rows"
echo "check-cleanroot: kx-enc8 read --count 2 printed two rows"

in_root apt-get purge -y -q --autoremove "${ours[@]}" >>"$work/cleanroot-apt.log" 2>&1 || {
  tail -20 "$work/cleanroot-apt.log" >&2; fail "apt-get purge failed in the clean root"; }
left=$(files_left "$root" <<<"$owned")
[ -z "$left" ] || fail "files left after purge: $left"
left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp \) -prune -o \
  \( -iname '*kx-enc8*' -o -iname '*kx_enc8*' -o -iname '*setupctrls*' -o -iname '*tavix32*' \) -print)
[ -z "$left" ] || fail "left after purge: $left"
extra=$(comm -13 <(echo "$before") <(snapshot) || true)
[ -z "$extra" ] || { echo "check-cleanroot: files the purge of the packages and their dependencies left (not ours):"; echo "$extra" | sed 's/^/  /'; }
echo "check-cleanroot: clean root checks passed"
