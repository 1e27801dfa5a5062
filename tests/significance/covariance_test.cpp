// The tests of covariance components and correlations: the covariance ratio test of a trait pair
// (analysis::PairRatioReference) and the two-tailed ratio test of a trait's covariance pair
// components, checked against a plain dense computation over the records; and over data sets
// simulated with a null covariance component (both traits' variances of it non-zero), the rate of
// p <= 0.05 and p <= 0.01 of the jackknife t test (measured, printed) and of the ratio test (within
// the binomial 99% range), through the families' covariance routines (analysis::covariance_tables
// with the diallel and seed rules), with a positive control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/common/covariance.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/common/covariance_report.h"
#include "analyses/seed/programs.h"
#include "mixedmodel/column_space.h"
#include "tests/common/dense_pair.h"
#include "tests/significance/covariance_simulation.h"
#include "tests/significance/null_simulation.h"

namespace verdane {
namespace {

using test_support::column_model;
using test_support::Design;
using test_support::Matrix;
using test_support::RunSetup;

// ---- The dense check.

// The dense model of a design: one structure per factor, the pairs given, the residual.
test_support::DenseModel dense_model(const Design& d, const std::vector<std::pair<int, int>>& pairs) {
  test_support::DenseModel m;
  for (const Matrix& z : d.Z) {
    m.V.push_back(test_support::multiply(z, test_support::transpose(z)));
    m.pair.push_back({-1, -1});
  }
  for (const auto& [a, b] : pairs) {
    m.V.push_back(test_support::pair_structure(d.Z[static_cast<std::size_t>(a)], d.Z[static_cast<std::size_t>(b)]));
    m.pair.push_back({a, b});
  }
  m.V.push_back(test_support::identity(d.N));
  m.pair.push_back({-1, -1});
  int E = 0;
  for (int f : d.fixed) E = std::max(E, f + 1);
  m.X = test_support::zeros(d.N, E);
  for (int r = 0; r < d.N; ++r) m.X[static_cast<std::size_t>(r)][static_cast<std::size_t>(d.fixed[static_cast<std::size_t>(r)])] = 1.0;
  m.priors.assign(m.V.size(), 1.0);
  return m;
}

// The weights with their multiplicities, sorted.
std::vector<double> expanded(const analysis::NullRatioTest& t) {
  std::vector<double> w;
  for (std::size_t k = 0; k < t.weight.size(); ++k)
    for (int i = 0; i < static_cast<int>(std::lround(t.count[k])); ++i) w.push_back(t.weight[k]);
  std::sort(w.begin(), w.end());
  return w;
}

void expect_same(const analysis::NullRatioTest& core, const test_support::DensePairRatio& dense, double estimate,
                 const char* what) {
  // Testable where the dense weights leave each part a degree of freedom after its strata's
  // estimated variances (not so a factor of two levels that carries a part).
  const std::vector<double> ones(dense.weight.size(), 1.0);
  const std::vector<double> observed = dense.design_strata ? dense.observed : std::vector<double>{};
  const std::optional<double> p =
      analysis::estimated_variances_p(dense.weight, ones, dense.positive, dense.negative, dense.strata, observed);
  ASSERT_FALSE(core.weight.empty()) << what;
  EXPECT_EQ(core.testable, p.has_value()) << what;
  const double scale = std::max({dense.positive, dense.negative, 1e-12});
  EXPECT_NEAR(core.positive, dense.positive, 1e-7 * scale) << what;
  EXPECT_NEAR(core.negative, dense.negative, 1e-7 * scale) << what;
  // The estimate is the positive part less the negative one.
  EXPECT_NEAR(core.positive - core.negative, estimate, 1e-7 * scale) << what;
  std::vector<double> dw = dense.weight;
  std::sort(dw.begin(), dw.end());
  const std::vector<double> cw = expanded(core);
  ASSERT_EQ(cw.size(), dw.size()) << what;
  double top = 0.0;
  for (double w : dw) top = std::max(top, std::fabs(w));
  for (std::size_t k = 0; k < dw.size(); ++k) EXPECT_NEAR(cw[k], dw[k], 1e-7 * top) << what << " weight " << k;
  // The p-value: twice the smaller tail of the ratio over the dense weights.
  if (p) EXPECT_NEAR(core.p, *p, 1e-6) << what;
}

TEST(CovarianceRatioTest, AgreesWithDenseComputation) {
  // A raw diallel of four parents in two blocks, balanced and with records missing, and a random
  // trial; correlated traits, every component of the pair tested (the residual's too).
  struct Case {
    const char* name;
    Design d;
  };
  const std::vector<Case> cases = {{"raw diallel", test_support::raw_diallel(4, 2)},
                                   {"raw diallel, records missing", test_support::missing_records(test_support::raw_diallel(4, 3), 5)},
                                   {"random trial", test_support::random_trial(4, 3, 2)}};
  std::mt19937_64 rng(7);
  for (const Case& k : cases) {
    const int F = static_cast<int>(k.d.Z.size());
    const std::vector<double> v(static_cast<std::size_t>(F), 0.8), cov(static_cast<std::size_t>(F), 0.3);
    const auto [y1, y2] = test_support::simulate_pair(k.d, v, v, cov, {1.0, 1.5, 0.6}, rng);
    const ColumnModel model = column_model(k.d, {});
    const CrossProducts products(model);
    const MinqueSetup setup(products, minque1_priors(model));
    const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
    const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
    const test_support::DenseModel dm = dense_model(k.d, {});
    for (int comp = 0; comp <= F; ++comp) {
      const test_support::DensePairRatio dense = test_support::dense_pair_ratio(dm, y1, y2, comp, true);
      for (int i = 0; i <= F; ++i) ASSERT_NEAR(c[static_cast<std::size_t>(i)], dense.cross[static_cast<std::size_t>(i)], 1e-8) << k.name;
      const analysis::PairRatioReference reference(setup, comp);
      ASSERT_TRUE(reference.ok()) << k.name;
      expect_same(reference.test(y1, y2, a.estimates, b.estimates, c), dense, c[static_cast<std::size_t>(comp)], k.name);
    }
    // Weighted sums: the genetic total (weights 2, 1, ..., the residual out) and the phenotypic one.
    for (int number = 1; number <= 2; ++number) {
      std::vector<double> w(static_cast<std::size_t>(F) + 1, 1.0);
      w[0] = 2.0;
      if (number == 1) w.back() = 0.0;
      double estimate = 0.0;
      for (int i = 0; i <= F; ++i) estimate += w[static_cast<std::size_t>(i)] * c[static_cast<std::size_t>(i)];
      const analysis::PairRatioReference reference(setup, w);
      ASSERT_TRUE(reference.ok()) << k.name;
      expect_same(reference.test(y1, y2, a.estimates, b.estimates, c), test_support::dense_pair_ratio(dm, y1, y2, w, true),
                  estimate, number == 1 ? "genetic total" : "phenotypic total");
    }
  }
}

// A design with a covariance pair of factors: parents as embryo (A, both parents of a cross) and
// maternal (Am, the female) effects of a full diallel with reciprocals in two blocks.
Design maternal_diallel(int p, int blocks) {
  Design d;
  const int C = p * (p - 1);
  d.N = C * blocks;
  d.Z = {test_support::zeros(d.N, p), test_support::zeros(d.N, p), test_support::zeros(d.N, blocks)};
  for (int k = 0; k < blocks; ++k) {
    int c = 0;
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j) {
        if (i == j) continue;
        const int r = k * C + c++;
        d.Z[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] += 1.0;
        d.Z[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] += 1.0;
        d.Z[1][static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] = 1.0;
        d.Z[2][static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = 1.0;
        d.fixed.push_back(0);
        d.block.push_back(k);
      }
  }
  return d;
}

TEST(CovarianceRatioTest, PairComponentsAgreeWithDenseComputation) {
  // Components A, Am, block, Cov(A, Am), residual: the covariance between the traits of every
  // component, and one trait's two-tailed test of its Cov(A, Am).
  const Design d = maternal_diallel(5, 2);
  const std::vector<std::pair<int, int>> pairs = {{0, 1}};
  const ColumnModel model = column_model(d, pairs);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const test_support::DenseModel dm = dense_model(d, pairs);
  // Data sets in which the two traits' V0 of some test needs its covariances shrunk and the one
  // trait's V0 of Cov(A, Am) does not (the one-trait test has no shrinking: it is not testable).
  std::mt19937_64 rng(11);
  std::vector<double> y1, y2;
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 200);
    std::tie(y1, y2) = test_support::simulate_pair(d, {1.0, 0.7, 0.5}, {0.8, 0.9, 0.5}, {0.3, 0.2, 0.1}, {1.0, 1.2, 0.4}, rng);
    bool shrunk = false;
    for (int comp = 0; comp < model.components(); ++comp)
      shrunk = shrunk || test_support::dense_pair_ratio(dm, y1, y2, comp, true).shrink < 1.0;
    if (shrunk && test_support::dense_pair_ratio(dm, y1, y1, 3, false).shrink == 1.0) break;
  }
  const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
  const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
  for (int comp = 0; comp < model.components(); ++comp) {
    if (!setup.estimable(comp)) continue;
    const test_support::DensePairRatio dense = test_support::dense_pair_ratio(dm, y1, y2, comp, true);
    const analysis::PairRatioReference reference(setup, comp);
    ASSERT_TRUE(reference.ok());
    expect_same(reference.test(y1, y2, a.estimates, b.estimates, c), dense, c[static_cast<std::size_t>(comp)], "pair");
  }
  // One trait: component 3 is Cov(A, Am).
  std::vector<std::optional<analysis::NullRatioTest>> ratio(static_cast<std::size_t>(model.components()) + 1);
  analysis::PairComponentRatioTests(setup).add_to(ratio, y1, a);
  ASSERT_TRUE(ratio[4].has_value());
  const test_support::DensePairRatio dense = test_support::dense_pair_ratio(dm, y1, y1, 3, false);
  expect_same(*ratio[4], dense, a.estimates[3], "Cov(A, Am) of one trait");
}

