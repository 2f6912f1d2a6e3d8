#!/bin/bash
# Runs the benchmarks against the programs of an optimised build:
#   bench/run.sh BUILD_DIR        (make bench does this with build/release)
# Size and repeats come from QRN_BENCH_MIB and QRN_BENCH_REPEAT; see
# bench/README.md.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bench/run.sh BUILD_DIR" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
exec python3 "$top/bench/bench.py" "$build"
