#!/bin/sh
# Configures and builds into ./build (extra arguments go to cmake).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja "$@"
cmake --build build
