#!/usr/bin/env bash
# Builds the program and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j "$(nproc)"
if [ ! -x build/release/app/XLSDemo ]; then
  echo "The program's window is not there yet: only the worksheet module and its tests are built."
  exit 0
fi
exec build/release/app/XLSDemo
