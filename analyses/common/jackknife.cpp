#include "analyses/common/jackknife.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace verdane::analysis {

double jackknife_variance(double sum, double sumsq, int n) {
  if (n < 2) return 0.0;
  const double mean = sum / n;
  return (sumsq - mean * sum) / (static_cast<double>(n) * (n - 1));
}

double chi_square_mix_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x) {
  double largest = 0.0;
  for (double w : weight) largest = std::max(largest, std::fabs(w));
  std::vector<double> w, h;
  for (std::size_t k = 0; k < weight.size(); ++k)
    if (std::fabs(weight[k]) > 1e-12 * largest && count[k] > 0.0) {
      w.push_back(weight[k]);
      h.push_back(count[k]);
    }
  if (w.empty() || !std::isfinite(x)) return x <= 0.0 ? 1.0 : 0.0;
  double top = 0.0, bottom = 0.0, k2 = 0.0, k3 = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    top = std::max(top, w[k]);
    bottom = std::min(bottom, w[k]);
    k2 += 2.0 * h[k] * w[k] * w[k];
    k3 += 8.0 * h[k] * w[k] * w[k] * w[k];
  }
  if (top == 0.0 && x >= 0.0) return 0.0;
  if (bottom == 0.0 && x <= 0.0) return 1.0;
  // The cumulant generating function K(s) = -1/2 sum h log(1 - 2 s w) on the interval where every
  // 1 - 2 s w > 0, and its first two derivatives; K' increases from -inf (or 0) to +inf (or 0).
  auto derivative = [&](double s, double& k1, double& k2s) {
    k1 = 0.0;
    k2s = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      const double d = 1.0 / (1.0 - 2.0 * s * w[k]);
      k1 += h[k] * w[k] * d;
      k2s += 2.0 * h[k] * w[k] * w[k] * d * d;
    }
  };
  auto cgf = [&](double s) {
    double k0 = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k) k0 -= 0.5 * h[k] * std::log1p(-2.0 * s * w[k]);
    return k0;
  };
  const double inf = std::numeric_limits<double>::infinity();
  double lo = bottom < 0.0 ? 0.5 / bottom : -inf;
  double hi = top > 0.0 ? 0.5 / top : inf;
  double mean = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) mean += h[k] * w[k];
  // The saddle point s: K'(s) = x, by bisection on a finite bracket with Newton steps inside it.
  double a, b;
  if (x > mean) {
    a = 0.0;
    b = hi;
    if (!std::isfinite(b)) {
      b = 1.0 / largest;
      for (double k1, k2s; derivative(b, k1, k2s), k1 < x;) b *= 2.0;
    }
  } else {
    b = 0.0;
    a = lo;
    if (!std::isfinite(a)) {
      a = -1.0 / largest;
      for (double k1, k2s; derivative(a, k1, k2s), k1 > x;) a *= 2.0;
    }
  }
  double s = 0.0;
  if (x != mean) {
    s = 0.5 * (a + b);
    for (int it = 0; it < 400; ++it) {
      double k1, k2s;
      derivative(s, k1, k2s);
      if (k1 < x)
        a = s;
      else
        b = s;
      double next = s - (k1 - x) / k2s;
      if (!(next > a && next < b)) next = 0.5 * (a + b);
      if (std::fabs(next - s) <= 1e-15 * std::max(std::fabs(s), 1e-300) || b - a <= 1e-15 * std::fabs(s)) {
        s = next;
        break;
      }
      s = next;
    }
  }
  double k1, k2s;
  derivative(s, k1, k2s);
  const double r = std::max(0.0, s * x - cgf(s));
  const double wr = (s < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * r);
  const double v = s * std::sqrt(k2s);
  double p;
  if (std::fabs(wr) < 1e-5) {
    // At the mean the formula's two terms cancel; its limit.
    p = 0.5 - k3 / (6.0 * std::sqrt(2.0 * std::numbers::pi) * std::pow(k2, 1.5));
  } else {
    const double phi = std::exp(-0.5 * wr * wr) / std::sqrt(2.0 * std::numbers::pi);
    p = 0.5 * std::erfc(wr / std::sqrt(2.0)) + phi * (1.0 / v - 1.0 / wr);
  }
  return std::clamp(p, 0.0, 1.0);
}

TTest untested(int df) {
  TTest test;
  test.testable = df >= 1;
  test.se = 0.0;
  test.p = 1.0;
  return test;
}

