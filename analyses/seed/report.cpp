/*
 * Turns the estimates and jackknife sums of one trait into report rows: variance components,
 * confounded groups, phenotypic variance and predicted effects. Values arrive as W, which is n
 * times the estimate times its multiplier. seed_component_tests divides W by n and settles what
 * each component line shows, and write_component_rows prints those lines and returns the printed
 * values. The phenotypic weights, the phenotype row, the heritability sums and the predictor rows
 * take these printed values as input, so the component rows have to be worked out first. Vectors
 * by component are 1-based and leave slot 0 unused.
 */
#include "analyses/seed/report.h"

#include <algorithm>
#include <cmath>

#include "analyses/seed/texts.h"
#include "platform/format.h"

namespace verdane::seed {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

// Fills W[1..m] with n times the estimate times its multiplier, the whole-data half of a
// pseudo-value. With n = 10, t = 0.5 and s = 2, W is 10, and dividing by n later gives the printed
// 1. W must already hold m + 1 entries.
void rescale_components(std::vector<double>& W, const SeedComponents& c, const std::vector<double>& t, int n,
                        bool keep_negatives) {
  const double nf = static_cast<double>(n);
  for (int i = 1; i <= c.m; ++i) {
    double w = nf * t[static_cast<std::size_t>(i)] * c.s[static_cast<std::size_t>(i)];
    // A confounded component keeps its value: only its group's sum may mean anything.
    if (c.is_confounded(i)) {
      W[static_cast<std::size_t>(i)] = w;
      continue;
    }
    // Clipping covers the factors 1..F and the last component m. What lies between them are
    // covariances, which may rightly be negative.
    if (!keep_negatives && (i <= c.F || i == c.m) && w < 0.0) w = 0.0;
    if (c.is_covariance(i)) {
      const auto [a, b] = c.pair_of(i);
      // The check reads the estimates t and not W, so the result does not depend on
      // keep_negatives.
      if (t[static_cast<std::size_t>(a)] == 0.0 || t[static_cast<std::size_t>(b)] == 0.0) w = 0.0;
    }
    W[static_cast<std::size_t>(i)] = w;
  }
}

// An entry adds up component i, its pair partner i - 1 where i closes a pair, and the covariances
// naming i. One confounded term among them makes the whole entry meaningless, hence the three
// checks.
bool ratio_estimable(const SeedComponents& c, int i) {
  if (c.is_confounded(i) || (c.closes_pair(i) && c.is_confounded(i - 1))) return false;
  for (int j = c.F + 1; j < c.m; ++j) {
    const auto [a, b] = c.pair_of(j);
    if ((a == i || b == i) && c.is_confounded(j)) return false;
  }
  return true;
}

// Returns one weight vector per tested sum: first the g ratio entries, entry i at index i - 1,
// then the confounded groups in their order. ratio_entry_test and group_ratio_tests find their
// results by this layout, so a change of order here must be made there too.
std::vector<std::vector<double>> seed_ratio_sums(const SeedComponents& c) {
  const std::size_t m = static_cast<std::size_t>(c.m);
  auto multiplier = [&](int i) { return static_cast<double>(c.s[static_cast<std::size_t>(i)]); };
  std::vector<std::vector<double>> sums;
  for (int i = 1; i <= c.g; ++i) {
    std::vector<double> w(m + 1, 0.0);
    // The multiplier belongs in the weight because these sums apply to estimates that have not
    // been through rescale_components.
    w[static_cast<std::size_t>(i)] = multiplier(i);
    if (c.closes_pair(i)) w[static_cast<std::size_t>(i - 1)] = multiplier(i - 1);
    for (int j = c.F + 1; j < c.m; ++j) {
      const auto [a, b] = c.pair_of(j);
      // A covariance enters the entry of each of its two factors once, matching how
      // seed_heritabilities distributes it.
      if (a == i || b == i) w[static_cast<std::size_t>(j)] = multiplier(j);
    }
    sums.push_back(std::move(w));
  }
  for (const std::vector<int>& group : c.confounding.groups) {
    std::vector<double> w(m + 1, 0.0);
    for (int i : group)
      if (i >= 1 && i <= c.m) w[static_cast<std::size_t>(i)] = c.share_weight(i) * multiplier(i);
    sums.push_back(std::move(w));
  }
  return sums;
}

// Maps the 1-based entry i to index i - 1 of the tests. An index outside 1..g, or a list too short
// because no tests were made, gives no test.
std::optional<analysis::NullRatioTest> ratio_entry_test(
    const SeedComponents& c, const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio, int i) {
  if (i < 1 || i > c.g || static_cast<std::size_t>(i) > sum_ratio.size()) return std::nullopt;
  return sum_ratio[static_cast<std::size_t>(i) - 1];
}

// Cuts off the first g results, which belong to the ratio entries, and returns the rest, one per
// confounded group. With g = 4 and six results, the groups get indices 4 and 5. A list of g or
// fewer results gives an empty vector.
std::vector<std::optional<analysis::NullRatioTest>> group_ratio_tests(
    const SeedComponents& c, const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio) {
  const std::size_t g = static_cast<std::size_t>(c.g);
  if (sum_ratio.size() <= g) return {};
  return {sum_ratio.begin() + static_cast<std::ptrdiff_t>(g), sum_ratio.end()};
}

TTest seed_test(double value, double variance, int df, Tail tail) {
  // Written as a negated comparison so that a NaN variance is turned away as well as zero and
  // negative ones. The default TTest then prints as a line without test figures.
  if (!(variance > 0.0) || !std::isfinite(variance) || !std::isfinite(value)) return TTest{};
  return analysis::t_test(value, variance, df, tail);
}

// Weights of the ratio sums for one trait's whole-data estimates t, with each entry reduced
// according to how its component lines print. The group sums behind the first g entries stay as
// seed_ratio_sums built them.
std::vector<std::vector<double>> seed_trait_ratio_sums(const SeedRun& run, const std::vector<double>& t, int n,
                                                       int trait) {
  const SeedComponents& c = run.comp;
  std::vector<double> W(static_cast<std::size_t>(c.m) + 1, 0.0);
  // Negative variances are kept so that the line states are decided from the unclipped estimates,
  // as seed_component_tests expects.
  rescale_components(W, c, t, n, true);
  // Blank jackknife sums are enough here: they affect the tests, while the line states used below
  // depend on the values and the resolution.
  const std::vector<PseudoSum> none(W.size());
  const SeedComponentTests rows = seed_component_tests(c, W, none, n, seed_trait_resolution(run, trait));
  std::vector<std::vector<double>> sums = seed_ratio_sums(c);
  for (int i = 1; i <= c.g && static_cast<std::size_t>(i) <= sums.size(); ++i)
    sums[static_cast<std::size_t>(i) - 1] = analysis::tested_weights(sums[static_cast<std::size_t>(i) - 1], rows.lines);
  return sums;
}

// Chooses the test of ratio line j by how many components still carry weight once the printed
// lines are taken into account. None left means no test, one left means that component's own test
// is taken over, and several mean a one-sided test of the sum with count - 1 degrees of freedom.
TTest ratio_line_test(const SeedComponents& c, int j, double value, const PseudoSum& sum, int count,
                      const SeedComponentTests& rows,
                      const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio) {
  const double J = analysis::jackknife_variance(sum.sum, sum.sumsq, count);
  const std::vector<std::vector<double>> sums = seed_ratio_sums(c);
  if (j < 1 || static_cast<std::size_t>(j) > sums.size()) return TTest{};
  const std::vector<int> tested =
      analysis::weighted_components(analysis::tested_weights(sums[static_cast<std::size_t>(j) - 1], rows.lines));
  // The ratio rests on a single component here, so its line takes its p-value from that
  // component's row, while J supplies the variance of the ratio itself.
  if (tested.size() == 1) return analysis::with_item_p(rows.tests[static_cast<std::size_t>(tested.front())], J);
  if (tested.empty()) return TTest{};
  TTest test = value != 0.0 ? seed_test(value, J, count - 1, Tail::one) : analysis::sum_line_test(value, J, count - 1);
  // The variance-ratio result is applied just to a line that is already testable, so it cannot
  // give figures to a line that has none.
  if (test.testable) test = analysis::with_ratio_p(test, ratio_entry_test(c, sum_ratio, j));
  return test;
}

// Trait t counts from 0. The English heading also prints its number, counted from 1, while the
// other heading takes the name alone.
void write_seed_trait_heading(SeedRun& run, int t) {
  const std::string& name = run.trait_names[static_cast<std::size_t>(t)];
  if (run.language == 1)
    run.out(texts::trait_heading_zh, name.c_str());
  else
    run.out(texts::trait_heading_en, t + 1, name.c_str());
}

// Books the pseudo-value b of a confounded component and returns true, or changes nothing and
// returns false, which leaves the component to the caller. pseudo keeps b so that the group sums
// can be formed from it afterwards.
bool add_confounded_pseudo(const SeedComponents& c, int i, double b, std::vector<PseudoSum>& S,
                           std::vector<int>& contributing, std::vector<double>& pseudo, double& v) {
  if (!c.is_confounded(i)) return false;
  S[static_cast<std::size_t>(i)].add(b);
  ++contributing[static_cast<std::size_t>(i)];
  pseudo[static_cast<std::size_t>(i)] = b;
  // A covariance counts twice in the variance of a sum: b = 0.3 adds 0.6 to v, where a variance of
  // 0.3 adds 0.3.
  v += c.is_covariance(i) ? 2.0 * b : b;
  return true;
}

namespace {

// The weights of the components' values (multipliers in them) in their groups' shares.
std::vector<double> share_weights(const SeedComponents& c) {
  std::vector<double> w(static_cast<std::size_t>(c.m) + 1, 0.0);
  for (int i = 1; i <= c.m; ++i) w[static_cast<std::size_t>(i)] = c.share_weight(i);
  return w;
}

}  // namespace

// Adds one sample to the group sums. pseudo must already hold that sample's values for the
// confounded components, as add_confounded_pseudo stores them.
void accumulate_group_sums(std::vector<PseudoSum>& sums, const SeedComponents& c, const std::vector<double>& pseudo) {
  analysis::accumulate_group_sums(sums, c.confounding, share_weights(c), pseudo);
}

// Prints the confounded groups through callbacks that write to this run. printed must carry the
// confounded components' own values, which seed_component_tests leaves in place for this purpose.
void write_confounded_groups(SeedRun& run, const std::vector<double>& printed, const std::vector<PseudoSum>& sums,
                             int n, double resolution,
                             const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio) {
  const SeedComponents& c = run.comp;
  analysis::ConfoundedWriter writer;
  // The text goes through a %s format so that a percent sign in it is printed and not read as a
  // conversion.
  writer.text = [&](const std::string& text) { run.out("%s", text.c_str()); };
  writer.sum_row = [&](const std::string& label, double value, const TTest& test) {
    if (test.testable)
      run.out("%s, %g, %g, %g, ", label.c_str(), value, test.se, analysis::reported_p(test.p));
    else
      run.out("%s, %g, , , ", label.c_str(), value);
    run.line_mark(test);
  };
  analysis::write_confounded_groups(c.confounding, c.short_name, share_weights(c), printed, sums, n, run.language,
                                    writer, resolution, group_ratio);
}

// Works out the printed value, test and line state of components 1..m without writing anything, so
// that printing and the ratio tests share the same decisions. A component with multiplier 0 is
// skipped and stays at value 0, untested, with the state zero.
SeedComponentTests seed_component_tests(const SeedComponents& c, const std::vector<double>& W,
                                        const std::vector<PseudoSum>& S, int n, double resolution,
                                        const std::vector<std::optional<analysis::NullRatioTest>>& ratio) {
  const int m = c.m;
  SeedComponentTests out;
  out.printed.assign(static_cast<std::size_t>(m) + 1, 0.0);
  out.tests.assign(static_cast<std::size_t>(m) + 1, TTest{});
  out.lines.assign(static_cast<std::size_t>(m) + 1, analysis::PrintedLine::zero);
  for (int i = 1; i <= m; ++i) {
    const double si = c.s[static_cast<std::size_t>(i)];
    if (si == 0.0) continue;
    const bool covariance = c.is_covariance(i);
    const double f = W[static_cast<std::size_t>(i)] / static_cast<double>(n);
    // A confounded component keeps its own value (for its group's sum) and has no test of its own.
    if (c.is_confounded(i)) {
      out.printed[static_cast<std::size_t>(i)] = f;
      continue;
    }
    // The test is made on f before any clipping. With W = -30 and n = 10, f is -3: the line shows
    // 0 but its test is that of -3. Covariances can take either sign and are therefore tested on
    // both sides.
    TTest test = analysis::jackknife_test(f, S[static_cast<std::size_t>(i)], n, covariance ? Tail::two : Tail::one);
    if (static_cast<std::size_t>(i) < ratio.size())
      test = analysis::with_ratio_p(test, ratio[static_cast<std::size_t>(i)]);
    double shown = f;
    // Below the trait's resolution an estimate is rounding noise: 0, not tested.
    if (analysis::below_resolution(f, resolution)) {
      shown = 0.0;
      test = TTest{};
    }
    // A negative variance is shown as 0; its test stays the one of the unclipped jackknife.
    if (!covariance && shown < 0.0) shown = 0.0;
    // A covariance between factors of which one has no variance is 0.
    if (covariance) {
      const auto [a, b] = c.pair_of(i);
      // This relies on the order of the components: factors come before covariances, so both
      // printed values are already final. A factor clipped to 0, below the resolution or skipped
      // for its multiplier takes its covariances to 0 with it.
      if (out.printed[static_cast<std::size_t>(a)] == 0.0 || out.printed[static_cast<std::size_t>(b)] == 0.0) {
        shown = 0.0;
        test = TTest{};
      }
    }
    out.printed[static_cast<std::size_t>(i)] = shown;
    out.tests[static_cast<std::size_t>(i)] = test;
    // For a variance both the shown and the unclipped value are passed on, since a shown 0 alone
    // does not tell whether the estimate was negative.
    out.lines[static_cast<std::size_t>(i)] =
        covariance ? (shown != 0.0 ? analysis::PrintedLine::shown : analysis::PrintedLine::zero)
                   : analysis::printed_line(shown, f, resolution);
  }
  return out;
}

// Prints the component table with its group lines and returns the printed values for the rows that
// follow. The returned vector still holds the values of confounded components, although their own
// rows show no estimate.
std::vector<double> write_component_rows(SeedRun& run, const std::vector<double>& W, const std::vector<PseudoSum>& S,
                                         int n, bool with_multiplier, double resolution,
                                         const std::vector<PseudoSum>& group_sums,
                                         const std::vector<std::optional<analysis::NullRatioTest>>& ratio,
                                         const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio) {
  const SeedComponents& c = run.comp;
  const int m = c.m;
  run.out_text(texts::var_comp_header);
  const SeedComponentTests rows = seed_component_tests(c, W, S, n, resolution, ratio);
  for (int i = 1; i <= m; ++i) {
    const double si = c.s[static_cast<std::size_t>(i)];
    if (si == 0.0) continue;
    const std::string& label = c.label[static_cast<std::size_t>(i)].in(run.language);
    if (c.is_confounded(i)) {
      run.out("%s", analysis::confounded_row(label, run.language).c_str());
      continue;
    }
    const double f = rows.printed[static_cast<std::size_t>(i)];
    const TTest& test = rows.tests[static_cast<std::size_t>(i)];
    if (test.testable)
      run.out(with_multiplier ? "%s, %g, %g, %g, " : "%s, %g, %g, %.3g, ", label.c_str(), f, test.se, analysis::reported_p(test.p));
    else
      run.out("%s, %g, , , ", label.c_str(), f);
    // Printed values already contain the multiplier, so this column lets a reader divide it out
    // again.
    if (with_multiplier) run.out("/%g, ", static_cast<double>(si));
    run.line_mark(test);
  }
  write_confounded_groups(run, rows.printed, group_sums, n, resolution, group_ratio);
  run.out("\n");
  return rows.printed;
}

// Gives each component's weight in the phenotypic variance as printed, with 0 for a line printed
// 0. Callers reuse these weights for the jackknife samples, so that value and standard error refer
// to the same set of components.
std::vector<double> phenotypic_weights(const SeedComponents& c, const std::vector<double>& printed) {
  std::vector<double> w(static_cast<std::size_t>(c.m) + 1, 0.0);
  for (int i = 1; i <= c.m; ++i)
    if (c.s[static_cast<std::size_t>(i)] != 0.0 && printed[static_cast<std::size_t>(i)] != 0.0 && !c.is_confounded(i))
      w[static_cast<std::size_t>(i)] = c.share_weight(i);
  // A confounded group enters with its share as printed: where it is above 0.
  std::vector<double> groups(w.size(), 0.0);
  // The threshold 0 lets in any group whose share is positive. The result is read by component: a
  // nonzero entry i means that component i belongs to such a group.
  analysis::printed_group_sums(c.confounding, share_weights(c), printed, 0.0, groups);
  for (int i = 1; i <= c.m; ++i)
    if (groups[static_cast<std::size_t>(i)] != 0.0 && c.s[static_cast<std::size_t>(i)] != 0.0)
      w[static_cast<std::size_t>(i)] = c.share_weight(i);
  return w;
}

double phenotypic_variance(const SeedComponents& c, const std::vector<double>& printed) {
  const std::vector<double> w = phenotypic_weights(c, printed);
  double v = 0.0;
  for (int i = 1; i <= c.m; ++i) v += w[static_cast<std::size_t>(i)] * printed[static_cast<std::size_t>(i)];
  return v;
}

// Divides each entry's sum by v, which must not be 0. With est[i] = 2, a pair partner of 1, one
// covariance of 0.5 and v = 10, the heritability is 0.35. The function is linear in est, which
// printed_heritability_sums depends on.
std::vector<double> seed_heritabilities(const SeedComponents& c, const std::vector<double>& est, double v) {
  std::vector<double> h(static_cast<std::size_t>(c.g) + 1, 0.0);
  for (int i = 1; i <= c.g; ++i) {
    h[static_cast<std::size_t>(i)] = est[static_cast<std::size_t>(i)] / v;
    if (c.closes_pair(i)) h[static_cast<std::size_t>(i)] += est[static_cast<std::size_t>(i - 1)] / v;
  }
  for (int j = c.F + 1; j < c.m; ++j) {
    const auto [a, b] = c.pair_of(j);
    // The full covariance goes to both factors, so over the two entries it counts twice. This has
    // to follow the loop above, which assigns h instead of adding to it. Both factor indices must
    // lie within 1..g.
    h[static_cast<std::size_t>(a)] += est[static_cast<std::size_t>(j)] / v;
    h[static_cast<std::size_t>(b)] += est[static_cast<std::size_t>(j)] / v;
  }
  return h;
}

// Builds the jackknife sums of the heritabilities as ratios with fixed weights: the components
// printed for the whole data decide which terms enter, in the samples too.
std::vector<PseudoSum> printed_heritability_sums(const SeedComponents& c, const std::vector<double>& W,
                                                 const analysis::ComponentPseudoValues& pseudo,
                                                 const std::vector<double>& printed, int n) {
  const std::size_t m = static_cast<std::size_t>(c.m);
  const std::vector<double> denominator = phenotypic_weights(c, printed);
  std::vector<double> whole(m + 1, 0.0);
  for (std::size_t j = 1; j <= m; ++j) whole[j] = W[j] / n;
  // The heritabilities are linear in the components: component j's weight in heritability i is
  // heritability i of the unit estimate of j.
  std::vector<std::vector<double>> numerators(static_cast<std::size_t>(c.g) + 1, std::vector<double>(m + 1, 0.0));
  for (std::size_t j = 1; j <= m; ++j) {
    // A component left out of the denominator is left out of the numerators as well, so a ratio
    // never counts something its phenotypic variance lacks.
    if (denominator[j] == 0.0) continue;
    std::vector<double> unit(m + 1, 0.0);
    unit[j] = 1.0;
    // With v = 1 the call returns bare coefficients. The unit estimate of a covariance, for
    // instance, yields 1 for each of its two factors.
    const std::vector<double> h = seed_heritabilities(c, unit, 1.0);
    for (std::size_t i = 1; i < numerators.size(); ++i) numerators[i][j] = h[i];
  }
  std::vector<PseudoSum> sums(numerators.size());
  for (std::size_t i = 1; i < numerators.size(); ++i) sums[i] = pseudo.ratio_of(numerators[i], denominator, whole, n);
  return sums;
}

// Prints the phenotypic variance as the weighted sum of the printed components. Its test uses
// pseudo-values under the same weights, and a value below the resolution is printed untested.
void write_phenotype_row(SeedRun& run, const std::vector<double>& printed,
                         const analysis::ComponentPseudoValues& pseudo, int n, double resolution) {
  if (!run.comp.confounding.phenotype_estimable) {
    run.out("%s", analysis::not_estimable_row(run.tr(texts::pheno_label), run.language).c_str());
    return;
  }
  const double v = phenotypic_variance(run.comp, printed);
  const TTest test = analysis::below_resolution(v, resolution)
                         ? TTest{}
                         : analysis::jackknife_test(v, pseudo.of(phenotypic_weights(run.comp, printed)), n, Tail::one);
  const std::string label(run.tr(texts::pheno_label));
  if (test.testable)
    run.out("%s, %g, %g, %g,", label.c_str(), v, test.se, analysis::reported_p(test.p));
  else
    run.out("%s, %g, , ,", label.c_str(), v);
  run.line_mark(test);
}

// Prints the predicted effects of factors 1..g and returns them by design column. Columns of
// factors that are confounded or not printed positive keep 0 in the result, so later steps see no
// effect for them.
std::vector<double> write_predictor_rows(SeedRun& run, const std::vector<double>& printed, const std::vector<double>& PW,
                                         const std::vector<PseudoSum>& PS, int n,
                                         const std::vector<analysis::TTest>& prediction) {
  const SeedComponents& c = run.comp;
  std::vector<double> whole(PW.size(), 0.0);
  int largest = 0;
  for (int f = 1; f <= c.F; ++f) largest = std::max(largest, c.L[static_cast<std::size_t>(f)]);
  const int L1 = c.L[1];
  for (int i = 1; i <= c.g; ++i) {
    // The translated text is itself the format and takes the factor number and label. The
    // temporary string supplies a terminated copy that lives until the call returns.
    run.out(std::string(run.tr(texts::random_effect)).c_str(), i,
            c.label[static_cast<std::size_t>(i)].in(run.language).c_str());
    if (c.is_confounded(i)) {
      run.out_text(analysis::confounding_texts::not_predicted);
      continue;
    }
    // Effects are listed only for a factor with a positive printed variance. The negated form
    // sends a NaN down this path too.
    if (!(printed[static_cast<std::size_t>(i)] > 0.0)) {
      run.out_text(texts::no_significant_effects);
      continue;
    }
    const std::string& sn = c.short_name[static_cast<std::size_t>(i)];
    const int Li = c.L[static_cast<std::size_t>(i)];
    // With several environments the upper half of the g factors are the environment interactions:
    // for g = 8 these are factors 5 to 8.
    const bool interaction = c.E > 1 && i > c.g / 2;
    int H = 0;
    bool second = false;
    std::vector<int> env_count(static_cast<std::size_t>(L1) + 2, 0);
    // Steps through the parents 1..L1 and starts again at 1 after the last, recording in second
    // that a wrap has happened. It must be called exactly once per level, before H is read.
    auto next_parent = [&] {
      ++H;
      if (H > L1 && L1 > 0) {
        H -= L1;
        second = true;
      }
    };
    for (int k = 1; k <= Li; ++k) {
      // Levels are counted from 1 and so are columns: a factor starting at column 5 has its third
      // level in column 7.
      const int j = c.first_col(i) + k - 1;
      // The label is chosen by the number of levels, and the order of the cases matters. Cross
      // entries come before parents, so a factor whose level count fits both is labelled by cross.
      // The bounds on k keep the lookups inside the entry lists.
      if (interaction && Li == largest && k <= static_cast<int>(c.ge_entries.size())) {
        const auto& e = c.ge_entries[static_cast<std::size_t>(k - 1)];
        run.out("%s%d*%d in E%d, ", sn.c_str(), e[0], e[1], e[2]);
      } else if (interaction) {
        next_parent();
        // The environment is found by counting how often this parent has come up. With L1 = 3,
        // levels 1 to 3 are parents 1 to 3 in the first environment, and level 4 is parent 1
        // again, now in the second.
        const int env = c.environment_code(++env_count[static_cast<std::size_t>(H)]);
        if (c.sex_linked && i == 8)
          run.out(second ? "%s%d for Sex2 in E%d, " : "%s%d for Sex1 in E%d, ", sn.c_str(), c.parent_code(H), env);
        else
          run.out("%s%d in E%d, ", sn.c_str(), c.parent_code(H), env);
      } else if (c.F >= 2 && Li == c.L[2] && k <= static_cast<int>(c.crosses.size())) {
        const auto& x = c.crosses[static_cast<std::size_t>(k - 1)];
        run.out("%s%d*%d, ", sn.c_str(), x.first, x.second);
      } else if (c.sex_linked && i == 3) {
        next_parent();
        // Levels run through the parents once for each sex: with L1 = 3, level 4 is parent 1 for
        // Sex2.
        run.out(second ? "%s%d for Sex2, " : "%s%d for Sex1, ", sn.c_str(), c.parent_code(H));
      } else if (Li == L1) {
        run.out("%s%d, ", sn.c_str(), c.parent_code(k));  // one level per parent: the parent's code
      } else {
        run.out("%s%d, ", sn.c_str(), k);
      }
      const double P = PW[static_cast<std::size_t>(j)] / static_cast<double>(n);
      whole[static_cast<std::size_t>(j)] = P;
      const PseudoSum& sum = PS[static_cast<std::size_t>(j)];
      TTest test = analysis::jackknife_test(P, sum, n, Tail::two);
      // An empty or shorter prediction list leaves the jackknife t test's p-value in place.
      if (static_cast<std::size_t>(j) < prediction.size())
        test = analysis::with_prediction_p(test, prediction[static_cast<std::size_t>(j)]);
      if (test.testable)
        run.out("%s, %s, %.3g, ", six_digits(P).c_str(), six_digits(test.se).c_str(), test.p);
      else
        run.out("%s, , , ", six_digits(P).c_str());
      run.line_mark(test);
    }
  }
  return whole;
}

}  // namespace verdane::seed
