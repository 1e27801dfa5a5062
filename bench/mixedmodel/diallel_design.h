// The synthetic AD diallel of the engine benchmarks: P parents crossed both ways (F1s and
// reciprocals, P^2 entries) in E environments of B blocks. Random factors: additive (two entries
// per record), dominance, additive x environment (two entries), dominance x environment, blocks;
// seven entries per record and about 22-25 random columns per 100 records. The environments are
// the fixed levels. The trait carries effects of every factor and a residual.
#pragma once

#include <random>
#include <utility>
#include <vector>

#include "mixedmodel/engine.h"

namespace verdane::bench {

inline SparseDesign ad_diallel(int P, int E, int B) {
  SparseDesign d;
  d.N = P * P * E * B;
  const int dominance = P * (P + 1) / 2;
  const int a = d.add_factor(P), dom = d.add_factor(dominance), ae = d.add_factor(P * E),
            de = d.add_factor(dominance * E), block = d.add_factor(E * B);
  auto dom_level = [&](int i, int j) {
    if (i > j) std::swap(i, j);
    return i * P - i * (i - 1) / 2 + (j - i);
  };
  int o = 0;
  for (int e = 0; e < E; ++e) {
    for (int b = 0; b < B; ++b)
      for (int i = 0; i < P; ++i)
        for (int j = 0; j < P; ++j) {
          ++o;
          d.add_entry(d.first_col(a) + i, o, 1.0f);
          d.add_entry(d.first_col(a) + j, o, 1.0f);
          d.add_entry(d.first_col(dom) + dom_level(i, j), o, 1.0f);
          d.add_entry(d.first_col(ae) + e * P + i, o, 1.0f);
          d.add_entry(d.first_col(ae) + e * P + j, o, 1.0f);
          d.add_entry(d.first_col(de) + e * dominance + dom_level(i, j), o, 1.0f);
          d.add_entry(d.first_col(block) + e * B + b, o, 1.0f);
        }
    d.add_fixed_block(P * P * B);
  }
  return d;
}

// A trait: environment means, effects of variance 4, 1, 0.5, 0.5, 0.3 and residual variance 1.
inline std::vector<double> ad_trait(const SparseDesign& d, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  const double sd[] = {0.0, 2.0, 1.0, 0.7071, 0.7071, 0.5477};
  std::vector<double> y(static_cast<std::size_t>(d.N) + 1, 0.0);
  for (int f = 1; f <= d.R(); ++f)
    for (int k = d.first_col(f); k <= d.last_col(f); ++k) {
      const double effect = sd[f <= 5 ? f : 5] * z(rng);
      for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)]) y[static_cast<std::size_t>(e.obs)] += effect * e.coef;
    }
  int o = 0;
  for (int j = 1; j <= d.E(); ++j)
    for (int c = 0; c < d.nE[static_cast<std::size_t>(j)]; ++c) y[static_cast<std::size_t>(++o)] += 50.0 + 5.0 * j;
  for (int i = 1; i <= d.N; ++i) y[static_cast<std::size_t>(i)] += z(rng);
  return y;
}

}  // namespace verdane::bench
