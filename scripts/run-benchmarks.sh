#!/usr/bin/env bash
# Runs every benchmark executable of a build folder and prints its figures.
set -uo pipefail
dir=${1:-build-bench}
status=0
for exe in $(find "$dir/bench" -maxdepth 3 -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
exit $status
