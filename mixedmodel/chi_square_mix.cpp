#include "mixedmodel/chi_square_mix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "mixedmodel/tails.h"

namespace verdane {

namespace {

// The inversion is taken where the saddlepoint puts p (and 1 - p) at or above this value: below it
// the rounding of the integral (about 1e-15) is no longer within 1e-4 of p, and the integrand
// oscillates the more the farther out the tail is (p within 1e-9 of 1 prints as 1).
constexpr double inversion_floor = 1e-9;
// The inversion is asked for this relative accuracy and taken where its bound is within the next.
constexpr double inversion_target = 1e-6;
constexpr double inversion_accepted = 1e-4;
// Weights within this relative difference are one weight.
constexpr double same_weight = 1e-9;

struct Mix {
  std::vector<double> w, h;
};

// The weights that count: rounding next to the largest of their own sign is dropped. The two signs
// are judged apart, so that a ratio far out in the tail (negative weights scaled by a huge ratio)
// keeps its positive part and a small p is not turned into 0.
Mix kept_weights(const std::vector<double>& weight, const std::vector<double>& count) {
  double largest_positive = 0.0, largest_negative = 0.0;
  for (double v : weight) {
    double& side = v > 0.0 ? largest_positive : largest_negative;
    side = std::max(side, std::fabs(v));
  }
  Mix m;
  for (std::size_t k = 0; k < weight.size(); ++k)
    if (std::fabs(weight[k]) > 1e-12 * (weight[k] > 0.0 ? largest_positive : largest_negative) && count[k] > 0.0) {
      m.w.push_back(weight[k]);
      m.h.push_back(count[k]);
    }
  return m;
}

// Equal weights (to `same_weight`) taken as one, their counts added; the weight of a run is the
// count-weighted mean of its members, so the mean of the mix is kept.
Mix grouped(const Mix& m) {
  std::vector<std::size_t> order(m.w.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m.w[a] < m.w[b]; });
  Mix out;
  double first = 0.0, sum = 0.0, h = 0.0;
  for (std::size_t i = 0; i <= order.size(); ++i) {
    const bool end = i == order.size();
    const double v = end ? 0.0 : m.w[order[i]];
    if (h > 0.0 && (end || std::fabs(v - first) > same_weight * std::fabs(first))) {
      out.w.push_back(sum / h);
      out.h.push_back(h);
      h = sum = 0.0;
    }
    if (end) break;
    if (h == 0.0) first = v;
    sum += m.h[order[i]] * v;
    h += m.h[order[i]];
  }
  return out;
}

}  // namespace

double saddlepoint_upper_tail(const std::vector<double>& w, const std::vector<double>& h, double x) {
  double largest = 0.0, top = 0.0, bottom = 0.0, k2 = 0.0, k3 = 0.0, mean = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    largest = std::max(largest, std::fabs(w[k]));
    top = std::max(top, w[k]);
    bottom = std::min(bottom, w[k]);
    k2 += 2.0 * h[k] * w[k] * w[k];
    k3 += 8.0 * h[k] * w[k] * w[k] * w[k];
    mean += h[k] * w[k];
  }
  if (w.empty() || !std::isfinite(x)) return x <= 0.0 ? 1.0 : 0.0;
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

