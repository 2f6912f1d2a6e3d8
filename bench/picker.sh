#!/bin/sh
# Times QRN.EXE's database picker under Wine, from the menu key to the
# picker shown and filled, over 1 and 2,000 databases, and the exported
# picker from the call, full and compact, with their ratio (bench/picker_time.cc).
#   bench/picker.sh WIN32_BUILD_DIR [REPEAT]
# WIN32_BUILD_DIR holds QRN.EXE, QRN.SYS and LUMATEX.VTL (a MinGW build).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/picker.sh WIN32_BUILD_DIR [REPEAT]}" && pwd)
repeat=${2:-5}
work="$build/picker-bench"
rm -rf "$work"
mkdir -p "$work"
i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static \
  -o "$work/picker_time.exe" "$top/bench/picker_time.cc" -loleaut32 -lole32
cd "$build"
"$top/scripts/with-display" "$top/scripts/wine-run" "$work/picker_time.exe" \
  "Z:$(echo "$build/QRN.EXE" | tr / \\\\)" "Z:$(echo "$work" | tr / \\\\)" "$repeat"
rm -rf "$work"
