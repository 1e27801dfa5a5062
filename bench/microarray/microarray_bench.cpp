// Speed of the microarray program: the whole run on 20,000 genes x 8 arrays x 2 replications
// (one factor of two levels on every array; 40 genes with a large factor effect), and the
// estimation of one gene's sample. Memory peak: run under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "tools/microarray/minque.h"
#include "tools/microarray/program.h"

namespace fs = std::filesystem;
using namespace verdane::microarray;

namespace {

constexpr int kGenes = 20000, kArrays = 8, kReplications = 2, kEffectGenes = 40;

void write_data(const fs::path& path) {
  std::mt19937 rng(2024);
  std::normal_distribution<double> noise(0, 1);
  std::ofstream out(path);
  out << "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  double array_effect[kArrays];
  for (double& a : array_effect) a = 0.5 * noise(rng);
  char line[128];
  for (int g = 1; g <= kGenes; ++g) {
    const double base = 8 + noise(rng);
    const double effect = g % (kGenes / kEffectGenes) == 0 ? 3.0 : 0.0;
    for (int a = 0; a < kArrays; ++a)
      for (int r = 1; r <= kReplications; ++r) {
        const int treat = (a + r) % 2;
        const double y = base + array_effect[a] + (treat ? effect : -effect) + 0.3 * noise(rng);
        std::snprintf(line, sizeof line, "gene%05d\tarr%d\t%s\t1\t1\t%d\t%.4f\n", g, a + 1, treat ? "trt" : "ctl", r,
                      y);
        out << line;
      }
  }
}

void BM_WholeRun(benchmark::State& state) {
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "microarray_bench_XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::current_path(dir);
  write_data("bench.txt");
  std::ofstream("model1.txt") << "bench.txt\n1\n1\n2\n1\n1\n1\n0.001\n0.01\n";
  // The program's progress lines go to /dev/null while it runs.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state) benchmark::DoNotOptimize(run_microarray());
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
  fs::current_path(previous);
  fs::remove_all(dir);
}
BENCHMARK(BM_WholeRun)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EstimateOneGene(benchmark::State& state) {
  // 8 arrays x 2 replications, components array, factor, residual.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 1);
  Sample s;
  s.levels = {kArrays, 2, kArrays * kReplications};
  s.level_of.assign(2, {});
  for (int a = 0; a < kArrays; ++a)
    for (int r = 1; r <= kReplications; ++r) {
      s.level_of[0].push_back(a);
      s.level_of[1].push_back((a + r) % 2);
      s.y.push_back(8 + noise(rng));
    }
  s.n = kArrays * kReplications;
  MinqueWorkspace work;
  for (auto _ : state) benchmark::DoNotOptimize(estimate_components(s, FixedPart::mean, work));
}
BENCHMARK(BM_EstimateOneGene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
