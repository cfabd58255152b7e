#!/usr/bin/env bash
# Installs the build into a staging folder and uses what was installed as a user would: the
# three programs, their manual pages, the desktop entry and icon, and the reader on the
# installed, read-only sample issue, saving into the user's own folder.
#
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
stage=$work/stage
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage" >/dev/null

for tool in qp67 qpmake qpplay; do
  [ -x "$stage/bin/$tool" ] || fail "bin/$tool is missing"
  page=$stage/share/man/man1/$tool.1
  [ -s "$page" ] || fail "the manual page of $tool is missing"
  # The page is made from the program's --help: every option it prints is on the page.
  for option in $("$stage/bin/$tool" --help 2>&1 | grep -oE '^ +--[a-z0-9-]+' | tr -d ' '); do
    grep -q -- "${option//-/\\\\-}" "$page" || grep -q -- "$option" "$page" || fail "$tool.1 lacks $option"
  done
done
[ -s "$stage/share/qp67/QP#67.EXE" ] || fail "the sample issue is missing"
grep -q '^Exec=qp67' "$stage/share/applications/qp67.desktop" || fail "the desktop entry is missing"
grep -q '^Icon=qp67$' "$stage/share/applications/qp67.desktop" || fail "the desktop entry names no icon"
[ -s "$stage/share/icons/hicolor/scalable/apps/qp67.svg" ] || fail "the icon is missing"

# The installed issue is data: the reader, started with no magazine in a folder of the user's,
# finds the installed one and saves into the user's own folder for it, saying so once, even
# when the installed folder could be written (an install into ~/.local, or by root).
mkdir "$work/home" "$work/data"
data_home=$work/data
out=$(cd "$work/home" && XDG_DATA_HOME=$data_home "$stage/bin/qp67" M 2>"$work/err") || fail "qp67 M failed: $(cat "$work/err")"
[ "$(grep -c "the reader's files go in " "$work/err")" = 1 ] || fail "no word of where the files go: $(cat "$work/err")"
saves=$(sed -n "s/.*the reader's files go in //p" "$work/err")
case $saves in "$data_home/qp67/qp67-QP#67-"*) ;; *) fail "the files go in $saves, not in the user's folder for the installed issue" ;; esac
[ -s "$saves/QP#67_1.S3M" ] && [ -s "$saves/QP#67_2.S3M" ] || fail "the module files are not in $saves"
[ ! -e "$stage/share/qp67/QP#67_1.S3M" ] || fail "a file was written into the installed issue"
case $out in *Ok.*) ;; *) fail "the extraction did not end with Ok.: $out" ;; esac
chmod -R a-w "$stage/share/qp67"
again=$(cd "$work/home" && XDG_DATA_HOME=$data_home "$stage/bin/qp67" M 2>&1 >/dev/null)
[ "$(sed -n "s/.*the reader's files go in //p" <<<"$again")" = "$saves" ] || fail "a read-only install moved the files: $again"

# A whole run to the contents menu on the installed issue, its configuration in the user's folder.
printf '\x01\x00\x02\x4f\x00' > "$saves/QP#67.CFG"
printf 'wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nstate\nkey Esc\n' > "$work/menu.txt"
state=$(cd "$work/home" && XDG_DATA_HOME=$data_home "$stage/bin/qp67" --headless --script "$work/menu.txt" 2>/dev/null) \
  || fail "the reader did not run to its end on the installed issue"
case $state in *"screen=menu"*) ;; *) fail "the reader did not reach the contents menu: $state" ;; esac
echo "install test: passed"
