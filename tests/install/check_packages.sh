#!/usr/bin/env bash
# Makes the Debian packages from a build (cpack -G DEB) and checks each one's
# files and dependencies, and that lintian finds nothing to warn of.
#   check_packages.sh BUILD_DIR SOVERSION
set -euo pipefail
build=$1
so=$2
lib=libxlsfile$so
work=$(mktemp -d /tmp/xlsdeb.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }

deb() { ls "$work"/out/"$1"_*.deb 2>/dev/null | head -1; }
has_file() {  # PACKAGE PATH
  grep -qx -- "$2" <<<"$(dpkg-deb -c "$(deb "$1")" | awk '{print $6}')" || fail "$1 lacks $2"
}
depends_on() {  # PACKAGE DEPENDENCY...
  local depends
  depends=$(dpkg-deb -f "$(deb "$1")" Depends)
  shift
  for d in "$@"; do grep -q -- "$d" <<<"$depends" || fail "no dependency on $d in: $depends"; done
}

for p in xlsdemo $lib libxlsfile-dev; do
  [ -n "$(deb $p)" ] || fail "no package $p"
  echo "== $p: $(dpkg-deb -f "$(deb $p)" Depends)"
done

has_file xlsdemo ./usr/bin/XLSDemo
has_file xlsdemo ./usr/bin/xlsexport
has_file xlsdemo ./usr/share/applications/xlsdemo.desktop
has_file xlsdemo ./usr/share/icons/hicolor/scalable/apps/xlsdemo.svg
has_file xlsdemo ./usr/share/man/man1/xlsexport.1.gz
has_file xlsdemo ./usr/share/man/man1/XLSDemo.1.gz
has_file xlsdemo ./usr/share/bash-completion/completions/xlsexport
for p in xlsdemo $lib libxlsfile-dev; do
  has_file $p ./usr/share/doc/$p/copyright
  has_file $p ./usr/share/doc/$p/changelog.gz
done
depends_on xlsdemo libc6 libstdc++6 libqt6widgets6 libqt6charts6 libsqlite3-0 libpq5
recommends=$(dpkg-deb -f "$(deb xlsdemo)" Recommends)
for r in libmariadb3 libodbc2; do
  grep -q $r <<<"$recommends" || fail "xlsdemo does not recommend $r: $recommends"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
has_file $lib ./usr/lib/$multiarch/libxlsfile.so.$so.0
has_file $lib ./usr/lib/$multiarch/libxlsfile.so.$so
grep -qx "libxlsfile $so $lib (= 1.0)" <<<"$(dpkg-deb -I "$(deb $lib)" shlibs)" || fail "$lib: no shlibs entry"
grep -qx "activate-noawait ldconfig" <<<"$(dpkg-deb -I "$(deb $lib)" triggers)" || fail "$lib: no ldconfig trigger"
depends_on $lib libc6 libstdc++6
if grep -q '/include/' <<<"$(dpkg-deb -c "$(deb $lib)")"; then fail "headers in $lib"; fi

has_file libxlsfile-dev ./usr/lib/$multiarch/libxlsfile.so
has_file libxlsfile-dev ./usr/lib/$multiarch/libxlsfile.a
has_file libxlsfile-dev ./usr/include/xlsfile/XLSFile.h
has_file libxlsfile-dev ./usr/include/xlsfile/platform/DB.h
has_file libxlsfile-dev ./usr/lib/$multiarch/cmake/XLSFile/XLSFileConfig.cmake
has_file libxlsfile-dev ./usr/lib/$multiarch/pkgconfig/xlsfile.pc
depends_on libxlsfile-dev $lib
# Stripped, described, with shlibs, trigger, copyright and changelog: lintian
# has nothing to say (no tag is overridden).
lintian --fail-on error,warning "$work"/out/*.deb > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi
echo "ok: three packages, lintian clean"
