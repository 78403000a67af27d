#!/bin/sh
# Configures, builds and tests one CMake preset; prints one summary line:
#   <preset>: tests run N, passed P, failed F
# and exits non-zero when the build or any test fails.
set -u
preset=$1
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
log="build/$preset.ctest.log"
summary() { echo "$preset: $*" >> build/summary.txt; echo "== $preset: $*"; }

if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
  cat "build/$preset.configure.log"; summary "configure FAILED"; exit 1
fi
if ! cmake --build --preset "$preset" -- -k 0; then
  summary "build FAILED"; exit 1
fi

# Two test programs at a time on Linux: each has its own runtime directory and
# error-report folder (tests/CMakeLists.txt, test_main.cpp), and most of their
# time is spent waiting on pipes and child processes. The Windows programs
# share one wine prefix (its registry, service manager, fonts and report
# folder), so they run one after another.
jobs=2
case "$preset" in win*) "$root/scripts/wine-env.sh" start; jobs=1 ;; esac
ctest --test-dir "build/$preset" -V -j "$jobs" --timeout 300 >"$log" 2>&1
rc=$?
case "$preset" in win*) "$root/scripts/wine-env.sh" stop ;; esac

# Each test program prints "ZVF-TESTS-COMPLETE failed=F run=R passed=P".
totals=$(grep -o 'ZVF-TESTS-COMPLETE failed=[0-9]* run=[0-9]* passed=[0-9]*' "$log" |
  awk -F'[= ]' '{f+=$3; r+=$5; p+=$7} END {printf "%d %d %d", r, p, f}')
set -- $totals
programs=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test programs ran")
failed_programs=""
if [ "$rc" -ne 0 ]; then
  grep -E '^\s*[0-9]+: (\[  FAILED  \]|.*Failure|.*error)' "$log" | head -60
  # A program that crashed (a sanitizer report, a signal) has no failed test
  # to show: print the start of its report, which is what explains it.
  grep -n -E '(ERROR: (Address|Leak|Undefined)Sanitizer|WARNING: ThreadSanitizer|runtime error:|Segmentation fault|Aborted|Timeout)' "$log" |
    head -3 | cut -d: -f1 | while read -r line; do
      echo "---- $log line $line"; sed -n "$((line > 10 ? line - 10 : 1)),$((line + 40))p" "$log"; done
  grep -A20 'The following tests FAILED' "$log"
  failed_programs=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$log" | tr '\n' ' ' | sed 's/ $//')
fi
summary "tests run ${1:-0}, passed ${2:-0}, failed ${3:-0} ($programs)${failed_programs:+; programs failed: $failed_programs}"
[ "$rc" -eq 0 ] && [ "${1:-0}" -gt 0 ]
