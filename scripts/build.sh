#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize).
# Target names after the options build those targets only (and what they
# need), e.g. `bash scripts/build.sh Fendrow erpsim`; without any, everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-sanitize
  # -O1 with line tables only: the sanitizers still name file and line, and
  # the build stays quick enough for every CI run (the test code itself is
  # built with -O0 in unity files of a few sources, see CMakeLists.txt: the
  # optimizer's passes and the headers read again for each file were most
  # of its compile time).
  flags+=(-DSYNC_SANITIZE=ON -DSYNC_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")
fi
# A compiler cache, when installed, makes a rebuild of unchanged sources
# nearly free; a launcher the caller chose wins, and CCACHE_DISABLE=1 turns
# the cache off for a run.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
jobs=${SYNC_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
echo "$dir"
