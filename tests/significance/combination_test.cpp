// The variance-ratio test of a weighted sum of components (analysis::CombinationRatioTests), the
// test of a heritability's or a confounded group's numerator: its quadratic forms and p-value
// against a plain dense computation over the records, the unit sum against the one-component
// test, the component tests a report leaves out (analysis::ComponentRatioTests), and its level and
// power by simulation on a diallel and a seed design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "analyses/significance/column_span.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/common/jackknife.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/tails.h"
#include "mixedmodel/threads.h"
#include "tests/common/dense_minque.h"
#include "tests/significance/null_simulation.h"

namespace verdane {
namespace {

using test_support::column_model;
using test_support::Design;
using test_support::Matrix;

// The test of w'theta = 0 formed densely over the records (test_support::dense_sum_ratio): the
// MINQUE with the given priors, its estimates, the parts of y'A y on the positive and negative
// eigenvalues of L'A L, and p from the ratio of the two parts.
struct DenseSum {
  std::vector<double> theta;
  double positive = 0.0, negative = 0.0, p = 1.0;
};

DenseSum dense_sum(const Design& d, const std::vector<double>& priors, const std::vector<double>& y,
                   const std::vector<double>& w) {
  int levels = 0;
  for (int f : d.fixed) levels = std::max(levels, f + 1);
  Matrix X = test_support::zeros(d.N, levels);
  for (int r = 0; r < d.N; ++r) X[r][d.fixed[static_cast<std::size_t>(r)]] = 1.0;
  const test_support::DenseRatio r = test_support::dense_sum_ratio(d.Z, X, priors, y, w);
  // The reference the programs read from these weights (test_support::ratio_p).
  const double p = test_support::ratio_p(r);
  return {r.theta, r.positive, r.negative, p};
}

std::vector<double> priors_of(const ColumnModel& model, double prior) {
  std::vector<double> p(static_cast<std::size_t>(model.components()), prior);
  p.back() = 1.0;
  return p;
}

// Two ways to the same test: the same parts, weights and counts, and p to 1e-9 of itself (beside
// p_floor for the tail's own rounding).
void expect_same_test(const analysis::NullRatioTest& b, const analysis::NullRatioTest& a, double p_floor = 0.0) {
  ASSERT_TRUE(a.testable && b.testable);
  EXPECT_NEAR(b.positive, a.positive, 1e-10 * a.positive);
  EXPECT_NEAR(b.negative, a.negative, 1e-10 * a.negative);
  EXPECT_NEAR(b.p, a.p, 1e-9 * a.p + p_floor);
  ASSERT_EQ(b.weight.size(), a.weight.size());
  double top = 0.0;
  for (double w : a.weight) top = std::max(top, std::fabs(w));
  for (std::size_t k = 0; k < a.weight.size(); ++k) {
    EXPECT_NEAR(b.weight[k], a.weight[k], 1e-10 * top) << k;
    EXPECT_EQ(b.count[k], a.count[k]) << k;
  }
}

TEST(CombinationRatio, AgainstDenseRecords) {
  struct Case {
    const char* name;
    Design d;
    double prior;
    std::vector<double> variances, weights;
  };
  const std::vector<Case> cases = {
      {"diallel A+D", test_support::raw_diallel(5, 3), 1.0, {0.4, 0.3, 0.5}, {1.0, 1.0, 0.0, 0.0}},
      {"diallel 2A+D, MINQUE(0/1)", test_support::raw_diallel(5, 3), 0.0, {0.4, 0.0, 0.5}, {2.0, 1.0, 0.0, 0.0}},
      {"diallel A+D, unbalanced", test_support::missing_records(test_support::raw_diallel(5, 3), 5), 1.0,
       {0.0, 0.3, 0.5}, {1.0, 1.0, 0.0, 0.0}},
      {"trial G+GL", test_support::random_trial(5, 3, 2), 1.0, {0.5, 1.0, 0.2}, {1.0, 0.0, 1.0, 0.0}},
      {"cell A+AE", test_support::cell_diallel(6, 2), 1.0, {0.3, 0.3}, {1.0, 1.0, 0.0}},
  };
  std::mt19937_64 rng(41);
  for (const Case& c : cases) {
    const ColumnModel model = column_model(c.d);
    const CrossProducts whole(model);
    const std::vector<double> priors = priors_of(model, c.prior);
    const MinqueSetup setup(whole, priors);
    for (int rep = 0; rep < 3; ++rep) {
      const std::vector<double> y = test_support::simulate(c.d, c.variances, 1.0, rng);
      const TraitFit fit = setup.fit_trait(y);
      const DenseSum ref = dense_sum(c.d, priors, y, c.weights);
      for (std::size_t i = 0; i < ref.theta.size(); ++i)
        ASSERT_NEAR(fit.estimates[i], ref.theta[i], 1e-8 * (1.0 + std::fabs(ref.theta[i]))) << c.name;
      const analysis::NullRatioTest got = analysis::combination_ratio_test(setup, y, fit.estimates, c.weights);
      ASSERT_TRUE(got.testable) << c.name;
      double sum = 0.0;
      for (std::size_t i = 0; i < c.weights.size(); ++i) sum += c.weights[i] * ref.theta[i];
      EXPECT_NEAR(got.positive - got.negative, sum, 1e-8 * (got.positive + got.negative)) << c.name;
      EXPECT_NEAR(got.positive, ref.positive, 1e-7 * (ref.positive + ref.negative)) << c.name;
      EXPECT_NEAR(got.negative, ref.negative, 1e-7 * (ref.positive + ref.negative)) << c.name;
      EXPECT_NEAR(got.p, ref.p, 1e-6 * std::max(ref.p, 1e-3)) << c.name;
    }
  }
}

// The covariance of the data on the span at any component values, against the plain sum over the
// columns, sum_c d_c Rz_c Rz_c' + t I (Rz of the span made afresh), on a design whose rank spans more
// than one tile of the products: from the tests (each product over the columns, at this order), and
// from products held per component of many columns (the path of large orders) on 1 and 3 threads
// with the same bits, their tiles made with and without the columns' zero tails left out;
// symmetric, and a component of weight 0 adds nothing.
TEST(CombinationRatio, SpanCovarianceIsThePlainSumOverTheColumns) {
  const Design d = test_support::missing_records(test_support::random_trial(30, 12, 2), 7);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  const analysis::CombinationRatioTests tests(setup);
  const analysis::ColumnSpan span = analysis::column_span(whole);
  const int r = span.r;
  ASSERT_EQ(tests.rank(), r);
  ASSERT_GT(r, analysis::product_tile);
  const analysis::SpanStructure held(model, span.Rz, 0);
  // The rows of each column of Rz that are not 0 (the columns taken into the span are 0 below their
  // place), as a span of tiled_order and more keeps them.
  std::vector<int> reach(static_cast<std::size_t>(model.columns()), 0);
  for (int k = 0; k < model.columns(); ++k)
    for (int i = 0; i < r; ++i)
      if (span.Rz(i, k) != 0.0) reach[static_cast<std::size_t>(k)] = i + 1;
  int short_columns = 0;
  for (int v : reach) short_columns += v <= analysis::product_tile;
  ASSERT_GT(short_columns, 0);
  const analysis::SpanStructure held_short(model, span.Rz, 0, &reach);
  int held_count = 0;
  for (int c = 0; c < model.residual(); ++c) held_count += held.held(c);
  ASSERT_GT(held_count, 0);
  ASSERT_LT(held_count, model.residual());
  for (const std::vector<double>& values : {std::vector<double>{0.5, 1.0, 0.2, 0.0}, std::vector<double>{0.0, 2.0, -0.3, 0.0},
                                            std::vector<double>{0.5, 1.0, 0.0, 0.0}}) {
    const double t = 0.7;
    DenseMatrix one_thread;
    {
      const JobThreads own(1);
      one_thread = held.covariance(values, t);
    }
    DenseMatrix three_threads;
    {
      const JobThreads own(3);
      three_threads = held.covariance(values, t);
    }
    EXPECT_EQ(one_thread.data, three_threads.data);
    const DenseMatrix whole = tests.span_covariance(values, t), short_tails = held_short.covariance(values, t);
    double worst_whole = 0.0, worst_held = 0.0, worst_short = 0.0, top = 0.0;
    for (int j = 0; j < r; ++j)
      for (int i = 0; i < r; ++i) {
        double want = i == j ? t : 0.0;
        for (int c = 0; c < model.factors(); ++c)
          for (int k = model.first_column(c); k < model.first_column(c) + model.levels(c); ++k)
            want += values[static_cast<std::size_t>(c)] * span.Rz(i, k) * span.Rz(j, k);
        worst_whole = std::max(worst_whole, std::fabs(whole(i, j) - want));
        worst_held = std::max(worst_held, std::fabs(one_thread(i, j) - want));
        worst_short = std::max(worst_short, std::fabs(short_tails(i, j) - want));
        top = std::max(top, std::fabs(want));
        ASSERT_EQ(whole(i, j), whole(j, i));
        ASSERT_EQ(one_thread(i, j), one_thread(j, i));
      }
    EXPECT_LT(worst_whole, 1e-12 * top);
    EXPECT_LT(worst_held, 1e-12 * top);
    EXPECT_LT(worst_short, 1e-12 * top);
  }
}

// QS QS of a large span from QS V_S QS = QS (sums of the G_j's tiles, QS's own tiles and the
// products of the factors kept as columns) is the plain product of QS with itself, at the priors of
// MINQUE(1) and at others, with fixed effects beside the random ones.
TEST(CombinationRatio, SpanSquareFromTheProjectorIsThePlainProduct) {
  const Design d = test_support::missing_records(test_support::random_trial(30, 12, 2), 7);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const analysis::ColumnSpan span = analysis::column_span(whole);
  const int r = span.r;
  ASSERT_GT(r, analysis::product_tile);
  ASSERT_GT(model.fixed_columns(), 0);
  std::vector<double> other = minque1_priors(model);
  for (std::size_t c = 0; c < other.size(); ++c) other[c] = 0.4 + 0.5 * static_cast<double>(c);
  for (const std::vector<double>& priors : {minque1_priors(model), other}) {
    bool projector = false;
    const DenseMatrix QS = analysis::prior_q(model, priors, span, &projector);
    ASSERT_TRUE(projector);
    const analysis::SpanProducts identity = analysis::span_products(whole, priors, 0);
    const analysis::SpanProducts product = analysis::span_products(whole, priors);
    int by_columns = 0;
    for (const DenseMatrix& P : identity.G_columns) by_columns += P.cols > 0;
    ASSERT_GT(by_columns, 0);
    double worst_identity = 0.0, worst_product = 0.0, top = 0.0;
    for (int j = 0; j < r; ++j)
      for (int i = j; i < r; ++i) {
        double want = 0.0;
        for (int k = 0; k < r; ++k) want += QS(i, k) * QS(k, j);
        worst_identity = std::max(worst_identity, std::fabs(identity.QQ(i, j) - want));
        worst_product = std::max(worst_product, std::fabs(product.QQ(i, j) - want));
        top = std::max(top, std::fabs(want));
      }
    EXPECT_LT(worst_identity, 1e-11 * top);
    EXPECT_LT(worst_product, 1e-12 * top);
  }
}

// A test whose V0 is t I plus few columns (the other components estimated 0, or negative and taken
// as 0, or of few levels) takes V0's factor from those columns: the same weights, parts and p as
// from V0's Cholesky factor (both reductions in double), for every component of a random trial.
TEST(CombinationRatio, CovarianceOfFewColumnsGivesTheTestOfItsCholeskyFactor) {
  const Design d = test_support::missing_records(test_support::random_trial(30, 12, 2), 7);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  analysis::CombinationRatioTests cholesky(setup), by_columns(setup);
  cholesky.reduce_in_double();
  by_columns.reduce_in_double();
  by_columns.factor_from_columns_from(0);
  // G (30 levels) and L (12) together fit within r/8 columns; G x L (360) does not.
  ASSERT_GE(by_columns.rank() / 8, 42);
  ASSERT_LT(by_columns.rank() / 8, 360);
  std::vector<int> ids;
  for (int c = 0; c < 3; ++c) {
    ids.push_back(cholesky.add_component(c));
    ASSERT_EQ(by_columns.add_component(c), ids.back());
  }
  std::mt19937_64 rng(71);
  const std::vector<double> y = test_support::simulate(d, {0.6, 0.9, 0.3}, 1.0, rng);
  for (const std::vector<double>& estimates : std::vector<std::vector<double>>{
           {0.6, 0.9, 0.0, 1.1}, {0.6, 0.9, -0.2, 1.1}, {0.0, 0.9, 0.3, 1.1}, {0.6, 0.9, 0.3, 1.1}}) {
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(testing::Message() << "component " << c << ", G x L " << estimates[2]);
      const analysis::NullRatioTest a = cholesky.test(ids[static_cast<std::size_t>(c)], y, estimates);
      const analysis::NullRatioTest b = by_columns.test(ids[static_cast<std::size_t>(c)], y, estimates);
      expect_same_test(b, a);
    }
  }
}

// Raw records of a diallel of p parents (selfs and reciprocals) in 2 environments of b blocks, less
// about one record in 9 and every record of the cross of parents 1 and 2 in the second environment:
// factors A (each parent of an entry, a self twice), D (the cross, either way round), A x E, D x E
// (the cells of a cross and an environment: no record is in two of them; the others are sums of
// them) and the block within its environment; the environment the fixed effect.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

Design cells_diallel(int p, int b) {
  const int crosses = p * (p + 1) / 2;
  auto cross = [p](int f, int m) {
    const int i = std::min(f, m), j = std::max(f, m);
    return i * p - i * (i - 1) / 2 + j - i;
  };
  Design d;
  d.Z.resize(5);
  const int levels[5] = {p, crosses, 2 * p, 2 * crosses, 2 * b};
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < b; ++k)
      for (int f = 0; f < p; ++f)
        for (int m = 0; m < p; ++m) {
          if (e == 1 && cross(f, m) == cross(0, 1)) continue;
          for (int z = 0; z < 5; ++z) d.Z[at(z)].emplace_back(at(levels[z]), 0.0);
          auto set = [&](int z, int level) { d.Z[at(z)].back()[at(level)] += 1.0; };
          set(0, f);
          set(0, m);
          set(1, cross(f, m));
          set(2, e * p + f);
          set(2, e * p + m);
          set(3, e * crosses + cross(f, m));
          set(4, e * b + k);
          d.fixed.push_back(e);
          d.block.push_back(e * b + k);
          ++d.N;
        }
  return test_support::missing_records(d, 9);
}

