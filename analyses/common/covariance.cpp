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

// The covariance of component i as the correlations take it: 0 where either trait's variance of
// the component is exactly 0 (the zero rules of the variance records), as the variances are, so
// that a trait paired with a copy of itself has every correlation 1.
double correlated_covariance(const std::vector<double>& Va, const std::vector<double>& Cv,
                             const std::vector<double>& Vb, int i) {
  return Va[at(i)] == 0.0 || Vb[at(i)] == 0.0 ? 0.0 : Cv[at(i)];
}

// A correlation's S.E. at or below the 4-byte records' resolution is rounding noise: 0.
constexpr double correlation_se_resolution = 1e-6;

TTest without_variance(const CovarianceRules& rules, int df) {
  return rules.untestable_without_variance ? TTest{} : untested(df);
}

}  // namespace

CovarianceSums make_covariance_sums(const CovarianceModel& model) {
  CovarianceSums s;
  const std::size_t size = at(model.m) + 3;
  for (std::vector<double>* v : {&s.Za, &s.Zc, &s.Zb, &s.Wa, &s.Wc, &s.Wb, &s.Aa, &s.Ac, &s.Ab, &s.Qc, &s.R1, &s.R2}) v->assign(size, 0.0);
  s.Rn.assign(size, 0);
  return s;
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
  // The whole data's components as estimated, for the correlations' pseudo-values.
  for (int i = 1; i <= m; ++i) {
    const double c = model.c[at(i)];
    s.Wa[at(i)] = c * Va[at(i)];
    s.Wc[at(i)] = c * correlated_covariance(Va, Cv, Vb, i);
    s.Wb[at(i)] = c * Vb[at(i)];
  }
  // The totals of a row [1..m] at m + 2 and the genotypic total at m + 1, which leaves out the
  // residual component on the same scale as the others.
  auto add_totals = [&](std::vector<double>& row) {
    double total = 0.0;
    for (int i = 1; i <= m; ++i) total += model.weight(i) * row[at(i)];
    row[at(m) + 2] = total;
    row[at(m) + 1] = total - row[at(m)];
  };
  for (std::vector<double>* row : {&s.Wa, &s.Wc, &s.Wb, &s.Za, &s.Zc, &s.Zb}) add_totals(*row);
}

void jackknife_accumulate_cov(CovarianceSums& s, const CovarianceModel& model, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k) {
  const int m = model.m;
  const int n = k + 1;
  // The correlations' pseudo-values come from the whole data's and the sample's own components
  // (analysis::correlation_pseudo_value), every sample counting.
  auto add_correlation = [&](std::size_t slot, const CorrelationParts& own) {
    const double r = correlation_pseudo_value({s.Wc[slot], s.Wa[slot], s.Wb[slot]}, own, n);
    s.R1[slot] += r;
    s.R2[slot] += r * r;
    ++s.Rn[slot];
  };
  CorrelationParts total, residual;
  double total_covariance = 0.0, residual_covariance = 0.0;
  for (int i = 1; i <= m; ++i) {
    const double c = model.c[at(i)];
    const CorrelationParts own{c * correlated_covariance(Va, Cv, Vb, i), c * Va[at(i)], c * Vb[at(i)]};
    const double ec = s.Zc[at(i)] - k * c * Cv[at(i)];
    s.Ac[at(i)] += ec;
    s.Qc[at(i)] += ec * ec;
    if (!model.is_covariance(i)) add_correlation(at(i), own);
    total_covariance += model.weight(i) * c * Cv[at(i)];
    total.covariance += model.weight(i) * own.covariance;
    total.variance_a += model.weight(i) * own.variance_a;
    total.variance_b += model.weight(i) * own.variance_b;
    if (i == m) {
      residual = own;
      residual_covariance = c * Cv[at(i)];
    }
  }
  auto add_total = [&](std::size_t slot, double covariance, const CorrelationParts& own) {
    const double ec = s.Zc[slot] - k * covariance;
    s.Ac[slot] += ec;
    s.Qc[slot] += ec * ec;
    add_correlation(slot, own);
  };
  add_total(at(m) + 2, total_covariance, total);
  // Genotypic total: the totals without the residual.
  add_total(at(m) + 1, total_covariance - residual_covariance,
            {total.covariance - residual.covariance, total.variance_a - residual.variance_a,
             total.variance_b - residual.variance_b});
}

