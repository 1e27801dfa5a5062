/*
 * Turns one trait's whole-data estimates and its leave-out estimates into jackknife sums, and
 * those into shown values and tests. The calls share a VarianceSums and must come in order:
 * make_variance_sums sizes it, rescale_var_estimates stores the n-fold whole-data values, and
 * jackknife_accumulate_var then subtracts each sample from them. printed_ratio_sums comes after
 * the last sample, because it works from the kept pseudo-values of the components.
 * variance_component_tests reads the finished sums, while printed_lines needs only the whole-data
 * half.
 */
#include "analyses/common/variance_sums.h"

#include <initializer_list>

#include "analyses/common/data_checks.h"

namespace verdane::analysis {

VarianceSums make_variance_sums(const ComponentLayout& l, const Confounding& confounding) {
  VarianceSums s;
  s.confounding = confounding;
  const std::size_t m = static_cast<std::size_t>(l.m);
  s.W.assign(m + 1, 0.0);
  // Elements m+1 to m+4 hold the four heritabilities: with m = 6 the length is 11 and they sit at
  // 7 to 10.
  s.S.assign(m + 5, PseudoSum{});
  s.P.assign(m + 1, PseudoSum{});
  s.Wp.assign(static_cast<std::size_t>(l.R) + 1, {});
  s.PS.assign(static_cast<std::size_t>(l.R) + 1, {});
  for (int f = 1; f <= l.R; ++f) {
    s.Wp[static_cast<std::size_t>(f)].assign(static_cast<std::size_t>(l.L[static_cast<std::size_t>(f)]) + 1, 0.0);
    s.PS[static_cast<std::size_t>(f)].assign(static_cast<std::size_t>(l.L[static_cast<std::size_t>(f)]) + 1, PseudoSum{});
  }
  return s;
}

std::vector<std::vector<double>> heritability_numerators(int m, const std::vector<float>& c,
                                                         const std::array<std::vector<int>, 4>& components) {
  std::vector<std::vector<double>> sums;
  for (const std::vector<int>& list : components) {
    std::vector<double> w;
    // An empty list still adds an empty vector, so that position k in the result stays
    // heritability k.
    if (!list.empty()) {
      w.assign(static_cast<std::size_t>(m) + 1, 0.0);
      for (int i : list)
        if (i >= 1 && i < m && static_cast<std::size_t>(i) < c.size()) w[static_cast<std::size_t>(i)] = c[static_cast<std::size_t>(i)];
    }
    sums.push_back(std::move(w));
  }
  return sums;
}

std::vector<std::vector<double>> ratio_sums(const ComponentLayout& l, const Confounding& confounding) {
  const std::size_t m = static_cast<std::size_t>(l.m);
  // The four heritabilities must come first, even when empty: group_ratio_tests finds the groups
  // by skipping that many elements.
  std::vector<std::vector<double>> sums = heritability_numerators(l.m, l.c, l.heritability);
  // A group's sum as the report prints it: its values carry their multipliers (the residual's
  // weight makes the sum one the ratio does not test).
  for (const std::vector<int>& group : confounding.groups) {
    std::vector<double> w(m + 1, 0.0);
    for (int i : group)
      if (i >= 1 && i <= l.m) w[static_cast<std::size_t>(i)] = i == l.m ? 1.0 : l.c[static_cast<std::size_t>(i)];
    sums.push_back(std::move(w));
  }
  return sums;
}

std::vector<std::optional<NullRatioTest>> group_ratio_tests(
    const std::vector<std::optional<NullRatioTest>>& sum_ratio) {
  // With two confounded groups sum_ratio has 6 elements and the last 2 are returned; 4 or fewer
  // means there is no group test.
  if (sum_ratio.size() <= heritability_sums) return {};
  return {sum_ratio.begin() + static_cast<std::ptrdiff_t>(heritability_sums), sum_ratio.end()};
}

namespace {

// Components whose predictions are kept: every factor but the block.
int predicted_factors(const ComponentLayout& l) { return l.R - l.B; }

// Reads 0 outside the vector, so an empty prediction vector, as printed_lines passes, gives zero
// predictions instead of a read past the end.
double at(const std::vector<double>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0;
}

std::vector<double> in_double(const std::vector<float>& v) { return {v.begin(), v.end()}; }

}  // namespace

// Stores n times each value, the first term of the pseudo-value n x - (n - 1) x_s. It overwrites W
// and Wp but leaves the accumulated sums alone.
void rescale_var_estimates(VarianceSums& s, const ComponentLayout& l, const std::vector<double>& t, const std::vector<double>& p,
                           int n) {
  double total = 0.0;
  for (int i = 1; i <= l.m; ++i) {
    const double ct = l.c[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(i)];
    s.W[static_cast<std::size_t>(i)] = n * ct;
    total += ct;
  }
  // Unlike elements 1 to m, the total is not multiplied by n.
  s.W[0] = total;
  // The columns of factor f follow the last column of factor f - 1: with colEnd[1] = 5, level 3 of
  // factor 2 is p[8].
  for (int f = 1; f <= predicted_factors(l); ++f)
    for (int j = 1; j <= l.L[static_cast<std::size_t>(f)]; ++j)
      s.Wp[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] =
          n * at(p, l.colEnd[static_cast<std::size_t>(f) - 1] + j);
}

void jackknife_accumulate_var(VarianceSums& s, const ComponentLayout& l, const std::vector<double>& t, const std::vector<double>& p,
                              int k) {
  const int m = l.m;
  std::vector<double> d(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    // Pseudo-values are summed as they are: a null component's negative ones balance its
    // positive ones, so that the test holds its level.
    const double di = s.W[static_cast<std::size_t>(i)] -
                      static_cast<double>(k) * l.c[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(i)];
    d[static_cast<std::size_t>(i)] = di;
    s.S[static_cast<std::size_t>(i)].add(di);
  }
  // The multipliers are already inside d, hence the ones passed with it.
  if (s.confounding.any())
    accumulate_group_sums(s.groups, s.confounding, std::vector<double>(d.size(), 1.0), d);
  // d is moved away here, so anything that reads it has to come before this line.
  s.components.add(std::move(d));
  for (int f = 1; f <= predicted_factors(l); ++f)
    for (int j = 1; j <= l.L[static_cast<std::size_t>(f)]; ++j) {
      const double e = s.Wp[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] -
                       static_cast<double>(k) * at(p, l.colEnd[static_cast<std::size_t>(f) - 1] + j);
      s.PS[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)].add(e);
    }
}

