#!/bin/sh
# Builds the benchmarks (optimised, no sanitizers) and runs each; every figure is
# a ratio against a baseline measured in the same run. The summary lines of all
# programs are printed together at the end (and kept in build/bench/summary.txt).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
cmake --preset bench >build/bench.configure.log 2>&1 || { cat build/bench.configure.log; exit 1; }
cmake --build --preset bench
summary="$root/build/bench/summary.txt"
: >"$summary"
export ZVF_BENCH_SUMMARY="$summary"
found=0
failed=""
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  "$b" || failed="$failed $(basename "$b")"
done
[ "$found" -eq 1 ] || { echo "make bench: nothing yet"; exit 0; }
echo
echo "== make bench: summary =="
cat "$summary"
[ -z "$failed" ] || { echo "make bench: failed:$failed"; exit 1; }
