// The model-based test of predicted effects (analysis::PredictionTests) that the predictor lines of
// the diallel, seed and random-trial reports print: its variances against a plain dense computation
// over the records, and its level over simulated data sets with a factor whose variance is 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analyses/significance/predicted_effects.h"
#include "mixedmodel/threads.h"
#include "tests/common/dense.h"
#include "tests/significance/null_simulation.h"

namespace verdane {
namespace {

using test_support::Design;
using test_support::Matrix;
using test_support::levels;
using test_support::multiply;
using test_support::transpose;

// Q = V^-1 - V^-1 X (X'V^-1 X)^-1 X'V^-1 with V = I + sum_f w_f Z_f Z_f' (the set-up's priors).
Matrix dense_q(const Design& d, const std::vector<double>& w) {
  const int N = d.N;
  Matrix V = test_support::identity(N);
  for (std::size_t f = 0; f < d.Z.size(); ++f) {
    const Matrix zz = multiply(d.Z[f], transpose(d.Z[f]));
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) V[i][j] += w[f] * zz[i][j];
  }
  const Matrix Vi = test_support::inverse(V);
  int fixed = 0;
  for (int f : d.fixed) fixed = std::max(fixed, f + 1);
  Matrix X = test_support::zeros(N, fixed);
  for (int r = 0; r < N; ++r) X[r][d.fixed[r]] = 1.0;
  const Matrix ViX = multiply(Vi, X);
  const Matrix M = test_support::inverse(multiply(transpose(X), ViX));
  const Matrix P = multiply(multiply(ViX, M), transpose(ViX));
  Matrix Q = Vi;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Q[i][j] -= P[i][j];
  return Q;
}

Matrix fixed_matrix(const Design& d) {
  int fixed = 0;
  for (int f : d.fixed) fixed = std::max(fixed, f + 1);
  Matrix X = test_support::zeros(d.N, fixed);
  for (int r = 0; r < d.N; ++r) X[r][d.fixed[r]] = 1.0;
  return X;
}

struct DenseCase {
  const char* what;
  Design d;
  double prior;                    // of the random factors (MINQUE(1): 1, MINQUE(0/1): 0)
  std::vector<double> variances;   // of the simulated effects
  int factor;                      // the factor whose effects are checked
};

TEST(PredictionTest, VariancesAndPValuesAgreeWithADenseComputationOverTheRecords) {
  // Var(h | tau = 0) = w'V w - (c'Z'Q Z D a)^2 / a'D a, w = Q Z c, V at the dense MINQUE estimates
  // (negative variances 0), for every single column and for Hpm-type combinations of three columns.
  const DenseCase cases[] = {
      {"raw diallel, MINQUE(1), unbalanced", test_support::missing_records(test_support::raw_diallel(5, 3), 6), 1.0,
       {0.5, 0.5, 0.3}, 1},
      {"raw diallel, MINQUE(0/1)", test_support::raw_diallel(4, 3), 0.0, {0.0, 0.6, 0.3}, 0},
      {"cell diallel, 2 environments", test_support::cell_diallel(6, 2), 1.0, {0.8, 0.4}, 0},
      {"random trial", test_support::random_trial(4, 3, 2), 1.0, {1.0, 0.5, 0.5}, 2},
  };
  int checked = 0;
  for (const DenseCase& c : cases) {
    std::mt19937_64 rng(7);
    const std::vector<double> y = test_support::simulate(c.d, c.variances, 1.0, rng);
    const int F = static_cast<int>(c.d.Z.size());
    std::vector<double> w(static_cast<std::size_t>(F), c.prior), priors = w;
    priors.push_back(1.0);
    const Matrix Q = dense_q(c.d, w);
    const std::vector<double> theta =
        test_support::dense_ratio(c.d.Z, fixed_matrix(c.d), priors, y, 0).theta;  // residual last
    // V at the estimates.
    Matrix V = test_support::identity(c.d.N, std::max(theta.back(), 0.0));
    for (int f = 0; f < F; ++f) {
      const Matrix zz = multiply(c.d.Z[f], transpose(c.d.Z[f]));
      for (int i = 0; i < c.d.N; ++i)
        for (int j = 0; j < c.d.N; ++j) V[i][j] += std::max(theta[f], 0.0) * zz[i][j];
    }
    const Matrix QZ = multiply(Q, c.d.Z[c.factor]);
    const Matrix ZQZ = multiply(transpose(c.d.Z[c.factor]), QZ);
    const Matrix QVQ = multiply(multiply(transpose(QZ), V), QZ);
    std::vector<double> g(static_cast<std::size_t>(levels(c.d.Z[c.factor])), 0.0);
    for (std::size_t l = 0; l < g.size(); ++l)
      for (int r = 0; r < c.d.N; ++r) g[l] += QZ[r][l] * y[r];

    const ColumnModel model = test_support::column_model(c.d);
    const CrossProducts whole(model);
    const MinqueSetup setup(whole, priors);
    const TraitFit fit = setup.fit_trait(y);
    for (int i = 0; i <= F; ++i) ASSERT_NEAR(fit.estimates[i], theta[i], 1e-9 * (1 + std::fabs(theta[i]))) << c.what;
    const analysis::PredictionReference reference(setup);
    const analysis::PredictionTests tests(reference, fit.estimates);
    ASSERT_TRUE(tests.ok()) << c.what;
    const int first = model.first_column(c.factor);
    const double s2 = std::max(theta[c.factor], 0.0);
    // Single columns: both the cross-product formula and the record-space one.
    for (std::size_t l = 0; l < g.size(); ++l) {
      const double want = QVQ[l][l] - s2 * ZQZ[l][l] * ZQZ[l][l];
      const int k = first + static_cast<int>(l);
      EXPECT_NEAR(tests.column_variance(k), want, 1e-9 * want) << c.what << " level " << l;
      EXPECT_NEAR(tests.null_variance({{k, 1.0}}, {{k, 1.0}}), want, 1e-9 * want) << c.what << " level " << l;
      EXPECT_NEAR(fit.predictions[k], g[l], 1e-9 * (1 + std::fabs(g[l]))) << c.what;
      const double p = std::erfc(std::fabs(g[l]) / std::sqrt(want) / std::sqrt(2.0));
      EXPECT_NEAR(tests.column(fit.predictions, k).p, p, 1e-9 + 1e-7 * p) << c.what << " level " << l;
      ++checked;
    }
    // A combination of three columns (the mid-parent heterosis form), scaled by 1.7 (AUP).
    const std::vector<double> cc = {1.7, -0.85, -0.85}, aa = {1.0, -0.5, -0.5};
    const int cols[] = {2, 0, 1};
    double var = 0.0, cov = 0.0, tau = 0.0, h = 0.0;
    for (int i = 0; i < 3; ++i) {
      h += cc[i] * g[cols[i]];
      tau += aa[i] * aa[i] * s2;
      for (int j = 0; j < 3; ++j) {
        var += cc[i] * cc[j] * QVQ[cols[i]][cols[j]];
        cov += cc[i] * ZQZ[cols[i]][cols[j]] * s2 * aa[j];
      }
    }
    const double want = tau > 0 ? var - cov * cov / tau : var;
    std::vector<analysis::ColumnTerm> c_terms, a_terms;
    for (int i = 0; i < 3; ++i) {
      c_terms.emplace_back(first + cols[i], cc[i]);
      a_terms.emplace_back(first + cols[i], aa[i]);
    }
    EXPECT_NEAR(tests.null_variance(c_terms, a_terms), want, 1e-9 * want) << c.what;
    const double p = std::erfc(std::fabs(h) / std::sqrt(want) / std::sqrt(2.0));
    EXPECT_NEAR(tests.combination(fit.predictions, c_terms, a_terms).p, p, 1e-9 + 1e-7 * p) << c.what;
  }
  EXPECT_GE(checked, 20);
}

TEST(PredictionTest, NothingIsTestableWithoutAPositiveResidualEstimate) {
  const Design d = test_support::raw_diallel(4, 2);
  const ColumnModel model = test_support::column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  const analysis::PredictionReference reference(setup);
  const std::vector<double> g(static_cast<std::size_t>(model.columns()), 1.0);
  for (double residual : {0.0, -1.0}) {
    const analysis::PredictionTests tests(reference, {0.5, 0.5, 0.5, residual});
    EXPECT_FALSE(tests.ok());
    EXPECT_FALSE(tests.column(g, 0).testable);
  }
}

// The model of a half diallel with maternal effects: A, D, the block and Am (each cross's first
// parent), with the covariance pair (A, Am).
Design maternal_raw_diallel(int p, int b) {
  Design d = test_support::raw_diallel(p, b);
  Matrix am = test_support::zeros(d.N, p);
  for (int r = 0; r < d.N; ++r)
    for (int l = 0; l < p; ++l)
      if (d.Z[0][r][l] != 0.0) {
        am[r][l] = 1.0;
        break;
      }
  d.Z.push_back(am);
  return d;
}

TEST(PredictionTest, ColumnTestsFinishedFromPartsKeptBeforePIsGivenUpAreTheTestsMadeWithP) {
  // A large set-up keeps the parts of P of its column tests and gives P up before its span
  // products are there; its tests are those of a set-up that keeps P, to the bit. The parts are
  // (P D P)_kk, (P D)_kk and D_kk of a plain dense product.
  struct Case {
    const char* what;
    Design d;
    std::vector<std::pair<int, int>> pairs;
    std::vector<double> priors;
    std::vector<double> theta;  // empty: the set-up's own estimates
  };
  const Case cases[] = {
      {"raw diallel, own estimates", test_support::missing_records(test_support::raw_diallel(5, 3), 6), {},
       {1.0, 1.0, 1.0, 1.0}, {}},
      {"raw diallel, a factor of variance 0", test_support::raw_diallel(4, 3), {}, {1.0, 1.0, 1.0, 1.0},
       {0.0, 0.7, 0.2, 1.1}},
      {"maternal diallel, covariance pair", maternal_raw_diallel(5, 3), {{0, 3}}, {1.0, 1.0, 1.0, 1.0, 0.0, 1.0},
       {0.8, 0.5, 0.3, 0.6, 0.4, 1.0}},
      {"maternal diallel, pair held to correlation 1", maternal_raw_diallel(4, 2), {{0, 3}},
       {1.0, 1.0, 1.0, 1.0, 0.0, 1.0}, {0.8, 0.5, 0.3, 0.2, -0.9, 0.7}},
      {"no positive residual", test_support::raw_diallel(4, 2), {}, {1.0, 1.0, 1.0, 1.0}, {0.5, 0.5, 0.5, 0.0}},
  };
  for (const Case& c : cases) {
    std::mt19937_64 rng(11);
    std::vector<double> variances(c.d.Z.size(), 0.6);
    const std::vector<double> y = test_support::simulate(c.d, variances, 1.0, rng);
    const ColumnModel model = test_support::column_model(c.d, c.pairs);
    const CrossProducts whole(model);
    const MinqueSetup held(whole, c.priors);
    MinqueSetup released(whole, c.priors);
    TraitFit fit = released.fit_trait(y);
    if (!c.theta.empty()) fit.estimates = c.theta;
    const std::vector<analysis::ColumnProductPart> parts = analysis::column_product_parts(released, fit);
    {
      // Made on three threads, the parts keep their bits.
      const JobThreads three(3);
      const std::vector<analysis::ColumnProductPart> shared = analysis::column_product_parts(released, fit);
      ASSERT_EQ(shared.size(), parts.size()) << c.what;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        EXPECT_EQ(shared[k].pdp, parts[k].pdp) << c.what << " column " << k;
        EXPECT_EQ(shared[k].cov, parts[k].cov) << c.what << " column " << k;
        EXPECT_EQ(shared[k].tau, parts[k].tau) << c.what << " column " << k;
      }
    }
    released.release_column_products();
    const analysis::CombinationRatioTests released_span(released, analysis::span_products(whole, c.priors));
    const analysis::PredictionReference finished(released, released_span);
    const analysis::CombinationRatioTests held_span(held);
    const analysis::PredictionReference on_the_spot(held, held_span);
    const std::vector<analysis::TTest> a = analysis::column_prediction_tests(finished, fit, parts);
    const std::vector<analysis::TTest> b = analysis::column_prediction_tests(on_the_spot, fit);
    const int K = model.columns();
    ASSERT_EQ(a.size(), static_cast<std::size_t>(K) + 1) << c.what;
    ASSERT_EQ(b.size(), a.size()) << c.what;
    const bool testable = fit.estimates.back() > 0.0;
    for (int k = 1; k <= K; ++k) {
      EXPECT_EQ(a[k].testable, b[k].testable) << c.what << " column " << k;
      EXPECT_EQ(a[k].testable, testable) << c.what << " column " << k;
      EXPECT_EQ(a[k].se, b[k].se) << c.what << " column " << k;
      EXPECT_EQ(a[k].p, b[k].p) << c.what << " column " << k;
    }
    if (!testable) continue;
    // D at the estimates (negative variances 0, the pair within +-1 correlation) and P = Z'QZ, dense.
    const int F = model.factors();
    std::vector<double> t(fit.estimates.size());
    for (int f = 0; f < F; ++f) t[f] = std::max(0.0, fit.estimates[f]);
    Matrix D = test_support::zeros(K, K);
    for (int f = 0; f < F; ++f)
      for (int l = 0; l < model.levels(f); ++l) D[model.first_column(f) + l][model.first_column(f) + l] = t[f];
    for (int q = 0; q < model.pairs(); ++q) {
      const double bound = std::sqrt(t[model.pair_a(q)] * t[model.pair_b(q)]);
      const double v = std::clamp(fit.estimates[F + q], -bound, bound);
      for (int l = 0; l < model.levels(model.pair_a(q)); ++l) {
        D[model.first_column(model.pair_a(q)) + l][model.first_column(model.pair_b(q)) + l] = v;
        D[model.first_column(model.pair_b(q)) + l][model.first_column(model.pair_a(q)) + l] = v;
      }
    }
    Matrix P = test_support::zeros(K, K);
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) P[i][j] = held.column_products()(i, j);
    const Matrix PD = multiply(P, D), PDP = multiply(PD, P);
    for (int k = 0; k < K; ++k) {
      const analysis::ColumnProductPart& part = parts[static_cast<std::size_t>(k)];
      EXPECT_NEAR(part.pdp, PDP[k][k], 1e-12 * (1.0 + std::fabs(PDP[k][k]))) << c.what << " column " << k;
      EXPECT_NEAR(part.cov, PD[k][k], 1e-12 * (1.0 + std::fabs(PD[k][k]))) << c.what << " column " << k;
      EXPECT_EQ(part.tau, D[k][k]) << c.what << " column " << k;
    }
  }
}

