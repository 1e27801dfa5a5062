#include "analyses/common/jackknife.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "analyses/common/combination_test.h"

namespace verdane::analysis {

double jackknife_variance(double sum, double sumsq, int n) {
  if (n < 2) return 0.0;
  const double mean = sum / n;
  return (sumsq - mean * sum) / (static_cast<double>(n) * (n - 1));
}

double chi_square_mix_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x) {
  // Weights that are rounding next to the largest of their own sign are dropped; the two signs are
  // judged apart, so that a ratio far out in the tail (negative weights scaled by a huge ratio)
  // keeps its positive part and a small p is not turned into 0.
  double largest = 0.0, largest_positive = 0.0, largest_negative = 0.0;
  for (double v : weight) {
    largest = std::max(largest, std::fabs(v));
    double& side = v > 0.0 ? largest_positive : largest_negative;
    side = std::max(side, std::fabs(v));
  }
  std::vector<double> w, h;
  for (std::size_t k = 0; k < weight.size(); ++k)
    if (std::fabs(weight[k]) > 1e-12 * (weight[k] > 0.0 ? largest_positive : largest_negative) && count[k] > 0.0) {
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

// The test of one component is the test of the sum of unit weight on it (CombinationRatioTests).
NullRatioReference::NullRatioReference(const MinqueSetup& setup, int component) {
  auto tests = std::make_shared<CombinationRatioTests>(setup);
  id_ = tests->add_component(component);
  tests_ = std::move(tests);
}

NullRatioTest NullRatioReference::test(const std::vector<double>& y, const std::vector<double>& estimates) const {
  return tests_->test(id_, y, estimates);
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
