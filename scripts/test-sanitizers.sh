#!/bin/sh
# Builds the whole test suite with AddressSanitizer + UndefinedBehaviorSanitizer
# (clang; the PDF engine is built from source and instrumented too) into
# ./build-asan (scripts/build-clang.sh, shared with the fuzz targets) and runs
# it. Any report fails the run.
set -eu
cd "$(dirname "$0")/.."
./scripts/build-clang.sh
SUPP="$(pwd)/tests/sanitizers"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"
cd build-asan
ctest --output-on-failure -j"$(nproc)"
