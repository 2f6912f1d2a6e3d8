#!/bin/bash
# What `make run` shows: a numbered set of two databases is made in
# build/demo (QRN001.B01, small and worn; QRN002.B01, a library of text
# files), looked at, rebuilt as a set, and looked at again, by the native
# program and by the Windows one under Wine; then the library's members are
# listed, extracted, added, updated and deleted. Stops with a non-zero status
# at the first step that fails.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
qrn="$top/build/native/qrn"
win="$top/build/win32/QRNCLI.EXE"
demo="$top/build/demo"

step() {
  echo
  echo "=== $*"
}

fail() {
  echo "demo: $*" >&2
  exit 1
}

[ -x "$qrn" ] || fail "$qrn is missing: run 'make native' first"

step "making the demo databases in build/demo"
rm -rf "$demo"
mkdir -p "$demo"
python3 "$top/scripts/make_demo_db.py" "$demo"

step "qrn verify QRN001.B01 (before the rebuild: damage, and no index yet)"
"$qrn" verify "$demo/QRN001.B01"

# QRN.EXE rebuilds the numbered set given on its command line, showing its
# window with the progress bar, and ends by itself. The mask is QRN's to
# expand, not the shell's. The temporary file goes to the current directory,
# so QRN runs inside build/demo.
exe="$top/build/win32/QRN.EXE"
if [ -f "$exe" ]; then
  target="$(cd "$demo" && WINEPREFIX="$top/build/wineprefix" winepath -w . 2>/dev/null | tr -d '\r')"
  target="${target%\\}\\*.B01"
  [ "$target" != '\*.B01' ] || target='*.B01'
  step "QRN.EXE $target (the window, under Wine; it ends by itself)"
  rc=0
  (cd "$demo" && "$top/scripts/wine-run" "$exe" "$target" 2>"$demo/wine-stderr.txt") || rc=$?
  grep -v '^X connection to .* broken' "$demo/wine-stderr.txt" >&2 || true
  rm -f "$demo/wine-stderr.txt"
  echo "QRN.EXE exited with code $rc"
  [ "$rc" -eq 0 ] || fail "QRN.EXE exited $rc"
else
  step "qrn rebuild '$demo/*.B01' (in build/demo; QRN.EXE is not built)"
  (cd "$demo" && "$qrn" rebuild "$demo/*.B01")
fi
ls -l "$demo"
[ ! -e "$demo/QRNTMP.B01" ] || fail "the rebuild left its temporary file behind"

for db in QRN001.B01 QRN002.B01; do
  step "qrn verify $db (after the rebuild)"
  "$qrn" verify "$demo/$db"
  # The rebuilt database must be clean: no damage, the index matching the data.
  "$qrn" verify "$demo/$db" --json | python3 -c '
import json, sys
r = json.load(sys.stdin)
bad = []
if r["scan_code"] != 0: bad.append("scan code %d" % r["scan_code"])
if r["index_code"] != 0: bad.append("index code %d" % r["index_code"])
if r["damage"]: bad.append("%d damaged stretches" % len(r["damage"]))
if r["mismatch_count"]: bad.append("%d index entries do not match" % r["mismatch_count"])
if r["index_keys"] != r["kept"] - r["duplicate_keys"]:
    bad.append("%d keys for %d live records" % (r["index_keys"], r["kept"] - r["duplicate_keys"]))
if bad:
    sys.exit("demo: %s: %s" % (sys.argv[1], "; ".join(bad)))
print("check: clean, %d keys, the index matches the data" % r["index_keys"])
' "$db"
done

step "qrn keys QRN001.B01 --values (key, then where its record ends)"
"$qrn" keys "$demo/QRN001.B01" --values

step "QRNCLI.EXE verify QRN001.B01 (the Windows build, under Wine)"
if [ -f "$win" ]; then
  # A relative name, resolved in build/demo, spares converting the path.
  # Xvfb's goodbye on stderr is noise; anything else is shown.
  rc=0
  win_out=$(cd "$demo" && "$top/scripts/wine-run" "$win" verify QRN001.B01 \
    2>"$demo/wine-stderr.txt") || rc=$?
  win_out=$(printf '%s\n' "$win_out" | tr -d '\r')
  grep -v '^X connection to .* broken' "$demo/wine-stderr.txt" >&2 || true
  rm -f "$demo/wine-stderr.txt"
  printf '%s\n' "$win_out"
  [ "$rc" -eq 0 ] || fail "QRNCLI.EXE verify exited $rc"
  # Both programs must read the database alike (free space may move between
  # runs, and each names the files by its own full path).
  native_out=$(cd "$demo" && "$qrn" verify QRN001.B01)
  alike() { grep -v '^free space' | sed -E 's#[^ ]*[/\\](QRN001\.[A-Z0-9]+)#\1#g'; }
  if [ "$(alike <<<"$win_out")" = "$(alike <<<"$native_out")" ]; then
    echo "check: the same report as the native program's"
  else
    fail "QRNCLI.EXE and qrn report differently"
  fi
else
  echo "skipped: $win is missing (make win32 builds it)"
fi

step "the library QRN002.B01: files kept as members of a database"
mkdir -p "$demo/files" "$demo/out"
(cd "$demo" && "$qrn" list QRN002.B01)
(cd "$demo" && "$qrn" extract QRN002.B01 out/README.TXT out/NOTES.TXT)
grep -q 'VERSION  2' "$demo/out/NOTES.TXT" || fail "the extracted NOTES.TXT is not its update"
echo "check: NOTES.TXT comes out as its update"
printf 'kept by hand\n' >"$demo/out/README.TXT"
rc=0
(cd "$demo" && "$qrn" extract QRN002.B01 out/README.TXT) || rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$demo/out/README.TXT")" = "kept by hand" ] ||
  fail "an extract wrote over an existing file without --replace"
echo "check: without --replace an existing file is left as it is"
(cd "$demo" && "$qrn" extract QRN002.B01 out/README.TXT --replace)
printf 'Order 17 went out on Monday.\n' >"$demo/files/order.txt"
printf 'item;price\nbolt;0.20\n' >"$demo/files/prices.csv"
(cd "$demo" && "$qrn" add QRN002.B01 files/order.txt files/prices.csv)
printf 'Order 17 went out on Tuesday.\n' >"$demo/files/order.txt"
(cd "$demo" && "$qrn" update QRN002.B01 files/order.txt && "$qrn" delete QRN002.B01 FAQ.TXT)
(cd "$demo" && "$qrn" extract QRN002.B01 out/ORDER.TXT)
cmp -s "$demo/files/order.txt" "$demo/out/order.txt" || fail "the extracted member differs"
(cd "$demo" && "$qrn" rebuild QRN002.B01)
members=$(cd "$demo" && "$qrn" list QRN002.B01 | cut -f1 | tr '\n' ' ')
echo "members: $members"
[ "$members" = "CHANGES.TXT CONFIG.INI CONTACTS.CSV INSTALL.TXT LICENSE.TXT NOTES.TXT ORDER.TXT PRICES.CSV README.TXT SAMPLES.TXT SETUP02.BAT TOOLS.TXT " ] ||
  fail "the rebuilt library does not hold the members it should"
echo "check: the extracted member is the updated file; a rebuild keeps every member"

step "QRN001.B01 is no library: its records are not files"
rc=0
(cd "$demo" && "$qrn" list QRN001.B01) || rc=$?
[ "$rc" -eq 1 ] || fail "qrn list QRN001.B01 exited $rc"

step "done"
