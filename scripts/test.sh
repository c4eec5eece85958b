#!/bin/sh
# Installs what is needed, builds and runs the whole test suite: the normal
# build, the fuzz targets for a bounded time, and the suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)")
./scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-30}"
./scripts/test-sanitizers.sh
