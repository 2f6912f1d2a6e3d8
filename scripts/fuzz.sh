#!/bin/bash
# Builds the fuzz targets with clang's libFuzzer (and ASan/UBSan) and runs
# each for a while over its corpus. New inputs found go to build/fuzz/new-*;
# crashes to fuzz/crashes/. QRN_FUZZ_TARGETS picks targets, QRN_FUZZ_SECONDS the time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${QRN_FUZZ_SECONDS:-120}
out=$top/build/fuzz
mkdir -p "$out" "$top/fuzz/crashes"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)"; exit 1; }
core=(base/coding.cc base/errtext.cc base/fs.cc base/fs_posix.cc base/resfile.cc base/vtfile.cc
      base/vttext.cc datafile/*.cc btree/*.cc jobs/*.cc skin/skinfile.cc tests/support/memfs.cc)
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$top")
for t in ${QRN_FUZZ_TARGETS:-scan btree member menu skin}; do
  echo "fuzz: building $t"
  (cd "$top" && clang++ "${flags[@]}" "fuzz/fuzz_$t.cc" ${core[@]} -o "$out/fuzz_$t")
  mkdir -p "$out/new-$t"
  echo "fuzz: running $t for ${secs}s"
  "$out/fuzz_$t" -max_total_time="$secs" -max_len=65536 -artifact_prefix="$top/fuzz/crashes/$t-" \
    "$out/new-$t" "$top/fuzz/corpus/$t" 2>&1 | tail -n 3
done
