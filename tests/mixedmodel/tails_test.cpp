// Tail probabilities by the finite series against published values and numeric integration;
// significance marks and the "not testable" result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mixedmodel/chi_square_mix.h"
#include "mixedmodel/tails.h"
#include "support.h"
#include "tests/common/dense.h"

namespace verdane {
namespace {

// P(F(m, n) > f) = I_x(n/2, m/2) with x = n / (n + m f), by Simpson's rule on the beta density
// after s = u^2 (smooth at 0 for a = 1/2).
double f_tail_by_integration(int n, int m, double f) {
  const double a = n / 2.0, b = m / 2.0;
  const double x = n / (n + m * f);
  const double log_beta = std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
  const double top = std::sqrt(x);
  const int steps = 200000;
  const double h = top / steps;
  auto g = [&](double u) {
    if (u <= 0) return a == 0.5 ? 2.0 * std::pow(1.0, b - 1) : 0.0;
    return 2.0 * std::pow(u, 2 * a - 1) * std::pow(1 - u * u, b - 1);
  };
  double s = g(0) + g(top);
  for (int i = 1; i < steps; ++i) s += (i % 2 ? 4.0 : 2.0) * g(i * h);
  return s * h / 3.0 / std::exp(log_beta);
}

TEST(TailProbability, PublishedTValues) {
  struct Case {
    int df;
    double t, p;
  };
  const Case cases[] = {
      {10, 2.0, 0.036694}, {10, -2.0, 0.963306}, {1, 1.0, 0.25},
      {5, 2.015, 0.05},   // tables: t(0.95; 5) = 2.015
      {20, 2.528, 0.01},  // t(0.99; 20) = 2.528
      {30, 1.310, 0.10},  // t(0.90; 30) = 1.310
  };
  for (const Case& c : cases) {
    const PValue p = one_tail_t_pvalue(c.df, c.t);
    ASSERT_TRUE(p.testable);
    EXPECT_NEAR(p.value, c.p, 5e-6 + 2e-4 * (c.df != 10 && c.df != 1)) << c.df << " " << c.t;
  }
  EXPECT_NEAR(two_tail_t_pvalue(10, -2.0).value, 0.073388, 1e-6);
  EXPECT_NEAR(two_tail_t_pvalue(1, 1.0).value, 1 - (2 / M_PI) * std::atan(1.0), 1e-9);
  for (int df = 1; df <= 40; ++df) EXPECT_NEAR(one_tail_t_pvalue(df, 0.0).value, 0.5, 1e-9) << df;
}

TEST(TailProbability, FTailOfTwoNumeratorDegreesIsAPowerOfX) {
  for (double x : {0.05, 0.3, 0.5, 0.77, 1.0}) {
    EXPECT_NEAR(tf_probability(2, 2, x).value, x, 1e-12);
    EXPECT_NEAR(tf_probability(4, 2, x).value, x * x, 1e-12);
    EXPECT_NEAR(tf_probability(6, 2, x).value, x * x * x, 1e-12);
  }
  EXPECT_NEAR(tf_probability(2, 2, 2 / 4.6).value, 0.434783, 1e-6);
}

TEST(TailProbability, SeriesAgreesWithNumericIntegration) {
  for (int n : {1, 2, 3, 4, 7, 12, 25}) {
    for (int m : {1, 2, 3, 5, 8}) {
      for (double f : {0.3, 1.0, 2.5, 6.0}) {
        const double x = n / (n + m * f);
        const PValue series = tf_probability(n, m, x);
        ASSERT_TRUE(series.testable);
        EXPECT_NEAR(series.value, f_tail_by_integration(n, m, f), 1e-6) << n << " " << m << " " << f;
      }
    }
  }
  // t as F(1, df).
  for (int df : {1, 2, 3, 9, 30}) {
    for (double t : {0.5, 1.7, 3.2}) {
      EXPECT_NEAR(one_tail_t_pvalue(df, t).value, f_tail_by_integration(df, 1, t * t) / 2, 1e-6) << df << " " << t;
    }
  }
}

std::string g3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// The far tail: where the series cancels (and the ten-decimal constants alone make it negative
// at x = 0), the p-value still agrees with the integral of the density to the printed digits,
// and stays within [0, 1].
TEST(TailProbability, FarTailAgreesWithNumericIntegration) {
  for (int df : {1, 2, 3, 5, 8, 15, 30, 60, 200, 1000}) {
    for (double t : {3.0, 4.5, 6.0, 10.0, 20.0, 50.0, 300.0}) {
      const double expected = f_tail_by_integration(df, 1, t * t);  // P(|T| > t)
      if (expected < 1e-290) continue;
      const PValue two = two_tail_t_pvalue(df, t);
      const PValue one = one_tail_t_pvalue(df, t);
      ASSERT_TRUE(two.testable && one.testable);
      // Where the series is kept (p >= 1e-4) it carries an absolute error of about 5e-11 (its
      // ten-decimal constants); in the far tail the error is relative.
      const double tol = expected < 1e-4 ? 1e-7 * expected : 1e-7 * expected + 1e-10;
      EXPECT_NEAR(two.value, expected, tol) << df << " " << t;
      EXPECT_EQ(g3(two.value), g3(expected)) << df << " " << t;
      EXPECT_NEAR(one.value, expected / 2, tol) << df << " " << t;
      EXPECT_NEAR(one_tail_t_pvalue(df, -t).value, 1 - expected / 2, 1e-10) << df << " " << t;
    }
  }
  // The case that the series alone returns as 0 (true value about 3.5e-12).
  const double expected = f_tail_by_integration(15, 1, 400.0);
  EXPECT_GT(expected, 3e-12);
  EXPECT_LT(expected, 4e-12);
  EXPECT_NEAR(two_tail_t_pvalue(15, 20.0).value, expected, 1e-7 * expected);
}

TEST(TailProbability, FarTailClosedForms) {
  // df = 1: P(|T| > t) = (2/pi) atan(1/t); df = 2: P(|T| > t) = 2 / (r (r + t)), r = sqrt(t^2 + 2).
  for (double t : {1e2, 1e4, 1e6, 1e9, 1e15}) {
    const double cauchy = 2 / M_PI * std::atan(1 / t);
    EXPECT_NEAR(two_tail_t_pvalue(1, t).value, cauchy, cauchy < 1e-4 ? 1e-9 * cauchy : 1e-10) << t;
    const double r = std::sqrt(t * t + 2);
    const double two = 2 / (r * (r + t));
    EXPECT_NEAR(two_tail_t_pvalue(2, t).value, two, two < 1e-4 ? 1e-9 * two : 1e-10) << t;
  }
  // x = 0 (t so large that t^2 overflows): the series gives -5e-11 for odd degrees; the p-value is 0.
  EXPECT_LT(tf_series(15, 1, 0.0), 0.0);
  for (int df : {1, 2, 7, 15, 40}) {
    const PValue p = two_tail_t_pvalue(df, 1e200);
    ASSERT_TRUE(p.testable);
    EXPECT_EQ(p.value, 0.0) << df;
    EXPECT_EQ(one_tail_t_pvalue(df, -1e200).value, 1.0) << df;
  }
}

// The F tail with two numerator degrees of freedom is a power, P(F(2, n) > f) = (1 + 2 f / n)^(-n/2):
// the upper tail is taken directly at every size of f, never as 1 less the lower tail.
TEST(TailProbability, FTailAtExtremeStatisticsAgainstItsClosedForm) {
  for (int n : {1, 3, 7, 20, 60})
    for (double f : {10.0, 1e3, 1e6, 1e9, 1e12}) {
      const double exact = std::exp(-0.5 * n * std::log1p(2.0 * f / n));
      if (exact < 1e-300) continue;
      const PValue p = tf_probability(n, 2, n / (n + 2.0 * f));
      ASSERT_TRUE(p.testable);
      EXPECT_NEAR(p.value, exact, exact < 1e-4 ? 1e-9 * exact : 1e-10) << n << " " << f;
    }
  // t with 3 degrees of freedom: P(T > t) = 1/2 - (atan(u) + u / (1 + u^2)) / pi, u = t / sqrt(3),
  // written for large t as (atan(1/u) - u / (1 + u^2)) / pi, both terms near 1/u; at t = 1e4 the
  // tail is 1.1e-12, far below what 1 less the lower tail keeps.
  for (double t : {50.0, 1e3, 1e4}) {
    const double u = t / std::sqrt(3.0);
    // atan(1/u) - u/(1+u^2) = 2/(3u^3) - 4/(5u^5) + 6/(7u^7) - ..., summed here.
    double exact = 0.0, power = 1.0 / (u * u * u);
    for (int k = 1; k < 30; ++k, power /= -(u * u)) exact += 2.0 * k / (2.0 * k + 1.0) * power;
    exact /= M_PI;
    EXPECT_NEAR(one_tail_t_pvalue(3, t).value, exact, 1e-8 * exact) << t;
  }
}

// Every p-value is a probability, wherever the series or the fallback gives it.
TEST(TailProbability, AlwaysAProbability) {
  for (int n = 1; n <= 61; n += 3)
    for (int m = 1; m <= 9; ++m)
      for (int k = 0; k <= 200; ++k) {
        const double x = k / 200.0;
        const PValue p = tf_probability(n, m, x);
        ASSERT_TRUE(p.testable);
        EXPECT_FALSE(std::isnan(p.value));
        EXPECT_GE(p.value, 0.0) << n << " " << m << " " << x;
        EXPECT_LE(p.value, 1.0) << n << " " << m << " " << x;
      }
  for (int df : {1, 4, 9, 1000})
    for (double t : {-1e300, -40.0, -1.0, 0.0, 1e-300, 2.0, 40.0, 1e300}) {
      const PValue one = one_tail_t_pvalue(df, t);
      const PValue two = two_tail_t_pvalue(df, t);
      EXPECT_TRUE(one.value >= 0.0 && one.value <= 1.0) << df << " " << t;
      EXPECT_TRUE(two.value >= 0.0 && two.value <= 1.0) << df << " " << t;
    }
}

// Where the series is kept (p >= 1e-4) it is the series itself; near the switch both forms agree.
TEST(TailProbability, SeriesKeptAboveTheFarTail) {
  for (int df : {3, 10, 24})
    for (double t : {0.4, 1.5, 2.5, 3.5}) {
      const double x = df / (t * t + df);
      const double series = tf_series(df, 1, x);
      if (series < 1e-4) continue;
      EXPECT_EQ(tf_probability(df, 1, x).value, series) << df << " " << t;
    }
  for (int df : {1, 4, 9, 30})
    for (double q : {2e-4, 1e-4, 5e-5}) {
      // x where the two-tailed probability is near q: bisection on the fallback.
      double lo = 0, hi = 1;
      for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (regularized_beta(mid, df / 2.0, 0.5) < q ? lo : hi) = mid;
      }
      EXPECT_NEAR(tf_series(df, 1, lo), regularized_beta(lo, df / 2.0, 0.5), 1e-9) << df << " " << q;
    }
}

TEST(TailProbability, UntestableInputsGiveNoPValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int df;
    double t;
  };
  for (const Case& c : {Case{0, 1.0}, Case{-3, 1.0}, Case{5, inf}, Case{5, -inf}, Case{5, nan}}) {
    EXPECT_FALSE(one_tail_t_pvalue(c.df, c.t).testable) << c.df << " " << c.t;
    EXPECT_FALSE(two_tail_t_pvalue(c.df, c.t).testable);
    EXPECT_EQ(significance_of(one_tail_t_pvalue(c.df, c.t)), Significance::not_testable);
  }
  EXPECT_FALSE(tf_probability(0, 1, 0.5).testable);
  EXPECT_FALSE(tf_probability(3, 0, 0.5).testable);
  EXPECT_FALSE(tf_probability(3, 1, 1.5).testable);
  EXPECT_FALSE(tf_probability(3, 1, nan).testable);
}