// A span that takes the cells of a cross and an environment first (a factor of orthogonal columns)
// is a basis of the columns' span as the plain one is: of the same rank, U = W T orthonormal and
// W = U R, against the plain products over the records. The cells' columns on it are diagonal (each
// one entry, at its place), and the crosses' columns, sums of cells, are sparse: the entries of
// their cells alone (to rounding), while the other factors' are not.
TEST(ColumnSpan, OrthogonalFactorTakenFirstIsABasisOfTheSpan) {
  const Design d = cells_diallel(12, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const analysis::ColumnSpan plain = analysis::column_span(whole);
  const analysis::ColumnSpan s = analysis::column_span(whole, 100);
  EXPECT_EQ(plain.taken_first, -1);
  ASSERT_EQ(s.taken_first, 3);
  ASSERT_EQ(s.r, plain.r);
  const int K = model.columns(), n = K + model.fixed_columns(), r = s.r;
  Matrix W = test_support::zeros(d.N, n);
  for (int i = 0; i < d.N; ++i) {
    for (int f = 0; f < model.factors(); ++f)
      for (int l = 0; l < model.levels(f); ++l) W[at(i)][at(model.first_column(f) + l)] = d.Z[at(f)][at(i)][at(l)];
    W[at(i)][at(K + d.fixed[at(i)])] = 1.0;
  }
  Matrix T = test_support::zeros(n, r);
  for (int k = 0; k < n; ++k)
    for (int a = 0; a < r; ++a) T[at(k)][at(a)] = s.T(k, a);
  const Matrix U = test_support::multiply(W, T), UtU = test_support::multiply(test_support::transpose(U), U);
  double worst_orthonormal = 0.0, worst_product = 0.0;
  for (int a = 0; a < r; ++a)
    for (int b = 0; b < r; ++b)
      worst_orthonormal = std::max(worst_orthonormal, std::fabs(UtU[at(a)][at(b)] - (a == b ? 1.0 : 0.0)));
  for (int i = 0; i < d.N; ++i)
    for (int k = 0; k < n; ++k) {
      double ur = 0.0;
      for (int a = 0; a < r; ++a) ur += U[at(i)][at(a)] * (k < K ? s.Rz(a, k) : s.Rx(a, k - K));
      worst_product = std::max(worst_product, std::fabs(ur - W[at(i)][at(k)]));
    }
  EXPECT_LT(worst_orthonormal, 1e-10);
  EXPECT_LT(worst_product, 1e-10);
  // The cells with records, in their order, at places 0, 1, ...
  int place = 0;
  for (int l = 0; l < model.levels(3); ++l) {
    const int k = model.first_column(3) + l;
    bool any = false;
    for (int i = 0; i < d.N; ++i) any = any || W[at(i)][at(k)] != 0.0;
    for (int a = 0; a < r; ++a)
      if (any && a == place)
        EXPECT_GT(s.Rz(a, k), 0.0) << l;
      else
        EXPECT_EQ(s.Rz(a, k), 0.0) << l << " " << a;
    place += any;
  }
  const analysis::SpanStructure structure(model, s.Rz, 0);
  const analysis::SparseColumns* crosses = structure.sparse(1);
  ASSERT_NE(crosses, nullptr);
  for (int l = 0; l < crosses->columns(); ++l)
    EXPECT_LE(crosses->start[at(l) + 1] - crosses->start[at(l)], 2u) << l;
  for (int f : {0, 2, 4}) EXPECT_EQ(structure.sparse(f), nullptr) << f;
}

// V_S = t I + sum_c prior_c Rz_c Rz_c' on that span, inverted by the blocks of its sparse factors
// (the crosses, the cells) and the few columns of the others, is the plain dense inverse of V_S made
// from all the columns: with the few columns present or none; where they are too many (more than
// r/8, A x E's among them) or a prior is negative, there is no inverse by blocks.
TEST(ColumnSpan, PriorInverseByBlocksIsThePlainInverse) {
  const Design d = cells_diallel(12, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const analysis::ColumnSpan s = analysis::column_span(whole, 100);
  ASSERT_EQ(s.taken_first, 3);
  const int r = s.r;
  std::vector<analysis::SparseColumns> sparse;
  for (int f = 0; f < model.factors(); ++f)
    sparse.push_back(analysis::sparse_columns(s.Rz, model.first_column(f), model.levels(f)));
  ASSERT_FALSE(sparse[1].start.empty());
  ASSERT_FALSE(sparse[3].start.empty());
  ASSERT_LT(r / 8, model.levels(0) + model.levels(2) + model.levels(4));
  for (const std::vector<double>& priors : std::vector<std::vector<double>>{
           {0.7, 1.3, 0.0, 0.9, 0.5, 1.1}, {0.0, 1.3, 0.0, 0.9, 0.0, 0.6}, {0.0, 2.0, 0.0, 0.0, 0.3, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "priors " << priors[0] << " " << priors[1] << " " << priors[3] << " "
                                    << priors[4] << " " << priors[5]);
    const std::optional<DenseMatrix> by_blocks = analysis::prior_inverse_by_blocks(model, priors, s.Rz, sparse);
    ASSERT_TRUE(by_blocks.has_value());
    Matrix V = test_support::identity(r, priors[5]);
    for (int c = 0; c < model.factors(); ++c)
      for (int k = model.first_column(c); k < model.first_column(c) + model.levels(c); ++k)
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < r; ++j) V[at(i)][at(j)] += priors[at(c)] * s.Rz(i, k) * s.Rz(j, k);
    const Matrix inverse = test_support::inverse(V);
    double worst = 0.0, top = 0.0;
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < r; ++j) {
        worst = std::max(worst, std::fabs((*by_blocks)(i, j) - inverse[at(i)][at(j)]));
        top = std::max(top, std::fabs(inverse[at(i)][at(j)]));
      }
    EXPECT_LT(worst, 1e-10 * top);
  }
  EXPECT_FALSE(analysis::prior_inverse_by_blocks(model, {0.7, 1.3, 0.4, 0.9, 0.5, 1.1}, s.Rz, sparse).has_value());
  EXPECT_FALSE(analysis::prior_inverse_by_blocks(model, {0.0, 1.3, 0.0, 0.9, -0.1, 1.1}, s.Rz, sparse).has_value());
}

// A test whose V0 holds factors of sparse columns on that span (the crosses, the cells) takes V0's
// factor from the blocks of their rows and the few columns of the others: the same weights, parts
// and p as from V0's Cholesky factor (both reductions in double), for every component and a sum,
// at estimates with each of the sparse factors and the few columns present or 0. The same holds of
// span products that take the sparse factors by their entries (V_S^-1 by blocks, their columns of
// QS Rz from QS's columns, their products in the covariance from their entries, none held as tiles)
// against the plain ones (each factor's product from its columns), with the tests' own factor or by
// blocks, and the squares |Q z_k|^2 agree; at MINQUE(1)'s priors (whose few columns are too many for
// V_S by blocks) and at priors without A x E's columns (where V_S is inverted by blocks).
TEST(CombinationRatio, CovarianceOfSparseColumnsGivesTheTestOfItsCholeskyFactor) {
  const Design d = cells_diallel(12, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const std::vector<double> no_ae{0.8, 1.2, 0.0, 0.9, 0.6, 1.0};
  {
    const analysis::ColumnSpan s = analysis::column_span(whole, 100);
    std::vector<analysis::SparseColumns> sparse;
    for (int f = 0; f < model.factors(); ++f)
      sparse.push_back(analysis::sparse_columns(s.Rz, model.first_column(f), model.levels(f)));
    ASSERT_TRUE(analysis::prior_inverse_by_blocks(model, no_ae, s.Rz, sparse).has_value());
    ASSERT_FALSE(analysis::prior_inverse_by_blocks(model, minque1_priors(model), s.Rz, sparse).has_value());
  }
  constexpr int never = std::numeric_limits<int>::max();
  for (const std::vector<double>& priors : {minque1_priors(model), no_ae}) {
    const MinqueSetup setup(whole, priors);
    analysis::CombinationRatioTests cholesky(setup, analysis::span_products(whole, priors, tiled_order, 100));
    analysis::CombinationRatioTests by_blocks(setup, analysis::span_products(whole, priors, tiled_order, 100));
    const analysis::SpanProducts plain_products = analysis::span_products(whole, priors, 0, 100, never, 0);
    const analysis::SpanProducts entries_products = analysis::span_products(whole, priors, 0, 100, 0, 0);
    for (int c : {1, 3}) {
      EXPECT_FALSE(plain_products.structure.by_entries(c)) << c;
      EXPECT_TRUE(entries_products.structure.by_entries(c)) << c;
      EXPECT_FALSE(entries_products.structure.held(c)) << c;
    }
    for (int c : {0, 2, 4}) EXPECT_FALSE(entries_products.structure.by_entries(c)) << c;
    {
      const std::vector<double> values{0.5, 1.0, 0.2, 0.7, 0.3, 0.0};
      const DenseMatrix want = plain_products.structure.covariance(values, 0.9),
                        got = entries_products.structure.covariance(values, 0.9);
      double worst = 0.0, top = 0.0;
      for (std::size_t i = 0; i < want.data.size(); ++i) {
        worst = std::max(worst, std::fabs(got.data[i] - want.data[i]));
        top = std::max(top, std::fabs(want.data[i]));
      }
      EXPECT_LT(worst, 1e-12 * top);
    }
    analysis::CombinationRatioTests plain(setup, plain_products);
    analysis::CombinationRatioTests by_entries(setup, entries_products);
    analysis::CombinationRatioTests by_entries_blocks(setup, analysis::span_products(whole, priors, 0, 100, 0, 0));
    for (analysis::CombinationRatioTests* tests : {&cholesky, &by_blocks, &plain, &by_entries, &by_entries_blocks})
      tests->reduce_in_double();
    by_blocks.factor_from_columns_from(0);
    by_entries_blocks.factor_from_columns_from(0);
    // A (12 levels) and the blocks (4) fit within r/8 columns; A x E (24) does not.
    ASSERT_GE(by_blocks.rank() / 8, 16);
    ASSERT_LT(by_blocks.rank() / 8, 24);
    const std::vector<double> squares = plain.projected_column_squares(),
                              entries_squares = by_entries.projected_column_squares();
    ASSERT_EQ(entries_squares.size(), squares.size());
    for (std::size_t k = 0; k < squares.size(); ++k)
      EXPECT_NEAR(entries_squares[k], squares[k], 1e-10 * squares[k]) << k;
    const std::pair<analysis::CombinationRatioTests*, analysis::CombinationRatioTests*> pairs[] = {
        {&cholesky, &by_blocks}, {&plain, &by_entries}, {&plain, &by_entries_blocks}};
    for (const auto& [dense, other] : pairs) {
      std::vector<int> ids;
      for (int c = 0; c < 5; ++c) {
        ids.push_back(dense->add_component(c));
        ASSERT_GE(ids.back(), 0);
        ASSERT_EQ(other->add_component(c), ids.back());
      }
      ids.push_back(dense->add({0.0, 0.0, 1.0, 1.0, 0.0, 0.0}));
      ASSERT_EQ(other->add({0.0, 0.0, 1.0, 1.0, 0.0, 0.0}), ids.back());
      std::mt19937_64 rng(73);
      const std::vector<double> y = test_support::simulate(d, {0.6, 0.3, 0.2, 0.4, 0.2}, 1.0, rng);
      for (const std::vector<double>& estimates : std::vector<std::vector<double>>{
               {0.6, 0.3, 0.0, 0.4, 0.2, 1.1}, {0.6, 0.3, 0.2, 0.4, 0.2, 1.1}, {0.0, 0.3, -0.1, 0.4, 0.0, 1.1},
               {0.6, 0.0, 0.0, 0.4, 0.2, 1.1}, {0.6, 0.3, 0.0, -0.2, 0.2, 1.1}}) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
          SCOPED_TRACE(testing::Message() << "priors " << priors[2] << ", test " << k << ", estimates " << estimates[0]
                                          << " " << estimates[1] << " " << estimates[2] << " " << estimates[3] << " "
                                          << estimates[4]);
          const analysis::NullRatioTest a = dense->test(ids[k], y, estimates);
          const analysis::NullRatioTest b = other->test(ids[k], y, estimates);
          expect_same_test(b, a, 1e-14);  // p's tail has a rounding of its own, about 1e-16
        }
      }
    }
  }
}

