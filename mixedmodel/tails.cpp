#include "mixedmodel/tails.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/chi_square_mix.h"
#include "mixedmodel/texts.h"

namespace verdane {

namespace {

// Below this value the finite series is left: its terms cancel to a result far smaller than
// themselves, and the ten-decimal constants 2/pi and 1/pi alone leave an absolute error of
// about 5e-11 (enough to make the far tail negative). Above it the series is exact to far more
// than the printed digits, so the marks and the usual p-values are those of the series.
constexpr double series_floor = 1e-4;

// Continued fraction of the incomplete beta function (modified Lentz), for x < (a+1)/(a+b+2).
double beta_fraction(double a, double b, double x) {
  constexpr double tiny = 1e-300;
  constexpr double eps = 1e-15;
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int k = 1; k <= 100000; ++k) {
    const int k2 = 2 * k;
    double aa = k * (b - k) * x / ((qam + k2) * (a + k2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + k) * (qab + k) * x / ((a + k2) * (qap + k2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < eps) break;
  }
  return h;
}

}  // namespace

double regularized_beta(double x, double a, double b) {
  if (!(x > 0.0)) return 0.0;
  if (!(x < 1.0)) return 1.0;
  const double log_front =
      std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
  const double front = std::exp(log_front);
  if (x < (a + 1.0) / (a + b + 2.0)) return std::clamp(front * beta_fraction(a, b, x) / a, 0.0, 1.0);
  return std::clamp(1.0 - front * beta_fraction(b, a, 1.0 - x) / b, 0.0, 1.0);
}

namespace {

// The f > 0 at which a monotone tail of F(a, b) (upper: falling in f; lower: rising) is alpha: the
// root in t = log f of the log of the tail less log alpha, bracketed by steps of a factor 16 from
// f = 1 and then narrowed by rising_root to 1e-13 of log f.
double f_point(double alpha, double a, double b, bool upper) {
  auto tail = [&](double f) {
    if (std::isinf(b)) {
      // chi-square(a) / a: one weight, +1 for the upper tail, -1 for the lower.
      return upper ? chi_square_mix_upper_tail({1.0}, {a}, a * f) : chi_square_mix_upper_tail({-1.0}, {a}, -a * f);
    }
    return upper ? regularized_beta(b / (b + a * f), 0.5 * b, 0.5 * a)
                 : regularized_beta(a * f / (a * f + b), 0.5 * a, 0.5 * b);
  };
  // Rising in t, above 0 beyond the point; a tail of 0 (or 1) stands for a very large value.
  const double log_alpha = std::log(alpha);
  auto rise = [&](double t) {
    const double v = std::log(tail(std::exp(t))) - log_alpha;
    const double r = upper ? -v : v;
    return std::isfinite(r) ? r : (r > 0.0 ? 1e300 : -1e300);
  };
  constexpr double step = 2.772588722239781;  // log 16
  constexpr double reach = 690.0;            // about log 1e300
  double lo = 0.0, hi = 0.0, flo = rise(0.0), fhi = flo;
  if (fhi <= 0.0) {
    while (fhi <= 0.0 && hi < reach) lo = hi, flo = fhi, hi += step, fhi = rise(hi);
  } else {
    while (flo > 0.0 && lo > -reach) hi = lo, fhi = flo, lo -= step, flo = rise(lo);
  }
  if (!(flo <= 0.0)) return std::exp(lo);
  if (!(fhi > 0.0)) return std::exp(hi);
  const Bracket root = rising_root(rise, {lo, hi}, flo, fhi, 1e-13 * std::max(1.0, std::fabs(hi)));
  return std::exp(0.5 * (root.lo + root.hi));
}

}  // namespace

Bracket rising_root(const std::function<double(double)>& f, Bracket b, double flo, double fhi, double width) {
  int side = 0;
  for (int it = 0; it < 400 && b.hi - b.lo > width; ++it) {
    // Halving while an end stands for a value beyond reach (its value is no slope); the false
    // position is kept off the ends.
    const double w = b.hi - b.lo;
    const double t = std::max(-flo, fhi) >= 1e299 ? b.lo + 0.5 * w
                                                  : std::clamp(b.hi - fhi * w / (fhi - flo), b.lo + 1e-3 * w, b.hi - 1e-3 * w);
    const double ft = f(t);
    if (ft > 0.0) {
      b.hi = t, fhi = ft;
      if (side == 1) flo *= 0.5;
      side = 1;
    } else {
      b.lo = t, flo = ft;
      if (side == -1) fhi *= 0.5;
      side = -1;
    }
  }
  return b;
}

double f_upper_point(double alpha, double a, double b) { return f_point(alpha, a, b, true); }
double f_lower_point(double alpha, double a, double b) { return f_point(alpha, a, b, false); }

double tf_series(int n, int m, double x) {
  const double y = 1.0 - x;
  const int a = (m % 2 == 1) ? 1 : 2;
  const int b = (n % 2 == 1) ? 1 : 2;
  double p = 0.0, d = 0.0;
  if (m % 2 == 1 && n % 2 == 1) {
    p = 1.0 - std::atan(std::sqrt(y) / std::sqrt(x)) * 0.6366197724;
    d = std::sqrt(y) * 0.3183098862 * std::sqrt(x);
  } else if (m % 2 == 1) {
    p = 1.0 - std::sqrt(y);
    d = std::sqrt(y) * x * 0.5;
  } else if (n % 2 == 1) {
    p = std::sqrt(x);
    d = y * std::sqrt(x) * 0.5;
  } else {
    p = x;
    d = y * x;
  }
  int j = b;
  for (; j < n; j += 2) {
    p -= 2.0 * d / j;
    d = (j + a) * x * d / j;
  }
  const int J = j;
  for (int i = a; i < m; i += 2) {
    p += 2.0 * d / i;
    d = (J + i) * y * d / i;
  }
  return p;
}

PValue tf_probability(int n, int m, double x) {
  if (n < 1 || m < 1 || !std::isfinite(x) || x < 0.0 || x > 1.0) return PValue::not_testable();
  const double p = tf_series(n, m, x);
  if (p >= series_floor && p <= 1.0) return PValue::of(p);
  if (p > 1.0) return PValue::of(1.0);
  // Far tail: P(F(m, n) > f) = I_x(n/2, m/2), the regularized incomplete beta function.
  return PValue::of(regularized_beta(x, 0.5 * n, 0.5 * m));
}

PValue one_tail_t_pvalue(int df, double t) {
  if (df < 1 || !std::isfinite(t)) return PValue::not_testable();
  const PValue q = tf_probability(df, 1, df / (t * t + df));
  if (!q.testable) return q;
  return PValue::of(std::clamp(t >= 0 ? q.value / 2.0 : 1.0 - q.value / 2.0, 0.0, 1.0));
}

PValue two_tail_t_pvalue(int df, double t) {
  const PValue p = one_tail_t_pvalue(df, std::fabs(t));
  if (!p.testable) return p;
  return PValue::of(std::min(2.0 * p.value, 1.0));
}

Significance significance_of(PValue p) {
  if (!p.testable || std::isnan(p.value)) return Significance::not_testable;
  if (p.value > 0.10) return Significance::none;
  if (p.value > 0.05) return Significance::plus;
  if (p.value > 0.01) return Significance::star;
  return Significance::double_star;
}

namespace {

std::string_view pick(const core_texts::MarkTexts& texts, Significance s) {
  switch (s) {
    case Significance::none: return texts.ns;
    case Significance::plus: return texts.plus;
    case Significance::star: return texts.star;
    case Significance::double_star: return texts.double_star;
    case Significance::not_testable: return texts.not_testable;
  }
  return texts.not_testable;
}

}  // namespace

std::string_view significance_mark(MarkSet set, Significance s) {
  switch (set) {
    case MarkSet::seed_het: return pick(core_texts::seed_het_marks, s);
    case MarkSet::diallel_het: return pick(core_texts::diallel_het_marks, s);
    case MarkSet::none: break;
  }
  return pick(core_texts::diallel_het_marks, s);
}

std::string_view significance_line_mark(LineMarkSet set, Significance s) {
  switch (set) {
    case LineMarkSet::spaced: return pick(core_texts::spaced_line_marks, s);
    case LineMarkSet::plain: return pick(core_texts::plain_line_marks, s);
    case LineMarkSet::tight: return pick(core_texts::tight_line_marks, s);
    case LineMarkSet::none: break;
  }
  return pick(core_texts::plain_line_marks, s);
}

void print_significance(OutputFile& report, const Profile& profile, PValue p) {
  report.write(significance_mark(profile.marks, significance_of(p)));
}

void print_significance_line(OutputFile& report, const Profile& profile, PValue p) {
  report.write(significance_line_mark(profile.line_marks, significance_of(p)));
}

}  // namespace verdane
