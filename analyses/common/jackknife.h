// Jackknife statistics shared by the analysis programs: sums of pseudo-values, the jackknife
// variance, and the t-tests of the reports with n - 1 degrees of freedom.
//
// A test that cannot be made (fewer than two samples, a non-finite value or variance) is "not
// testable": it has no standard error, no p-value and no mark.
// A test without a positive variance is made and gives S.E. 0 and p = 1. No p-value exceeds 1.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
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

// Pseudo-value of one sample: n * whole - (n - 1) * sample.
inline double pseudo_value(double whole, double sample, int n) { return n * whole - (n - 1) * sample; }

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

// P(sum_k weight_k X_k >= x) for independent X_k ~ chi-square with count_k degrees of freedom:
// the upper tail of a quadratic form y'Ay of normal data with mean in the null space of A, whose
// weights are the nonzero eigenvalues of A V (V the covariance of y) and counts their
// multiplicities. The saddlepoint approximation of Lugannani and Rice, which keeps its relative
// accuracy far into the tail; weights of both signs are allowed. Weights within 1e-12 of the
// largest magnitude are dropped; without weights the sum is 0. Always within [0, 1].
double chi_square_mix_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x);

// The model-based test of one variance component c = 0 of a MINQUE fit, a ratio of two quadratic
// forms. The estimate is a quadratic form y'A y of the data (A = sum_j S^-[c][j] Q V_j Q). Under
// H0 the data have the covariance V0 of the other components' estimates (negative variances taken
// as 0, covariance pairs held within +-1 correlation, the residual positive), and with V0 = L L'
// the estimate is sum_k lambda_k z_k^2, z independent N(0, 1), lambda the eigenvalues of L'A L.
// The part on the positive weights (P) and the part on the negative ones (N) are independent and
// have equal means under H0, so their ratio is a test of c = 0 that does not depend on the scale
// of V0: p = P(P* - f N* >= 0) with f = P / N the observed ratio (where the design is balanced,
// the F test of the component's mean square against the mean square of its error stratum). It
// holds its level beside non-null components, whose effects are tested as random, not fixed.
//
// Everything is computed in the space spanned by the columns [Z X] (K + p dimensions, from the
// cross-products): outside it A and V0 are multiples of the identity, which adds one weight of
// multiplicity N - rank[Z X]. Not testable: a confounded or out-of-range component, a residual
// estimate <= 0, or non-finite values.
struct NullRatioTest {
  bool testable = false;
  double p = 1.0;
  double positive = 0.0, negative = 0.0;  // the estimate is positive - negative
  std::vector<double> weight, count;      // the null weights (residual space last) and multiplicities
  PValue pvalue() const { return testable ? PValue::of(p) : PValue::not_testable(); }
};
// The test is the unit-weight case of the test of a weighted sum of components
// (CombinationRatioTests, analyses/common/combination_test.h), whose trait-independent part (the
// basis of the columns' span and Q on it) is built once per set-up, A on it once per component:
// several components of one set-up share it there (ComponentRatioTests); a reference builds its
// own. test() takes a trait y (whole-data record numbering) and the estimates of every component
// of that trait on the set-up, which must outlive the reference.
class CombinationRatioTests;
class NullRatioReference {
 public:
  NullRatioReference(const MinqueSetup& setup, int component);
  bool ok() const { return id_ >= 0; }
  NullRatioTest test(const std::vector<double>& y, const std::vector<double>& estimates) const;

 private:
  std::shared_ptr<const CombinationRatioTests> tests_;
  int id_ = -1;
};
NullRatioTest null_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                              const std::vector<double>& estimates, int component);
// The test printed on a variance component's line: the jackknife S.E. beside the estimate and,
// where the ratio test applies, its p-value (testable only where both are).
TTest with_ratio_p(TTest jackknife, const std::optional<NullRatioTest>& ratio);


// An estimate at or below the numerical resolution of its trait: printed as 0, not tested.
inline bool below_resolution(double estimate, double resolution) { return !(std::fabs(estimate) > resolution); }

// A test without a standard error (an estimate clipped to 0): S.E. 0 and p = 1, or not testable
// when there are no degrees of freedom.
TTest untested(int df);

}  // namespace verdane::analysis
