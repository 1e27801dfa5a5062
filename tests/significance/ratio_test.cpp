// The model-based ratio test of a variance component (analysis::null_ratio_test) and the tail of a
// chi-square mix it refers to (analysis::chi_square_mix_upper_tail).
//
// The tail is checked against closed forms; the test's quadratic forms against a plain dense
// computation of the MINQUE estimate and of the moments tr((A V0)^k) of its null distribution; and
// its level and power by simulation on the column-space core with the designs of each jackknife
// family, asserting both sides of the binomial 99% range at 0.05 and at 0.01.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <random>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/tails.h"
#include "tests/common/dense.h"
#include "tests/significance/null_simulation.h"

namespace verdane {
namespace {

using test_support::column_model;
using test_support::Design;
using test_support::Matrix;

// ---- The tail of a chi-square mix.

TEST(ChiSquareMix, ClosedForms) {
  // The saddlepoint tail keeps its relative accuracy into the far tail, within about 4% where the
  // mix has only two degrees of freedom (the limit of its ratio to the exponential tail is 1.042)
  // and closer with more.
  // P(chi2_{2m} > x) = exp(-x/2) sum_{k<m} (x/2)^k / k!; a weight w scales x.
  for (int m : {1, 2, 5, 20})
    for (double x : {0.5, 2.0, 8.0, 30.0, 80.0}) {
      double term = 1.0, sum = 0.0;
      for (int k = 0; k < m; ++k) {
        sum += term;
        term *= (x / 2.0) / (k + 1);
      }
      const double exact = std::exp(-x / 2.0) * sum;
      const double got = analysis::chi_square_mix_upper_tail({3.0}, {2.0 * m}, 3.0 * x);
      EXPECT_NEAR(got / exact, 1.0, m == 1 ? 0.045 : 0.025) << "m " << m << " x " << x;
    }
  // chi2_2 - chi2_2 = 2 (E1 - E2), Laplace: P(> x) = exp(-x/2) / 2 for x >= 0.
  for (double x : {0.0, 0.3, 1.0, 4.0, 12.0, 40.0}) {
    const double exact = 0.5 * std::exp(-x / 2.0);
    EXPECT_NEAR(analysis::chi_square_mix_upper_tail({1.0, -1.0}, {2.0, 2.0}, x) / exact, 1.0, 0.06) << x;
    EXPECT_NEAR(analysis::chi_square_mix_upper_tail({1.0, -1.0}, {2.0, 2.0}, -x), 1.0 - exact, 0.03) << x;
  }
  // Degenerate mixes.
  EXPECT_EQ(analysis::chi_square_mix_upper_tail({}, {}, 0.0), 1.0);
  EXPECT_EQ(analysis::chi_square_mix_upper_tail({}, {}, 1.0), 0.0);
  EXPECT_EQ(analysis::chi_square_mix_upper_tail({2.0}, {3.0}, -1.0), 1.0);
  EXPECT_EQ(analysis::chi_square_mix_upper_tail({-2.0}, {3.0}, 1.0), 0.0);
}

TEST(ChiSquareMix, RatioFarInTheTailKeepsItsSmallP) {
  // chi2_a - c chi2_b > 0 is F(a, b) > c b / a: P = I_x(b/2, a/2), x = a / (a + c b), the incomplete
  // beta by its series here (x is tiny). With the negative weight 1e13 to 1e16 times the positive
  // one, the positive part is far below the negatives' rounding, yet it carries the whole tail.
  for (int a : {4, 10})
    for (double c : {1e3, 1e13, 1e16}) {
      const int b = a;
      const double x = a / (a + c * b);
      // I_x(p, q) = x^p (1-x)^q / (p B(p, q)) * sum_k (p+q)_k / (p+1)_k x^k.
      const double p = b / 2.0, q = a / 2.0;
      const double front = std::exp(p * std::log(x) + q * std::log1p(-x) + std::lgamma(p + q) - std::lgamma(p) -
                                    std::lgamma(q)) / p;
      double series = 0.0, term = 1.0;
      for (int k = 0; k < 200; ++k) {
        series += term;
        term *= (p + q + k) / (p + 1 + k) * x;
      }
      const double exact = front * series;
      const double got = analysis::chi_square_mix_upper_tail({1.0, -c}, {double(a), double(b)}, 0.0);
      EXPECT_GT(got, 0.0) << a << " " << c;
      // Two weights: the F tail itself, exact however far out.
      EXPECT_NEAR(got / exact, 1.0, 1e-9) << "a " << a << " c " << c << " exact " << exact;
    }
}

TEST(ChiSquareMix, AgainstSimulation) {
  // Weights of both signs, as a component's estimate has under its null.
  const std::vector<double> w = {2.5, 1.0, 0.4, -0.3, -0.9};
  const std::vector<double> h = {1.0, 3.0, 2.0, 6.0, 1.0};
  std::mt19937_64 rng(7);
  std::normal_distribution<double> z(0.0, 1.0);
  const int draws = 200000;
  std::vector<double> sample;
  for (int d = 0; d < draws; ++d) {
    double s = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k)
      for (int j = 0; j < h[k]; ++j) {
        const double v = z(rng);
        s += w[k] * v * v;
      }
    sample.push_back(s);
  }
  for (double x : {-2.0, 0.0, 3.0, 8.0, 15.0}) {
    int above = 0;
    for (double s : sample) above += s >= x;
    const double mc = static_cast<double>(above) / draws;
    EXPECT_NEAR(analysis::chi_square_mix_upper_tail(w, h, x), mc, 0.01 + 0.05 * mc) << x;
  }
}

// ---- The ratio test on the column-space core.

Matrix scaled_sum(const std::vector<Matrix>& parts, const std::vector<double>& w, int n) {
  Matrix out = test_support::zeros(n, n);
  for (std::size_t k = 0; k < parts.size(); ++k)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) out[i][j] += w[k] * parts[k][i][j];
  return out;
}

TEST(NullRatioTest, QuadraticFormsAgainstDense) {
  // An unbalanced raw diallel (one record missing) and a random trial with MINQUE(1) and (0/1):
  // the two parts give the estimate, and the null weights the moments tr((A V0)^k), A and V0
  // formed densely over the records.
  struct Case {
    Design d;
    double prior;
    std::vector<double> variances;
  };
  std::vector<Case> cases = {{test_support::raw_diallel(5, 3), 0.0, {0.5, 0.3, 1.0}},
                             {test_support::raw_diallel(5, 3), 1.0, {0.0, 0.5, 1.0}},
                             {test_support::random_trial(5, 3, 2), 1.0, {0.4, 1.0, 0.0}},
                             {test_support::cell_diallel(6, 2), 1.0, {0.0, 0.8}}};
  for (Case& c : cases) {
    // Drop the last record: unbalanced.
    c.d.N -= 1;
    for (Matrix& z : c.d.Z) z.pop_back();
    c.d.fixed.pop_back();
    c.d.block.pop_back();
  }
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    const ColumnModel model = column_model(c.d);
    const CrossProducts whole(model);
    const MinqueSetup fit(whole, c.prior == 0.0 ? minque0_priors(model) : minque1_priors(model));
    std::vector<int> all;
    for (int r = 0; r < c.d.N; ++r) all.push_back(r);
    const test_support::RunSetup dense = test_support::minque_setup(c.d, all, c.prior);
    const int n = c.d.N, F = static_cast<int>(c.d.Z.size());
    std::vector<Matrix> V;
    for (const Matrix& z : c.d.Z) V.push_back(test_support::multiply(z, test_support::transpose(z)));
    V.push_back(test_support::identity(n));
    for (int rep = 0; rep < 3; ++rep) {
      std::vector<double> y = test_support::simulate(c.d, c.variances, 1.0, rng);
      for (double& v : y) v += 1000.0;
      const TraitFit t = fit.fit_trait(y);
      for (int comp = 0; comp < F; ++comp) {
        const analysis::NullRatioTest r = analysis::null_ratio_test(fit, y, t.estimates, comp);
        ASSERT_TRUE(r.testable);
        EXPECT_NEAR(r.positive - r.negative, t.estimates[static_cast<std::size_t>(comp)],
                    1e-8 * (1.0 + r.positive + r.negative));
        // Dense A and V0.
        std::vector<double> crow(static_cast<std::size_t>(F) + 1);
        for (int j = 0; j <= F; ++j) crow[static_cast<std::size_t>(j)] = dense.Sinv[static_cast<std::size_t>(comp)][static_cast<std::size_t>(j)];
        const Matrix B = scaled_sum(V, crow, n);
        const Matrix A = test_support::multiply(test_support::multiply(dense.Q, B), dense.Q);
        double quad = 0.0;
        std::vector<double> yc(y.begin(), y.end());
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) quad += yc[static_cast<std::size_t>(i)] * A[i][j] * yc[static_cast<std::size_t>(j)];
        EXPECT_NEAR(quad, t.estimates[static_cast<std::size_t>(comp)], 1e-6 * (1.0 + std::fabs(quad)));
        std::vector<double> w0(static_cast<std::size_t>(F) + 1, 0.0);
        for (int j = 0; j <= F; ++j)
          if (j != comp)
            w0[static_cast<std::size_t>(j)] =
                j == F ? t.estimates[static_cast<std::size_t>(j)]
                       : analysis::ratio_v0_variance(t.estimates[static_cast<std::size_t>(j)], j, F + 1,
                                                     t.estimates[static_cast<std::size_t>(F)]);
        const Matrix AV0 = test_support::multiply(A, scaled_sum(V, w0, n));
        Matrix power = AV0;
        for (int k = 1; k <= 3; ++k) {
          double moment = 0.0;
          for (std::size_t e = 0; e < r.weight.size(); ++e) moment += r.count[e] * std::pow(r.weight[e], k);
          const double dense_moment = test_support::trace(power);
          double scale = 0.0;
          for (std::size_t e = 0; e < r.weight.size(); ++e) scale += r.count[e] * std::pow(std::fabs(r.weight[e]), k);
          EXPECT_NEAR(moment, dense_moment, 1e-8 * scale) << "moment " << k << " component " << comp;
          power = test_support::multiply(power, AV0);
        }
      }
    }
  }
}

