#!/usr/bin/env bash
# Runs the README's test command (the real scripts/test.sh and build.sh) on a
# one-file project that does not compile, with the package set-up and the
# test servers stood in for: the command must fail and show the compiler's
# message, not only an exit status.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/build.sh" "$work/scripts/"
# The packages are there already: the suite that runs this was built with them.
printf '#!/usr/bin/env bash\n' > "$work/scripts/setup.sh"
# No test may run, so no server is needed; the names test.sh uses stay defined.
cat > "$work/scripts/test-env.sh" <<'ENV'
SYNC_TEST_ROOT=$(mktemp -d)
sync_test_stop_postgres() { :; }
echo "a test ran although the build failed"
ENV
cat > "$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(BrokenBuild CXX)
add_executable(broken broken.cpp)
CMAKE
printf 'int main() { return name_the_compiler_must_report; }\n' > "$work/broken.cpp"

status=0
output=$(LC_ALL=C SYNC_BUILD_JOBS=1 bash "$work/scripts/test.sh" 2>&1) || status=$?
printf '%s\n' "$output"
echo "---- exit status: $status"
if [ "$status" -eq 0 ]; then
  echo "FAIL: the test command passed although the build failed"
  exit 1
fi
if ! grep -Eq "error.*name_the_compiler_must_report" <<<"$output"; then
  echo "FAIL: the compiler's message is not in the test command's output"
  exit 1
fi
if grep -q "a test ran although the build failed" <<<"$output"; then
  echo "FAIL: the test command went on to the tests after a failed build"
  exit 1
fi
