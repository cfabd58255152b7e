#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the optimised build, then the build with
# the address and undefined-behaviour sanitizers, then the web build in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/fetch-corpus.sh || true

jobs=$(nproc)
for preset in default asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== web: build and browser tests"
bash scripts/web.sh
node --test tests/web/
