#!/bin/sh
# Builds the benchmarks (optimised, no sanitizers) and runs each; every figure is
# a ratio against a baseline measured in the same run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
cmake --preset bench >build/bench.configure.log 2>&1 || { cat build/bench.configure.log; exit 1; }
cmake --build --preset bench
found=0
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  "$b"
done
[ "$found" -eq 1 ] || echo "make bench: nothing yet"
