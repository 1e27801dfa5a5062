/*
 * Turns sums of pseudo-values into a jackknife variance, and an estimate with that variance into a
 * t-test with n - 1 degrees of freedom. Input that fails a check comes back as a default TTest,
 * which is not testable, so callers look at that flag before the p-value. The mark is taken from
 * the p-value after rounding to its printed digits.
 */
#include "analyses/significance/jackknife_t.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace verdane::analysis {

double jackknife_variance(double sum, double sumsq, int n) {
  if (n < 2) return 0.0;
  const double mean = sum / n;
  // Pseudo-values 1, 2, 3 give sum 6 and sumsq 14, so (14 - 2 * 6) / (3 * 2) = 1/3. The cast keeps
  // n * (n - 1) out of int arithmetic, where a large n would overflow.
  return (sumsq - mean * sum) / (static_cast<double>(n) * (n - 1));
}

bool spread_at_rounding(double se, double value, double floor) {
  // Written as a negated "greater than" so that a NaN standard error also counts as rounding.
  return !(se > rounding_spread * std::max(std::fabs(value), floor));
}

TTest t_test(double value, double variance, int df, Tail tail, double reference) {
  TTest test;
  if (df < 1 || !std::isfinite(value) || !std::isfinite(variance) || !std::isfinite(reference)) return test;
  if (value == 0.0 || !(variance > 0.0) || spread_at_rounding(std::sqrt(variance), value)) return test;
  test.testable = true;
  test.se = std::sqrt(variance);
  const double t = (value - reference) / test.se;
  if (!std::isfinite(t)) {
    test.testable = false;
    return test;
  }
  if (tail == Tail::one) {
    if (t == 0.0) {
      test.p = 0.5;
    } else {
      const PValue p = one_tail_t_pvalue(df, t);
      test.testable = p.testable;
      test.p = p.value;
    }
  } else {
    if (t == 0.0) {
      test.p = 1.0;
    } else {
      // The t distribution is symmetric, so the tail beyond |t| is doubled.
      const PValue p = one_tail_t_pvalue(df, std::fabs(t));
      test.testable = p.testable;
      test.p = 2.0 * p.value;
    }
  }
  test.p = std::clamp(test.p, 0.0, 1.0);
  return test;
}

TTest jackknife_test(double estimate, const PseudoSum& sums, int n, Tail tail) {
  const double J = jackknife_variance(sums.sum, sums.sumsq, n);
  if (n < 2 || !(J > 0.0) || !std::isfinite(J) || !std::isfinite(estimate)) return TTest{};
  return t_test(estimate, J, n - 1, tail);
}

TTest with_item_p(const TTest& item, double ratio_variance) {
  TTest test;
  if (!item.testable || !std::isfinite(ratio_variance)) return test;
  test.testable = true;
  // A ratio variance of 0 or below still leaves the line testable, with a standard error of 0
  // beside the item's p.
  test.se = ratio_variance > 0.0 ? std::sqrt(ratio_variance) : 0.0;
  test.p = item.p;
  return test;
}

double reported_p(double p) {
  if (!std::isfinite(p)) return p;
  char text[32];
  // For example 0.0099996 becomes 0.01 here, and is then marked as 0.01.
  std::snprintf(text, sizeof text, "%.3g", p);
  return std::strtod(text, nullptr);
}

Significance reported_significance(const TTest& test) {
  return significance_of(test.testable ? PValue::of(reported_p(test.p)) : PValue::not_testable());
}

}  // namespace verdane::analysis