TEST(CombinationRatio, UnitSumIsTheComponentTest) {
  const Design d = test_support::missing_records(test_support::random_trial(6, 4, 2), 7);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  analysis::CombinationRatioTests tests(setup);
  std::vector<int> ids;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> w(4, 0.0);
    w[static_cast<std::size_t>(c)] = 3.0;  // a positive multiple: the same test
    ids.push_back(tests.add(w));
  }
  std::mt19937_64 rng(43);
  for (int rep = 0; rep < 4; ++rep) {
    const std::vector<double> y = test_support::simulate(d, {0.2, 1.0, 0.0}, 1.0, rng);
    const TraitFit fit = setup.fit_trait(y);
    for (int c = 0; c < 3; ++c) {
      const analysis::NullRatioTest one = analysis::null_ratio_test(setup, y, fit.estimates, c);
      const analysis::NullRatioTest sum = tests.test(ids[static_cast<std::size_t>(c)], y, fit.estimates);
      ASSERT_TRUE(one.testable && sum.testable) << c;
      EXPECT_NEAR(sum.positive, 3.0 * one.positive, 1e-9 * sum.positive + 1e-12) << c;
      EXPECT_NEAR(sum.negative, 3.0 * one.negative, 1e-9 * sum.negative + 1e-12) << c;
      EXPECT_NEAR(sum.p, one.p, 1e-9) << c;
    }
  }
}

