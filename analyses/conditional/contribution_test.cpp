#include "analyses/conditional/contribution_test.h"

#include <algorithm>
#include <cmath>

#include "analyses/common/jackknife.h"
#include "mixedmodel/dense.h"

namespace verdane::conditional {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The factor that owns random column `column`.
int factor_of(const ColumnModel& model, int column) {
  for (int f = model.factors() - 1; f >= 0; --f)
    if (column >= model.first_column(f)) return f;
  return 0;
}

}  // namespace

ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const std::vector<double>& yf,
                                              const std::vector<double>& theta_f, const std::vector<double>& yt,
                                              const std::vector<char>& tested) {
  const ColumnModel& model = setup.model();
  const int m = setup.components(), R = model.factors(), N = model.records(), K = model.columns();
  ContributionNullTests out;
  out.line.assign(at(m), ContributionNullTest{});
  if (N > kDenseRecords || model.pairs() != 0 || static_cast<int>(yf.size()) != N ||
      static_cast<int>(yt.size()) != N || static_cast<int>(theta_f.size()) != m ||
      static_cast<int>(tested.size()) != m)
    return out;
  const double residual = theta_f[at(m - 1)];
  if (!(residual > 0.0) || !std::isfinite(residual)) return out;
  std::vector<int> owner(at(K));
  for (int k = 0; k < K; ++k) owner[at(k)] = factor_of(model, k);

  // g_k = Q V_k Q y_t; V_k Q y_t = U_k (U_k' Q y_t), U_k' Q y_t the raw predictions of t.
  const TraitFit ft = setup.fit_trait(yt);
  std::vector<std::vector<double>> g(at(m));
  for (int k = 0; k < R; ++k) {
    std::vector<double> v(at(N), 0.0);
    for (int r = 0; r < N; ++r) {
      if (!setup.products().kept(r)) continue;
      for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
        if (owner[at(e->column)] == k) v[at(r)] += e->coef * ft.predictions[at(e->column)];
    }
    g[at(k)] = setup.apply_q(v);
  }
  g[at(m - 1)] = setup.apply_q(ft.Qy);

  // w_j, the statistics c_j = y_f' w_j and the covariances w_j' V_f w_l of the reported components.
  const DenseMatrix& inverse = setup.minque_inverse();
  std::vector<int> used;
  for (int j = 0; j < m; ++j)
    if (tested[at(j)]) used.push_back(j);
  const int u = static_cast<int>(used.size());
  std::vector<std::vector<double>> wv(at(u), std::vector<double>(at(N), 0.0));
  std::vector<double> c(at(u), 0.0);
  for (int a = 0; a < u; ++a) {
    for (int k = 0; k < m; ++k) {
      const double s = inverse(used[at(a)], k);
      if (s == 0.0) continue;
      for (int r = 0; r < N; ++r) wv[at(a)][at(r)] += s * g[at(k)][at(r)];
    }
    for (int r = 0; r < N; ++r)
      if (setup.products().kept(r)) c[at(a)] += yf[at(r)] * wv[at(a)][at(r)];
  }
  // The dense forms over the records: Q, G_l = Q U_l (G of the residual: Q), V^ of f and its
  // square root.
  DenseMatrix q(N, N);
  for (int r = 0; r < N; ++r) {
    std::vector<double> e(at(N), 0.0);
    e[at(r)] = 1.0;
    const std::vector<double> column = setup.apply_q(e);
    for (int i = 0; i < N; ++i) q.data[at(i) + at(r) * at(N)] = column[at(i)];
  }
  DenseMatrix z(N, K);
  for (int r = 0; r < N; ++r)
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
      z.data[at(r) + at(e->column) * at(N)] += e->coef;
  DenseMatrix qz(N, K);
  multiply(q, false, z, false, qz);
  DenseMatrix v(N, N);
  for (int i = 0; i < N; ++i) v.data[at(i) + at(i) * at(N)] = residual;
  for (int k = 0; k < K; ++k) {
    const double theta = theta_f[at(owner[at(k)])];
    if (!(theta > 0.0)) continue;
    for (int b = 0; b < N; ++b) {
      const double zb = z(b, k);
      if (zb == 0.0) continue;
      for (int a = 0; a < N; ++a) v.data[at(a) + at(b) * at(N)] += theta * z(a, k) * zb;
    }
  }
  DenseMatrix root_vectors;
  const std::vector<double> root_values = symmetric_eigenvalues(v, &root_vectors);
  DenseMatrix root(N, N);
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b) {
      double x = 0.0;
      for (int i = 0; i < N; ++i)
        x += root_vectors(a, i) * std::sqrt(std::max(root_values[at(i)], 0.0)) * root_vectors(b, i);
      root.data[at(a) + at(b) * at(N)] = x;
    }

  // The test of a set of covariance forms W = [w_a]: the statistic c' Cov^+ c, Cov = W' V^ W, over
  // the MINQUE estimate of its expectation under no covariance, sum_k (tr Cov^+ W'V_k W) theta_k;
  // p = P(y'(W Cov^+ W' - F M) y >= 0) at the observed ratio F for y of covariance V^, by the
  // weights of V^1/2 (W Cov^+ W' - F M) V^1/2.
  auto ratio_test = [&](const std::vector<int>& set) {
    ContributionNullTest t;
    const int s = static_cast<int>(set.size());
    DenseMatrix w(N, s);
    for (int a = 0; a < s; ++a)
      for (int r = 0; r < N; ++r) w.data[at(r) + at(a) * at(N)] = wv[at(set[at(a)])][at(r)];
    DenseMatrix vw(N, s), cov(s, s);
    multiply(v, false, w, false, vw);
    multiply(w, true, vw, false, cov);
    const SymmetricInverse inverse_cov = symmetric_inverse(cov, 1e-10);
    if (inverse_cov.rank < 1) return t;
    // a_k = tr(Cov^+ W' V_k W): factors through Z'W, the residual through W'W.
    DenseMatrix zw(K, s), ww(s, s);
    multiply(z, true, w, false, zw);
    multiply(w, true, w, false, ww);
    std::vector<double> a(at(m), 0.0);
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < s; ++i)
        for (int j = 0; j < s; ++j) a[at(owner[at(k)])] += inverse_cov.inverse(i, j) * zw(k, j) * zw(k, i);
    for (int i = 0; i < s; ++i)
      for (int j = 0; j < s; ++j) a[at(m - 1)] += inverse_cov.inverse(i, j) * ww(j, i);
    // M = sum_l b_l G_l G_l', b_l = sum_k a_k S^-[k][l].
    std::vector<double> bl(at(m), 0.0);
    for (int l = 0; l < m; ++l)
      for (int k = 0; k < m; ++k) bl[at(l)] += a[at(k)] * inverse(k, l);
    DenseMatrix scaled(N, K);
    for (int k = 0; k < K; ++k)
      for (int r = 0; r < N; ++r) scaled.data[at(r) + at(k) * at(N)] = bl[at(owner[at(k)])] * qz(r, k);
    DenseMatrix form(N, N);
    multiply(scaled, false, qz, true, form);
    multiply(q, false, q, false, form, bl[at(m - 1)], 1.0);
    double denominator = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) denominator += yf[at(i)] * form(i, j) * yf[at(j)];
    std::vector<double> cs(at(s));
    for (int a2 = 0; a2 < s; ++a2) cs[at(a2)] = c[at(set[at(a2)])];
    double numerator = 0.0;
    for (int i = 0; i < s; ++i)
      for (int j = 0; j < s; ++j) numerator += cs[at(i)] * inverse_cov.inverse(i, j) * cs[at(j)];
    if (!(denominator > 0.0) || !std::isfinite(numerator)) return t;
    const double F = numerator / denominator;
    // B = W Cov^+ W' - F M.
    DenseMatrix wc(N, s);
    multiply(w, false, inverse_cov.inverse, false, wc);
    multiply(wc, false, w, true, form, 1.0, -F);
    DenseMatrix half(N, N), b(N, N);
    multiply(root, false, form, false, half);
    multiply(half, false, root, false, b);
    const std::vector<double> weights = symmetric_eigenvalues(b);
    std::vector<double> kept, count;
    double largest_weight = 0.0;
    for (double x : weights) largest_weight = std::max(largest_weight, std::fabs(x));
    for (double x : weights)
      if (std::fabs(x) > 1e-12 * largest_weight) {
        kept.push_back(x);
        count.push_back(1.0);
      }
    if (kept.empty()) return t;
    t.testable = true;
    t.statistic = F;
    t.p = std::clamp(analysis::chi_square_mix_upper_tail(kept, count, 0.0), 0.0, 1.0);
    return t;
  };
  std::vector<int> all;
  for (int a2 = 0; a2 < u; ++a2) {
    out.line[at(used[at(a2)])] = ratio_test({a2});
    all.push_back(a2);
  }
  if (u > 0) out.total = ratio_test(all);
  return out;
}

}  // namespace verdane::conditional
