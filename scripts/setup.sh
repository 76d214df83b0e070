#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmark need,
# and the npm package of the tests' JavaScript reader (SheetJS, pinned in
# tests/tools/sheetjs/package-lock.json).
# Idempotent: packages already present are not touched, and apt is not called at all
# when nothing is missing.
set -euo pipefail

packages=(
  cmake g++ ninja-build
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  fonts-wqy-microhei
  libsqlite3-dev sqlite3 libpq-dev postgresql-15 time
  libmariadb-dev mariadb-server mariadb-client
  unixodbc-dev odbc-postgresql odbc-mariadb libsqliteodbc
  libunistring-dev zlib1g-dev poppler-utils unzip
  libgtest-dev
  xvfb xauth xdotool x11-utils imagemagick
  dpkg-dev file desktop-file-utils pkgconf lintian man-db groff-base bsdextrautils
  python3 python3-xlrd python3-xlib
  ca-certificates
)

# The independent readers the tests read worksheets back with, installed
# without their recommendations (LibreOffice's would be a desktop, pandas'
# a scientific stack): Gnumeric, LibreOffice, olefile (the compound file),
# pandas (its format check), Apache POI with a JDK to build its small reader;
# xlwt makes a workbook fixture that the readers' harness is checked on.
readers=(gnumeric libreoffice-calc-nogui python3-olefile python3-pandas python3-xlwt
         libapache-poi-java openjdk-17-jdk-headless)
# Node.js for SheetJS, unless the machine has it already.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then readers+=(nodejs npm); fi

missing_of() {
  for p in "$@"; do
    if ! grep -q "install ok installed" <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)"; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_readers < <(missing_of "${readers[@]}")

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_readers[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]} ${missing_readers[*]}"
  apt update -qq
  if [ ${#missing[@]} -gt 0 ]; then apt install -y -qq "${missing[@]}"; fi
  if [ ${#missing_readers[@]} -gt 0 ]; then apt install -y -qq --no-install-recommends "${missing_readers[@]}"; fi
fi

sheetjs="$(dirname "$0")/../tests/tools/sheetjs"
if [ ! -f "$sheetjs/node_modules/xlsx/package.json" ]; then
  echo "setup: installing SheetJS from the npm registry"
  # A Node.js built with its own certificates (not Debian's) trusts only
  # those: let it trust the system's too, where a network adds its own authority.
  NODE_EXTRA_CA_CERTS=${NODE_EXTRA_CA_CERTS:-/etc/ssl/certs/ca-certificates.crt} \
    npm ci --prefix "$sheetjs" --no-audit --no-fund --loglevel=error
fi
