#!/usr/bin/env bash
# Builds everything twice, a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under ctest in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
status=0
for variant in release sanitize; do
  dir=build/$variant
  flags=()
  if [ "$variant" = sanitize ]; then
    flags+=(-DXLS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DXLS_BUILD_BENCH=OFF)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs"); then
    status=1
  fi
done
exit $status
