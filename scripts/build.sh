#!/bin/sh
# Configures and builds into ./build (extra arguments go to cmake).
# Files are compiled eight to a unit (a unity build): Qt's and the test
# framework's headers are then parsed once per eight files, which halves a
# fresh build. -DCMAKE_UNITY_BUILD=OFF compiles file by file, quicker when
# one file changes.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_UNITY_BUILD=ON "$@"
cmake --build build
