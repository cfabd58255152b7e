#!/usr/bin/env bash
# Installs the build into a staging folder, stripped, and uses what was installed as a plain user
# would: the three programs and their one version, their manual pages, the documents, the
# desktop entry and icon, and the reader on the installed sample issue, saving into the user's
# own folder. Run by root, the user part runs as a plain user made for it (and the test is
# skipped, exit 77, when none can be made).
#
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "install test: $*" >&2; exit 1; }
skip() { echo "install test: skipped: $*" >&2; exit 77; }

# Who uses the install: this user, or, for root, a plain user of the test's own.
source "$(dirname "$0")/plain_user.sh"
plain_user "the installed reader"

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" --strip >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "the project's version is not in the build's cache"
for tool in qp67 qpmake qpplay; do
  [ -x "$stage/bin/$tool" ] || fail "bin/$tool is missing"
  # Stripped: no symbol table and no debugging information left.
  if readelf -S "$stage/bin/$tool" | grep -qE '\.symtab|\.debug_info'; then fail "bin/$tool is not stripped"; fi
  [ "$("$stage/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version is not the project's $version"
  page=$stage/share/man/man1/$tool.1.gz
  [ -s "$page" ] || fail "the manual page of $tool is missing"
  gzip -dc "$page" | grep -q "^\.TH \"*${tool^^}\"* .*$version" || fail "$tool.1 does not carry the version $version"
  shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null) || fail "man cannot show $tool.1"
  # The synopsis is the program's usage lines, one for each way to call it.
  synopsis=$(sed -n '/^SYNOPSIS/,/^[A-Z]/p' <<<"$shown")
  usages=$("$stage/bin/$tool" --help | sed -n 's/^\(Usage:\|  or:\) *//p')
  [ -n "$usages" ] || fail "$tool --help has no usage line"
  while IFS= read -r usage; do
    grep -qF -- "$usage" <<<"$synopsis" || fail "$tool.1's synopsis lacks '$usage'"
  done <<<"$usages"
  # The page is made from the program's --help: every option it prints is on the page.
  for option in $("$stage/bin/$tool" --help 2>&1 | grep -oE '^ +--[a-z0-9-]+' | tr -d ' '); do
    grep -qF -- "$option" <<<"$shown" || fail "$tool.1 lacks $option"
  done
  grep -q "^SEE ALSO" <<<"$shown" || fail "$tool.1 has no SEE ALSO"
done
# The documents the pages point to are installed.
for page in "$stage"/share/man/man1/*.1.gz; do
  for doc in $(MANWIDTH=200 man -l "$page" 2>/dev/null | grep -oE 'PREFIX/share/doc/qp67/[A-Z-]+\.md'); do
    [ -s "$stage/${doc#PREFIX/}" ] || fail "$(basename "$page") points to $doc, which is not installed"
  done
done
for doc in README.md SCRIPTS.md; do
  [ -s "$stage/share/doc/qp67/$doc" ] || fail "share/doc/qp67/$doc is missing"
done
[ -s "$stage/share/qp67/QP#67.EXE" ] || fail "the sample issue is missing"
grep -q '^Exec=qp67' "$stage/share/applications/qp67.desktop" || fail "the desktop entry is missing"
grep -q '^Icon=qp67$' "$stage/share/applications/qp67.desktop" || fail "the desktop entry names no icon"
[ -s "$stage/share/icons/hicolor/scalable/apps/qp67.svg" ] || fail "the icon is missing"

# The user's own folders.
home=$work/home
data_home=$work/data
mkdir "$home" "$data_home"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$home" "$data_home"
run() { (cd "$home" && "${as_user[@]}" env HOME="$home" XDG_DATA_HOME="$data_home" "$@"); }

# The installed issue is data: the reader, started with no magazine in a folder of the user's,
# finds the installed one and saves into the user's own folder for it, saying so once, even
# when the installed folder could be written (an install into ~/.local, or by root).
[ ${#as_user[@]} -eq 0 ] || chown -R "$user" "$stage/share/qp67"
out=$(run "$stage/bin/qp67" M 2>"$work/err") || fail "qp67 M failed: $(cat "$work/err")"
[ "$(grep -c "the reader's files go in " "$work/err")" = 1 ] || fail "no word of where the files go: $(cat "$work/err")"
saves=$(sed -n "s/.*the reader's files go in //p" "$work/err")
case $saves in "$data_home/qp67/qp67-QP#67-"*) ;; *) fail "the files go in $saves, not in the user's folder for the installed issue" ;; esac
[ -s "$saves/QP#67_1.S3M" ] && [ -s "$saves/QP#67_2.S3M" ] || fail "the module files are not in $saves"
[ "$(ls -A "$stage/share/qp67")" = "QP#67.EXE" ] || fail "a file was written into the installed issue: $(ls -A "$stage/share/qp67")"
case $out in *Ok.) ;; *) fail "the extraction did not end with Ok.: $out" ;; esac
[ ${#as_user[@]} -eq 0 ] || chown -R root "$stage/share/qp67"
chmod -R a-w "$stage/share/qp67"
# The folder is there now: a later start says nothing of it and still saves into it.
rm "$saves/QP#67_1.S3M"
again=$(run "$stage/bin/qp67" M 2>&1 >/dev/null)
[ -z "$again" ] || fail "a later start said more: $again"
[ -s "$saves/QP#67_1.S3M" ] || fail "a read-only install moved the files"
[ "$(ls "$data_home/qp67")" = "$(basename "$saves")" ] || fail "a second folder was made: $(ls "$data_home/qp67")"

# A whole run to the contents menu on the installed issue, its configuration in the user's folder.
printf '\x01\x00\x02\x4f\x00' > "$work/QP#67.CFG"
run cp "$work/QP#67.CFG" "$saves/QP#67.CFG"
printf 'wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nstate\nkey Esc\n' > "$work/menu.txt"
chmod 644 "$work/menu.txt"
state=$(run "$stage/bin/qp67" --headless --script "$work/menu.txt" 2>/dev/null) \
  || fail "the reader did not run to its end on the installed issue"
case $state in *"screen=menu"*) ;; *) fail "the reader did not reach the contents menu: $state" ;; esac
echo "install test: passed"
