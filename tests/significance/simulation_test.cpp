// The jackknife tests of the variance components hold their level: over data sets simulated with
// a null component, p <= 0.05 and p <= 0.01 come out about as often as the levels say, and a
// moderate true component is found in most data sets.
//
// Each family's own routines form the pseudo-values and the tests (seed: rescale_seed_var,
// accumulate_seed_var, seed_component_tests; diallel and trial: rescale_var_estimates,
// jackknife_accumulate_var, variance_component_tests), fed with estimates of a plain dense
// MINQUE written here, on small designs with the family's jackknife (over blocks, or over groups of
// consecutive cells or records as analysis::cell_group cuts them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "analyses/common/samples.h"
#include "analyses/diallel/variance.h"
#include "analyses/seed/report.h"
#include "analyses/seed/variance.h"
#include "tests/common/dense.h"

namespace verdane {
namespace {

using test_support::Matrix;

// ---- A design: random factors as incidence matrices, fixed levels by record.

struct Design {
  int N = 0;
  std::vector<Matrix> Z;   // per random factor, N x L
  std::vector<int> fixed;  // the fixed level of each record
  std::vector<int> block;  // the block of each record (raw jackknife), -1 when none
};

int levels(const Matrix& z) { return z.empty() ? 0 : static_cast<int>(z[0].size()); }

// The MINQUE set-up of the records `kept`: Q and the inverse of the MINQUE matrix; prior weight w
// of every random factor (0: MINQUE(0/1), 1: MINQUE(1)), 1 for the residual.
struct RunSetup {
  std::vector<int> kept;
  Matrix Q;     // n x n
  Matrix Sinv;  // (F+1) x (F+1)
  std::vector<Matrix> Zk;
};

RunSetup minque_setup(const Design& d, const std::vector<int>& kept, double w) {
  RunSetup s;
  s.kept = kept;
  const int n = static_cast<int>(kept.size());
  const int F = static_cast<int>(d.Z.size());
  for (const Matrix& z : d.Z) {
    Matrix zk;
    for (int r : kept) zk.push_back(z[static_cast<std::size_t>(r)]);
    s.Zk.push_back(std::move(zk));
  }
  Matrix V = test_support::identity(n);
  for (const Matrix& z : s.Zk) {
    const Matrix zz = test_support::multiply(z, test_support::transpose(z));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) V[i][j] += w * zz[i][j];
  }
  const Matrix Vi = test_support::inverse(V);
  // Fixed levels present in the sample.
  std::vector<int> present;
  for (int r : kept) {
    const int f = d.fixed[static_cast<std::size_t>(r)];
    if (std::find(present.begin(), present.end(), f) == present.end()) present.push_back(f);
  }
  Matrix X = test_support::zeros(n, static_cast<int>(present.size()));
  for (int i = 0; i < n; ++i)
    for (std::size_t c = 0; c < present.size(); ++c)
      if (d.fixed[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])] == present[c]) X[i][c] = 1.0;
  const Matrix ViX = test_support::multiply(Vi, X);
  const Matrix M = test_support::inverse(test_support::multiply(test_support::transpose(X), ViX));
  const Matrix P = test_support::multiply(test_support::multiply(ViX, M), test_support::transpose(ViX));
  s.Q = Vi;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s.Q[i][j] -= P[i][j];
  // S_fg = tr(Q V_f Q V_g) with V_f = Z_f Z_f', V_residual = I.
  std::vector<Matrix> QZ;
  for (const Matrix& z : s.Zk) QZ.push_back(test_support::multiply(s.Q, z));
  Matrix S = test_support::zeros(F + 1, F + 1);
  auto frob = [](const Matrix& a) {
    double t = 0.0;
    for (const auto& row : a)
      for (double v : row) t += v * v;
    return t;
  };
  for (int f = 0; f < F; ++f) {
    for (int g = f; g < F; ++g)
      S[f][g] = S[g][f] = frob(test_support::multiply(test_support::transpose(s.Zk[static_cast<std::size_t>(f)]),
                                                       QZ[static_cast<std::size_t>(g)]));
    S[f][F] = S[F][f] = frob(QZ[static_cast<std::size_t>(f)]);
  }
  S[F][F] = frob(s.Q);
  s.Sinv = test_support::inverse(S);
  return s;
}

