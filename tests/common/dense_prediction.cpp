/*
 * Tests each level of random factor c by its score g = z'Q y, with a two-sided normal p-value. The
 * priors shape Q, while theta shapes the covariance V from which the variance of g is taken.
 */
#include "tests/common/dense_prediction.h"

#include <algorithm>
#include <cmath>

namespace verdane::test_support {

namespace {

// V = residual I + sum_f w_f Z_f Z_f' over the N records.
Matrix covariance(const std::vector<Matrix>& Z, const std::vector<double>& w, double residual, int N) {
  Matrix V = identity(N, residual);
  for (std::size_t f = 0; f < Z.size(); ++f) {
    if (w[f] == 0.0) continue;
    const Matrix zz = multiply(Z[f], transpose(Z[f]));
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) V[i][j] += w[f] * zz[i][j];
  }
  return V;
}

}  // namespace

DensePrediction dense_prediction_tests(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                                       const std::vector<double>& theta, const std::vector<double>& y, int c) {
  const int N = static_cast<int>(y.size());
  // The residual's prior is last and goes to covariance separately.
  const std::vector<double> w(priors.begin(), priors.end() - 1);
  const Matrix Vi = inverse(covariance(Z, w, priors.back(), N));
  const Matrix ViX = multiply(Vi, X);
  const Matrix P = multiply(multiply(ViX, inverse(multiply(transpose(X), ViX))), transpose(ViX));
  Matrix Q = Vi;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Q[i][j] -= P[i][j];
  std::vector<double> clipped;
  // Factor estimates below 0 count as 0; the residual's is used as given.
  for (std::size_t f = 0; f < Z.size(); ++f) clipped.push_back(std::max(0.0, theta[f]));
  const Matrix V = covariance(Z, clipped, theta.back(), N);
  const Matrix QZ = multiply(Q, Z[static_cast<std::size_t>(c)]);
  const Matrix ZQZ = multiply(transpose(Z[static_cast<std::size_t>(c)]), QZ);
  const Matrix QVQ = multiply(multiply(transpose(QZ), V), QZ);
  DensePrediction out;
  for (std::size_t l = 0; l < ZQZ.size(); ++l) {
    double g = 0.0;
    for (int r = 0; r < N; ++r) g += QZ[r][l] * y[r];
    // Takes the level's own effect out of the variance, as its null is no effect: 10 with theta 2
    // and z'Q z = 2 leaves 10 - 2 * 4 = 2.
    const double variance = std::max(0.0, QVQ[l][l] - clipped[static_cast<std::size_t>(c)] * ZQZ[l][l] * ZQZ[l][l]);
    out.g.push_back(g);
    out.variance.push_back(variance);
    // erfc(|t| / sqrt(2)) is the two-sided normal tail: g = 1.96 with variance 1 gives about 0.05.
    // A variance of 0 gives 1.
    out.p.push_back(variance > 0 ? std::erfc(std::fabs(g) / std::sqrt(variance) / std::sqrt(2.0)) : 1.0);
  }
  return out;
}

}  // namespace verdane::test_support
