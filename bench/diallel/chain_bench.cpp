// The raw-data diallel chain on a synthetic ADM data set: 16 parents with all F1s and
// reciprocals (256 entries) in 2 environments of 4 blocks = 2,048 observations, 3 traits.
// Each program runs as built, in a private working directory; the counters give the memory peak
// (maximum resident set, kB) of each program.
#include <benchmark/benchmark.h>

#include "../common/child_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using verdane::bench::run_program;
using verdane::bench::Run;
using verdane::bench::load_average;

void write_data(const fs::path& path) {
  const int parents = 16, environments = 2, blocks = 4;
  std::mt19937 rng(20261213);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> a(parents + 1), m(parents + 1);
  for (int i = 1; i <= parents; ++i) {
    a[i] = 2.0 * z(rng);
    m[i] = z(rng);
  }
  std::ofstream out(path);
  out << "Env Female Male Generation Block Yield Height Weight\n";
  for (int e = 1; e <= environments; ++e)
    for (int b = 1; b <= blocks; ++b)
      for (int f = 1; f <= parents; ++f)
        for (int g = 1; g <= parents; ++g) {
          const double genetic = a[f] + a[g] + m[f] + 0.5 * z(rng);
          out << e << ' ' << f << ' ' << g << ' ' << (f == g ? 0 : 1) << ' ' << b;
          for (int t = 0; t < 3; ++t) out << ' ' << 50.0 + 10.0 * t + 5.0 * e + 0.3 * b + genetic + z(rng);
          out << '\n';
        }
}

