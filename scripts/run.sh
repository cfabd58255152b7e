#!/usr/bin/env bash
# Sets everything up, builds the reader and the sample issue, and opens the magazine.
# Options are passed on to qp67 (see qp67 --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec build/default/qp67 --dir build/default/issue "$@"
