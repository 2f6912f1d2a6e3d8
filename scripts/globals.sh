#!/bin/sh
# Lists the process-wide mutable objects of QRN's own libraries: objects of
# static storage (globals and function-local statics) that live in writable
# memory, as the Windows build's linker sees them. Prints one per line and
# their number last.
#   scripts/globals.sh [build/win32]
set -e
build=${1:-build/win32}
nm=i686-w64-mingw32-nm
command -v "$nm" >/dev/null 2>&1 || nm=nm
for layer in base datafile btree jobs appcore cli skin foldertree picker app exports; do
  for lib in "$build/$layer"/libqrn_*.a; do
    [ -f "$lib" ] || continue
    "$nm" -C --defined-only "$lib" 2>/dev/null |
      awk -v layer="$layer" '$2 ~ /^[bBdD]$/ && $3 !~ /^\./ {
        $1 = ""; $2 = ""; sub(/^ +/, ""); print layer ": " $0 }'
  done
done | grep -v -e 'guard variable' -e 'vtable for' -e 'typeinfo' | sort -t: -k2 -u | sort > /tmp/qrn-globals.$$
cat /tmp/qrn-globals.$$
echo "$(wc -l < /tmp/qrn-globals.$$) process-wide mutable objects"
rm -f /tmp/qrn-globals.$$