// The estimates [0..F+1] (element 0 unused, residual last) of the trait y on a set-up.
std::vector<float> minque_estimates(const RunSetup& s, const std::vector<double>& y) {
  const int n = static_cast<int>(s.kept.size());
  const int F = static_cast<int>(s.Zk.size());
  std::vector<double> Qy(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Qy[static_cast<std::size_t>(i)] += s.Q[i][j] * y[static_cast<std::size_t>(s.kept[static_cast<std::size_t>(j)])];
  std::vector<double> q(static_cast<std::size_t>(F) + 1, 0.0);
  for (int f = 0; f < F; ++f) {
    const Matrix& z = s.Zk[static_cast<std::size_t>(f)];
    for (int l = 0; l < levels(z); ++l) {
      double u = 0.0;
      for (int i = 0; i < n; ++i) u += z[i][l] * Qy[static_cast<std::size_t>(i)];
      q[static_cast<std::size_t>(f)] += u * u;
    }
  }
  for (double v : Qy) q[static_cast<std::size_t>(F)] += v * v;
  std::vector<float> t(static_cast<std::size_t>(F) + 2, 0.0f);
  for (int i = 0; i <= F; ++i) {
    double v = 0.0;
    for (int j = 0; j <= F; ++j) v += s.Sinv[i][j] * q[static_cast<std::size_t>(j)];
    t[static_cast<std::size_t>(i) + 1] = static_cast<float>(v);
  }
  return t;
}

// Values: a mean, the random effects of each factor with its variance, and the residual.
std::vector<double> simulate(const Design& d, const std::vector<double>& variances, double residual,
                             std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> y(static_cast<std::size_t>(d.N), 10.0);
  for (std::size_t f = 0; f < d.Z.size(); ++f) {
    const double sd = std::sqrt(variances[f]);
    std::vector<double> u(static_cast<std::size_t>(levels(d.Z[f])));
    for (double& v : u) v = sd * normal(rng);
    for (int r = 0; r < d.N; ++r)
      for (std::size_t l = 0; l < u.size(); ++l) y[static_cast<std::size_t>(r)] += d.Z[f][static_cast<std::size_t>(r)][l] * u[l];
  }
  const double se = std::sqrt(residual);
  for (double& v : y) v += se * normal(rng);
  return y;
}

// ---- Designs.

// Half diallel of p parents (with or without selfs): the crosses in order.
std::vector<std::pair<int, int>> half_diallel(int p, bool selfs) {
  std::vector<std::pair<int, int>> x;
  for (int i = 0; i < p; ++i)
    for (int j = selfs ? i : i + 1; j < p; ++j) x.emplace_back(i, j);
  return x;
}

// Raw records of a diallel in b blocks of one environment: factors A (parents, coefficient 1 for
// each parent of a cross), D (crosses) and the block.
Design raw_diallel(int p, int b) {
  const auto crosses = half_diallel(p, true);
  const int C = static_cast<int>(crosses.size());
  Design d;
  d.N = C * b;
  d.Z = {test_support::zeros(d.N, p), test_support::zeros(d.N, C), test_support::zeros(d.N, b)};
  for (int k = 0; k < b; ++k)
    for (int c = 0; c < C; ++c) {
      const int r = k * C + c;
      d.Z[0][r][crosses[static_cast<std::size_t>(c)].first] += 1.0;
      d.Z[0][r][crosses[static_cast<std::size_t>(c)].second] += 1.0;
      d.Z[1][r][c] = 1.0;
      d.Z[2][r][k] = 1.0;
      d.fixed.push_back(0);
      d.block.push_back(k);
    }
  return d;
}

// Cell means of a diallel without selfs in E environments (environment the fixed effect):
// factors A and, with E > 1, A x E.
Design cell_diallel(int p, int E) {
  const auto crosses = half_diallel(p, false);
  const int C = static_cast<int>(crosses.size());
  Design d;
  d.N = C * E;
  d.Z = {test_support::zeros(d.N, p)};
  if (E > 1) d.Z.push_back(test_support::zeros(d.N, p * E));
  for (int e = 0; e < E; ++e)
    for (int c = 0; c < C; ++c) {
      const int r = e * C + c;
      for (int parent : {crosses[static_cast<std::size_t>(c)].first, crosses[static_cast<std::size_t>(c)].second}) {
        d.Z[0][r][parent] += 1.0;
        if (E > 1) d.Z[1][r][e * p + parent] += 1.0;
      }
      d.fixed.push_back(e);
      d.block.push_back(-1);
    }
  return d;
}

// A random-genotype trial: v varieties in l random locations with `reps` replications, records
// ordered by location, replication and variety; factors G, L and G x L.
Design random_trial(int v, int l, int reps) {
  Design d;
  d.N = v * l * reps;
  d.Z = {test_support::zeros(d.N, v), test_support::zeros(d.N, l), test_support::zeros(d.N, v * l)};
  int r = 0;
  for (int loc = 0; loc < l; ++loc)
    for (int k = 0; k < reps; ++k)
      for (int g = 0; g < v; ++g, ++r) {
        d.Z[0][r][g] = 1.0;
        d.Z[1][r][loc] = 1.0;
        d.Z[2][r][loc * v + g] = 1.0;
        d.fixed.push_back(0);
        d.block.push_back(-1);
      }
  return d;
}

// The kept records of the whole data and of every jackknife sample: over blocks (delete one
// block), or over groups of J consecutive records (analysis::cell_group).
std::vector<std::vector<int>> jackknife_runs(const Design& d, int J) {
  std::vector<std::vector<int>> runs(1);
  for (int r = 0; r < d.N; ++r) runs[0].push_back(r);
  if (J == 0) {
    int blocks = 0;
    for (int b : d.block) blocks = std::max(blocks, b + 1);
    for (int k = 0; k < blocks; ++k) {
      std::vector<int> kept;
      for (int r = 0; r < d.N; ++r)
        if (d.block[static_cast<std::size_t>(r)] != k) kept.push_back(r);
      runs.push_back(kept);
    }
    return runs;
  }
  const int g = analysis::cell_group_count(d.N, J);
  for (int s = 1; s <= g; ++s) {
    const std::vector<char> dropped = analysis::cell_group(d.N, J, s);
    std::vector<int> kept;
    for (int r = 0; r < d.N; ++r)
      if (!dropped[static_cast<std::size_t>(r) + 1]) kept.push_back(r);
    runs.push_back(kept);
  }
  return runs;
}

// ---- The families' statistics.

// The one-tailed p-values of components `tested` (1-based) from the estimates of every run.
using Family = std::function<std::vector<double>(const std::vector<std::vector<float>>& runs)>;

seed::SeedComponents seed_set(const std::vector<float>& s, int F, int B) {
  seed::SeedComponents c;
  c.F = F;
  c.B = B;
  c.g = F - B;
  c.m = static_cast<int>(s.size()) - 1;
  c.s = s;
  c.L.assign(static_cast<std::size_t>(F) + 1, 1);
  c.colEnd.assign(static_cast<std::size_t>(F) + 1, 0);
  c.pairs.assign(1, {0, 0});
  c.dominance.assign(static_cast<std::size_t>(c.m) + 1, 0);
  return c;
}

Family seed_family(const seed::SeedComponents& c, std::vector<int> tested) {
  return [c, tested](const std::vector<std::vector<float>>& runs) {
    const int n = static_cast<int>(runs.size()) - 1;
    seed::SeedVarianceSums sums = seed::make_seed_variance_sums(c);
    const std::vector<double> p(1, 0.0);
    auto in_double = [](const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); };
    seed::rescale_seed_var(sums, c, in_double(runs[0]), p, n);
    for (int s = 1; s <= n; ++s)
      seed::accumulate_seed_var(sums, c, in_double(runs[static_cast<std::size_t>(s)]), p, n - 1);
    const seed::SeedComponentTests rows = seed::seed_component_tests(c, sums.W, sums.S, n, 0.0);
    std::vector<double> ps;
    for (int i : tested) {
      const analysis::TTest& t = rows.tests[static_cast<std::size_t>(i)];
      ps.push_back(t.testable ? t.p : 1.0);
    }
    return ps;
  };
}

