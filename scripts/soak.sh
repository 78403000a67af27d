#!/bin/sh
# The long soak: 8 host threads x ZVF_SOAK_REQUESTS (default 100,000) requests
# over one connection, under the ASan+UBSan build, the TSan build and the
# optimised build without sanitizers, and the fault tests with
# ZVF_FAULT_ROUNDS (default 100) kills of the service, and ZVF_KILL_ROUNDS
# (default 40) rounds of SIGKILL to zvfmsd while a host adds groups, each
# answered group checked after the restart. Prints one line per
# build with the figures; fails on any test failure or sanitizer report, and
# in the optimised build when resident memory grew after the warm-up by more
# than ZVF_SOAK_GROWTH_MIB (default 16; the sanitizer builds only print it).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
requests=${ZVF_SOAK_REQUESTS:-100000}
rounds=${ZVF_FAULT_ROUNDS:-100}
kill_rounds=${ZVF_KILL_ROUNDS:-40}
status=0
for preset in ${SOAK_PRESETS:-linux linux-tsan linux-release}; do
  if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
    cat "build/$preset.configure.log"; echo "== soak $preset: configure FAILED"; status=1; continue
  fi
  if ! cmake --build --preset "$preset" --target zvfmsd zvfontctl zvf_tests_soak zvf_tests_faults zvf_tests_e2e; then
    echo "== soak $preset: build FAILED"; status=1; continue
  fi
  for program in soak faults kept; do
    log="build/$preset.soak-$program.log"
    if [ "$program" = kept ]; then
      ZVF_KILL_ROUNDS=$kill_rounds "build/$preset/tests/zvf_tests_e2e" \
        --gtest_filter='KeptState.AnsweredGroupsOutliveAKill' >"$log" 2>&1
    else
      ZVF_SOAK_REQUESTS=$requests ZVF_FAULT_ROUNDS=$rounds "build/$preset/tests/zvf_tests_$program" >"$log" 2>&1
    fi
    rc=$?
    if [ "$rc" -ne 0 ] || ! grep -q 'ZVF-TESTS-COMPLETE failed=0' "$log" ||
       grep -q -E 'ThreadSanitizer:|AddressSanitizer:|LeakSanitizer:|runtime error:' "$log"; then
      grep -E 'Failure|FAILED|Sanitizer|runtime error' "$log" | head -20
      echo "== soak $preset $program: FAILED (see $log)"; status=1
    else
      case "$program" in
        soak) figures=$(grep -o 'ZVF-SOAK .*' "$log") ;;
        faults) figures="$rounds service kills survived" ;;
        kept) figures="$kill_rounds SIGKILLs of zvfmsd lost no answered group" ;;
      esac
      echo "== soak $preset $program: passed, $figures"
    fi
  done
done
exit $status
