#!/usr/bin/env bash
# Proof that the tests of qpmake export bite: makes one small change at a time to the export's
# pages, its WAV files, its option and the player's render they share with qpplay, builds, runs
# the export's tests and says whether they caught it. Works on a scratch copy of the tree, never on
# the tree itself.
#
#   scripts/mutate-export.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its build: much faster)
#   --only TEXT  only the changes whose description contains TEXT
#   -j N         workers, each with its own scratch copy and build (default 1); the build jobs
#                of each are scripts/mutate.py's --build-jobs (default 4)
#
# The changes are the data of scripts/mutants/export.py, run by scripts/mutate.py (which takes its
# other options too, see scripts/mutate.py --help). Each change is an exact text replacement that
# must match once. It prints one line a change, "caught" or "MISSED" (with the test that caught
# it), and a summary; the exit status is 0 only when every change was caught and every change
# still applies to the code.
set -euo pipefail
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0; fi
exec /usr/bin/python3 "$(dirname "$0")/mutate.py" --changes "$(dirname "$0")/mutants/export.py" -j 1 "$@"
