// The model-based test of predicted random effects computed densely over the records: the tests'
// independent side of analysis::PredictionTests.
#pragma once

#include <vector>

#include "tests/common/dense.h"

namespace verdane::test_support {

// For every level l of random factor c: the raw prediction g_l = z_l'Q y (Q of the model
// y = X b + sum_f Z_f u_f + e with the given priors, the residual's last) and the two-tailed
// normal p-value of g_l over the square root of z_l'Q V Q z_l - theta_c (z_l'Q z_l)^2, V the
// covariance at theta (the residual last, negative variances taken as 0).
struct DensePrediction {
  std::vector<double> g, variance, p;
};
DensePrediction dense_prediction_tests(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                                       const std::vector<double>& theta, const std::vector<double>& y, int c);

}  // namespace verdane::test_support
