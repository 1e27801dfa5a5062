// Jackknife statistics shared by the analysis programs: sums of pseudo-values, the jackknife
// variance, and the t-tests of the reports with n - 1 degrees of freedom.
//
// A test that cannot be made (fewer than two samples, a non-finite value or variance) is "not
// testable": it has no standard error, no p-value and no mark.
// A test without a positive variance is made and gives S.E. 0 and p = 1. No p-value exceeds 1.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mixedmodel/column_space.h"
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

// The pseudo-values of every component [0..m] in every sample, kept so that a total is formed from
// the components that its report prints: of() gives the sums of a weighted sum of them (a
// component of weight 0, one printed as 0, adding nothing in any sample).
class ComponentPseudoValues {
 public:
  void add(std::vector<double> pseudo) { samples_.push_back(std::move(pseudo)); }
  PseudoSum of(const std::vector<double>& weights) const;

 private:
  std::vector<std::vector<double>> samples_;
};

// Pseudo-value of one sample: n * whole - (n - 1) * sample.
inline double pseudo_value(double whole, double sample, int n) { return n * whole - (n - 1) * sample; }

// A ratio's numerator and denominator, of the whole data or of one jackknife sample, each the
// sum of its components' estimates as estimated (a negative estimate is not set to 0).
struct RatioParts {
  double numerator = 0.0;
  double denominator = 0.0;
};

// The pseudo-value of a ratio (a proportion, a heritability, a contribution) in one of n samples:
// n R - (n - 1) R_k, with R the whole data's ratio and R_k the sample's own ratio of its own
// estimates, so that the jackknife S.E. is the delete-one jackknife of the ratio. Every sample
// counts: one whose denominator is not positive has no ratio of its own and enters with the
// first-order value of its ratio about the whole data, R + ((N_k - N) - R (D_k - D)) / D. NaN
// (not testable) when the whole data's denominator is not positive.
double ratio_pseudo_value(RatioParts whole, RatioParts sample, int n);

// The same for the ratio of a sum of components to the phenotypic variance: whole(j) and own(j)
// give component j as the whole data and the sample estimate it (weighted as the sum takes it),
// whole_vp and own_vp the two phenotypic variances.
template <class Whole, class Own>
double sum_ratio_pseudo_value(const Whole& whole, const Own& own, double whole_vp, double own_vp,
                              std::initializer_list<int> components, int n) {
  RatioParts w{0.0, whole_vp}, sample{0.0, own_vp};
  for (int j : components) {
    w.numerator += whole(j);
    sample.numerator += own(j);
  }
  return ratio_pseudo_value(w, sample, n);
}

// A correlation's covariance and the two variances, of the whole data or of one sample.
struct CorrelationParts {
  double covariance = 0.0;
  double variance_a = 0.0;
  double variance_b = 0.0;
};

// The pseudo-value of the correlation C / sqrt(A B) by the rule of ratio_pseudo_value: a sample
// in which A or B is not positive enters with the first-order value of its correlation,
// r + (C_k - C) / sqrt(A B) - r ((A_k - A) / 2A + (B_k - B) / 2B). A pair of identical traits thus
// gives every sample the pseudo-value 1 and the correlation S.E. 0. Both correlations are taken
// as printed, clipped to -1..1. NaN when A or B of the whole data is not positive.
double correlation_pseudo_value(CorrelationParts whole, CorrelationParts sample, int n);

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

// An estimate at or below the numerical resolution of its trait: printed as 0, not tested.
inline bool below_resolution(double estimate, double resolution) { return !(std::fabs(estimate) > resolution); }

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
