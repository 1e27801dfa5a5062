// Plain dense double-precision MINQUE(1), written independently of the program's routines:
// V = sum of prior_i V_i, Q = P - P X (X'P X)^-1 X'P, S_ij = tr(Q V_i Q V_j), r_i = y'Q V_i Q y.
#pragma once

#include <cmath>
#include <vector>

#include "tools/microarray/minque.h"

namespace microarray_test {

using verdane::microarray::Sample;

using Dense = std::vector<std::vector<double>>;

inline Dense zeros(int r, int c) { return Dense(r, std::vector<double>(c, 0.0)); }

inline Dense multiply(const Dense& a, const Dense& b) {
  Dense out = zeros(static_cast<int>(a.size()), static_cast<int>(b[0].size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < b.size(); ++k)
      for (std::size_t j = 0; j < b[0].size(); ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}

inline Dense transpose(const Dense& a) {
  Dense out = zeros(static_cast<int>(a[0].size()), static_cast<int>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[0].size(); ++j) out[j][i] = a[i][j];
  return out;
}

inline Dense inverse(Dense a) {  // Gauss-Jordan with partial pivoting
  const int n = static_cast<int>(a.size());
  Dense inv = zeros(n, n);
  for (int i = 0; i < n; ++i) inv[i][i] = 1;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[p], a[c]);
    std::swap(inv[p], inv[c]);
    const double d = a[c][c];
    for (int j = 0; j < n; ++j) a[c][j] /= d, inv[c][j] /= d;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}

// The component matrices V_i = Z_i Z_i' and V_m = I of a sample.
inline std::vector<Dense> component_matrices(const Sample& s) {
  std::vector<Dense> v;
  for (int i = 0; i + 1 < s.m(); ++i) {
    Dense vi = zeros(s.n, s.n);
    for (int k = 0; k < s.n; ++k)
      for (int l = 0; l < s.n; ++l) vi[k][l] = s.level_of[i][k] == s.level_of[i][l] ? 1 : 0;
    v.push_back(vi);
  }
  Dense id = zeros(s.n, s.n);
  for (int k = 0; k < s.n; ++k) id[k][k] = 1;
  v.push_back(id);
  return v;
}

// Q = P - P X (X'P X)^-1 X'P for a full-column-rank X.
// V = sum of prior_i V_i (all priors 1 unless given).
inline Dense dense_q(const Sample& s, const Dense& x, const std::vector<double>& priors) {
  auto vs = component_matrices(s);
  Dense v = zeros(s.n, s.n);
  for (std::size_t i = 0; i < vs.size(); ++i)
    for (int k = 0; k < s.n; ++k)
      for (int l = 0; l < s.n; ++l) v[k][l] += (priors.empty() ? 1.0 : priors[i]) * vs[i][k][l];
  Dense p = inverse(v);
  Dense px = multiply(p, x);
  Dense middle = inverse(multiply(transpose(x), px));
  Dense correction = multiply(multiply(px, middle), transpose(px));
  for (int k = 0; k < s.n; ++k)
    for (int l = 0; l < s.n; ++l) p[k][l] -= correction[k][l];
  return p;
}

// theta = S^-1 r with S_ij = tr(Q V_i Q V_j), r_i = y'Q V_i Q y.
inline std::vector<double> dense_minque(const Sample& s, const Dense& x, const std::vector<double>& priors = {}) {
  const Dense q = dense_q(s, x, priors);
  auto vs = component_matrices(s);
  const int m = s.m();
  std::vector<Dense> qv;
  for (const auto& vi : vs) qv.push_back(multiply(q, vi));
  Dense sm = zeros(m, m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      Dense prod = multiply(qv[i], qv[j]);
      for (int k = 0; k < s.n; ++k) sm[i][j] += prod[k][k];
    }
  Dense y = zeros(s.n, 1);
  for (int k = 0; k < s.n; ++k) y[k][0] = s.y[k];
  Dense qy = multiply(q, y);
  Dense r = zeros(m, 1);
  for (int i = 0; i < m; ++i) r[i][0] = multiply(transpose(qy), multiply(vs[i], qy))[0][0];
  Dense theta = multiply(inverse(sm), r);
  std::vector<double> out;
  for (int i = 0; i < m; ++i) out.push_back(theta[i][0]);
  return out;
}

}  // namespace microarray_test
