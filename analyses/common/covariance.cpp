#include "analyses/common/covariance.h"

#include "analyses/common/data_checks.h"

#include <algorithm>
#include <cmath>

namespace verdane::analysis {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The jackknife test of a report line (not testable without a spread, or where the line is 0).
TTest line_test(double value, double variance, int df) { return t_test(value, variance, df, Tail::two); }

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

}  // namespace

CovarianceSums make_covariance_sums(const CovarianceModel& model) {
  CovarianceSums s;
  const std::size_t size = at(model.m) + 3;
  for (std::vector<double>* v : {&s.Za, &s.Zc, &s.Zb, &s.Aa, &s.Ac, &s.Ab, &s.Qc}) v->assign(size, 0.0);
  return s;
}

std::vector<double> total_weights(const CovarianceModel& model) {
  std::vector<double> w(at(model.m) + 1, 0.0);
  for (int i = 1; i <= model.m; ++i) w[at(i)] = model.c[at(i)] * model.weight(i);
  return w;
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
  // The totals of a row [1..m] at m + 2 and the genotypic total at m + 1, which leaves out the
  // residual component on the same scale as the others.
  auto add_totals = [&](std::vector<double>& row) {
    double total = 0.0;
    for (int i = 1; i <= m; ++i) total += model.weight(i) * row[at(i)];
    row[at(m) + 2] = total;
    row[at(m) + 1] = total - row[at(m)];
  };
  for (std::vector<double>* row : {&s.Za, &s.Zc, &s.Zb}) add_totals(*row);
}