TTest jackknife_test(double estimate, const PseudoSum& sums, int n, Tail tail) {
  const double J = jackknife_variance(sums.sum, sums.sumsq, n);
  if (n < 2 || !(J > 0.0) || !std::isfinite(J) || !std::isfinite(estimate)) return TTest{};
  return t_test(estimate, J, n - 1, tail);
}

TTest t_test(double value, double variance, int df, Tail tail, double reference) {
  TTest test;
  if (df < 1 || !std::isfinite(value) || !std::isfinite(variance) || !std::isfinite(reference)) return test;
  test.testable = true;
  if (!(variance > 0.0)) {
    test.se = 0.0;
    test.p = 1.0;
    return test;
  }
  test.se = std::sqrt(variance);
  const double t = (value - reference) / test.se;
  if (!std::isfinite(t)) {
    test.testable = false;
    return test;
  }
  if (tail == Tail::one) {
    if (t == 0.0) {
      test.p = 0.5;
    } else {
      const PValue p = one_tail_t_pvalue(df, t);
      test.testable = p.testable;
      test.p = p.value;
    }
  } else {
    if (t == 0.0) {
      test.p = 1.0;
    } else {
      const PValue p = one_tail_t_pvalue(df, std::fabs(t));
      test.testable = p.testable;
      test.p = 2.0 * p.value;
    }
  }
  test.p = std::clamp(test.p, 0.0, 1.0);
  return test;
}

}  // namespace verdane::analysis