// ---- Level and power.

using test_support::diallel_family;
using test_support::Family;
using test_support::p_of;
using test_support::Rates;
using test_support::report;
using test_support::seed_family;
using test_support::sets;
using test_support::simulate;

void expect_level(const Rates& r, const std::vector<const char*>& names) {
  report(r, names, "null");
  EXPECT_EQ(r.correlation_differs, 0);
  const auto [lo5, hi5] = test_support::binomial_band(r.sets, 0.05);
  const auto [lo1, hi1] = test_support::binomial_band(r.sets, 0.01);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_GE(r.r05[i], lo5) << names[i];
    EXPECT_LE(r.r05[i], hi5) << names[i];
    EXPECT_GE(r.r01[i], lo1) << names[i];
    EXPECT_LE(r.r01[i], hi1) << names[i];
  }
}

void expect_power(const Rates& r, const std::vector<const char*>& names, double least) {
  report(r, names, "true");
  EXPECT_EQ(r.correlation_differs, 0);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_GE(r.r05[i], static_cast<int>(least * r.sets)) << names[i];
}


// The upper tail of F(n, n) for n = 1 and 2 in closed form: 1 - (2 / pi) atan(sqrt(f)) and
// 1 / (1 + f).
double f_tail(int n, double f) {
  return n == 1 ? 1.0 - 2.0 / std::acos(-1.0) * std::atan(std::sqrt(f)) : 1.0 / (1.0 + f);
}

