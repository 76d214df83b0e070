#!/usr/bin/env bash
# Configures and builds the project with -DXLS_BUILD_GUI=OFF where Qt cannot
# be found, checks that nothing it built links Qt, and runs its quick tests.
#   build_without_qt.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d /tmp/xlsnoqt.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake -S "$src" -B "$work" -G Ninja -DXLS_BUILD_GUI=OFF -DXLS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON > "$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work" -j "$(nproc)" > "$work/build.log" || { tail -50 "$work/build.log"; fail "build"; }
[ ! -e "$work/app/XLSDemo" ] || fail "the program was built without Qt?"
for f in "$work"/xlsexport/xlsexport "$work"/xlsfile/libxlsfile.so "$work"/tests/test_*; do
  [ -x "$f" ] || [ -f "$f" ] || continue
  if grep -qi 'libQt' <<<"$(ldd "$f")"; then fail "$f links Qt"; fi
done
# The database clients are loaded when a query of theirs is made, never at start.
if grep -Eq 'libpq|libmariadb|libodbc' <<<"$(ldd "$work/xlsexport/xlsexport")"; then fail "xlsexport links a database client"; fi
# The quick tests of what was built (readers and servers are tested elsewhere).
(cd "$work" && ctest -j "$(nproc)" -E 'FourReaders|Conformance|Install|Package|Build' > "$work/ctest.log") \
  || { tail -40 "$work/ctest.log"; fail "tests"; }
tail -3 "$work/ctest.log"
