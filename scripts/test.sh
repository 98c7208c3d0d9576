#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: installs the packages,
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts two
# PostgreSQL servers and a D-Bus session bus, and runs CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The build's own lines reach the screen and CI's log, so that a failed
# compile names its file and the compiler's message; the build folder is the
# last line.
build_out=$(mktemp)
if ! bash scripts/build.sh --sanitize | tee "$build_out" >&2; then
  rm -f "$build_out"
  echo "The build failed (its output is above); no test ran." >&2
  exit 1
fi
dir=$(tail -n 1 "$build_out")
rm -f "$build_out"

source scripts/test-env.sh
trap 'sync_test_stop_postgres; rm -rf "$SYNC_TEST_ROOT"' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# From a clean clone CTest knows no case's length and starts the cases in
# file order, the longest often last, so that they alone run at the end;
# tests/ctest-costs.txt (written by scripts/time-suite.sh --update-costs)
# lets it start the longest first. Once a run has kept its own data, CTest
# goes by that.
costs="$dir/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ] && [ -f tests/ctest-costs.txt ]; then
  mkdir -p "$(dirname "$costs")"
  cp tests/ctest-costs.txt "$costs"
fi
jobs=${SYNC_TEST_JOBS:-$(nproc)}
dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
