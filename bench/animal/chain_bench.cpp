// The animal group's chain (verdane-run animal: gen_sexlinked, then fit_var_diallel_raw with the
// jackknife over blocks) on a factorial mating design of many dams and sires: dams 1..D, sires
// D + 1..D + S, each dam mated to two sires (so each sire has 2 D / S dams), each mating with 3
// offspring of each sex in each of 2 environments (years), the dam's block (herd) of 4 in each
// environment; generation code 1, two traits (Weight, Fat) drawn from the Sex model (additive,
// dominance, sex-linked and maternal effects, their interactions with the environment, blocks).
// N = 2 x 2 x 2 x 3 x D = 24 D records; about 3 P + 2 D + 8 P + 8 (A, dominance of the matings,
// S, M and their environment interactions, blocks) random columns for P = D + S parents. The
// counters give the chain's wall and CPU time (verdane-run and the programs it starts), its memory
// peak (the largest program's) and the load average of the machine before and after (the machine
// is shared).
#include <benchmark/benchmark.h>

#include "../common/child_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

using verdane::bench::run_program;
using verdane::bench::Run;
using verdane::bench::load_average;

constexpr int kEnvironments = 2, kBlocks = 4, kOffspringPerSex = 3;

// The two sires of dam d (1-based): the dams are dealt to the sires in turn, the second time
// shifted by half the sires.
int sire_of(int dam, int mating, int dams, int sires) {
  return dams + 1 + ((dam - 1) + (mating - 1) * (sires / 2)) % sires;
}

// Writes the data file; returns the number of records.
long write_animal_data(const fs::path& path, int dams, int sires) {
  std::mt19937 rng(20261215u + static_cast<unsigned>(dams + sires));
  std::normal_distribution<double> z(0.0, 1.0);
  // Effects drawn once per level: (component, environment or 0, level).
  std::map<std::tuple<char, int, long>, double> effects;
  auto effect = [&](char component, int environment, long level, double sd) {
    auto [it, fresh] = effects.try_emplace({component, environment, level}, 0.0);
    if (fresh) it->second = sd * z(rng);
    return it->second;
  };
  const long parents = dams + sires;
  std::ofstream out(path);
  out << "Env Dam Sire Generation Block Sex Weight Fat\n";
  long records = 0;
  for (int e = 1; e <= kEnvironments; ++e)
    for (int d = 1; d <= dams; ++d)
      for (int mating = 1; mating <= 2; ++mating) {
        const int s = sire_of(d, mating, dams, sires), block = 1 + (d - 1) % kBlocks;
        const long pair = static_cast<long>(d) * parents + s;
        for (int sex = 1; sex <= 2; ++sex)
          for (int k = 0; k < kOffspringPerSex; ++k) {
            double genetic = effect('A', 0, d, 1.7) + effect('A', 0, s, 1.7) + effect('D', 0, pair, 1.0) +
                             effect('a', e, d, 0.7) + effect('a', e, s, 0.7) + effect('d', e, pair, 0.7) +
                             effect('M', 0, d, 1.0) + effect('m', e, d, 0.5) + effect('B', e, block, 0.45);
            genetic += sex == 1 ? effect('S', 0, d, 1.2) + effect('s', e, d, 0.5)
                                : 0.5 * (effect('S', 0, parents + d, 1.2) + effect('S', 0, parents + s, 1.2) +
                                         effect('s', e, parents + d, 0.5) + effect('s', e, parents + s, 0.5));
            out << e << ' ' << d << ' ' << s << " 1 " << block << ' ' << sex << ' '
                << 30.0 + 3.0 * e + genetic + z(rng) << ' ' << 4.0 + 0.5 * e + 0.3 * genetic + 0.5 * z(rng)
                << '\n';
            ++records;
          }
      }
  return records;
}

// range: dams, sires, engine threads (VERDANE_THREADS of the chain).
void BM_AnimalChain(benchmark::State& state) {
  const int dams = static_cast<int>(state.range(0)), sires = static_cast<int>(state.range(1));
  const std::string threads = std::to_string(state.range(2));
  char pattern[] = "/tmp/animal_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "animal.txt").string();
  const long records = write_animal_data(data, dams, sires);
  setenv("VERDANE_THREADS", threads.c_str(), 1);
  for (auto _ : state) {
    state.counters["load_before"] = load_average();
    // The Sex model with fixed environments and a block effect, variances only, jackknife over
    // the blocks of each environment.
    const Run chain = run_program(dir, "verdane-run", "/dev/null",
                                  {"animal", "--model", "SEX", "--jackknife-kind", "block", "--block-effect", "yes",
                                   "--no-cov", data});
    state.counters["load_after"] = load_average();
    if (chain.status != 0) {
      state.SkipWithError(("the animal chain failed; see " + dir.string()).c_str());
      break;
    }
    state.counters["chain_s"] = chain.seconds;
    state.counters["chain_cpu_s"] = chain.cpu_seconds;
    state.counters["chain_maxrss_kB"] = static_cast<double>(chain.max_rss_kb);
    state.SetIterationTime(chain.seconds);
  }
  unsetenv("VERDANE_THREADS");
  state.counters["N"] = static_cast<double>(records);
  if (std::getenv("ANIMAL_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

// 100 dams and 100 sires (N = 2,400, about 2,400 random columns), and 1,000 sires and dams: 500 of
// each (N = 12,000, about 12,000 random columns).
BENCHMARK(BM_AnimalChain)
    ->Args({100, 100, 8})
    ->Args({500, 500, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