TEST(NullRatioTest, BalancedInteractionIsTheFTestOfItsMeanSquares) {
  // Four varieties in two random locations with 12 replications, balanced: the G x L component's
  // estimate is (MS_GL - MS_e) / 12, on 3 and 88 degrees of freedom, and its test is the F test
  // P(F(3, 88) >= MS_GL / MS_e), here computed from the analysis of variance of the records. The
  // data are moved along an interaction contrast so that F lies just on either side of the 0.10,
  // 0.05 and 0.01 points (2.14709, 2.70819, 4.01228); p and its mark are those of the F test.
  const int v = 4, l = 2, reps = 12;
  const Design d = test_support::random_trial(v, l, reps);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, minque1_priors(model));
  std::mt19937_64 rng(21);
  const std::vector<double> y0 = test_support::simulate(d, {0.5, 1.0, 0.0}, 1.0, rng);
  // Record r: location r / (reps v), variety r % v.
  auto variety = [&](int r) { return r % v; };
  auto location = [&](int r) { return r / (reps * v); };
  // The interaction part of y (cell mean - variety mean - location mean + grand mean) and the
  // residual sum of squares.
  auto anova = [&](const std::vector<double>& y, std::vector<double>& interaction, double& residual_ss) {
    std::vector<double> cell(static_cast<std::size_t>(v * l), 0.0), var(static_cast<std::size_t>(v), 0.0),
        loc(static_cast<std::size_t>(l), 0.0);
    double grand = 0.0;
    for (int r = 0; r < d.N; ++r) {
      const double value = y[static_cast<std::size_t>(r)];
      cell[static_cast<std::size_t>(location(r) * v + variety(r))] += value / reps;
      var[static_cast<std::size_t>(variety(r))] += value / (l * reps);
      loc[static_cast<std::size_t>(location(r))] += value / (v * reps);
      grand += value / d.N;
    }
    interaction.assign(static_cast<std::size_t>(d.N), 0.0);
    residual_ss = 0.0;
    for (int r = 0; r < d.N; ++r) {
      const double c = cell[static_cast<std::size_t>(location(r) * v + variety(r))];
      interaction[static_cast<std::size_t>(r)] =
          c - var[static_cast<std::size_t>(variety(r))] - loc[static_cast<std::size_t>(location(r))] + grand;
      residual_ss += (y[static_cast<std::size_t>(r)] - c) * (y[static_cast<std::size_t>(r)] - c);
    }
  };
  std::vector<double> a, contrast(static_cast<std::size_t>(d.N));
  double residual_ss = 0.0;
  anova(y0, a, residual_ss);
  const double ms_e = residual_ss / (d.N - v * l);
  ASSERT_EQ(d.N - v * l, 88);
  for (int r = 0; r < d.N; ++r)
    contrast[static_cast<std::size_t>(r)] = (variety(r) == 0 ? 1.0 : variety(r) == 1 ? -1.0 : 0.0) * (location(r) == 0 ? 1.0 : -1.0);
  double aa = 0.0, ad = 0.0, dd = 0.0;
  for (int r = 0; r < d.N; ++r) {
    aa += a[static_cast<std::size_t>(r)] * a[static_cast<std::size_t>(r)];
    ad += a[static_cast<std::size_t>(r)] * contrast[static_cast<std::size_t>(r)];
    dd += contrast[static_cast<std::size_t>(r)] * contrast[static_cast<std::size_t>(r)];
  }
  for (double point : {2.14709133543967, 2.70818647424812, 4.01228089158840})
    for (double side : {0.998, 1.002}) {
      // |a + k contrast|^2 = 3 ms_e F: the interaction sum of squares that gives F.
      const double target = 3.0 * ms_e * point * side;
      const double k = (-ad + std::sqrt(ad * ad - dd * (aa - target))) / dd;
      std::vector<double> y = y0;
      for (int r = 0; r < d.N; ++r) y[static_cast<std::size_t>(r)] += k * contrast[static_cast<std::size_t>(r)];
      std::vector<double> interaction;
      double ss_e = 0.0, ss_gl = 0.0;
      anova(y, interaction, ss_e);
      for (double x : interaction) ss_gl += x * x;
      const double F = (ss_gl / 3.0) / (ss_e / 88.0);
      const double exact = test_support::f_upper_tail_even(3, 88, F);
      const TraitFit t = fit.fit_trait(y);
      EXPECT_NEAR(t.estimates[2], (ss_gl / 3.0 - ss_e / 88.0) / reps, 1e-9 * ss_gl);
      const analysis::NullRatioTest test = analysis::null_ratio_test(fit, y, t.estimates, 2);
      ASSERT_TRUE(test.testable);
      EXPECT_NEAR(test.p / exact, 1.0, 1e-6) << "F " << F;
      EXPECT_EQ(significance_of(test.pvalue()), significance_of(PValue::of(exact))) << "F " << F;
      const double level = point < 2.5 ? 0.10 : point < 3.0 ? 0.05 : 0.01;
      EXPECT_EQ(exact <= level, side > 1.0) << "F " << F;
    }
}

