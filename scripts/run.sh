#!/usr/bin/env bash
# Sets up what building and running the reader needs, builds the reader, the tools and the
# sample issue, and opens a magazine: the one given (bash scripts/run.sh PATH), else the sample
# issue. Every argument is passed on to qp67 (see qp67 --help); a relative PATH is taken from
# the folder this was started in.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
top=$PWD

echo "run: checking the packages the build needs"
bash scripts/setup.sh reader
echo "run: configuring the build in build/default"
cmake --preset default >/dev/null
echo "run: building the reader, the tools and the sample issue (the first build takes a few minutes)"
cmake --build --preset default -j "$(nproc)" -- qp67 qpmake qpplay sample_issue
cd "$here"
echo "run: opening the magazine"
exec "$top/build/default/qp67" --sample "$top/build/default/issue" "$@"
