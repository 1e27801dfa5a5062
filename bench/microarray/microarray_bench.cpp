// Per-gene throughput of the microarray gene filter: every gene's MINQUE fit and its jackknife by
// array, read from the working files as the program reads them, at the shapes of real experiments:
// 20,000 genes on 8 arrays x 2 replications (16 values a gene), 20,000 genes on a loop of 16
// two-channel arrays (32 values), 5,000 genes on 32 two-channel arrays (64 values). Counter
// genes_per_second. Also the estimation of one gene's sample. Memory peak: /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "platform/output.h"
#include "tools/microarray/analysis.h"
#include "tools/microarray/minque.h"

namespace fs = std::filesystem;
using namespace verdane::microarray;

namespace {

// genes x arrays x 2 values: array a carries treatment a mod 4 and (a + 1) mod 4 (a loop of four
// treatments); 1 gene in 500 has treatment effects.
void write_data(const fs::path& path, int genes, int arrays) {
  std::mt19937 rng(2024);
  std::normal_distribution<double> noise(0, 1);
  std::ofstream out(path);
  out << "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  char line[128];
  for (int g = 1; g <= genes; ++g) {
    const double base = 8 + noise(rng);
    double effect[4];
    for (double& e : effect) e = g % 500 == 0 ? 2 * noise(rng) : 0.0;
    for (int a = 0; a < arrays; ++a) {
      const double array = 0.3 * noise(rng);
      for (int c = 1; c <= 2; ++c) {
        const int treat = (a + c - 1) % 4;
        std::snprintf(line, sizeof line, "gene%05d\tarr%d\tt%d\t1\t%d\t%d\t%.4f\n", g, a + 1, treat + 1, c, c,
                      base + array + effect[treat] + 0.3 * noise(rng));
        out << line;
      }
    }
  }
}

void BM_GeneFilter(benchmark::State& state) {
  const int genes = static_cast<int>(state.range(0)), arrays = static_cast<int>(state.range(1));
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "microarray_bench_XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::current_path(dir);
  write_data("bench.txt", genes, arrays);
  MicroarrayParameters parameters;
  parameters.data_path = "bench.txt";
  parameters.single_gene_level = 0.001f;
  const Design design = design_for(parameters);
  // The per-gene progress lines go to /dev/null while the filter runs.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  {
    MicroarrayData data = read_design(parameters, design);
    std::unique_ptr<WorkFile> level_file;
    RecordStore store = write_level_file(data, design, level_file);
    long selected = 0;
    for (auto _ : state) {
      verdane::OutputFile tprob{"tprob.txt"};
      selected = static_cast<long>(run_gene_filter(parameters, design, store, tprob).genes.size());
      tprob.commit();
    }
    state.counters["genes_per_second"] =
        benchmark::Counter(static_cast<double>(genes) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["values_per_gene"] = 2.0 * arrays;
    state.counters["selected"] = static_cast<double>(selected);
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
  fs::current_path(previous);
  fs::remove_all(dir);
}
BENCHMARK(BM_GeneFilter)->Args({20000, 8})->Args({20000, 16})->Args({5000, 32})->Iterations(1)->Unit(benchmark::kSecond);

void BM_EstimateOneGene(benchmark::State& state) {
  // A loop of 16 two-channel arrays: components array, treatment, residual.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 1);
  Sample s;
  s.levels = {16, 4, 32};
  s.level_of.assign(2, {});
  for (int a = 0; a < 16; ++a)
    for (int c = 0; c < 2; ++c) {
      s.level_of[0].push_back(a);
      s.level_of[1].push_back((a + c) % 4);
      s.y.push_back(8 + noise(rng));
    }
  s.n = 32;
  MinqueWorkspace work;
  for (auto _ : state) benchmark::DoNotOptimize(estimate_components(s, FixedPart::mean, work));
}
BENCHMARK(BM_EstimateOneGene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