TEST(NullRatioTest, ScaleAndEdges) {
  // A constant added to the trait changes no part and no p-value; a component confounded with
  // another, one out of range, and a residual estimate <= 0 are not testable.
  const Design d = test_support::raw_diallel(5, 4);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, minque1_priors(model));
  std::mt19937_64 rng(5);
  for (int rep = 0; rep < 4; ++rep) {
    const std::vector<double> y = test_support::simulate(d, {0.3, 0.3, 1.0}, 1.0, rng);
    std::vector<double> shifted = y;
    for (double& v : shifted) v += 1e5;
    const TraitFit a = fit.fit_trait(y), b = fit.fit_trait(shifted);
    for (int comp = 0; comp < 2; ++comp) {
      const analysis::NullRatioTest ra = analysis::null_ratio_test(fit, y, a.estimates, comp);
      const analysis::NullRatioTest rb = analysis::null_ratio_test(fit, shifted, b.estimates, comp);
      ASSERT_TRUE(ra.testable && rb.testable);
      EXPECT_NEAR(rb.positive, ra.positive, 1e-6 * ra.positive);
      EXPECT_NEAR(rb.negative, ra.negative, 1e-6 * ra.negative);
      EXPECT_NEAR(rb.p, ra.p, 1e-6 * std::max(ra.p, 1e-3));
    }
    std::vector<double> e = a.estimates;
    EXPECT_FALSE(analysis::null_ratio_test(fit, y, e, model.residual()).testable);
    EXPECT_FALSE(analysis::null_ratio_test(fit, y, e, -1).testable);
    e[static_cast<std::size_t>(model.residual())] = 0.0;
    EXPECT_FALSE(analysis::null_ratio_test(fit, y, e, 0).testable);
  }
  // A model without fixed effects.
  {
    Design free = d;
    free.fixed.assign(static_cast<std::size_t>(d.N), -1);
    const ColumnModel model0 = column_model(free);
    ASSERT_EQ(model0.fixed_columns(), 0);
    const CrossProducts whole0(model0);
    const MinqueSetup fit0(whole0, minque1_priors(model0));
    const std::vector<double> y = test_support::simulate(free, {0.3, 0.3, 1.0}, 1.0, rng);
    const TraitFit t = fit0.fit_trait(y);
    const analysis::NullRatioTest r = analysis::null_ratio_test(fit0, y, t.estimates, 1);
    ASSERT_TRUE(r.testable);
    EXPECT_NEAR(r.positive - r.negative, t.estimates[1], 1e-8 * (r.positive + r.negative));
  }
  // A covariance pair: additive and maternal effects of the parents (the first parent of each
  // cross as the mother) and their covariance; the two parts still add up to the estimate.
  {
    ColumnModel pm(d.N);
    const int add = pm.add_factor(5), mat = pm.add_factor(5), cross = pm.add_factor(test_support::levels(d.Z[1]));
    for (int r = 0; r < d.N; ++r) {
      int mother = -1;
      for (int l = 0; l < 5; ++l) {
        const double v = d.Z[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(l)];
        if (v != 0.0) {
          pm.add_entry(add, l, r, v);
          if (mother < 0) mother = l;
        }
      }
      pm.add_entry(mat, mother, r);
      for (int l = 0; l < test_support::levels(d.Z[1]); ++l)
        if (d.Z[1][static_cast<std::size_t>(r)][static_cast<std::size_t>(l)] != 0.0) pm.add_entry(cross, l, r);
    }
    pm.add_covariance(add, mat);
    pm.add_fixed_block(0, d.N);
    pm.finish();
    const CrossProducts whole_pm(pm);
    const MinqueSetup fit_pm(whole_pm, minque1_priors(pm));
    const std::vector<double> y = test_support::simulate(d, {0.5, 0.5, 1.0}, 1.0, rng);
    const TraitFit t = fit_pm.fit_trait(y);
    int tested = 0;
    for (int comp : {0, 1, 2}) {
      if (!fit_pm.estimable(comp)) continue;
      ++tested;
      const analysis::NullRatioTest r = analysis::null_ratio_test(fit_pm, y, t.estimates, comp);
      ASSERT_TRUE(r.testable) << comp;
      EXPECT_NEAR(r.positive - r.negative, t.estimates[static_cast<std::size_t>(comp)],
                  1e-8 * (r.positive + r.negative)) << comp;
    }
    EXPECT_EQ(tested, 3);
  }
  // Two factors with the same columns cannot be told apart.
  Design twice = d;
  twice.Z.insert(twice.Z.begin() + 1, d.Z[0]);
  const ColumnModel model2 = column_model(twice);
  const CrossProducts whole2(model2);
  const MinqueSetup fit2(whole2, minque1_priors(model2));
  ASSERT_FALSE(fit2.estimable(0));
  const std::vector<double> y = test_support::simulate(twice, {0.3, 0.0, 0.3, 1.0}, 1.0, rng);
  const TraitFit t = fit2.fit_trait(y);
  EXPECT_FALSE(analysis::null_ratio_test(fit2, y, t.estimates, 0).testable);
  EXPECT_TRUE(analysis::null_ratio_test(fit2, y, t.estimates, 2).testable);
}

// ---- Level and power.

struct Counts {
  std::vector<int> at05, at01;
  int sets = 0;
};

Counts simulate_ratio(const Design& d, double prior, const std::vector<double>& variances,
                      const std::vector<int>& tested, int sets, std::uint64_t seed) {
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, prior == 0.0 ? minque0_priors(model) : minque1_priors(model));
  std::vector<analysis::NullRatioReference> refs;
  for (int i : tested) refs.emplace_back(fit, i);
  std::mt19937_64 rng(seed);
  Counts c;
  c.sets = sets;
  c.at05.assign(tested.size(), 0);
  c.at01.assign(tested.size(), 0);
  for (int s = 0; s < sets; ++s) {
    const std::vector<double> y = test_support::simulate(d, variances, 1.0, rng);
    const TraitFit t = fit.fit_trait(y);
    for (std::size_t i = 0; i < tested.size(); ++i) {
      const analysis::NullRatioTest r = refs[i].test(y, t.estimates);
      const double p = r.testable ? r.p : 1.0;
      c.at05[i] += p <= 0.05;
      c.at01[i] += p <= 0.01;
    }
  }
  return c;
}

// Null components (variance 0) on both sides of the 99% range at 0.05 and 0.01; the others,
// when `least` > 0, found at p <= 0.05 in at least that share of the data sets.
void expect_rates(const Counts& c, const std::vector<double>& variances, const std::vector<int>& tested,
                  const std::vector<const char*>& names, double least, const char* design) {
  const auto [lo5, hi5] = test_support::binomial_band(c.sets, 0.05);
  const auto [lo1, hi1] = test_support::binomial_band(c.sets, 0.01);
  for (std::size_t i = 0; i < tested.size(); ++i) {
    const double v = variances[static_cast<std::size_t>(tested[i])];
    std::printf("  %s, %s = %g: p <= 0.05 in %d, p <= 0.01 in %d of %d\n", design, names[i], v, c.at05[i], c.at01[i],
                c.sets);
    if (v == 0.0) {
      EXPECT_GE(c.at05[i], lo5) << design << " " << names[i];
      EXPECT_LE(c.at05[i], hi5) << design << " " << names[i];
      EXPECT_GE(c.at01[i], lo1) << design << " " << names[i];
      EXPECT_LE(c.at01[i], hi1) << design << " " << names[i];
    } else if (least > 0.0) {
      EXPECT_GE(c.at05[i], static_cast<int>(least * c.sets)) << design << " " << names[i];
    }
  }
}

constexpr int kSets = 240;

struct Setting {
  std::vector<double> variances;
  double least;  // power asserted for the non-null tested components
};

void run_family(const Design& d, double prior, const std::vector<int>& tested, const std::vector<const char*>& names,
                const std::vector<Setting>& settings, std::uint64_t seed, const char* design) {
  for (const Setting& s : settings) {
    const Counts c = simulate_ratio(d, prior, s.variances, tested, kSets, seed++);
    expect_rates(c, s.variances, tested, names, s.least, design);
  }
}

TEST(NullRatioLevel, SeedRaw) {
  // MINQUE(0/1); A, D and the block (variance 1) of six parents with selfs in six blocks.
  run_family(test_support::raw_diallel(6, 6), 0.0, {0, 1}, {"A", "D"},
             {{{0, 0, 1}, 0}, {{0, 0.5, 1}, 0.8}, {{0.5, 0, 1}, 0.8}, {{0.5, 0.5, 1}, 0.8}}, 601, "6 parents, 6 blocks");
}

TEST(NullRatioLevel, DiallelRaw) {
  run_family(test_support::raw_diallel(6, 10), 1.0, {0, 1}, {"A", "D"},
             {{{0, 0, 1}, 0}, {{0, 0.5, 1}, 0.9}, {{0.5, 0, 1}, 0.8}}, 701, "6 parents, 10 blocks");
}

