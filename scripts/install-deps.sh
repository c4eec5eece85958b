#!/bin/sh
# Installs every Debian 12 package Korvane needs to build, run and test
# (clang, its runtimes and llvm-symbolizer serve the sanitizer and fuzz builds).
set -eu
# The PDF engine is built from Debian's source package (third_party/mupdf):
# apt-get source needs dpkg-dev, the engine's build needs python3 (character
# maps), afdko-bin and fonts-urw-base35 (its built-in base-14 fonts) and the
# system libraries it links against. Text a standard PDF font cannot hold is
# written with an installed outline font found through fontconfig:
# fonts-liberation2 has Latin, Greek and Cyrillic, fonts-droid-fallback CJK.
# Scanned pages are read with Tesseract (its library, and the French and
# English language data).
# qt6-image-formats-plugins lets "add picture" read TIFF, WebP and TGA.
# The package step (scripts/package.sh) and its checks use dpkg-shlibdeps
# (dpkg-dev), desktop-file-validate (desktop-file-utils) and appstreamcli
# (appstream).
PACKAGES="build-essential cmake ninja-build pkg-config dpkg-dev python3 ca-certificates
  qt6-base-dev libgl-dev
  afdko-bin fonts-urw-base35
  libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libjpeg-dev libfreetype-dev libpng-dev zlib1g-dev
  nlohmann-json3-dev googletest libgtest-dev
  libfontconfig-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-fra tesseract-ocr-eng
  fonts-liberation2 fonts-droid-fallback fonts-noto-color-emoji
  qt6-translations-l10n qt6-image-formats-plugins
  desktop-file-utils appstream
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
