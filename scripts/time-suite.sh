#!/usr/bin/env bash
# Measures the README's test command as CI meets it: clones the committed
# state (HEAD) into a temporary folder, runs `bash scripts/test.sh` there with
# the compiler cache off, and prints how long the build and the tests took,
# the test counts and the twenty slowest cases. A measurement, not a test:
# run it pinned to cores to see another machine, e.g.
#   taskset -c 0,1 bash scripts/time-suite.sh
# Options: --cache keeps the compiler cache on; --keep leaves the clone (and
# its build) in place; --update-costs writes the run's case lengths into
# tests/ctest-costs.txt of this working tree (commit it), so that a run from a
# clean clone starts the longest cases first; further arguments go to CTest
# (e.g. -R Qel).
# SYNC_BUILD_JOBS and SYNC_TEST_JOBS are passed on as test.sh reads them.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
use_cache=0
keep=0
update_costs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) use_cache=1; shift ;;
    --keep) keep=1; shift ;;
    --update-costs) update_costs=1; shift ;;
    *) break ;;
  esac
done

clone=$(mktemp -d /tmp/sync-time-suite.XXXXXX)
[ "$keep" -eq 1 ] || trap 'rm -rf "$clone"' EXIT
git clone --quiet --no-hardlinks "$source_dir" "$clone/repo"
log="$clone/run.log"
[ "$use_cache" -eq 1 ] || export CCACHE_DISABLE=1

echo "Measuring $(git -C "$clone/repo" log -1 --format='%h %s') on $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
status=0
# Each line is stamped with the second it arrived, so that the build's end is
# known: the first line CTest prints.
(cd "$clone/repo" && bash scripts/test.sh "$@" 2>&1) |
  while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done > "$log" || status=$?
end=$(date +%s)

tests_start=$(awk '$2 == "Test" && $3 == "project" { print $1; exit }' "$log")
tests_start=${tests_start:-$end}
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
echo "Build (with set-up and configure): $(minutes $((tests_start - start)))"
echo "Tests:                             $(minutes $((end - tests_start)))"
echo "Whole command:                     $(minutes $((end - start))) (exit status $status)"
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '^[0-9]+ [0-9]+% tests passed' "$log" | cut -d' ' -f2- || true
grep -E '^[0-9]+ [[:space:]]+[0-9]+ - |Total Test time' "$log" | cut -d' ' -f2- || true
echo "The twenty slowest cases:"
awk '$3 == "Test" && $4 ~ /^#[0-9]+:$/ && $NF == "sec" {
       status = $(NF - 2); sub(/^[.*]*/, "", status)
       printf "%9.2f s  %s (%s)\n", $(NF - 1), $5, status
     }' "$log" | sort -rn | head -n 20
if [ "$update_costs" -eq 1 ]; then
  # The lengths only; the cases that failed stay out of the committed file.
  sed '/^---$/q' "$clone/repo/build-sanitize/Testing/Temporary/CTestCostData.txt" > "$source_dir/tests/ctest-costs.txt"
  echo "Case lengths written to tests/ctest-costs.txt"
fi
if [ "$keep" -eq 1 ]; then
  echo "Clone, build and log kept in $clone"
else
  cp "$log" /tmp/sync-time-suite-last.log
  echo "Log: /tmp/sync-time-suite-last.log"
fi
exit "$status"
