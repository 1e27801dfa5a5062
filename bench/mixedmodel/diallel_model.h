// The synthetic AD diallel of the raw chain as a column model of the MINQUE core, shared by the
// core's benchmark and tests: P parents crossed both ways (and selfed) in E environments of B
// blocks; additive (two entries per record), dominance, additive x environment, dominance x
// environment and blocks random; environments fixed.
#pragma once

#include <random>
#include <utility>
#include <vector>

#include "mixedmodel/column_space.h"

namespace verdane::bench {

struct Diallel {
  ColumnModel model;
  std::vector<std::vector<int>> block_records;  // records of block b of environment e (e * B + b)
};

inline Diallel ad_diallel(int P, int E, int B) {
  const int N = P * P * E * B;
  Diallel d{ColumnModel(N), {}};
  ColumnModel& m = d.model;
  const int dominance = P * (P + 1) / 2;
  const int a = m.add_factor(P), dom = m.add_factor(dominance), ae = m.add_factor(P * E),
            de = m.add_factor(dominance * E), block = m.add_factor(E * B);
  auto dom_level = [&](int i, int j) {
    if (i > j) std::swap(i, j);
    return i * P - i * (i - 1) / 2 + (j - i);
  };
  d.block_records.resize(static_cast<std::size_t>(E * B));
  int r = 0;
  for (int e = 0; e < E; ++e) {
    const int first = r;
    for (int b = 0; b < B; ++b)
      for (int i = 0; i < P; ++i)
        for (int j = 0; j < P; ++j, ++r) {
          m.add_entry(a, i, r);
          m.add_entry(a, j, r);
          m.add_entry(dom, dom_level(i, j), r);
          m.add_entry(ae, e * P + i, r);
          m.add_entry(ae, e * P + j, r);
          m.add_entry(de, e * dominance + dom_level(i, j), r);
          m.add_entry(block, e * B + b, r);
          d.block_records[static_cast<std::size_t>(e * B + b)].push_back(r);
        }
    m.add_fixed_block(first, r - first);
  }
  m.finish();
  return d;
}

// Effects of variance 4, 1, 0.5, 0.5, 0.3, environment means 55, 60, ..., residual variance 1.
inline std::vector<double> ad_trait(const Diallel& d, int E, unsigned seed, double offset) {
  const ColumnModel& m = d.model;
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  const double sd[] = {2.0, 1.0, 0.7071, 0.7071, 0.5477};
  std::vector<double> effect(static_cast<std::size_t>(m.columns()));
  for (int f = 0; f < m.factors(); ++f)
    for (int l = 0; l < m.levels(f); ++l) effect[static_cast<std::size_t>(m.first_column(f) + l)] = sd[f] * z(rng);
  std::vector<double> y(static_cast<std::size_t>(m.records()), 0.0);
  const int per_env = m.records() / E;
  for (int r = 0; r < m.records(); ++r) {
    double v = offset + 50.0 + 5.0 * (r / per_env + 1) + z(rng);
    for (const ColumnEntry* e = m.random_begin(r); e != m.random_end(r); ++e) v += e->coef * effect[static_cast<std::size_t>(e->column)];
    y[static_cast<std::size_t>(r)] = v;
  }
  return y;
}

}  // namespace verdane::bench
