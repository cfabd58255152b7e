#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build, the reader and the tests need and this
# machine lacks. Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev zlib1g-dev console-setup-linux libpng-dev libimagequant-dev
  googletest libgtest-dev libbenchmark-dev
  libstorm-dev libopenmpt-dev openmpt123 python3-pil
  xvfb xauth help2man
  emscripten node-acorn nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: updating the package lists"
  $sudo apt-get update
  echo "setup: downloading and installing (apt shows each package as it goes)"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  echo "setup: done"
else
  echo "setup: every package the build needs is installed"
fi
