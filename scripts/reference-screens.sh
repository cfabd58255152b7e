#!/bin/bash
# Makes the reference screens of tests/screens/: the reader's frames from the screens' scripted
# runs over the test's own issue (tests/screens_test.cpp), written in place of the references.
# Each frame is still checked against the screens' geometry where the test draws it, and the
# run fails when one is off.
#
# Look at every new frame before you commit it: when the test finds a screen changed, it leaves
# the new frame, the reference and a difference image in build/default/screen-changes/.
#
# Usage: bash scripts/reference-screens.sh [NAME...]   (no name: every screen)
#        (NAME is a file name in tests/screens/ without .png, e.g. contents-left)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=$root/build/default/tests/qp_tests
if [ ! -x "$tests" ]; then
  echo "reference-screens.sh: build the tests first: cmake --preset default -DQP_TESTS=ON && cmake --build --preset default" >&2
  exit 1
fi
for name in "$@"; do
  case $name in
    *[!a-z0-9x-]*|'') echo "reference-screens.sh: '$name' is not a screen's name (see tests/screens/)" >&2; exit 1 ;;
  esac
done
names=${*:-all}
mkdir -p "$root/tests/screens"
QP_WRITE_SCREENS="$names" "$tests" --gtest_filter='ScreensIssue.*:*/Screens.*' --gtest_brief=1
if [ "$names" != all ]; then
  for name in "$@"; do
    [ -f "$root/tests/screens/$name.png" ] || { echo "reference-screens.sh: no screen is called $name" >&2; exit 1; }
  done
fi
echo "reference-screens.sh: written to tests/screens/: $names"
git -C "$root" status --short -- tests/screens
