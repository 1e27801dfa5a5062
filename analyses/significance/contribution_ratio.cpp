#include "analyses/significance/contribution_ratio.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analyses/significance/column_span.h"
#include "analyses/significance/variance_ratio.h"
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

ContributionSpan contribution_span(const MinqueSetup& setup) {
  const ColumnModel& model = setup.model();
  ContributionSpan s;
  s.K = model.columns();
  s.p = model.fixed_columns();
  s.t = setup.priors()[at(model.residual())];
  analysis::ColumnSpan span = analysis::column_span(setup.products());
  const int K = s.K;
  s.r = span.r;
  // Q on the span: V_S^-1 - V_S^-1 Rx (Rx' V_S^-1 Rx)^- Rx' V_S^-1, V_S = t I + Rz D Rz'.
  std::vector<double> d(at(K), 0.0);
  for (int k = 0; k < K; ++k) d[at(k)] = setup.priors()[at(factor_of(model, k))];
  s.QS = analysis::span_q(span, analysis::congruence(span.Rz, d, s.t));
  s.T = std::move(span.T);
  s.Rz = std::move(span.Rz);
  s.Rx = std::move(span.Rx);
  s.xtx_inverse = std::move(span.xtx_inverse);
  return s;
}

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double x = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) x += a[i] * b[i];
  return x;
}

}  // namespace

ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const std::vector<double>& yf,
                                              const std::vector<double>& theta_f, const std::vector<double>& yt,
                                              const std::vector<char>& tested, bool joint) {
  return contribution_null_tests(setup, contribution_span(setup), yf, theta_f, yt, tested, joint);
}

ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const ContributionSpan& s,
                                              const std::vector<double>& yf, const std::vector<double>& theta_f,
                                              const std::vector<double>& yt, const std::vector<char>& tested,
                                              bool joint) {
  const ColumnModel& model = setup.model();
  const int m = setup.components(), R = model.factors(), N = setup.records();
  ContributionNullTests out;
  out.line.assign(at(m), ContributionNullTest{});
  if (model.pairs() != 0 || static_cast<int>(yf.size()) != model.records() ||
      static_cast<int>(yt.size()) != model.records() || static_cast<int>(theta_f.size()) != m ||
      static_cast<int>(tested.size()) != m)
    return out;
  for (double v : theta_f)
    if (!std::isfinite(v)) return out;
  const double residual = theta_f[at(m - 1)];
  if (!(residual > 0.0)) return out;
  if (!(s.t > 0.0) || s.K != model.columns() || s.p != model.fixed_columns()) return out;
  const int K = s.K, r = s.r;
  std::vector<int> owner(at(K));
  for (int k = 0; k < K; ++k) owner[at(k)] = factor_of(model, k);

  const analysis::SpanSplit pt = analysis::split_on_span(setup, s.K, s.p, s.r, s.T, s.xtx_inverse, yt),
                           pf = analysis::split_on_span(setup, s.K, s.p, s.r, s.T, s.xtx_inverse, yf);
  // Q y_t: QS b_t on the span, e_t / t outside. g_k = Q V_k Q y_t is Q Rz E_k Rz' QS b_t on the span
  // for a factor k (E_k its columns) and 0 outside; g of the residual is QS QS b_t and e_t / t^2.
  const std::vector<double> qt = [&] {
    std::vector<double> v(at(r), 0.0);
    for (int a = 0; a < r; ++a)
      for (int c = 0; c < r; ++c) v[at(a)] += s.QS(a, c) * pt.b[at(c)];
    return v;
  }();
  std::vector<double> h(at(K), 0.0);  // Rz' QS b_t = Z'Q y_t
  for (int k = 0; k < K; ++k)
    for (int a = 0; a < r; ++a) h[at(k)] += s.Rz(a, k) * qt[at(a)];
  auto q_times = [&](const std::vector<double>& v) {
    std::vector<double> x(at(r), 0.0);
    for (int a = 0; a < r; ++a)
      for (int c = 0; c < r; ++c) x[at(a)] += s.QS(a, c) * v[at(c)];
    return x;
  };
  std::vector<std::vector<double>> g(at(m));
  for (int f = 0; f < R; ++f) {
    std::vector<double> v(at(r), 0.0);
    for (int k = 0; k < K; ++k)
      if (owner[at(k)] == f)
        for (int a = 0; a < r; ++a) v[at(a)] += s.Rz(a, k) * h[at(k)];
    g[at(f)] = q_times(v);
  }
  g[at(m - 1)] = q_times(qt);

  // The space of the test: the span and, where y_t has a part outside it, that direction e.
  const double et_norm = std::sqrt(dot(pt.outside, pt.outside));
  double yt_norm = 0.0;
  for (int rec = 0; rec < model.records(); ++rec)
    if (setup.products().kept(rec)) yt_norm += yt[at(rec)] * yt[at(rec)];
  const bool extra = N > r && et_norm > 1e-13 * std::sqrt(yt_norm);
  const int d = r + (extra ? 1 : 0);
  const double outside_q2 = 1.0 / (s.t * s.t);

  // w_j in that space, c_j = y_f' w_j.
  const DenseMatrix& inverse = setup.minque_inverse();
  std::vector<int> used;
  for (int j = 0; j < m; ++j)
    if (tested[at(j)]) used.push_back(j);
  const int u = static_cast<int>(used.size());
  std::vector<std::vector<double>> wv(at(u), std::vector<double>(at(d), 0.0));
  std::vector<double> c(at(u), 0.0);
  const double cross = extra ? dot(pf.outside, pt.outside) / et_norm : 0.0;  // y_f' e
  for (int a = 0; a < u; ++a) {
    for (int k = 0; k < m; ++k) {
      const double x = inverse(used[at(a)], k);
      if (x == 0.0) continue;
      for (int i = 0; i < r; ++i) wv[at(a)][at(i)] += x * g[at(k)][at(i)];
    }
    if (extra) wv[at(a)][at(r)] = inverse(used[at(a)], m - 1) * outside_q2 * et_norm;
    for (int i = 0; i < r; ++i) c[at(a)] += pf.b[at(i)] * wv[at(a)][at(i)];
    if (extra) c[at(a)] += wv[at(a)][at(r)] * cross;
  }

  // V of f in the space (theta_e outside the span) and its Cholesky factor.
  std::vector<double> dv(at(K), 0.0);
  for (int k = 0; k < K; ++k) dv[at(k)] = std::max(theta_f[at(owner[at(k)])], 0.0);
  const DenseMatrix vs = analysis::congruence(s.Rz, dv, residual);
  DenseMatrix v(d, d);
  for (int j = 0; j < r; ++j)
    for (int i = 0; i < r; ++i) v(i, j) = vs(i, j);
  if (extra) v(r, r) = residual;
  DenseMatrix root = v;
  if (!cholesky_lower(root)) return out;
  const double outside_ss = dot(pf.outside, pf.outside);

  // The test of a set of covariance forms W = [w_a]: the statistic c' Cov^+ c, Cov = W' V W, over
  // the MINQUE estimate of its expectation under no covariance, sum_k (tr Cov^+ W'V_k W) theta_k;
  // p = P(y'(W Cov^+ W' - F M) y >= 0) at the observed ratio F for y of covariance V, by the
  // weights of L'(W Cov^+ W' - F M) L (V = L L') and, outside the space, the weight of -F M V
  // (M is a multiple of the identity there).
  auto ratio_test = [&](const std::vector<int>& set) {
    ContributionNullTest result;
    const int n_set = static_cast<int>(set.size());
    DenseMatrix w(d, n_set);
    for (int a = 0; a < n_set; ++a)
      for (int i = 0; i < d; ++i) w(i, a) = wv[at(set[at(a)])][at(i)];
    DenseMatrix vw(d, n_set), cov(n_set, n_set);
    multiply(v, false, w, false, vw);
    multiply(w, true, vw, false, cov);
    cov.symmetrize();
    const SymmetricInverse inverse_cov = symmetric_inverse(cov, 1e-10);
    if (inverse_cov.rank < 1) return result;
    // a_k = tr(Cov^+ W' V_k W): factors through Z'W = Rz' W_span, the residual through W'W.
    DenseMatrix w_span(r, n_set), zw(K, n_set), ww(n_set, n_set);
    for (int a = 0; a < n_set; ++a)
      for (int i = 0; i < r; ++i) w_span(i, a) = w(i, a);
    multiply(s.Rz, true, w_span, false, zw);
    multiply(w, true, w, false, ww);
    std::vector<double> trace(at(m), 0.0);
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < n_set; ++i)
        for (int j = 0; j < n_set; ++j) trace[at(owner[at(k)])] += inverse_cov.inverse(i, j) * zw(k, j) * zw(k, i);
    for (int i = 0; i < n_set; ++i)
      for (int j = 0; j < n_set; ++j) trace[at(m - 1)] += inverse_cov.inverse(i, j) * ww(j, i);
    // M = sum_l b_l Q V_l Q, b_l = sum_k a_k S^-[k][l]: QS (Rz B Rz' + b_e I) QS on the span,
    // b_e / t^2 outside it.
    std::vector<double> bl(at(m), 0.0);
    for (int l = 0; l < m; ++l)
      for (int k = 0; k < m; ++k) bl[at(l)] += trace[at(k)] * inverse(k, l);
    std::vector<double> bk(at(K));
    for (int k = 0; k < K; ++k) bk[at(k)] = bl[at(owner[at(k)])];
    const DenseMatrix inner = analysis::congruence(s.Rz, bk, bl[at(m - 1)]);
    DenseMatrix qi(r, r), ms(r, r);
    multiply(s.QS, false, inner, false, qi);
    multiply(qi, false, s.QS, false, ms);
    ms.symmetrize();
    const double outside_m = bl[at(m - 1)] * outside_q2;
    std::vector<double> mb(at(r), 0.0);
    for (int a = 0; a < r; ++a)
      for (int b = 0; b < r; ++b) mb[at(a)] += ms(a, b) * pf.b[at(b)];
    const double denominator = dot(pf.b, mb) + outside_m * outside_ss;
    std::vector<double> cs(at(n_set));
    for (int a = 0; a < n_set; ++a) cs[at(a)] = c[at(set[at(a)])];
    double numerator = 0.0;
    for (int i = 0; i < n_set; ++i)
      for (int j = 0; j < n_set; ++j) numerator += cs[at(i)] * inverse_cov.inverse(i, j) * cs[at(j)];
    if (!(denominator > 0.0) || !std::isfinite(numerator) || !std::isfinite(denominator)) return result;
    const double F = numerator / denominator;
    // B = W Cov^+ W' - F M in the space, then L' B L.
    DenseMatrix form(d, d), wc(d, n_set);
    for (int j = 0; j < r; ++j)
      for (int i = 0; i < r; ++i) form(i, j) = ms(i, j);
    if (extra) form(r, r) = outside_m;
    multiply(w, false, inverse_cov.inverse, false, wc);
    multiply(wc, false, w, true, form, 1.0, -F);
    DenseMatrix bl_product(d, d), b(d, d);
    multiply(form, false, root, false, bl_product);
    multiply(root, true, bl_product, false, b);
    b.symmetrize();
    // The weights go to the tail as they are: it drops rounding next to the largest weight of the
    // same sign. The observed data give the form 0, so both signs carry weight; far out in the tail
    // the positive weights are the small side (the negative ones are scaled by a large F), and
    // judged against the negative ones they would be dropped and p turned into 0.
    std::vector<double> weights = symmetric_eigenvalues(b);
    std::vector<double> count(weights.size(), 1.0);
    if (N - d > 0) {
      weights.push_back(-F * outside_m * residual);
      count.push_back(static_cast<double>(N - d));
    }
    if (!std::all_of(weights.begin(), weights.end(), [](double x) { return std::isfinite(x); }) ||
        std::none_of(weights.begin(), weights.end(), [](double x) { return x != 0.0; }))
      return result;
    result.testable = true;
    result.statistic = F;
    result.p = std::clamp(analysis::chi_square_mix_upper_tail(weights, count, 0.0), 0.0, 1.0);
    return result;
  };
  std::vector<int> all;
  double smallest = 1.0;
  int genetic = 0;
  for (int a = 0; a < u; ++a) {
    const ContributionNullTest& line = out.line[at(used[at(a)])] = ratio_test({a});
    all.push_back(a);
    if (used[at(a)] != m - 1 && line.testable) {
      smallest = std::min(smallest, line.p);
      ++genetic;
    }
  }
  if (joint && u > 0) out.joint = ratio_test(all);
  if (genetic > 0) {
    out.total.testable = true;
    out.total.statistic = smallest;
    out.total.p = std::min(1.0, genetic * smallest);
  }
  return out;
}

}  // namespace verdane::conditional
