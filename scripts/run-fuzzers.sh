#!/usr/bin/env bash
# Runs each fuzz target of a build folder for a while, one after the other.
#   run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from its seeds in tests/fuzz/corpus/<target> (read only) and grows a working
# corpus in BUILD_DIR/fuzz-work/<target>. An input that breaks a property or crashes is written to
# BUILD_DIR/fuzz-findings/<target>/; fix the fault, then copy the input into the target's corpus
# folder so the ordinary test run replays it from then on.
set -uo pipefail
dir=${1:?build folder}
seconds=${2:-60}
shift 2 || true
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/tests/fuzz/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi
status=0
for target in "${targets[@]}"; do
  exe="$dir/tests/fuzz/fuzz_$target"
  work="$dir/fuzz-work/$target"
  findings="$dir/fuzz-findings/$target"
  mkdir -p "$work" "$findings"
  echo "== fuzz_$target: ${seconds} s"
  # One job on one core: the machine is shared.
  QT_QPA_PLATFORM=offscreen "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$work" "$root/tests/fuzz/corpus/$target" 2>"$dir/fuzz-work/$target.log"
  rc=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$dir/fuzz-work/$target.log"
  if [ $rc -ne 0 ]; then
    echo "fuzz_$target: FINDING (exit $rc), see $dir/fuzz-work/$target.log and $findings/"
    grep -m1 -E 'property failed|ERROR: AddressSanitizer|runtime error|ERROR: libFuzzer' "$dir/fuzz-work/$target.log"
    status=1
  fi
done
exit $status