diallel::Layout diallel_layout(const std::vector<float>& c, const Design& d, int B) {
  diallel::Layout l;
  l.R = static_cast<int>(d.Z.size());
  l.B = B;
  l.m = static_cast<int>(c.size()) - 1;
  l.c = c;
  l.E = 1;
  l.model_code = 2;
  l.L.assign(1, 0);
  l.colEnd.assign(1, 0);
  for (const Matrix& z : d.Z) {
    l.L.push_back(levels(z));
    l.colEnd.push_back(l.colEnd.back() + levels(z));
  }
  return l;
}

Family diallel_family(const diallel::Layout& l, std::vector<int> tested) {
  return [l, tested](const std::vector<std::vector<float>>& runs) {
    const int n = static_cast<int>(runs.size()) - 1;
    diallel::VarianceSums sums = diallel::make_variance_sums(l);
    const std::vector<float> p;
    diallel::rescale_var_estimates(sums, l, runs[0], p, n);
    for (int s = 1; s <= n; ++s) diallel::jackknife_accumulate_var(sums, l, runs[static_cast<std::size_t>(s)], p, n - 1);
    const diallel::VarianceComponentTests rows = diallel::variance_component_tests(l, sums, n, 0.0);
    std::vector<double> ps;
    for (int i : tested) {
      const analysis::TTest& t = rows.tests[static_cast<std::size_t>(i)];
      ps.push_back(t.testable ? t.p : 1.0);
    }
    return ps;
  };
}

