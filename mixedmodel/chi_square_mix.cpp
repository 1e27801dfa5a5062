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
// oscillates the more the farther out the tail is; the tail beyond it is inverted on the line
// through the saddle point (contour_tail), whose integral keeps its relative accuracy at any depth.
constexpr double inversion_floor = 1e-9;
// The inversions are asked for this relative accuracy and taken where their bound is within the next.
constexpr double inversion_target = 1e-6;
constexpr double inversion_accepted = 1e-4;
// Weights within this relative difference are one weight.
constexpr double same_weight = 1e-9;
// On the scale of a tail's own side, the weights of the other side are held within this size: a
// weight larger still has moved the tail by less than double precision keeps.
constexpr double widest_weight = 1e290;

struct Mix {
  std::vector<double> w, h;
  double x = 0.0;
};

// The mix with its weights and x divided by `by` (> 0), each weight held within widest_weight.
Mix divided(const std::vector<double>& w, const std::vector<double>& h, double x, double by) {
  Mix m;
  m.h = h;
  m.w.reserve(w.size());
  for (double v : w) m.w.push_back(std::clamp(v / by, -widest_weight, widest_weight));
  m.x = x / by;
  return m;
}

// The mix on the scale of its largest weight (1): the tail does not change when the weights and x
// are divided by one positive number, and on this scale no square or sum of the weights overflows.
// Infinite weights outweigh every finite one (the finite ones become 0 beside them). Weights that
// are not numbers and counts that are not positive are left out.
Mix on_unit_scale(const std::vector<double>& weight, const std::vector<double>& count, double x) {
  std::vector<double> w, h;
  bool infinite = false;
  for (std::size_t k = 0; k < weight.size(); ++k) {
    if (std::isnan(weight[k]) || !(count[k] > 0.0) || !std::isfinite(count[k])) continue;
    w.push_back(weight[k]);
    h.push_back(count[k]);
    infinite = infinite || std::isinf(weight[k]);
  }
  if (infinite) {
    for (double& v : w) v = std::isinf(v) ? std::copysign(1.0, v) : 0.0;
    return divided(w, h, std::isfinite(x) ? 0.0 : x, 1.0);
  }
  double largest = 0.0;
  for (double v : w) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0.0)) return divided(w, h, x, 1.0);
  return divided(w, h, x, largest);
}

// The mix on the scale of the side its tail lies towards: x above the mean, the positive weights
// (their largest becomes 1), else the negative ones; where that side holds no weight, |x|. There
// the saddle point lies within (0, 1/2) (or its mirror) and its curvature is not lost to underflow
// however small that side is beside the other.
Mix on_tail_scale(const Mix& m) {
  double mean = 0.0, positive = 0.0, negative = 0.0;
  for (std::size_t k = 0; k < m.w.size(); ++k) {
    mean += m.h[k] * m.w[k];
    (m.w[k] > 0.0 ? positive : negative) = std::max(m.w[k] > 0.0 ? positive : negative, std::fabs(m.w[k]));
  }
  double side = m.x > mean ? positive : negative;
  if (!(side > 0.0)) side = std::fabs(m.x);
  if (!(side > 0.0) || !std::isfinite(side)) return m;
  return divided(m.w, m.h, m.x, side);
}

