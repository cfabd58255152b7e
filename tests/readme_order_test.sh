#!/usr/bin/env bash
# The README's commands in the README's order, as a plain user on a tree of their own: the run
# command (bash scripts/run.sh, which builds and opens the magazine), then the install command
# into ~/.local, then the installed reader and its manual page; then the run command once more,
# which configures nothing and builds nothing when nothing changed. Run by root, it all runs
# as a plain user made for it (and the test is skipped, exit 77, when none can be made).
#
#   tests/readme_order_test.sh [SCRATCH_DIR]   (default: a temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
fail() { echo "README order: $*" >&2; exit 1; }
skip() { echo "README order: skipped: $*" >&2; exit 77; }

# The commands as the README gives them: the test runs what a reader of it types.
run_command="bash scripts/run.sh"
install_command="cmake --install build/default --prefix ~/.local --strip"
for command in "$run_command [PATH]" "$install_command"; do
  grep -qF -- "    $command" README.md || fail "the README no longer says '$command'"
done

source "$top/tests/plain_user.sh"
plain_user "the commands"

work=${1:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
chmod 755 "$work"
home=$work/home
tree=$home/qp67
mkdir -p "$tree"
# The project's files as a clone has them (what git tracks, and what is new and not ignored).
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$tree"
[ ${#as_user[@]} -eq 0 ] || chown -R "$user" "$home"

# A login's environment: none of this shell's (no compiler cache, no display, no build
# settings), the user's own home, and ~/.local/bin on the PATH as Debian's profile puts it.
as_plain_user() {
  (cd "$1" && shift && "${as_user[@]}" env -i HOME="$home" USER="${user:-$(id -un)}" LANG=C.UTF-8 \
    PATH="$home/.local/bin:/usr/local/bin:/usr/bin:/bin" "$@")
}

# 1. The run command. With M the reader writes the sample's music files and ends, with no window.
as_plain_user "$home" bash "$tree/scripts/run.sh" M >"$work/run.log" 2>&1 \
  || fail "the run command failed: $(tail -n 20 "$work/run.log")"
case $(tail -n 1 "$work/run.log") in *Ok.) ;; *) fail "the reader did not end with Ok.: $(tail -n 5 "$work/run.log")" ;; esac

# 2. The install command, from the tree's top as the README has it.
as_plain_user "$tree" bash -c "$install_command" >"$work/install.log" 2>&1 \
  || fail "the install command failed after the run command: $(tail -n 20 "$work/install.log")"
for file in bin/qp67 bin/qpmake bin/qpplay "share/qp67/QP#67.EXE" share/man/man1/qp67.1.gz share/man/man1/qpmake.1.gz \
  share/man/man1/qpplay.1.gz share/applications/qp67.desktop share/icons/hicolor/scalable/apps/qp67.svg \
  share/doc/qp67/README.md; do
  [ -s "$home/.local/$file" ] || fail "the install left out $file"
done

# 3. The installed reader, by its name on the PATH, started in the home folder: it opens the
# installed sample and says once where its files go; its manual page is found by name.
version=$(as_plain_user "$home" qp67 --version) || fail "the installed qp67 does not run"
[ "$version" = "qp67 $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/build/default/CMakeCache.txt")" ] \
  || fail "the installed qp67 says '$version'"
as_plain_user "$home" qp67 M >"$work/first.out" 2>"$work/first.err" || fail "the installed qp67 M failed: $(cat "$work/first.err")"
case $(tail -n 1 "$work/first.out") in *Ok.) ;; *) fail "the installed reader did not end with Ok." ;; esac
grep -q "the reader's files go in $home/.local/share/qp67/" "$work/first.err" \
  || fail "the installed reader did not say where its files go: $(cat "$work/first.err")"
page=$(as_plain_user "$home" man -w qp67) || fail "man finds no page for qp67"
[ "$page" = "$home/.local/share/man/man1/qp67.1.gz" ] || fail "man qp67 shows $page, not the installed page"
as_plain_user "$home" env MANWIDTH=100 man qp67 2>/dev/null | grep -q "qp67 \[OPTIONS\]" || fail "man qp67 shows no synopsis"

# 4. The run command again with nothing changed: no configure and nothing built, so the reader
# opens at once.
cache_before=$(stat -c %Y "$tree/build/default/CMakeCache.txt")
as_plain_user "$home" bash "$tree/scripts/run.sh" M >"$work/again.log" 2>&1 \
  || fail "the run command failed the second time: $(tail -n 20 "$work/again.log")"
! grep -q "configuring" "$work/again.log" || fail "the second run configured again: $(cat "$work/again.log")"
[ "$(stat -c %Y "$tree/build/default/CMakeCache.txt")" = "$cache_before" ] || fail "the second run rewrote the build's cache"
grep -q "ninja: no work to do" "$work/again.log" || fail "the second run built something: $(cat "$work/again.log")"
echo "README order: passed"
