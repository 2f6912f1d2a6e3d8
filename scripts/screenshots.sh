#!/bin/bash
# Saves what users see into docs/: the main window, the About box, a failure
# box and a rebuild in progress, each taken from QRN.EXE running under Wine
# on a private Xvfb display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
win="$top/build/win32"
out="$top/docs"
work="$top/build/shots"
mkdir -p "$out" "$work"
[ -x "$top/build/native/bench/bench_gen" ] || { echo "screenshots: run make native first"; exit 1; }
[ -f "$win/QRN.EXE" ] || { echo "screenshots: run make win32 first"; exit 1; }

export WINEPREFIX="$top/build/wineprefix" WINEDEBUG=-all WINEARCH=win32
display=:77
Xvfb $display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
# A calm desktop behind the windows.
xsetroot -solid '#5B6B7A' 2>/dev/null || true

drive() { (cd "$win" && wine qrndrive.exe "$@" 2>/dev/null | tr -d '\r'); }
shot() {  # shot NAME RECT: crops the screen to RECT, with a margin
  local name=$1 rect=$2
  import -window root -display $display "$work/screen.png"
  IFS='x+' read -r w h x y <<<"$rect"
  local m=12
  convert "$work/screen.png" -crop "$((w + 2 * m))x$((h + 2 * m))+$((x - m))+$((y - m))" +repage \
    "$out/$name.png"
  echo "screenshots: docs/$name.png"
}
wait_for() {  # wait_for WHAT: until qrndrive finds it
  for _ in $(seq 1 100); do
    r=$(drive "$1") && [ -n "$r" ] && { echo "$r"; return 0; }
    sleep 0.2
  done
  return 1
}

# The main window, waiting for a command.
rm -f "$work"/*.B01 "$work"/*.I01
(cd "$work" && wine "$win/QRN.EXE" >/dev/null 2>&1 &)
rect=$(wait_for --rect-main); sleep 1
shot main-window "$rect"

# The About box over it.
drive --about >/dev/null; sleep 1
rect=$(wait_for --rect-box)
shot about-box "$rect"
drive --close >/dev/null || true
wineserver -w

# A rebuild that fails: the failure box.
printf 'not a data file, no record end marker anywhere in it...%.0s' $(seq 1 20) >"$work/QRN001.B01"
(cd "$work" && wine "$win/QRN.EXE" "$(winepath -w "$work/QRN001.B01")" >/dev/null 2>&1 &)
rect=$(wait_for --rect-box); sleep 1
shot failure-box "$rect"
wineserver -k || true
sleep 1

# A rebuild in progress, on a data file large enough to watch.
rm -f "$work/QRN001.B01"
"$top/build/native/bench/bench_gen" "$work/QRN001.B01" 400 7 >/dev/null
(cd "$work" && wine "$win/QRN.EXE" "$(winepath -w "$work/QRN001.B01")" >/dev/null 2>&1 &)
rect=$(wait_for --rect-main); sleep 1.5
shot rebuild-progress "$rect"
wineserver -w
rm -f "$work"/QRN001.* "$work"/QRNTMP.*