TEST(NullRatioLevel, SeedCell) {
  // MINQUE(1) on cell means of eight parents in two environments: A and A x E.
  run_family(test_support::cell_diallel(8, 2), 1.0, {0, 1}, {"A", "AE"},
             {{{0, 0}, 0}, {{0, 1}, 0.8}, {{1, 0}, 0.8}}, 801, "8 parents, 2 environments");
}

TEST(NullRatioLevel, DiallelCell) {
  run_family(test_support::cell_diallel(8, 1), 1.0, {0}, {"A"}, {{{0}, 0}, {{1}, 0.8}}, 901, "8 parents");
  run_family(test_support::cell_diallel(6, 3), 1.0, {0, 1}, {"A", "AE"}, {{{0, 0}, 0}, {{0, 1}, 0.8}}, 911,
             "6 parents, 3 environments");
}

TEST(NullRatioLevel, TrialRandom) {
  // G, L (variance 1) and G x L of eight varieties in five random locations with two replications.
  run_family(test_support::random_trial(8, 5, 2), 1.0, {0, 2}, {"G", "GL"},
             {{{0, 1, 0}, 0}, {{1, 1, 0}, 0.8}, {{0, 1, 1}, 0.8}}, 1001, "8 varieties, 5 locations");
  // Unbalanced: one record in six missing (the reference's covariance of the other components
  // then matters; a plain plug-in mix runs at 10-12% here).
  run_family(test_support::missing_records(test_support::random_trial(8, 5, 2), 6), 1.0, {0, 2}, {"G", "GL"},
             {{{0, 1, 0}, 0}, {{1, 1, 0}, 0.6}}, 1011, "8 varieties, 5 locations, 1 in 6 missing");
}

// ---- The synthesized F of a variance line whose parts mix strata.

// P(F(a, b) >= f) for real degrees of freedom, by Simpson's rule on the incomplete beta integral
// I_x(h, k) = 1 / B(h, k) int_0^x t^(h-1) (1 - t)^(k-1) dt taken on t = x e^-s, where it is
// x^h int_0^inf e^(-h s) (1 - x e^-s)^(k-1) ds, smooth and falling off exponentially;
// x = b / (b + a f), h = b / 2, k = a / 2, and the complement the same way from the other end
// where x is past the middle.
double hand_beta(double x, double h, double k) {
  const double log_beta = std::lgamma(h) + std::lgamma(k) - std::lgamma(h + k);
  const double end = 80.0 / h;
  const int steps = 200000;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double t = end * i / steps;
    const double term = std::exp(-h * t) * std::pow(1.0 - x * std::exp(-t), k - 1.0);
    sum += term * (i == 0 || i == steps ? 1.0 : i % 2 ? 4.0 : 2.0);
  }
  return sum * end / (3.0 * steps) * std::exp(h * std::log(x) - log_beta);
}
double hand_f_tail(double a, double b, double f) {
  const double x = b / (b + a * f);
  return x < 0.5 ? hand_beta(x, 0.5 * b, 0.5 * a) : 1.0 - hand_beta(1.0 - x, 0.5 * a, 0.5 * b);
}

// Satterthwaite's degrees of freedom of a sum of observed parts O_s of n_s degrees of freedom each.
double hand_satterthwaite(const std::vector<double>& parts, const std::vector<double>& degrees) {
  double sum = 0.0, squares = 0.0;
  for (std::size_t s = 0; s < parts.size(); ++s) {
    sum += parts[s];
    squares += parts[s] * parts[s] / degrees[s];
  }
  return sum * sum / squares;
}

TEST(SynthesizedF, HandTailAgainstClosedForms) {
  // F(2, b): P(F >= f) = (1 + 2 f / b)^(-b/2); F(1, 1): 1 - 2 atan(sqrt f) / pi.
  for (const double b : {1.0, 3.5, 12.0})
    for (const double f : {0.3, 2.0, 9.0})
      EXPECT_NEAR(hand_f_tail(2.0, b, f), std::pow(1.0 + 2.0 * f / b, -b / 2.0), 1e-9) << b << " " << f;
  EXPECT_NEAR(hand_f_tail(1.0, 1.0, 3.0), 1.0 - 2.0 * std::atan(std::sqrt(3.0)) / M_PI, 1e-9);
}

// The large-sample p of parts O (degrees of freedom n) by halving on alpha: the least alpha up to
// the reach at which the bound of E(P) - E(N) is above 0, else one less that of E(N) - E(P), else the
// synthesized F held within the two reaches.
double hand_large_sample_p(const std::vector<double>& P, const std::vector<double>& nP, const std::vector<double>& N,
                           const std::vector<double>& nN) {
  auto least = [](const std::vector<double>& up, const std::vector<double>& n_up, const std::vector<double>& down,
                  const std::vector<double>& n_down) -> double {
    double reach = 0.5;
    // P(chi2(n) > n) by the closed forms of whole degrees of freedom.
    for (double n : n_up) {
      const double h = 0.5 * n;
      double tail = 0.0, term = 0.0;
      if (static_cast<int>(n) % 2 == 0) {
        term = std::exp(-h);
        for (int k = 0; k < static_cast<int>(h); ++k) tail += term, term *= h / (k + 1);
      } else {
        tail = std::erfc(std::sqrt(h));
        term = std::exp(-h) * std::sqrt(h) / std::tgamma(1.5);
        for (int k = 0; k < (static_cast<int>(n) - 1) / 2; ++k) tail += term, term *= h / (k + 1.5);
      }
      reach = std::min(reach, tail);
    }
    auto above = [&](double alpha) {
      return analysis::LargeSampleLevel(n_up, n_down, alpha).lower_bound(up, down) > 0.0L;
    };
    if (!above(reach)) return -reach;
    double lo = std::log(1e-150), hi = std::log(reach);
    for (int it = 0; it < 100; ++it) (above(std::exp(0.5 * (lo + hi))) ? hi : lo) = 0.5 * (lo + hi);
    return std::exp(hi);
  };
  const double p = least(P, nP, N, nN);
  if (p > 0.0) return p;
  const double q = least(N, nN, P, nP);
  if (q > 0.0) return 1.0 - q;
  double sum[2] = {0, 0};
  for (double o : P) sum[0] += o;
  for (double o : N) sum[1] += o;
  const double f = hand_f_tail(hand_satterthwaite(P, nP), hand_satterthwaite(N, nN), sum[0] / sum[1]);
  return std::clamp(f, -p, 1.0 + q);
}

TEST(LargeSampleBound, PointsOfFAndChiSquare) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Tabled points, and the far tails of F(1, 1) (P(F > f) = 2 atan(1 / sqrt f) / pi) and of chi2(1)
  // (P(chi2 < x) = erf(sqrt(x / 2))), from their first terms.
  struct Point {
    double alpha, a, b;
    bool upper;
    double value;
  };
  const std::vector<Point> points = {
      {0.05, 1, inf, true, 3.841458821}, {0.05, 1, inf, false, 0.00393214},  {0.01, 2, inf, true, 4.605170186},
      {0.05, 3, 10, true, 3.708264819},  {0.01, 1, 4, true, 21.19768958},
      {1e-100, 1, 1, true, std::pow(2.0 / (M_PI * 1e-100), 2.0)},          {1e-100, 1, inf, false, M_PI / 2.0 * 1e-200},
  };
  for (const Point& t : points) {
    const double v = t.upper ? f_upper_point(t.alpha, t.a, t.b) : f_lower_point(t.alpha, t.a, t.b);
    EXPECT_NEAR(v, t.value, 2e-6 * t.value) << t.alpha << " " << t.a << " " << t.b << " " << t.upper;
  }
}

TEST(LargeSampleBound, ExactWhereEachPartIsOneMeanSquare) {
  // One mean square on each side: the bound is 0 where alpha is the F tail of their ratio.
  for (const auto& [n1, n2, f] : std::vector<std::array<double, 3>>{{1, 4, 5.0}, {3, 10, 2.5}, {2, 2, 30.0}, {6, 40, 3.1}}) {
    const double alpha = hand_f_tail(n1, n2, f);
    const analysis::LargeSampleLevel level({n1}, {n2}, alpha);
    EXPECT_NEAR(static_cast<double>(level.lower_bound({f}, {1.0})), 0.0, 1e-9 * f) << n1 << " " << n2;
  }
  // One mean square alone: the chi-square bound n O / chi2(alpha; n); 9.487729 is the upper 5% point of chi2(4).
  const analysis::LargeSampleLevel alone({4.0}, {7.0}, 0.05);
  EXPECT_NEAR(static_cast<double>(alone.lower_bound({2.0}, {0.0})), 2.0 * 4.0 / 9.487729, 1e-6);
}