// ---- The tail of a weighted sum of chi-squares, exact where the printed digits need it.

// P(a X + sum_k w_k Y_k > 0) for independent X ~ chi2_m and Y_k ~ chi2_2 with distinct weights w
// (some negative): by partial fractions the Y part R has P(R <= -s) = sum_{w_k < 0} A_k
// exp(-s / (2 |w_k|)) for s >= 0, A_k = prod_{j != k} 1 / (1 - w_j / w_k), and
// E exp(-a X / (2 |w|)) = (1 + a / |w|)^(-m/2).
double exponential_mix_upper_tail(double a, int m, const std::vector<double>& w) {
  double below = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (w[k] > 0.0) continue;
    double A = 1.0;
    for (std::size_t j = 0; j < w.size(); ++j)
      if (j != k) A /= 1.0 - w[j] / w[k];
    below += A * std::pow(1.0 + a / std::fabs(w[k]), -0.5 * m);
  }
  return 1.0 - below;
}

// The mark of a p-value.
Significance mark(double p) { return significance_of(PValue::of(p)); }

TEST(ChiSquareMix, TwoMeanSquaresGiveTheirFTest) {
  // A component whose estimate is the difference of its mean square (3 degrees of freedom) and
  // that of its error stratum (87), as for the interaction of a balanced trial: under H0 the ratio
  // test is P(chi2_3 / 3 - F chi2_87 / 87 >= 0) = P(F(3, 87) >= F). The weights come as
  // eigenvalues, equal to their rounding; F just on either side of the 0.10, 0.05 and 0.01 points
  // (2.14783, 2.70940, 4.01503) must give the exact p and its mark.
  for (double point : {2.14783206553657, 2.70940214478401, 4.01503230551940})
    for (double side : {0.998, 1.0, 1.002}) {
      const double F = point * side;
      std::vector<double> weight, count;
      for (int k = 0; k < 3; ++k) weight.push_back(1.0 / 3.0 * (1.0 + 1e-14 * k));
      for (int k = 0; k < 87; ++k) weight.push_back(-F / 87.0 * (1.0 - 1e-14 * k));
      count.assign(weight.size(), 1.0);
      const double exact = f_tail_by_integration(87, 3, F);
      const double p = chi_square_mix_upper_tail(weight, count, 0.0);
      EXPECT_NEAR(p / exact, 1.0, 1e-6) << "F " << F;
      if (side != 1.0) {
        EXPECT_EQ(mark(p), mark(exact)) << "F " << F;
      }
      // Imhof's inversion on its own gives it too.
      const InvertedTail inverted = imhof_upper_tail({1.0 / 3.0, -F / 87.0}, {3.0, 87.0}, 0.0, 1e-12);
      ASSERT_TRUE(inverted.settled);
      EXPECT_NEAR(inverted.p, exact, 1e-9) << "F " << F;
      EXPECT_LE(inverted.error, 1e-11);
    }
}

