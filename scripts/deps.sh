#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Does nothing when every package is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make ccache clang-format
  qt6-base-dev libqt6sql6-sqlite qt6-multimedia-dev qt6-svg-dev qtkeychain-qt6-dev
  libgumbo-dev libseccomp-dev zlib1g-dev libxi-dev libx11-dev libxdamage-dev libxcb-res0-dev libsqlite3-dev libbenchmark-dev
  espeak-ng openssl ca-certificates
  pulseaudio pulseaudio-utils sox
  gnome-keyring dbus dbus-daemon
  xvfb openbox trayer xdotool imagemagick x11-utils
  at-spi2-core python3 python3-pyatspi
  fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm fetches the pinned recogniser source; a Node.js install from elsewhere brings its own npm.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "error: these Debian packages are missing and neither root nor sudo is available." >&2
  echo "Run this as an administrator, then try again:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
