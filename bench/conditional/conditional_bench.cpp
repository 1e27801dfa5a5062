// The conditional, contribution and QTL programs on synthetic data of growing size, each program as
// built in a private working directory; the counters give its wall time, CPU time (user + system)
// and memory peak (maximum resident set, kB), and N the records of the data.
//
// - BM_DiallelConditional(environments, blocks, J): an AD diallel of 16 parents with all F1s and
//   reciprocals (256 entries per block), 4 traits: gen_add_dom, cdn_diallel_step,
//   cdn_diallel_final, contrib_diallel (jackknife over groups of J consecutive records).
// - BM_SeedConditional(environments, blocks, J): seed data of 6 parents and their reciprocal
//   crosses in generations 1 to 6 (186 entries per block), 3 traits, the embryo-endosperm
//   covariances: gen_seed_emb_end, cdn_seed_step, cdn_seed_final, contrib_seed.
// - BM_QtlConditional(environments, blocks): 200 genotypes per block, 3 traits: gen_qtl,
//   qtl_ratios, cdn_qtl_step, cdn_qtl_final.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../common/child_run.h"

namespace {

namespace fs = std::filesystem;

using verdane::bench::Run;
using verdane::bench::run_program;

// Runs `program` and records its figures under its name; false (and the benchmark skipped) when it fails.
bool timed(benchmark::State& state, const fs::path& dir, const std::string& program, double& total,
           const std::string& input = "/dev/null") {
  const Run r = run_program(dir, program, input);
  if (r.status != 0) {
    state.SkipWithError((program + " failed; see " + dir.string()).c_str());
    return false;
  }
  state.counters[program + "_s"] = r.seconds;
  state.counters[program + "_cpu_s"] = r.cpu_seconds;
  state.counters[program + "_maxrss_kB"] = static_cast<double>(r.max_rss_kb);
  total += r.seconds;
  return true;
}

fs::path work_directory() {
  char pattern[] = "/tmp/conditional_bench_XXXXXX";
  return mkdtemp(pattern);
}

void finish(const fs::path& dir) {
  if (std::getenv("CONDITIONAL_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

// Traits of a record: each the genetic value, the environment and block, noise and half the one
// before it, so that the later traits depend on the earlier ones.
void write_traits(std::ofstream& out, std::mt19937& rng, int traits, double genetic, int e, int b) {
  std::normal_distribution<double> z(0.0, 1.0);
  double previous = 0;
  for (int t = 0; t < traits; ++t) {
    previous = 40.0 + 10.0 * t + 5.0 * e + 0.3 * b + genetic + 0.5 * previous + z(rng);
    out << ' ' << previous;
  }
  out << '\n';
}

void BM_DiallelConditional(benchmark::State& state) {
  const int parents = 16, environments = static_cast<int>(state.range(0)), blocks = static_cast<int>(state.range(1));
  const int J = static_cast<int>(state.range(2));
  const fs::path dir = work_directory();
  const std::string data = (dir / "ad.txt").string();
  {
    std::mt19937 rng(20261213);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> a(parents + 1);
    for (int i = 1; i <= parents; ++i) a[i] = 2.0 * z(rng);
    std::ofstream out(data);
    out << "Env Female Male Generation Block Yield Height Weight Oil\n";
    for (int e = 1; e <= environments; ++e)
      for (int b = 1; b <= blocks; ++b)
        for (int f = 1; f <= parents; ++f)
          for (int g = 1; g <= parents; ++g) {
            out << e << ' ' << f << ' ' << g << ' ' << (f == g ? 0 : 1) << ' ' << b;
            write_traits(out, rng, 4, a[f] + a[g] + 0.7 * z(rng), e, b);
          }
  }
  state.counters["N"] = parents * parents * environments * blocks;
  for (auto _ : state) {
    double total = 0;
    const std::vector<std::pair<const char*, std::string>> steps = {
        {"gen_add_dom", ".txt"}, {"cdn_diallel_step", ".COS"}, {"cdn_diallel_final", ".COF"}, {"contrib_diallel", ".COF"}};
    for (const auto& [program, analysed] : steps) {
      // Block effect, cell jackknife over groups of J records, AUP, step 1, the file to analyse.
      std::ofstream(dir / "model1.txt") << data << "\n1\n1\n" << J << "\n0\n1\n"
                                        << (dir / ("ad" + analysed)).string() << "\n0\n";
      if (!timed(state, dir, program, total)) return;
    }
    state.SetIterationTime(total);
  }
  finish(dir);
}
// N = 2,048, 8,192 and 32,768 with 128 jackknife samples; N = 8,192 and 32,768 with J = 9 (910 and
// 3,640 samples), the largest group the front end offers.
BENCHMARK(BM_DiallelConditional)
    ->Args({2, 4, 16})
    ->Args({4, 8, 64})
    ->Args({4, 32, 256})
    ->Args({4, 8, 9})
    ->Args({4, 32, 9})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_SeedConditional(benchmark::State& state) {
  const int parents = 6, generations = 6, environments = static_cast<int>(state.range(0));
  const int blocks = static_cast<int>(state.range(1)), J = static_cast<int>(state.range(2));
  const fs::path dir = work_directory();
  const std::string data = (dir / "sd.txt").string();
  int N = 0;
  {
    std::mt19937 rng(20261214);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> a(parents + 1);
    for (int i = 1; i <= parents; ++i) a[i] = 2.0 * z(rng);
    std::ofstream out(data);
    out << "Year Female Male Cross Block Weight Oil Protein\n";
    for (int e = 1; e <= environments; ++e)
      for (int b = 1; b <= blocks; ++b)
        for (int f = 1; f <= parents; ++f)
          for (int m = 1; m <= parents; ++m)
            for (int g = f == m ? 0 : 1; g <= (f == m ? 0 : generations); ++g) {
              out << e << ' ' << f << ' ' << m << ' ' << g << ' ' << b;
              write_traits(out, rng, 3, a[f] + 0.5 * a[m] + 0.1 * g + 0.7 * z(rng), e, b);
              ++N;
            }
  }
  // The contrast of the varieties contrib_seed asks for: the first against the second.
  {
    std::ofstream answers(dir / "contrast.txt");
    for (int i = 1; i <= parents; ++i) answers << (i == 1 ? 1 : i == 2 ? -1 : 0) << '\n';
  }
  state.counters["N"] = N;
  for (auto _ : state) {
    double total = 0;
    const std::vector<std::pair<const char*, std::string>> steps = {{"gen_seed_emb_end", ".txt"},
                                                                    {"cdn_seed_step", ".COS"},
                                                                    {"cdn_seed_final", ".COF"},
                                                                    {"contrib_seed", ".COF"}};
    for (const auto& [program, analysed] : steps) {
      // Block effect, cell jackknife over groups of J records, AUP, covariance components, step 1,
      // the file to analyse, no agronomic traits.
      std::ofstream(dir / "model1.txt") << data << "\n1\n1\n" << J << "\n0\n1\n1\n"
                                        << (dir / ("sd" + analysed)).string() << "\n0\n1\n";
      if (!timed(state, dir, program, total, (dir / "contrast.txt").string())) return;
    }
    state.SetIterationTime(total);
  }
  finish(dir);
}
// N = 2,232, 8,184 and 31,992 with about 128 jackknife samples.
BENCHMARK(BM_SeedConditional)
    ->Args({2, 6, 17})
    ->Args({4, 11, 64})
    ->Args({4, 43, 250})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_QtlConditional(benchmark::State& state) {
  const int genotypes = 200, environments = static_cast<int>(state.range(0)), blocks = static_cast<int>(state.range(1));
  const fs::path dir = work_directory();
  const std::string data = (dir / "q.txt").string();
  {
    std::mt19937 rng(20261215);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> g(genotypes + 1);
    for (int i = 1; i <= genotypes; ++i) g[i] = 2.0 * z(rng);
    std::ofstream out(data);
    out << "Env Blk Geno Yield Height Weight ;\n";
    for (int e = 1; e <= environments; ++e)
      for (int b = 1; b <= blocks; ++b)
        for (int i = 1; i <= genotypes; ++i) {
          out << e << ' ' << b << ' ' << i;
          double previous = 0;
          for (int t = 0; t < 3; ++t) {
            previous = 40.0 + 10.0 * t + 3.0 * e + 0.3 * b + g[i] + 0.5 * previous + z(rng);
            out << ' ' << previous;
          }
          out << " ;\n";
        }
  }
  state.counters["N"] = genotypes * environments * blocks;
  // Environments and blocks in the model, step 1.
  std::ofstream(dir / "model1.txt") << data << "\n1\n1\n1\n";
  for (auto _ : state) {
    double total = 0;
    for (const char* program : {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"})
      if (!timed(state, dir, program, total)) return;
    state.SetIterationTime(total);
  }
  finish(dir);
}
// N = 2,000, 8,000 and 32,000.
BENCHMARK(BM_QtlConditional)
    ->Args({2, 5})
    ->Args({4, 10})
    ->Args({4, 40})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
