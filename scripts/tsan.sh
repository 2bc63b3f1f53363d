#!/usr/bin/env bash
# ThreadSanitizer over the suites whose flows start threads: the progress windows (wait message,
# verifying window, fingerprint guard) and the logon-as countdown (dialogs_tests), the log
# (diag_tests) and the registry's last error it keeps (util_tests), the token's waits and timed
# moves (token_tests, token_tile_tests, token_flow_tests) and the tile flows that open the
# progress windows (tile_tests).
#
#     bash scripts/tsan.sh [GTEST_FILTER]
#
# Builds the host-tsan preset (build/host-tsan), only those test programs, with at most
# TSAN_JOBS (2) compile jobs, then runs them through CTest (its host-tsan test preset); with a
# filter, runs each program directly with --gtest_filter instead. Any report of the sanitizer
# stops its program and fails the run (halt_on_error). The build's output is kept in
# build/host-tsan.log and the tests' in build/host-tsan-tests.log.
#
# Exit status: 0 when every test passed without a report, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."

programs=(diag_tests util_tests dialogs_tests token_tests tile_tests token_tile_tests token_flow_tests)
jobs=${TSAN_JOBS:-2}
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
mkdir -p build

start=$SECONDS
if ! { cmake --preset host-tsan && cmake --build --preset host-tsan -j"$jobs"; } >build/host-tsan.log 2>&1; then
  tail -n 60 build/host-tsan.log
  echo "tsan: build failed (all output in build/host-tsan.log)"
  exit 1
fi
built=$((SECONDS - start))

start=$SECONDS
if [ $# -gt 0 ]; then
  rc=0
  : >build/host-tsan-tests.log
  for p in "${programs[@]}"; do
    exe=$(find build/host-tsan/tests -type f -name "$p" -perm -u+x | head -n 1)
    [ -n "$exe" ] || { echo "tsan: $p not built"; rc=1; continue; }
    "$exe" --gtest_filter="$1" >>build/host-tsan-tests.log 2>&1 || rc=1
  done
else
  ctest --preset host-tsan -j"$jobs" >build/host-tsan-tests.log 2>&1
  rc=$?
fi
ran=$((SECONDS - start))

grep -E 'WARNING: ThreadSanitizer|SUMMARY: ThreadSanitizer' build/host-tsan-tests.log | sort | uniq -c | head -n 20
grep -E 'tests passed|^\[  (PASSED|FAILED)  \]' build/host-tsan-tests.log
if [ $rc -eq 0 ] && ! grep -q 'ThreadSanitizer' build/host-tsan-tests.log; then
  echo "tsan: clean (build ${built} s, tests ${ran} s)"
  exit 0
fi
echo "tsan: FAILED (all output in build/host-tsan-tests.log)"
exit 1