TEST(EstimatedVariancesReference, OneStratumIsTheFTestOfOneDegreeOfFreedomLess) {
  // One stratum of nu degrees of freedom whose variances are its own mean squares: weights +-w, nu
  // each, as one weight of count nu or as nu weights of count 1 (the span's form), beside the
  // residual's pair of weights of count 0 (none). P / N = (1 + r) / (1 - r) with r the stratum's
  // sample correlation is F(nu - 1, nu - 1) under H0; the p-value is twice its smaller tail.
  struct Case {
    int nu;
    double w, positive, negative;
  };
  const std::vector<Case> cases = {{2, 0.3, 1.7, 0.2}, {2, 2.0, 0.05, 3.1}, {2, 1.0, 1.0, 1.0},
                                   {2, 0.5, 1600.0, 1.0}, {2, 0.5, 1.0, 40000.0},
                                   {3, 0.7, 4.0, 0.5}, {3, 0.1, 0.02, 0.9}, {3, 5.0, 2.0, 2.5}, {3, 1.0, 99.0, 1.0}};
  for (const Case& k : cases) {
    const double f = k.positive / k.negative;
    const double upper = f_tail(k.nu - 1, f);
    const double expected = std::min(1.0, 2.0 * std::min(upper, 1.0 - upper));
    std::vector<double> weight = {k.w, -k.w}, count = {static_cast<double>(k.nu), static_cast<double>(k.nu)};
    const std::optional<double> pooled = analysis::estimated_variances_p(weight, count, k.positive, k.negative, 4);
    ASSERT_TRUE(pooled.has_value()) << k.nu << " " << f;
    EXPECT_NEAR(*pooled, expected, 1e-6) << k.nu << " " << f;
    weight.clear();
    count.clear();
    for (int i = 0; i < k.nu; ++i)
      for (double sign : {1.0, -1.0}) {
        weight.push_back(sign * k.w);
        count.push_back(1.0);
      }
    const std::optional<double> apart = analysis::estimated_variances_p(weight, count, k.positive, k.negative, 4);
    ASSERT_TRUE(apart.has_value()) << k.nu << " " << f;
    EXPECT_NEAR(*apart, expected, 1e-6) << k.nu << " " << f;
  }
  // One degree of freedom: the sign of one product, nothing to test.
  EXPECT_FALSE(analysis::estimated_variances_p({1.0, -1.0}, {1.0, 1.0}, 1.5, 0.5, 4).has_value());
}

// ---- The conditional null of the strata's correlations (analysis::stratum_correlations_p).

// P(X >= x) for X = half (2 B - 1), B ~ Beta(a, a), in closed form for a = 1/2 (the arcsine law:
// 1/2 - asin(t) / pi) and a = 1 (uniform: (1 - t) / 2), t = x / half within [-1, 1].
double closed_term_tail(double a, double half, double x) {
  const double t = std::clamp(x / half, -1.0, 1.0);
  return a == 0.5 ? 0.5 - std::asin(t) / std::acos(-1.0) : 0.5 * (1.0 - t);
}

// The density of 2 B - 1 on (-1, 1), B ~ Beta(a, a): (1 - t^2)^(a - 1) / (2^(2a - 1) B(a, a)).
double symmetric_beta_density(double a, double t) {
  const double beta = std::exp(2.0 * std::lgamma(a) - std::lgamma(2.0 * a));
  return std::pow(1.0 - t * t, a - 1.0) / (std::pow(2.0, 2.0 * a - 1.0) * beta);
}

TEST(StratumCorrelations, TailsOfSumsOfSymmetricBetasAgainstIndependentForms) {
  using analysis::ScaledBeta;
  // One term: the arcsine and uniform laws, shifted by constants.
  for (double a : {0.5, 1.0})
    for (double x : {-2.9, -1.0, 0.0, 0.4, 1.7, 2.99, 3.5}) {
      const double tail = analysis::beta_sum_upper_tail({{0.5, 3.0, a}, {-0.5, 0.0, 1.0}}, x);
      EXPECT_NEAR(tail, x < -3.0 ? 1.0 : x > 3.0 ? 0.0 : closed_term_tail(a, 3.0, x), 1e-12) << a << " " << x;
    }
  // Two uniform terms (a = 1: strata of 3 degrees of freedom) of half-widths 2 and 0.5: the
  // trapezoidal law, P(X1 + X2 >= x) = the integral of its density from x, by hand.
  auto trapezoid_tail = [](double x) {
    const double h1 = 2.0, h2 = 0.5;  // density 1 / (2 h1) on |x| <= h1 - h2, linear to 0 at h1 + h2
    const double u = std::fabs(x);
    double beyond;  // P(X >= |x|)
    if (u <= h1 - h2)
      beyond = 0.5 - u / (2.0 * h1);
    else if (u < h1 + h2)
      beyond = (h1 + h2 - u) * (h1 + h2 - u) / (8.0 * h1 * h2);
    else
      beyond = 0.0;
    return x >= 0.0 ? beyond : 1.0 - beyond;
  };
  for (double x : {-2.4, -1.6, -0.3, 0.0, 0.9, 1.5, 1.8, 2.2, 2.45})
    EXPECT_NEAR(analysis::beta_sum_upper_tail({{0.0, 2.0, 1.0}, {0.0, 0.5, 1.0}}, x), trapezoid_tail(x), 2e-4) << x;
  // Three terms of a = 3/2, 2 and 1/2 (strata of 4, 5 and 2 degrees of freedom), centres apart:
  // a plain midpoint integration of the first two densities against the third's closed tail.
  const std::vector<ScaledBeta> terms = {{0.3, 1.0, 1.5}, {-0.2, 0.7, 2.0}, {0.1, 1.3, 0.5}};
  const int n = 1500;
  for (double x : {-2.5, -1.0, 0.2, 1.1, 2.0, 2.8}) {
    double integral = 0.0;
    for (int i = 0; i < n; ++i) {
      const double t1 = -1.0 + (i + 0.5) * 2.0 / n;
      const double g1 = symmetric_beta_density(1.5, t1) * 2.0 / n;
      for (int j = 0; j < n; ++j) {
        const double t2 = -1.0 + (j + 0.5) * 2.0 / n;
        const double g2 = symmetric_beta_density(2.0, t2) * 2.0 / n;
        const double rest = x - terms[0].centre - terms[0].half * t1 - terms[1].centre - terms[1].half * t2;
        const double y = rest - terms[2].centre;
        integral += g1 * g2 * (y <= -terms[2].half ? 1.0 : y >= terms[2].half ? 0.0 : closed_term_tail(0.5, 1.3, y));
      }
    }
    EXPECT_NEAR(analysis::beta_sum_upper_tail(terms, x), integral, 5e-4 * std::max(integral, 0.05)) << x;
  }
}

