// Matrix, probability and counting routines of the microarray program.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tools/microarray/numerics.h"

using namespace verdane::microarray;

namespace {

// Two-tailed t probability in closed form for 1 and 3 degrees of freedom.
double two_tailed_df1(double t) { return 1 - 2 / std::numbers::pi * std::atan(std::fabs(t)); }
double two_tailed_df3(double t) {
  const double u = std::fabs(t) / std::sqrt(3.0);
  return 1 - 2 / std::numbers::pi * (std::atan(u) + u / (1 + u * u));
}

// P(|T| >= t) = 2 * integral of the t density from t to infinity, by Simpson's rule after the
// substitution s = t / u (u in (0, 1]); accurate relative to the value also far in the tail.
double two_tailed_by_quadrature(double t, int df) {
  const double nu = df;
  const double log_c = std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2) - 0.5 * std::log(nu * std::numbers::pi);
  auto integrand = [&](double u) {
    if (u == 0) return 0.0;
    const double s = t / u;
    return std::exp(log_c - (nu + 1) / 2 * std::log1p(s * s / nu)) * t / (u * u);
  };
  const int intervals = 20000;
  const double h = 1.0 / intervals;
  double sum = integrand(0) + integrand(1);
  for (int i = 1; i < intervals; ++i) sum += (i % 2 ? 4 : 2) * integrand(i * h);
  return 2 * sum * h / 3;
}

}  // namespace

TEST(MicroarrayNumerics, TProbabilityMatchesClosedForms) {
  struct Case {
    double t;
    int df;
    double expected;
  };
  const Case cases[] = {
      {0.0, 5, 1.0},
      {1.0, 1, two_tailed_df1(1.0)},
      {6.3, 1, two_tailed_df1(6.3)},
      {0.7, 3, two_tailed_df3(0.7)},
      {4.5, 3, two_tailed_df3(4.5)},
      {2.0, 10, 0.073388},  // published table value
  };
  for (const auto& c : cases) EXPECT_NEAR(t_probability(c.t, c.df), c.expected, 2e-6) << c.t << " " << c.df;
  EXPECT_LT(t_probability(1e4, 4), 1e-10);
  EXPECT_EQ(t_probability(0.0f, 3), 1.0);
}

TEST(MicroarrayNumerics, TProbabilityKeepsItsRelativeAccuracyInTheFarTail) {
  // Highly significant effects get p-values far below the marks' thresholds; they are printed
  // with six digits and must not collapse to 0.
  struct Case {
    float t;
    int df;
  };
  const Case cases[] = {{3, 2}, {12, 7}, {8, 40}, {20, 15}, {50, 7}, {12, 40}};
  for (const auto& c : cases) {
    const double expected = two_tailed_by_quadrature(c.t, c.df);
    EXPECT_GT(t_probability(c.t, c.df), 0) << c.t << " " << c.df;
    EXPECT_NEAR(t_probability(c.t, c.df), expected, 1e-5 * expected) << c.t << " " << c.df;
  }
}

