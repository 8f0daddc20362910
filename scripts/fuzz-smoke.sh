#!/bin/sh
# A short run of every fuzz target: builds them (clang with libFuzzer, in build/fuzz) and runs
# each for SECONDS (default 60), four at a time with one worker each, then prints each target's
# executions and time. Exit status 1 when a target found something (its reproducers are under
# build/fuzz/fuzz-work/TARGET/artifacts/; see tools/fuzz/README.md).
#   scripts/fuzz-smoke.sh [SECONDS]
set -eu
seconds=${1:-60}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/fuzz
command -v clang++ >/dev/null || { echo "the fuzz targets need clang++ (libFuzzer)" >&2; exit 2; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DOHMORA_SANITIZE=ON -DOHMORA_FUZZ=ON \
        -DOHMORA_TESTS=OFF -DOHMORA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target ohmora_fuzz -j "${OHMORA_JOBS:-6}" >/dev/null
exec "$repo/tools/fuzz/run.sh" "$build" all "$seconds" 1 4
