#!/bin/sh
# Installs every Debian 12 package Korvane needs to build, run and test
# (clang, its runtimes and llvm-symbolizer serve scripts/fuzz.sh).
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libjpeg-dev libfreetype-dev libpng-dev zlib1g-dev libbrotli-dev
  nlohmann-json3-dev googletest libgtest-dev
  fonts-liberation2 fonts-noto-color-emoji
  poppler-utils qpdf
  clang libclang-rt-14-dev llvm"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
