#!/usr/bin/env bash
# Builds the reader for a web browser into build/web/: the page, its script, the WebAssembly
# file and the sample issue. Needs Debian's emscripten (installed here when missing) and the
# native build, which makes the ROM font, the sample issue and the pieces the reader lends from it.
set -euo pipefail
cd "$(dirname "$0")/.."

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # Debian's emscripten finds node-acorn there
native=build/default
out=build/web
jobs=${JOBS:-6}

bash scripts/setup.sh web
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target qp_pc qp_sample sample_issue
emcmake cmake -S . -B build/web-cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQP_NATIVE_BUILD="$PWD/$native" -DQP_TESTS=OFF -DQP_BENCH=OFF >/dev/null
cmake --build build/web-cmake -j "$jobs" --target qp67_web

mkdir -p "$out"
cp host/web/index.html host/web/page.js host/web/text_layer.js host/web/offline.js build/web-cmake/host/web/qp67.js \
  build/web-cmake/host/web/qp67.wasm "$out"/
cp "$native/issue/QP#67.EXE" "$out/sample.exe"
cp host/desktop/qp67.svg "$out/favicon.svg"
# The large files' sizes, for the page's loading bar to know its whole length from the start.
sizes="{ 'qp67.wasm': $(stat -c %s "$out/qp67.wasm"), 'sample.exe': $(stat -c %s "$out/sample.exe") }"
grep -q '^  const BUILT_SIZES = {};$' "$out/page.js"
sed -i "s|^  const BUILT_SIZES = {};\$|  const BUILT_SIZES = $sizes;|" "$out/page.js"
echo "web: built $out"
echo "web: serve it with   python3 -m http.server -d $out 8067   and open http://127.0.0.1:8067/"
