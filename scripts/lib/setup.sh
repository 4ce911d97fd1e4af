# Shared by scripts/test and scripts/demo: package installation and builds.

source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

QX_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev zlib1g-dev pkg-config lz4 gzip
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-ipafont-gothic libyaml-cpp-dev nlohmann-json3-dev
  xvfb xdotool x11-utils imagemagick
  wine wine64 wine32:i386 locales
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  googletest libz-mingw-w64-dev
  osslsigncode openssl python3-pefile
  dpkg-dev lintian desktop-file-utils
)

# qx_as_root COMMAND...: runs COMMAND as root, through sudo when the caller is not.
qx_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# qx_install_packages [PACKAGE...]: installs the Debian packages (QX_PACKAGES without arguments) that
# are missing, quietly; a second run does nothing. A 32-bit package (NAME:i386) enables the i386
# architecture first.
qx_install_packages() {
  local wanted=("$@") missing=() p
  [ $# -gt 0 ] || wanted=("${QX_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    qx_as_root dpkg --add-architecture i386
  fi
  qx_as_root apt-get update -qq
  qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends "${missing[@]}" >/dev/null
}

# qx_run_32bit_programs: makes sure that 32-bit x86 Linux programs run, for Wine's 32-bit loader
# (wine32). Where the kernel refuses them ("Exec format error"), qemu-user's qemu-i386 is registered
# as their interpreter with binfmt_misc; flag F opens it now, so it serves every mount namespace. A
# kernel that runs them gets nothing. A second run finds them running and does nothing.
qx_run_32bit_programs() {
  /lib/ld-linux.so.2 --help >/dev/null 2>&1 && return 0
  local binfmt=/proc/sys/fs/binfmt_misc
  qx_install_packages qemu-user
  [ -e $binfmt/register ] || qx_as_root mount -t binfmt_misc binfmt_misc $binfmt
  if [ -e $binfmt/qemu-i386 ]; then
    echo 1 | qx_as_root tee $binfmt/qemu-i386 >/dev/null
  else
    # The first 20 bytes of an ELF header: 32-bit, little-endian, version 1, any ABI; an executable
    # or a shared object (the type's low bit masked); machine 3, x86.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
      qx_as_root tee $binfmt/register >/dev/null
  fi
  /lib/ld-linux.so.2 --help >/dev/null 2>&1 || { echo "32-bit programs do not run, even under qemu-i386" >&2; return 1; }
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
# A server that a run cut short left behind is ended first (wineserver -p refuses to start beside it).
# The desktop process that the server's first program (wineboot, without a display) starts has ended
# when it returns: the window tests run in this prefix too.
QX_WINE_TEST_PREFIX=$PWD/build/windows/wineprefix

qx_start_wine_test_prefix() {
  export WINEPREFIX=$QX_WINE_TEST_PREFIX WINEDEBUG=-all
  local log=$PWD/build/windows/wine.log
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null || true
  wineserver -p >>"$log" 2>&1
  if [ -f "$WINEPREFIX/.qx-ready" ]; then
    "$QX_WINE64" wineboot </dev/null >>"$log" 2>&1
  else
    qx_boot_wine_prefix </dev/null >>"$log" 2>&1
    touch "$WINEPREFIX/.qx-ready"
  fi
  qx_wait_desktop_gone
}

qx_stop_wine_test_prefix() {
  WINEPREFIX=$QX_WINE_TEST_PREFIX wineserver -k >/dev/null 2>&1 || true
}
