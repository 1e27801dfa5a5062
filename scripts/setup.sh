#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (run as root; skips what is there).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev qt6-base-dev libopenblas-dev)
# The benchmarks; R with lme4 for the side-by-side fits of bench/diallel and bench/animal.
[ "${VERDANE_BENCH:-0}" = 1 ] && packages+=(libbenchmark-dev time r-base-core r-cran-lme4)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