// The weights that count: rounding next to the largest of their own sign is dropped. The two signs
// are judged apart, so that a ratio far out in the tail (negative weights scaled by a huge ratio)
// keeps its positive part and a small p is not turned into 0.
Mix kept_weights(const Mix& in) {
  double largest_positive = 0.0, largest_negative = 0.0;
  for (double v : in.w) {
    double& side = v > 0.0 ? largest_positive : largest_negative;
    side = std::max(side, std::fabs(v));
  }
  Mix m;
  m.x = in.x;
  for (std::size_t k = 0; k < in.w.size(); ++k)
    if (std::fabs(in.w[k]) > 1e-12 * (in.w[k] > 0.0 ? largest_positive : largest_negative) && in.h[k] > 0.0) {
      m.w.push_back(in.w[k]);
      m.h.push_back(in.h[k]);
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
  out.x = m.x;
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

// The saddle point s of the cumulant generating function K(s) = -1/2 sum h log(1 - 2 s w), where
// K'(s) = x, with K(s) - s x and K''(s). `found` is false where x lies outside the range of the mix
// (every weight of one sign and x beyond 0).
struct Saddle {
  double s = 0.0;
  double exponent = 0.0;
  double curvature = 0.0;
  bool found = false;
};

Saddle saddle_of(const Mix& m) {
  Saddle out;
  const std::vector<double>& w = m.w;
  const std::vector<double>& h = m.h;
  const double x = m.x;
  double largest = 0.0, top = 0.0, bottom = 0.0, mean = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    largest = std::max(largest, std::fabs(w[k]));
    top = std::max(top, w[k]);
    bottom = std::min(bottom, w[k]);
    mean += h[k] * w[k];
  }
  if (w.empty() || !std::isfinite(x) || !(largest > 0.0)) return out;
  if ((top == 0.0 && x >= 0.0) || (bottom == 0.0 && x <= 0.0)) return out;
  // K' and K'' at s; K' increases from -inf (or 0) to +inf (or 0) on the interval where every
  // 1 - 2 s w > 0. The products w / (1 - 2 s w) are formed before squaring, so that no small
  // weight underflows.
  auto derivative = [&](double s, double& k1, double& k2s) {
    k1 = 0.0;
    k2s = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      const double wd = w[k] / (1.0 - 2.0 * s * w[k]);
      k1 += h[k] * wd;
      k2s += 2.0 * h[k] * wd * wd;
    }
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double lo = bottom < 0.0 ? 0.5 / bottom : -inf;
  const double hi = top > 0.0 ? 0.5 / top : inf;
  // By bisection on a finite bracket with Newton steps inside it.
  double a, b;
  if (x > mean) {
    a = 0.0;
    b = hi;
    if (!std::isfinite(b)) {
      b = 1.0 / largest;
      for (double k1, k2s; derivative(b, k1, k2s), k1 < x && std::isfinite(b);) b *= 2.0;
    }
  } else {
    b = 0.0;
    a = lo;
    if (!std::isfinite(a)) {
      a = -1.0 / largest;
      for (double k1, k2s; derivative(a, k1, k2s), k1 > x && std::isfinite(a);) a *= 2.0;
    }
  }
  if (!std::isfinite(a) || !std::isfinite(b)) return out;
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
  double cgf = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) cgf -= 0.5 * h[k] * std::log1p(-2.0 * s * w[k]);
  out.s = s;
  out.exponent = std::min(0.0, cgf - s * x);
  out.curvature = k2s;
  out.found = std::isfinite(out.exponent) && k2s > 0.0 && std::isfinite(k2s);
  return out;
}

// Lugannani and Rice on a mix on the scale of its tail, at its saddle point.
double saddlepoint_tail(const Mix& m, const Saddle& sp) {
  if (!sp.found) {
    double top = 0.0, bottom = 0.0;
    for (double v : m.w) {
      top = std::max(top, v);
      bottom = std::min(bottom, v);
    }
    if (top == 0.0 && m.x >= 0.0) return 0.0;
    if (bottom == 0.0 && m.x <= 0.0) return 1.0;
    return m.x > 0.0 ? 0.0 : 1.0;
  }
  const double wr = (sp.s < 0.0 ? -1.0 : 1.0) * std::sqrt(-2.0 * sp.exponent);
  const double v = sp.s * std::sqrt(sp.curvature);
  double p;
  if (std::fabs(wr) < 1e-5) {
    // At the mean the formula's two terms cancel; its limit, 1/2 - k3 / (6 sqrt(2 pi) k2^(3/2)),
    // with the cumulants at 0 on the scale of the largest weight.
    double largest = 0.0;
    for (double w : m.w) largest = std::max(largest, std::fabs(w));
    double k2 = 0.0, k3 = 0.0;
    for (std::size_t k = 0; k < m.w.size(); ++k) {
      const double r = m.w[k] / largest;
      k2 += 2.0 * m.h[k] * r * r;
      k3 += 8.0 * m.h[k] * r * r * r;
    }
    p = 0.5 - k3 / (6.0 * std::sqrt(2.0 * std::numbers::pi) * std::pow(k2, 1.5));
  } else {
    const double phi = std::exp(-0.5 * wr * wr) / std::sqrt(2.0 * std::numbers::pi);
    p = 0.5 * std::erfc(wr / std::sqrt(2.0)) + phi * (1.0 / v - 1.0 / wr);
  }
  return std::isnan(p) ? (m.x > 0.0 ? 0.0 : 1.0) : std::clamp(p, 0.0, 1.0);
}