TEST(StratumCorrelations, AStratumBesideFixedOnesIsItsCorrelationsLaw) {
  // A stratum of 2 degrees of freedom (weights +-w) whose variances are its own mean squares
  // (P_s / w + N_s / w = 4), beside the residual's stratum whose parts equal their means (its
  // covariance its own mean product): given them, P - N less the residual's part is 4 w r with r the
  // stratum's sample correlation of the two traits, (1 + r) / 2 ~ Beta(1/2, 1/2) under H0: the
  // arcsine law. The chi-square mix is unbounded beside it and its p is smaller.
  const double w = 0.25, e_plus = 0.04, e_minus = 0.03, n_e = 28.0;
  for (double b : {0.7, 0.9, 0.975, 0.995, 0.999, 0.9996}) {
    const double o_plus = 4.0 * w * b, o_minus = 4.0 * w * (1.0 - b);
    const std::vector<double> weight = {w, -w, e_plus, -e_minus}, count = {2.0, 2.0, n_e, n_e};
    const std::vector<double> observed = {o_plus, o_minus, e_plus * n_e, e_minus * n_e};
    const double positive = o_plus + e_plus * n_e, negative = o_minus + e_minus * n_e;
    const double upper = closed_term_tail(0.5, 4.0 * w, o_plus - o_minus);
    const double expected = std::min(1.0, 2.0 * std::min(upper, 1.0 - upper));
    const std::optional<double> conditional =
        analysis::stratum_correlations_p(weight, count, observed, positive, negative, 4);
    ASSERT_TRUE(conditional.has_value()) << b;
    EXPECT_NEAR(*conditional, expected, 1e-9) << b;
    const std::optional<double> mix = analysis::estimated_variances_p(weight, count, positive, negative, 4);
    const std::optional<double> p = analysis::estimated_variances_p(weight, count, positive, negative, 4, observed);
    ASSERT_TRUE(mix && p) << b;
    EXPECT_NEAR(*p, std::max(*mix, expected), 1e-12) << b;
  }
  // Both strata's parts at their means: no stratum left random, no conditional null.
  EXPECT_FALSE(analysis::stratum_correlations_p({w, -w, e_plus, -e_minus}, {2.0, 2.0, n_e, n_e},
                                                {2.0 * w, 2.0 * w, e_plus * n_e, e_minus * n_e},
                                                2.0 * w + e_plus * n_e, 2.0 * w + e_minus * n_e, 4)
                   .has_value());
  // One stratum alone: P / N = B / (1 - B) is F(nu - 1, nu - 1) whatever S, as the mix gives it.
  for (int nu : {2, 3})
    for (double f : {0.3, 1.0, 7.0, 60.0}) {
      const double o_minus = 1.3, o_plus = f * o_minus;
      const std::optional<double> conditional = analysis::stratum_correlations_p(
          {0.4, -0.4}, {double(nu), double(nu)}, {o_plus, o_minus}, o_plus, o_minus, 4);
      ASSERT_TRUE(conditional.has_value());
      const double upper = f_tail(nu - 1, f);
      EXPECT_NEAR(*conditional, std::min(1.0, 2.0 * std::min(upper, 1.0 - upper)), 1e-9) << nu << " " << f;
    }
  // Weights that spread within a stratum (an unbalanced design), and runs that do not pair: none.
  EXPECT_FALSE(analysis::stratum_correlations_p({0.4, 0.41, -0.4, -0.41}, {1, 1, 1, 1}, {0.3, 0.2, 0.1, 0.2}, 0.5,
                                                0.3, 1)
                   .has_value());
  EXPECT_FALSE(
      analysis::stratum_correlations_p({0.4, -0.3}, {3.0, 2.0}, {0.3, 0.2}, 0.3, 0.2, 4).has_value());
}

