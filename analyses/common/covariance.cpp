#include "analyses/common/covariance.h"

#include "analyses/common/data_checks.h"

#include <algorithm>
#include <cmath>

namespace verdane::analysis {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The test of a report line; a variance that is not positive gives S.E. 0 and p = 1, or no test
// at all where the family says so.
TTest line_test(const CovarianceRules& rules, double value, double variance, int df) {
  if (rules.untestable_without_variance && !(variance > 0.0)) return TTest{};
  return t_test(value, variance, df, Tail::two);
}

const std::optional<NullRatioTest>& ratio_of(const CovarianceSums& s, int i) {
  static const std::optional<NullRatioTest> none;
  return at(i) < s.ratio.size() ? s.ratio[at(i)] : none;
}

TTest without_variance(const CovarianceRules& rules, int df) {
  return rules.untestable_without_variance ? TTest{} : untested(df);
}

}  // namespace

CovarianceSums make_covariance_sums(const CovarianceModel& model) {
  CovarianceSums s;
  const std::size_t size = at(model.m) + 3;
  for (std::vector<double>* v : {&s.Za, &s.Zc, &s.Zb, &s.Aa, &s.Ac, &s.Ab, &s.Qc, &s.R1, &s.R2}) v->assign(size, 0.0);
  s.Rn.assign(size, 0);
  return s;
}

double correlation(double c, double a, double b, double threshold) {
  if (!(a > threshold) || !(b > threshold)) return 0.0;
  return std::clamp(c / std::sqrt(a) / std::sqrt(b), -1.0, 1.0);
}

void rescale_cov_estimates(CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                           const std::vector<double>& Va, const std::vector<double>& Cv, const std::vector<double>& Vb,
                           int n) {
  const int m = model.m;
  for (int i = 1; i <= m; ++i) {
    const double w = static_cast<double>(n) * model.c[at(i)];
    s.Za[at(i)] = w * Va[at(i)];
    s.Zc[at(i)] = w * Cv[at(i)];
    s.Zb[at(i)] = w * Vb[at(i)];
    if (rules.clip_whole_variances && i <= model.F) {
      s.Za[at(i)] = std::max(0.0, s.Za[at(i)]);
      s.Zb[at(i)] = std::max(0.0, s.Zb[at(i)]);
    }
    // A covariance between factors has no variance side when either factor's variance is 0.
    if (model.is_covariance(i)) {
      const auto [a, b] = model.pair_of(i);
      if (Va[at(a)] == 0.0 || Va[at(b)] == 0.0) s.Za[at(i)] = 0.0;
      if (Vb[at(a)] == 0.0 || Vb[at(b)] == 0.0) s.Zb[at(i)] = 0.0;
    }
  }
  double ta = 0.0, tc = 0.0, tb = 0.0;
  for (int i = 1; i <= m; ++i) {
    ta += model.weight(i) * s.Za[at(i)];
    tc += model.weight(i) * s.Zc[at(i)];
    tb += model.weight(i) * s.Zb[at(i)];
  }
  s.Za[at(m) + 2] = ta;
  s.Zc[at(m) + 2] = tc;
  s.Zb[at(m) + 2] = tb;
  // The genotypic total leaves out the residual component on the same scale as the others.
  s.Za[at(m) + 1] = ta - s.Za[at(m)];
  s.Zc[at(m) + 1] = tc - s.Zc[at(m)];
  s.Zb[at(m) + 1] = tb - s.Zb[at(m)];
}

