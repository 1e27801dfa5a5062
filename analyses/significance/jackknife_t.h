// The jackknife t-tests of the reports, with n - 1 degrees of freedom, and the p-values they print:
// the sums of an item's pseudo-values, the jackknife variance of their mean, the t-test of an
// estimate over its jackknife S.E. and the rules of a printed test.
//
// A test that cannot be made (fewer than two samples, a non-finite value or variance) is "not
// testable": it has no standard error, no p-value and no mark.
// A test without a positive variance is made and gives S.E. 0 and p = 1. No p-value exceeds 1.
#pragma once

#include "mixedmodel/tails.h"

namespace verdane::analysis {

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

// Tests value - reference against 0 with the given variance and df degrees of freedom.
// variance <= 0: S.E. 0 and p = 1. t = 0: p = 0.5 (one-tailed) or 1 (two-tailed).
// df < 1, or a value or variance that is not finite: not testable.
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
// P(T > t) (a negative estimate gives p above 0.5). Not testable with n < 2 or without a positive,
// finite J.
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

// A test without a standard error (an estimate clipped to 0): S.E. 0 and p = 1, or not testable
// when there are no degrees of freedom.
TTest untested(int df);

}  // namespace verdane::analysis
