// The diallel conditional and contribution programs on a synthetic AD data set: 16 parents with
// all F1s and reciprocals (256 entries) in 2 environments of 4 blocks = 2,048 observations, 4
// traits. Each program runs as built in a private working directory; the counters give its wall
// time and memory peak (maximum resident set, kB).
#include <benchmark/benchmark.h>

#include "../common/child_run.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using verdane::bench::run_program;
using verdane::bench::Run;

void write_data(const fs::path& path) {
  const int parents = 16, environments = 2, blocks = 4;
  std::mt19937 rng(20261213);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> a(parents + 1);
  for (int i = 1; i <= parents; ++i) a[i] = 2.0 * z(rng);
  std::ofstream out(path);
  out << "Env Female Male Generation Block Yield Height Weight Oil\n";
  for (int e = 1; e <= environments; ++e)
    for (int b = 1; b <= blocks; ++b)
      for (int f = 1; f <= parents; ++f)
        for (int g = 1; g <= parents; ++g) {
          const double genetic = a[f] + a[g] + 0.7 * z(rng);
          out << e << ' ' << f << ' ' << g << ' ' << (f == g ? 0 : 1) << ' ' << b;
          double previous = 0;
          for (int t = 0; t < 4; ++t) {
            previous = 40.0 + 10.0 * t + 5.0 * e + 0.3 * b + genetic + 0.5 * previous + z(rng);
            out << ' ' << previous;
          }
          out << '\n';
        }
}

void BM_ConditionalChain(benchmark::State& state) {
  char pattern[] = "/tmp/conditional_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "ad.txt").string();
  write_data(data);
  for (auto _ : state) {
    double total = 0;
    const std::vector<std::pair<const char*, std::string>> steps = {
        {"gen_add_dom", ".txt"}, {"cdn_diallel_step", ".COS"}, {"cdn_diallel_final", ".COF"}, {"contrib_diallel", ".COF"}};
    for (const auto& [program, analysed] : steps) {
      // Block effect, cell jackknife with J = 16 (128 samples), AUP, step 1, the file to analyse.
      std::ofstream(dir / "model1.txt") << data << "\n1\n1\n16\n0\n1\n" << (dir / ("ad" + analysed)).string() << "\n0\n";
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
  fs::remove_all(dir);
}
BENCHMARK(BM_ConditionalChain)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
