#!/usr/bin/env bash
# Proof that the command tables bite: makes one small change at a time to the commands' code
# (music/effects.cpp, music/sequencer.cpp), builds, runs the player's tests and says whether
# they caught it. Works on a scratch copy of the tree, never on the tree itself.
#
#   scripts/mutate-effects.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its build: much faster)
#   --only TEXT  only the changes whose command or description contains TEXT
#   -j N         workers, each with its own scratch copy and build (default 1); the build jobs
#                of each are scripts/mutate.py's --build-jobs (default 4)
#
# The changes are the data of scripts/mutants/effects.py, run by scripts/mutate.py (which takes
# its other options too, see scripts/mutate.py --help). Each change is an exact text replacement
# that must match once. It prints one line a change, "caught" or "MISSED" (with the test that
# caught it), and a summary; the exit status is 0 only when every change was caught and every
# change still applies to the code. Too slow for the default test command (a build a change): run
# it after changing the commands or their tables.
set -euo pipefail
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0; fi
exec /usr/bin/python3 "$(dirname "$0")/mutate.py" --changes "$(dirname "$0")/mutants/effects.py" -j 1 "$@"
