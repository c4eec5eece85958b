#!/bin/sh
# Builds the Debian package korvane_<version>_<arch>.deb into ./build-package
# (or the folder KORVANE_PACKAGE_BUILD names): a packaged build (settings in
# ~/.config/korvane, language files from /usr/share/korvane/lang) of the
# program alone, installed under /usr, with its library dependencies
# computed by dpkg-shlibdeps and the run-time ones of cmake/Package.cmake.
# The engine already built in ./build is reused rather than built again.
#
#   ./scripts/package.sh
#   apt install ./build-package/korvane_*.deb
set -eu
cd "$(dirname "$0")/.."
build=${KORVANE_PACKAGE_BUILD:-build-package}

if [ -d build/_deps/mupdf ] && [ ! -d "$build/_deps/mupdf" ]; then
  mkdir -p "$build/_deps"
  cp -a build/_deps/mupdf "$build/_deps/"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DKORVANE_PACKAGED=ON -DKORVANE_BUILD_TESTS=OFF \
  -DKORVANE_BUILD_BENCH=OFF
cmake --build "$build" --target korvane
rm -f "$build"/korvane_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/korvane_*.deb