// ---- The experiment.

struct Rates {
  std::vector<int> at05, at01;
  int sets = 0;
};

Rates run_simulation(const Design& d, int J, double prior, const std::vector<double>& variances, double residual,
                     const Family& family, int sets, std::uint64_t seed) {
  const std::vector<std::vector<int>> kept = jackknife_runs(d, J);
  std::vector<RunSetup> setups;
  for (const auto& k : kept) setups.push_back(minque_setup(d, k, prior));
  std::mt19937_64 rng(seed);
  Rates rates;
  rates.sets = sets;
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = simulate(d, variances, residual, rng);
    std::vector<std::vector<float>> runs;
    for (const RunSetup& s : setups) runs.push_back(minque_estimates(s, y));
    const std::vector<double> ps = family(runs);
    rates.at05.resize(ps.size(), 0);
    rates.at01.resize(ps.size(), 0);
    for (std::size_t i = 0; i < ps.size(); ++i) {
      rates.at05[i] += ps[i] <= 0.05;
      rates.at01[i] += ps[i] <= 0.01;
    }
  }
  return rates;
}

// The central 99% range of the count of Binomial(n, p): [lo, hi] with P(X < lo) <= 0.005 and
// P(X > hi) <= 0.005.
std::pair<int, int> binomial_band(int n, double p) {
  std::vector<double> pmf(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k)
    pmf[static_cast<std::size_t>(k)] =
        std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
                 (n - k) * std::log1p(-p));
  int lo = 0;
  double below = 0.0;
  while (below + pmf[static_cast<std::size_t>(lo)] <= 0.005) below += pmf[static_cast<std::size_t>(lo++)];
  int hi = n;
  double above = 0.0;
  while (above + pmf[static_cast<std::size_t>(hi)] <= 0.005) above += pmf[static_cast<std::size_t>(hi--)];
  return {lo, hi};
}

