#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop program need,
# and only those that are missing. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-websockets-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libgraphviz-dev
  fonts-liberation
)
# A display server for the desktop program where the machine has none.
# With it, the tools that drive the program and photograph it (scripts/desktop-screenshot.sh).
if [[ "${OHMORA_WITH_XVFB:-0}" == 1 ]]; then packages+=(xvfb xauth xdotool imagemagick); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
