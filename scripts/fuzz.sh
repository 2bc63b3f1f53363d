#!/usr/bin/env bash
# A fuzzing campaign over every libFuzzer harness of tests/fuzz, one after the other:
#
#     bash scripts/fuzz.sh [MINUTES] [--only NAME]... [--into-repo] [--no-coverage]
#
# MINUTES per harness (a decimal is fine; default 20 seconds, as in scripts/test.sh). Each
# harness starts from its seeds in tests/fuzz/corpus/<name> and from what earlier campaigns kept
# for it; the entries it adds go to $FUZZ_OUT/corpus/<name> (default FUZZ_OUT:
# ~/.cache/dorvanix-fuzz), outside the repository, unless --into-repo adds them to the seeds.
# Crashes land in $FUZZ_OUT/crashes. Then, unless --no-coverage, the coverage build replays each
# final corpus and lists the lines of the harness's parsers (tests/fuzz/parsers.txt) that no
# input reached. Per harness it prints the executions, exec/s (wall clock, and per second of CPU
# the harness had: on a shared machine the second is the one to compare), libFuzzer's
# coverage and the parsers' line coverage; the full lists of unreached lines are in
# $FUZZ_OUT/coverage/<name>.txt. The builds use at most FUZZ_JOBS (2) compile jobs and the
# harnesses run under nice.
#
# Exit status: 0 when no harness crashed, 1 otherwise, 2 for a wrong command line.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=20
only=()
into_repo=0
coverage=1
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only+=("$2"); shift 2 ;;
    --into-repo) into_repo=1; shift ;;
    --no-coverage) coverage=0; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) seconds=$(awk -v m="$1" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }'); shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

out=${FUZZ_OUT:-$HOME/.cache/dorvanix-fuzz}
jobs=${FUZZ_JOBS:-2}
mkdir -p "$out/corpus" "$out/crashes" "$out/coverage" build

harnesses() {  # the names of tests/fuzz/parsers.txt, or those asked for
  if [ ${#only[@]} -gt 0 ]; then printf '%s\n' "${only[@]}"; return; fi
  grep -Ev '^\s*(#|$)' tests/fuzz/parsers.txt | awk '{ print $1 }'
}
mapfile -t names < <(harnesses)
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done

build() {  # preset; the log is build/<preset>.log
  echo "building ${#targets[@]} harnesses ($1, -j$jobs) ..."
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs" --target "${targets[@]}"; } \
      >"build/$1.log" 2>&1; then
    tail -n 40 "build/$1.log"; echo "fuzz.sh: the $1 build failed (build/$1.log)"; exit 1
  fi
}

build fuzz
crashed=0
declare -A summary
for n in "${names[@]}"; do
  seeds=tests/fuzz/corpus/$n
  keep=$out/corpus/$n
  [ $into_repo -eq 1 ] && keep=$seeds
  mkdir -p "$keep" "$seeds"
  log=$out/$n.log
  TIMEFORMAT='%U %S'
  cpu=$( { time nice -n 19 "build/fuzz/tests/fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=10 \
           -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/crashes/$n-" \
           "$keep" "$seeds" >"$log" 2>&1; echo "rc=$?" >>"$log"; } 2>&1 )
  runs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{ print $2 }')
  rate=$(grep -E '^stat::average_exec_per_sec:' "$log" | awk '{ print $2 }')
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  per_cpu=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { split(c, t, " "); s = t[1] + t[2]; print (s > 0 ? int(r / s) : 0) }')
  status=ok
  if grep -q '^rc=72$' "$log"; then
    status=interrupted  # libFuzzer stopped by a signal from outside (Ctrl-C)
  elif ! grep -q '^rc=0$' "$log"; then
    status=CRASHED; crashed=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 6
  fi
  summary[$n]="${runs:-0} execs, ${rate:-0} exec/s, ${per_cpu} exec/s of CPU, ${cov:-no coverage}"
  printf '%-16s %s: %s\n' "$n" "$status" "${summary[$n]}"
done

if [ $coverage -eq 1 ]; then
  profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
  llvmcov=$(command -v llvm-cov-14 || command -v llvm-cov)
  if [ -z "$profdata" ] || [ -z "$llvmcov" ]; then
    echo "fuzz.sh: llvm-profdata / llvm-cov not found (they come with clang-14): no coverage report"
  else
    build fuzz-coverage
    echo
    echo "=== coverage of each harness's parsers over its final corpus (unreached lines)"
    for n in "${names[@]}"; do
      bin=build/fuzz-coverage/tests/fuzz/fuzz_$n
      raw=$out/coverage/$n.profraw
      rm -f "$raw"
      LLVM_PROFILE_FILE=$raw nice -n 19 "$bin" -runs=0 -timeout=30 -rss_limit_mb=2048 \
        "$out/corpus/$n" "tests/fuzz/corpus/$n" >"$out/coverage/$n.replay.log" 2>&1
      "$profdata" merge -sparse "$raw" -o "$out/coverage/$n.profdata" 2>/dev/null || continue
      # Every line with a count, as count TAB file:line:source, for each file (or its functions
      # that match the regex after @) of the harness's line in parsers.txt.
      : >"$out/coverage/$n.lines"
      for entry in $(grep -E "^$n\s" tests/fuzz/parsers.txt | cut -d' ' -f2- | tr -s ' ' '\n' | grep -v '^$'); do
        pattern=${entry%%@*}
        filter=()
        [ "$entry" != "$pattern" ] && filter=(-name-regex="${entry#*@}")
        # shellcheck disable=SC2086  # the patterns of parsers.txt are meant to expand
        for f in $pattern; do
          "$llvmcov" show "$bin" -instr-profile="$out/coverage/$n.profdata" -show-line-counts "${filter[@]}" "$f" \
            2>/dev/null | awk -v file="$f" 'match($0, /^ *[0-9]+\| *[0-9.]+[kMG]?\|/) {
              split($0, part, "|"); line = part[1]; gsub(/ /, "", line); count = part[2]; gsub(/ /, "", count)
              print count "\t" file ":" line ":" substr($0, RLENGTH + 1) }' >>"$out/coverage/$n.lines"
        done
      done
      # A line counts as reached when any view of it (a template's instances) ran.
      awk -F'\t' '{ split($2, p, ":"); key = p[1] ":" p[2]; if (!(key in text)) { text[key] = $2; order[++n] = key }
                     if ($1 != "0") reached[key] = 1 }
                   END { for (i = 1; i <= n; ++i) if (!(order[i] in reached)) print text[order[i]] }' \
        "$out/coverage/$n.lines" >"$out/coverage/$n.txt"
      counted=$(cut -f2 "$out/coverage/$n.lines" | cut -d: -f1,2 | sort -u | wc -l)
      unreached=$(wc -l <"$out/coverage/$n.txt")
      printf '\n%-16s %s\n    lines of its parsers reached: %s of %s, never reached: %s\n' "$n" "${summary[$n]}" \
        "$((counted - unreached))" "$counted" "$unreached"
      head -n 25 "$out/coverage/$n.txt" | sed 's/^/    /'
      [ "$unreached" -gt 25 ] && echo "    ... $((unreached - 25)) more in $out/coverage/$n.txt"
    done
  fi
fi
[ $crashed -eq 0 ] || { echo; echo "crashes: $out/crashes"; exit 1; }
exit 0
