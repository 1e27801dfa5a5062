// Whole set-ups of the float profile at N = 500 .. 4000 with C about N / 10, written to real
// scratch files in a temporary directory; the Q builder alone; and the same C symmetric rank-one
// updates by cblas_ssyr (single-threaded) for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "diallel_design.h"
#include "mixedmodel/minque.h"

#ifdef VERDANE_HAVE_OPENBLAS
#include <cblas.h>
// Declared by hand with C linkage so the call binds to the library's unmangled symbol. The setting
// holds for the whole process, so each BLAS benchmark sets its own count before timing.
extern "C" void openblas_set_num_threads(int num_threads);
#endif

namespace verdane {
namespace {

// N observations in 2 environments; three factors of C/2, C/4 and the rest levels, the first
// with two entries per observation (as parents), the others with one.
SparseDesign bench_design(int N) {
  const int C = N / 10;
  std::mt19937 rng(42);
  SparseDesign d;
  d.N = N;
  // L3 takes what the integer divisions leave, so the three sum to C: N = 500 gives C = 50 and 25,
  // 12 and 13 levels. N must be at least 40; below that L2 is 0 and rng() % L2 divides by zero.
  const int L1 = C / 2, L2 = C / 4, L3 = C - L1 - L2;
  d.add_factor(L1);
  d.add_factor(L2);
  d.add_factor(L3);
  for (int o = 1; o <= N; ++o) {
    const int a = static_cast<int>(rng() % L1);
    // Moves 1 to L1 - 1 places on from a and wraps, so the two parents of an observation differ:
    // with L1 = 25, a = 24 and a draw of 0 give b = 0.
    const int b = (a + 1 + static_cast<int>(rng() % (L1 - 1))) % L1;
    d.add_entry(d.first_col(1) + a, o, 1.0f);
    d.add_entry(d.first_col(1) + b, o, 1.0f);
    d.add_entry(d.first_col(2) + static_cast<int>(rng() % L2), o, 1.0f);
    d.add_entry(d.first_col(3) + static_cast<int>(rng() % L3), o, 1.0f);
  }
  d.add_fixed_block(N / 2);
  d.add_fixed_block(N - N / 2);
  return d;
}

// Makes a new temporary directory the working directory for its lifetime, so that the relative
// MATRIX names land there. Declare it before the engine: locals are destroyed in reverse order, so
// the engine goes before its directory is deleted.
struct ScratchDir {
  std::filesystem::path dir, old;
  ScratchDir() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/verdane_bench_XXXXXX";
    dir = ::mkdtemp(pattern);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~ScratchDir() {
    // Goes back first, or the process would be left in a working directory that no longer exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

void BM_WholeSetup(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  ScratchDir scratch;
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), bench_design(N));
  // The numbers 2 and 4 must match those passed to minque_setup below. Opening ahead of the loop
  // keeps file creation out of the timing.
  if (!eng.files.open(2, "MATRIX.UQ2", FloatRowFile::Mode::create) ||
      !eng.files.open(4, "MATRIX.UQ4", FloatRowFile::Mode::create)) {
    state.SkipWithError("cannot create the scratch files");
    return;
  }
  for (auto _ : state) {
    minque_setup(eng, 2, 4, 0, 0);
    // Flushed inside the loop so that writing out buffered rows counts towards the measured time.
    eng.files.file(4)->flush();
    benchmark::DoNotOptimize(eng.ws.S[1][1]);
  }
  state.counters["C"] = eng.C();
}

void BM_BlockWrite(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  ScratchDir scratch;
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), bench_design(N));
  if (!eng.files.open(4, "MATRIX.UQ4", FloatRowFile::Mode::create)) {
    state.SkipWithError("cannot create the block file");
    return;
  }
  for (auto _ : state) {
    write_setup_block(eng, 4, 0);
    eng.files.file(4)->flush();
  }
  // 4 bytes per float element; iterations() is 64 bits wide and comes first, so the products here
  // are formed in 64 bits.
  state.SetBytesProcessed(state.iterations() * 4 * block_elements(N, eng.m));
}

void BM_QBuilder(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), bench_design(N));
  for (auto _ : state) {
    build_q(eng, N);
    benchmark::DoNotOptimize(eng.ws.Q[N][N]);
  }
  state.counters["C"] = eng.C();
}

// The timed work differs from BM_QBuilder only by the profile: bench_design uses a constant seed,
// so both get the same design at a given N and their times compare directly.
void BM_QBuilderDoubleSums(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  MinqueEngine eng(profile_for("fit_het_diallel_raw"), bench_design(N));
  for (auto _ : state) {
    build_q(eng, N);
    benchmark::DoNotOptimize(eng.ws.Q[N][N]);
  }
}

