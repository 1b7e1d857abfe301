#!/usr/bin/env bash
# Fuzzing: builds the fuzz preset (clang's libFuzzer under the address and
# undefined-behaviour sanitizers) and runs every fuzz target, or the ones
# named, for the given number of seconds each, all at once.  Each target starts
# from its seed corpus in tests/fuzz/corpus/<target>/ (left unchanged; what a
# run adds goes to a scratch directory), splices in the words of
# tests/fuzz/dict/<target>.dict where there is one, and stops at its first
# finding.
# Prints, per target, the executions and the findings (inputs that crashed,
# broke an invariant, leaked, hung for 10 s or used over 2 GB), with the
# finding's file; the exit status is 1 when there is any finding.
#
# Usage: benchmarks/fuzz.sh SECONDS [TARGET...]
#   targets: fen movetext uci input console config book tables network (the files of tests/fuzz/)
set -euo pipefail
root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: benchmarks/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-6}" >/dev/null
bin=$root/build/fuzz/fuzz

runs=$(mktemp -d "${TMPDIR:-/tmp}/osprey-fuzz.XXXXXX")
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
for t in "${targets[@]}"; do
  [ -x "$bin/fuzz_$t" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
  mkdir -p "$runs/$t/corpus" "$runs/$t/findings"
  dict=()
  [ -f "$root/tests/fuzz/dict/$t.dict" ] && dict=(-dict="$root/tests/fuzz/dict/$t.dict")
  # A finding ends the run with a non-zero status: it is counted below.
  (cd "$runs/$t" && timeout $((seconds + 120)) "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$runs/$t/findings/" "${dict[@]}" \
     corpus "$root/tests/fuzz/corpus/$t" >"$runs/$t/log" 2>&1 || true) &
done
wait

found=0
printf '%-10s %8s %12s %10s %9s\n' target seconds executions "exec/s" findings
for t in "${targets[@]}"; do
  log=$runs/$t/log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  persecond=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  findings=$(find "$runs/$t/findings" -type f | wc -l)
  if [ -z "$executions" ] && [ "$findings" = 0 ]; then
    findings=1  # ended without its statistics: the log tells why
    echo "$t ended without its statistics" >"$runs/$t/findings/no-statistics"
  fi
  printf '%-10s %8s %12s %10s %9s\n' "$t" "$seconds" "${executions:-?}" "${persecond:-?}" "$findings"
  found=$((found + findings))
done
if ((found)); then
  for t in "${targets[@]}"; do
    for f in "$runs/$t"/findings/*; do
      [ -e "$f" ] || continue
      echo "== finding of $t: $f (log: $runs/$t/log)"
      grep -m 3 -E "ERROR|runtime error|invariant broken|SUMMARY" "$runs/$t/log" || true
      echo "   reproduce: $bin/fuzz_$t $f"
    done
  done
  exit 1
fi
rm -rf "$runs"
