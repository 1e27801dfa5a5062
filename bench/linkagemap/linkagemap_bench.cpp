// All marker pairs of a simulated F2: 2,000 markers x 500 individuals (10 chromosomes of 200
// markers 0.5 cM apart; 70% codominant, 15% scored A/C, 15% scored B/D), then the grouping.
// Memory peak: /usr/bin/time -v linkagemap_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tools/linkagemap/estimators.h"
#include "tools/linkagemap/grouping.h"
#include "tools/linkagemap/markers.h"

namespace {

using namespace verdane::linkagemap;

// Returns one row per individual and one column per marker. The fixed seed makes every call with
// the same sizes return the same codes, so the pair estimation and the grouping benchmarks work on
// the same data.
IntMatrix simulate_f2(int markers, int individuals) {
  std::mt19937 random(20261213);
  std::uniform_real_distribution<double> uniform(0, 1);
  const int per_chromosome = 200;
  // Haldane's map function for 0.005 Morgan (0.5 cM) between neighbours: r = 0.5 (1 - exp(-0.01)),
  // about 0.004975.
  const double r = 0.5 * (1 - std::exp(-2 * 0.005));
  IntMatrix codes(individuals, markers);
  std::vector<int> kind(static_cast<std::size_t>(markers));
  // The scoring kind is drawn once per marker, before the individuals, so a whole column is scored
  // alike: 1 codominant, 2 as A/C, 3 as B/D.
  for (auto& k : kind) {
    const double u = uniform(random);
    k = u < 0.7 ? 1 : u < 0.85 ? 2 : 3;
  }
  for (int i = 0; i < individuals; ++i) {
    // The two gametes that form the individual; true stands for the A allele.
    bool gamete[2] = {false, false};
    for (int j = 0; j < markers; ++j) {
      // At markers 0, 200, 400 and so on each gamete starts afresh with probability 1/2, which
      // makes the chromosomes independent. Elsewhere it keeps the allele of the previous marker
      // unless a recombination, with probability r, flips it.
      for (bool& a : gamete)
        a = j % per_chromosome == 0 ? uniform(random) < 0.5 : (uniform(random) < r ? !a : a);
      const int a_alleles = gamete[0] + gamete[1];
      int code = a_alleles == 2 ? code_a : a_alleles == 1 ? code_h : code_b;
      // Dominant scoring merges the heterozygote with one homozygote: with one A allele, kind 2
      // gives code_c and kind 3 gives code_d.
      if (kind[static_cast<std::size_t>(j)] == 2) code = a_alleles == 2 ? code_a : code_c;
      if (kind[static_cast<std::size_t>(j)] == 3) code = a_alleles == 0 ? code_b : code_d;
      // Drawn last so that a missing score (2%) replaces any other code; the gametes are
      // untouched, so linkage carries on across the gap.
      if (uniform(random) < 0.02) code = code_missing;
      codes.row[i][j] = code;
    }
  }
  return codes;
}

// Simulation and classification stay outside the timed loop, which measures the pair estimation
// alone.
void all_pairs_f2(benchmark::State& state) {
  const int markers = static_cast<int>(state.range(0)), individuals = static_cast<int>(state.range(1));
  const IntMatrix codes = simulate_f2(markers, individuals);
  IntVector types;
  classify_markers(codes, f2, types);
  FloatMatrix distances;
  for (auto _ : state) {
    PairNotes notes;
    estimate_f2(codes, types, distances, notes);
    benchmark::DoNotOptimize(distances.row[0]);
  }
  // Unordered pairs: 2,000 markers give 2,000 x 1,999 / 2 = 1,999,000.
  state.counters["pairs"] = static_cast<double>(markers) * (markers - 1) / 2;
}
BENCHMARK(all_pairs_f2)->Args({2000, 500})->Unit(benchmark::kMillisecond)->Iterations(1);

// Dominant markers of one locus, scored alternately A/C and B/D: every pair of different types is a
// repulsion pair whose estimate is r = 0.
IntMatrix cosegregating_dominant(int markers, int individuals) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> alleles(0, 2);
  IntMatrix codes(individuals, markers);
  for (int i = 0; i < individuals; ++i) {
    // One genotype serves all markers of the individual. The second draw is made only if the first
    // is not 0, so two, no and one A alleles have probabilities 1/3, 2/9 and 4/9.
    const int a_alleles = alleles(random) == 0 ? 2 : alleles(random) == 0 ? 0 : 1;
    for (int j = 0; j < markers; ++j)
      codes.row[i][j] = j % 2 == 0 ? (a_alleles == 2 ? code_a : code_c) : (a_alleles == 0 ? code_b : code_d);
  }
  return codes;
}

void repulsion_pairs_f2(benchmark::State& state) {
  const int markers = static_cast<int>(state.range(0)), individuals = static_cast<int>(state.range(1));
  const IntMatrix codes = cosegregating_dominant(markers, individuals);
  IntVector types;
  classify_markers(codes, f2, types);
  FloatMatrix distances;
  for (auto _ : state) {
    PairNotes notes;
    estimate_f2(codes, types, distances, notes);
    benchmark::DoNotOptimize(distances.row[0]);
  }
  // Scanned after the timed loop, on the distances left by the last iteration.
  state.counters["largest_distance"] = [&] {
    float largest = 0;
    for (int p = 0; p < markers; ++p)
      for (int q = 0; q < markers; ++q) largest = std::max(largest, distances.row[p][q]);
    return static_cast<double>(largest);
  }();
}
BENCHMARK(repulsion_pairs_f2)->Args({200, 500})->Args({2000, 500})->Unit(benchmark::kMillisecond)->Iterations(1);

// Times the grouping alone; the distances are estimated once beforehand and reused.
void grouping_f2(benchmark::State& state) {
  const IntMatrix codes = simulate_f2(2000, 500);
  IntVector types;
  classify_markers(codes, f2, types);
  FloatMatrix distances;
  PairNotes notes;
  estimate_f2(codes, types, distances, notes);
  for (auto _ : state) {
    LinkageGroups groups;
    group_markers(distances, 0.3f, groups, nullptr);
    benchmark::DoNotOptimize(groups.chains.data());
    // The simulated data hold 2,000 / 200 = 10 chromosomes, the number to compare this count with.
    state.counters["groups"] = groups.group_count();
  }
}
BENCHMARK(grouping_f2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
