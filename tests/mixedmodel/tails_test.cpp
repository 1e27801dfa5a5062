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

#include "mixedmodel/tails.h"
#include "support.h"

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
