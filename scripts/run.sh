#!/usr/bin/env bash
# Sets up what building and running the reader needs, builds the reader, the tools, the sample
# issue and the manual pages (all that `cmake --install build/default` installs), and opens a
# magazine: the one given (bash scripts/run.sh PATH), else the sample issue. Every argument is
# passed on to qp67 (see qp67 --help); a relative PATH is taken from the folder this was
# started in.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
top=$PWD

echo "run: checking the packages the build needs"
bash scripts/setup.sh reader
# Configured once, and again only when the presets change: the build itself configures again
# when a CMakeLists.txt changes.
if [ ! -f build/default/build.ninja ] || [ CMakePresets.json -nt build/default/build.ninja ]; then
  echo "run: configuring the build in build/default"
  cmake --preset default >/dev/null
fi
echo "run: building the reader, the tools and the sample issue (the first build takes a few minutes)"
cmake --build --preset default -j "$(nproc)" --target installable
cd "$here"
echo "run: opening the magazine"
exec "$top/build/default/qp67" --sample "$top/build/default/issue" "$@"