// The tail on the far side of the saddle point s != 0 by the inversion of the moment generating
// function M on a path through the saddle point: P(Q >= x) for s > 0, P(Q < x) for s < 0, each
// +-1/pi int_0^inf Im[M(z) e^(-z x) z'(t) / z] dt on z(t) = s + k t^2 + i t. With
// b_j = 2 w_j / (1 - 2 s w_j) and D = z - s, M(z) e^(-z x) = exp(K(s) - s x) prod (1 - D b_j)^(-h_j/2)
// e^(-D x): the factor before the product carries the depth of the tail, and the integral keeps its
// relative accuracy however small the tail is (at the saddle point the phase is stationary). At
// x = 0 the path is the line Re z = s (k = 0), on which the integrand falls off with the product
// and its phase settles. Elsewhere e^(-D x) would make it oscillate without end; the path bends
// towards the side of x (k x > 0), where e^(-k t^2 x) ends it within a few widths of the saddle
// point; |k| stays within half the largest b of its side, so that no factor |1 - D b_j| falls below
// 1 on the path (the path passes no branch point, and z = 0 lies outside the region it sweeps).
// The integral is taken on t = tau sinh(v) (tau the smaller of 1/sqrt(K''(s)) and |s|) by the
// trapezoidal rule, its step halved until two steps agree; its end where the bound on the rest
// (by the product's fall-off, as in Imhof's inversion, or by e^(-k t^2 x)) is within the tolerance.
// `error` bounds the relative difference from the exact tail.
InvertedTail contour_tail(const Mix& m, const Saddle& sp, double tolerance, double negligible) {
  InvertedTail out;
  const double c = sp.s;
  if (!sp.found || c == 0.0) return out;
  const std::size_t n = m.w.size();
  const double x = m.x;
  std::vector<double> b(n);
  double k3 = 0.0, b_up = 0.0, b_down = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    b[k] = 2.0 * m.w[k] / (1.0 - 2.0 * c * m.w[k]);
    k3 += m.h[k] * b[k] * b[k] * b[k];
    b_up = std::max(b_up, b[k]);
    b_down = std::max(b_down, -b[k]);
  }
  const double k2 = sp.curvature;
  double bend = 0.0;
  if (x != 0.0) {
    bend = std::max(std::fabs(k3) / (6.0 * k2), k2 / (6.0 * std::fabs(x)));
    const double room = x > 0.0 ? b_up : b_down;
    if (room > 0.0) bend = std::min(bend, 0.5 * room);
    if (x < 0.0) bend = -bend;
  }
  const double sigma = 1.0 / std::sqrt(k2);
  const double tau = std::min(sigma, std::fabs(c));
  constexpr double pi = std::numbers::pi;
  // The size of the integral: the bump of width sigma at 1/|s| (far out) or the pole's pi/2.
  const double expected = std::min(0.5 * pi, sigma * std::sqrt(0.5 * pi) / std::fabs(c));
  // A tail whose first-order size exp(K(s) - s x) expected / pi (Lugannani and Rice's far term) is
  // far below `negligible` is taken as 0.
  if (sp.exponent + std::log(expected / pi) < std::log(negligible) - 10.0) {
    out.p = 0.0;
    out.error = 0.0;
    out.settled = true;
    return out;
  }
  const double tail = 0.25 * tolerance * expected;
  const double log_tail = std::log(tail);
  constexpr double eps = std::numeric_limits<double>::epsilon();

  double v_end = 0.0;
  for (;;) {
    v_end += 0.5;
    if (v_end > 60.0) return out;
    const double t = tau * std::sinh(v_end);
    if (bend != 0.0) {
      // int_T^inf e^(-a t^2) (1/t + 2|k|) dt <= (1/T + 2|k|) e^(-a T^2) / (2 a T), a = k x.
      const double a = bend * x;
      if (std::log(1.0 / t + 2.0 * std::fabs(bend)) - a * t * t - std::log(2.0 * a * t) <= log_tail) break;
      continue;
    }
    double log_rho = 0.0, E = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double bt = b[k] * t;
      log_rho += 0.25 * m.h[k] * std::log1p(bt * bt);
      E += 0.5 * m.h[k] * bt * bt / (1.0 + bt * bt);
    }
    if (E > 0.0 && -log_rho - std::log(E) <= log_tail) break;
  }

  double rounding = 0.0;
  auto integrand = [&](double v, double step) {
    const double t = tau * std::sinh(v), jacobian = tau * std::cosh(v);
    const double kt2 = bend * t * t;
    double phase = -x * t, phase_size = std::fabs(x * t), log_size = -kt2 * x;
    for (std::size_t k = 0; k < n; ++k) {
      // 1 - D b = (1 - k t^2 b) - i t b: its log |.|^2 and its argument.
      const double a = -0.5 * m.h[k] * std::atan2(-t * b[k], 1.0 - kt2 * b[k]);
      phase += a;
      phase_size += std::fabs(a);
      log_size -= 0.25 * m.h[k] * std::log1p(t * t * b[k] * (b[k] - 2.0 * bend + bend * kt2 * b[k]));
    }
    // Im[e^(i phase) z' / z] = (P sin(phase) + R cos(phase)) / |z|^2 with z' conj(z) = P + i R.
    const double re = c + kt2;
    const double P = t * (1.0 + 2.0 * bend * re), R = c - kt2;
    const double z2 = re * re + t * t;
    const double size = jacobian * std::exp(log_size) / z2;
    rounding += step * 8.0 * eps * (1.0 + phase_size) * size * std::hypot(P, R);
    return (P * std::sin(phase) + R * std::cos(phase)) * size;
  };
  const int first = std::max(8, static_cast<int>(std::ceil(v_end / 0.5)));
  double step = v_end / first;
  double sum = 0.5 * integrand(0.0, 0.5 * step);
  for (int k = 1; k <= first; ++k) sum += integrand(k * step, step);
  double integral = step * sum;
  int nodes = first;
  constexpr int deepest = 10;
  for (int level = 1; level <= deepest; ++level) {
    step *= 0.5;
    rounding *= 0.5;
    for (int k = 0; k < nodes; ++k) sum += integrand((2 * k + 1) * step, step);
    nodes *= 2;
    const double finer = step * sum;
    const double change = std::fabs(finer - integral);
    integral = finer;
    const double size = std::fabs(integral);
    if (change <= 0.5 * tolerance * size) {
      if (!(size > 0.0) || (integral > 0.0) != (c > 0.0)) return out;
      out.p = std::exp(sp.exponent) * size / pi;
      out.error = (2.0 * tail + change + rounding) / size;
      out.settled = std::isfinite(out.p) && std::isfinite(out.error);
      return out;
    }
  }
  return out;
}

