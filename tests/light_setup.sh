#!/usr/bin/env bash
# A reader's set-up: a configure that finds none of the packages only the tests and benchmarks
# need (GoogleTest and Google Benchmark hidden from CMake) still builds the three programs, the
# sample issue and the manual pages, and looks for nothing else of the tests'. A configure that
# asks for the tests with them hidden fails, so the test command can never pass on no tests.
#
#   tests/light_setup.sh [SCRATCH_DIR]      (default: a temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=${1:-}
if [ -z "$scratch" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi
fail() { echo "light set-up: $*" >&2; exit 1; }
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

cmake -S . -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${hide[@]}" >"$scratch/configure.log" 2>&1 \
  || fail "the configure without the test packages failed: $(tail -n 20 "$scratch/configure.log")"
grep -q "GoogleTest is not installed" "$scratch/configure.log" || fail "the configure did not say that the tests are left out"
# Nothing of the tests' was looked for: no trace of them in the cache.
for name in GTest_DIR benchmark_DIR STORM_LIBRARY OPENMPT_LIBRARY; do
  ! grep -q "^$name:" "$scratch/build/CMakeCache.txt" || fail "the configure looked for $name"
done
cmake --build "$scratch/build" -j "${JOBS:-$(nproc)}" >"$scratch/build.log" 2>&1 \
  || fail "the build without the test packages failed: $(tail -n 20 "$scratch/build.log")"
for tool in qp67 qpmake qpplay; do
  "$scratch/build/$tool" --version >/dev/null || fail "$tool does not run"
  [ -s "$scratch/build/man/$tool.1" ] || fail "the manual page of $tool was not made"
done
[ -s "$scratch/build/issue/QP#67.EXE" ] || fail "the sample issue was not built"
[ ! -e "$scratch/build/tests" ] || fail "the tests were configured"

if cmake -S . -B "$scratch/strict" -G Ninja -DQP_TESTS=ON "${hide[@]}" >"$scratch/strict.log" 2>&1; then
  fail "a configure that asks for the tests passed without GoogleTest"
fi
echo "light set-up: passed"
