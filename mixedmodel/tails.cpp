#include "mixedmodel/tails.h"

#include <cmath>

#include "mixedmodel/texts.h"

namespace verdane {

PValue tf_probability(int n, int m, double x) {
  if (n < 1 || m < 1 || !std::isfinite(x) || x < 0.0 || x > 1.0) return PValue::not_testable();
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
  return PValue::of(p);
}

PValue one_tail_t_pvalue(int df, double t) {
  if (df < 1 || !std::isfinite(t)) return PValue::not_testable();
  const PValue q = tf_probability(df, 1, df / (t * t + df));
  if (!q.testable) return q;
  return PValue::of(t >= 0 ? q.value / 2.0 : 1.0 - q.value / 2.0);
}

PValue two_tail_t_pvalue(int df, double t) {
  const PValue p = one_tail_t_pvalue(df, std::fabs(t));
  if (!p.testable) return p;
  return PValue::of(2.0 * p.value);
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