TEST(LargeSampleBound, PIsTheLeastLevelAtWhichTheBoundIsAboveZero) {
  // Strata of a balanced design as the programs hand them over, one weight per degree of freedom:
  // positive strata of 1 and 6 degrees of freedom, negative ones of 2 and 10.
  auto line = [](const std::array<double, 4>& part) {
    const std::array<double, 4> nu = {1, 6, 2, 10}, sign = {1, 1, -1, -1}, w = {0.5, 0.7, 0.4, 0.9};
    struct {
      std::vector<double> weight, count, observed;
      double positive = 0.0, negative = 0.0;
    } in;
    for (int s = 0; s < 4; ++s) {
      for (int k = 0; k < static_cast<int>(nu[s]); ++k) {
        in.weight.push_back(sign[s] * w[s] / nu[s]);
        in.count.push_back(1.0);
        in.observed.push_back(part[s] / nu[s]);
      }
      (sign[s] > 0 ? in.positive : in.negative) += part[s];
    }
    return in;
  };
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uniform(0.01, 3.0);
  int crossed = 0;
  for (int k = 0; k < 60; ++k) {
    const std::array<double, 4> part = {uniform(rng) * (k < 30 ? 1.0 : 12.0), uniform(rng), uniform(rng), uniform(rng)};
    const auto in = line(part);
    const double p = *analysis::large_sample_p(in.weight, in.count, in.observed, in.positive, in.negative, 5);
    // The bound at p (just above) is above 0 and at p just below is not, where p is below the reach.
    auto bound = [&](double alpha) {
      return analysis::LargeSampleLevel({1, 6}, {2, 10}, alpha).lower_bound({part[0], part[1]}, {part[2], part[3]});
    };
    const double reach = analysis::large_sample_reach({1, 6});
    EXPECT_NEAR(reach, 0.3173105, 1e-6);
    if (p < reach) {
      ++crossed;
      EXPECT_GT(bound(p * (1.0 + 1e-5)), 0.0L) << k;
      EXPECT_LE(bound(p * (1.0 - 1e-5)), 0.0L) << k;
    } else {
      EXPECT_LE(bound(reach), 0.0L) << k;
      EXPECT_GE(p, reach) << k;
      EXPECT_LE(p, 1.0) << k;
    }
  }
  EXPECT_GT(crossed, 20);
  // One stratum carrying each part: the F test of those two mean squares.
  const auto dominated = line({40.0, 1e-6, 1.5, 1e-6});
  const double p = *analysis::large_sample_p(dominated.weight, dominated.count, dominated.observed, dominated.positive,
                                             dominated.negative, 5);
  EXPECT_NEAR(p, hand_f_tail(1.0, 2.0, 40.0 / 1.5), 1e-3 * p);
}

TEST(SynthesizedF, AgainstHandSatterthwaite) {
  // Strata of a balanced design as the programs hand them over: per stratum its null weight (the
  // estimate's coefficient a_s times its mean square in V0, over its degrees of freedom), its count
  // (one per degree of freedom) and the estimate's part on it (a_s times the stratum's observed
  // mean square, spread evenly over its degrees of freedom). sign: the part, + or -.
  struct Stratum {
    double sign, a, in_v0, observed, nu;
  };
  struct Case {
    const char* name;
    std::vector<Stratum> strata;
    bool mixed;  // some part mixes strata
  };
  const std::vector<Case> cases = {
      // YL of a trial over years: YL (6) and the residual (132) against blocks (12), GYL, TYL.
      {"YL", {{1, 1, 3.1, 5.0, 6}, {1, 2, 1.0, 1.0, 132}, {-1, 1, 1.6, 1.6, 12}, {-1, 1, 1.0, 0.7, 24}, {-1, 1, 1.2, 1.2, 6}},
       true},
      // A stratum of one degree of freedom far above its V0 value (a true effect).
      {"T far", {{1, 1, 2.0, 400.0, 1}, {1, 1, 1.0, 1.0, 40}, {-1, 1, 1.5, 1.5, 4}, {-1, 1, 1.5, 1.5, 6}}, true},
      // Negative part mixed alone.
      {"Env", {{1, 1, 2.5, 7.0, 1}, {-1, 1, 1.4, 1.4, 3}, {-1, 1, 1.1, 1.1, 18}}, true},
      // One stratum on each side: the exact F test of two mean squares.
      {"single", {{1, 1, 2.0, 5.0, 4}, {-1, 1, 2.0, 2.0, 12}}, false},
  };
  for (const Case& c : cases) {
    std::vector<double> weight, count, observed, parts[2], degrees[2];
    double positive = 0.0, negative = 0.0;
    for (const Stratum& s : c.strata) {
      const int side = s.sign > 0 ? 0 : 1;
      for (int k = 0; k < static_cast<int>(s.nu); ++k) {
        weight.push_back(s.sign * s.a * s.in_v0 / s.nu);
        count.push_back(1.0);
        observed.push_back(s.a * s.observed / s.nu);
      }
      (side == 0 ? positive : negative) += s.a * s.observed;
      parts[side].push_back(s.a * s.observed);
      degrees[side].push_back(s.nu);
    }
    const int strata = static_cast<int>(c.strata.size()) + 1;
    const double a = hand_satterthwaite(parts[0], degrees[0]), b = hand_satterthwaite(parts[1], degrees[1]);
    const double hand = hand_f_tail(a, b, positive / negative);
    const std::optional<double> f = analysis::synthesized_f_p(weight, count, observed, positive, negative, strata);
    const double plug_in = analysis::plug_in_ratio_p(weight, count, observed, positive, negative, strata);
    const double p = analysis::variance_ratio_p(weight, count, observed, positive, negative, strata, true);
    if (c.mixed) {
      ASSERT_TRUE(f.has_value()) << c.name;
      EXPECT_NEAR(*f, hand, 1e-7 * hand) << c.name;
      const std::optional<double> bound = analysis::large_sample_p(weight, count, observed, positive, negative, strata);
      ASSERT_TRUE(bound.has_value()) << c.name;
      EXPECT_EQ(p, std::max(*bound, plug_in)) << c.name;
    } else {
      // The exact F test of two mean squares, by either reading.
      EXPECT_FALSE(f.has_value()) << c.name;
      EXPECT_NEAR(p, hand, 1e-7 * hand) << c.name;
      EXPECT_EQ(p, plug_in) << c.name;
    }
  }
  // Weights spread within a part beyond the strata the model has (an unbalanced design): the
  // null mix alone.
  const std::vector<double> weight = {1.0, 1.1, 1.2, 1.3, -0.5, -0.6, -0.7, -0.8}, count(8, 1.0),
                            observed = {0.5, 2.0, 1.0, 1.5, 0.4, 0.7, 0.3, 0.9};
  EXPECT_FALSE(analysis::synthesized_f_p(weight, count, observed, 5.0, 2.3, 2).has_value());
  EXPECT_EQ(analysis::variance_ratio_p(weight, count, observed, 5.0, 2.3, 2, true),
            analysis::plug_in_ratio_p(weight, count, observed, 5.0, 2.3, 2));
}

// ---- A variance line whose reference mixes strata whose variances are estimated.
//
// The random-genotype treatment trial over years and locations, 3 varieties x 2 years x 2 locations
// x 2 treatments x 2 blocks within year and location (48 records, balanced). The estimate of the YL
// component is (MS_YL - MS_B - MS_GYL - MS_TYL + 2 MS_e) / 12 (MS_e pools the GTYL stratum and the
// blocks' residual, 22 degrees of freedom): its positive part mixes the YL stratum (1 degree of
// freedom) with the residual, its negative part the blocks (4), GYL (2) and TYL (1). V0 holds the
// other components' estimates, so each of B, GYL and TYL (where its estimate is not negative) and
// the residual is weighted by its own mean square.

