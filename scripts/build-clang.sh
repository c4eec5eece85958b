#!/bin/sh
# Configures and builds ./build-asan (extra arguments go to `cmake --build`):
# clang, AddressSanitizer + UndefinedBehaviorSanitizer and the fuzzer's
# coverage on everything, the PDF engine included. One build serves both the
# sanitizer suite (scripts/test-sanitizers.sh) and the fuzz targets
# (scripts/fuzz.sh): the coverage hooks cost the suite little, and building
# the engine and our code a third time cost CI minutes. -O1 with line
# tables, as fuzzing infrastructures build their targets. Files are compiled
# eight to a unit, as in scripts/build.sh.
# Extra cmake arguments for the first configure may be given in
# KORVANE_CLANG_CMAKE_ARGS.
set -eu
cd "$(dirname "$0")/.."
if [ ! -f build-asan/build.ninja ]; then
  # shellcheck disable=SC2086
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON \
    ${KORVANE_CLANG_CMAKE_ARGS:-}
fi
cmake --build build-asan "$@"
