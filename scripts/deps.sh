#!/usr/bin/env bash
# Installs the Debian packages that building and testing zinrun need, when
# they are missing. Uses sudo when not run as root. Besides the tool chain:
# libpng and SDL2 for the front ends, the console fonts that the ROM fonts
# are built from, the unicorn processor emulator for machine code, and for
# the front-end tests a virtual X server with window capture and key
# sending (xvfb, x11-apps, xdotool) and tmux; man-db and groff-base to
# render the manual page in the install test.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libcli11-dev
  zlib1g-dev libpng-dev libsdl2-dev console-data console-setup-linux
  libunicorn-dev libx11-dev xvfb x11-apps xdotool tmux groff-base man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
