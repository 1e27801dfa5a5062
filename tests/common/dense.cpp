#include "tests/common/dense.h"

#include "mixedmodel/dense.h"
#include "tests/common/dense_minque.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace verdane::test_support {

Matrix zeros(int r, int c) {
  return Matrix(static_cast<std::size_t>(r), std::vector<double>(static_cast<std::size_t>(c), 0.0));
}

Matrix identity(int n, double value) {
  Matrix a = zeros(n, n);
  for (std::size_t i = 0; i < a.size(); ++i) a[i][i] = value;
  return a;
}

Matrix inverse(Matrix a, double singular_below) {
  const std::size_t n = a.size();
  Matrix inv = identity(static_cast<int>(n));
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < singular_below)
      throw std::runtime_error("singular matrix in the dense check at column " + std::to_string(c) + " of " +
                               std::to_string(n));
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0.0) continue;
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  const std::size_t n = a.size(), k = b.size(), m = b.empty() ? 0 : b[0].size();
  Matrix c(n, std::vector<double>(m, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t l = 0; l < k; ++l) {
      const double x = a[i][l];
      if (x == 0.0) continue;
      for (std::size_t j = 0; j < m; ++j) c[i][j] += x * b[l][j];
    }
  return c;
}

Matrix transpose(const Matrix& a) {
  Matrix t(a.empty() ? 0 : a[0].size(), std::vector<double>(a.size(), 0.0));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
  return t;
}

double trace(const Matrix& a) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i][i];
  return s;
}

}  // namespace verdane::test_support

namespace verdane::test_support {

std::vector<double> jacobi_eigen(Matrix a, Matrix* vectors) {
  // The eigen decomposition of the records' matrix by LAPACK: a hand-written rotation sweep over
  // N x N records took minutes in the sanitizer build.
  const int n = static_cast<int>(a.size());
  DenseMatrix m(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  DenseMatrix e;
  std::vector<double> values = symmetric_eigenvalues(m, vectors ? &e : nullptr);
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
  std::vector<double> sorted_values(order.size());
  Matrix sorted = zeros(n, n);
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted_values[k] = values[order[k]];
    if (vectors)
      for (int i = 0; i < n; ++i) sorted[static_cast<std::size_t>(i)][k] = e(i, static_cast<int>(order[k]));
  }
  if (vectors) *vectors = std::move(sorted);
  return sorted_values;
}

std::vector<double> DenseRatio::ratio_weights() const {
  const double f = negative > 0.0 ? positive / negative : 1.0;
  std::vector<double> w = weight;
  for (double& x : w)
    if (x < 0.0) x *= f;
  return w;
}

DenseRatio dense_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                       const std::vector<double>& y, int c) {
  return DenseMinque(Z, {}, X, priors).ratio(y, c);
}

DenseRatio dense_sum_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                           const std::vector<double>& y, const std::vector<double>& w) {
  const int N = static_cast<int>(y.size()), F = static_cast<int>(Z.size());
  std::vector<Matrix> V;
  for (const Matrix& z : Z) V.push_back(multiply(z, transpose(z)));
  V.push_back(identity(N));
  Matrix W = zeros(N, N);
  for (int f = 0; f <= F; ++f)
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) W[i][j] += priors[static_cast<std::size_t>(f)] * V[f][i][j];
  const Matrix Vi = inverse(W);
  Matrix Q = Vi;
  if (!X.empty() && !X[0].empty()) {
    const Matrix ViX = multiply(Vi, X);
    const Matrix correction = multiply(multiply(ViX, inverse(multiply(transpose(X), ViX))), transpose(ViX));
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) Q[i][j] -= correction[i][j];
  }
  std::vector<Matrix> QVQ;
  for (const Matrix& v : V) QVQ.push_back(multiply(multiply(Q, v), Q));
  const int m = F + 1;
  Matrix S = zeros(m, m);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) S[a][b] = trace(multiply(QVQ[a], V[b]));
  const Matrix Si = inverse(S);
  auto quadratic = [&](const Matrix& A) {
    double s = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += y[i] * A[i][j] * y[j];
    return s;
  };
  std::vector<double> q(static_cast<std::size_t>(m));
  for (int a = 0; a < m; ++a) q[a] = quadratic(QVQ[a]);
  DenseRatio out;
  out.theta.assign(static_cast<std::size_t>(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) out.theta[a] += Si[a][b] * q[b];
  Matrix A = zeros(N, N), V0 = zeros(N, N);
  for (int b = 0; b < m; ++b) {
    const double weight = b == F ? out.theta[b] : w[static_cast<std::size_t>(b)] != 0.0 ? 0.0 : std::max(0.0, out.theta[b]);
    double row = 0.0;
    for (int c = 0; c < m; ++c) row += w[static_cast<std::size_t>(c)] * Si[c][b];
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        A[i][j] += row * QVQ[b][i][j];
        V0[i][j] += weight * V[b][i][j];
      }
  }
  // V0 = L L' by Cholesky, then M = L' A L and z = E' L^-1 y.
  Matrix L = zeros(N, N);
  for (int j = 0; j < N; ++j) {
    double d = V0[j][j];
    for (int k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
    L[j][j] = std::sqrt(d);
    for (int i = j + 1; i < N; ++i) {
      double s = V0[i][j];
      for (int k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  const Matrix M = multiply(multiply(transpose(L), A), L);
  Matrix E;
  const std::vector<double> lambda = jacobi_eigen(M, &E);
  std::vector<double> u = y;
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < i; ++k) u[i] -= L[i][k] * u[k];
    u[i] /= L[i][i];
  }
  double top = 0.0;
  for (double l : lambda) top = std::max(top, std::fabs(l));
  for (int k = 0; k < N; ++k) {
    const double l = lambda[k];
    if (!(std::fabs(l) > 1e-10 * top)) continue;
    double z = 0.0;
    for (int i = 0; i < N; ++i) z += E[i][k] * u[i];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    out.weight.push_back(l);
  }
  return out;
}

}  // namespace verdane::test_support
