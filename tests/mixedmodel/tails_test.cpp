// Tail probabilities by the finite series against published values and numeric integration;
// significance marks and the "not testable" result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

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