void jackknife_accumulate_cov(CovarianceSums& s, const CovarianceModel& model, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k) {
  const int m = model.m;
  CovarianceSums::Sample own;
  for (std::vector<double>* v : {&own.a, &own.b, &own.correlated}) v->assign(at(m) + 1, 0.0);
  std::vector<double> pseudo(at(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    const double c = model.c[at(i)];
    own.a[at(i)] = c * Va[at(i)];
    own.b[at(i)] = c * Vb[at(i)];
    own.correlated[at(i)] = c * correlated_covariance(Va, Cv, Vb, i);
    const double ec = s.Zc[at(i)] - k * c * Cv[at(i)];
    s.Ac[at(i)] += ec;
    s.Qc[at(i)] += ec * ec;
    pseudo[at(i)] = ec;
  }
  s.samples.push_back(std::move(own));
  s.covariance_pseudo.add(std::move(pseudo));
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

namespace {

// Whether component i enters total number 1 (G+GE: every component but the residual) or 2 (all).
bool in_total(const CovarianceModel& model, int number, int i) { return number == 2 || i != model.m; }

// The weights of the printed covariance lines in the totals [0..m] (CovarianceModel::weight; 0 for
// a line without a multiplier or shown as 0).
std::vector<double> printed_line_weights(const ShownComponents& shown, const CovarianceModel& model) {
  std::vector<double> w(at(model.m) + 1, 0.0);
  for (int i = 1; i <= model.m; ++i)
    if (model.c[at(i)] != 0.0f && shown.covariance[at(i)] != 0.0) w[at(i)] = model.weight(i);
  return w;
}

// The number of printed lines that total `number` adds up, and the last of them.
std::pair<int, int> lines_in_total(const std::vector<double>& weights, const CovarianceModel& model, int number) {
  int lines = 0, last = 0;
  for (int i = 1; i <= model.m; ++i)
    if (weights[at(i)] != 0.0 && in_total(model, number, i)) {
      ++lines;
      last = i;
    }
  return {lines, last};
}

}  // namespace

PrintedCovariances printed_covariances(const CovarianceSums& whole, const CovarianceModel& model,
                                       const CovarianceRules& rules, int n, double resolution_a, double resolution_b) {
  const ShownComponents shown = shown_components(whole, model, rules, n, resolution_a, resolution_b);
  PrintedCovariances printed{shown.tested, printed_line_weights(shown, model)};
  for (int number = 1; number <= 2; ++number)
    printed.tests.push_back(lines_in_total(printed.total_weights, model, number).first >= 2 ? 1 : 0);
  for (int i = 1; i <= model.m; ++i) printed.total_weights[at(i)] *= model.c[at(i)];
  return printed;
}

CovarianceTables covariance_tables(CovarianceSums& s, const CovarianceModel& model, const CovarianceRules& rules,
                                   int n, double resolution_a, double resolution_b) {
  const int m = model.m;
  const int df = n - 1;
  CovarianceTables tables;
  const ShownComponents shown = shown_components(s, model, rules, n, resolution_a, resolution_b);
  // The test printed on each covariance line and total, by slot.
  std::vector<TTest> covariance_test(at(m) + 3);
  double Tc = 0.0, Ta = 0.0, Tb = 0.0;
  for (int i = 1; i <= m; ++i) {
    if (model.c[at(i)] == 0.0f) continue;
    const double cov = shown.covariance[at(i)];
    TTest test;
    if (model.kept_as_estimated(i)) {
      // As every component, without the ratio test.
      test = line_test(cov, jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n), df);
    } else if (shown.tested[at(i)]) {
      // The jackknife S.E. of the pseudo-values beside the estimate; the p-value is the covariance
      // ratio test's where the program made it (else the estimate over that S.E.).
      test = with_ratio_p(line_test(cov, jackknife_variance(s.Ac[at(i)], s.Qc[at(i)], n), df), ratio_of(s, i));
    }
    tables.covariances.push_back({i, cov, test});
    covariance_test[at(i)] = test;
    s.Ac[at(i)] = cov;
    s.Aa[at(i)] = shown.variance_a[at(i)];
    s.Ab[at(i)] = shown.variance_b[at(i)];
    Tc += model.weight(i) * cov;
    Ta += model.weight(i) * shown.variance_a[at(i)];
    Tb += model.weight(i) * shown.variance_b[at(i)];
  }

  // The totals: sums of the printed lines, and of the same components of every sample.
  const std::vector<double> weights = printed_line_weights(shown, model);
  for (int number = 2; number >= 1; --number) {
    const std::size_t slot = at(m) + static_cast<std::size_t>(number);
    std::vector<double> in_this = weights;
    for (int i = 1; i <= m; ++i)
      if (!in_total(model, number, i)) in_this[at(i)] = 0.0;
    const PseudoSum pseudo = s.covariance_pseudo.of(in_this);
    const double var = jackknife_variance(pseudo.sum, pseudo.sumsq, n);
    double value;
    if (number == 2) {
      value = Tc;
      s.Aa[slot] = Ta;
      s.Ab[slot] = Tb;
    } else {
      value = Tc - s.Ac[at(m)];
      s.Aa[slot] = Ta - s.Aa[at(m)];
      s.Ab[slot] = Tb - s.Ab[at(m)];
    }
    // A total of one line prints that line's test (its S.E. the same but for the line's weight);
    // of more, the jackknife S.E. and the covariance ratio test of their sum where the program made
    // it.
    const auto [lines, only] = lines_in_total(weights, model, number);
    const TTest test = lines == 1 ? with_item_p(covariance_test[at(only)], var)
                                  : with_ratio_p(line_test(value, var, df),
                                                 lines > 1 ? ratio_of(s, static_cast<int>(slot)) : std::nullopt);
    tables.totals.push_back({number, value, test});
    covariance_test[slot] = test;
    s.Ac[slot] = value;
  }

  // A correlation from the printed estimates, its pseudo-values from every sample's own parts.
  auto correlation_line = [&](std::size_t slot, int index, const auto& own_parts) {
    CovarianceLine line{index, 0.0, TTest{}};
    if (!(s.Aa[slot] > resolution_a) || !(s.Ab[slot] > resolution_b)) {
      line.test = TTest{};
      line.available = false;
      return line;
    }
    const CorrelationParts whole{s.Ac[slot], s.Aa[slot], s.Ab[slot]};
    const double estimate = whole.covariance / std::sqrt(whole.variance_a) / std::sqrt(whole.variance_b);
    line.estimate = std::clamp(estimate, -1.0, 1.0);
    if (line.estimate == 0.0) return line;
    // A correlation is 0 exactly when its covariance is: the line prints its covariance's test
    // (p-value and mark, or not testable). Printed at -1 or 1 from a covariance beyond its
    // variances (by more than the records' resolution, which copies of a trait stay within), it
    // has no spread of its own: its pseudo-values are its covariance's, times r / C, so that its
    // S.E. is the covariance's times |r / C| (estimate over S.E. as the covariance's).
    const TTest& covariance_line = covariance_test[slot];
    if (std::fabs(estimate) > 1.0 + correlation_se_resolution) {
      const double se = std::fabs(line.estimate / whole.covariance) * covariance_line.se;
      line.test = with_item_p(covariance_line, se * se);
      return line;
    }
    // Otherwise the plain jackknife S.E. of the correlation's pseudo-values (components that are
    // exact copies: every one of them 1 or -1, S.E. 0).
    PseudoSum pseudo;
    int count = 0;
    for (const CovarianceSums::Sample& own : s.samples) {
      const double r = correlation_pseudo_value(whole, own_parts(own), n);
      if (!std::isfinite(r)) continue;
      pseudo.add(r);
      ++count;
    }
    const double variance = jackknife_variance(pseudo.sum, pseudo.sumsq, count);
    const bool noise = variance >= 0.0 && std::sqrt(variance) <= correlation_se_resolution;
    line.test = count < 2 ? TTest{} : with_item_p(covariance_line, noise ? 0.0 : variance);
    return line;
  };
  for (int i = 1; i <= m; ++i)
    if (model.c[at(i)] != 0.0f && !model.is_covariance(i))
      tables.correlations.push_back(correlation_line(at(i), i, [&](const CovarianceSums::Sample& own) {
        return CorrelationParts{own.correlated[at(i)], own.a[at(i)], own.b[at(i)]};
      }));
  for (int number = 2; number >= 1; --number)
    tables.total_correlations.push_back(
        correlation_line(at(m) + static_cast<std::size_t>(number), number, [&](const CovarianceSums::Sample& own) {
          // The sample's sums of the components whose lines the totals add up.
          CorrelationParts sum;
          for (int i = 1; i <= m; ++i) {
            if (model.c[at(i)] == 0.0f || !in_total(model, number, i)) continue;
            const double w = model.weight(i);
            if (shown.covariance[at(i)] != 0.0) sum.covariance += w * own.correlated[at(i)];
            if (shown.variance_a[at(i)] != 0.0) sum.variance_a += w * own.a[at(i)];
            if (shown.variance_b[at(i)] != 0.0) sum.variance_b += w * own.b[at(i)];
          }
          return sum;
        }));
  return tables;
}

}  // namespace verdane::analysis
