// The jackknife t-tests of the reports, with n - 1 degrees of freedom, and the p-values they print:
// the sums of an item's pseudo-values, the jackknife variance of their mean, the t-test of an
// estimate over its jackknife S.E. and the rules of a printed test.
//
// A test that cannot be made is "not testable": it has no standard error, no p-value and no
// mark. So is every line with nothing to test: a line whose estimate is 0 in the whole data, and
// one whose jackknife spread is at the rounding of its own value (spread_at_rounding), such as a
// prediction that every sample repeats. No p-value exceeds 1.
#pragma once

#include "mixedmodel/tails.h"

namespace verdane::analysis {

// Whether a jackknife S.E. is rounding rather than a spread of the data: at or below
// rounding_spread times the larger of the line's own magnitude and `floor` (the trait's resolution
// in the line's units: the resolution for a variance, its square root for an effect). A value that
// every sample repeats leaves pseudo-values n x - (n - 1) x_k that scatter by about n 1e-16 of x in
// double arithmetic; a line whose value carries a large constant (a mean of values near 1e5 written
// to four decimals) still spreads by more than 1e-9 of it.
inline constexpr double rounding_spread = 1e-9;
bool spread_at_rounding(double se, double value, double floor = 0.0);

// Sum and sum of squares of the pseudo-values of one item, accumulated in double.
struct PseudoSum {
  double sum = 0.0;
  double sumsq = 0.0;
  void add(double value) {
    sum += value;
    sumsq += value * value;
  }
};

// Jackknife variance of the mean pseudo-value: (s2 - (s1 / n) s1) / (n (n - 1)); 0 when n < 2.
double jackknife_variance(double sum, double sumsq, int n);

enum class Tail { one, two };

// The outcome of one test: a standard error and a p-value, or not testable.
struct TTest {
  bool testable = false;
  double se = 0.0;
  double p = 1.0;
  PValue pvalue() const { return testable ? PValue::of(p) : PValue::not_testable(); }
};

// Tests value - reference against 0 with the given variance and df degrees of freedom; `value` is
// the line's own estimate as the whole data give it. t = 0: p = 0.5 (one-tailed) or 1 (two-tailed).
// Not testable: df < 1, a value or variance that is not finite, a value of 0 (a line that is 0 in
// the whole data has nothing to test), a variance that is not positive or whose square root is
// at the rounding of the value (spread_at_rounding).
TTest t_test(double value, double variance, int df, Tail tail, double reference = 0.0);

// The jackknife test of an estimated item: the whole-data `estimate` (before any clipping for
// display) over the jackknife standard error sqrt(J) of its pseudo-values, t = estimate / sqrt(J)
// with n - 1 degrees of freedom; the S.E. reported beside the estimate is sqrt(J). The
// pseudo-values are taken as they are (a negative pseudo-value is never set to 0, else the test
// runs far above its level). The estimate rather than the mean pseudo-value is tested: the
// estimates are unbiased, and the mean pseudo-value adds the spread of the bias correction (up to
// 2.4 times the variance of a null component's estimate in cell designs) without adding power.
// The jackknife variance is not scaled down: at a null component of a model whose genetic
// components are all null it is 2 to 3.5 times the estimate's variance (the test is then
// conservative, 0.2-1.5% at 0.05), but beside a non-null component it is below the variance (the
// genetic effects shared by the jackknife samples do not vary between them) and the test already
// runs above its level; bench/significance/NOTES.md has the figures. A one-tailed test is
// P(T > t) (a negative estimate gives p above 0.5). Not testable with n < 2, without a positive,
// finite J, or by the rules of t_test.
TTest jackknife_test(double estimate, const PseudoSum& sums, int n, Tail tail);

// The test printed on the line of a ratio that is 0 exactly when one item is (a proportion or a
// heritability of one component, a correlation of its covariance): the ratio's own jackknife S.E.
// (sqrt of `ratio_variance`) beside that item's p-value and mark; not testable where the item is
// not, or without a finite variance.
TTest with_item_p(const TTest& item, double ratio_variance);

// A p-value as the reports print it, to three significant digits. The mark beside a p-value is
// made from this value, so that a p printed "0.01" is marked as 0.01 is (reported_significance).
double reported_p(double p);
Significance reported_significance(const TTest& test);

}  // namespace verdane::analysis
