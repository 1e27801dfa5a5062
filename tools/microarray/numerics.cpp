#include "tools/microarray/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

#include "platform/fail.h"
#include "tools/microarray/texts.h"

namespace verdane::microarray {

void Matrix::assign(int rows, int cols, Real fill) {
  rows_ = rows;
  cols_ = cols;
  data_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), fill);
}

void array_error_exit(std::string_view message) {
  std::string text(texts::numerical_error_head);
  text += message;
  text += "\n";
  text += texts::numerical_error_tail;
  if (!text.empty() && text.back() == '\n') text.pop_back();  // fail() ends the line
  fail(text);
}

bool gauss_jordan_inverse(Matrix& a) {
  const int n = a.rows();
  // A pivot is negligible against the largest element its row had before the elimination.
  std::vector<double> row_max(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) row_max[i] = std::max(row_max[i], std::fabs(static_cast<double>(a(i, j))));
  std::vector<int> index_row(n), index_col(n), pivoted(n, 0);
  for (int i = 0; i < n; ++i) {
    double big = -1;
    int irow = -1, icol = -1;
    for (int j = 0; j < n; ++j) {
      if (pivoted[j] == 1) continue;
      for (int k = 0; k < n; ++k) {
        if (pivoted[k] != 0) continue;
        double value = std::fabs(static_cast<double>(a(j, k)));
        if (value >= big) {
          big = value;
          irow = j;
          icol = k;
        }
      }
    }
    if (icol < 0 || ++pivoted[icol] > 1) return false;
    if (irow != icol) {
      for (int l = 0; l < n; ++l) std::swap(a(irow, l), a(icol, l));
      std::swap(row_max[irow], row_max[icol]);
    }
    index_row[i] = irow;
    index_col[i] = icol;
    const double pivot = a(icol, icol);
    if (!(std::fabs(pivot) > kRelativeCut * row_max[icol])) return false;
    const double inverse = 1.0 / pivot;
    a(icol, icol) = 1;
    Real* prow = a.row(icol);
    for (int l = 0; l < n; ++l) prow[l] = static_cast<Real>(prow[l] * inverse);
    for (int ll = 0; ll < n; ++ll) {
      if (ll == icol) continue;
      Real* r = a.row(ll);
      const double factor = r[icol];
      if (factor == 0) continue;
      r[icol] = 0;
      for (int l = 0; l < n; ++l) r[l] = static_cast<Real>(r[l] - static_cast<double>(prow[l]) * factor);
    }
  }
  for (int l = n - 1; l >= 0; --l) {
    if (index_row[l] != index_col[l])
      for (int k = 0; k < n; ++k) std::swap(a(k, index_row[l]), a(k, index_col[l]));
  }
  return true;
}

bool lu_solve(Matrix a, std::vector<double>& b) {
  const int n = a.rows();
  std::vector<double> lu(static_cast<std::size_t>(n) * n);
  auto at = [&](int i, int j) -> double& { return lu[static_cast<std::size_t>(i) * n + j]; };
  std::vector<double> row_max(n);
  double matrix_max = 0;
  for (int i = 0; i < n; ++i) {
    double big = 0;
    for (int j = 0; j < n; ++j) {
      at(i, j) = a(i, j);
      big = std::max(big, std::fabs(at(i, j)));
    }
    if (big == 0) return false;
    row_max[i] = big;
    matrix_max = std::max(matrix_max, big);
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::vector<double> scale(n);
  for (int i = 0; i < n; ++i) scale[i] = 1.0 / row_max[i];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < i; ++k) sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
    }
    double big = -1;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < j; ++k) sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
      double scaled = scale[i] * std::fabs(sum);
      if (scaled >= big) {
        big = scaled;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; ++k) std::swap(at(imax, k), at(j, k));
      std::swap(scale[imax], scale[j]);
      std::swap(order[imax], order[j]);
    }
    // Rank deficiency: the pivot is negligible against the largest element of its own row (a
    // dependent row), or against the whole matrix (a row of rounding noise, such as the row of a
    // component that the fixed part absorbs).
    const double pivot = at(j, j);
    if (!(big > kRelativeCut) || !(std::fabs(pivot) > kMatrixCut * matrix_max)) return false;
    for (int i = j + 1; i < n; ++i) at(i, j) /= pivot;
  }
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    double sum = b[order[i]];
    for (int j = 0; j < i; ++j) sum -= at(i, j) * x[j];
    x[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = x[i];
    for (int j = i + 1; j < n; ++j) sum -= at(i, j) * x[j];
    x[i] = sum / at(i, i);
  }
  b = std::move(x);
  return true;
}