TEST(ChiSquareMix, ThousandsOfDistinctWeightsAgainstTheirFTail) {
  // Weights spread by 1e-5 about 1/3 (3 of them) and -F/2000 (2000): too far apart to be taken as
  // one, so the inversion sums 2003 of them; their tail is that of F(3, 2000) to within the
  // spread's second order. One weight of multiplicity 28000 (the residual space of a large data set).
  for (double F : {1.0, 2.6, 3.8, 6.0}) {
    std::vector<double> weight, count(2003, 1.0);
    for (int k = 0; k < 3; ++k) weight.push_back(1.0 / 3.0 * (1.0 + 1e-5 * (k - 1)));
    for (int k = 0; k < 2000; ++k) weight.push_back(-F / 2000.0 * (1.0 + 1e-5 * (k - 999.5) / 999.5));
    const double exact = test_support::f_upper_tail_even(3, 2000, F);
    EXPECT_NEAR(chi_square_mix_upper_tail(weight, count, 0.0) / exact, 1.0, 1e-4) << "F " << F;
    const InvertedTail large = imhof_upper_tail({1.0 / 3.0, -F / 28000.0}, {3.0, 28000.0}, 0.0, 1e-10 * exact);
    ASSERT_TRUE(large.settled);
    EXPECT_NEAR(large.p / test_support::f_upper_tail_even(3, 28000, F), 1.0, 1e-7) << "F " << F;
  }
}

