// The variance-ratio test of a weighted sum of components, w'theta = 0: the test of a heritability,
// a genetic advance or the sum of a group of confounded components, whose numerator is such a sum
// (a ratio to the phenotypic variance is 0 exactly when its numerator is).
//
// The estimate of the sum is a quadratic form y'A y with A = sum_c w_c A_c (A_c the matrix of
// component c's MINQUE estimate). Under H0 every component of the sum is 0 (each is a variance, or a
// covariance of such a variance), and the data have the covariance V0 of the other components'
// estimates; the estimate is split on the eigenvalues of L'A L (V0 = L L') into its positive and
// negative parts P and N, and p = P(P* - f N* >= 0), f = P / N, by the saddlepoint tail: the
// variance-ratio test of one component (analysis::NullRatioReference, ComponentRatioTests) is the
// case of unit weight, made here. Everything is computed in the space spanned by
// the columns [Z X], as there.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "analyses/common/jackknife.h"
#include "mixedmodel/column_space.h"

namespace verdane::analysis {

// The trait-independent part of the tests of one set-up: the basis of the columns' span and Q on
// it (built once), and A on it for every sum added. The set-up must outlive the object.
class CombinationRatioTests {
 public:
  explicit CombinationRatioTests(const MinqueSetup& setup);

  // Adds the sum w'theta (weights[c] over the core's components, the residual last) and returns
  // its number, or -1 when it cannot be tested: no weight, a weight on the residual, a sum the
  // set-up cannot estimate, or no residual prior.
  int add(const std::vector<double>& weights);
  // Adds the sum of unit weight on one component (a factor or a covariance pair, not the residual),
  // testable where the set-up estimates that component: the variance-ratio test of the component.
  int add_component(int component);

  // The test of sum number `id` for a trait y (whole-data record numbering) with the estimates of
  // every component of that trait on the set-up; not testable for id < 0.
  NullRatioTest test(int id, const std::vector<double>& y, const std::vector<double>& estimates) const;

 private:
  struct Sum {
    std::vector<double> weights;
    std::vector<char> null;  // [c]: 0 under H0 (in the sum, or a covariance of one that is)
    double c_e = 0.0;        // A outside the span: c_e / t^2
    DenseMatrix A;           // A on the span
  };
  // Adds a sum whose weights were checked.
  int add_checked(const std::vector<double>& weights);

  const MinqueSetup* setup_;
  bool ok_ = false;
  int K_ = 0, p_ = 0, r_ = 0;
  double t_ = 1.0;
  DenseMatrix T_, Rz_, QS_, xtx_inverse_;
  std::vector<Sum> sums_;
};

// One sum on its own set-up (builds the span for the one test).
NullRatioTest combination_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                                     const std::vector<double>& estimates, const std::vector<double>& weights);

// The sums that a report tests, on the whole data's set-up: given once as weights over the
// programs' components [1..m] (element 0 unused), tested for every trait. of() gives one test per
// sum in the order given: std::nullopt for a sum the ratio cannot test (one with the residual in it,
// or one the set-up cannot estimate), whose line keeps its jackknife t test.
class SumRatioTests {
 public:
  SumRatioTests(const MinqueSetup& setup, const std::vector<std::vector<double>>& sums);
  std::vector<std::optional<NullRatioTest>> of(const std::vector<double>& y, const TraitFit& fit) const;

 private:
  std::shared_ptr<CombinationRatioTests> tests_;
  std::vector<int> ids_;
};

}  // namespace verdane::analysis
