// The variance-ratio test of a model with a covariance pair, on the column-space core against the
// dense computation over the records: the null covariance V0 holds the pair within +-1
// correlation of the two factors' estimates, and takes it as 0 beside a component of the pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"
#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"

namespace verdane {
namespace {

using test_support::Matrix;

TEST(PairRatioTest, TheCoreSplitsTheEstimateAsTheDenseComputationWithThePairHeldWithinItsBound) {
  // Records of 6 parents as female (factor A) and as male (factor B, the pair A.B: the same
  // parent's levels), and their crosses (factor C, unordered pairs), in 2 environments (fixed),
  // with unequal counts.
  const int parents = 6, E = 2;
  std::vector<int> female, male, environment;
  for (int e = 0; e < E; ++e)
    for (int f = 0; f < parents; ++f)
      for (int m = 0; m < parents; ++m)
        if (f != m && (f + 2 * m + e) % 5 != 0) {
          female.push_back(f);
          male.push_back(m);
          environment.push_back(e);
        }
  const int N = static_cast<int>(female.size());
  ColumnModel model(N);
  const int crosses = parents * (parents - 1) / 2;
  auto cross = [&](int f, int m) {
    const int i = std::min(f, m), j = std::max(f, m);
    return i * parents - i * (i + 1) / 2 + (j - i - 1);
  };
  const int a = model.add_factor(parents), b = model.add_factor(parents), cr = model.add_factor(crosses);
  model.add_covariance(a, b);
  int first = 0;
  for (int e = 0; e < E; ++e) {
    int count = 0;
    for (int r = 0; r < N; ++r) count += environment[static_cast<std::size_t>(r)] == e;
    model.add_fixed_block(first, count);
    first += count;
  }
  Matrix Za = test_support::zeros(N, parents), Zb = test_support::zeros(N, parents),
         Zc = test_support::zeros(N, crosses), X = test_support::zeros(N, E);
  for (int r = 0; r < N; ++r) {
    model.add_entry(a, female[static_cast<std::size_t>(r)], r);
    model.add_entry(b, male[static_cast<std::size_t>(r)], r);
    const int k = cross(female[static_cast<std::size_t>(r)], male[static_cast<std::size_t>(r)]);
    model.add_entry(cr, k, r);
    Zc[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = 1.0;
    Za[static_cast<std::size_t>(r)][static_cast<std::size_t>(female[static_cast<std::size_t>(r)])] = 1.0;
    Zb[static_cast<std::size_t>(r)][static_cast<std::size_t>(male[static_cast<std::size_t>(r)])] = 1.0;
    X[static_cast<std::size_t>(r)][static_cast<std::size_t>(environment[static_cast<std::size_t>(r)])] = 1.0;
  }
  model.finish();
  // MINQUE(1) priors: the factors and the residual 1, the pair 0.
  const std::vector<double> priors = {1.0, 1.0, 1.0, 0.0, 1.0};
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, priors);
  const test_support::DenseMinque dense({Za, Zb, Zc}, {{0, 1}}, X, {1.0, 1.0, 1.0, 1.0});
  std::mt19937_64 rng(24);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> y;
  for (int r = 0; r < N; ++r) y.push_back(10.0 + 3.0 * environment[static_cast<std::size_t>(r)] + z(rng));
  // Estimates (A, B, C, A.B, residual): the pair far and a little above and below
  // sqrt(theta_A theta_B) = 0.6, within it, and beside a negative factor (bound 0).
  const std::vector<std::vector<double>> estimates = {{0.9, 0.4, 0.7, 1.5, 1.2},
                                                      {0.9, 0.4, 0.7, -1.5, 1.2},
                                                      {0.9, 0.4, 0.7, 0.7, 1.2},
                                                      {0.9, 0.4, 0.7, -0.7, 1.2},
                                                      {0.9, 0.4, 0.7, 0.25, 1.2},
                                                      {-0.3, 0.4, 0.7, 0.5, 1.2}};
  int compared = 0;
  for (const std::vector<double>& theta : estimates)
    for (int c : {a, b, cr}) {
      SCOPED_TRACE("pair " + std::to_string(theta[3]) + " component " + std::to_string(c));
      const analysis::NullRatioTest core = analysis::null_ratio_test(fit, y, theta, c);
      const test_support::DenseRatio want = dense.ratio(y, c, theta);
      ASSERT_TRUE(core.testable);
      EXPECT_NEAR(core.positive, want.positive, 1e-8 * (want.positive + want.negative));
      EXPECT_NEAR(core.negative, want.negative, 1e-8 * (want.positive + want.negative));
      const double p = test_support::ratio_p(want);
      EXPECT_NEAR(core.p, p, 1e-6 * p);
      ++compared;
    }
  EXPECT_EQ(compared, 18);
}

}  // namespace
}  // namespace verdane