ShownComponents shown_components(const CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                                 int n, double resolution_a, double resolution_b) {
  const int m = model.m;
  const double resolution_c = pair_resolution(resolution_a, resolution_b);
  ShownComponents shown;
  for (std::vector<double>* v : {&shown.covariance, &shown.variance_a, &shown.variance_b}) v->assign(at(m) + 1, 0.0);
  shown.tested.assign(at(m) + 1, 0);
  for (int i = 1; i <= m; ++i) {
    if (model.c[at(i)] == 0.0f) continue;
    double cov = s.Zc[at(i)] / n;
    double va = s.Za[at(i)] / n;
    double vb = s.Zb[at(i)] / n;
    if (i <= model.F || (i == m && rules.clip_residual_variance)) {
      va = std::max(0.0, va);
      vb = std::max(0.0, vb);
    }
    if (!model.kept_as_estimated(i)) {
      if (!model.is_covariance(i)) {
        if (!(std::fabs(va) > resolution_a)) va = 0.0;
        if (!(std::fabs(vb) > resolution_b)) vb = 0.0;
      }
      bool zeroed = false;
      if (model.is_covariance(i)) {
        const auto [a, b] = model.pair_of(i);
        const std::vector<double>& sa = shown.variance_a;
        const std::vector<double>& sb = shown.variance_b;
        if (sa[at(a)] == 0.0 || sa[at(b)] == 0.0) va = 0.0;
        if (sb[at(a)] == 0.0 || sb[at(b)] == 0.0) vb = 0.0;
        zeroed = sa[at(a)] == 0.0 || sa[at(b)] == 0.0 || sb[at(a)] == 0.0 || sb[at(b)] == 0.0;
      } else {
        zeroed = va == 0.0 || vb == 0.0;
      }
      // No covariance where either trait has no variance of this component, nor below resolution.
      if (zeroed || !(std::fabs(cov) > resolution_c))
        cov = 0.0;
      else
        shown.tested[at(i)] = 1;
    }
    shown.covariance[at(i)] = cov;
    shown.variance_a[at(i)] = va;
    shown.variance_b[at(i)] = vb;
  }
  return shown;
}

std::vector<char> printed_covariance_tests(const CovarianceSums& whole, const CovarianceModel& model,
                                           const CovarianceRules& rules, int n, double resolution_a,
                                           double resolution_b) {
  std::vector<char> printed = shown_components(whole, model, rules, n, resolution_a, resolution_b).tested;
  printed.resize(at(model.m) + 3, 1);
  return printed;
}

CovarianceTables covariance_tables(CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                                   int n, double resolution_a, double resolution_b) {
  const int m = model.m;
  const int df = n - 1;
  CovarianceTables tables;
  const ShownComponents shown = shown_components(s, model, rules, n, resolution_a, resolution_b);
  double Tc = 0.0, Ta = 0.0, Tb = 0.0;
  for (int i = 1; i <= m; ++i) {
    if (model.c[at(i)] == 0.0f) continue;
    const double cov = shown.covariance[at(i)];
    TTest test;
    if (model.kept_as_estimated(i)) {
      // As every component, without the ratio test.
      test = line_test(rules, cov, jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n), df);
    } else if (shown.tested[at(i)]) {
      // The jackknife S.E. of the pseudo-values beside the estimate; the p-value is the covariance
      // ratio test's where the program made it (else the estimate over that S.E.).
      test = with_ratio_p(line_test(rules, cov, jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n), df), ratio_of(s, i));
    }
    tables.covariances.push_back({i, cov, test});
    s.Ac[at(i)] = cov;
    s.Aa[at(i)] = shown.variance_a[at(i)];
    s.Ab[at(i)] = shown.variance_b[at(i)];
    Tc += model.weight(i) * cov;
    Ta += model.weight(i) * shown.variance_a[at(i)];
    Tb += model.weight(i) * shown.variance_b[at(i)];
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

  // The test printed on each covariance line and total, by slot.
  std::vector<TTest> covariance_test(at(m) + 3);
  for (const CovarianceLine& x : tables.covariances) covariance_test[at(x.index)] = x.test;
  for (const CovarianceLine& x : tables.totals) covariance_test[at(m) + static_cast<std::size_t>(x.index)] = x.test;
  auto correlation_line = [&](std::size_t slot, int index) {
    CovarianceLine line{index, 0.0, without_variance(rules, df)};
    if (!(s.Aa[slot] > resolution_a) || !(s.Ab[slot] > resolution_b)) {
      line.test = TTest{};
      line.available = false;
      return line;
    }
    if (s.Aa[slot] <= 1e-10 || s.Ab[slot] <= 1e-10) return line;
    const double estimate = s.Ac[slot] / std::sqrt(s.Aa[slot]) / std::sqrt(s.Ab[slot]);
    line.estimate = std::clamp(estimate, -1.0, 1.0);
    if (line.estimate == 0.0) return line;
    // The printed estimate, clipped to -1..1, with the plain jackknife S.E. of the correlation's
    // pseudo-values. A correlation is 0 exactly when its covariance is: the line prints its
    // covariance's test (p-value and mark, or not testable).
    const int count = s.Rn[slot];
    const double variance = jackknife_variance(s.R1[slot], s.R2[slot], count);
    const bool noise = variance >= 0.0 && std::sqrt(variance) <= correlation_se_resolution;
    line.test = count < 2 ? TTest{} : with_item_p(covariance_test[slot], noise ? 0.0 : variance);
    return line;
  };
  for (int i = 1; i <= m; ++i)
    if (model.c[at(i)] != 0.0f && !model.is_covariance(i)) tables.correlations.push_back(correlation_line(at(i), i));
  for (int number = 2; number >= 1; --number)
    tables.total_correlations.push_back(correlation_line(at(m) + static_cast<std::size_t>(number), number));
  return tables;
}

}  // namespace verdane::analysis