TEST(StratumCorrelations, TheBlockLineOfATreatmentTrialAtItsLevel) {
  // The model of the printed statistic (test_support::strata_pair_test) on 8 varieties x 3
  // treatments x 2 locations x 2 blocks within locations, environment components 6, genetic 0.3,
  // residual 1, no covariance: the block line (a stratum of 2 degrees of freedom) rejects 7.35% at
  // 0.05 over 20,000 draws on the mix alone, its p gathered between 0.01 and 0.05 (the ratio is
  // bounded, the mix is not); with the strata's conditional null it keeps the level.
  test_support::BalancedDesign d{"8x3x2x2", {8, 3, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 12}};
  const test_support::Strata strata = test_support::balanced_strata(d);
  const int m = static_cast<int>(strata.df.size());
  std::vector<double> v = {0.3, 6.0, 0.3, 6.0, 0.3, 6.0, 0.3, 6.0, 1.0}, cov(v.size(), 0.0), line(v.size(), 0.0);
  line[7] = 1.0;
  std::mt19937_64 rng(2718);
  const int n = sets(4000);
  int r05 = 0, r01 = 0, mix05 = 0;
  for (int s = 0; s < n; ++s) {
    const auto W = test_support::draw_products(strata, v, v, cov, rng);
    const std::vector<double> a = test_support::anova_estimates(strata, W, 0);
    const std::vector<double> c = test_support::anova_estimates(strata, W, 1);
    const std::vector<double> b = test_support::anova_estimates(strata, W, 2);
    const test_support::StrataPairTest t = test_support::strata_pair_test(strata, W, a, b, c, line);
    ASSERT_TRUE(t.ok);
    const std::optional<double> p =
        analysis::estimated_variances_p(t.weight, t.count, t.positive, t.negative, m, t.observed);
    ASSERT_TRUE(p.has_value());
    r05 += *p <= 0.05;
    r01 += *p <= 0.01;
    const std::optional<double> mix = analysis::estimated_variances_p(t.weight, t.count, t.positive, t.negative, m);
    mix05 += mix && *mix <= 0.05;
  }
  std::printf("  Cov Block of 8x3x2x2: p<=0.05 %d, p<=0.01 %d of %d (the mix alone: %d at 0.05)\n", r05, r01, n,
              mix05);
  EXPECT_LE(r05, test_support::binomial_band(n, 0.05).second);
  EXPECT_LE(r01, test_support::binomial_band(n, 0.01).second);
}

// ---- The model of the test on a balanced design's strata (test_support::strata_pair_test), which
// the level bench draws from, against the core on the records.

TEST(CovarianceStrata, TheStrataModelIsTheCoresTest) {
  // Treatment trials (G, T, GT, L, GL, TL, GTL, blocks within locations) and a random trial (G,
  // L, GL, replications within locations); correlated traits, each component line and the totals.
  const std::vector<std::pair<std::string, unsigned>> treat = {{"G", 1}, {"T", 2}, {"GT", 3}, {"L", 4}, {"GL", 5},
                                                               {"TL", 6}, {"GTL", 7}, {"Block", 12}};
  struct Case {
    test_support::BalancedDesign d;
    std::vector<double> v1, v2, cov;
  };
  std::vector<Case> cases;
  test_support::BalancedDesign t{"5x3x4x2", {5, 3, 4, 2}, {}};
  for (const auto& c : treat) t.components.push_back(c.second);
  cases.push_back({t, {1.0, 0.5, 0.3, 4.0, 0.2, 0.0, 0.4, 0.5}, {0.8, 0.2, 0.6, 3.0, 0.0, 0.3, 0.2, 0.5},
                   {0.5, 0.1, 0.2, 2.0, 0.0, 0.0, 0.1, 0.2}});
  t.levels = {3, 2, 6, 3};
  cases.push_back({t, {2.0, 0.5, 0.3, 1.0, 0.2, 0.4, 0.4, 0.5}, {1.0, 0.2, 0.6, 3.0, 0.5, 0.3, 0.2, 0.5},
                   {1.2, -0.2, 0.2, 1.0, 0.1, 0.0, 0.1, -0.2}});
  cases.push_back({{"8x5x2", {8, 5, 2}, {1, 2, 3, 6}}, {1.0, 2.0, 0.5, 0.3}, {0.5, 1.0, 0.8, 0.3}, {0.4, 1.2, 0.3, 0.1}});
  std::mt19937_64 rng(61);
  for (const Case& k : cases) {
    const Design d = test_support::balanced_records(k.d);
    const test_support::Strata strata = test_support::balanced_strata(k.d);
    const ColumnModel model = column_model(d, {});
    const CrossProducts products(model);
    const MinqueSetup setup(products, minque1_priors(model));
    const int m = static_cast<int>(strata.df.size());
    const auto span = std::make_shared<const analysis::CombinationRatioTests>(setup);
    for (int rep = 0; rep < 2; ++rep) {
      const auto [y1, y2] = test_support::simulate_pair(d, k.v1, k.v2, k.cov, {1.0, 1.2, 0.4}, rng);
      const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
      const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
      const auto W = test_support::stratum_products(k.d, strata, y1, y2);
      // The degrees of freedom add up to N - 1, and the strata's ANOVA estimates are the core's.
      double df = 0.0;
      for (double x : strata.df) df += x;
      ASSERT_EQ(df, d.N - 1.0) << k.d.name;
      const std::vector<double> ea = test_support::anova_estimates(strata, W, 0);
      const std::vector<double> ec = test_support::anova_estimates(strata, W, 1);
      const std::vector<double> eb = test_support::anova_estimates(strata, W, 2);
      for (int i = 0; i < m; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        EXPECT_NEAR(ea[u], a.estimates[u], 1e-8 * (1.0 + std::fabs(ea[u]))) << k.d.name << " " << i;
        EXPECT_NEAR(eb[u], b.estimates[u], 1e-8 * (1.0 + std::fabs(eb[u]))) << k.d.name << " " << i;
        EXPECT_NEAR(ec[u], c[u], 1e-8 * (1.0 + std::fabs(ec[u]))) << k.d.name << " " << i;
      }
      std::vector<std::vector<double>> lines;
      for (int i = 0; i < m; ++i) {
        std::vector<double> w(static_cast<std::size_t>(m), 0.0);
        w[static_cast<std::size_t>(i)] = 1.0;
        lines.push_back(w);
      }
      std::vector<double> total(static_cast<std::size_t>(m), 1.0);
      lines.push_back(total);
      total.back() = 0.0;
      lines.push_back(total);
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const analysis::PairRatioReference reference(span, lines[l]);
        ASSERT_TRUE(reference.ok());
        const analysis::NullRatioTest core = reference.test(y1, y2, a.estimates, b.estimates, c);
        const test_support::StrataPairTest model_test =
            test_support::strata_pair_test(strata, W, a.estimates, b.estimates, c, lines[l]);
        ASSERT_TRUE(model_test.ok);
        const double scale = std::max({model_test.positive, model_test.negative, 1e-12});
        EXPECT_NEAR(core.positive, model_test.positive, 1e-7 * scale) << k.d.name << " line " << l;
        EXPECT_NEAR(core.negative, model_test.negative, 1e-7 * scale) << k.d.name << " line " << l;
        // The weights with their multiplicities.
        std::vector<double> mw;
        for (std::size_t j = 0; j < model_test.weight.size(); ++j)
          for (int i = 0; i < static_cast<int>(model_test.count[j]); ++i) mw.push_back(model_test.weight[j]);
        std::sort(mw.begin(), mw.end());
        const std::vector<double> cw = expanded(core);
        ASSERT_EQ(cw.size(), mw.size()) << k.d.name << " line " << l;
        double top = 0.0;
        for (double w : mw) top = std::max(top, std::fabs(w));
        for (std::size_t j = 0; j < mw.size(); ++j) EXPECT_NEAR(cw[j], mw[j], 1e-7 * top) << k.d.name << " line " << l;
        // The p-value: the reference on the strata's weights and parts.
        const std::optional<double> p =
            analysis::estimated_variances_p(model_test.weight, model_test.count, model_test.positive, model_test.negative, m,
                                            model_test.observed);
        EXPECT_EQ(core.testable, p.has_value()) << k.d.name << " line " << l;
        if (p && core.testable) {
          EXPECT_NEAR(core.p, *p, 1e-6 * *p + 1e-9) << k.d.name << " line " << l;
        }
      }
    }
  }
}

