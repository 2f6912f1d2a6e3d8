#!/bin/bash
# Builds the fuzz targets with clang's libFuzzer (and ASan/UBSan) and runs
# each for a while over its corpus. New inputs found go to build/fuzz/new-*;
# what a target finds goes to fuzz/crashes/ and the script goes on with the
# next target, naming at the end each target that found something.
# QRN_FUZZ_TARGETS picks targets, QRN_FUZZ_SECONDS the time of each (600),
# QRN_FUZZ_OUT the folder of the builds and logs (build/fuzz; two runs at
# once, one a core, each need their own).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${QRN_FUZZ_SECONDS:-600}
out=${QRN_FUZZ_OUT:-$top/build/fuzz}
mkdir -p "$out" "$top/fuzz/crashes"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)"; exit 1; }

# The sources each target runs through, instrumented for coverage; the rest
# of the core is built without it, as libFuzzer walks every instrumented
# edge after each input. Inputs are bounded to what the format needs.
declare -A sources=(
  [scan]="datafile/*.cc jobs/rebuildjob.cc jobs/verify.cc jobs/salvage.cc jobs/dbjob.cc"
  [btree]="btree/*.cc"
  [member]="datafile/*.cc jobs/member.cc jobs/dbjob.cc"
  [menu]="base/resfile.cc base/vttext.cc base/vtfile.cc"
  [skin]="skin/skinfile.cc"
)
declare -A max_len=([scan]=4096 [btree]=4096 [member]=4096 [menu]=8192 [skin]=8192)
all=(base/coding.cc base/errtext.cc base/fs.cc base/fs_posix.cc base/resfile.cc base/vtfile.cc
     base/vttext.cc datafile/*.cc btree/*.cc jobs/*.cc skin/skinfile.cc tests/support/memfs.cc)
sanitize=(-std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I"$top")

obj_name() { echo "$1" | tr / _ | sed 's/\.cc$/.o/'; }
# The core once without coverage; each target's own sources again with it.
plain=$out/obj-plain
mkdir -p "$plain"
for f in ${all[@]}; do
  clang++ "${sanitize[@]}" -c "$f" -o "$plain/$(obj_name "$f")" || exit 1
done

# ASan fills the first bytes of every allocation, which costs each input
# more than its checks do; the sanitizers' own checks stay as they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0}

found=()
for t in ${QRN_FUZZ_TARGETS:-scan btree member menu skin}; do
  echo "fuzz: building $t"
  objs_dir=$out/obj-$t
  rm -rf "$objs_dir"
  mkdir -p "$objs_dir"
  covered=" $(echo ${sources[$t]}) "
  objs=()
  build_ok=1
  for f in ${all[@]}; do
    if [[ "$covered" == *" $f "* ]]; then
      clang++ "${sanitize[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$objs_dir/$(obj_name "$f")" ||
        build_ok=0
      objs+=("$objs_dir/$(obj_name "$f")")
    else
      objs+=("$plain/$(obj_name "$f")")
    fi
  done
  if [ $build_ok = 0 ] || ! clang++ "${sanitize[@]}" -fsanitize=fuzzer "fuzz/fuzz_$t.cc" \
      "${objs[@]}" -o "$out/fuzz_$t"; then
    echo "fuzz: $t did not build"
    found+=("$t (did not build)")
    continue
  fi
  mkdir -p "$out/new-$t"
  echo "fuzz: running $t for ${secs}s"
  "$out/fuzz_$t" -max_total_time="$secs" -max_len="${max_len[$t]}" -print_final_stats=1 \
    -artifact_prefix="$top/fuzz/crashes/$t-" "$out/new-$t" "$top/fuzz/corpus/$t" \
    > "$out/$t.log" 2>&1
  rc=$?
  grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec' "$out/$t.log"
  if [ $rc -ne 0 ]; then
    echo "fuzz: $t found something (exit $rc): see $out/$t.log and fuzz/crashes/$t-*"
    grep -E 'ERROR|SUMMARY|Test unit written' "$out/$t.log" | head -n 5
    found+=("$t")
  fi
done
if [ ${#found[@]} -gt 0 ]; then
  echo "fuzz: found something: ${found[*]}"
  exit 1
fi
echo "fuzz: nothing found"