Matrix svd_ginverse(const Matrix& a) {
  // Cyclic Jacobi eigen-decomposition in double: for a symmetric matrix the singular values are
  // the magnitudes of the eigenvalues and the generalized inverse is sum over kept l of v v' / l.
  const int n = a.rows();
  std::vector<double> m(static_cast<std::size_t>(n) * n), v(static_cast<std::size_t>(n) * n, 0.0);
  auto M = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(i) * n + j]; };
  auto Vv = [&](int i, int j) -> double& { return v[static_cast<std::size_t>(i) * n + j]; };
  for (int i = 0; i < n; ++i) {
    Vv(i, i) = 1;
    for (int j = 0; j < n; ++j) M(i, j) = 0.5 * (static_cast<double>(a(i, j)) + a(j, i));
  }
  const int max_sweeps = 100;
  for (int sweep = 0;; ++sweep) {
    double off = 0, diag = 0;
    for (int i = 0; i < n; ++i) {
      diag += M(i, i) * M(i, i);
      for (int j = i + 1; j < n; ++j) off += M(i, j) * M(i, j);
    }
    if (off <= 1e-30 * diag || off == 0) break;
    if (sweep == max_sweeps) array_error_exit(texts::svd_no_convergence);
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = M(p, q);
        if (apq == 0) continue;
        const double theta = (M(q, q) - M(p, p)) / (2 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = M(k, p), akq = M(k, q);
          M(k, p) = c * akp - s * akq;
          M(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = M(p, k), aqk = M(q, k);
          M(p, k) = c * apk - s * aqk;
          M(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = Vv(k, p), vkq = Vv(k, q);
          Vv(k, p) = c * vkp - s * vkq;
          Vv(k, q) = s * vkp + c * vkq;
        }
      }
    }
  }
  double largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(M(i, i)));
  std::vector<double> reciprocal(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double w = M(i, i);
    if (largest > 0 && std::fabs(w) >= largest * kRelativeCut) reciprocal[i] = 1 / w;
  }
  Matrix out(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int l = 0; l < n; ++l) sum += Vv(i, l) * reciprocal[l] * Vv(j, l);
      out(i, j) = static_cast<Real>(sum);
    }
  return out;
}

namespace {

// ln Gamma(z) by the Lanczos series with six coefficients.
double log_gamma(double z) {
  static const double coefficients[6] = {76.18009173, -86.50532033, 24.01409822,
                                         -1.231739516, 0.120858003e-2, -0.536382e-5};
  double y = z - 1.0;
  const double tmp = y + 5.5 - (y + 0.5) * std::log(y + 5.5);
  double series = 1.0;
  for (double c : coefficients) {
    y += 1.0;
    series += c / y;
  }
  return std::log(2.50662827465 * series) - tmp;
}

}  // namespace

double BETACF(double a, double b, double x) {
  constexpr int kMaxIterations = 100;
  constexpr double kEpsilon = 3e-7, kTiny = 1e-30;
  auto away_from_zero = [](double v) { return std::fabs(v) < kTiny ? kTiny : v; };
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double cc = 1.0;
  double dd = 1.0 / away_from_zero(1.0 - qab * x / qap);
  double h = dd;
  for (int m = 1; m <= kMaxIterations; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    dd = 1.0 / away_from_zero(1.0 + aa * dd);
    cc = away_from_zero(1.0 + aa / cc);
    h *= dd * cc;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    dd = 1.0 / away_from_zero(1.0 + aa * dd);
    cc = away_from_zero(1.0 + aa / cc);
    const double del = dd * cc;
    h *= del;
    if (std::fabs(del - 1.0) < kEpsilon) return h;
  }
  array_error_exit(texts::betacf_no_convergence);
}

double t_probability(double t, int df) {
  if (df < 1) return 1.0;
  const double tt = t;
  const double x = df / (df + tt * tt), a = df / 2.0, b = 0.5;
  if (!(x >= 0.0 && x <= 1.0)) array_error_exit(texts::betai_bad_x);
  const double front = (x == 0.0 || x == 1.0)
                           ? 0.0
                           : std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) +
                                      b * std::log(1.0 - x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * BETACF(a, b, x) / a;
  return 1.0 - front * BETACF(b, a, 1.0 - x) / b;
}

namespace {

// Numbers the raw block numbers (>= 1) that occur in ascending order 1, 2, ...
JackknifeBlocks compress_blocks(const std::vector<int>& raw) {
  JackknifeBlocks blocks;
  std::vector<int> occurring = raw;
  std::sort(occurring.begin(), occurring.end());
  occurring.erase(std::unique(occurring.begin(), occurring.end()), occurring.end());
  blocks.count = static_cast<int>(occurring.size());
  blocks.sizes.assign(blocks.count, 0);
  blocks.block_of.resize(raw.size());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    int b = static_cast<int>(std::lower_bound(occurring.begin(), occurring.end(), raw[k]) - occurring.begin());
    blocks.block_of[k] = b + 1;
    ++blocks.sizes[b];
  }
  return blocks;
}

}  // namespace

JackknifeBlocks count_blocks(const std::vector<int>& ranks, int size) {
  std::vector<int> raw(ranks.size());
  for (std::size_t k = 0; k < ranks.size(); ++k) raw[k] = (ranks[k] - 1) / size + 1;
  return compress_blocks(raw);
}

JackknifeBlocks count_levels(const std::vector<int>& values) { return compress_blocks(values); }

std::vector<int> recode_to_ranks(std::vector<int>& codes) {
  std::vector<int> distinct = codes;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (int& code : codes)
    code = static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), code) - distinct.begin()) + 1;
  return distinct;
}

std::string format_g(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace verdane::microarray
