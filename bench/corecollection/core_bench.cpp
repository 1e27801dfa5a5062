// Core construction on 2,000 accessions x 10 traits (single linkage also on 8,000), one benchmark per sampling strategy and
// genetic distance. Memory peak: run under /usr/bin/time -v with a --benchmark_filter.
#include <benchmark/benchmark.h>

#include <random>

#include "tools/corecollection/clustering.h"
#include "tools/corecollection/sampling.h"

namespace {

using namespace verdane::corecollection;

// Trait t is drawn with mean 10(t + 1) and standard deviation t + 1, so the tenth trait has mean
// 100 and deviation 10: the scales differ tenfold while the relative spread stays the same. The
// fixed seed and the row-by-row filling give every benchmark the same entries, and the 2,000-entry
// collection equals the first 2,000 rows of the 8,000-entry one.
matcls<float> collection(int entries, int traits) {
  std::mt19937 rng(2024);
  std::normal_distribution<float> value(0.0f, 1.0f);
  matcls<float> data(entries, traits);
  for (int i = 0; i < entries; ++i)
    for (int t = 0; t < traits; ++t) data.row[i][t] = 10.0f * static_cast<float>(t + 1) + value(rng) * static_cast<float>(t + 1);
  return data;
}

// Only the loop is timed: the data and the trait statistics are computed once before it and shared
// by all iterations.
void construct(benchmark::State& run, int method, int distance, int rule, int entries = 2000) {
  const matcls<float> data = collection(entries, 10);
  const std::vector<TraitStatistics> whole = trait_statistics(data);
  for (auto _ : run) {
    // A fresh state per iteration keeps one construction from influencing the next, and the
    // constant clock gives each of them the same time.
    SamplingState state;
    state.clock_seconds = [] { return 1; };
    vector<int> core = construct_core(state, method, 0.25f, data, whole, rule, distance, -0.25f);
    // Marks the result as used, so the compiler cannot drop the construction as dead code.
    benchmark::DoNotOptimize(core.data);
  }
}

void BM_CompleteRandom(benchmark::State& s) { construct(s, complete_random_method, euclidean, 0); }
void BM_Random_Euclidean_Single(benchmark::State& s) { construct(s, random_sampling_method, euclidean, single_linkage); }
void BM_Random_Euclidean_Ward(benchmark::State& s) { construct(s, random_sampling_method, euclidean, ward_method); }
void BM_Preferred_Euclidean_UPGMA(benchmark::State& s) { construct(s, preferred_sampling_method, euclidean, upgma); }
void BM_Deviation_Euclidean_Complete(benchmark::State& s) {
  construct(s, deviation_sampling_method, euclidean, complete_linkage);
}
void BM_Random_Mahalanobis_Single(benchmark::State& s) { construct(s, random_sampling_method, mahalanobis, single_linkage); }
void BM_Deviation_Mahalanobis_Ward(benchmark::State& s) { construct(s, deviation_sampling_method, mahalanobis, ward_method); }

// One pass of single linkage over 8,000 entries: the memory of the merge history (run alone under
// /usr/bin/time -v); the distance matrix alone takes 256 MB.
void BM_Random_Euclidean_Single_8000(benchmark::State& s) {
  // 8,000 x 8,000 distances of 4 bytes make the 256 MB; the default 2,000 entries would need a
  // sixteenth of that, 16 MB.
  construct(s, random_sampling_method, euclidean, single_linkage, 8000);
}

BENCHMARK(BM_CompleteRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random_Euclidean_Single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random_Euclidean_Ward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preferred_Euclidean_UPGMA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deviation_Euclidean_Complete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random_Mahalanobis_Single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deviation_Mahalanobis_Ward)->Unit(benchmark::kMillisecond);
// Fixed at one iteration, while the benchmarks above let the library choose their counts.
BENCHMARK(BM_Random_Euclidean_Single_8000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
