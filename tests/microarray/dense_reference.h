// Plain dense double-precision MINQUE(1), written independently of the program's routines:
// V = sum of prior_i V_i, Q = P - P X (X'P X)^-1 X'P, S_ij = tr(Q V_i Q V_j), r_i = y'Q V_i Q y.
#pragma once

#include <cmath>
#include <vector>

#include "tests/common/dense.h"
#include "tools/microarray/minque.h"

namespace microarray_test {

using verdane::microarray::Sample;

using Dense = verdane::test_support::Matrix;
using verdane::test_support::inverse;
using verdane::test_support::multiply;
using verdane::test_support::transpose;
using verdane::test_support::zeros;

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