#ifdef VERDANE_HAVE_OPENBLAS
void BM_CblasSsyr(benchmark::State& state) {
  openblas_set_num_threads(1);
  const int N = static_cast<int>(state.range(0));
  const int C = N / 10;
  std::vector<float> a(static_cast<std::size_t>(N) * N, 0.0f);
  std::vector<float> x(static_cast<std::size_t>(N));
  std::mt19937 rng(1);
  std::normal_distribution<float> z;
  // With x near 1e-3 one update shifts an element by about 0.5 * 1e-3 * 1e-3 = 5e-7, so values
  // stay small although the off-diagonal ones carry over between passes.
  for (float& v : x) v = z(rng) * 1e-3f;
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) a[static_cast<std::size_t>(i) * N + i] = 1.0f;
    for (int k = 0; k < C; ++k) cblas_ssyr(CblasRowMajor, CblasLower, N, -0.5f, x.data(), 1, a.data(), N);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["C"] = C;
}
BENCHMARK(BM_CblasSsyr)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
#endif

// The Q builder on the synthetic AD diallel (P parents: N = 8 P^2 records, about 22-25 random
// columns per 100 records, 7 entries per record) with the given number of threads.
void BM_QBuilderDiallel(benchmark::State& state) {
  const int P = static_cast<int>(state.range(0));
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), bench::ad_diallel(P, 2, 4));
  eng.use_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    build_q(eng, eng.N());
    benchmark::DoNotOptimize(eng.ws.Q[eng.N()][eng.N()]);
  }
  state.counters["N"] = eng.N();
  state.counters["C"] = eng.C();
}
// Twelve runs, three P by four thread counts. Real time is used because the default CPU time
// covers the main thread alone and would miss work done on others.
BENCHMARK(BM_QBuilderDiallel)
    ->ArgsProduct({{11, 16, 22}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole stored set-up on the same design.
void BM_WholeSetupDiallel(benchmark::State& state) {
  const int P = static_cast<int>(state.range(0));
  ScratchDir scratch;
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), bench::ad_diallel(P, 2, 4));
  eng.use_threads(static_cast<int>(state.range(1)));
  if (!eng.files.open(2, "MATRIX.UQ2", FloatRowFile::Mode::create) ||
      !eng.files.open(4, "MATRIX.UQ4", FloatRowFile::Mode::create)) {
    state.SkipWithError("cannot create the scratch files");
    return;
  }
  for (auto _ : state) {
    // Repeated in the loop so that each pass starts from priors of 1, whatever the previous set-up
    // left.
    eng.t.set_priors(1.0f);
    minque_setup(eng, 2, 4, 0, 0);
    eng.files.file(4)->flush();
    benchmark::DoNotOptimize(eng.ws.S[1][1]);
  }
  state.counters["N"] = eng.N();
}
BENCHMARK(BM_WholeSetupDiallel)
    ->ArgsProduct({{11, 16, 22}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef VERDANE_HAVE_OPENBLAS
// A rank-C symmetric update of the same size as the diallel Q build: C = columns of the design.
void BM_CblasSsyrkDiallel(benchmark::State& state) {
  const int P = static_cast<int>(state.range(0));
  const SparseDesign d = bench::ad_diallel(P, 2, 4);
  const int N = d.N, C = d.C();
  openblas_set_num_threads(static_cast<int>(state.range(1)));
  std::vector<float> a(static_cast<std::size_t>(N) * N, 0.0f), z(static_cast<std::size_t>(N) * C, 0.0f);
  // Columns and observations count from 1, the row-major z from 0: an entry of column 3 for
  // observation 5 goes to z[4 * C + 2].
  for (int k = 1; k <= C; ++k)
    for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)])
      z[static_cast<std::size_t>(e.obs - 1) * C + (k - 1)] = 1e-2f * e.coef;
  for (auto _ : state) {
    cblas_ssyrk(CblasRowMajor, CblasLower, CblasNoTrans, N, C, -1.0f, z.data(), C, 1.0f, a.data(), N);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["N"] = N;
  state.counters["C"] = C;
}
BENCHMARK(BM_CblasSsyrkDiallel)
    ->ArgsProduct({{11, 16, 22}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

BENCHMARK(BM_QBuilder)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QBuilderDoubleSums)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockWrite)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeSetup)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace verdane

BENCHMARK_MAIN();
