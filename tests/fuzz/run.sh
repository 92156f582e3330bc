#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (FUZZ_BUILD=folder for
# another) and runs each for 60 s (FUZZ_SECONDS=n for another time). A crash
# or a hang fails the run and leaves its input as build-fuzz/crash-* or
# timeout-*, which build-fuzz/fuzz_<name> <file> replays.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for name in html address ini; do
  # New inputs go to the first folder; the seeds are only read.
  mkdir -p "$build/corpus/$name"
  echo "fuzz: $name for ${seconds} s"
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/" "$build/corpus/$name" "tests/fuzz/seeds/$name"
done