// Records in `levels` levels of one random factor, `per` records each.
Design one_factor(int levels, int per) {
  Design d;
  d.N = levels * per;
  d.Z = {test_support::zeros(d.N, levels)};
  for (int r = 0; r < d.N; ++r) {
    d.Z[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(r / per)] = 1.0;
    d.fixed.push_back(0);
    d.block.push_back(-1);
  }
  return d;
}

TEST(CovarianceLevel, AFactorOfFewLevelsWhoseVariancesAreEstimated) {
  // Three levels of a factor of variance 9 in both traits (residual 1), no covariance: the stratum
  // of 2 degrees of freedom carries the estimate and sets both traits' variances in V0. Against
  // the plug-in F(2, 2) in place of F(1, 1) the rate at 0.05 is about 20%.
  const Design d = one_factor(3, 8);
  const ColumnModel model = column_model(d, {});
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const analysis::PairRatioReference reference(setup, 0);
  ASSERT_TRUE(reference.ok());
  std::mt19937_64 rng(4711);
  const int n = sets(400);
  int r05 = 0, r01 = 0;
  for (int s = 0; s < n; ++s) {
    const auto [y1, y2] = test_support::simulate_pair(d, {9.0}, {9.0}, {0.0}, {1.0, 1.0, 0.0}, rng);
    const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
    const analysis::NullRatioTest t =
        reference.test(y1, y2, a.estimates, b.estimates, setup.solve(setup.cross_rhs(a, b)));
    ASSERT_TRUE(t.testable);
    r05 += t.p <= 0.05;
    r01 += t.p <= 0.01;
  }
  std::printf("  3 levels: ratio test p<=0.05 %d, p<=0.01 %d of %d\n", r05, r01, n);
  // At most the level: the other strata's parts, nearly constant in the data, bound the ratio
  // that a stratum of one degree of freedom per part gives, and the test is conservative far out
  // (6.3% at 0.05 and none at 0.01 over 4,000 data sets).
  EXPECT_LE(r05, test_support::binomial_band(n, 0.05).second);
  EXPECT_LE(r01, test_support::binomial_band(n, 0.01).second);
  // Two levels: one degree of freedom carries the estimate, and the line is not testable.
  const Design two = one_factor(2, 12);
  const ColumnModel model2 = column_model(two, {});
  const CrossProducts products2(model2);
  const MinqueSetup setup2(products2, minque1_priors(model2));
  const auto [y1, y2] = test_support::simulate_pair(two, {9.0}, {9.0}, {0.0}, {1.0, 1.0, 0.0}, rng);
  const TraitFit a = setup2.fit_trait(y1), b = setup2.fit_trait(y2);
  EXPECT_FALSE(analysis::PairRatioReference(setup2, 0)
                   .test(y1, y2, a.estimates, b.estimates, setup2.solve(setup2.cross_rhs(a, b)))
                   .testable);
}

