// popclass_fit after gen_popclass on a synthetic cluster data set: 200 varieties x 2 years x
// 3 locations x 2 blocks = 2,400 records and two traits, grouped by variety; unbalanced (one
// set-up per unit pair) and balanced (one set-up per grouping). Each program runs as built in a
// private working directory; the counters give popclass_fit's time and memory peak (maximum
// resident set, kB).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../common/child_run.h"

namespace {

namespace fs = std::filesystem;
using verdane::bench::Run;
using verdane::bench::run_program;

// Variety effects and variety-by-environment effects on yield and height.
std::string cluster_data(int varieties, int years, int locations, int blocks, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::string s = "Var Year Loca Blk Yield Height\n";
  char line[128];
  for (int g = 1; g <= varieties; ++g) {
    const double effect = 5.0 * z(rng);
    for (int y = 1; y <= years; ++y)
      for (int l = 1; l <= locations; ++l) {
        const double ge = 2.0 * z(rng);
        for (int b = 1; b <= blocks; ++b) {
          std::snprintf(line, sizeof line, "%d %d %d %d %.2f %.2f\n", g, y, l, b, 50.0 + effect + ge + z(rng),
                        100.0 + 2.0 * effect + 3.0 * z(rng));
          s += line;
        }
      }
  }
  return s;
}

void BM_PopclassFit(benchmark::State& state) {
  char pattern[] = "/tmp/popclass_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  std::ofstream(dir / "cluster.txt") << cluster_data(200, 2, 3, 2, 20261214);
  std::ofstream(dir / "model1.txt") << "cluster.txt\n1\n" << state.range(0) << "\n0\n";
  for (auto _ : state) {
    const Run gen = run_program(dir, "gen_popclass");
    const Run fit = gen.status == 0 ? run_program(dir, "popclass_fit") : Run{};
    if (gen.status != 0 || fit.status != 0) state.SkipWithError("a program failed");
    state.SetIterationTime(fit.seconds);
    state.counters["popclass_fit_s"] = fit.seconds;
    state.counters["popclass_fit_rss_kB"] = static_cast<double>(fit.max_rss_kb);
  }
  fs::remove_all(dir);
}
// Argument: the balanced flag of the parameter file (0 unbalanced, 1 balanced).
BENCHMARK(BM_PopclassFit)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
