#!/usr/bin/env bash
# Sets everything up, builds the reader and the sample issue, and opens the magazine.
# Options are passed on to qp67 (see qp67 --help).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "run: checking the packages the build needs"
bash scripts/setup.sh
echo "run: configuring the build in build/default"
cmake --preset default >/dev/null
echo "run: building the reader, the tools and the sample issue (the first build takes a few minutes)"
cmake --build --preset default -j "$(nproc)" -- qp67 qpmake qpplay sample_issue
echo "run: opening the sample issue"
exec build/default/qp67 --dir build/default/issue "$@"