// A report's sums given once, and one trait's parts of them (weights of lines printed 0 set to 0):
// a part is tested as the sum of its own weights, a part of no weight has no test, and weights that
// are not a part of the sum are not testable.
TEST(CombinationRatio, ATraitsPartOfASumIsTheTestOfThatSum) {
  const Design d = test_support::raw_diallel(5, 3);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  // Programs' numbering: element 0 unused, the residual last.
  const analysis::SumRatioTests sums(setup, {{0, 2, 1, 0, 0}, {0, 0, 1, 1, 0}});
  std::mt19937_64 rng(53);
  const std::vector<double> y = test_support::simulate(d, {0.3, 0.0, 0.4}, 1.0, rng);
  const TraitFit fit = setup.fit_trait(y);
  const std::vector<std::optional<analysis::NullRatioTest>> parts =
      sums.of(y, fit, {{0, 2, 0, 0, 0}, {0, 0, 1, 1, 0}});
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(parts[0] && parts[1]);
  expect_same_test(*parts[0], analysis::combination_ratio_test(setup, y, fit.estimates, {2, 0, 0, 0}));
  EXPECT_NEAR(parts[0]->p, analysis::null_ratio_test(setup, y, fit.estimates, 0).p, 1e-9);
  expect_same_test(*parts[1], analysis::combination_ratio_test(setup, y, fit.estimates, {0, 1, 1, 0}));
  const std::vector<std::optional<analysis::NullRatioTest>> whole_sums = sums.of(y, fit);
  ASSERT_TRUE(whole_sums[0]);
  expect_same_test(*whole_sums[0], analysis::combination_ratio_test(setup, y, fit.estimates, {2, 1, 0, 0}));
  const std::vector<std::optional<analysis::NullRatioTest>> odd =
      sums.of(y, fit, {{0, 0, 0, 0, 0}, {0, 1, 1, 0, 0}});
  EXPECT_FALSE(odd[0].has_value());
  ASSERT_TRUE(odd[1]);
  EXPECT_FALSE(odd[1]->testable);
}

