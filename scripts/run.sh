#!/bin/sh
# Installs what is needed, builds and starts Korvane.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/src/korvane
