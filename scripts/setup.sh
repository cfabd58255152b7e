#!/usr/bin/env bash
# Installs, from Debian packages, what this machine lacks for one purpose. Safe to run again: it
# installs nothing that is already there.
#
#   bash scripts/setup.sh [reader|web|tests]
#
#   reader (default)  building and running qp67, qpmake and qpplay, and installing them
#   web               the reader's build for a web browser too (Emscripten)
#   tests             everything the test command needs: the tests and benchmarks, the
#                     sanitizer build, the web build and the browser tests (with their one
#                     package from npm, the accessibility checker axe-core, in tests/web/), the
#                     Debian package's checks
set -euo pipefail

purpose=${1:-reader}

reader=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev zlib1g-dev console-setup-linux libpng-dev libimagequant-dev
  help2man
)
web=(emscripten node-acorn nodejs)
tests=(
  googletest libgtest-dev libbenchmark-dev
  libstorm-dev libopenmpt-dev openmpt123 python3-pil
  xvfb xauth man-db tidy
  chromium
  dpkg-dev lintian appstream desktop-file-utils tmux
)

case $purpose in
  reader) packages=("${reader[@]}") ;;
  web) packages=("${reader[@]}" "${web[@]}") ;;
  tests) packages=("${reader[@]}" "${web[@]}" "${tests[@]}") ;;
  *) echo "setup: usage: bash scripts/setup.sh [reader|web|tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  # sudo resets the environment, so the variable that keeps apt from asking questions in the
  # middle of the install goes through env, inside sudo.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo "${as_root[@]}"); fi
  echo "setup: updating the package lists"
  "${as_root[@]}" apt-get update
  echo "setup: downloading and installing (apt shows each package as it goes)"
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  echo "setup: done"
else
  echo "setup: every package for the $purpose set-up is installed"
fi

# The browser tests' checker of the page's accessibility, from the npm registry, at the version
# tests/web/package-lock.json names, into tests/web/node_modules.
if [ "$purpose" = tests ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  if [ -f "$here/tests/web/node_modules/axe-core/axe.min.js" ]; then
    echo "setup: the browser tests' npm packages are installed"
  else
    echo "setup: installing the browser tests' npm packages (axe-core) into tests/web/node_modules"
    (cd "$here/tests/web" && npm ci --no-audit --no-fund)
  fi
fi