TEST(CombinationRatio, WhatCannotBeTested) {
  const Design d = test_support::raw_diallel(5, 3);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  analysis::CombinationRatioTests tests(setup);
  EXPECT_EQ(tests.add({0.0, 0.0, 0.0, 0.0}), -1);  // no weight
  EXPECT_EQ(tests.add({1.0, 0.0, 0.0, 1.0}), -1);  // the residual
  EXPECT_EQ(tests.add({1.0, 0.0}), -1);            // the wrong size
  std::mt19937_64 rng(47);
  const std::vector<double> y = test_support::simulate(d, {0.3, 0.3, 0.3}, 1.0, rng);
  const TraitFit fit = setup.fit_trait(y);
  EXPECT_FALSE(tests.test(-1, y, fit.estimates).testable);
  std::vector<double> e = fit.estimates;
  e.back() = 0.0;
  EXPECT_FALSE(analysis::combination_ratio_test(setup, y, e, {1.0, 1.0, 0.0, 0.0}).testable);

  // Two factors with the same columns: neither alone, but their sum can be estimated and tested.
  Design twice = d;
  twice.Z.insert(twice.Z.begin() + 1, d.Z[0]);
  const ColumnModel model2 = column_model(twice);
  const CrossProducts whole2(model2);
  const MinqueSetup setup2(whole2, minque1_priors(model2));
  ASSERT_FALSE(setup2.estimable(0));
  analysis::CombinationRatioTests tests2(setup2);
  EXPECT_EQ(tests2.add({1.0, 0.0, 0.0, 0.0, 0.0}), -1);
  const int group = tests2.add({1.0, 1.0, 0.0, 0.0, 0.0});
  ASSERT_GE(group, 0);
  const std::vector<double> y2 = test_support::simulate(twice, {0.3, 0.3, 0.3, 0.3}, 1.0, rng);
  const TraitFit fit2 = setup2.fit_trait(y2);
  const analysis::NullRatioTest t2 = tests2.test(group, y2, fit2.estimates);
  ASSERT_TRUE(t2.testable);
  EXPECT_NEAR(t2.positive - t2.negative, fit2.estimates[0] + fit2.estimates[1], 1e-8 * (t2.positive + t2.negative));
  // The same data on the model with the factor once: the group's sum is that factor's test.
  const TraitFit fit1 = setup.fit_trait(y2);
  const analysis::NullRatioTest t1 = analysis::null_ratio_test(setup, y2, fit1.estimates, 0);
  EXPECT_NEAR(t2.p, t1.p, 1e-6 * std::max(t1.p, 1e-3));
}

