#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmark need.
# Idempotent: packages already present are not touched, and apt is not called at all
# when nothing is missing.
set -euo pipefail

packages=(
  cmake g++ ninja-build
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  fonts-wqy-microhei
  libsqlite3-dev libpq-dev postgresql-15 time
  libgtest-dev
  xvfb xauth xdotool x11-utils imagemagick
  python3 python3-xlrd python3-xlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
