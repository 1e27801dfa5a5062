#!/usr/bin/env bash
# The raw AD chain (BM_AdRawChain of diallel_bench) beside nine lme4 fits (lme4_fits.R) on the
# same data file, for each size P/B (P parents, B blocks in each of 2 environments,
# N = 2 B P^2 records).
#
# Usage: lme4_side_by_side.sh DIALLEL_BENCH [P/B | DIR ...]      (default sizes: 22/4 45/8)
# DIR: a directory kept by an earlier run (lme4 only, on its data and our chain's figures).
# Environment: THREADS  our engine's threads, as registered in the bench (default 8)
#              TRAIT    the trait lme4 fits (default Yield; our chain fits Yield and Height)
#              MODELS   lme4 models (default simple,ad); FITS fits per model (default 9)
#              BLAS     OpenBLAS threads of the lme4 runs (default "1 default": once with
#                       OPENBLAS_NUM_THREADS=1 and once with OpenBLAS's default threads)
# Each size's data, program output and R log stay in the printed directory.
set -euo pipefail
bench=${1:?usage: $0 DIALLEL_BENCH [P/B | DIR ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(22/4 45/8)
here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-8} trait=${TRAIT:-Yield} models=${MODELS:-simple,ad} fits=${FITS:-9}
source "$here/../common/lme4_side_by_side.sh"

for size in "${sizes[@]}"; do
  echo "== $size: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -d "$size" ]; then
    dir=${size%/}  # kept by an earlier run of this script: the chain is not run again
  else
    keep_run "$bench" "^BM_AdRawChain/${size%/*}/$threads/${size#*/}/" diallel_bench DIALLEL_BENCH_KEEP
    [ -f "$dir/ad.txt" ] || { echo "no data written by $bench for $size" >&2; exit 1; }
  fi
  p=$(awk 'NR > 1 && $2 > p { p = $2 } END { print p }' "$dir/ad.txt")
  b=$(awk 'NR > 1 && $5 > b { b = $5 } END { print b }' "$dir/ad.txt")
  n=$(counter "$dir/bench.csv" N)
  [ "$n" = $((2 * b * p * p)) ] && [ "$n" = $(($(wc -l <"$dir/ad.txt") - 1)) ] ||
    { echo "$dir/ad.txt does not hold the bench's N = $n records" >&2; exit 1; }
  ran=$(awk -F/ 'END { print $3 }' "$dir/bench.csv")
  ours=$(awk -v s="$(counter "$dir/bench.csv" fit_s)" -v c="$(counter "$dir/bench.csv" fit_cpu_s)" \
    -v k="$(counter "$dir/bench.csv" fit_maxrss_kB)" 'BEGIN { printf "%.1f s wall, %.1f s CPU, %.0f MB", s, c, k / 1024 }')
  lb=$(counter "$dir/bench.csv" load_before)
  [ -n "$lb" ] && ours="$ours, load $(printf "%.1f / %.1f" "$lb" "$(counter "$dir/bench.csv" load_after)")"
  echo "   our chain (P = $p, B = $b, N = $n, $ran threads, 2 traits, jackknife over $((2 * b)) blocks): $ours"
  echo "   data and logs in $dir"
  table+=("| $n ($p, $b) | ours, $ran threads | $ours | | |")
  if [ $have_lme4 = 0 ]; then
    echo "   lme4 not run (Rscript or lme4 not installed)"
    continue
  fi
  grep -h "Total size" "$dir"/fit_var_diallel_raw.err | sed 's/^ */   our program: /'
  echo "   our estimates of $trait (ad.VAR):"
  sed -n "/Trait, $trait\$/,/^([0-9]*): Var(Pheno/p" "$dir/ad.VAR" | grep '^(' | sed 's/^/     /'
  run_lme4 "$here/lme4_fits.R" "$dir/ad.txt" "$n" "$n ($p, $b)"
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "| N (P, B) | program | $fits fits (lme4, $trait) or chain (ours): wall, CPU, peak | whole-data fit | load after |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