// Widens the floats first, so that the products and differences are formed in double as in the
// other overload.
void rescale_var_estimates(VarianceSums& s, const ComponentLayout& l, const std::vector<float>& t, const std::vector<float>& p,
                           int n) {
  rescale_var_estimates(s, l, in_double(t), in_double(p), n);
}

void jackknife_accumulate_var(VarianceSums& s, const ComponentLayout& l, const std::vector<float>& t, const std::vector<float>& p,
                              int k) {
  jackknife_accumulate_var(s, l, in_double(t), in_double(p), k);
}

// Assigns P and the heritability elements of S instead of adding to them, so a second call with
// another in_vp replaces the first result. in_vp needs m + 1 elements.
void printed_ratio_sums(VarianceSums& s, const ComponentLayout& l, const std::vector<double>& in_vp, int n) {
  const int m = l.m;
  std::vector<double> whole(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) whole[static_cast<std::size_t>(i)] = s.W[static_cast<std::size_t>(i)] / n;
  // A numerator takes the components of the denominator only: one printed as 0 adds 0.
  auto ratio = [&](const std::vector<int>& components) {
    // With m = 3 and in_vp = {0, 1, 0, 1}, the components {1, 2} give the numerator {0, 1, 0, 0}:
    // component 2 is left out because the denominator lacks it.
    std::vector<double> numerator(whole.size(), 0.0);
    for (int i : components)
      if (i >= 1 && i <= m) numerator[static_cast<std::size_t>(i)] = in_vp[static_cast<std::size_t>(i)];
    return s.components.ratio_of(numerator, in_vp, whole, n);
  };
  for (int i = 1; i <= m; ++i) s.P[static_cast<std::size_t>(i)] = ratio({i});
  // N, B, NE, BE; NE and BE only with environment interactions.
  for (std::size_t k = 0; k < l.heritability.size(); ++k)
    if (k < 2 || l.env_interaction) s.S[static_cast<std::size_t>(m) + 1 + k] = ratio(l.heritability[k]);
}

VarianceComponentTests variance_component_tests(const ComponentLayout& l, const VarianceSums& s, int n, double resolution) {
  const int m = l.m;
  VarianceComponentTests out;
  out.printed.assign(static_cast<std::size_t>(m) + 1, 0.0);
  out.tests.assign(static_cast<std::size_t>(m) + 1, TTest{});
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] == 0.0f) continue;
    const double e = s.W[ui] / n;
    // A confounded component keeps its own value (only its group's sum may mean anything) and
    // has no test of its own.
    if (s.confounding.is_confounded(i)) {
      out.printed[ui] = e;
      continue;
    }
    if (below_resolution(e, resolution)) continue;  // rounding noise: 0, not tested
    // A negative estimate is shown as 0; the test is the one of the unclipped jackknife.
    out.printed[ui] = e < 0.0 ? 0.0 : e;
    // The test gets e itself: an estimate of -0.3 is shown as 0 but tested as -0.3.
    out.tests[ui] = jackknife_test(e, s.S[ui], n, Tail::one);
    // An empty ratio vector leaves the jackknife test in place.
    if (ui < s.ratio.size()) out.tests[ui] = with_ratio_p(out.tests[ui], s.ratio[ui]);
  }
  return out;
}

std::vector<PrintedLine> printed_lines(const ComponentLayout& l, const VarianceSums& s, int n, double resolution) {
  const VarianceComponentTests rows = variance_component_tests(l, s, n, resolution);
  std::vector<PrintedLine> lines(static_cast<std::size_t>(l.m) + 1, PrintedLine::zero);
  for (int i = 1; i <= l.m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] == 0.0f || s.confounding.is_confounded(i)) continue;
    // Passes both the shown value and the unclipped estimate, which differ when the estimate is
    // negative.
    lines[ui] = printed_line(rows.printed[ui], s.W[ui] / n, resolution);
  }
  return lines;
}

std::vector<PrintedLine> printed_lines(const ComponentLayout& l, const Confounding& confounding,
                                       const std::vector<double>& t, int n, double resolution) {
  VarianceSums s = make_variance_sums(l, confounding);
  // No sample is accumulated here, so S stays zero and the tests computed on the way carry no
  // information; the lines use just the shown values and W.
  rescale_var_estimates(s, l, t, std::vector<double>{}, n);
  return printed_lines(l, s, n, resolution);
}

std::vector<std::vector<double>> tested_ratio_sums(const std::vector<std::vector<double>>& sums,
                                                   const std::vector<PrintedLine>& lines) {
  std::vector<std::vector<double>> out = sums;
  // Elements from index 4 on are the groups' sums and stay as copied.
  for (std::size_t k = 0; k < out.size() && k < heritability_sums; ++k) out[k] = tested_weights(out[k], lines);
  return out;
}

}  // namespace verdane::analysis