// ---- Level.

struct LevelCase {
  const char* what;
  Design d;
  double prior;
  std::vector<double> variances;
  int null_factor, true_factor;
};

// Over `sets` simulated data sets, the rates of p <= 0.05 and p <= 0.01 among the effects of the null
// factor (an effect of a factor whose estimate is not positive is printed as "No Significant
// Effects." and counts as unmarked), and the share of the true factor's effects larger than its
// S.D. that are found at 0.05. Estimates and tests by the core, as the programs make them.
struct LevelResult {
  double at05 = 0, at01 = 0, power = 0;
};
LevelResult simulate_level(const LevelCase& c, int sets) {
  const ColumnModel model = test_support::column_model(c.d);
  const CrossProducts whole(model);
  std::vector<double> priors(static_cast<std::size_t>(model.components()), c.prior);
  priors.back() = 1.0;
  const MinqueSetup setup(whole, priors);
  const analysis::PredictionReference reference(setup);
  std::mt19937_64 rng(20261214);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int F = static_cast<int>(c.d.Z.size());
  long effects = 0, m05 = 0, m01 = 0, large = 0, found = 0;
  for (int set = 0; set < sets; ++set) {
    std::vector<std::vector<double>> u(static_cast<std::size_t>(F));
    std::vector<double> y(static_cast<std::size_t>(c.d.N), 10.0);
    for (int f = 0; f < F; ++f) {
      u[f].resize(static_cast<std::size_t>(levels(c.d.Z[f])));
      for (double& v : u[f]) v = std::sqrt(c.variances[f]) * normal(rng);
      for (int r = 0; r < c.d.N; ++r)
        for (std::size_t l = 0; l < u[f].size(); ++l) y[r] += c.d.Z[f][r][l] * u[f][l];
    }
    for (double& v : y) v += normal(rng);
    const TraitFit fit = setup.fit_trait(y);
    const analysis::PredictionTests tests(reference, fit.estimates);
    for (int l = 0; l < model.levels(c.null_factor); ++l, ++effects) {
      if (!(fit.estimates[c.null_factor] > 0.0)) continue;
      const double p = tests.column(fit.predictions, model.first_column(c.null_factor) + l).p;
      m05 += p <= 0.05;
      m01 += p <= 0.01;
    }
    const double sd = std::sqrt(c.variances[c.true_factor]);
    for (int l = 0; l < model.levels(c.true_factor); ++l) {
      if (std::fabs(u[c.true_factor][l]) <= sd) continue;
      ++large;
      found += fit.estimates[c.true_factor] > 0.0 &&
               tests.column(fit.predictions, model.first_column(c.true_factor) + l).p <= 0.05;
    }
  }
  return {static_cast<double>(m05) / effects, static_cast<double>(m01) / effects,
          large ? static_cast<double>(found) / large : 0.0};
}