struct TrialStrata {
  double ms_yl = 0.0, ms_b = 0.0, ms_gyl = 0.0, ms_tyl = 0.0, ms_e = 0.0;
  int nu_e = 0;
};

// The mean squares of the strata by the sums of squares of the factorial effects: the effect of a
// set of crossed factors is the inclusion-exclusion sum of the means over its subsets; the block's
// is the block mean less the year-location mean; the residual takes what is left (GTYL with it).
TrialStrata trial_strata(const std::vector<double>& y, int v, int ny, int nl, int nt, int nb) {
  // Record r: ((((year * nl + location) * nb + block) * nt + treatment) * v + variety).
  struct Level {
    int g, t, yr, l, b;
  };
  std::vector<Level> at;
  for (int yr = 0; yr < ny; ++yr)
    for (int l = 0; l < nl; ++l)
      for (int b = 0; b < nb; ++b)
        for (int t = 0; t < nt; ++t)
          for (int g = 0; g < v; ++g) at.push_back({g, t, yr, l, b});
  const int N = static_cast<int>(y.size());
  const int sizes[4] = {v, nt, ny, nl};
  auto key = [&](const Level& x, int mask) {
    const int codes[4] = {x.g, x.t, x.yr, x.l};
    int k = 0;
    for (int f = 0; f < 4; ++f) k = k * sizes[f] + ((mask >> f) & 1 ? codes[f] : 0);
    return k;
  };
  // Means over every subset of the crossed factors (mask bit f: factor f kept).
  std::vector<std::vector<double>> mean(16);
  for (int mask = 0; mask < 16; ++mask) {
    std::vector<double> sum(static_cast<std::size_t>(v * nt * ny * nl), 0.0), n(sum.size(), 0.0);
    for (int r = 0; r < N; ++r) {
      sum[static_cast<std::size_t>(key(at[static_cast<std::size_t>(r)], mask))] += y[static_cast<std::size_t>(r)];
      n[static_cast<std::size_t>(key(at[static_cast<std::size_t>(r)], mask))] += 1.0;
    }
    for (std::size_t k = 0; k < sum.size(); ++k)
      if (n[k] > 0.0) sum[k] /= n[k];
    mean[static_cast<std::size_t>(mask)] = sum;
  }
  std::vector<double> ss(16, 0.0);
  std::vector<int> df(16, 1);
  for (int mask = 1; mask < 16; ++mask) {
    for (int f = 0; f < 4; ++f)
      if ((mask >> f) & 1) df[static_cast<std::size_t>(mask)] *= sizes[f] - 1;
    for (int r = 0; r < N; ++r) {
      double effect = 0.0;
      for (int sub = mask;; sub = (sub - 1) & mask) {
        const int dropped = __builtin_popcount(static_cast<unsigned>(mask & ~sub));
        effect += (dropped % 2 ? -1.0 : 1.0) * mean[static_cast<std::size_t>(sub)][static_cast<std::size_t>(key(at[static_cast<std::size_t>(r)], sub))];
        if (sub == 0) break;
      }
      ss[static_cast<std::size_t>(mask)] += effect * effect;
    }
  }
  std::vector<double> block(static_cast<std::size_t>(ny * nl * nb), 0.0);
  for (int r = 0; r < N; ++r) {
    const Level& x = at[static_cast<std::size_t>(r)];
    block[static_cast<std::size_t>((x.yr * nl + x.l) * nb + x.b)] += y[static_cast<std::size_t>(r)] / (v * nt);
  }
  double ss_b = 0.0, total = 0.0;
  for (int r = 0; r < N; ++r) {
    const Level& x = at[static_cast<std::size_t>(r)];
    const double d = block[static_cast<std::size_t>((x.yr * nl + x.l) * nb + x.b)] -
                     mean[12][static_cast<std::size_t>(key(x, 12))];
    ss_b += d * d;
    total += (y[static_cast<std::size_t>(r)] - mean[0][0]) * (y[static_cast<std::size_t>(r)] - mean[0][0]);
  }
  const int df_b = ny * nl * (nb - 1);
  double ss_e = total - ss_b;
  int nu_e = N - 1 - df_b;
  for (int mask = 1; mask < 15; ++mask) {  // every crossed term but GTYL (15), which stays in the residual
    ss_e -= ss[static_cast<std::size_t>(mask)];
    nu_e -= df[static_cast<std::size_t>(mask)];
  }
  // Bits: 1 G, 2 T, 4 Y, 8 L.
  return {ss[12] / df[12], ss_b / df_b, ss[13] / df[13], ss[14] / df[14], ss_e / nu_e, nu_e};
}

// The p-value of the YL line from the strata alone: V0 from the ANOVA estimates (negative ones held
// at 1e-4 (1 + c / 16) of the residual, c the component: GYL 10, TYL 11, the block 14), each stratum
// a weight of its mean square in V0 over its degrees of freedom. With `shaped` the
// YL stratum (its mean square in V0 set by the others), where its own mean square stands above that
// value, moves towards it by the share of the negative part held by strata weighted by their own
// mean squares (not estimated negative), and the positive part is scaled back to its mean in V0.
// A component of the YL line's strata in V0: its ANOVA estimate (MS - MS_E) / k, or its floor where
// that is below it; and whether it is above the floor (the stratum weighted by its own mean square).
double floor_of(int c, double e) { return 1e-4 * e * (1.0 + c / 16.0); }
double held_at(double ms, double k, int c, double e) { return std::max((ms - e) / k, floor_of(c, e)); }
bool above_floor(double ms, double k, int c, double e) { return (ms - e) / k > floor_of(c, e); }

double yl_line_p(const TrialStrata& s, bool shaped) {
  const double e = s.ms_e;
  const double b = held_at(s.ms_b, 6.0, 14, e), gyl = held_at(s.ms_gyl, 4.0, 10, e), tyl = held_at(s.ms_tyl, 6.0, 11, e);
  struct Stratum {
    double sign, expected, observed, nu;
  };
  std::vector<Stratum> strata = {{1.0, e + 6.0 * b + 4.0 * gyl + 6.0 * tyl, s.ms_yl, 1.0},
                                 {2.0, e, e, static_cast<double>(s.nu_e)},
                                 {-1.0, e + 6.0 * b, s.ms_b, 4.0},
                                 {-1.0, e + 4.0 * gyl, s.ms_gyl, 2.0},
                                 {-1.0, e + 6.0 * tyl, s.ms_tyl, 1.0}};
  double positive = 0.0, negative = 0.0, negative_mean = 0.0, own_mean = 0.0;
  for (const Stratum& k : strata) {
    (k.sign > 0 ? positive : negative) += std::fabs(k.sign) * k.observed / 12.0;
    if (k.sign < 0) {
      negative_mean += k.expected;
      if (std::fabs(k.expected - k.observed) <= 1e-9 * k.expected) own_mean += k.expected;  // its own mean square
    }
  }
  Stratum& yl = strata[0];
  const double yl_mean = yl.expected, e_mean = 2.0 * e;
  double yl_shape = yl_mean;
  if (shaped && yl.observed > yl_mean) yl_shape += own_mean / negative_mean * (yl.observed - yl_mean);
  yl.expected = yl_shape * (yl_mean + e_mean) / (yl_shape + e_mean);
  strata[1].expected = e * (yl_mean + e_mean) / (yl_shape + e_mean);
  std::vector<double> weight, count;
  for (const Stratum& k : strata) {
    weight.push_back(k.sign * k.expected / 12.0 / k.nu);
    count.push_back(k.nu);
  }
  const double f = positive / negative;
  for (double& w : weight)
    if (w < 0.0) w *= f;
  return analysis::chi_square_mix_upper_tail(weight, count, 0.0);
}