TEST(CovarianceTables, TheTestsLeftUnmadeAreTheOnesNoLinePrints) {
  // Factors 1-3, the covariance pair 4 of factors 1 and 2, the residual 5. Factor 2's variance of
  // trait a is negative (shown 0: no covariance of factor 2, nor of the pair), factor 3's
  // covariance is below the pair's resolution; in the seed raw family factor 3 is also a case
  // whose value is kept as estimated. The G+GE total adds up one printed line (factor 1's, whose
  // test it prints), or two where factor 3's value is kept.
  analysis::CovarianceModel model;
  model.m = 5;
  model.F = 3;
  model.c = {0.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f};
  model.pairs = {{1, 2}};
  analysis::CovarianceModel kept = model;
  kept.as_estimated = {0, 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    analysis::CovarianceModel model;
    analysis::CovarianceRules rules;
    std::vector<char> expected;  // over [0..m+2]
  };
  const std::vector<Case> cases = {
      {"diallel rules", model, analysis::clipped_residual_rules, {0, 1, 0, 0, 0, 1, 0, 1}},
      {"seed raw rules", model, {true, false}, {0, 1, 0, 0, 0, 1, 0, 1}},
      {"seed cell rules, a component kept as estimated", kept, {false, false}, {0, 1, 0, 0, 0, 1, 1, 1}}};
  const std::vector<double> Va = {0, 1.5, -0.4, 0.9, 0.3, 2.0}, Vb = {0, 0.8, 0.7, 1.1, 0.2, 1.4};
  const std::vector<double> Cv = {0, 0.6, 0.5, 1e-9, 0.1, 0.7};
  const int n = 6;
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (const Case& k : cases) {
    analysis::CovarianceSums sums = analysis::make_covariance_sums(k.model);
    analysis::rescale_cov_estimates(sums, k.model, k.rules, Va, Cv, Vb, n);
    const std::vector<char> printed = analysis::printed_covariances(sums, k.model, k.rules, n, 1e-6, 1e-6).tests;
    EXPECT_EQ(printed, k.expected) << k.name;
    for (int r = 1; r <= n; ++r) {
      std::vector<double> a = Va, b = Vb, c = Cv;
      for (std::vector<double>* v : {&a, &b, &c})
        for (std::size_t i = 1; i < v->size(); ++i) (*v)[i] += noise(rng);
      analysis::jackknife_accumulate_cov(sums, k.model, a, c, b, n - 1);
    }
    // Every slot with a test of its own p-value, and the same without the tests left unmade: the
    // tables must not differ, and every line that prints a ratio p prints its own.
    analysis::CovarianceSums all = sums, made = sums;
    all.ratio.assign(static_cast<std::size_t>(k.model.m) + 3, std::nullopt);
    made.ratio = all.ratio;
    for (std::size_t i = 1; i < all.ratio.size(); ++i) {
      analysis::NullRatioTest t;
      t.testable = true;
      t.p = 1e-3 * static_cast<double>(i);
      all.ratio[i] = t;
      if (printed[i]) made.ratio[i] = t;
    }
    const analysis::CovarianceTables from_all = analysis::covariance_tables(all, k.model, k.rules, n, 1e-6, 1e-6);
    const analysis::CovarianceTables from_made = analysis::covariance_tables(made, k.model, k.rules, n, 1e-6, 1e-6);
    auto same = [&](const std::vector<analysis::CovarianceLine>& x, const std::vector<analysis::CovarianceLine>& y,
                    const char* table) {
      ASSERT_EQ(x.size(), y.size()) << k.name << " " << table;
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_EQ(x[j].index, y[j].index);
        EXPECT_EQ(x[j].estimate, y[j].estimate) << k.name << " " << table << " " << x[j].index;
        EXPECT_EQ(x[j].test.testable, y[j].test.testable) << k.name << " " << table << " " << x[j].index;
        EXPECT_EQ(x[j].test.p, y[j].test.p) << k.name << " " << table << " " << x[j].index;
        EXPECT_EQ(x[j].test.se, y[j].test.se) << k.name << " " << table << " " << x[j].index;
      }
    };
    same(from_all.covariances, from_made.covariances, "covariances");
    same(from_all.totals, from_made.totals, "totals");
    same(from_all.correlations, from_made.correlations, "correlations");
    same(from_all.total_correlations, from_made.total_correlations, "total correlations");
    for (const analysis::CovarianceLine& x : from_made.covariances)
      if (printed[static_cast<std::size_t>(x.index)]) {
        EXPECT_TRUE(x.test.testable) << k.name << " " << x.index;
        EXPECT_EQ(x.test.p, 1e-3 * x.index) << k.name << " " << x.index;
      }
  }
}

TEST(CovarianceLevel, DiallelRawOverBlocks) {
  // Six parents with selfs in six blocks; A (multiplier 2), D, block, residual. Both traits vary
  // in A and D; A's covariance is null beside a true D covariance, and D's beside a true A one.
  // (With every genetic covariance null the ratio test of A runs at 5.4% at 0.05 and 0.9% at 0.01
  // over 1,000 data sets, the jackknife t test at 48% and 29%: bench/significance/covariance.md.)
  const Design d = test_support::raw_diallel(6, 6);
  const Family f = diallel_family({0.0f, 2.0f, 1.0f, 0.0f, 1.0f});
  const std::vector<double> v = {0.5, 0.5, 0.5};
  expect_level(simulate(d, 0, f, v, v, {0.0, 0.35, 0.2}, {1.0, 1.0, 0.5}, {1}, sets(240), 601), {"A beside D"});
  expect_level(simulate(d, 0, f, v, v, {0.35, 0.0, 0.2}, {1.0, 1.0, 0.5}, {2}, sets(240), 602), {"D beside A"});
  // The G+GE covariance (Cov 1, Cor 1) with every genetic covariance null (residual and block
  // covariances not).
  const Rates total = simulate(d, 0, f, v, v, {0.0, 0.0, 0.3}, {1.0, 1.0, 0.5}, {-1}, sets(240), 604);
  report(total, {"G+GE total"}, "null");
  EXPECT_LE(total.r05[0], test_support::binomial_band(total.sets, 0.05).second);
  EXPECT_LE(total.r01[0], test_support::binomial_band(total.sets, 0.01).second);
  // A correlation of 0.7 of D and of A: D found in about half of the data sets, A (6 parents: 5
  // degrees of freedom, of which its estimated variances take one) in about a fifth.
  const Rates power = simulate(d, 0, f, v, v, {0.35, 0.35, 0.2}, {1.0, 1.0, 0.5}, {1, 2}, sets(100), 603);
  report(power, {"A", "D"}, "true");
  EXPECT_EQ(power.correlation_differs, 0);
  EXPECT_GE(power.r05[0], power.sets * 3 / 20);
  EXPECT_GE(power.r05[1], power.sets * 2 / 5);
}

