#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the optimised build, then the build with
# the address and undefined-behaviour sanitizers, then the web build in headless Chromium, then
# a reader's light set-up (the programs built without the test packages).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh tests
bash scripts/fetch-corpus.sh || true

jobs=$(nproc)
for preset in default asan; do
  echo "== $preset: configure and build"
  # The tests are asked for, not merely taken when found: a missing package fails here.
  bench=ON
  [ "$preset" = asan ] && bench=OFF
  cmake --preset "$preset" -DQP_TESTS=ON -DQP_BENCH=$bench >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== web: build and browser tests"
bash scripts/web.sh
node --test tests/web/

echo "== light: the programs built without the test packages"
JOBS=$jobs bash tests/light_setup.sh

# A status of 77 is a test that could not run here (no plain user to be), which it says.
echo "== README order: the run command, the install, the installed reader, as a plain user"
status=0
bash tests/readme_order_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"

# The whole suite again in one process, shuffled, on three seeds at once: no test may depend on
# what another left behind.
echo "== default: the whole suite in one process, shuffled"
seeds=(2 3 7)
pids=()
for seed in "${seeds[@]}"; do
  QP_CORPUS_DIR="$PWD/.cache/corpus" build/default/tests/qp_tests --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1 >"build/default/shuffled-$seed.log" 2>&1 &
  pids+=($!)
done
failed=0
passed_tests=0
failed_tests=0
for i in "${!seeds[@]}"; do
  log="build/default/shuffled-${seeds[$i]}.log"
  if ! wait "${pids[$i]}"; then
    echo "the shuffled run with seed ${seeds[$i]} failed:"
    tail -n 40 "$log"
    failed=1
  fi
  passed_tests=$((passed_tests + $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log" | tail -n 1 | grep . || echo 0)))
  failed_tests=$((failed_tests + $(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' "$log" | tail -n 1 | grep . || echo 0)))
done
if [ "$failed" -ne 0 ] && [ "$failed_tests" -eq 0 ]; then failed_tests=1; fi  # a run that died before its summary
echo "shuffled: $passed_tests passed, $failed_tests failed"
exit "$failed"
