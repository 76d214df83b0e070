#!/usr/bin/env bash
# Started with no display, the program says so in one line and exits with 1.
set -u
exe=$1
fail() { echo "FAIL: $*"; exit 1; }
for display in "" ":987"; do
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$exe" 2>&1 </dev/null)
  status=$?
  [ "$status" -eq 1 ] || fail "DISPLAY='$display': exit status $status, output: $out"
  if [ -z "$display" ]; then want="XLSDemo: cannot open a display (DISPLAY is not set)"
  else want="XLSDemo: cannot open display $display"; fi
  [ "$out" = "$want" ] || fail "DISPLAY='$display': got: $out"
done
echo "1 passed, 0 failed"
exit 0