InvertedTail imhof_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x,
                              double tolerance) {
  InvertedTail out;
  const std::size_t n = weight.size();
  // The tail does not change when the weights and x are scaled together: the largest weight 1.
  double scale = 0.0;
  for (double v : weight) scale = std::max(scale, std::fabs(v));
  if (!(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(x) || !(tolerance > 0.0)) return out;
  std::vector<double> w(n);
  for (std::size_t k = 0; k < n; ++k) w[k] = weight[k] / scale;
  x /= scale;
  double S = std::fabs(x);
  for (std::size_t k = 0; k < n; ++k) S += count[k] * std::fabs(w[k]);
  const double tail = 0.25 * tolerance;
  constexpr double eps = std::numeric_limits<double>::epsilon();

  // The upper end T: int_T^inf 1/rho(e^t) dt <= 1 / (E(U) rho(U)), U = e^T.
  const double t_lo = std::log(2.0 * tail / S);
  double t_hi = t_lo;
  for (;;) {
    t_hi += 1.0;
    if (t_hi - t_lo > 300.0) return out;
    const double u = std::exp(t_hi);
    double log_rho = 0.0, E = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double wu2 = w[k] * w[k] * u * u;
      log_rho += 0.25 * count[k] * std::log1p(wu2);
      E += 0.5 * count[k] * wu2 / (1.0 + wu2);
    }
    if (E > 0.0 && -log_rho - std::log(E) <= std::log(tail)) break;
  }

  // The integrand at t, and the bound on its rounding (through theta, whose terms are summed).
  double rounding = 0.0;
  auto integrand = [&](double t, double step) {
    const double u = std::exp(t);
    double theta = -0.5 * x * u, theta_size = 0.5 * std::fabs(x * u), log_rho = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double wu = w[k] * u;
      const double a = 0.5 * count[k] * std::atan(wu);
      theta += a;
      theta_size += std::fabs(a);
      log_rho += 0.25 * count[k] * std::log1p(wu * wu);
    }
    const double decay = std::exp(-log_rho);
    rounding += step * 8.0 * eps * (1.0 + theta_size) * decay;
    return std::sin(theta) * decay;
  };
  const int first = std::max(8, static_cast<int>(std::ceil((t_hi - t_lo) / 0.5)));
  double step = (t_hi - t_lo) / first;
  double sum = 0.0;
  for (int k = 0; k <= first; ++k) sum += integrand(t_lo + k * step, step);
  double integral = step * sum;
  int nodes = first;
  constexpr int deepest = 9;  // steps down to 1/1024
  for (int level = 1; level <= deepest; ++level) {
    step *= 0.5;
    rounding *= 0.5;  // the coarser nodes' terms now carry half the step
    for (int k = 0; k < nodes; ++k) sum += integrand(t_lo + (2 * k + 1) * step, step);
    nodes *= 2;
    const double finer = step * sum;
    const double change = std::fabs(finer - integral);
    integral = finer;
    if (change <= 0.5 * tolerance) {
      out.p = 0.5 + integral / std::numbers::pi;
      out.error = (2.0 * tail + change + rounding) / std::numbers::pi + 4.0 * eps;
      out.settled = std::isfinite(out.p);
      return out;
    }
  }
  return out;
}

double chi_square_mix_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x) {
  const Mix kept = kept_weights(weight, count);
  if (kept.w.empty() || !std::isfinite(x)) return x <= 0.0 ? 1.0 : 0.0;
  const Mix m = grouped(kept);
  const double top = std::max(0.0, m.w.back()), bottom = std::min(0.0, m.w.front());
  if (top == 0.0 && x >= 0.0) return 0.0;
  if (bottom == 0.0 && x <= 0.0) return 1.0;
  if (x == 0.0 && m.w.size() == 2) {
    // a chi2_m - b chi2_n >= 0 is F(m, n) >= b n / (a m): I_{a/(a+b)}(n/2, m/2).
    const double a = top, b = -bottom;
    return regularized_beta(a / (a + b), 0.5 * m.h.front(), 0.5 * m.h.back());
  }
  const double approximate = saddlepoint_upper_tail(m.w, m.h, x);
  if (approximate >= inversion_floor && 1.0 - approximate >= inversion_floor) {
    const InvertedTail exact = imhof_upper_tail(m.w, m.h, x, std::max(inversion_target * approximate, 2e-14));
    if (exact.settled && exact.error <= inversion_accepted * exact.p) return std::clamp(exact.p, 0.0, 1.0);
  }
  return approximate;
}

}  // namespace verdane