// On spans of order 512 and more the tests reduce their spectra in single precision. Against the
// same tests reduced in double (checked against the records above): the parts of the estimate to
// 1e-5 and p to 1e-3 of itself, for components and a sum of one trait and for a covariance
// component and the phenotypic total of a trait pair. A raw diallel of 32 parents in 2 blocks has a
// span of rank 529 (1,058 for a pair).
TEST(CombinationRatio, ReducedInSinglePrecisionOnLargeSpans) {
  const Design d = test_support::raw_diallel(32, 2);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  const auto single = std::make_shared<analysis::CombinationRatioTests>(setup);
  const auto exact = std::make_shared<analysis::CombinationRatioTests>(setup);
  exact->reduce_in_double();
  ASSERT_GE(single->rank(), 512);
  ASSERT_EQ(single->reduction(single->rank()), Reduction::single_precision);
  ASSERT_EQ(single->reduction(511), Reduction::double_precision);
  const std::vector<std::vector<double>> sums = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0},
                                                 {2.0, 1.0, 0.0, 0.0}};
  auto expect_close = [](const analysis::NullRatioTest& got, const analysis::NullRatioTest& want, const char* what) {
    ASSERT_TRUE(got.testable && want.testable) << what;
    const double scale = want.positive + want.negative;
    EXPECT_NEAR(got.positive, want.positive, 1e-5 * scale) << what;
    EXPECT_NEAR(got.negative, want.negative, 1e-5 * scale) << what;
    EXPECT_NEAR(got.p, want.p, want.p >= 1e-6 ? 1e-3 * want.p : 1e-9) << what;
  };
  std::mt19937_64 rng(53);
  // A null additive component, then every component present.
  for (const std::vector<double>& variances : {std::vector<double>{0.0, 0.3, 0.5}, {0.2, 0.3, 0.5}}) {
    const std::vector<double> y = test_support::simulate(d, variances, 1.0, rng);
    const TraitFit fit = setup.fit_trait(y);
    for (const std::vector<double>& w : sums) {
      const int a = single->add(w), b = exact->add(w);
      expect_close(single->test(a, y, fit.estimates), exact->test(b, y, fit.estimates), "sum");
    }
  }
  const std::vector<double> v{0.3, 0.3, 0.5}, cov{0.0, 0.15, 0.2};
  const auto [y1, y2] = test_support::simulate_pair(d, v, v, cov, {1.0, 1.0, 0.4}, rng);
  const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
  const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
  for (const auto& [what, single_pair, exact_pair] :
       {std::tuple{"covariance of A", analysis::PairRatioReference(single, 0), analysis::PairRatioReference(exact, 0)},
        std::tuple{"phenotypic total", analysis::PairRatioReference(single, std::vector<double>{2.0, 1.0, 1.0, 1.0}),
                   analysis::PairRatioReference(exact, std::vector<double>{2.0, 1.0, 1.0, 1.0})}})
    expect_close(single_pair.test(y1, y2, a.estimates, b.estimates, c),
                 exact_pair.test(y1, y2, a.estimates, b.estimates, c), what);
}

TEST(ComponentRatioTests, FactorsLeftOutHaveNoTestAndTheOthersKeepTheirs) {
  // Three factors and the residual (programs' numbering 1..4). A factor left out gets no test and
  // adds no sum to the shared tests; every other one has the test of the full set, bit for bit,
  // in its own place.
  const Design d = test_support::missing_records(test_support::random_trial(6, 4, 2), 7);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  ASSERT_EQ(model.factors(), 3);
  std::mt19937_64 rng(53);
  const std::vector<double> y = test_support::simulate(d, {0.2, 0.5, 0.3}, 1.0, rng);
  const TraitFit fit = setup.fit_trait(y);
  const std::vector<std::optional<analysis::NullRatioTest>> all = analysis::ComponentRatioTests(setup).of(y, fit);
  ASSERT_EQ(all.size(), 5u);
  for (int c = 1; c <= 3; ++c) {
    ASSERT_TRUE(all[static_cast<std::size_t>(c)] && all[static_cast<std::size_t>(c)]->testable) << c;
    const analysis::NullRatioTest one = analysis::null_ratio_test(setup, y, fit.estimates, c - 1);
    EXPECT_NEAR(all[static_cast<std::size_t>(c)]->p, one.p, 1e-9) << c;
  }
  struct Case {
    std::vector<char> tested;
    std::vector<int> expected;  // the factors (1..3) with a test
  };
  const std::vector<Case> cases = {
      {{}, {1, 2, 3}},
      {{0, 1, 1, 1, 1}, {1, 2, 3}},
      {{0, 0, 1, 1, 1}, {2, 3}},
      {{0, 1, 0, 1, 0}, {1, 3}},
      {{0, 1, 1, 0, 1}, {1, 2}},
      {{0, 0, 0, 0, 1}, {}},
      {{0, 1}, {1}},  // short: the factors past its end are left out
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const auto shared = std::make_shared<analysis::CombinationRatioTests>(setup);
    const analysis::ComponentRatioTests tests(shared, c.tested);
    // The next sum added takes the number after the factors' own.
    EXPECT_EQ(shared->add({1.0, 1.0, 0.0, 0.0}), static_cast<int>(c.expected.size())) << k;
    const std::vector<std::optional<analysis::NullRatioTest>> out = tests.of(y, fit);
    ASSERT_EQ(out.size(), 5u) << k;
    EXPECT_FALSE(out[0] || out[4]) << k;
    for (int i = 1; i <= 3; ++i) {
      const std::optional<analysis::NullRatioTest>& got = out[static_cast<std::size_t>(i)];
      if (std::find(c.expected.begin(), c.expected.end(), i) == c.expected.end()) {
        EXPECT_FALSE(got) << k << " " << i;
        continue;
      }
      const analysis::NullRatioTest& want = *all[static_cast<std::size_t>(i)];
      ASSERT_TRUE(got) << k << " " << i;
      EXPECT_EQ(got->testable, want.testable) << k << " " << i;
      EXPECT_EQ(got->p, want.p) << k << " " << i;
      EXPECT_EQ(got->positive, want.positive) << k << " " << i;
      EXPECT_EQ(got->negative, want.negative) << k << " " << i;
      EXPECT_EQ(got->weight, want.weight) << k << " " << i;
      EXPECT_EQ(got->count, want.count) << k << " " << i;
    }
  }
}

