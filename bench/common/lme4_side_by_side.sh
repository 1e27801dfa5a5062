# Sourced by diallel/lme4_side_by_side.sh and animal/lme4_side_by_side.sh: one chain of a benchmark
# kept with its data, and lme4's fits of the same data beside it.
# Environment: TRAIT, MODELS, FITS as the scripts say; BLAS the OpenBLAS threads of the lme4 runs
# (default "1 default": once with OPENBLAS_NUM_THREADS=1, once with OpenBLAS's default threads).
blas_runs=${BLAS:-1 default}
table=()
have_lme4=0
command -v Rscript >/dev/null && Rscript -e 'library(lme4)' >/dev/null 2>&1 && have_lme4=1
load() { cut -d' ' -f1 /proc/loadavg; }  # 1-minute load average

# column NAME of the last row of a benchmark CSV file (nothing when there is no such column)
counter() { awk -F, -v name="\"$2\"" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == name) c = i } END { if (c) print $c }' "$1"; }

# keep_run BENCH FILTER PREFIX KEEP_VARIABLE: runs the benchmarks FILTER selects with KEEP_VARIABLE=1
# and sets `dir` to the directory /tmp/PREFIX_* that the run kept, with the CSV output in bench.csv.
keep_run() {
  local before csv
  before=$(ls -d /tmp/"$3"_* 2>/dev/null || true)
  csv=$(mktemp)
  env "$4=1" "$1" --benchmark_filter="$2" --benchmark_format=csv >"$csv" 2>/dev/null || true
  dir=$(comm -13 <(echo "$before") <(ls -d /tmp/"$3"_*) | xargs -r ls -dt | head -1)
  [ -n "$dir" ] || { echo "no data kept by $1 for $2" >&2; exit 1; }
  mv "$csv" "$dir/bench.csv"
}

# run_lme4 SCRIPT DATA N ROW: the fits of SCRIPT for every model and BLAS setting, each checked to
# have fitted all N records; their logs beside DATA, a table row each, labelled ROW.
run_lme4() {
  local blas model log line set
  for blas in $blas_runs; do
    for model in ${models//,/ }; do
      log="$(dirname "$2")/lme4_${model}_$blas.log"
      echo "   lme4 $model, BLAS threads $blas, load average $(load) ..."
      if [ "$blas" = 1 ]; then set=(OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1); else set=(-u OPENBLAS_NUM_THREADS); fi
      env "${set[@]}" /usr/bin/time -f "peak %M kB" Rscript "$1" "$2" "$trait" "$model" "$fits" >"$log" 2>&1 ||
        { echo "lme4 failed; see $log" >&2; exit 1; }
      grep -q "^  N = $3," "$log" || { echo "lme4 did not fit all $3 records; see $log" >&2; exit 1; }
      line=$(awk '/^model/ { t = $5; c = $8; w = $13 } /^peak/ { k = $2 }
        END { sub(/\(/, "", c); printf "%s s wall, %s s CPU, %.0f MB | %s s", t, c, k / 1024, w }' "$log")
      if [ "$blas" = 1 ]; then grep '^  ' "$log" | sed 's/^/   /'; fi
      table+=("| $4 | lme4 $model, BLAS $blas | $line | $(load) |")
    done
  done
}
