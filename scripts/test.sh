#!/bin/sh
# Installs what is needed, builds and runs the whole test suite: the normal
# build (with the corpus of outside files), the fuzz targets for a bounded
# time, and the suite again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# CI builds what the tests need; the benchmarks are built by the plain build.
if [ "${CI:-}" = true ]; then
  ./scripts/build.sh -DKORVANE_BUILD_BENCH=OFF
else
  ./scripts/build.sh
fi
export QT_QPA_PLATFORM=offscreen
# Documents and pictures from outside the project for the corpus tests; when
# they cannot be fetched those tests say so and skip.
if [ -z "${KORVANE_CORPUS:-}" ]; then
  KORVANE_CORPUS="$(pwd)/build/corpus"
  [ -d "$KORVANE_CORPUS/pdf" ] || ./scripts/gather-corpus.sh "$KORVANE_CORPUS" || true
fi
export KORVANE_CORPUS
(cd build && ctest --output-on-failure -j"$(nproc)")
./scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-30}"
./scripts/test-sanitizers.sh