TEST(ChiSquareMix, ComponentOfOneDegreeAgainstAMixOfMeanSquares) {
  // A component of a factor with two levels tested against three mean squares, as in a trial of
  // years, locations and treatments: its estimate is MS_T - MS_TY - MS_TL + MS_TYL with MS_T on 1
  // degree of freedom (mean 4 under H0) and the others on 2 (means 3, 2 and 1). The ratio test
  // scales the negative weights by f; its exact tail is the closed form above.
  auto exact = [](double f) { return exponential_mix_upper_tail(4.0, 1, {0.5, -1.5 * f, -1.0 * f}); };
  auto tail = [](double f) {
    // As eigenvalues: the chi2_2 terms as two equal weights each.
    return chi_square_mix_upper_tail({4.0, 0.5, 0.5, -1.5 * f, -1.5 * f, -f, -f}, std::vector<double>(7, 1.0), 0.0);
  };
  for (double f : {0.3, 1.0, 2.0, 5.0, 12.0, 40.0, 150.0, 600.0, 3000.0}) {
    const double p = exact(f);
    ASSERT_GT(p, 1e-7);
    EXPECT_NEAR(tail(f) / p, 1.0, 1e-3) << "f " << f << " exact " << p;
  }
  // Just on either side of the 0.10, 0.05 and 0.01 points the mark is that of the exact p.
  for (double level : {0.10, 0.05, 0.01}) {
    double lo = 1.0, hi = 1e4;  // exact(f) falls as f grows
    for (int it = 0; it < 200; ++it) {
      const double mid = std::sqrt(lo * hi);
      (exact(mid) > level ? lo : hi) = mid;
    }
    for (double side : {0.995, 1.005}) {
      const double f = lo * side;
      EXPECT_NE(exact(f) > level, side > 1.0);
      EXPECT_EQ(mark(tail(f)), mark(exact(f))) << "level " << level << " side " << side;
      EXPECT_NEAR(tail(f) / exact(f), 1.0, 1e-3);
    }
  }
  // Far in the tail, where Imhof's inversion no longer keeps 1e-4 of p, the tail is still exact
  // (the closed form, 1 less a sum near 1, keeps about 2e-5 of p here).
  const double far = 1e6;
  ASSERT_LT(exact(far), 1e-10);
  EXPECT_NEAR(tail(far) / exact(far), 1.0, 1e-3);
}