void jackknife_accumulate_cov(CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                              const std::vector<double>& Va, const std::vector<double>& Cv,
                              const std::vector<double>& Vb, int k) {
  const int m = model.m;
  auto add_correlation = [&](std::size_t slot, double c, double a, double b) {
    const bool contributes = a > rules.pseudo_threshold && b > rules.pseudo_threshold;
    if (rules.count_contributing && !contributes) return;
    const double r = correlation(c, a, b, rules.pseudo_threshold);
    s.R1[slot] += r;
    s.R2[slot] += r * r;
    ++s.Rn[slot];
  };
  std::vector<double> pa(at(m) + 1, 0.0), pb(at(m) + 1, 0.0);
  double sa = 0.0, sc = 0.0, sb = 0.0;
  double ea_m = 0.0, ec_m = 0.0, eb_m = 0.0;
  for (int i = 1; i <= m; ++i) {
    const double w = static_cast<double>(k) * model.c[at(i)];
    double ea = s.Za[at(i)] - w * Va[at(i)];
    double eb = s.Zb[at(i)] - w * Vb[at(i)];
    const double ec = s.Zc[at(i)] - w * Cv[at(i)];
    if (rules.clip_variance_pseudo_values) {
      if (!(ea > 0.0)) ea = 0.0;
      if (!(eb > 0.0)) eb = 0.0;
    }
    s.Aa[at(i)] += ea;
    s.Ab[at(i)] += eb;
    s.Ac[at(i)] += ec;
    s.Qc[at(i)] += ec * ec;
    pa[at(i)] = ea;
    pb[at(i)] = eb;
    // The covariance between two factors has no variance side in a sample where either factor's
    // variance pseudo-value is 0; this reaches the correlation and the totals only.
    if (model.is_covariance(i)) {
      const auto [a, b] = model.pair_of(i);
      if (pa[at(a)] == 0.0 || pa[at(b)] == 0.0) ea = 0.0;
      if (pb[at(a)] == 0.0 || pb[at(b)] == 0.0) eb = 0.0;
    }
    add_correlation(at(i), ec, ea, eb);
    sa += model.weight(i) * ea;
    sb += model.weight(i) * eb;
    sc += model.weight(i) * ec;
    if (i == m) {
      ea_m = ea;
      eb_m = eb;
      ec_m = ec;
    }
  }
  auto add_total = [&](std::size_t slot, double a, double c, double b) {
    s.Ac[slot] += c;
    s.Qc[slot] += c * c;
    s.Aa[slot] += a;
    s.Ab[slot] += b;
    add_correlation(slot, c, a, b);
  };
  add_total(at(m) + 2, sa, sc, sb);
  // Genotypic total: the totals without the residual's own pseudo-values.
  add_total(at(m) + 1, sa - ea_m, sc - ec_m, sb - eb_m);
}

