#!/bin/sh
# Installs what is needed, builds and runs the whole test suite: the normal
# build (with the corpus of outside files), the fuzz targets for a bounded
# time, and the suite again under AddressSanitizer + UndefinedBehaviorSanitizer.
# Each step prints its duration and the processor time it took
# ("step <name>: <wall> s wall, <cpu> s cpu"): the machine may be shared, and
# the processor time is what compares between runs.
set -eu
cd "$(dirname "$0")/.."

times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT INT TERM
# Processor time of every finished child process so far, in whole seconds,
# into $cpu.
# `times` prints the shell's own and its children's user and system times;
# run as a plain builtin (no subshell), it sees this shell's children.
children_cpu() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] }
       printf "%d", t }' "$times_file")
}
step() {
  name=$1
  shift
  wall0=$(date +%s)
  children_cpu
  cpu0=$cpu
  "$@"
  children_cpu
  echo "step $name: $(($(date +%s) - wall0)) s wall, $((cpu - cpu0)) s cpu"
}

step deps ./scripts/install-deps.sh
# CI builds what the tests need; the benchmarks are built by the plain build.
if [ "${CI:-}" = true ]; then
  step build ./scripts/build.sh -DKORVANE_BUILD_BENCH=OFF
else
  step build ./scripts/build.sh
fi
# The Debian package, inspected by the suite (Packaging.DebianPackage).
step package ./scripts/package.sh
export QT_QPA_PLATFORM=offscreen
# Documents and pictures from outside the project for the corpus tests; when
# they cannot be fetched those tests say so and skip.
if [ -z "${KORVANE_CORPUS:-}" ]; then
  KORVANE_CORPUS="$(pwd)/build/corpus"
  [ -d "$KORVANE_CORPUS/pdf" ] || step corpus sh -c './scripts/gather-corpus.sh "$1" || true' \
    sh "$KORVANE_CORPUS"
fi
export KORVANE_CORPUS
step suite sh -c 'cd build && ctest --output-on-failure -j"$(nproc)"'
# One clang build (sanitizers and the fuzzer's coverage) serves both steps below.
step clang-build ./scripts/build-clang.sh
step fuzz ./scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-30}"
step sanitizers ./scripts/test-sanitizers.sh
