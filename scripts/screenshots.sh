#!/bin/bash
# Saves what users see into docs/: the main window, the About box, a failure
# box, a rebuild in progress, a check's report with its map, and the pickers and boxes of the menu commands,
# each taken from QRN.EXE running under Wine on a private Xvfb display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
win="${QRN_WIN32:-$top/build/win32}"
native="${QRN_NATIVE:-$top/build/native}"
out="$top/docs"
work="$top/build/shots"
mkdir -p "$out" "$work"
[ -x "$native/bench/bench_gen" ] || { echo "screenshots: run make native first"; exit 1; }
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

# A command line QRN does not understand: the box that tells how to start it.
(cd "$work" && wine "$win/QRN.EXE" /X >/dev/null 2>&1 &)
rect=$(wait_for --rect-box); sleep 1
shot usage-box "$rect"
wineserver -k || true
sleep 1

# A rebuild in progress, on a data file large enough to watch.
rm -f "$work/QRN001.B01"
"$native/bench/bench_gen" "$work/QRN001.B01" 400 7 >/dev/null
(cd "$work" && wine "$win/QRN.EXE" "$(winepath -w "$work/QRN001.B01")" >/dev/null 2>&1 &)
rect=$(wait_for --rect-main); sleep 1.5
shot rebuild-progress "$rect"
wineserver -w

# Escape during a rebuild: the question whether to stop it.
(cd "$work" && wine "$win/QRN.EXE" "$(winepath -w "$work/QRN001.B01")" >/dev/null 2>&1 &)
wait_for --rect-main >/dev/null; sleep 0.5
drive --escape >/dev/null
rect=$(wait_for --rect-box); sleep 0.5
shot stop-question "$rect"
drive --press '&Stop' >/dev/null || true
wineserver -w
rm -f "$work"/QRN001.* "$work"/QRNTMP.*

# The menu commands: each command's picker, the rebuild's question and the
# box of a library member that fails.
lib="$work/lib"
rm -rf "$lib" && mkdir -p "$lib"
"$native/bench/bench_gen" "$lib/QRN001.B01" 1 7 >/dev/null
rm -f "$lib"/*.keys
cp "$lib/QRN001.B01" "$lib/QRN001.BAK"
cp "$lib/QRN001.B01" "$lib/QRN002.B01"
# A database with a damaged stretch between two runs of the same records.
{ cat "$lib/QRN001.B01"; printf 'these bytes were overwritten by a failing disk...'; cat "$lib/QRN001.B01"; } >"$lib/QRN003.B01"
: >"$lib/QRN100.B01"
printf 'Order 17 went out on Monday.\r\n' >"$lib/NOTES.TXT"
printf 'item;price\r\nbolt;0.20\r\n' >"$lib/PRICES.CSV"
printf 'too long a name for a member\r\n' >"$lib/OVERLONG_MEMBER_NAME.TXT"
(cd "$lib" && wine "$win/QRN.EXE" >/dev/null 2>&1 &)
wait_for --rect-main >/dev/null; sleep 1
pick() {  # pick NAME...: chooses in the picker once it is open and filled
  wait_for --rect-picker >/dev/null; sleep 1.5
  drive --pick "$@" >/dev/null
}
picker_shot() {  # picker_shot NAME: the picker that is open now
  sleep 1.5
  shot "$1" "$(wait_for --rect-picker)"
}
drive --command 101 >/dev/null
picker_shot picker-rebuild
drive --pick QRN001.B01 >/dev/null; sleep 1
shot confirm-rebuild "$(wait_for --rect-box)"
drive --press Cancel >/dev/null; sleep 0.5
# The check of the damaged database: its report with the map.
drive --command 103 >/dev/null
pick QRN003.B01
rect=$(wait_for --rect-box); sleep 1
shot check-report "$rect"
drive --press Close >/dev/null; sleep 1
# The rebuild of the damaged database: the report box, then the status line.
drive --command 101 >/dev/null
pick QRN003.B01
wait_for --rect-box >/dev/null
drive --press '&Rebuild' >/dev/null; sleep 2
shot rebuild-report "$(wait_for --rect-box)"
drive --press OK >/dev/null; sleep 2
shot main-window-report "$(wait_for --rect-main)"
drive --command 102 >/dev/null
picker_shot picker-reindex
drive --pick QRN002.B01 >/dev/null; sleep 2
shot reindex-report "$(wait_for --rect-box)"
drive --press OK >/dev/null; sleep 1
drive --command 201 >/dev/null
picker_shot picker-library
pick QRN100.B01
picker_shot picker-add
drive --pick NOTES.TXT OVERLONG_MEMBER_NAME.TXT PRICES.CSV >/dev/null; sleep 1
shot member-failure-box "$(wait_for --rect-box)"
drive --press '&Go on' >/dev/null; sleep 1
shot member-summary-box "$(wait_for --rect-box)"
drive --press OK >/dev/null; sleep 1
# Delete asks first.
drive --command 203 >/dev/null
pick QRN100.B01; sleep 1
pick NOTES.TXT PRICES.CSV
shot delete-question "$(wait_for --rect-box)"
drive --press Cancel >/dev/null; sleep 0.5
# Extract asks before it replaces the file of the member's name.
drive --command 202 >/dev/null
pick QRN100.B01; sleep 1
pick NOTES.TXT
shot replace-question "$(wait_for --rect-box)"
drive --press Cancel >/dev/null; sleep 1
for c in 202:picker-extract 203:picker-delete 204:picker-update; do
  drive --command "${c%%:*}" >/dev/null
  pick QRN100.B01
  picker_shot "${c#*:}"
  drive --cancel >/dev/null; sleep 0.5
done
drive --close >/dev/null || true
wineserver -w
