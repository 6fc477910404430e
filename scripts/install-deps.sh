#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# they are missing.  Safe to run again: it does nothing on a machine that has
# them.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  netpbm time xvfb xauth hyperfine xdotool imagemagick
  dpkg-dev desktop-file-utils man-db lintian xz-utils
  libpng-dev libjpeg-dev libtiff-dev libstb-dev
  clang libclang-rt-14-dev valgrind clang-format
  fonts-dejavu-core
  fonts-dejavu-extra fonts-freefont-ttf fonts-liberation2 fonts-noto-mono fonts-urw-base35
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
