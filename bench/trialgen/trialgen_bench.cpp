// The trial, cluster and QTL generators on synthetic data sets of 5,000, 10,000 and 20,000
// records (the variety or genotype count grows with the records). Each program runs as built in a
// private working directory; the counters give its time and memory peak (maximum resident set,
// kB), which should grow linearly with the records.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../common/child_run.h"

namespace {

namespace fs = std::filesystem;

using verdane::bench::Run;

using verdane::bench::run_program;

enum class Family { treat, treat_random, cluster, qtl };

// records / 400 varieties x 4 years x 5 locations x 5 treatments x 4 blocks (trial),
// records / 200 varieties x 5 years x 10 locations x 4 blocks (cluster),
// 4 environments x 5 blocks x records / 20 genotypes (QTL).
void write_data(Family family, int records, const fs::path& dir) {
  std::mt19937 rng(20261214);
  std::normal_distribution<double> z(0.0, 1.0);
  std::ofstream out(dir / "data.txt");
  std::ofstream model(dir / "model1.txt");
  model << (dir / "data.txt").string() << "\n";
  if (family == Family::qtl) {
    model << "1\n1\n1\n";
    out << "Env Blk Geno Yield Height ;\n";
    for (int e = 1; e <= 4; ++e)
      for (int b = 1; b <= 5; ++b)
        for (int g = 1; g <= records / 20; ++g) out << e << ' ' << b << ' ' << g << ' ' << 40 + z(rng) << ' ' << 90 + z(rng) << " ;\n";
    return;
  }
  if (family == Family::cluster) {
    model << "1\n0\n0\n1\n";
    out << "Var Year Loca Blk Yield Height\n";
    for (int v = 1; v <= records / 200; ++v)
      for (int y = 1; y <= 5; ++y)
        for (int l = 1; l <= 10; ++l)
          for (int b = 1; b <= 4; ++b) out << v << ' ' << y << ' ' << l << ' ' << b << ' ' << 50 + z(rng) << ' ' << 100 + z(rng) << '\n';
    return;
  }
  model << (family == Family::treat ? "0\n0\n" : "0\n1\n0\n");
  out << "Var Year Loca Trt Blk Yield Height\n";
  for (int v = 1; v <= records / 400; ++v)
    for (int y = 1; y <= 4; ++y)
      for (int l = 1; l <= 5; ++l)
        for (int t = 1; t <= 5; ++t)
          for (int b = 1; b <= 4; ++b)
            out << v << ' ' << y << ' ' << l << ' ' << t << ' ' << b << ' ' << 60 + z(rng) << ' ' << 110 + z(rng) << '\n';
}

void BM_Generator(benchmark::State& state, Family family, const char* program) {
  char pattern[] = "/tmp/trialgen_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  write_data(family, static_cast<int>(state.range(0)), dir);
  for (auto _ : state) {
    const Run r = run_program(dir, program);
    if (r.status != 0) {
      state.SkipWithError((std::string(program) + " failed; see " + dir.string()).c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["maxrss_kB"] = static_cast<double>(r.max_rss_kb);
    state.counters["records"] = static_cast<double>(state.range(0));
  }
  if (std::getenv("TRIALGEN_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_Generator, treat, Family::treat, "gen_trial_factorial")
    ->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Generator, treat_random, Family::treat_random, "gen_trial_factorial_rand")
    ->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Generator, cluster, Family::cluster, "gen_popclass")
    ->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Generator, qtl, Family::qtl, "gen_qtl")
    ->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
