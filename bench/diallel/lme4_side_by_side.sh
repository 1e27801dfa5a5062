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
# lme4 runs once with OPENBLAS_NUM_THREADS=1 and once with OpenBLAS's default threads. Each
# size's data, program output and R log stay in the printed directory.
set -euo pipefail
bench=${1:?usage: $0 DIALLEL_BENCH [P/B | DIR ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(22/4 45/8)
here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-8} trait=${TRAIT:-Yield} models=${MODELS:-simple,ad} fits=${FITS:-9}
have_lme4=0
command -v Rscript >/dev/null && Rscript -e 'library(lme4)' >/dev/null 2>&1 && have_lme4=1
load() { cut -d' ' -f1 /proc/loadavg; }  # 1-minute load average

# column NAME of the last row of a benchmark CSV file
counter() { awk -F, -v name="\"$2\"" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == name) c = i } END { print $c }' "$1"; }

table=()
for size in "${sizes[@]}"; do
  echo "== $size: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -d "$size" ]; then
    dir=${size%/}  # kept by an earlier run of this script: the chain is not run again
  else
    before=$(ls -d /tmp/diallel_bench_* 2>/dev/null || true)
    csv=$(mktemp)
    DIALLEL_BENCH_KEEP=1 "$bench" --benchmark_filter="^BM_AdRawChain/${size%/*}/$threads/${size#*/}/" \
      --benchmark_format=csv >"$csv" 2>/dev/null
    dir=$(comm -13 <(echo "$before") <(ls -d /tmp/diallel_bench_*) | xargs -r ls -dt | head -1)
    [ -n "$dir" ] && [ -f "$dir/ad.txt" ] || { echo "no data written by $bench for $size" >&2; exit 1; }
    mv "$csv" "$dir/bench.csv"
  fi
  p=$(awk 'NR > 1 && $2 > p { p = $2 } END { print p }' "$dir/ad.txt")
  b=$(awk 'NR > 1 && $5 > b { b = $5 } END { print b }' "$dir/ad.txt")
  n=$(counter "$dir/bench.csv" N)
  [ "$n" = $((2 * b * p * p)) ] && [ "$n" = $(($(wc -l <"$dir/ad.txt") - 1)) ] ||
    { echo "$dir/ad.txt does not hold the bench's N = $n records" >&2; exit 1; }
  ran=$(awk -F/ 'END { print $3 }' "$dir/bench.csv")
  ours=$(awk -v s="$(counter "$dir/bench.csv" fit_s)" -v c="$(counter "$dir/bench.csv" fit_cpu_s)" \
    -v k="$(counter "$dir/bench.csv" fit_maxrss_kB)" 'BEGIN { printf "%.1f s wall, %.1f s CPU, %.0f MB", s, c, k / 1024 }')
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
  for blas in 1 default; do
    for model in ${models//,/ }; do
      log="$dir/lme4_${model}_$blas.log"
      echo "   lme4 $model, BLAS threads $blas, load average $(load) ..."
      if [ $blas = 1 ]; then set=(OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1); else set=(-u OPENBLAS_NUM_THREADS); fi
      env "${set[@]}" /usr/bin/time -f "peak %M kB" \
        Rscript "$here/lme4_fits.R" "$dir/ad.txt" "$trait" "$model" "$fits" >"$log" 2>&1
      grep -q "^  N = $n," "$log" || { echo "lme4 did not fit all $n records; see $log" >&2; exit 1; }
      line=$(awk '/^model/ { t = $5; c = $8; w = $13 } /^peak/ { k = $2 }
        END { sub(/\(/, "", c); printf "%s s wall, %s s CPU, %.0f MB | %s s", t, c, k / 1024, w }' "$log")
      [ $blas = 1 ] && grep '^  ' "$log" | sed 's/^/   /'
      table+=("| $n ($p, $b) | lme4 $model, BLAS $blas | $line | $(load) |")
    done
  done
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "| N (P, B) | program | $fits fits (lme4, $trait) or chain (ours): wall, CPU, peak | whole-data fit | load after |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
