#!/usr/bin/env bash
# Builds everything twice, a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under ctest in both; then
# a third build with ThreadSanitizer of only the tests that run threads (the
# stream's write-behind, the cancel of a running query, the split export),
# and runs those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
status=0
# The tests of the ThreadSanitizer build: their executables, and their names
# in ctest (Suite.Test). The sweeps that fail every system call in turn run
# hundreds of tool processes, each a few seconds under ThreadSanitizer (over
# 15 minutes in all): they stay in the other two builds; their threaded
# cases (a save written behind, failing part-way) run here.
tsan_targets=(test_filestream test_safe_save test_fault_sweep test_xlsexport_sqlite test_xlsx_book)
tsan_tests='^(FileStream|SafeSave|FaultSweep|XlsExportSQLite|XlsxBook)\.'
tsan_skipped='^FaultSweep\.(EveryCallOf|ALeftoverIsNamedOnEveryPath)|^XlsxBook\.(FillsASheetToItsBounds|MemoryStaysFlat)'
for variant in release sanitize tsan; do
  dir=build/$variant
  flags=()
  targets=()
  selection=()
  case $variant in
    sanitize) flags+=(-DXLS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DXLS_BUILD_BENCH=OFF) ;;
    tsan)
      flags+=(-DXLS_TSAN=ON -DXLS_BUILD_GUI=OFF -DXLS_BUILD_BENCH=OFF)
      targets+=(--target "${tsan_targets[@]}")
      selection+=(-R "$tsan_tests" -E "$tsan_skipped")
      ;;
  esac
  echo "== $variant build"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
  echo "== $variant tests"
  # halt_on_error: a race fails its test (ThreadSanitizer only warns by default).
  # --timeout: the hang guard of a test without one of its own (ctest's default,
  # 1500 s, is less than a fault sweep may take under the sanitizers on a busy machine).
  if ! (cd "$dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
        ctest --output-on-failure --timeout 3600 -j "$jobs" "${selection[@]}"); then
    status=1
  fi
done
exit $status
