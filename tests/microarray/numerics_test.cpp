// Probabilities, jackknife blocks, ranks and the number format of the microarray program.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mixedmodel/tails.h"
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

double two_tail(double t, int df) { return verdane::two_tail_t_pvalue(df, t).value; }

}  // namespace

// The jackknife p-values come from the engine's t tail; the reports print them, also far in the
// tail, with six digits.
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
  for (const auto& c : cases) EXPECT_NEAR(two_tail(c.t, c.df), c.expected, 2e-6) << c.t << " " << c.df;
  EXPECT_LT(two_tail(1e4, 4), 1e-10);
  EXPECT_EQ(two_tail(0.0f, 3), 1.0);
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
    EXPECT_GT(two_tail(c.t, c.df), 0) << c.t << " " << c.df;
    EXPECT_NEAR(two_tail(c.t, c.df), expected, 1e-5 * expected) << c.t << " " << c.df;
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

TEST(MicroarrayNumerics, NumbersUseSixSignificantDigits) {
  EXPECT_EQ(format_g(0.000123456789), "0.000123457");
  EXPECT_EQ(format_g(1234567.0), "1.23457e+06");
  EXPECT_EQ(format_g(0.00005), "5e-05");
  EXPECT_EQ(format_g(2.50), "2.5");
}