// The regularized incomplete gamma function, its lower part P(a, x) or upper part Q(a, x), each
// with its relative accuracy: the series where x < a + 1, the continued fraction beyond.
double regularized_gamma(double a, double x, bool upper) {
  if (!(x > 0.0)) return upper ? 1.0 : 0.0;
  if (std::isinf(x)) return upper ? 0.0 : 1.0;
  const double log_front = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int k = 1; k < 100000; ++k) {
      term *= x / (a + k);
      sum += term;
      if (term < sum * 1e-17) break;
    }
    const double lower = std::min(1.0, std::exp(log_front) * sum);
    return upper ? 1.0 - lower : lower;
  }
  constexpr double tiny = 1e-300;
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int k = 1; k < 100000; ++k) {
    const double an = -k * (k - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  const double q = std::min(1.0, std::exp(log_front) * h);
  return upper ? q : 1.0 - q;
}

}  // namespace

double saddlepoint_upper_tail(const std::vector<double>& w, const std::vector<double>& h, double x) {
  const Mix m = on_unit_scale(w, h, x);
  if (m.w.empty() || !std::isfinite(m.x)) return m.x <= 0.0 ? 1.0 : 0.0;
  const Mix side = on_tail_scale(m);
  return saddlepoint_tail(side, saddle_of(side));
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
  const Mix scaled = on_unit_scale(weight, count, x);
  if (std::isnan(scaled.x)) return 0.0;
  const Mix kept = kept_weights(scaled);
  if (kept.w.empty() || !std::isfinite(kept.x)) return kept.x <= 0.0 ? 1.0 : 0.0;
  const Mix m = grouped(kept);
  const double top = std::max(0.0, m.w.back()), bottom = std::min(0.0, m.w.front());
  if (top == 0.0 && m.x >= 0.0) return 0.0;
  if (bottom == 0.0 && m.x <= 0.0) return 1.0;
  if (m.w.size() == 1) {
    // w chi2_h >= x: the gamma tail of x / (2 w) (upper for w > 0, lower for w < 0).
    const double w = m.w.front();
    return regularized_gamma(0.5 * m.h.front(), m.x / (2.0 * w), w > 0.0);
  }
  if (m.x == 0.0 && m.w.size() == 2) {
    // a chi2_m - b chi2_n >= 0 is F(m, n) >= b n / (a m): I_{a/(a+b)}(n/2, m/2).
    const double a = top, b = -bottom;
    return regularized_beta(a / (a + b), 0.5 * m.h.front(), 0.5 * m.h.back());
  }
  const Mix side = on_tail_scale(m);
  const Saddle sp = saddle_of(side);
  const double approximate = saddlepoint_tail(side, sp);
  if (approximate >= inversion_floor && 1.0 - approximate >= inversion_floor) {
    const InvertedTail exact = imhof_upper_tail(m.w, m.h, m.x, std::max(inversion_target * approximate, 2e-14));
    if (exact.settled && exact.error <= inversion_accepted * exact.p) return std::clamp(exact.p, 0.0, 1.0);
  }
  // The far tails (and a mix the inversion above does not settle): on the line through the saddle point.
  // Beside 1, a lower tail below 1e-17 is lost; an upper one is kept down to the smallest doubles.
  const InvertedTail far = contour_tail(side, sp, inversion_target, sp.s > 0.0 ? 1e-310 : 1e-17);
  if (far.settled && far.error <= inversion_accepted) return std::clamp(sp.s > 0.0 ? far.p : 1.0 - far.p, 0.0, 1.0);
  return approximate;
}

}  // namespace verdane
