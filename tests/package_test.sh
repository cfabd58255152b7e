#!/usr/bin/env bash
# The Debian package made by `cpack -G DEB` from a build: lintian finds no error in it, its
# AppStream metainfo and desktop entry validate, it holds exactly what the install puts in
# place and depends on the packages of the libraries the programs load. Run by root, it is
# installed with apt-get as a user would install it, the installed reader and its manual page
# work, and its removal leaves none of its files behind.
#
#   tests/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "package test: $*" >&2; exit 1; }
for tool in cpack dpkg-deb lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh tests installs it)"
done

work=$(mktemp -d)
installed=""
cleanup() {
  # A test that failed with the package in place takes it away again.
  if [ -n "$installed" ]; then apt-get remove -y -o DPkg::Lock::Timeout=300 qp67 >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/package/qp67_${version}_$(dpkg --print-architecture).deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
  || fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
[ -s "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"
chmod 644 "$deb"

# lintian, as a plain user when this is root (it would rather not run as root).
lint=(lintian --fail-on error)
if [ "$(id -u)" -eq 0 ] && id qp67-install-test >/dev/null 2>&1 && command -v runuser >/dev/null; then
  lint=(runuser -u qp67-install-test -- "${lint[@]}")
fi
"${lint[@]}" "$deb" >"$work/lintian.log" 2>&1 || fail "lintian finds errors: $(cat "$work/lintian.log")"

# The control fields: the dependencies come from the libraries the programs load.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libsdl2 libpng16 zlib1g libimagequant libc6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done

# The files: exactly those of an install into /usr, compared name by name.
DESTDIR=$work/staged cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$work/staged" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/install.list"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/package.list"
[ -s "$work/package.list" ] || fail "the package holds no file"
diff -u "$work/install.list" "$work/package.list" >"$work/lists.diff" \
  || fail "the package does not hold what the install does: $(cat "$work/lists.diff")"
for file in /usr/bin/qp67 /usr/bin/qpmake /usr/bin/qpplay "/usr/share/qp67/QP#67.EXE" /usr/share/man/man1/qp67.1.gz \
  /usr/share/applications/qp67.desktop /usr/share/icons/hicolor/scalable/apps/qp67.svg /usr/share/doc/qp67/README.md \
  /usr/share/doc/qp67/copyright; do
  grep -qxF "$file" "$work/package.list" || fail "the package lacks $file"
done
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/package.list") || fail "the package has no AppStream metainfo"

# What a software centre and a desktop read, as the package holds them.
dpkg-deb -x "$deb" "$work/unpacked"
appstreamcli validate --no-net "$work/unpacked$metainfo" >"$work/appstream.log" 2>&1 \
  || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q '<launchable type="desktop-id">qp67.desktop</launchable>' "$work/unpacked$metainfo" \
  || fail "the metainfo does not launch qp67.desktop"
desktop-file-validate "$work/unpacked/usr/share/applications/qp67.desktop" >"$work/desktop.log" 2>&1 \
  || fail "desktop-file-validate: $(cat "$work/desktop.log")"

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: passed (not root: the install with apt-get is left out)"
  exit 0
fi
if dpkg-query -W -f='${Status}' qp67 2>/dev/null | grep -q 'install ok installed'; then
  echo "package test: passed (qp67 is installed on this machine already: the install with apt-get is left out)"
  exit 0
fi

# One install at a time on this machine, whoever runs it.
exec 9>/tmp/qp67-package-test.lock
flock 9
# The folders the package's files go into, as they are before.
folders=$(xargs -d '\n' -n 1 dirname <"$work/package.list" | sort -u)
listing() { while IFS= read -r f; do if [ -d "$f" ]; then find "$f" -mindepth 1 -maxdepth 1; fi; done <<<"$folders" | sort; }
listing >"$work/before.list"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 \
  || fail "apt-get install failed: $(tail -n 20 "$work/apt.log")"
[ "$(/usr/bin/qp67 --version)" = "qp67 $version" ] || fail "the installed qp67 --version says $(/usr/bin/qp67 --version)"
[ "$(man -w qp67)" = /usr/share/man/man1/qp67.1.gz ] || fail "man qp67 finds $(man -w qp67)"
MANWIDTH=100 man qp67 2>/dev/null | grep -q 'qp67 \[OPTIONS\]' || fail "man qp67 shows no synopsis"
dpkg -L qp67 | sort | comm -13 - "$work/package.list" | grep . && fail "dpkg does not list these as the package's"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=300 qp67 >>"$work/apt.log" 2>&1 \
  || fail "apt-get remove failed: $(tail -n 20 "$work/apt.log")"
installed=""
# Nothing of it is left: no file of its list, and no new entry in its folders that no other
# package owns (another package installed meanwhile may add its own).
while IFS= read -r file; do [ ! -e "$file" ] || fail "$file is left after the removal"; done <"$work/package.list"
listing >"$work/after.list"
while IFS= read -r new; do
  dpkg -S "$new" >/dev/null 2>&1 || fail "$new is left after the removal"
done < <(comm -13 "$work/before.list" "$work/after.list")
echo "package test: passed"
