// The raw-data seed chain on a synthetic GoGe data set: 8 parents with all reciprocal crosses in
// four generations, 2 environments of 4 blocks = 1,856 observations, 3 traits, with the
// embryo-endosperm covariances: fit_var_seed_raw, fit_het_seed_raw and fit_cov_seed_raw. Each
// program runs as built in a private working directory; the counters give the memory peak
// (maximum resident set, kB) of each program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/child_run.h"
#include "tests/seed/fixture.h"

namespace {

namespace fs = std::filesystem;

using verdane::bench::Run;
using verdane::bench::run_program;

void BM_SeedRawChain(benchmark::State& state) {
  using namespace verdane::seedtest;
  char pattern[] = "/tmp/seed_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const Fixture fx = build_fixture(diallel_records(8, 2, 4, 3, 20261214, 4), {Ao, Do, Ae, De}, 2, 3);
  write_fixture(dir, fx, 4, 0, 1);
  for (auto _ : state) {
    double total = 0;
    for (const char* program : {"fit_var_seed_raw", "fit_het_seed_raw", "fit_cov_seed_raw"}) {
      const Run r = run_program(dir, program);
      if (r.status != 0) {
        state.SkipWithError((std::string(program) + " failed; see " + dir.string()).c_str());
        return;
      }
      state.counters[std::string(program) + "_s"] = r.seconds;
      state.counters[std::string(program) + "_maxrss_kB"] = static_cast<double>(r.max_rss_kb);
      total += r.seconds;
    }
    state.SetIterationTime(total);
  }
  if (std::getenv("SEED_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

BENCHMARK(BM_SeedRawChain)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// fit_var_seed_cell with the delete-one jackknife (J = 1) at N = 980: GoGeCGm, 5 parents with
// every reciprocal cross in generations 1 to 12, 2 environments of 2 blocks, 2 traits; without
// (argument 0) and with (1) the seed-maternal covariance components, whose design is confounded.
void BM_SeedCellDeleteOne(benchmark::State& state) {
  using namespace verdane::seedtest;
  char pattern[] = "/tmp/seed_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const Fixture fx = build_fixture(diallel_records(5, 2, 2, 2, 20261214, 12), {Ao, Do, Ae, De, Cy, Am, Dm}, 1, 2);
  write_fixture(dir, fx, 1, 0, static_cast<int>(state.range(0)));
  state.counters["N"] = static_cast<double>(fx.records.size());
  for (auto _ : state) {
    const Run r = run_program(dir, "fit_var_seed_cell");
    if (r.status != 0) {
      state.SkipWithError(("fit_var_seed_cell failed; see " + dir.string()).c_str());
      return;
    }
    state.counters["maxrss_kB"] = static_cast<double>(r.max_rss_kb);
    state.SetIterationTime(r.seconds);
  }
  if (std::getenv("SEED_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

BENCHMARK(BM_SeedCellDeleteOne)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// fit_cov_seed_agro after gen-like data: GoCGm(2n), 5 parents with every reciprocal cross in
// generations 1 to 10, 2 environments of 2 blocks (N = 820), 2 seed and 2 agronomic traits,
// jackknife over groups of J = 20 records (41 samples).
void BM_SeedAgro(benchmark::State& state) {
  using namespace verdane::seedtest;
  char pattern[] = "/tmp/seed_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const Fixture fx = build_fixture(diallel_records(5, 2, 2, 4, 20261214, 10), {Ao, Do, Cy, Am, Dm}, 1, 4);
  write_fixture(dir, fx, 20, 0, 0, 2);
  state.counters["N"] = static_cast<double>(fx.records.size());
  for (auto _ : state) {
    const Run r = run_program(dir, "fit_cov_seed_agro");
    if (r.status != 0) {
      state.SkipWithError(("fit_cov_seed_agro failed; see " + dir.string()).c_str());
      return;
    }
    state.counters["maxrss_kB"] = static_cast<double>(r.max_rss_kb);
    state.SetIterationTime(r.seconds);
  }
  if (std::getenv("SEED_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

BENCHMARK(BM_SeedAgro)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
