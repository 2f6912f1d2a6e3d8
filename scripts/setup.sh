#!/bin/bash
# Installs what a fresh Debian 12 machine lacks for building and testing QRN.
# Does nothing when everything is there already.
set -euo pipefail

packages=(cmake ninja-build g++ python3 googletest sqlite3
          g++-mingw-w64-i686 wine wine32:i386 xvfb xauth x11-apps x11-xserver-utils imagemagick)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
