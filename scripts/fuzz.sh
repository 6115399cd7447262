#!/usr/bin/env bash
# Runs the fuzz targets one after the other at the lowest priority (the machines are shared).
#   scripts/fuzz.sh <fuzz build> <seconds per target> [target...]
# Each target starts from its seed corpus in fuzz/corpus/<target> plus what earlier runs found
# in <fuzz build>/corpus/<target>; new inputs go to the build folder only, never the repo.
# A crash or a broken property leaves its input in <fuzz build>/crashes and fails the run.
# Prints executions and peak memory per target and the total.
set -euo pipefail
build=${1:?fuzz build folder}
seconds=${2:?seconds per target}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets <"$build/fuzz/targets.txt"; fi
mkdir -p "$build/crashes" "$build/fuzzlogs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

total=0
failed=()
printf '%-12s %12s %10s %8s %s\n' target executions exec/s peakMB result
for t in "${targets[@]}"; do
  [ -n "$t" ] || continue
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$build/fuzzlogs/$t.log"
  dict=()
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  rc=0
  # -timeout: one input taking this long is a hang; -rss_limit_mb: a reader must not balloon.
  nice -n 19 "$build/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t-" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  result=ok
  if [ $rc -ne 0 ]; then
    result="FAILED (see $log)"
    failed+=("$t")
  fi
  total=$((total + ${execs:-0}))
  printf '%-12s %12s %10s %8s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${peak:-?}" "$result"
done
printf '%-12s %12s\n' total "$total"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
