#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (scripts/build-clang.sh,
# in ./build-asan, shared with the sanitizer suite) and runs each for the
# given number of seconds (default 30), starting from its seeds in
# fuzz/seeds/<target>/ copied into a scratch corpus (the repository is never
# written to). Exits non-zero when a target found a crash, a leak, a timeout
# or ran out of memory; the inputs that did it are kept in
# build-asan/artifacts/<target>/. Runs unattended (no display needed).
# Leak reports of libraries that are not ours are suppressed as in the
# sanitizer suite (tests/sanitizers/lsan.supp, each entry explained there).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [seconds-per-target]" >&2; exit 2 ;;
esac

build="$root/build-asan"
./scripts/build-clang.sh --target fuzz_all

# Scratch files of the targets go to memory when it can be had: the targets
# write a file per input.
scratch_base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
scratch=$(mktemp -d "$scratch_base/korvane-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp}"
export QT_QPA_PLATFORM=offscreen
if command -v llvm-symbolizer >/dev/null 2>&1; then
  ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
  export ASAN_SYMBOLIZER_PATH
fi

failed=""
while IFS= read -r target; do
  [ -n "$target" ] || continue
  corpus="$scratch/$target/corpus"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$scratch/$target/tmp"
  if [ -d "fuzz/seeds/$target" ]; then
    cp -R "fuzz/seeds/$target/." "$corpus/"
  fi
  set -- "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/"
  if [ -f "fuzz/$target.dict" ]; then
    set -- "$@" -dict="fuzz/$target.dict"
  fi
  echo "== $target: $seconds s"
  if TMPDIR="$scratch/$target/tmp" "$build/fuzz/$target" "$@" \
      >"$scratch/$target/log" 2>&1; then
    tail -n 20 "$scratch/$target/log"
    echo "== $target: no crash, leak or timeout"
  else
    tail -n 200 "$scratch/$target/log"
    echo "== $target: FAILED (inputs in $artifacts)"
    failed="$failed $target"
  fi
done <"$build/fuzz_targets.txt"

if [ -n "$failed" ]; then
  echo "fuzzing found problems in:$failed" >&2
  exit 1
fi
echo "fuzzing: all targets clean"
