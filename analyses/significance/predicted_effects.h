// The model-based test of predicted random effects and of linear combinations of them (heterosis
// measures), for the lines of the reports that print a predicted genetic effect.
//
// A raw prediction of random column k is g_k = z_k'Q y, with z_k the column's records and Q the
// projection of the set-up the prediction comes from (its priors: MINQUE(1) or MINQUE(0/1)); LUP
// and AUP print g scaled by a positive factor per factor, which a test of the sign of g does not
// see. A combination h = sum_k c_k g_k (c holding those scales) targets tau = sum_k a_k u_k of the
// random effects u. With the model's covariance at the whole data's estimates theta (negative
// variances taken as 0, covariance pairs held within +-1 correlation, the residual positive),
// V = theta_e I + Z D Z', h is normal with mean 0 (Q removes the fixed effects) and
//   Var(h) = w'V w, w = Q Z c,     Cov(h, tau) = c' (Z'Q Z) D a,     Var(tau) = a'D a,
// and given tau = 0 its variance is Var(h) - Cov(h, tau)^2 / Var(tau). The test of tau = 0 is
// h over the square root of that variance against N(0, 1), two-tailed. It tests the effect itself
// while the other effects of its factor and of the other factors stay random: a jackknife over
// blocks or cells keeps every genetic effect in every sample, so its S.E. leaves out their part in
// the prediction and its t test runs far above the level beside a non-null component.
#pragma once

#include <utility>
#include <vector>

#include "analyses/significance/jackknife_t.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"

namespace verdane::analysis {

// One term of a combination: random column (0-based, the core's numbering) and coefficient.
using ColumnTerm = std::pair<int, double>;

// The trait-independent part of a set-up's tests: |Q z_k|^2 of every random column k.
class PredictionReference {
 public:
  explicit PredictionReference(const MinqueSetup& setup);
  // The same from the span of the set-up's columns that the ratio tests hold (one product on the
  // span instead of a projection per column); from the set-up alone where they have none.
  PredictionReference(const MinqueSetup& setup, const CombinationRatioTests& span);
  const MinqueSetup& setup() const { return *setup_; }
  double projected_square(int column) const { return qq_[static_cast<std::size_t>(column)]; }
  // Q z for the combination z = sum c_k z_k of the columns' record vectors.
  std::vector<double> projected(const std::vector<ColumnTerm>& c) const;

 private:
  const MinqueSetup* setup_;
  std::vector<double> qq_;
};

// The part of the test of column k that P = Z'QZ gives at a trait's estimates: (P D P)_kk,
// Cov(g_k, u_k) = (P D)_kk and Var(u_k) = D_kk.
struct ColumnProductPart {
  double pdp = 0.0, cov = 0.0, tau = 0.0;
};

// The covariance D of the random effects at a trait's estimates theta (the core's order, residual
// last): negative variances taken as 0, covariance pairs held within +-1 correlation. It serves
// only where the residual estimate is positive (ok()).
class EffectCovariance {
 public:
  EffectCovariance(const ColumnModel& model, const std::vector<double>& theta);
  bool ok() const { return ok_; }
  const std::vector<double>& theta() const { return theta_; }  // clipped
  // Column k of D: (row, value).
  const std::vector<std::pair<int, double>>& column(int k) const { return d_[static_cast<std::size_t>(k)]; }
  // The part of column k's test from P (symmetric, K x K); all 0 where !ok().
  ColumnProductPart column_part(const DenseMatrix& P, int column) const;

 private:
  std::vector<double> theta_;
  std::vector<std::vector<std::pair<int, double>>> d_;  // D by columns
  bool ok_ = false;
};

class PredictionTests {
 public:
  // theta: the set-up's estimates of the trait in the core's order (residual last). Nothing is
  // testable when the residual estimate is not positive.
  PredictionTests(const PredictionReference& reference, const std::vector<double>& theta);
  bool ok() const { return covariance_.ok(); }

  // The test of u_k = 0 from the raw predictions g (TraitFit::predictions); with `part`, from
  // column k's part made beforehand (column_product_parts) instead of P.
  TTest column(const std::vector<double>& g, int column) const;
  TTest column(const std::vector<double>& g, int column, const ColumnProductPart& part) const;
  // The test of sum a_k u_k = 0 from h = sum c_k g_k.
  TTest combination(const std::vector<double>& g, const std::vector<ColumnTerm>& c,
                    const std::vector<ColumnTerm>& a) const;
  // The variance of h given tau = 0 (negative values are 0); column_variance: the same for one
  // column from the cross-products alone, Var(g_k) = theta_e |Q z_k|^2 + (P D P)_kk.
  double null_variance(const std::vector<ColumnTerm>& c, const std::vector<ColumnTerm>& a) const;
  double column_variance(int column) const;
  double column_variance(int column, const ColumnProductPart& part) const;

 private:
  TTest test_of(double h, double variance, double scale) const;
  const PredictionReference* reference_;
  EffectCovariance covariance_;
};

// The parts from P of the tests of every random column of a trait (fit: on `setup`), made while
// the set-up holds P (on the calling job's threads, job_threads): a set-up that gives P up before
// the span products of its tests are there keeps these (3 numbers a column) and finishes its tests
// from them.
std::vector<ColumnProductPart> column_product_parts(const MinqueSetup& setup, const TraitFit& fit);

// The model-based tests of every random column of a trait on the whole data's set-up, with the
// set-up's own estimates: [1..C] in the programs' column numbering (column k is the core's k - 1),
// element 0 not testable. With `parts` (column_product_parts of the same set-up and fit), P is
// not read.
std::vector<TTest> column_prediction_tests(const PredictionReference& reference, const TraitFit& fit);
std::vector<TTest> column_prediction_tests(const PredictionReference& reference, const TraitFit& fit,
                                           const std::vector<ColumnProductPart>& parts);

// The line of a predicted effect: the jackknife S.E. beside the prediction and the p-value of the
// model-based test (testable only where both are).
TTest with_prediction_p(TTest jackknife, const TTest& model);

}  // namespace verdane::analysis
