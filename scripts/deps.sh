#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev libcli11-dev libpng-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xdg-utils x11-utils qt6-wayland
  help2man dpkg-dev file
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang-format imagemagick xvfb xauth xdotool clang libclang-rt-14-dev locales
    at-spi2-core python3-pyatspi dbus-daemon dbus-bin desktop-file-utils appstream lintian man-db)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
