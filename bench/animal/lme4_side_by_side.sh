#!/usr/bin/env bash
# The animal group's chain (BM_AnimalChain of animal_bench) beside nine lme4 fits (lme4_fits.R) on
# the same data file, for each size D/S (D dams, S sires; N = 24 D records).
#
# Usage: lme4_side_by_side.sh ANIMAL_BENCH [D/S | DIR ...]      (default size: 500/500)
# DIR: a directory kept by an earlier run (lme4 only, on its data and our chain's figures).
# Environment: THREADS  our engine's threads, as registered in the bench (default 8)
#              TRAIT    the trait lme4 fits (default Weight; our chain fits Weight and Fat)
#              MODELS   lme4 models (default siredam,sex); FITS fits per model (default 9)
#              BLAS     OpenBLAS threads of the lme4 runs (default "1 default": once with
#                       OPENBLAS_NUM_THREADS=1 and once with OpenBLAS's default threads)
# Each size's data, program output and R log stay in the printed directory.
set -euo pipefail
bench=${1:?usage: $0 ANIMAL_BENCH [D/S | DIR ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500/500)
here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-8} trait=${TRAIT:-Weight} models=${MODELS:-siredam,sex} fits=${FITS:-9}
source "$here/../common/lme4_side_by_side.sh"

for size in "${sizes[@]}"; do
  echo "== $size: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -d "$size" ]; then
    dir=${size%/}  # kept by an earlier run of this script: the chain is not run again
  else
    keep_run "$bench" "^BM_AnimalChain/${size%/*}/${size#*/}/$threads/" animal_bench ANIMAL_BENCH_KEEP
    [ -f "$dir/animal.txt" ] || { echo "no data written by $bench for $size" >&2; exit 1; }
  fi
  n=$(($(wc -l <"$dir/animal.txt") - 1))
  if [ -z "$(counter "$dir/bench.csv" chain_s)" ]; then
    ours="failed (see $dir/verdane-run.out and verdane-run.err)"
  else
    ours=$(awk -v s="$(counter "$dir/bench.csv" chain_s)" -v c="$(counter "$dir/bench.csv" chain_cpu_s)" \
      -v k="$(counter "$dir/bench.csv" chain_maxrss_kB)" 'BEGIN { printf "%.1f s wall, %.1f s CPU, %.0f MB", s, c, k / 1024 }')
    ours="$ours, load $(printf "%.1f / %.1f" "$(counter "$dir/bench.csv" load_before)" "$(counter "$dir/bench.csv" load_after)")"
  fi
  echo "   our chain (dams/sires $size, N = $n, $threads threads, 2 traits, jackknife over the blocks): $ours"
  echo "   data and logs in $dir"
  table+=("| $n ($size) | ours, $threads threads | $ours | | |")
  if [ $have_lme4 = 0 ]; then
    echo "   lme4 not run (Rscript or lme4 not installed)"
    continue
  fi
  if [ -f "$dir/animal.VAR" ]; then
    echo "   our estimates of $trait (animal.VAR):"
    sed -n "/Trait, $trait\$/,/^([0-9]*): Var(Pheno/p" "$dir/animal.VAR" | grep '^(' | sed 's/^/     /'
  fi
  run_lme4 "$here/lme4_fits.R" "$dir/animal.txt" "$n" "$n ($size)"
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "| N (dams/sires) | program | $fits fits (lme4, $trait) or chain (ours): wall, CPU, peak | whole-data fit | load after |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