// P(F(m, n) > f) for an even m by its finite sum (Abramowitz and Stegun 26.6.4):
// x^(n/2) sum_{j < m/2} C(n/2 + j - 1, j) (1 - x)^j, x = n / (n + m f); every term positive, so
// the sum keeps its relative accuracy at any depth.
double f_tail_even_numerator(int m, int n, double f) {
  const double x = n / (n + m * f);
  double term = std::exp(0.5 * n * std::log(x)), sum = 0.0;
  for (int j = 0; j < m / 2; ++j) {
    sum += term;
    term *= (0.5 * n + j) / (j + 1.0) * (1.0 - x);
  }
  return sum;
}

// The mixes of a weight of two degrees of freedom against any weights of the other sign have a
// closed form at x = 0: with Y ~ chi2_2, P(b Y <= S) = E[1 - exp(-S / (2 b))] and
// P(a Y >= N) = E[exp(-N / (2 a))], the moment generating functions of the other side,
// prod (1 + |w_k| / b)^(-h_k / 2).
double against_two_degrees(double b, const std::vector<double>& other, const std::vector<double>& count) {
  double log_product = 0.0;
  for (std::size_t k = 0; k < other.size(); ++k) log_product -= 0.5 * count[k] * std::log1p(std::fabs(other[k]) / b);
  return log_product;
}