// A batch whose work memory holds one test at a time runs the tests in two stages, each first stage
// on threads shared with the others: every test, of one trait or of a pair, has the bits of the same
// test made alone on one thread, on 1, 2, 3 and 8 threads.
TEST(RatioTestBatch, InStagesEveryTestHasTheBitsOfTheTestAlone) {
  const Design d = test_support::raw_diallel(6, 6);
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, minque1_priors(model));
  const auto tests = std::make_shared<analysis::CombinationRatioTests>(setup);
  const std::vector<std::vector<double>> sums = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.0},
                                                 {0.0, 0.0, 1.0, 0.0}, {2.0, 1.0, 0.0, 0.0}};
  std::vector<int> ids;
  for (const std::vector<double>& w : sums) ids.push_back(tests->add(w));
  std::mt19937_64 rng(71);
  const std::vector<double> v{0.3, 0.2, 0.5}, cov{0.1, 0.05, 0.2};
  const auto [y1, y2] = test_support::simulate_pair(d, v, v, cov, {1.0, 1.0, 0.4}, rng);
  const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
  const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
  const analysis::PairRatioReference pair(tests, 0);
  set_engine_threads(1);
  std::vector<analysis::NullRatioTest> alone;
  for (const auto& [y, fit] : {std::pair{&y1, &a}, std::pair{&y2, &b}})
    for (int id : ids) alone.push_back(tests->test(id, *y, fit->estimates));
  alone.push_back(pair.test(y1, y2, a.estimates, b.estimates, c));
  for (const analysis::NullRatioTest& t : alone) ASSERT_TRUE(t.testable);
  const double r = tests->rank();
  WorkMemory one_at_a_time(1.5 * 8.0 * analysis::PairRatioReference::work_matrices * r * r);
  for (const int threads : {1, 2, 3, 8}) {
    set_engine_threads(threads);
    std::vector<std::optional<analysis::NullRatioTest>> out(alone.size());
    analysis::RatioTestBatch batch;
    std::size_t k = 0;
    for (const auto& [y, fit] : {std::pair{&y1, &a}, std::pair{&y2, &b}})
      for (int id : ids) batch.add(*tests, id, *y, fit->estimates, out[k++]);
    batch.add(*tests, y1, y2, analysis::PairRatioReference::work_matrices,
              [&](const analysis::SpanSplit& s1, const analysis::SpanSplit& s2) {
                return pair.test(s1, s2, a.estimates, b.estimates, c);
              },
              out[k]);
    batch.run(one_at_a_time);
    for (std::size_t t = 0; t < alone.size(); ++t) {
      ASSERT_TRUE(out[t]) << threads << " threads, test " << t;
      EXPECT_EQ(out[t]->testable, alone[t].testable) << threads << " threads, test " << t;
      EXPECT_EQ(out[t]->p, alone[t].p) << threads << " threads, test " << t;
      EXPECT_EQ(out[t]->positive, alone[t].positive) << threads << " threads, test " << t;
      EXPECT_EQ(out[t]->negative, alone[t].negative) << threads << " threads, test " << t;
      EXPECT_EQ(out[t]->weight, alone[t].weight) << threads << " threads, test " << t;
    }
  }
  set_engine_threads(0);
}

// ---- Level and power over simulated data sets.

struct Rates {
  int at05 = 0, at01 = 0, sets = 0;
};

Rates simulate_sum(const Design& d, double prior, const std::vector<double>& variances, const std::vector<double>& w,
                   int sets, std::uint64_t seed) {
  const ColumnModel model = column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup setup(whole, priors_of(model, prior));
  analysis::CombinationRatioTests tests(setup);
  const int id = tests.add(w);
  EXPECT_GE(id, 0);
  std::mt19937_64 rng(seed);
  Rates r;
  r.sets = sets;
  for (int s = 0; s < sets; ++s) {
    const std::vector<double> y = test_support::simulate(d, variances, 1.0, rng);
    const TraitFit fit = setup.fit_trait(y);
    const analysis::NullRatioTest t = tests.test(id, y, fit.estimates);
    const double p = t.testable ? t.p : 1.0;
    r.at05 += p <= 0.05;
    r.at01 += p <= 0.01;
  }
  return r;
}

constexpr int kSets = 240;

void expect_level(const Rates& r, const char* what) {
  const auto [lo5, hi5] = test_support::binomial_band(r.sets, 0.05);
  const auto [lo1, hi1] = test_support::binomial_band(r.sets, 0.01);
  std::printf("  %s (null): p <= 0.05 in %d, p <= 0.01 in %d of %d\n", what, r.at05, r.at01, r.sets);
  EXPECT_GE(r.at05, lo5) << what;
  EXPECT_LE(r.at05, hi5) << what;
  EXPECT_GE(r.at01, lo1) << what;
  EXPECT_LE(r.at01, hi1) << what;
}

void expect_power(const Rates& r, double least, const char* what) {
  std::printf("  %s (true sum > 0): p <= 0.05 in %d of %d\n", what, r.at05, r.sets);
  EXPECT_GE(r.at05, static_cast<int>(least * r.sets)) << what;
}

TEST(CombinationRatioLevel, DiallelHeritability) {
  // Heritability B (A + D) and N (A) of six parents with selfs in six blocks, MINQUE(1); the
  // block has variance 1, the genetic components none.
  const Design d = test_support::raw_diallel(6, 6);
  expect_level(simulate_sum(d, 1.0, {0, 0, 1}, {1, 1, 0, 0}, kSets, 1201), "diallel raw, h2(B) = (A + D) / Vp");
  expect_level(simulate_sum(d, 1.0, {0, 0.5, 1}, {1, 0, 0, 0}, kSets, 1202),
               "diallel raw, h2(N) = A / Vp beside D = 0.5");
  expect_power(simulate_sum(d, 1.0, {0.5, 0, 1}, {1, 1, 0, 0}, kSets, 1203), 0.8, "diallel raw, h2(B), A = 0.5");
  // Cell means of six parents in three environments: the interaction heritability A x E.
  expect_level(simulate_sum(test_support::cell_diallel(6, 3), 1.0, {1, 0}, {0, 1, 0}, kSets, 1204),
               "diallel cell, h2(NE) = AE / Vp beside A = 1");
}

TEST(CombinationRatioLevel, SeedHeritability) {
  // MINQUE(0/1), as the seed programs estimate: the general heritability B(A+D).
  const Design d = test_support::raw_diallel(6, 6);
  expect_level(simulate_sum(d, 0.0, {0, 0, 1}, {1, 1, 0, 0}, kSets, 1301), "seed raw, h2 B(A+D)");
  expect_power(simulate_sum(d, 0.0, {0.5, 0, 1}, {1, 1, 0, 0}, kSets, 1302), 0.8, "seed raw, h2 B(A+D), A = 0.5");
  // A random trial with one record in six missing: the genotypic sum G + GL against L and e.
  const Design t = test_support::missing_records(test_support::random_trial(8, 5, 2), 6);
  expect_level(simulate_sum(t, 1.0, {0, 1, 0}, {1, 0, 1, 0}, kSets, 1303), "trial, (G + GL) / Vp, unbalanced");
}

}  // namespace
}  // namespace verdane

