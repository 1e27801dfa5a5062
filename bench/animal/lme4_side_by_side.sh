#!/usr/bin/env bash
# The animal group's chain (BM_AnimalChain of animal_bench) beside nine lme4 fits (lme4_fits.R) on
# the same data file, for each size D/S (D dams, S sires; N = 24 D records).
#
# Usage: lme4_side_by_side.sh ANIMAL_BENCH [D/S | DIR ...]      (default size: 500/500)
# DIR: a directory kept by an earlier run (lme4 only, on its data and our chain's figures).
# Environment: THREADS  our engine's threads, as registered in the bench (default 8)
#              TRAIT    the trait lme4 fits (default Weight; our chain fits Weight and Fat)
#              MODELS   lme4 models (default siredam,sex); FITS fits per model (default 9)
#              BLAS     OpenBLAS threads of the lme4 runs (default "1 default": one run with
#                       OPENBLAS_NUM_THREADS=1, one with OpenBLAS's default threads)
# Each size's data, program output and R log stay in the printed directory.
set -euo pipefail
bench=${1:?usage: $0 ANIMAL_BENCH [D/S | DIR ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500/500)
here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-8} trait=${TRAIT:-Weight} models=${MODELS:-siredam,sex} fits=${FITS:-9} blas_runs=${BLAS:-1 default}
have_lme4=0
command -v Rscript >/dev/null && Rscript -e 'library(lme4)' >/dev/null 2>&1 && have_lme4=1
load() { cut -d' ' -f1 /proc/loadavg; }  # 1-minute load average

# column NAME of the last row of a benchmark CSV file
counter() { awk -F, -v name="\"$2\"" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == name) c = i } END { if (c) print $c }' "$1"; }

table=()
for size in "${sizes[@]}"; do
  echo "== $size: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -d "$size" ]; then
    dir=${size%/}  # kept by an earlier run of this script: the chain is not run again
  else
    before=$(ls -d /tmp/animal_bench_* 2>/dev/null || true)
    csv=$(mktemp)
    ANIMAL_BENCH_KEEP=1 "$bench" --benchmark_filter="^BM_AnimalChain/${size%/*}/${size#*/}/$threads/" \
      --benchmark_format=csv >"$csv" 2>/dev/null || true
    dir=$(comm -13 <(echo "$before") <(ls -d /tmp/animal_bench_*) | xargs -r ls -dt | head -1)
    [ -n "$dir" ] && [ -f "$dir/animal.txt" ] || { echo "no data written by $bench for $size" >&2; exit 1; }
    mv "$csv" "$dir/bench.csv"
  fi
  n=$(($(wc -l <"$dir/animal.txt") - 1))
  if grep -q "the animal chain failed" "$dir/bench.csv"; then
    ours="failed (see $dir/verdane-run.out and .err)"
  else
    ours=$(awk -v s="$(counter "$dir/bench.csv" chain_s)" -v c="$(counter "$dir/bench.csv" chain_cpu_s)" \
      -v k="$(counter "$dir/bench.csv" chain_maxrss_kB)" 'BEGIN { printf "%.1f s wall, %.1f s CPU, %.0f MB", s, c, k / 1024 }')
    ours="$ours, load $(printf "%.1f / %.1f" "$(counter "$dir/bench.csv" load_before)" "$(counter "$dir/bench.csv" load_after)")"
  fi
  echo "   our chain (D/S = $size, N = $n, $threads threads, 2 traits, jackknife over the blocks): $ours"
  echo "   data and logs in $dir"
  table+=("| $n ($size) | ours, $threads threads | $ours | | |")
  if [ $have_lme4 = 0 ]; then
    echo "   lme4 not run (Rscript or lme4 not installed)"
    continue
  fi
  for blas in $blas_runs; do
    for model in ${models//,/ }; do
      log="$dir/lme4_${model}_$blas.log"
      echo "   lme4 $model, BLAS threads $blas, load average $(load) ..."
      if [ $blas = 1 ]; then set=(OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1); else set=(-u OPENBLAS_NUM_THREADS); fi
      env "${set[@]}" /usr/bin/time -f "peak %M kB" \
        Rscript "$here/lme4_fits.R" "$dir/animal.txt" "$trait" "$model" "$fits" >"$log" 2>&1 ||
        { echo "lme4 failed; see $log" >&2; exit 1; }
      grep -q "^  N = $n," "$log" || { echo "lme4 did not fit all $n records; see $log" >&2; exit 1; }
      line=$(awk '/^model/ { t = $5; c = $8; w = $13 } /^peak/ { k = $2 }
        END { sub(/\(/, "", c); printf "%s s wall, %s s CPU, %.0f MB | %s s", t, c, k / 1024, w }' "$log")
      grep '^  ' "$log" | sed 's/^/   /'
      table+=("| $n ($size) | lme4 $model, BLAS $blas | $line | $(load) |")
    done
  done
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "| N (dams/sires) | program | $fits fits (lme4, $trait) or chain (ours): wall, CPU, peak | whole-data fit | load after |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