TEST(CovarianceLevel, SeedCellOverGroupsOfCells) {
  // Cell means of eight parents without selfs in two environments, groups of 4 cells: A
  // (multiplier 2), A x E, residual; A's covariance null beside a true A x E covariance.
  const Design d = test_support::cell_diallel(8, 2);
  const Family f = seed_family({0.0f, 2.0f, 1.0f, 1.0f}, false);
  const std::vector<double> v = {1.0, 1.0};
  expect_level(simulate(d, 4, f, v, v, {0.0, 0.6}, {1.0, 1.0, 0.5}, {1}, sets(240), 701), {"A beside AE"});
  expect_power(simulate(d, 4, f, {2.0, 0.3}, {2.0, 0.3}, {1.4, 0.0}, {1.0, 1.0, 0.5}, {1}, sets(100), 702), {"A"}, 0.3);
}

// A covariance pair component of one trait (Cov(A, Am) of embryo and maternal effects): the
// two-tailed variance-ratio test (analysis::PairComponentRatioTests) against the jackknife t test
// over blocks, on the core's estimates.
Rates pair_component_rates(double covariance, int sets_count, std::uint64_t seed) {
  const Design d = maternal_diallel(6, 4);
  const ColumnModel model = column_model(d, {{0, 1}});
  const CrossProducts whole(model);
  const std::vector<double> priors = {1.0, 1.0, 1.0, 0.0, 1.0};
  const MinqueSetup core(whole, priors);
  const analysis::PairComponentRatioTests ratio(core);
  const std::vector<std::vector<int>> kept = test_support::jackknife_runs(d, 0);
  std::vector<std::unique_ptr<CrossProducts>> products;
  std::vector<std::unique_ptr<MinqueSetup>> samples;
  for (std::size_t r = 1; r < kept.size(); ++r) {
    std::vector<int> removed;
    for (int i = 0; i < d.N; ++i)
      if (std::find(kept[r].begin(), kept[r].end(), i) == kept[r].end()) removed.push_back(i);
    products.push_back(std::make_unique<CrossProducts>(whole.without(removed)));
    samples.push_back(std::make_unique<MinqueSetup>(*products.back(), priors));
  }
  const int n = static_cast<int>(samples.size());
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rates rates;
  rates.sets = sets_count;
  for (int s = 0; s < sets_count; ++s) {
    // A and Am effects of each parent with variances 1 and 0.7 and the given covariance; blocks 0.5.
    std::vector<double> y(static_cast<std::size_t>(d.N), 10.0);
    const int p = test_support::levels(d.Z[0]);
    std::vector<double> a(static_cast<std::size_t>(p)), am(static_cast<std::size_t>(p));
    for (int l = 0; l < p; ++l) {
      const double z1 = normal(rng), z2 = normal(rng);
      a[static_cast<std::size_t>(l)] = z1;
      const double b = covariance;
      am[static_cast<std::size_t>(l)] = b * z1 + std::sqrt(0.7 - b * b) * z2;
    }
    std::vector<double> block(4);
    for (double& v : block) v = std::sqrt(0.5) * normal(rng);
    for (int r = 0; r < d.N; ++r) {
      for (int l = 0; l < p; ++l)
        y[static_cast<std::size_t>(r)] += d.Z[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(l)] * a[static_cast<std::size_t>(l)] +
                                          d.Z[1][static_cast<std::size_t>(r)][static_cast<std::size_t>(l)] * am[static_cast<std::size_t>(l)];
      y[static_cast<std::size_t>(r)] += block[static_cast<std::size_t>(d.block[static_cast<std::size_t>(r)])] + normal(rng);
    }
    const TraitFit fit = core.fit_trait(y);
    analysis::PseudoSum sum;
    for (const auto& sample : samples)
      sum.add(analysis::pseudo_value(fit.estimates[3], sample->fit_trait(y).estimates[3], n));
    const analysis::TTest jk = analysis::jackknife_test(fit.estimates[3], sum, n, analysis::Tail::two);
    std::vector<std::optional<analysis::NullRatioTest>> tests(6);
    ratio.add_to(tests, y, fit);
    const double rp = tests[4] && tests[4]->testable ? tests[4]->p : 1.0;
    rates.add(0, p_of(jk), p_of(jk), rp);
  }
  return rates;
}

TEST(CovarianceLevel, PairComponentOfOneTrait) {
  // A full diallel of six parents with reciprocals in four blocks: A, Am, block, Cov(A, Am),
  // residual (the pair's prior 0, as the seed programs set it).
  // Its ratio test runs above the level as the two-trait test of a component with few levels does
  // (8.7% at 0.05 and 2.2% at 0.01 over 1,000 data sets; bench/significance/covariance.md), the
  // jackknife t test at 29% and 10%: the assertions hold that bound, not the 99% range.
  const Rates null = pair_component_rates(0.0, sets(240), 901);
  report(null, {"Cov(A, Am)"}, "null");
  EXPECT_LE(null.r05[0], null.sets * 12 / 100);
  EXPECT_LE(null.r01[0], null.sets * 4 / 100);
  EXPECT_LT(null.r05[0], null.jk05[0]);
  const Rates power = pair_component_rates(0.55, sets(100), 902);
  report(power, {"Cov(A, Am), r = 0.66"}, "true");
  EXPECT_GE(power.r05[0], power.sets / 5);
}

}  // namespace
}  // namespace verdane
