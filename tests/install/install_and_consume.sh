#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what it put there, then
# builds a small program against it twice (find_package(XLSFile), and
# pkg-config), runs it, and reads its worksheet back with xlrd.
#   install_and_consume.sh BUILD_DIR CONSUMER_DIR TOOLS_DIR "EXTRA_FLAGS" GUI(ON|OFF) API_LIST SOVERSION
set -euo pipefail
build=$1 consumer=$2 tools=$3 flags=$4 gui=$5 api=$6 soversion=$7
work=$(mktemp -d /tmp/xlsinstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

real=libxlsfile.so.$soversion.0
lib=$(dirname "$(find "$prefix" -name "$real" | head -1)")
[ -d "$lib" ] || fail "$real not installed"
for f in "$real" "libxlsfile.so.$soversion" libxlsfile.so libxlsfile.a cmake/XLSFile/XLSFileConfig.cmake \
         cmake/XLSFile/XLSFileConfigVersion.cmake cmake/XLSFile/XLSFileTargets.cmake pkgconfig/xlsfile.pc; do
  [ -e "$lib/$f" ] || fail "not installed: $lib/$f"
done
# The module's header and the core's, and none of the form layer's.
installed=$(cd "$prefix/include/xlsfile" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "SheetNames.h XLSFile.h XLSWorkbook.h platform/Classes.h platform/DB.h platform/DateUtils.h platform/MemDataSet.h \
platform/StringCells.h platform/SysUtils.h " ] || fail "installed headers: $installed"
[ -x "$prefix/bin/xlsexport" ] || fail "xlsexport not installed"
if [ "$gui" = ON ]; then
  [ -x "$prefix/bin/XLSDemo" ] || fail "XLSDemo not installed"
  desktop-file-validate "$prefix/share/applications/xlsdemo.desktop" || fail "the desktop entry is not valid"
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/xlsdemo.svg" || fail "no SVG icon"
fi
soname=$(readelf -d "$lib/$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libxlsfile.so.$soversion" ] || fail "SONAME is '$soname'"
# The export table: the public API list, both ways.
bash "$(dirname "$0")/../e2e/check_exports.sh" "$lib/$real" "$api" || fail "the library's export table"

expected=$(printf '%s\n' "SHEET	1	3	3" \
  "0	0	text	6974656d" "1	0	text	546565" "2	0	text	436166c3a9" \
  "0	1	text	7072696365" "1	1	number	2.5" "2	1	number	3.25" \
  "0	2	text	736f6c64" "1	2	date	45292.0" "2	2	date	45351.0")
run_and_read() {  # PROGRAM NAME
  local out=$work/$2.xls said
  said=$("$1" "$out") || fail "$2 exited with $?"
  [ "$said" = "Cannot create file /no-such-folder/prices.xls: No such file or directory" ] || fail "$2 said: $said"
  local read
  read=$(/usr/bin/python3 "$tools/xls_dump.py" --as-read "$out")
  [ "$read" = "$expected" ] || fail "$2's worksheet reads back as: $read"
  read=$(/usr/bin/python3 -c 'import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
print(*[s.name + " " + str(s.nrows) + " " + s.cell_value(2, 0) for s in b.sheets()])' "$out.book")
  [ "$read" = "Prices 3 Café Цены 3 Café" ] || fail "$2's workbook reads back as: $read"
  # The same table a record per call: the price of Café an INTEGER, 3.
  read=$(/usr/bin/python3 "$tools/xls_dump.py" --as-read "$out.records")
  [ "$read" = "${expected/2	1	number	3.25/2	1	number	3.0}" ] || fail "$2's records read back as: $read"
  echo "ok: $2"
}

# find_package(XLSFile): shared and static.
cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" \
  > "$work/configure.log" || { cat "$work/configure.log"; fail "configure the consumer"; }
cmake --build "$work/cmake" > "$work/build.log" || { cat "$work/build.log"; fail "build the consumer"; }
run_and_read "$work/cmake/consumer" cmake-shared
run_and_read "$work/cmake/consumer_static" cmake-static
uses=$(ldd "$work/cmake/consumer" | grep libxlsfile || true)
grep -q "libxlsfile.so.$soversion => $lib/" <<<"$uses" || fail "the consumer does not use the installed library: $uses"

# pkg-config, as a plain compiler line.
export PKG_CONFIG_PATH=$lib/pkgconfig
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 $flags "$consumer/main.cpp" $(pkg-config --cflags --libs xlsfile) -o "$work/pc-consumer" \
  || fail "build with pkg-config"
LD_LIBRARY_PATH=$lib run_and_read "$work/pc-consumer" pkg-config
exit 0