TEST(ChiSquareMix, FTailAtEveryDepthWithEigenvalueRounding) {
  // The F test of two mean squares as the ratio tests meet it: the weights come as eigenvalues,
  // equal to their rounding (1e-14 of the largest in double, 1e-7 in a single-precision reduction),
  // so they are not taken as two weights and the tail is not the closed form's. At p from 1e-5 to
  // 1e-200 it is that of F(m, n) to 1e-3 (the rounding moves it by about 1e-6).
  struct Case {
    int m, n;
    double rounding;
  };
  const Case cases[] = {{2, 30, 1e-14}, {4, 87, 1e-14}, {4, 87, 1e-7}, {6, 200, 1e-7}, {2, 12, 1e-7}, {8, 600, 1e-7}};
  for (const Case& c : cases)
    for (double depth : {1e-5, 1.00515e-11, 1e-20, 1e-60, 1e-200}) {
      double lo = 1e-3, hi = 1e200;  // the F at which the tail is `depth`
      for (int it = 0; it < 300; ++it) {
        const double mid = std::sqrt(lo * hi);
        (f_tail_even_numerator(c.m, c.n, mid) > depth ? lo : hi) = mid;
      }
      const double F = lo, exact = f_tail_even_numerator(c.m, c.n, F);
      ASSERT_NEAR(exact / depth, 1.0, 1e-6);
      std::vector<double> weight, count;
      for (int k = 0; k < c.m; ++k) weight.push_back(1.0 / c.m + c.rounding * (k - 0.5 * c.m) / c.m);
      for (int k = 0; k < c.n; ++k) weight.push_back(-F / c.n + c.rounding * (k - 0.5 * c.n) / (c.m * c.n));
      count.assign(weight.size(), 1.0);
      EXPECT_NEAR(chi_square_mix_upper_tail(weight, count, 0.0) / exact, 1.0, 1e-3)
          << "F(" << c.m << ", " << c.n << ") rounding " << c.rounding << " p " << exact;
    }
}

