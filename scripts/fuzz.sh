#!/bin/sh
# Builds the libFuzzer targets and runs each for a bounded time on its seed corpus.
#   FUZZ_SECONDS (default 20) per target.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
secs=${FUZZ_SECONDS:-20}
mkdir -p build
cmake --preset fuzz >build/fuzz.configure.log 2>&1 || { cat build/fuzz.configure.log; exit 1; }
cmake --build --preset fuzz
found=0
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== $name ($secs s)"
  "$f" -max_total_time="$secs" -print_final_stats=0 "$corpus" 2>&1 | tail -3
done
[ "$found" -eq 1 ] || echo "make fuzz: nothing yet"
