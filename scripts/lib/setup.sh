# Shared by scripts/test and scripts/demo: package installation and builds.

source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

QX_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev zlib1g-dev pkg-config lz4 gzip
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  xvfb xdotool x11-utils imagemagick
  wine wine64 locales
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  googletest libz-mingw-w64-dev
  osslsigncode openssl
)

# Installs the Debian packages that are missing, quietly; a second run does nothing.
qx_install_packages() {
  local missing=()
  local p
  for p in "${QX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# qx_build PRESET: configures (once) and builds one preset.
qx_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

# The Wine prefix in which the tests of the Windows build run (and its build runs the payload maker):
# made once, with the font substitutes that Japanese text needs, and reused. Its wineserver is started
# first and kept running, so that Wine starts once and not for every test, and the background
# programs Wine starts write to a file, not to the pipes of CTest. qx_stop_wine_test_prefix stops it.
QX_WINE_TEST_PREFIX=$PWD/build/windows/wineprefix

qx_start_wine_test_prefix() {
  export WINEPREFIX=$QX_WINE_TEST_PREFIX WINEDEBUG=-all
  local log=$PWD/build/windows/wine.log
  mkdir -p "$WINEPREFIX"
  wineserver -p >>"$log" 2>&1
  [ -f "$WINEPREFIX/.qx-ready" ] && { wine wineboot >>"$log" 2>&1; return 0; }
  qx_boot_wine_prefix </dev/null >>"$log" 2>&1
  touch "$WINEPREFIX/.qx-ready"
}

qx_stop_wine_test_prefix() {
  WINEPREFIX=$QX_WINE_TEST_PREFIX wineserver -k >/dev/null 2>&1 || true
}