TEST(ChiSquareMix, AProbabilityForAnyFiniteWeights) {
  // Each case against its closed form: the symmetric mixes (exactly 1/2), one weight (the gamma
  // tail: chi2_1 by erfc, chi2_2 by exp), the F(1, 1) tail (2/pi) atan(sqrt(a / b)) of
  // a chi2_1 - b chi2_1 >= 0, and the mixes against one weight of two degrees of freedom.
  const double pi = std::acos(-1.0);
  struct Case {
    const char* what;
    std::vector<double> weight, count;
    double x, exact;
  };
  auto cauchy = [&](double ratio) { return 2.0 / pi * std::atan(std::sqrt(ratio)); };
  std::vector<Case> cases = {
      {"+-1e308", {1e308, -1e308}, {1, 1}, 0.0, 0.5},
      {"+-1e308, four weights", {1e308, -1e308, 5e307, -5e307}, {1, 1, 3, 3}, 0.0, 0.5},
      {"+-1e200, four weights", {1e200, -1e200, 3e199, -3e199}, {2, 2, 1, 1}, 0.0, 0.5},
      {"+-1e-300, four weights", {1e-300, -1e-300, 3e-301, -3e-301}, {2, 2, 1, 1}, 0.0, 0.5},
      {"one weight 1e-300, chi2_2", {1e-300}, {2}, 4e-300, std::exp(-2.0)},
      {"one weight 1e-300, chi2_1", {1e-300}, {1}, 9e-300, std::erfc(std::sqrt(4.5))},
      {"one weight 1e200, far", {1e200}, {1}, 400e200, std::erfc(std::sqrt(200.0))},
      {"one weight -1e-300, chi2_2", {-1e-300}, {2}, -1e-302, -std::expm1(-0.005)},
      {"F(1, 1), 1e-268 positive", {1e-268, -1.0}, {1, 1}, 0.0, cauchy(1e-268)},
      {"F(1, 1), 1e-300 negative", {1.0, -1e-300}, {1, 1}, 0.0, 1.0 - cauchy(1e-300)},
      {"F(1, 1) at 1e308", {1e308, -4e307}, {1, 1}, 0.0, cauchy(2.5)},
  };
  // One sign holds only a tiny weight (of two degrees of freedom) against three of the other.
  const std::vector<double> side = {1.0, 0.5, 0.25}, side_count = {3, 1, 2};
  for (double tiny : {1e-12, 1e-100, 1e-268, 1e-300}) {
    // P(tiny Y >= N) = exp(sum ...) (0 below the doubles) and P(S >= tiny Y) = 1 - P(S < tiny Y).
    cases.push_back({"tiny positive weight", {tiny, -1.0, -0.5, -0.25}, {2, 3, 1, 2}, 0.0,
                     std::exp(against_two_degrees(tiny, side, side_count))});
    cases.push_back({"tiny negative weight", {1.0, 0.5, 0.25, -tiny}, {3, 1, 2, 2}, 0.0,
                     -std::expm1(against_two_degrees(tiny, side, side_count))});
  }
  for (double scale : {1e-300, 1e-150, 1.0, 1e150, 1e200, 1e300}) {
    // The same mix at every scale: P(S >= b Y) with b = 0.7.
    std::vector<double> w = {scale, 0.5 * scale, 0.25 * scale, -0.7 * scale};
    cases.push_back({"scaled mix", w, {3, 1, 2, 2}, 0.0, -std::expm1(against_two_degrees(0.7, side, side_count))});
  }
  for (const Case& c : cases) {
    const double p = chi_square_mix_upper_tail(c.weight, c.count, c.x);
    ASSERT_TRUE(p >= 0.0 && p <= 1.0) << c.what << " " << c.weight.front() << ": " << p;
    if (c.exact < 1e-300)
      EXPECT_LE(p, 1e-300) << c.what << " " << c.weight.front();
    else
      EXPECT_NEAR(p / c.exact, 1.0, 1e-3) << c.what << " " << c.weight.front() << ": " << p << " for " << c.exact;
    // The saddlepoint alone is a probability too.
    const double approximate = saddlepoint_upper_tail(c.weight, c.count, c.x);
    EXPECT_TRUE(approximate >= 0.0 && approximate <= 1.0) << c.what << " " << c.weight.front() << ": " << approximate;
  }
}

