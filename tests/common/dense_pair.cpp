/*
 * Computes the test of a component, or of a weighted sum, for one trait's variance or for the
 * covariance of two traits. Both cases share Q, the equations S and the form A; they part at the
 * null covariance, which is N x N for one trait and 2N x 2N for two stacked traits. The tested
 * components are left out of V0 in the first case and out of the block between the traits in the
 * second. V0 is factored with ever smaller covariances until Cholesky succeeds, and the
 * eigenvalues under that factor give the weights that two_tailed_p reads.
 */
#include "tests/common/dense_pair.h"

#include <algorithm>
#include <cmath>

#include "analyses/common/jackknife.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/significance/variance_ratio.h"

namespace verdane::test_support {

// Both matrices need the same number of columns, as level l of one is matched with level l of the
// other.
Matrix pair_structure(const Matrix& Za, const Matrix& Zb) {
  const Matrix ab = multiply(Za, transpose(Zb));
  Matrix out = ab;
  for (std::size_t i = 0; i < ab.size(); ++i)
    for (std::size_t j = 0; j < ab.size(); ++j) out[i][j] = ab[i][j] + ab[j][i];
  return out;
}

double two_tailed_p(const DensePairRatio& r) {
  const std::vector<double> ones(r.weight.size(), 1.0);
  // The parts on the single weights are handed on only for a design read as strata; otherwise the
  // list is empty.
  const std::vector<double> observed = r.design_strata ? r.observed : std::vector<double>{};
  return analysis::estimated_variances_p(r.weight, ones, r.positive, r.negative, r.strata, observed).value_or(1.0);
}

DensePairRatio dense_pair_ratio(const DenseModel& model, const std::vector<double>& y1, const std::vector<double>& y2,
                                int c, bool cross) {
  std::vector<double> weights(model.V.size(), 0.0);
  weights[static_cast<std::size_t>(c)] = 1.0;
  return dense_pair_ratio(model, y1, y2, weights, cross);
}

DensePairRatio dense_pair_ratio(const DenseModel& model, const std::vector<double>& y1, const std::vector<double>& y2,
                                const std::vector<double>& weights, bool cross) {
  auto tested = [&](int b) { return weights[static_cast<std::size_t>(b)] != 0.0; };
  const int N = static_cast<int>(y1.size()), m = static_cast<int>(model.V.size()), res = m - 1;
  Matrix W = zeros(N, N);
  // priors has one entry per component here, pairs included, unlike the per-factor list of
  // DenseMinque.
  for (int f = 0; f < m; ++f)
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) W[i][j] += model.priors[static_cast<std::size_t>(f)] * model.V[f][i][j];
  const Matrix Vi = inverse(W);
  Matrix Q = Vi;
  if (!model.X.empty() && !model.X[0].empty()) {
    const Matrix ViX = multiply(Vi, model.X);
    const Matrix correction = multiply(multiply(ViX, inverse(multiply(transpose(model.X), ViX))), transpose(ViX));
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) Q[i][j] -= correction[i][j];
  }
  std::vector<Matrix> QVQ;
  // Kept because three steps reuse them: the traces in S, the right-hand sides q and the form A.
  for (const Matrix& v : model.V) QVQ.push_back(multiply(multiply(Q, v), Q));
  Matrix S = zeros(m, m);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) S[a][b] = trace(multiply(QVQ[a], model.V[b]));
  const Matrix Si = inverse(S);
  auto form = [&](const Matrix& A, const std::vector<double>& u, const std::vector<double>& v) {
    double s = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += u[i] * A[i][j] * v[j];
    return s;
  };
  auto estimates = [&](const std::vector<double>& u, const std::vector<double>& v) {
    std::vector<double> q(static_cast<std::size_t>(m)), t(static_cast<std::size_t>(m), 0.0);
    for (int a = 0; a < m; ++a) q[a] = form(QVQ[a], u, v);
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) t[a] += Si[a][b] * q[b];
    return t;
  };
  DensePairRatio out;
  out.strata = m;
  bool pairs = false;
  for (const auto& [a, b] : model.pair) pairs = pairs || a >= 0;
  int factors = 0;
  // The count is used as a prefix length of V, so the factors have to stand before the pairs.
  for (std::size_t c = 0; c + 1 < model.V.size(); ++c)
    if (model.pair[c].first < 0) ++factors;
  out.design_strata = strata_design(Q, model.V) || classification_structures(model.V, factors, pairs);
  out.theta1 = estimates(y1, y1);
  out.theta2 = estimates(y2, y2);
  out.cross = estimates(y1, y2);
  Matrix A = zeros(N, N);
  // Row c of S^-1 applied to the forms, so y1'A y2 equals the weighted sum of the estimates.
  for (int c = 0; c < m; ++c)
    for (int b = 0; b < m; ++b)
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) A[i][j] += weights[c] * Si[c][b] * QVQ[b][i][j];
  auto var = [](const std::vector<double>& t, int i) { return std::max(0.0, t[static_cast<std::size_t>(i)]); };
  // One trait's V0 (skip: without the tested components); covariance pairs times `shrink`.
  auto own = [&](const std::vector<double>& t, bool skip, double shrink) {
    Matrix V0 = zeros(N, N);
    for (int b = 0; b < m; ++b) {
      if (skip && tested(b)) continue;
      const auto [f, g] = model.pair[static_cast<std::size_t>(b)];
      double w = b == res ? t[b] : var(t, b);
      if (f >= 0) {
        // Keeps the pair within correlation 1: variances 4 and 9 allow at most 6 either way, and a
        // variance below 0 leaves no room.
        const double bound = std::sqrt(var(t, f) * var(t, g));
        w = shrink * std::clamp(t[b], -bound, bound);
      }
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) V0[i][j] += w * model.V[b][i][j];
    }
    return V0;
  };
  // V0 and its Cholesky factor; where the components held within +-1 correlation give no positive
  // definite V0, every covariance (pairs of one trait, and between the traits) is shrunk towards
  // 0 by 0.999, 0.99, 0.9, 0.5, 0 until it is.
  Matrix V0, B, L;
  std::vector<double> w;
  if (!cross) {
    B = A;
    w = y1;
  } else {
    // The halves make w'B w = y1'A y2 for the stacked w, as A is symmetric. With N = 1, A = 4, y1
    // = 1, y2 = 3: 2 * (1 * 2 * 3) = 12 = 1 * 4 * 3.
    B = zeros(2 * N, 2 * N);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) B[i][N + j] = B[N + j][i] = 0.5 * A[i][j];
    w = y1;
    w.insert(w.end(), y2.begin(), y2.end());
  }
  const int n = static_cast<int>(w.size());
  bool factored = false;
  // Largest factor first, so the covariances are changed no more than these steps require.
  // Variances are never shrunk; at 0 only they remain.
  for (double shrink : {1.0, 0.999, 0.99, 0.9, 0.5, 0.0}) {
    if (!cross) {
      V0 = own(out.theta1, true, shrink);
    } else {
      const Matrix V1 = own(out.theta1, false, shrink), V2 = own(out.theta2, false, shrink);
      Matrix C = zeros(N, N);
      for (int b = 0; b < m; ++b) {
        if (tested(b)) continue;
        const auto [f, g] = model.pair[static_cast<std::size_t>(b)];
        // For the residual, correlation 1, as y1 = y2 would give, makes its part of V0 singular,
        // hence the margin. A pair has one covariance for both f with g and g with f across the
        // traits, so the smaller bound holds: bounds 2 and 3 give 2.
        double bound;
        if (b == res)
          bound = (1.0 - 1e-9) * std::sqrt(out.theta1[b] * out.theta2[b]);
        else if (f < 0)
          bound = std::sqrt(var(out.theta1, b) * var(out.theta2, b));
        else
          bound = std::min(std::sqrt(var(out.theta1, f) * var(out.theta2, g)),
                           std::sqrt(var(out.theta1, g) * var(out.theta2, f)));
        const double x = shrink * std::clamp(out.cross[b], -bound, bound);
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < N; ++j) C[i][j] += x * model.V[b][i][j];
      }
      V0 = zeros(2 * N, 2 * N);
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
          V0[i][j] = V1[i][j];
          V0[N + i][N + j] = V2[i][j];
          V0[i][N + j] = V0[N + j][i] = C[i][j];
        }
    }
    // Started afresh for each shrink, since a failed attempt leaves some columns filled.
    L = zeros(n, n);
    bool ok = true;
    for (int j = 0; j < n && ok; ++j) {
      double d = V0[j][j];
      for (int k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
      // The pivot is compared with its own diagonal entry, so the check does not depend on the
      // trait's scale. The negated form also rejects NaN.
      if (!(d > 1e-12 * V0[j][j])) {
        ok = false;
        break;
      }
      L[j][j] = std::sqrt(d);
      for (int i = j + 1; i < n; ++i) {
        double s = V0[i][j];
        for (int k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
        L[i][j] = s / L[j][j];
      }
    }
    if (ok) {
      factored = true;
      out.shrink = shrink;
      break;
    }
  }
  // The estimates are already set at this point, but weight and observed stay empty and both parts
  // 0.
  if (!factored) {
    out.positive_definite = false;
    return out;
  }
  const Matrix M = multiply(multiply(transpose(L), B), L);
  Matrix E;
  const std::vector<double> lambda = jacobi_eigen(M, &E);
  // Solves L u = w by forward substitution; the eigenvectors then turn u into the independent
  // values z.
  std::vector<double> u = w;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i; ++k) u[i] -= L[i][k] * u[k];
    u[i] /= L[i][i];
  }
  double top = 0.0;
  for (double l : lambda) top = std::max(top, std::fabs(l));
  for (int k = 0; k < n; ++k) {
    const double l = lambda[k];
    // Relative to the largest eigenvalue, this drops the directions in which the form is zero up
    // to rounding; if all are 0, none is kept.
    if (!(std::fabs(l) > 1e-10 * top)) continue;
    double z = 0.0;
    for (int i = 0; i < n; ++i) z += E[i][k] * u[i];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    out.weight.push_back(l);
    out.observed.push_back(std::fabs(l) * z * z);
  }
  return out;
}

}  // namespace verdane::test_support
