#!/usr/bin/env bash
# Proof that the tests of the screen's text bite: the formatter that the export and the web
# page share, the JSON the page is handed, the call the host asks the reader with, and the
# page's own script. Makes one small change at a time, builds, runs the tests that cover it (the
# C++ tests of the text, or the browser test of the page's text) and says whether they caught
# it. Works on a scratch copy of the tree, never on the tree itself.
#
#   scripts/mutate-text.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its builds: much faster)
#   --only TEXT  only the changes whose description contains TEXT
#   -j N         workers, each with its own scratch copy and build (default 1); the build jobs
#                of each are scripts/mutate.py's --build-jobs (default 4)
#
# The changes are the data of scripts/mutants/text.py, run by scripts/mutate.py (which takes its
# other options too, see scripts/mutate.py --help). Each change is an exact text replacement that
# must match once. It prints one line a change, "caught" or "MISSED" (with the test that caught
# it), and a summary; the exit status is 0 only when every change was caught and every change
# still applies to the code. The browser's changes need what scripts/web.sh and tests/web/ need
# (Emscripten, Chromium, node).
set -euo pipefail
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0; fi
exec /usr/bin/python3 "$(dirname "$0")/mutate.py" --changes "$(dirname "$0")/mutants/text.py" -j 1 "$@"