TEST(ChiSquareMix, FarTailOfOneSignAtAPoint) {
  // Where one part of a ratio is empty the test takes the mix of one sign at the estimate, x > 0.
  // Two weights of two degrees of freedom: P(a Y1 + b Y2 > x) = (a e^(-x/2a) - b e^(-x/2b)) / (a - b),
  // exact at every depth (the saddlepoint is 4-7% off beyond p = 1e-20).
  const double a = 2.0, b = 1.0;
  for (double x : {10.0, 100.0, 200.0, 500.0, 1000.0}) {
    const double exact = (a * std::exp(-x / (2 * a)) - b * std::exp(-x / (2 * b))) / (a - b);
    EXPECT_NEAR(chi_square_mix_upper_tail({a, b}, {2.0, 2.0}, x) / exact, 1.0, 1e-3) << x;
    // Mirrored: every weight negative, P(-a Y1 - b Y2 >= -x) is 1 less the same tail.
    EXPECT_NEAR(chi_square_mix_upper_tail({-a, -b}, {2.0, 2.0}, -x), 1.0 - exact, 1e-5) << x;
  }
  // Near 0 from below: P(-(Y1 + 2 Y2) >= -e) = P(Y1 + 2 Y2 <= e) = 1 - 2 e^(-e/4) + e^(-e/2)
  // = (1 - e^(-e/4))^2, about e^2 / 16.
  for (double e : {1e-4, 1e-8, 1e-100}) {
    const double exact = std::expm1(-e / 4.0) * std::expm1(-e / 4.0);
    EXPECT_NEAR(chi_square_mix_upper_tail({-1.0, -2.0}, {2.0, 2.0}, -e) / exact, 1.0, 1e-3) << e;
  }
}

TEST(SignificanceMarks, BoundariesBelongToTheStrongerMark) {
  struct Case {
    double p;
    Significance s;
  };
  const Case cases[] = {{0.5, Significance::none},        {0.1000001, Significance::none},
                        {0.10, Significance::plus},       {0.0500001, Significance::plus},
                        {0.05, Significance::star},       {0.0100001, Significance::star},
                        {0.01, Significance::double_star}, {0.0, Significance::double_star}};
  for (const Case& c : cases) EXPECT_EQ(significance_of(PValue::of(c.p)), c.s) << c.p;
}

std::string marks_of(const char* program, bool line) {
  testing::TempWorkDir dir;
  {
    OutputFile report("marks.txt");
    for (double p : {0.5, 0.07, 0.02, 0.001}) {
      if (line)
        print_significance_line(report, profile_for(program), PValue::of(p));
      else
        print_significance(report, profile_for(program), PValue::of(p));
    }
    if (line)
      print_significance_line(report, profile_for(program), PValue::not_testable());
    else
      print_significance(report, profile_for(program), PValue::not_testable());
    report.commit();
  }
  std::ifstream in("marks.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SignificanceMarks, EachProgramWritesItsSpelling) {
  struct Case {
    const char* program;
    bool line;
    const char* text;
  };
  const Case cases[] = {
      {"fit_het_seed_raw", false, " NS,  S +, S *, S **, NT, "},
      {"fit_het_seed_cell", false, " NS,  S +, S *, S **, NT, "},
      {"fit_het_diallel_raw", false, " NS,  S+,  S*,  S**,  NT, "},
      {"fit_het_diallel_cell", false, " NS,  S+,  S*,  S**,  NT, "},
      {"fit_het_seed_raw", true, " NS \n S +\n S *\n S **\n NT \n"},
      {"fit_cov_diallel_cell", true, " NS \n S +\n S *\n S **\n NT \n"},
      {"trial_covcomp", true, " NS \n S +\n S *\n S **\n NT \n"},
      {"fit_var_diallel_raw", true, " NS \n S+\n S*\n S**\n NT \n"},
      {"fit_het_seed_cell", true, " NS \n S+\n S*\n S**\n NT \n"},
      {"contrib_seed", true, " NS \n S+\n S*\n S**\n NT \n"},
      {"trial_varcomp", true, " NS \n S+\n S*\n S**\n NT \n"},
      {"fit_cov_diallel_raw", true, " NS \n S+\n S*\n S**\n NT \n"},
      {"fit_var_seed_raw", true, " NS\n S+\n S*\n S**\n NT\n"},
      {"fit_cov_seed_agro", true, " NS\n S+\n S*\n S**\n NT\n"},
      {"fit_cov_seed_raw", true, " NS\n S+\n S*\n S**\n NT\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(marks_of(c.program, c.line), c.text) << c.program;
}

}  // namespace
}  // namespace verdane
