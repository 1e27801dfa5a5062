// Plain dense double-precision matrices for the tests' independent computations: rows of
// doubles, 0-based, with the few operations a dense MINQUE(1) or a hand check needs.
#pragma once

#include <vector>

namespace verdane::test_support {

using Matrix = std::vector<std::vector<double>>;

// An r x c matrix of zeros.
Matrix zeros(int r, int c);

// The n x n diagonal matrix with value on the diagonal.
Matrix identity(int n, double value = 1.0);

// The inverse by Gauss-Jordan elimination with partial pivoting. A pivot smaller than
// singular_below in magnitude throws std::runtime_error naming its column; by default none does.
Matrix inverse(Matrix a, double singular_below = 0.0);

Matrix multiply(const Matrix& a, const Matrix& b);
Matrix transpose(const Matrix& a);
double trace(const Matrix& a);

}  // namespace verdane::test_support

namespace verdane::test_support {

// Eigenvalues (ascending) and eigenvectors (columns of *vectors) of a symmetric matrix by cyclic
// Jacobi rotations.
std::vector<double> jacobi_eigen(Matrix a, Matrix* vectors);

// The variance-ratio test of random factor c computed densely over the records: the MINQUE of the
// model y = X b + sum_f Z_f u_f + e with the given priors (one per factor, the residual's last),
// its estimates theta, the quadratic form y'A y of component c (A = sum_j S^-1[c][j] Q V_j Q),
// and the weights of its null mix: the eigenvalues of L'A L with V0 = L L' = sum_{f != c}
// max(0, theta_f) Z_f Z_f' + theta_e I. positive and negative are the parts of y'A y on the
// positive and on the negative weights. Weights within 1e-10 of the largest are dropped.
// dense_ratio and dense_sum_ratio are the tests of the DenseMinque of tests/common/dense_minque.h
// without covariance pairs.
struct DenseRatio {
  std::vector<double> theta;  // the estimates, the residual last
  bool strata = false;        // runs of weights read as strata (strata_design, classification_structures)
  std::vector<double> weight;
  std::vector<double> observed;  // the part of y'A y on each weight (where filled)
  double positive = 0.0, negative = 0.0;
  // The weights of the ratio's null: the negative ones times positive / negative.
  std::vector<double> ratio_weights() const;
};
// Whether the components are strata: Q V_a Q and Q V_b Q commute for every pair of structures V
// (the residual's identity among them), read on a fixed vector v as |G_a G_b v - G_b G_a v| against
// |G_a|_F |G_b|_F |v|, each product of G = Q V Q taken by matrix-vector products.
bool strata_design(const Matrix& Q, const std::vector<Matrix>& V);
// Whether the structures of the factors (the first `factors` of V, no covariance pair beside them)
// are classifications of the records: every entry 0 or 1, every diagonal entry 1 (each record in one
// level with coefficient 1). With strata_design, whether the tests may read runs of weights as strata.
bool classification_structures(const std::vector<Matrix>& V, int factors, bool pairs);
DenseRatio dense_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                       const std::vector<double>& y, int c);
// The same test of a weighted sum of the components, w'theta = 0 (w over the factors, the residual's
// weight last and 0): A = sum_b (w'S^-1)_b Q V_b Q, and V0 without the factors of nonzero weight.
DenseRatio dense_sum_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                           const std::vector<double>& y, const std::vector<double>& w);

// P(F(m, n) > f) for an even n, by the series of positive terms
// sum_{j >= n/2} (m/2)_j / j! (1 - x)^(m/2) x^j, x = n / (n + m f) (the negative binomial sum of
// I_{1-x}(m/2, n/2) with its integer second argument, whose complement this is).
double f_upper_tail_even(int m, int n, double f);

}  // namespace verdane::test_support
