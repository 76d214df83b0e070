#!/usr/bin/env bash
# Remakes docs/window.png: the program's window as it opens, in a real X
# server (Xvfb), cut to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j "$(nproc)" --target XLSDemo
out=${1:-docs/window.png}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$out"
fi
build/release/app/XLSDemo & pid=$!
trap 'kill $pid 2>/dev/null' EXIT
for _ in $(seq 100); do
  id=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -1) && [ -n "$id" ] && break
  sleep 0.1
done
[ -n "${id:-}" ] || { echo "the window did not appear"; exit 1; }
sleep 1
import -window "$id" "$out"
echo "wrote $out"