CovarianceTables covariance_tables(CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                                   int n, double resolution_a, double resolution_b) {
  const int m = model.m;
  const int df = n - 1;
  const double resolution_c = pair_resolution(resolution_a, resolution_b);
  CovarianceTables tables;
  double Tc = 0.0, Ta = 0.0, Tb = 0.0;
  // The variances shown for each trait, component by component (0 where set to 0).
  std::vector<double> shown_a(at(m) + 1, 0.0), shown_b(at(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    if (model.c[at(i)] == 0.0f) continue;
    double cov = s.Zc[at(i)] / n;
    double va = s.Za[at(i)] / n;
    double vb = s.Zb[at(i)] / n;
    if (i <= model.F || (i == m && rules.clip_residual_variance)) {
      va = std::max(0.0, va);
      vb = std::max(0.0, vb);
    }
    if (model.kept_as_estimated(i)) {
      const double var = jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n);  // as every component
      tables.covariances.push_back({i, cov, line_test(rules, cov, var, df)});
      s.Ac[at(i)] = cov;
      s.Aa[at(i)] = va;
      s.Ab[at(i)] = vb;
      shown_a[at(i)] = va;
      shown_b[at(i)] = vb;
      Tc += model.weight(i) * cov;
      Ta += model.weight(i) * va;
      Tb += model.weight(i) * vb;
      continue;
    }
    if (!model.is_covariance(i)) {
      if (!(std::fabs(va) > resolution_a)) va = 0.0;
      if (!(std::fabs(vb) > resolution_b)) vb = 0.0;
    }
    bool zeroed = false;
    if (model.is_covariance(i)) {
      const auto [a, b] = model.pair_of(i);
      if (shown_a[at(a)] == 0.0 || shown_a[at(b)] == 0.0) va = 0.0;
      if (shown_b[at(a)] == 0.0 || shown_b[at(b)] == 0.0) vb = 0.0;
      zeroed = shown_a[at(a)] == 0.0 || shown_a[at(b)] == 0.0 || shown_b[at(a)] == 0.0 || shown_b[at(b)] == 0.0;
    } else {
      zeroed = va == 0.0 || vb == 0.0;
    }
    shown_a[at(i)] = va;
    shown_b[at(i)] = vb;
    TTest test;
    if (zeroed || !(std::fabs(cov) > resolution_c)) {
      // No covariance where either trait has no variance of this component, nor below resolution.
      cov = 0.0;
    } else {
      // The jackknife S.E. of the pseudo-values beside the estimate; the p-value is the covariance
      // ratio test's where the program made it (else the estimate over that S.E.).
      test = with_ratio_p(line_test(rules, cov, jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n), df), ratio_of(s, i));
    }
    tables.covariances.push_back({i, cov, test});
    s.Ac[at(i)] = cov;
    s.Aa[at(i)] = va;
    s.Ab[at(i)] = vb;
    Tc += model.weight(i) * cov;
    Ta += model.weight(i) * va;
    Tb += model.weight(i) * vb;
  }
  for (int number = 2; number >= 1; --number) {
    const std::size_t slot = at(m) + static_cast<std::size_t>(number);
    // A total is tested as a component: the printed total over the plain jackknife S.E. of its
    // pseudo-values.
    const double var = jackknife_variance(s.Ac[slot], s.Qc[slot], n);
    double value;
    if (number == 2) {
      value = Tc;
      s.Aa[slot] = Ta;
      s.Ab[slot] = Tb;
    } else {
      value = Tc - s.Ac[at(m)];
      s.Aa[slot] = Ta - s.Za[at(m)] / n;
      s.Ab[slot] = Tb - s.Zb[at(m)] / n;
    }
    // The jackknife S.E.; the p-value is the covariance ratio test of the sum where the program made it.
    tables.totals.push_back({number, value, with_ratio_p(line_test(rules, value, var, df), ratio_of(s, static_cast<int>(slot)))});
    s.Ac[slot] = value;
  }

  auto correlation_line = [&](std::size_t slot, int index) {
    CovarianceLine line{index, 0.0, without_variance(rules, df)};
    if (!(s.Aa[slot] > resolution_a) || !(s.Ab[slot] > resolution_b)) {
      line.test = TTest{};
      line.available = false;
      return line;
    }
    if (s.Aa[slot] <= 1e-10 || s.Ab[slot] <= 1e-10) return line;
    const double estimate = s.Ac[slot] / std::sqrt(s.Aa[slot]) / std::sqrt(s.Ab[slot]);
    // The printed estimate, clipped to -1..1, over the plain jackknife S.E. of the correlation's
    // pseudo-values.
    line.estimate = std::clamp(estimate, -1.0, 1.0);
    if (line.estimate == 0.0) return line;
    const int count = s.Rn[slot];
    if (count < 2) {
      line.test = TTest{};
      return line;
    }
    line.test = line_test(rules, line.estimate, jackknife_variance(s.R1[slot], s.R2[slot], count), count - 1);
    // A correlation is 0 exactly when its covariance is: the covariance's test.
    line.test = with_ratio_p(line.test, ratio_of(s, static_cast<int>(slot)));
    return line;
  };
  for (int i = 1; i <= m; ++i)
    if (model.c[at(i)] != 0.0f && !model.is_covariance(i)) tables.correlations.push_back(correlation_line(at(i), i));
  for (int number = 2; number >= 1; --number)
    tables.total_correlations.push_back(correlation_line(at(m) + static_cast<std::size_t>(number), number));
  return tables;
}

}  // namespace verdane::analysis