TEST(EstimatedVariancesInVariance, YearLocationLineAgainstItsStrata) {
  const Design d = test_support::treatment_year_trial(3, 2, 2, 2, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, minque1_priors(model));
  const analysis::NullRatioReference yl(fit, 5);
  const std::vector<double> v = {1, 0.5, 0, 0.5, 4, 0, 0, 0.1, 0, 0, 0, 0, 0, 0, 1};
  std::mt19937_64 rng(3);
  int shaped = 0;
  for (int s = 0; s < 40; ++s) {
    const std::vector<double> y = test_support::simulate(d, v, 1.0, rng);
    const TraitFit t = fit.fit_trait(y);
    const TrialStrata m = trial_strata(y, 3, 2, 2, 2, 2);
    ASSERT_EQ(m.nu_e, 22);
    const double anova = (m.ms_yl - m.ms_b - m.ms_gyl - m.ms_tyl + 2.0 * m.ms_e) / 12.0;
    EXPECT_NEAR(t.estimates[5], anova, 1e-9 * (1.0 + m.ms_b));
    const analysis::NullRatioTest r = yl.test(y, t.estimates);
    ASSERT_TRUE(r.testable);
    EXPECT_NEAR(r.positive - r.negative, anova, 1e-9 * (1.0 + m.ms_b));
    const double moved = yl_line_p(m, true), plug_in = yl_line_p(m, false);
    // The synthesized F beside it: observed parts MS_YL and 2 MS_e (1 and 22 d.f.) against MS_B,
    // MS_GYL and MS_TYL (4, 2 and 1), each over 12.
    const double f = hand_f_tail(hand_satterthwaite({m.ms_yl, 2.0 * m.ms_e}, {1.0, 22.0}),
                                 hand_satterthwaite({m.ms_b, m.ms_gyl, m.ms_tyl}, {4.0, 2.0, 1.0}),
                                 (m.ms_yl + 2.0 * m.ms_e) / (m.ms_b + m.ms_gyl + m.ms_tyl));
    (void)f;
    // The line reads the larger of the mix's tail and the large-sample bound of those parts (whose
    // scale cancels).
    const double bound = hand_large_sample_p({m.ms_yl, 2.0 * m.ms_e}, {1.0, 22.0}, {m.ms_b, m.ms_gyl, m.ms_tyl},
                                             {4.0, 2.0, 1.0});
    const double larger = std::max(bound, moved);
    EXPECT_NEAR(r.p, larger, 1e-6 * std::max(larger, 1e-3)) << "data set " << s;
    const double expected = moved;
    // The strata weighted by their own mean squares and those of components estimated negative never
    // stand above their value in V0: the reference leaves the plug-in exactly where the YL mean square
    // stands above the value the other strata give it and some stratum of the negative part is weighted
    // by its own mean square.
    const double e = m.ms_e, yl_in_v0 = e + 6.0 * held_at(m.ms_b, 6.0, 14, e) + 4.0 * held_at(m.ms_gyl, 4.0, 10, e) +
                                        6.0 * held_at(m.ms_tyl, 6.0, 11, e);
    const bool above = m.ms_yl > yl_in_v0 && (above_floor(m.ms_b, 6.0, 14, e) || above_floor(m.ms_gyl, 4.0, 10, e) ||
                                              above_floor(m.ms_tyl, 6.0, 11, e));
    EXPECT_EQ(std::fabs(expected - plug_in) > 1e-6 * plug_in, above) << "data set " << s;
    shaped += above;
  }
  EXPECT_GT(shaped, 0);
}

TEST(EstimatedVariancesInVariance, YearLocationLineAtItsLevel) {
  // Varieties x years x locations x 2 treatments x 2 blocks, 2,000 null data sets each. The plug-in
  // reference rejected a null YL in 6.2% at 0.05 and 1.6% at 0.01 of the first design's data sets
  // (block variance 1, about as large as the residual and the other strata of the line together), and
  // a reference whose strata only gave up a degree of freedom each in 6.3% and 2.1% of the second's
  // (YL on 4 degrees of freedom, the blocks on 9): there the blocks' mean square, small by chance,
  // made the ratio large and the YL weight, which the others set, small together. TY mixes strata as
  // well.
  struct Case {
    int years, locations;
    double block;
    int floor05[2], floor01[2];  // per line (YL, TY), the least count of 2,000 at 0.05 and 0.01
  };
  // Both parts mix strata, so the lines read the larger of the mix's tail and the large-sample bound:
  // conservative where the strata have one or two degrees of freedom (the first design, 2,000 data
  // sets, seed 3: YL 28 / 0, TY 20 / 0), near the level with more (the second: YL 67 / 8). TY of the
  // second design is conservative as well (44 / 5): its negative part holds the TYL and GTY strata,
  // both of null components, which V0 keeps apart where both are estimated negative, so that the bound
  // reads them as two strata of 4 degrees of freedom rather than one of 8.
  for (const Case& k : {Case{2, 2, 1.0, {10, 10}, {0, 0}}, Case{3, 3, 0.5, {50, 30}, {5, 2}}}) {
    const Design d = test_support::treatment_year_trial(3, k.years, k.locations, 2, 2);
    const std::vector<double> v = {1, 0.5, 0, 0.5, 4, 0, 0, 0.1, 0, 0, 0, 0, 0, 0, k.block};
    const Counts c = simulate_ratio(d, 1.0, v, {5, 8}, 2000, 3);
    std::printf("  %d years, %d locations: YL: p <= 0.05 in %d, p <= 0.01 in %d; TY: %d, %d of %d\n", k.years,
                k.locations, c.at05[0], c.at01[0], c.at05[1], c.at01[1], c.sets);
    const int hi5 = test_support::binomial_band(c.sets, 0.05).second;
    const int hi1 = test_support::binomial_band(c.sets, 0.01).second;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_GE(c.at05[i], k.floor05[i]) << k.years << " years, line " << i;
      EXPECT_LE(c.at05[i], hi5) << k.years << " years, line " << i;
      EXPECT_GE(c.at01[i], k.floor01[i]) << k.years << " years, line " << i;
      EXPECT_LE(c.at01[i], hi1) << k.years << " years, line " << i;
    }
  }
}

// A trial of five factors of two levels (varieties, treatments, years, locations, blocks within year
// and location), every stratum of one degree of freedom but the blocks' (4) and the residual's (13).
// The GT line is (MS_GT - MS_GTY - MS_GTL + MS_E) / 8. Where GTY and GTL are both estimated negative,
// their strata are still two strata of one degree of freedom whose variances may differ: the weights
// keep them apart, and the line is at least the large-sample bound of those four mean squares as
// separate strata. Taken as 0 both, they had one weight and were read as one stratum of two degrees of
// freedom: a narrower bound (the GT line ran at 2.1% at 0.01 over null data sets).
TEST(EstimatedVariancesInVariance, StrataOfComponentsEstimatedNegativeStayApart) {
  const Design d = test_support::treatment_year_trial(2, 2, 2, 2, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, minque1_priors(model));
  const analysis::NullRatioReference gt(fit, 2);
  // Each record's level (0 or 1) of G, T, Y, L and the block, in the order the records are made.
  std::vector<std::array<int, 5>> level;
  for (int y = 0; y < 2; ++y)
    for (int l = 0; l < 2; ++l)
      for (int b = 0; b < 2; ++b)
        for (int t = 0; t < 2; ++t)
          for (int g = 0; g < 2; ++g) level.push_back({g, t, y, l, b});
  // The mean square (one degree of freedom) of the interaction of a set of factors (bits: 1 G, 2 T,
  // 4 Y, 8 L, 16 block).
  auto effect_ms = [&](const std::vector<double>& y, unsigned bits) {
    double contrast = 0.0;
    for (std::size_t r = 0; r < y.size(); ++r) {
      double sign = 1.0;
      for (int f = 0; f < 5; ++f)
        if ((bits >> f) & 1u) sign *= level[r][static_cast<std::size_t>(f)] == 0 ? -1.0 : 1.0;
      contrast += sign * y[r];
    }
    return contrast * contrast / 32.0;
  };
  const std::vector<double> v = {1, .5, 0, .5, 4, 0, 0, .1, 0, 0, 0, 0, 0, 0, .5};
  std::mt19937_64 rng(29);
  int both_negative = 0;
  for (int s = 0; s < 400 && both_negative < 12; ++s) {
    const std::vector<double> y = test_support::simulate(d, v, 1.0, rng);
    const TraitFit t = fit.fit_trait(y);
    if (!(t.estimates[12] < 0.0 && t.estimates[13] < 0.0 && t.estimates[2] > 0.0)) continue;
    ++both_negative;
    // The residual: the 31 effects less the 14 components' effects and the blocks' 4 (B, YB, LB, YLB).
    double total = 0.0;
    for (unsigned bits = 1; bits < 32; ++bits) total += effect_ms(y, bits);
    double modelled = 0.0;
    for (unsigned bits : {1u, 2u, 3u, 4u, 8u, 12u, 5u, 9u, 6u, 10u, 13u, 14u, 7u, 11u, 16u, 20u, 24u, 28u})
      modelled += effect_ms(y, bits);
    const double ms_e = (total - modelled) / 13.0, ms_gt = effect_ms(y, 3u), ms_gty = effect_ms(y, 7u),
                 ms_gtl = effect_ms(y, 11u);
    ASSERT_NEAR(t.estimates[2], (ms_gt - ms_gty - ms_gtl + ms_e) / 8.0, 1e-9 * (1.0 + ms_gt));
    const analysis::NullRatioTest r = gt.test(y, t.estimates);
    ASSERT_TRUE(r.testable);
    std::vector<double> negative;
    for (double w : r.weight)
      if (w < 0.0) negative.push_back(w);
    ASSERT_EQ(negative.size(), 2u) << "data set " << s;
    EXPECT_GT(std::fabs(negative[0] / negative[1] - 1.0), 1e-6) << "data set " << s;
    const double bound = hand_large_sample_p({ms_gt, ms_e}, {1.0, 13.0}, {ms_gty, ms_gtl}, {1.0, 1.0});
    EXPECT_GE(r.p, bound * (1.0 - 1e-6)) << "data set " << s;
  }
  EXPECT_EQ(both_negative, 12);
}