// The null rates may not exceed the levels: a count above the 99% range of Binomial(sets, level)
// fails. (The delete-one jackknife of a variance component is conservative at a null component: its
// estimate is then a degenerate quadratic form, whose jackknife variance is about 2 to 3.5 times
// its variance in these designs, so the counts come out well below the levels; they are printed.)
void expect_level_held(const Rates& r, const std::vector<const char*>& names) {
  const int hi5 = binomial_band(r.sets, 0.05).second;
  const int hi1 = binomial_band(r.sets, 0.01).second;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  null %s: p <= 0.05 in %d of %d, p <= 0.01 in %d\n", names[i], r.at05[i], r.sets, r.at01[i]);
    EXPECT_LE(r.at05[i], hi5) << names[i];
    EXPECT_LE(r.at01[i], hi1) << names[i];
  }
}

void expect_power(const Rates& r, const std::vector<const char*>& names, double least) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  true %s: p <= 0.05 in %d of %d\n", names[i], r.at05[i], r.sets);
    EXPECT_GE(r.at05[i], static_cast<int>(least * r.sets)) << names[i];
  }
}

constexpr int kSets = 240;

TEST(JackknifeLevel, SeedRawOverBlocks) {
  // Six parents with selfs in six blocks; components A (multiplier 2), D, block, residual.
  const Design d = raw_diallel(6, 6);
  const Family f = seed_family(seed_set({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}, 3, 1), {1, 2});
  expect_level_held(run_simulation(d, 0, 0.0, {0.0, 0.0, 1.0}, 1.0, f, kSets, 101), {"A", "D"});
  expect_power(run_simulation(d, 0, 0.0, {0.5, 0.5, 1.0}, 1.0, f, 100, 102), {"A", "D"}, 0.5);
}

TEST(JackknifeLevel, SeedCellOverGroupsOfCells) {
  // Cell means of eight parents without selfs in two environments; groups of 4 cells.
  const Design d = cell_diallel(8, 2);
  seed::SeedComponents c = seed_set({0.0f, 2.0f, 1.0f, 1.0f}, 2, 0);
  const Family f = seed_family(c, {1, 2});
  expect_level_held(run_simulation(d, 4, 1.0, {0.0, 0.0}, 1.0, f, kSets, 201), {"A", "AE"});
  expect_power(run_simulation(d, 4, 1.0, {1.5, 1.5}, 1.0, f, 100, 202), {"A", "AE"}, 0.5);
}

TEST(JackknifeLevel, DiallelRawOverBlocks) {
  const Design d = raw_diallel(6, 6);
  const Family f = diallel_family(diallel_layout({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}, d, 1), {1, 2});
  expect_level_held(run_simulation(d, 0, 1.0, {0.0, 0.0, 1.0}, 1.0, f, kSets, 301), {"A", "D"});
  expect_power(run_simulation(d, 0, 1.0, {0.5, 0.5, 1.0}, 1.0, f, 100, 302), {"A", "D"}, 0.5);
}

TEST(JackknifeLevel, DiallelCellOverGroupsOfCells) {
  const Design d = cell_diallel(8, 1);
  const Family f = diallel_family(diallel_layout({0.0f, 2.0f, 1.0f}, d, 0), {1});
  expect_level_held(run_simulation(d, 2, 1.0, {0.0}, 1.0, f, kSets, 401), {"A"});
  expect_power(run_simulation(d, 2, 1.0, {1.0}, 1.0, f, 100, 402), {"A"}, 0.5);
}

TEST(JackknifeLevel, TrialRandomOverGroupsOfRecords) {
  // Eight varieties, five random locations, two replications; groups of 10 records.
  const Design d = random_trial(8, 5, 2);
  const Family f = diallel_family(diallel_layout({0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, d, 0), {1, 3});
  expect_level_held(run_simulation(d, 10, 1.0, {0.0, 1.0, 0.0}, 1.0, f, kSets, 501), {"G", "GL"});
  expect_power(run_simulation(d, 10, 1.0, {1.0, 1.0, 1.0}, 1.0, f, 100, 502), {"G", "GL"}, 0.5);
}

}  // namespace
}  // namespace verdane
