#!/usr/bin/env bash
# Sets up, builds and runs the main job on the shipped example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${VERDANE_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVERDANE_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
if [ -x "$build/bin/verdane-run" ]; then
  work=$(mktemp -d)
  cp examples/diallel.txt "$work/"
  "$build/bin/verdane-run" agronomy --model ADM "$work/diallel.txt"
  cat "$work/diallel.VDN"
  echo "Results in $work"
else
  echo "Built the programs in $build/bin"
fi