// ---- Strata decided from the design.

// One record less: the last one (missing_records drops record r where 7 r + 3 is a multiple of `every`).
Design without_last_record(const Design& d) { return test_support::missing_records(d, 7 * d.N - 4); }

TEST(StrataDesign, TheComponentsCommuteOnBalancedTrialsAloneAsTheDenseCheckFinds) {
  // Balanced trials are strata, and so is a half diallel with selfs (every cross once in each block:
  // A's row sums are equal); the same trials short of balance are not, nor is a full diallel whose
  // crosses stand twice (with the reciprocal) and selfs once. The trials' factors are classifications
  // of the records, a diallel's additive factor is not (a cross in the levels of both parents).
  struct Case {
    const char* name;
    Design design;
    std::optional<bool> strata;  // none: as the dense check finds
  };
  const Design trial = test_support::treatment_trial(4, 3, 2, 2);
  const Case cases[] = {
      {"treatment trial 4x3x2x2", trial, true},
      {"the same one record short", without_last_record(trial), false},
      {"random trial 6x4x2", test_support::random_trial(6, 4, 2), true},
      {"random trial 8x5x2 with one record in six missing",
       test_support::missing_records(test_support::random_trial(8, 5, 2), 6), false},
      {"half diallel with selfs, 5 parents, 3 blocks", test_support::raw_diallel(5, 3), true},
      {"full diallel AD, 5 parents, 3 blocks", test_support::full_diallel(5, 3), false},
      {"full diallel AD, 8 parents, 2 env, 2 blocks", test_support::full_diallel(8, 2, 2), false},
      {"treatment trial 8x4x2x3 one record short", without_last_record(test_support::treatment_trial(8, 4, 2, 3)),
       false},
      {"random-environment diallel 4x2x2", test_support::random_environment_diallel(4, 2, 2), std::nullopt},
  };
  for (const Case& c : cases) {
    const ColumnModel model = column_model(c.design);
    const CrossProducts whole(model);
    const MinqueSetup fit(whole, minque1_priors(model));
    const analysis::CombinationRatioTests tests(fit);
    std::vector<int> all(static_cast<std::size_t>(c.design.N));
    for (int r = 0; r < c.design.N; ++r) all[static_cast<std::size_t>(r)] = r;
    const test_support::RunSetup dense = test_support::minque_setup(c.design, all, 1.0);
    std::vector<Matrix> V;
    for (const Matrix& z : c.design.Z) V.push_back(test_support::multiply(z, test_support::transpose(z)));
    V.push_back(test_support::identity(c.design.N));
    const bool expected = test_support::strata_design(dense.Q, V);
    EXPECT_EQ(tests.strata(), expected) << c.name;
    if (c.strata) EXPECT_EQ(expected, *c.strata) << c.name;
    // Runs of weights are read as strata there, and on classifications near balance (the trials);
    // never on a diallel that is not strata.
    const bool classification =
        test_support::classification_structures(V, static_cast<int>(c.design.Z.size()), false);
    EXPECT_EQ(tests.reads_runs(), expected || classification) << c.name;
    EXPECT_EQ(classification, std::string(c.name).find("diallel") == std::string::npos) << c.name;
    std::printf("  %s: strata %d, runs %d\n", c.name, static_cast<int>(tests.strata()),
                static_cast<int>(tests.reads_runs()));
  }
}

TEST(StrataDesign, WhereRunsAreNotReadThePIsTheMixsWhereRunsOfWeightsWouldMixStrata) {
  // Weights in runs on both sides, the negative part mixing two runs: read as strata, the p is the
  // larger of the mix and the large-sample bound; on a design whose runs are not read as strata (a
  // diallel), the mix's tail alone, as a plain sum of the scaled chi-squares gives it.
  const std::vector<double> weight = {1.0, 1.0, 1.0, 1.0, -2.0, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5};
  const std::vector<double> count(weight.size(), 1.0);
  const std::vector<double> observed = {2.0, 2.0, 1.0, 2.0, 0.3, 0.5, 0.6, 0.5, 0.4, 0.5, 0.6};
  double positive = 0.0, negative = 0.0;
  for (std::size_t k = 0; k < weight.size(); ++k) (weight[k] > 0.0 ? positive : negative) += observed[k];
  const double mix = analysis::mix_ratio_p(weight, count, positive, negative);
  const double f = positive / negative;
  std::vector<double> scaled = weight;
  for (double& w : scaled)
    if (w < 0.0) w *= f;
  EXPECT_DOUBLE_EQ(mix, analysis::chi_square_mix_upper_tail(scaled, count, 0.0));
  EXPECT_DOUBLE_EQ(analysis::variance_ratio_p(weight, count, observed, positive, negative, 3, false), mix);
  const std::optional<double> bound = analysis::large_sample_p(weight, count, observed, positive, negative, 3);
  ASSERT_TRUE(bound.has_value());
  EXPECT_GT(*bound, mix);
  EXPECT_GE(analysis::variance_ratio_p(weight, count, observed, positive, negative, 3, true), *bound);
}

TEST(NullRatioPower, OneEnvironmentDiallelAdditiveLineKeepsItsPower) {
  // A full diallel of five parents in three blocks (A, D, block), MINQUE(1): the additive line at its
  // level when A is 0, and found at 0.01 in nearly every data set when A is as large as the residual
  // (the runs of weights read as strata held it to a fraction of them).
  const Design d = test_support::full_diallel(5, 3);
  const Counts null = simulate_ratio(d, 1.0, {0.0, 0.5, 0.5}, {0}, 300, 1301);
  const auto [lo5, hi5] = test_support::binomial_band(null.sets, 0.05);
  const auto [lo1, hi1] = test_support::binomial_band(null.sets, 0.01);
  const Counts power = simulate_ratio(d, 1.0, {1.0, 0.5, 0.5}, {0}, 100, 1302);
  std::printf("  A = 0: %d, %d of %d; A = 1: p <= 0.05 in %d, p <= 0.01 in %d of %d\n", null.at05[0], null.at01[0],
              null.sets, power.at05[0], power.at01[0], power.sets);
  EXPECT_GE(null.at05[0], lo5);
  EXPECT_LE(null.at05[0], hi5);
  EXPECT_GE(null.at01[0], lo1);
  EXPECT_LE(null.at01[0], hi1);
  EXPECT_GE(power.at01[0], 70);
}

}  // namespace
}  // namespace verdane
