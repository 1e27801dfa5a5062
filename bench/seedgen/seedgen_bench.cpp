// The seed generators on synthetic seed data: 40 parents in a diallel with every generation code
// (0 to 12), 4 environments of 3 blocks, 3 traits, 5,000 to 20,000 records. Each program runs as
// built, in a private working directory; the counters give its time and memory peak (maximum
// resident set, kB).
#include <benchmark/benchmark.h>

#include "../common/child_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

using verdane::bench::run_program;
using verdane::bench::Run;

// The constant seed gives each program the same data for a given record count. The stream closes
// on return, so the file is complete before a program starts.
void write_data(const fs::path& path, int records) {
  const int parents = 40, environments = 4, blocks = 3;
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> parent(1, parents), code(0, 12), block(1, blocks);
  std::normal_distribution<double> z(0.0, 1.0);
  std::ofstream out(path);
  out << "Year Female Male Cross Block Weight Oil Protein\n";
  // Integer division: 5,000 records give 1,250 per environment, and a count not divisible by 4
  // would lose its remainder.
  const int per_environment = records / environments;
  for (int e = 1; e <= environments; ++e)
    for (int i = 0; i < per_environment; ++i) {
      const int g = code(rng);
      int f = parent(rng), m = f;
      // Code 0 keeps the selfed pair m = f; other codes redraw the male until it differs, which
      // needs at least two parents.
      if (g != 0)
        while (m == f) m = parent(rng);
      out << e << ' ' << f << ' ' << m << ' ' << g << ' ' << block(rng);
      for (int t = 0; t < 3; ++t) out << ' ' << 20.0 + 5.0 * t + e + z(rng);
      out << '\n';
    }
}

void BM_SeedGenerator(benchmark::State& state, const char* program) {
  char pattern[] = "/tmp/seedgen_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string data = (dir / "seed.txt").string();
  write_data(data, static_cast<int>(state.range(0)));
  // The temporary stream closes at the end of this statement, so the model file is complete before
  // the first run.
  std::ofstream(dir / "model1.txt") << data << "\n1\n0\n1\n0\n0\n1\n" << data << "\n0\n1\n";
  for (auto _ : state) {
    const Run r = run_program(dir, program);
    if (r.status != 0) {
      state.SkipWithError((std::string(program) + " failed; see " + dir.string()).c_str());
      // Returning here skips the removal below, so the directory named in the message stays for
      // inspection.
      return;
    }
    state.counters["maxrss_kB"] = static_cast<double>(r.max_rss_kb);
    state.SetIterationTime(r.seconds);
  }
  if (std::getenv("SEEDGEN_BENCH_KEEP") == nullptr) fs::remove_all(dir);
}

// The one argument serves as both the benchmark's label and, as a string, the program to run, so
// it must be the program's exact name.
#define SEED_BENCH(name)                                                                                  \
  BENCHMARK_CAPTURE(BM_SeedGenerator, name, #name)->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

SEED_BENCH(gen_seed_emb_end);
SEED_BENCH(gen_seed_emb_end_mat);
SEED_BENCH(gen_seed_emb_end_cyt_mat);
SEED_BENCH(gen_seed_triploid_cyt_mat);
SEED_BENCH(gen_seed_diploid_cyt_mat);

}  // namespace

BENCHMARK_MAIN();