TEST(MicroarrayNumerics, JackknifeBlocksCountOnlyBlocksThatDeleteSomething) {
  // Ranks 1..5 in blocks of 2: {1,2}, {3,4}, {5}.
  auto arrays = count_blocks({1, 2, 3, 4, 5}, 2);
  EXPECT_EQ(arrays.count, 3);
  EXPECT_EQ(arrays.sizes, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(arrays.block_of, (std::vector<int>{1, 1, 2, 2, 3}));
  // Replications 1, 3, 3: number 2 deletes nothing and makes no sample.
  auto reps = count_levels({1, 3, 3});
  EXPECT_EQ(reps.count, 2);
  EXPECT_EQ(reps.sizes, (std::vector<int>{1, 2}));
  EXPECT_EQ(reps.block_of, (std::vector<int>{1, 2, 2}));
}

TEST(MicroarrayNumerics, RecodeToRanksNumbersFromTheSmallestCode) {
  std::vector<int> codes{9, 2, 5, 2};
  EXPECT_EQ(recode_to_ranks(codes), (std::vector<int>{2, 5, 9}));
  EXPECT_EQ(codes, (std::vector<int>{3, 1, 2, 1}));
}

TEST(MicroarrayNumerics, GaussJordanInvertsAndRefusesASingularMatrix) {
  Matrix a(2, 2);
  a(0, 0) = 4, a(0, 1) = 1, a(1, 0) = 2, a(1, 1) = 3;  // inverse = [3 -1; -2 4] / 10
  ASSERT_TRUE(gauss_jordan_inverse(a));
  EXPECT_NEAR(a(0, 0), 0.3, 1e-6);
  EXPECT_NEAR(a(0, 1), -0.1, 1e-6);
  EXPECT_NEAR(a(1, 0), -0.2, 1e-6);
  EXPECT_NEAR(a(1, 1), 0.4, 1e-6);
  Matrix s(2, 2);
  s(0, 0) = 1, s(0, 1) = 2, s(1, 0) = 2, s(1, 1) = 4.0000001f;
  EXPECT_FALSE(gauss_jordan_inverse(s));
}

TEST(MicroarrayNumerics, LuSolveDetectsRankDeficiencyRelativeToScale) {
  Matrix a(3, 3);
  const float rows[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a(i, j) = rows[i][j];
  std::vector<double> b{3, 5, 5};  // x = (1, 1, 1)
  ASSERT_TRUE(lu_solve(a, b));
  for (double x : b) EXPECT_NEAR(x, 1.0, 1e-9);

  // Two equal rows at a large scale: rounding leaves a tiny pivot, which is no inverse.
  Matrix c(3, 3);
  const float big[3][3] = {{3e6f, 1e6f, 2e6f}, {1e6f, 5e6f, 1e6f}, {3e6f, 1e6f, 2e6f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c(i, j) = big[i][j];
  std::vector<double> rhs{1, 2, 3};
  EXPECT_FALSE(lu_solve(c, rhs));
  EXPECT_EQ(rhs, (std::vector<double>{1, 2, 3}));
  // A row of rounding noise (a component absorbed by the fixed part) is no equation either,
  // though it is well scaled against itself.
  Matrix noise(3, 3);
  const float noisy[3][3] = {{3.2e-14f, 1.8e-14f, 4.4e-15f}, {1.8e-14f, 5, 1}, {4.4e-15f, 1, 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) noise(i, j) = noisy[i][j];
  std::vector<double> noise_rhs{1e-14, 6, 4};
  EXPECT_FALSE(lu_solve(noise, noise_rhs));
  EXPECT_EQ(noise_rhs, (std::vector<double>{1e-14, 6, 4}));
  Matrix zero_row(2, 2);
  zero_row(0, 0) = 1;
  std::vector<double> two{1, 1};
  EXPECT_FALSE(lu_solve(zero_row, two));
}

TEST(MicroarrayNumerics, GeneralizedInverseDropsSmallSingularValues) {
  // diag(3, 0) -> diag(1/3, 0); the rank-one matrix [1 1; 1 1] -> [1 1; 1 1] / 4.
  Matrix d(2, 2);
  d(0, 0) = 3;
  Matrix gd = svd_ginverse(d);
  EXPECT_NEAR(gd(0, 0), 1.0 / 3, 1e-6);
  EXPECT_NEAR(gd(1, 1), 0, 1e-9);
  Matrix ones(2, 2, 1);
  Matrix g1 = svd_ginverse(ones);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(g1(i, j), 0.25, 1e-6);
  // A value below 1e-5 of the largest is dropped; a zero matrix gives a zero matrix.
  Matrix tiny(2, 2);
  tiny(0, 0) = 1, tiny(1, 1) = 1e-6f;
  EXPECT_NEAR(svd_ginverse(tiny)(1, 1), 0, 1e-12);
  Matrix z(2, 2);
  EXPECT_EQ(svd_ginverse(z)(0, 0), 0);
}

TEST(MicroarrayNumerics, NumbersUseSixSignificantDigits) {
  EXPECT_EQ(format_g(0.000123456789), "0.000123457");
  EXPECT_EQ(format_g(1234567.0), "1.23457e+06");
  EXPECT_EQ(format_g(0.00005), "5e-05");
  EXPECT_EQ(format_g(2.50), "2.5");
}
