# Shared by scripts/test and scripts/demo: package installation and builds.

QX_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev zlib1g-dev pkg-config lz4 gzip
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  xvfb xdotool x11-utils imagemagick
  wine wine64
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
