# Shell functions the package checks share (sourced by check-deb.sh and check-cleanroot.sh).

# files_left [ROOT]: of the installed paths on stdin (as dpkg -L lists them), those still under
# ROOT after a purge: files and links, dangling links too. Folders may stay (others share them).
files_left() {
  local f
  while read -r f; do
    if [ -L "${1:-}$f" ] || { [ -e "${1:-}$f" ] && [ ! -d "${1:-}$f" ]; }; then echo "$f"; fi
  done
}