void BM_RawChain(benchmark::State& state) {
  char pattern[] = "/tmp/diallel_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "adm.txt").string();
  write_data(data);
  std::ofstream(dir / "model1.txt") << data << "\n1\n0\n1\n0\n1\n" << data << "\n0\n";
  for (auto _ : state) {
    double total = 0;
    for (const char* program : {"gen_add_dom_mat", "fit_var_diallel_raw", "fit_cov_diallel_raw"}) {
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
  if (std::getenv("DIALLEL_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

// The AD raw chain (gen_add_dom_env, fit_var_diallel_raw: 2 environments of 4 blocks, so 8
// jackknife samples served by 2 sample set-ups besides the whole data's, 2 traits) on P parents with F1s and reciprocals, N = 8 P^2 records, with the
// engine on the given number of threads (VERDANE_THREADS of the child).
void write_ad_data(const fs::path& path, int parents, int blocks = 4) {
  std::mt19937 rng(5u + static_cast<unsigned>(parents));
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(parents) + 1);
  for (double& v : a) v = 2.0 * z(rng);
  std::ofstream out(path);
  out << "Env Female Male Generation Block Yield Height\n";
  for (int e = 1; e <= 2; ++e)
    for (int b = 1; b <= blocks; ++b)
      for (int f = 1; f <= parents; ++f)
        for (int g = 1; g <= parents; ++g) {
          const double genetic = a[static_cast<std::size_t>(f)] + a[static_cast<std::size_t>(g)] + 0.5 * z(rng);
          out << e << ' ' << f << ' ' << g << ' ' << (f == g ? 0 : 1) << ' ' << b << ' '
              << 50.0 + 5.0 * e + 0.3 * b + genetic + z(rng) << ' ' << 60.0 + genetic + z(rng) << '\n';
        }
}

// The chain on the data of write_ad_data (range: parents, engine threads, blocks); with
// `covariances`, fit_cov_diallel_raw after the variances (the covariance components of the one
// trait pair, their jackknife and the covariance-ratio tests of every component and total on the
// whole data), whose wall and CPU time and memory peak the counters give beside the variance
// program's.
void run_ad_raw_chain(benchmark::State& state, bool covariances) {
  const int parents = static_cast<int>(state.range(0));
  const std::string threads = std::to_string(state.range(1));
  const int blocks = state.range(2) > 0 ? static_cast<int>(state.range(2)) : 4;
  char pattern[] = "/tmp/diallel_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "ad.txt").string();
  write_ad_data(data, parents, blocks);
  std::ofstream(dir / "model1.txt") << data << "\n1\n0\n1\n0\n1\n" << data << "\n0\n";
  setenv("VERDANE_THREADS", threads.c_str(), 1);
  for (auto _ : state) {
    state.counters["load_before"] = load_average();
    const Run gen = run_program(dir, "gen_add_dom_env");
    const Run fit = run_program(dir, "fit_var_diallel_raw");
    Run cov;  // none without covariances
    cov.status = 0;
    if (covariances && fit.status == 0) cov = run_program(dir, "fit_cov_diallel_raw");
    if (gen.status != 0 || fit.status != 0 || cov.status != 0) {
      state.SkipWithError(("the AD chain failed; see " + dir.string()).c_str());
      break;
    }
    state.counters["fit_s"] = fit.seconds;
    state.counters["fit_cpu_s"] = fit.cpu_seconds;
    state.counters["fit_maxrss_kB"] = static_cast<double>(fit.max_rss_kb);
    if (covariances) {
      state.counters["cov_s"] = cov.seconds;
      state.counters["cov_cpu_s"] = cov.cpu_seconds;
      state.counters["cov_maxrss_kB"] = static_cast<double>(cov.max_rss_kb);
    }
    state.counters["load_after"] = load_average();
    state.SetIterationTime(gen.seconds + fit.seconds + cov.seconds);
  }
  unsetenv("VERDANE_THREADS");
  state.counters["N"] = 2.0 * blocks * parents * parents;
  if (std::getenv("DIALLEL_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

void BM_AdRawChain(benchmark::State& state) { run_ad_raw_chain(state, false); }

BENCHMARK(BM_AdRawChain)
    ->ArgsProduct({{11, 16, 22}, {1, 2, 4, 8}, {4}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The AD raw chain at N ~ 32,000 (45 parents, 2 environments, 8 blocks) on 1, 2, 4 and 8
// threads and at N ~ 100,000 (45 parents, 25 blocks) on 8 threads (N ~ 4,000 is 22/8/4 above):
// the jackknife over blocks has 2 B samples.
BENCHMARK(BM_AdRawChain)
    ->ArgsProduct({{45}, {1, 2, 4, 8}, {8}})
    ->Args({45, 8, 25})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The scaling in parents at a fixed design of 2 environments of 8 blocks on 8 threads: 20, 45 and
// 80 parents (N = 6,400, 32,400 and 102,400; 706, 3,256 and 9,976 random columns: A P,
// D P (P + 1) / 2, A x E 2 P, D x E P (P + 1), 16 blocks). 45/8/8 is registered above; 80/8/8 takes
// minutes and several GB on this machine.
BENCHMARK(BM_AdRawChain)
    ->Args({20, 8, 8})
    ->Args({80, 8, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The AD raw chain with covariances, run by hand (not in CI): at N = 32,400 the covariance-ratio
// tests work on matrices of twice the rank of the columns.
void BM_AdRawCovChain(benchmark::State& state) { run_ad_raw_chain(state, true); }

// N = 3,872 (22 parents, 4 blocks) and 32,400 (45 parents, 8 blocks) on 8 threads.
BENCHMARK(BM_AdRawCovChain)
    ->Args({22, 8, 4})
    ->Args({45, 8, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_RawChain)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The front end's default diallel chain (ADM on cell means, the delete-one jackknife, with
// covariances: gen_add_dom_mat, fit_var_diallel_cell, fit_cov_diallel_cell) on P parents with
// their F1s and reciprocals less the two crosses of the last pair, in 2 environments of 4 blocks
// (N = 8 (P (P - 1) - 2): 3,024 records for 20 parents), 2 traits, with the engine on the given
// number of threads. Every record is a cell and a sample: N + 1 set-ups per analysis program.
// The counters give each program's wall and CPU time and the load average of the machine before
// and after the chain (the machine is shared).
//
// With F2s: the crosses 1 x 2 .. 1 x 10 are F2 records (generation 2) in every block, but 1 x 8,
// 1 x 9 and 1 x 10 in the last block of environment 2: 69 of the 3,024 records (2.3 %). An F2
// reaches three dominance levels (both parents' and the pair's), and its maternal level is the
// pair's, so the maternal factors get the dominance levels. Without them: the same file less its
// 69 F2 records (N = 2,955).
enum class F2Records { none, in, left_out };

int write_cell_data(const fs::path& path, int parents, F2Records f2 = F2Records::none) {
  std::mt19937 rng(7u + static_cast<unsigned>(parents));
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(parents) + 1), m(a.size());
  for (std::size_t i = 1; i < a.size(); ++i) {
    a[i] = 2.0 * z(rng);
    m[i] = z(rng);
  }
  std::vector<double> d(a.size() * a.size());
  for (double& v : d) v = z(rng);
  std::ofstream out(path);
  out << "Env Female Male Generation Block Yield Height\n";
  int records = 0;
  for (int e = 1; e <= 2; ++e)
    for (int b = 1; b <= 4; ++b)
      for (int f = 1; f <= parents; ++f)
        for (int g = 1; g <= parents; ++g) {
          if (f == g || (std::min(f, g) == parents - 1 && std::max(f, g) == parents)) continue;
          const auto uf = static_cast<std::size_t>(f), ug = static_cast<std::size_t>(g);
          const double genetic = a[uf] + a[ug] + m[uf] + d[std::min(uf, ug) * a.size() + std::max(uf, ug)];
          const double yield = 50.0 + 5.0 * e + 0.3 * b + genetic + z(rng), height = 60.0 + genetic + z(rng);
          const bool is_f2 = f2 != F2Records::none && f == 1 && g <= 10 && !(e == 2 && b == 4 && g >= 8);
          if (is_f2 && f2 == F2Records::left_out) continue;
          out << e << ' ' << f << ' ' << g << ' ' << (is_f2 ? 2 : 1) << ' ' << b << ' ' << yield << ' ' << height << '\n';
          ++records;
        }
  return records;
}

void run_adm_cell_chain(benchmark::State& state, F2Records f2) {
  const int parents = static_cast<int>(state.range(0));
  const std::string threads = std::to_string(state.range(1));
  char pattern[] = "/tmp/diallel_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "adm.txt").string();
  const int records = write_cell_data(data, parents, f2);
  // No block effect, the jackknife over cells, one cell per sample, AUP.
  std::ofstream(dir / "model1.txt") << data << "\n0\n1\n1\n0\n1\n" << data << "\n0\n";
  setenv("VERDANE_THREADS", threads.c_str(), 1);
  for (auto _ : state) {
    state.counters["load_before"] = load_average();
    double total = 0, cpu = 0;
    for (const char* program : {"gen_add_dom_mat", "fit_var_diallel_cell", "fit_cov_diallel_cell"}) {
      const Run r = run_program(dir, program);
      if (r.status != 0) {
        state.SkipWithError((std::string(program) + " failed; see " + dir.string()).c_str());
        break;
      }
      state.counters[std::string(program) + "_s"] = r.seconds;
      state.counters[std::string(program) + "_cpu_s"] = r.cpu_seconds;
      state.counters[std::string(program) + "_maxrss_kB"] = static_cast<double>(r.max_rss_kb);
      total += r.seconds;
      cpu += r.cpu_seconds;
    }
    state.counters["chain_cpu_s"] = cpu;
    state.counters["load_after"] = load_average();
    state.SetIterationTime(total);
  }
  unsetenv("VERDANE_THREADS");
  state.counters["N"] = records;
  if (std::getenv("DIALLEL_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

void BM_AdmCellChain(benchmark::State& state) { run_adm_cell_chain(state, F2Records::none); }

// 12 parents (N = 1,040) and 20 parents (N = 3,024) on 1 and 8 threads.
BENCHMARK(BM_AdmCellChain)
    ->ArgsProduct({{12, 20}, {1, 8}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same with 69 F2 records among the 3,024, and that file less its F2 records, 20 parents on
// 8 threads.
void BM_AdmCellChainWithF2(benchmark::State& state) { run_adm_cell_chain(state, F2Records::in); }
void BM_AdmCellChainWithoutF2(benchmark::State& state) { run_adm_cell_chain(state, F2Records::left_out); }
BENCHMARK(BM_AdmCellChainWithF2)->Args({20, 8})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AdmCellChainWithoutF2)->Args({20, 8})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
