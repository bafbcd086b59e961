# Installs the Debian packages the build, the programs and the tests need, when any is missing.
# Sourced by run.sh and test.sh.

# Building and running the programs.
kx_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev
  libcli11-dev libcap-dev libsystemd-dev
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev
  librsvg2-bin
  fonts-dejavu-core fonts-liberation
  xvfb xauth x11-utils
  libxcb1-dev
  libmodbus-dev libmosquitto-dev
)

# The test suite, benchmarks, packaging checks, sanitizer and fuzz runs.
kx_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev abigail-tools mmdebstrap
  imagemagick xdotool valgrind
  clang libclang-rt-14-dev llvm clang-format-14 clang-tidy-14
  desktop-file-utils appstream lintian dpkg-dev fakeroot file libxml2-utils
  at-spi2-core dbus dbus-x11 python3 python3-gi gir1.2-atspi-2.0 python3-pyatspi
  pybind11-dev python3-dev python3-pytest
  weston xwayland qt6-wayland
  socat man-db
  mosquitto mosquitto-clients
  sudo
)

# kx_installed PACKAGE: true when dpkg has the package installed.
kx_installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# kx_install_deps [test]: the build and run packages, and with "test" the test packages too.
kx_install_deps() {
  local wanted=("${kx_packages[@]}")
  [ "${1:-}" = test ] && wanted+=("${kx_test_packages[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    kx_installed "$p" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The cmake options that compile through ccache, when it is installed.
kx_compiler_launcher=()
if command -v ccache >/dev/null; then
  kx_compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# kx_build DIR [cmake options...]: configures and builds DIR.
kx_build() {
  local dir="$1"; shift
  cmake -S "$kx_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${kx_compiler_launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
