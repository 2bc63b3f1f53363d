#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# host and host-asan (GoogleTest through CTest), host-tsan over the suites whose flows start
# threads, valgrind memcheck over the host build's fault-injection tests, clang-tidy over src/,
# the win32 DLL with its
# Wine smoke test and its Wine dialog test (pictures of every dialog under a virtual X display),
# the MSI package under Wine,
# and a bounded run of each libFuzzer harness. Every build treats warnings as errors.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all || exit 1
jobs=$(nproc)
passed=0
failed=0

note() { printf '\n=== %s\n' "$*"; }

run_ctest() {  # preset
  local out
  out=$(ctest --preset "$1" -j"$jobs" 2>&1)
  local rc=$?
  printf '%s\n' "$out" | tail -n 25
  local line total fails
  line=$(printf '%s\n' "$out" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
  total=$(printf '%s' "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
  fails=$(printf '%s' "$line" | sed -E 's/.*, ([0-9]+) tests? failed.*/\1/')
  if [ -z "$line" ]; then
    failed=$((failed + 1))
  else
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  fi
  [ $rc -eq 0 ] || failed=$((failed + (fails == 0 ? 1 : 0)))
}

build() {  # preset; the build's output is kept in build/<preset>.log and shown when it fails
  mkdir -p build
  if cmake --preset "$1" >"build/$1.log" 2>&1 && cmake --build --preset "$1" -j"$jobs" >>"build/$1.log" 2>&1; then
    grep -E 'warning:' "build/$1.log" | sort -u | head -n 20
    return 0
  fi
  tail -n 60 "build/$1.log"
  return 1
}

run_tidy() {  # clang-tidy over src/ with the host build's compile commands; any finding fails
  local log=build/clang-tidy.log
  if find src -name '*.cpp' ! -path 'src/platform/win32/*' | sort |
      xargs -P"$jobs" -n8 clang-tidy-14 -p build/host --quiet >"$log" 2>&1; then
    echo "clang-tidy: no findings"
    passed=$((passed + 1))
  else
    grep -E '(error|warning):' "$log" | sort -u | head -n 40
    echo "clang-tidy: findings (all output in $log)"
    failed=$((failed + 1))
  fi
}

# Valgrind memcheck over the fault-injection flows of the host build: memory never written that
# reaches a decision or an answer (which AddressSanitizer does not see), invalid accesses and
# leaks. Each run is bounded in time; any error, or the bound, fails it. The token editions'
# logon flow covers the driver crypto envelope's sub-function failures on every token edition.
memcheck_runs=(
  "tests/provider/token_fault_tests:Editions/TokenFaultTest.LogonFlow/*"
  "tests/provider/tile_tests:FaultTest.*"
)
run_memcheck() {
  local run program filter log start rc
  for run in "${memcheck_runs[@]}"; do
    program=build/host/${run%%:*}
    filter=${run#*:}
    log=build/memcheck-$(basename "$program").log
    start=$SECONDS
    timeout "${MEMCHECK_SECONDS:-900}" valgrind --error-exitcode=99 --track-origins=yes --leak-check=full -q \
      "$program" --gtest_filter="$filter" >"$log" 2>&1
    rc=$?
    if [ $rc -eq 0 ]; then
      echo "memcheck $(basename "$program") ($filter): clean in $((SECONDS - start)) s"
      passed=$((passed + 1))
    else
      grep -E '^==[0-9]+==|FAILED' "$log" | head -n 40
      [ $rc -eq 124 ] && echo "memcheck stopped after ${MEMCHECK_SECONDS:-900} s"
      echo "memcheck $(basename "$program") ($filter): FAILED (all output in $log)"
      failed=$((failed + 1))
    fi
  done
}

for preset in host host-asan; do
  note "build $preset"
  if build "$preset"; then
    run_ctest "$preset"
    if [ "$preset" = host ]; then
      note "valgrind memcheck over the fault-injection tests"
      run_memcheck
    fi
  else
    echo "build $preset failed"; failed=$((failed + 1))
  fi
  if [ "$preset" = host ] && [ -f build/host/compile_commands.json ]; then
    note "clang-tidy over src/"
    run_tidy
  fi
done

# ThreadSanitizer over the suites whose flows start threads (progress windows, the logon-as
# countdown, the log, the token's waits), in a build of their own: build/host-tsan.
note "ThreadSanitizer: build host-tsan (the threaded suites only) and run them"
if TSAN_JOBS=$jobs bash scripts/tsan.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

note "build win32 and run the Wine smoke test"
if build win32; then
  if bash tests/win32/run_smoke.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of the fingerprint verification through the i686 framework stand-in"
  if bash tests/win32/run_fingerprint_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of the simulators' crypto seam on Windows CNG (the host's known answers)"
  if bash tests/win32/run_simcrypto_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "dvxcp.dll is free of the simulators: imports, exports, symbols and strings"
  if sh tests/win32/check_shipped_dll.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of the test-only dvxcp_sim.dll: the tile offered through the simulators on its device port"
  if bash tests/win32/run_simdll_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of the log: two processes appending at once; the access list of a new and an existing log file"
  if sh tests/win32/run_log_writers_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of dvxcheck.exe: the cpsim demo's log explained as the host build explains it"
  if bash tests/win32/run_dvxcheck_wine.sh build/win32 build/host; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of dvxcheck.exe --dry-run: the provider registered by hand, with and without a security driver"
  if bash tests/win32/run_dvxcheck_dryrun_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine dialog test: every dialog in four languages, pictures in build/win32/dialog-pictures"
  if sh tests/win32/run_dialogs.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  note "Wine test of the MSI package: install, settings, upgrade, removal, PURGE, rollback, 64-bit refusal"
  if sh tests/win32/run_msi_wine.sh build/win32; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  win32_built=1
else
  echo "build win32 failed"; failed=$((failed + 1))
fi

# A short soak (SOAK_CYCLES, default 300: about a minute and a half): dvxcp_sim.dll kept loaded
# under Wine and the same cycles on the host under AddressSanitizer/LeakSanitizer (logon, lock
# and unlock with the token pulled out and put back, a change of password every tenth cycle, the
# prompt with a custom logo); nothing may grow after the warm-up. The long run: scripts/soak.sh.
if [ "${win32_built:-0}" = 1 ]; then
  note "soak: ${SOAK_CYCLES:-300} cycles in one process under Wine and under host-asan, samples and plot in build/soak"
  if SOAK_OUT="$PWD/build/soak" bash scripts/soak.sh "${SOAK_CYCLES:-300}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
fi

# FUZZ_SECONDS (20) for each of the 14 harnesses: about five minutes in all. A crash
# leaves its input in build/fuzz-crashes. The longer campaign with coverage: scripts/fuzz.sh.
# The Wine story table mostly waits (the module's real countdowns and pauses) and the fuzz
# harnesses each keep one core busy for a fixed time: the table runs beside them, its output
# kept and shown after them.
note "build fuzz harnesses and run each for a bounded time"
fuzz_built=0
build fuzz && fuzz_built=1
table_pid=""
if [ "${win32_built:-0}" = 1 ]; then
  bash tests/win32/run_cpsim_wine.sh build/win32 build/host/tools/cpsim/cpsim >build/cpsim-wine-table.log 2>&1 &
  table_pid=$!
fi
if [ "$fuzz_built" = 1 ]; then
  mkdir -p build/fuzz-crashes
  for f in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=tests/fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    if "$f" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build/fuzz-crashes/$name-" "$work" >"$work.log" 2>&1; then
      echo "$name: ok ($(grep -Eo '#[0-9]+' "$work.log" | tail -n 1 | tr -d '#') runs)"
      passed=$((passed + 1))
    else
      tail -n 30 "$work.log"; echo "$name: FAILED"; failed=$((failed + 1))
    fi
    rm -rf "$work" "$work.log"
  done
else
  echo "build fuzz failed"; failed=$((failed + 1))
fi

if [ -n "$table_pid" ]; then
  note "Wine story table of cpsim.exe on dvxcp_sim.dll (dialogs real windows), compared with the host's cpsim"
  if wait "$table_pid"; then table_rc=0; else table_rc=1; fi
  cat build/cpsim-wine-table.log
  if [ "$table_rc" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
fi

printf '\ntests: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
