#!/usr/bin/env bash
# End to end: the real program in a real X server (Xvfb), driven like a user
# with xdotool: click the button, type a path into the save dialog, press
# Return; the saved file is read back by an independent reader; then the
# window is closed as a window manager's close button does, and the program
# must end with status 0.
#   save_from_window.sh PROGRAM TOOLS_DIR
set -u
program=$1
tools=$2

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
"$program" & pid=$!

fail() { echo "FAIL: $*"; exit 1; }

wait_for_window() {
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

main=$(wait_for_window '^Form1$') || fail "the main window did not appear"
sleep 0.5
# The button's centre: 288 + 129/2, 400 + 57/2 in the window.
xdotool mousemove --window "$main" 352 428 click 1
dialog=$(wait_for_window 'Save') || fail "the save dialog did not appear"
sleep 0.5
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 20 "$work/Typed"
xdotool key --window "$dialog" Return

for _ in $(seq 600); do [ -s "$work/Typed.XLS" ] && break; sleep 0.1; done
[ -f "$work/Typed.XLS" ] || fail "no file Typed.XLS was written ($(ls "$work"))"
sleep 0.3
size=$(stat -c %s "$work/Typed.XLS")
[ "$size" -eq 3052 ] || fail "Typed.XLS has $size bytes, not 3052"

out=$(/usr/bin/python3 "$tools/xls_dump.py" "$work/Typed.XLS")
first=$(sed -n 1p <<<"$out")
[ "$first" = $'SHEET\t1\t110\t2' ] || fail "xlrd read: $first"
cells=$(($(wc -l <<<"$out") - 1))
[ "$cells" -eq 202 ] || fail "xlrd read $cells non-empty cells, not 202"
grep -qP '^101\t1\ttext\t313030$' <<<"$out" || fail "cell (row 101, column 1) does not read 100"
kill -0 "$pid" 2>/dev/null || fail "the program ended after saving"

/usr/bin/python3 "$tools/close_window.py" "$main" || fail "could not ask the window to close"
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program still runs after its window was closed"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: the window saved Typed.XLS (3052 bytes, 202 non-empty cells as xlrd reads them) and closed with status 0"
exit 0
