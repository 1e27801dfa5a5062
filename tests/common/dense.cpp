/*
 * Does plain linear algebra on matrices held as vectors of rows, and builds on it two checks of a
 * design's structure and an exact F tail probability. The eigen decomposition is handed to
 * symmetric_eigenvalues, and the two ratio functions pass their arguments to a new DenseMinque on
 * each call. No state is kept between calls. Sizes come from the arguments and are not checked, so
 * rows must be equally long and the shapes must fit.
 */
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

// Gauss-Jordan elimination with row pivoting: the steps that turn a into the identity turn inv,
// which starts as the identity, into the inverse. a is a copy, so the caller's matrix is
// unchanged.
Matrix inverse(Matrix a, double singular_below) {
  const std::size_t n = a.size();
  Matrix inv = identity(static_cast<int>(n));
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // The limit is absolute, not relative to the entries, so a matrix of very small numbers needs
    // a smaller singular_below.
    if (std::fabs(a[pivot][c]) < singular_below)
      throw std::runtime_error("singular matrix in the dense check at column " + std::to_string(c) + " of " +
                               std::to_string(n));
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    // The divisor is copied because a[c][c] itself becomes 1 during the loop; f below is copied
    // for the same reason, as a[r][c] becomes 0.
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

// The width of a must equal the number of rows of b. The inner loop runs along rows of b, and zero
// entries of a skip it, which pays off for sparse 0/1 matrices.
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
  // Sorting positions instead of values keeps each vector with its value: values 3, 1, 2 give the
  // order 1, 2, 0. Column k of the result then belongs to the k-th smallest value.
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

// Scales the negative weights by positive / negative and leaves the others: with positive 6 and
// negative 2, weights 1 and -1 become 1 and -3. When negative is not above 0 the factor is 1.
std::vector<double> DenseRatio::ratio_weights() const {
  const double f = negative > 0.0 ? positive / negative : 1.0;
  std::vector<double> w = weight;
  for (double& x : w)
    if (x < 0.0) x *= f;
  return w;
}

// Tests whether the matrices G = Q V Q commute pairwise, by comparing Ga Gb v with Gb Ga v for one
// fixed vector v. A clear difference proves that they do not commute; agreement is shown for this
// v only. With fewer than two matrices the answer is true.
bool strata_design(const Matrix& Q, const std::vector<Matrix>& V) {
  const std::size_t N = Q.size(), m = V.size();
  auto times = [&](const Matrix& a, const std::vector<double>& x) {
    std::vector<double> out(N, 0.0);
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) out[i] += a[i][j] * x[j];
    return out;
  };
  auto g_times = [&](std::size_t c, const std::vector<double>& x) { return times(Q, times(V[c], times(Q, x))); };
  std::vector<double> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = std::sin(1.7 * static_cast<double>(i) + 0.3);
  double v_norm = 0.0;
  for (double x : v) v_norm += x * x;
  v_norm = std::sqrt(v_norm);
  std::vector<double> norm(m, 0.0);
  std::vector<std::vector<double>> gv(m);
  for (std::size_t c = 0; c < m; ++c) {
    const Matrix G = multiply(multiply(Q, V[c]), Q);
    for (const std::vector<double>& row : G)
      for (double x : row) norm[c] += x * x;
    norm[c] = std::sqrt(norm[c]);
    // Keeping G v for each matrix leaves two more applications per pair instead of full matrix
    // products.
    gv[c] = g_times(c, v);
  }
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = a + 1; b < m; ++b) {
      const std::vector<double> ab = g_times(a, gv[b]), ba = g_times(b, gv[a]);
      double diff = 0.0;
      for (std::size_t i = 0; i < N; ++i) diff += (ab[i] - ba[i]) * (ab[i] - ba[i]);
      // The product of the Frobenius norms and the length of v bounds the size of either side, so
      // the tolerance does not depend on the scale of the matrices.
      if (std::sqrt(diff) > 1e-8 * norm[a] * norm[b] * v_norm) return false;
    }
  return true;
}

// True when the first factors matrices have ones on the diagonal and only 0 or 1 elsewhere. The
// comparison is exact, so a coefficient such as 0.5 gives false. V must hold at least factors
// matrices.
bool classification_structures(const std::vector<Matrix>& V, int factors, bool pairs) {
  if (pairs) return false;
  for (int f = 0; f < factors; ++f) {
    const Matrix& v = V[static_cast<std::size_t>(f)];
    for (std::size_t i = 0; i < v.size(); ++i)
      for (std::size_t j = 0; j < v.size(); ++j) {
        const double x = v[i][j];
        if (i == j ? x != 1.0 : (x != 0.0 && x != 1.0)) return false;
      }
  }
  return true;
}

DenseRatio dense_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                       const std::vector<double>& y, int c) {
  return DenseMinque(Z, {}, X, priors).ratio(y, c);
}

DenseRatio dense_sum_ratio(const std::vector<Matrix>& Z, const Matrix& X, const std::vector<double>& priors,
                           const std::vector<double>& y, const std::vector<double>& w) {
  return DenseMinque(Z, {}, X, priors).sum_ratio(y, w);
}

// P(F > f) with m and n degrees of freedom, as a negative binomial tail that starts at n / 2; n
// must therefore be even, and f above 0. For m = n = 2 and f = 1, x is 0.5 and the terms 0.25,
// 0.125, ... add up to 0.5.
double f_upper_tail_even(int m, int n, double f) {
  const double a = 0.5 * m, x = n / (n + m * f);
  const int first = n / 2;
  // The first term is formed from logarithms because the gamma functions themselves overflow for
  // large m or n.
  double term = std::exp(std::lgamma(a + first) - std::lgamma(a) - std::lgamma(first + 1.0) + a * std::log1p(-x) +
                         first * std::log(x));
  double sum = 0.0;
  // Each term follows from the one before. The sum ends when a term no longer matters in double
  // precision, but not before two terms are added.
  for (int j = first; term > 1e-18 * sum || j < first + 2; ++j) {
    sum += term;
    term *= (a + j) / (j + 1.0) * x;
  }
  return sum;
}

}  // namespace verdane::test_support
