#!/bin/bash
# qrn verify --map on a real terminal (script(1) gives it one): coloured
# cells there, plain letters when NO_COLOR is set, when TERM is dumb and when
# the output is a pipe; and --map-file's picture read by an XML parser.
# Usage: map_terminal.sh QRN_PROGRAM
set -u
qrn=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # what, then the command's status
  if [ "$2" -ne 0 ]; then
    echo "FAILED: $1"
    fail=1
  fi
}

# Eight live records of 126 bytes, then 16 bytes no record covers: 1,024
# bytes, 16 a cell, the last cell damage only.
python3 - "$dir/MAP001.B01" <<'PY'
import struct, sys
marker = bytes([0x9F, 0x69, 0x6E, 0x0D, 0x0A, 0x1A])
data = b""
for i in range(8):
    payload = b"p" * 104
    key = ("K%d" % i).encode().ljust(12, b" ")
    data += payload + struct.pack("<i", len(payload) + 22) + key + marker
data += b"J" * 16
open(sys.argv[1], "wb").write(data)
PY
row_plain="[$(printf '#%.0s' {1..63})X]"
run_on_terminal() {  # environment settings, then a command run on a terminal
  env "$@" script -q -e -c "$qrn verify $dir/MAP001.B01 --map" /dev/null | tr -d '\r'
}

out=$(run_on_terminal -u NO_COLOR TERM=xterm)
grep -q $'\e\\[30;42m#' <<<"$out"
check "coloured cells on a terminal" $?
grep -q $'\e\\[1;37;41mX\e\\[0m]' <<<"$out"
check "the damaged cell in red" $?

for how in "TERM=xterm NO_COLOR=1" "-u NO_COLOR TERM=dumb"; do
  out=$(run_on_terminal $how)
  grep -qF "$row_plain" <<<"$out"
  check "plain letters with $how" $?
  ! grep -q $'\e' <<<"$out"
  check "no escape codes with $how" $?
done

out=$(TERM=xterm "$qrn" verify "$dir/MAP001.B01" --map | cat)
grep -qF "$row_plain" <<<"$out"
check "plain letters into a pipe" $?

"$qrn" verify "$dir/MAP001.B01" --map-file "$dir/map.svg" >/dev/null
check "--map-file" $?
python3 - "$dir/map.svg" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = "{http://www.w3.org/2000/svg}"
cells = root.find(ns + "g[@id='cells']")
assert cells is not None and len(cells) == 64, "64 cells"
titles = [r.find(ns + "title").text for r in cells]
assert titles[0].startswith("bytes 0 to "), titles[0]
assert titles[-1].endswith("damaged"), titles[-1]
assert root.find(ns + "g[@id='legend']") is not None and root.find(ns + "g[@id='scale']") is not None
PY
check "the picture is well-formed SVG with its cells, legend and scale" $?
exit $fail
