// The covariance tests of a dense MINQUE written over the records, for the tests' independent
// check of analysis::PairRatioReference and of the two-tailed test of a trait's covariance pair
// components.
#pragma once

#include <utility>
#include <vector>

#include "tests/common/dense.h"

namespace verdane::test_support {

// A model as N x N structures: V[j] for every component, the residual's (the identity) last; pair
// [j] the two factors (indices into V) of a covariance pair component, {-1, -1} for a factor or
// the residual.
struct DenseModel {
  std::vector<Matrix> V;
  std::vector<std::pair<int, int>> pair;
  Matrix X;                    // N x p fixed columns
  std::vector<double> priors;  // one per component
};

// The structure of factor incidence matrices Z_a, Z_b of a covariance pair: Z_a Z_b' + Z_b Z_a'.
Matrix pair_structure(const Matrix& Za, const Matrix& Zb);

// MINQUE of the model: the estimates of y1 (cross = false) or the covariance estimates of
// (y1, y2), the quadratic (bilinear) form y1'A y2 of component c, and the null weights of the test
// of c = 0: the eigenvalues of L'B L with V0 = L L', B = A (one trait) or [[0, A/2], [A/2, 0]]
// (two traits). V0 of one trait: sum over the other components of their estimates (variances
// below 0 taken as 0, pairs held within +-1 correlation); of two traits: [[V_1, C], [C, V_2]] with
// each trait's own V0 of every component and C the pair's covariances of the other components,
// held within +-1 correlation of the variances (the residual's within 1 - 1e-9); where that V0 is
// not positive definite, the covariances are shrunk towards 0 as the core does.
// positive and negative: the estimate's parts on the positive and negative weights. Weights
// within 1e-10 of the largest are dropped.
struct DensePairRatio {
  std::vector<double> theta1, theta2, cross;  // estimates of y1, of y2, and the pair's
  std::vector<double> weight;
  std::vector<double> observed;  // the estimate's part on each weight
  double positive = 0.0, negative = 0.0;
  bool positive_definite = true;  // false: V0 is not, even with the covariances 0
  double shrink = 1.0;            // the factor on the covariances that gave a positive definite V0
  int strata = 0;                 // the model's components: the most strata a part is split into
  bool design_strata = false;     // runs read as strata (strata_design, classification_structures)
};
// The two-tailed p-value of the ratio over the dense weights (one per dimension) and parts, each
// part's degrees of freedom less those its strata's estimated variances take, with the strata's
// conditional null where the design is balanced (analysis::estimated_variances_p); 1 where that
// leaves no test.
double two_tailed_p(const DensePairRatio& r);
DensePairRatio dense_pair_ratio(const DenseModel& model, const std::vector<double>& y1, const std::vector<double>& y2,
                                int c, bool cross);
// The same for a weighted sum of components (weights over the components, the residual last):
// A = sum_c w_c A_c, and V0 without the covariances of the components in the sum.
DensePairRatio dense_pair_ratio(const DenseModel& model, const std::vector<double>& y1, const std::vector<double>& y2,
                                const std::vector<double>& weights, bool cross);

}  // namespace verdane::test_support