TEST(PredictionTest, EffectsOfANullFactorAreMarkedAtTheLevel) {
  // The rate is the mean over the data sets of the share of marked effects: its spread is at most
  // that of one Bernoulli trial per data set, so it is held to the binomial 99% band of the number
  // of data sets.
  const int sets = 1000;
  const auto band05 = test_support::binomial_band(sets, 0.05), band01 = test_support::binomial_band(sets, 0.01);
  const LevelCase cases[] = {
      // Raw data of a half diallel with selfs, 5 parents in 4 blocks: the parents' additive effects 0
      // beside dominance. Diallel raw data (MINQUE(1)):
      {"diallel raw, A = 0", test_support::raw_diallel(5, 4), 1.0, {0.0, 1.0, 1.0}, 0, 1},
      // Seed raw data (MINQUE(0/1)).
      {"seed raw, A = 0", test_support::raw_diallel(5, 4), 0.0, {0.0, 1.0, 1.0}, 0, 1},
  };
  for (const LevelCase& c : cases) {
    const LevelResult r = simulate_level(c, sets);
    EXPECT_GE(r.at05 * sets, band05.first) << c.what << ": " << r.at05;
    EXPECT_LE(r.at05 * sets, band05.second) << c.what << ": " << r.at05;
    EXPECT_GE(r.at01 * sets, band01.first) << c.what << ": " << r.at01;
    EXPECT_LE(r.at01 * sets, band01.second) << c.what << ": " << r.at01;
    // Positive control: the cross effects larger than their factor's S.D. (1, as the residual's; four
    // records each) are found at 0.05 in about half the cases (45% with MINQUE(1), 59% with MINQUE(0/1)).
    EXPECT_GE(r.power, 0.4) << c.what;
    std::printf("%s: null effects marked %.1f%% at 0.05, %.1f%% at 0.01; large effects found %.1f%%\n", c.what,
                100 * r.at05, 100 * r.at01, 100 * r.power);
  }
}

}  // namespace
}  // namespace verdane
