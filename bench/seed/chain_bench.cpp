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

}  // namespace

BENCHMARK_MAIN();