namespace verdane::analysis {

namespace {

// The K x K structure of component c (a factor's identity on its columns, a pair's two
// off-diagonal identities), times w, added to d.
void add_structure(const ColumnModel& model, int c, double w, DenseMatrix& d) {
  if (c < model.factors()) {
    for (int l = 0; l < model.levels(c); ++l) d(model.first_column(c) + l, model.first_column(c) + l) += w;
    return;
  }
  const int k = c - model.factors();
  const int a = model.pair_a(k), b = model.pair_b(k);
  for (int l = 0; l < model.levels(a); ++l) {
    d(model.first_column(a) + l, model.first_column(b) + l) += w;
    d(model.first_column(b) + l, model.first_column(a) + l) += w;
  }
}

// R D R' for R (r x K) and D (K x K), plus diagonal t.
DenseMatrix congruence(const DenseMatrix& R, const DenseMatrix& D, double t) {
  DenseMatrix RD(R.rows, D.cols), out(R.rows, R.rows);
  multiply(R, false, D, false, RD);
  multiply(RD, false, R, true, out);
  for (int i = 0; i < out.rows; ++i) out(i, i) += t;
  out.symmetrize();
  return out;
}

}  // namespace

NullRatioReference::NullRatioReference(const MinqueSetup& setup, int component)
    : setup_(&setup), component_(component) {
  const CrossProducts& products = setup.products();
  const ColumnModel& model = setup.model();
  const int res = model.residual();
  if (component < 0 || component >= res || !setup.estimable(component)) return;
  K_ = model.columns();
  p_ = model.fixed_columns();
  const int n = K_ + p_;
  t_ = setup.priors()[static_cast<std::size_t>(res)];
  if (!(t_ > 0.0)) return;

  // The Gram matrix of W = [Z X] and an orthonormal basis U of its span: W = U R, U = W T.
  DenseMatrix G(n, n);
  for (int j = 0; j < K_; ++j)
    for (int i = 0; i < K_; ++i) G(i, j) = products.ZtZ()(i, j);
  for (int j = 0; j < p_; ++j) {
    for (int i = 0; i < K_; ++i) G(i, K_ + j) = G(K_ + j, i) = products.ZtX()(i, j);
    for (int i = 0; i < p_; ++i) G(K_ + i, K_ + j) = products.XtX()(i, j);
  }
  DenseMatrix phi;
  const std::vector<double> g = symmetric_eigenvalues(G, &phi);
  const double g_top = n > 0 ? std::max(g.back(), 0.0) : 0.0;
  std::vector<int> kept;
  for (int k = 0; k < n; ++k)
    if (g[static_cast<std::size_t>(k)] > 1e-10 * g_top) kept.push_back(k);
  r_ = static_cast<int>(kept.size());
  T_ = DenseMatrix(n, r_);
  Rz_ = DenseMatrix(r_, K_);
  DenseMatrix Rx(r_, p_);
  for (int a = 0; a < r_; ++a) {
    const int k = kept[static_cast<std::size_t>(a)];
    const double s = std::sqrt(g[static_cast<std::size_t>(k)]);
    for (int i = 0; i < n; ++i) T_(i, a) = phi(i, k) / s;
    for (int i = 0; i < K_; ++i) Rz_(a, i) = s * phi(i, k);
    for (int i = 0; i < p_; ++i) Rx(a, i) = s * phi(K_ + i, k);
  }
  xtx_inverse_ = symmetric_inverse(products.XtX(), 1e-10).inverse;

  // Q on the span: V_S^-1 - V_S^-1 R_x (R_x' V_S^-1 R_x)^- R_x' V_S^-1, V_S = t I + R_z D R_z'.
  const std::vector<double>& priors = setup.priors();
  DenseMatrix D(K_, K_);
  for (int c = 0; c < res; ++c) add_structure(model, c, priors[static_cast<std::size_t>(c)], D);
  DenseMatrix QS = symmetric_inverse(congruence(Rz_, D, t_), 1e-14).inverse;
  if (p_ > 0) {
    DenseMatrix ViRx(r_, p_), H(p_, p_), ViRxH(r_, p_);
    multiply(QS, false, Rx, false, ViRx);
    multiply(Rx, true, ViRx, false, H);
    H.symmetrize();
    multiply(ViRx, false, symmetric_inverse(H, 1e-10).inverse, false, ViRxH);
    multiply(ViRxH, false, ViRx, true, QS, -1.0, 1.0);
    QS.symmetrize();
  }
  // A on the span; outside it A is c_e / t^2.
  const DenseMatrix& Sinv = setup.minque_inverse();
  DenseMatrix C(K_, K_);
  for (int c = 0; c < res; ++c) add_structure(model, c, Sinv(component, c), C);
  c_e_ = Sinv(component, res);
  const DenseMatrix B = congruence(Rz_, C, c_e_);
  DenseMatrix QB(r_, r_);
  A_ = DenseMatrix(r_, r_);
  multiply(QS, false, B, false, QB);
  multiply(QB, false, QS, false, A_);
  A_.symmetrize();
  ok_ = true;
}

NullRatioTest NullRatioReference::test(const std::vector<double>& y, const std::vector<double>& estimates) const {
  NullRatioTest out;
  if (!ok_) return out;
  const MinqueSetup& setup = *setup_;
  const CrossProducts& products = setup.products();
  const ColumnModel& model = setup.model();
  const int m = model.components(), res = model.residual(), n = K_ + p_, N = products.records();
  if (static_cast<int>(estimates.size()) != m || static_cast<int>(y.size()) != model.records()) return out;
  for (double v : estimates)
    if (!std::isfinite(v)) return out;
  const double theta_e = estimates[static_cast<std::size_t>(res)];
  if (!(theta_e > 0.0)) return out;

  // The trait less its least-squares fit on X (A ignores that fit; the mean of a trait far from 0
  // cancels here, not in sums of squares), its coordinates b in U, and the sum of squares of its
  // part outside the span (less the fit on W), each fit made twice.
  auto w_transpose = [&](const std::vector<double>& v) {
    std::vector<double> wv(static_cast<std::size_t>(n), 0.0);
    for (int rec = 0; rec < model.records(); ++rec) {
      if (!products.kept(rec)) continue;
      const double x = v[static_cast<std::size_t>(rec)];
      for (const ColumnEntry* e = model.random_begin(rec); e != model.random_end(rec); ++e)
        wv[static_cast<std::size_t>(e->column)] += e->coef * x;
      for (const ColumnEntry* e = model.fixed_begin(rec); e != model.fixed_end(rec); ++e)
        wv[static_cast<std::size_t>(K_ + e->column)] += e->coef * x;
    }
    return wv;
  };
  auto coordinates = [&](const std::vector<double>& wv) {
    std::vector<double> b(static_cast<std::size_t>(r_), 0.0);
    for (int a = 0; a < r_; ++a)
      for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(a)] += T_(i, a) * wv[static_cast<std::size_t>(i)];
    return b;
  };
  auto remove_fit = [&](std::vector<double>& v, bool fixed_only) {
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<double> wv = w_transpose(v);
      std::vector<double> coef(static_cast<std::size_t>(n), 0.0);
      if (fixed_only) {
        for (int j = 0; j < p_; ++j)
          for (int i = 0; i < p_; ++i)
            coef[static_cast<std::size_t>(K_ + i)] += xtx_inverse_(i, j) * wv[static_cast<std::size_t>(K_ + j)];
      } else {
        const std::vector<double> tb = coordinates(wv);
        for (int a = 0; a < r_; ++a)
          for (int i = 0; i < n; ++i) coef[static_cast<std::size_t>(i)] += T_(i, a) * tb[static_cast<std::size_t>(a)];
      }
      for (int rec = 0; rec < model.records(); ++rec) {
        if (!products.kept(rec)) {
          v[static_cast<std::size_t>(rec)] = 0.0;
          continue;
        }
        double fit = 0.0;
        for (const ColumnEntry* e = model.random_begin(rec); e != model.random_end(rec); ++e)
          fit += e->coef * coef[static_cast<std::size_t>(e->column)];
        for (const ColumnEntry* e = model.fixed_begin(rec); e != model.fixed_end(rec); ++e)
          fit += e->coef * coef[static_cast<std::size_t>(K_ + e->column)];
        v[static_cast<std::size_t>(rec)] -= fit;
      }
    }
  };
  std::vector<double> e = y;
  remove_fit(e, true);
  const std::vector<double> b = coordinates(w_transpose(e));
  remove_fit(e, false);
  double outside_ss = 0.0;
  for (double v : e) outside_ss += v * v;

  // V0 of the other components on the span, and its Cholesky factor L.
  DenseMatrix D0(K_, K_);
  auto clipped = [&](int c) { return std::max(0.0, estimates[static_cast<std::size_t>(c)]); };
  for (int c = 0; c < res; ++c) {
    if (c == component_) continue;
    double w = clipped(c);
    if (c >= model.factors()) {
      const int k = c - model.factors();
      const double bound = std::sqrt(clipped(model.pair_a(k)) * clipped(model.pair_b(k)));
      w = std::clamp(estimates[static_cast<std::size_t>(c)], -bound, bound);
      if (model.pair_a(k) == component_ || model.pair_b(k) == component_) w = 0.0;
    }
    add_structure(model, c, w, D0);
  }
  DenseMatrix L = congruence(Rz_, D0, theta_e);
  if (!cholesky_lower(L)) return out;
  DenseMatrix AL(r_, r_), M(r_, r_), E;
  multiply(A_, false, L, false, AL);
  multiply(L, true, AL, false, M);
  M.symmetrize();
  const std::vector<double> lambda = symmetric_eigenvalues(M, &E);
  // z = E' L^-1 b: independent N(0, 1) under H0.
  std::vector<double> u = b;
  for (int a = 0; a < r_; ++a) {
    for (int k = 0; k < a; ++k) u[static_cast<std::size_t>(a)] -= L(a, k) * u[static_cast<std::size_t>(k)];
    u[static_cast<std::size_t>(a)] /= L(a, a);
  }
  const double outside_weight = c_e_ / (t_ * t_) * theta_e;
  double top = std::fabs(outside_weight);
  for (double l : lambda) top = std::max(top, std::fabs(l));
  for (int k = 0; k < r_; ++k) {
    const double l = lambda[static_cast<std::size_t>(k)];
    if (!(std::fabs(l) > 1e-12 * top)) continue;
    double z = 0.0;
    for (int a = 0; a < r_; ++a) z += E(a, k) * u[static_cast<std::size_t>(a)];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    out.weight.push_back(l);
    out.count.push_back(1.0);
  }
  if (N - r_ > 0 && std::fabs(outside_weight) > 1e-12 * top) {
    const double part = c_e_ / (t_ * t_) * outside_ss;
    (c_e_ > 0.0 ? out.positive : out.negative) += std::fabs(part);
    out.weight.push_back(outside_weight);
    out.count.push_back(static_cast<double>(N - r_));
  }
  if (!std::isfinite(out.positive) || !std::isfinite(out.negative)) return out;
  out.testable = true;
  if (!(out.positive > 0.0)) {
    out.p = 1.0;
  } else if (!(out.negative > 0.0)) {
    // No negative part: the null mix itself at the estimate.
    out.p = chi_square_mix_upper_tail(out.weight, out.count, out.positive);
  } else {
    const double f = out.positive / out.negative;
    std::vector<double> w = out.weight;
    for (double& v : w)
      if (v < 0.0) v *= f;
    out.p = chi_square_mix_upper_tail(w, out.count, 0.0);
  }
  return out;
}

NullRatioTest null_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                              const std::vector<double>& estimates, int component) {
  return NullRatioReference(setup, component).test(y, estimates);
}

TTest with_ratio_p(TTest jackknife, const std::optional<NullRatioTest>& ratio) {
  if (!ratio) return jackknife;
  jackknife.testable = jackknife.testable && ratio->testable;
  jackknife.p = ratio->p;
  return jackknife;
}

}  // namespace verdane::analysis