namespace verdane::analysis {
namespace {

// Products over more than one tile row, terms of one target added in their order: the same bits side
// by side on 4 threads as in turn on one, and the plain sums.
TEST(LowerProducts, SideBySideTheSameSumsAsInTurnAndAsThePlainProduct) {
  const int n = 300;
  std::mt19937 rng(11);
  std::normal_distribution<double> z(0.0, 1.0);
  DenseMatrix a(n, 40);
  for (double& v : a.data) v = z(rng);
  auto make = [&](bool side_by_side) {
    std::vector<DenseMatrix> c(2, DenseMatrix(n, n));
    add_lower_products({{&a, 0, 0, 30, false, 1.5, &c[0], nullptr},
                        {&a, 30, 35, 5, true, -0.5, &c[0], nullptr},
                        {&a, 10, 10, 20, false, 1.0, &c[1], nullptr}},
                       side_by_side);
    return c;
  };
  set_engine_threads(4);
  const std::vector<DenseMatrix> together = make(true);
  set_engine_threads(1);
  const std::vector<DenseMatrix> alone = make(false);
  set_engine_threads(0);
  for (std::size_t t = 0; t < 2; ++t) EXPECT_EQ(together[t].data, alone[t].data);
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      double s0 = 0.0, s1 = 0.0;
      for (int l = 0; l < 30; ++l) s0 += 1.5 * a(i, l) * a(j, l);
      for (int l = 0; l < 5; ++l) s0 -= 0.5 * (a(i, 30 + l) * a(j, 35 + l) + a(i, 35 + l) * a(j, 30 + l));
      for (int l = 10; l < 30; ++l) s1 += a(i, l) * a(j, l);
      worst = std::max({worst, std::fabs(together[0](i, j) - s0), std::fabs(together[1](i, j) - s1)});
    }
  EXPECT_LT(worst, 1e-12);
}

// The same terms into the lower triangle kept by tiles: the same bits as in the whole matrix, side
// by side on 4 threads and in turn on one.
TEST(LowerProducts, TilesHoldTheSameSumsAsTheWholeMatrix) {
  const int n = 300;
  std::mt19937 rng(12);
  std::normal_distribution<double> z(0.0, 1.0);
  DenseMatrix a(n, 40);
  for (double& v : a.data) v = z(rng);
  DenseMatrix whole(n, n);
  add_lower_products({{&a, 0, 0, 30, false, 1.5, &whole, nullptr}, {&a, 30, 35, 5, true, -0.5, &whole, nullptr}}, false);
  for (const int threads : {4, 1}) {
    set_engine_threads(threads);
    LowerTiles tiles(n, product_tile);
    add_lower_products({{&a, 0, 0, 30, false, 1.5, nullptr, &tiles}, {&a, 30, 35, 5, true, -0.5, nullptr, &tiles}},
                       threads > 1);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) ASSERT_EQ(tiles(i, j), whole(i, j)) << threads << " threads: " << i << ", " << j;
  }
  set_engine_threads(0);
}

// Columns that are 0 from a row on (their reach): a tile whose rows all lie below the reach of a
// term's leading columns leaves them out, and a product of columns reads the rows they reach. Where
// the short columns lead, come between long ones and trail, for a factor and a pair, against the
// plain sums; the tiles the same as the whole matrix.
TEST(LowerProducts, ColumnsLeftOutBelowTheirReachAddTheSameSums) {
  const int n = 600, columns = 60;
  std::mt19937 rng(14);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_int_distribution<int> row(0, n);
  // Leading columns that end at a tile's first row, one past it, and one short of it.
  std::vector<int> reach = {0, 256, 257, 10, 512, 513, 255, 100, 511, 300};
  for (int l = 10; l < columns; ++l) reach.push_back(l < 20 ? 10 * l : l % 3 == 0 ? n : row(rng));
  DenseMatrix a(n, columns);
  for (int l = 0; l < columns; ++l)
    for (int i = 0; i < reach[static_cast<std::size_t>(l)]; ++i) a(i, l) = z(rng);
  DenseMatrix whole(n, n);
  LowerTiles tiles(n, product_tile);
  const std::vector<LowerProduct> terms = {{&a, 0, 0, 40, false, 1.5, &whole, nullptr, &reach},
                                           {&a, 40, 50, 10, true, -0.5, &whole, nullptr, &reach},
                                           {&a, 0, 0, 40, false, 1.5, nullptr, &tiles, &reach},
                                           {&a, 40, 50, 10, true, -0.5, nullptr, &tiles, &reach}};
  add_lower_products(terms, false);
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      double want = 0.0;
      for (int l = 0; l < 40; ++l) want += 1.5 * a(i, l) * a(j, l);
      for (int l = 0; l < 10; ++l) want -= 0.5 * (a(i, 40 + l) * a(j, 50 + l) + a(i, 50 + l) * a(j, 40 + l));
      worst = std::max(worst, std::fabs(whole(i, j) - want));
      ASSERT_EQ(tiles(i, j), whole(i, j)) << i << ", " << j;
    }
  EXPECT_LT(worst, 1e-12);
  DenseMatrix b(n, n), made(n, 12);
  for (double& v : b.data) v = z(rng);
  multiply_columns(b, a, 10, 10, made, 2, 200);  // columns 10..19 of a reach row 190 at most
  worst = 0.0;
  for (int c = 0; c < 10; ++c)
    for (int i = 0; i < n; ++i) {
      double want = 0.0;
      for (int k = 0; k < n; ++k) want += b(i, k) * a(k, 10 + c);
      worst = std::max(worst, std::fabs(made(i, c + 2) - want));
    }
  EXPECT_LT(worst, 1e-12);
}

// The basis of a span kept by its rows that are not 0: the rows of the columns taken hold an upper
// triangular matrix in the order taken, the other rows 0; T'v and T b are the plain products with
// that T, to the bit (each entry summed in the plain product's order).
TEST(SpanBasis, HoldsTheRowsOfTheColumnsTakenAndMultipliesAsThePlainMatrix) {
  const int n = 9;
  const std::vector<int> taken = {6, 2, 8, 0, 5};
  const int r = static_cast<int>(taken.size());
  std::mt19937 rng(13);
  std::normal_distribution<double> z(0.0, 1.0);
  SpanBasis basis(n, taken);
  DenseMatrix T(n, r);
  for (int a = 0; a < r; ++a)
    for (int k = 0; k <= a; ++k) T(taken[static_cast<std::size_t>(k)], a) = basis.entry(k, a) = z(rng);
  for (int a = 0; a < r; ++a)
    for (int i = 0; i < n; ++i) EXPECT_EQ(basis(i, a), T(i, a)) << i << ", " << a;
  std::vector<double> v(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(r));
  for (double& x : v) x = z(rng);
  for (double& x : b) x = z(rng);
  std::vector<double> tv(static_cast<std::size_t>(r), 0.0), tb(static_cast<std::size_t>(n), 0.0);
  for (int a = 0; a < r; ++a)
    for (int i = 0; i < n; ++i) tv[static_cast<std::size_t>(a)] += T(i, a) * v[static_cast<std::size_t>(i)];
  for (int a = 0; a < r; ++a)
    for (int i = 0; i < n; ++i) tb[static_cast<std::size_t>(i)] += T(i, a) * b[static_cast<std::size_t>(a)];
  EXPECT_EQ(basis.transposed_times(v), tv);
  EXPECT_EQ(basis.times(b), tb);
  for (int i : {1, 3, 4, 7}) EXPECT_EQ(tb[static_cast<std::size_t>(i)], 0.0);
}

}  // namespace
}  // namespace verdane::analysis
