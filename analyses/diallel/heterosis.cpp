/*
 * Turns the predicted effects of a diallel run into heterosis measures per cross, with jackknife
 * tests, and prints them. cross_layout first checks the level lists and fixes which prediction
 * columns belong to a cross and its two parents. For the whole data and then for every sample, the
 * effects are filtered, read through these columns and passed to heterosis_measures. HeterosisSums
 * carries the state between the steps: make_heterosis_sums sizes it, rescale_het_estimates stores
 * the whole-data values, jackknife_accumulate_het adds the samples, and the report reads the
 * result. This order is required, since the pseudo-values are formed from the whole-data values.
 */
#include "analyses/diallel/heterosis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "analyses/common/heterosis_effects.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/variance.h"
#include "analyses/diallel/texts.h"
#include "platform/format.h"

namespace verdane::diallel {

using analysis::Tail;
using analysis::TTest;

// The index is the row number of a measure as heterosis_measures fills it, so the two must change
// together. Slot 0 is unused, and the last two labels are printed only when the layout has
// additive x additive effects.
const char* const heterosis_labels[heterosis_rows + 1] = {
    "",         "Pre(F1) ",        "Pre(F2) ",       "Hpm(F1) ",   "Hpm(F2) ", "Hpb(F1) ",
    "Hpb(F2) ", "Generation n   ", "0.5 Omiga(AA) ", "2Delta(AA) "};

// Checks the order of the level lists while it builds the crosses, because the measures later find
// effects by position alone. A list in another order would silently pair a cross with the wrong
// parents.
CrossLayout cross_layout(const DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  // A run made without the design file's lists names its parents from the dominance list.
  LevelLists named;
  // The run is const, so the parents are named in a local copy; the reference below then points to
  // whichever set of lists has the codes.
  if (run.lists.parent_codes.empty()) {
    named = run.lists;
    named.name_parents();
  }
  const LevelLists& lists = run.lists.parent_codes.empty() ? named : run.lists;
  CrossLayout cl;
  const int L1 = l.level(1), L2 = l.level(2);
  // Rows 8 and 9 are built from additive x additive effects alone, so without these effects only 7
  // rows are kept.
  cl.rows = l.add_add ? 9 : 7;
  // The interaction half starts with the additive x environment component (h), followed by
  // dominance x environment and, with additive x additive effects, AA x environment; this also
  // holds for the layouts with maternal (and paternal) components.
  cl.AE = l.h;
  cl.DE = l.h + 1;
  // This number means something only with additive x additive effects; the code reads it only
  // under l.add_add.
  cl.AAE = l.h + 2;
  if (l.model_code < 4) fail_text(run.language, texts::no_dominance, run.design_path.c_str(), l.model_code);
  auto bad = [&] { fail_text(run.language, texts::crosses_layout, run.design_path.c_str()); };
  // Parents are named by their codes; parent i (1-based) is the i-th code in ascending order.
  if (L1 < 1 || L2 < L1 || static_cast<int>(lists.dominance.size()) < L2 ||
      static_cast<int>(lists.parent_codes.size()) != L1)
    bad();
  // A parent's homozygous dominance level comes from its own records (generation 0): without them
  // the crosses have nothing to be compared with.
  std::string missing;
  // All parents without a homozygous entry are gathered before failing, so that one message names
  // them all.
  for (int code : lists.parent_codes) {
    const bool homozygous = std::any_of(lists.dominance.begin(), lists.dominance.end(),
                                        [&](const auto& item) { return item.first == code && item.second == code; });
    if (!homozygous) missing += (missing.empty() ? "" : ", ") + std::to_string(code);
  }
  if (!missing.empty())
    fail_text(run.language, texts::parents_without_records, run.data_path.c_str(), missing.c_str());
  // The first L1 dominance entries must be the parents themselves in ascending code order. With
  // codes 3, 7 and 12 they are (3,3), (7,7) and (12,12). This is what lets cross_measures read the
  // homozygous effect of parent i from column L1 + i.
  for (int i = 1; i <= L1; ++i) {
    const auto& item = lists.dominance[static_cast<std::size_t>(i) - 1];
    const int code = lists.parent_codes[static_cast<std::size_t>(i) - 1];
    if (item.first != code || item.second != code) bad();
  }
  // k is the place in the whole list, homozygous entries included, because it is also the
  // dominance level. With L1 = 3 and codes 3, 7 and 12, a fourth entry (3,7) gives k = 4, fi = 1,
  // mi = 2 and dominance column 7.
  for (int k = 1; k <= L2; ++k) {
    const auto& item = lists.dominance[static_cast<std::size_t>(k) - 1];
    const int fi = lists.parent_index(item.first), mi = lists.parent_index(item.second);
    if (fi < 1 || mi < 1) bad();
    if (item.first != item.second) cl.crosses.push_back({item.first, item.second, k, fi, mi});
  }
  if (l.env_interaction) {
    const int LDE = l.level(cl.DE);
    const int LAE = l.level(cl.AE);
    // The AE column of (parent, environment): from the environment additive list when it names
    // every AE column, else in the order of the homozygous entries.
    const auto& additive = lists.environment_additive;
    const bool additive_list = static_cast<int>(additive.size()) == LAE;
    // With a full list the column is the matching entry's place, and 0 when there is none; a cross
    // that needs it is then refused below. Without one, homozygous entries take columns 1, 2, 3
    // and so on in the order they are met.
    auto ae_column = [&](int parent, int environment, int& next) {
      if (!additive_list) return ++next;
      for (std::size_t a = 0; a < additive.size(); ++a)
        if (additive[a].first == parent && additive[a].second == environment) return static_cast<int>(a) + 1;
      return 0;
    };
    int next_ae = 0;
    // Environment codes are positive, so starting from 0 makes the first entry open a new
    // environment.
    int environment = 0;
    std::vector<int> ae(static_cast<std::size_t>(L1) + 1, 0), de(ae);  // of the environment walked
    for (std::size_t k = 0; k < lists.environment_dominance.size(); ++k) {
      const auto& item = lists.environment_dominance[k];
      CrossLayout::GeEntry entry{item[0], item[1], item[2], item[0] == item[1], 0};
      const int fi = lists.parent_index(item[0]), mi = lists.parent_index(item[1]);
      if (fi < 1 || mi < 1) bad();
      if (entry.environment != environment) {
        environment = entry.environment;
        // Columns of the previous environment must not serve the next one. After the reset a cross
        // is accepted only if both its parents had homozygous entries earlier in the same
        // environment.
        std::fill(ae.begin(), ae.end(), 0);
        std::fill(de.begin(), de.end(), 0);
      }
      const std::size_t i = static_cast<std::size_t>(fi), j = static_cast<std::size_t>(mi);
      if (entry.homozygous) {
        ae[i] = ae_column(entry.female, environment, next_ae);
        // The dominance column is the entry's place in the full list, so crosses and homozygous
        // entries share one numbering.
        de[i] = static_cast<int>(k) + 1;
      } else {
        if (ae[i] < 1 || ae[j] < 1 || de[i] < 1 || de[j] < 1)
          fail_text(run.language, texts::ge_crosses_layout, run.design_path.c_str(), environment, entry.female,
                    entry.male);
        // Crosses are numbered from 1 across all environments, while homozygous entries keep 0.
        // The number less 1 is the index into the ge sums and measures.
        entry.cross = ++cl.ge_crosses;
        entry.ae_female = ae[i];
        entry.ae_male = ae[j];
        entry.de_female = de[i];
        entry.de_male = de[j];
      }
      cl.ge.push_back(entry);
    }
    // The next_ae test matters only when columns were counted; with a full additive list the
    // counter stays 0.
    if (static_cast<int>(cl.ge.size()) > LDE || next_ae > LAE) bad();
    if (l.add_add && static_cast<int>(cl.ge.size()) > l.level(cl.AAE)) bad();
  }
  return cl;
}


// Worked example without additive x additive effects: mu = 10, Ai = 1, Aj = 0.5, Dii = -1, Djj =
// -2, Dij = 2. The parents stand at 11 and 9, the F1 at 13.5 and the F2 at 11.75. H is 0.35 and
// delta 0.2, so rows 3 to 6 are 0.35, 0.175, 0.25 and 0.075: the gain of F1 and F2 over the
// mid-parent 10, then over the better parent 11, relative to mu.
std::array<double, heterosis_rows + 1> heterosis_measures(const CrossEffects& e, double mu, bool with_mu) {
  // A zero mean makes this factor infinite; write_value catches the measures that come out
  // non-finite.
  const double f = 1.0 / mu;
  const double H = (e.Dij - (e.Dii + e.Djj) / 2.0) * f;
  const double h = (2.0 * e.AAij - e.AAii - e.AAjj) * f;
  const double g = std::fabs(2.0 * e.AAii - 2.0 * e.AAjj) * f;
  // The difference between the two parents' own values. Half of it is the distance from the
  // mid-parent to the better parent, which is why rows 5 and 6 subtract delta / 2.
  const double delta = std::fabs((2.0 * e.Ai + e.Dii + 4.0 * e.AAii) - (2.0 * e.Aj + e.Djj + 4.0 * e.AAjj)) * f;
  const double w = H + h;
  // Without the mean, rows 1 and 2 are deviations, as for crosses within environments. The
  // relative rows are still divided by mu.
  const double base = with_mu ? mu : 0.0;
  std::array<double, heterosis_rows + 1> v{};
  v[1] = base + e.Ai + e.Aj + e.Dij + e.AAii + e.AAjj + 2.0 * e.AAij;
  v[2] = base + e.Ai + e.Aj + e.Dij / 2.0 + (e.Dii + e.Djj) / 4.0 + e.AAii + e.AAjj + 2.0 * e.AAij;
  v[3] = w;
  v[4] = w - H / 2.0;
  v[5] = w - delta / 2.0;
  v[6] = w - H / 2.0 - delta / 2.0;
  const double rho = (w - h) / (0.1 - 2.0 * h + delta);
  double generations = 0.0;
  // The logarithm needs a positive argument. For zero, negative or NaN rho the row stays 0, and a
  // negative result is also raised to 0.
  if (rho > 0.0) {
    generations = std::log(rho) / std::log(2.0) + 2.0;
    if (generations < 0.0) generations = 0.0;
  }
  v[7] = generations;
  v[8] = g;
  v[9] = h;
  return v;
}

namespace {

// Columns count from 1. An index outside the vector reads as an effect of 0 instead of running
// past the end.
double at(const std::vector<double>& p, int k) {
  return k >= 1 && k < static_cast<int>(p.size()) ? p[static_cast<std::size_t>(k)] : 0.0;
}

}  // namespace

Measures cross_measures(const DiallelRun& run, const CrossLayout& cl, const std::vector<double>& p, double mu) {
  const ComponentLayout& l = run.layout;
  const int L1 = l.level(1);
  const int aa = l.colEnd[2];
  Measures out;
  for (const CrossLayout::Cross& c : cl.crosses) {
    CrossEffects e{};
    e.Ai = at(p, c.fi);
    e.Aj = at(p, c.mi);
    e.Dii = at(p, L1 + c.fi);
    e.Djj = at(p, L1 + c.mi);
    e.Dij = at(p, L1 + c.k);
    if (l.add_add) {
      e.AAii = at(p, aa + c.fi);
      e.AAjj = at(p, aa + c.mi);
      e.AAij = at(p, aa + c.k);
    }
    out.push_back(heterosis_measures(e, mu, true));
  }
  return out;
}

// The effects come from the interaction factors, each offset by the last column of the factor
// before it. Only crosses yield an element, so element y belongs to the entry whose cross number
// is y + 1.
Measures ge_measures(const DiallelRun& run, const CrossLayout& cl, const std::vector<double>& p, double mu) {
  const ComponentLayout& l = run.layout;
  const int ae0 = l.colEnd[static_cast<std::size_t>(cl.AE) - 1];
  const int de0 = l.colEnd[static_cast<std::size_t>(cl.DE) - 1];
  const int aae0 = l.add_add ? l.colEnd[static_cast<std::size_t>(cl.AAE) - 1] : 0;
  Measures out;
  for (std::size_t k0 = 0; k0 < cl.ge.size(); ++k0) {
    const CrossLayout::GeEntry& g = cl.ge[k0];
    if (g.homozygous) continue;
    // The level is the place among all entries, so the skipped homozygous ones still count.
    const int k = static_cast<int>(k0) + 1;
    CrossEffects e{};
    e.Ai = at(p, ae0 + g.ae_female);
    e.Aj = at(p, ae0 + g.ae_male);
    e.Dii = at(p, de0 + g.de_female);
    e.Djj = at(p, de0 + g.de_male);
    e.Dij = at(p, de0 + k);
    if (l.add_add) {
      e.AAii = at(p, aae0 + g.de_female);
      e.AAjj = at(p, aae0 + g.de_male);
      e.AAij = at(p, aae0 + k);
    }
    out.push_back(heterosis_measures(e, mu, false));
  }
  return out;
}

// Call this once per analysed trait, before any run is added. Components get slots 1 to m with
// slot 0 unused, while crosses count from 0.
HeterosisSums make_heterosis_sums(const DiallelRun& run, const CrossLayout& cl) {
  HeterosisSums s;
  const ComponentLayout& l = run.layout;
  s.W.assign(static_cast<std::size_t>(l.m) + 1, 0.0);
  s.comp.assign(static_cast<std::size_t>(l.m) + 1, {});
  s.g.assign(cl.crosses.size(), {});
  s.ge.assign(static_cast<std::size_t>(cl.ge_crosses), {});
  return s;
}

namespace {

// The columns of the genetic factors 1..R-B.
std::vector<analysis::FactorColumns> genetic_columns(const ComponentLayout& l) {
  std::vector<analysis::FactorColumns> columns(static_cast<std::size_t>(l.R - l.B) + 1);
  // A factor's columns run from one past the end of the factor before it to its own end. If
  // colEnd[1] = 3 and colEnd[2] = 9, factor 2 has columns 4 to 9.
  for (int f = 1; f <= l.R - l.B; ++f)
    columns[static_cast<std::size_t>(f)] = {l.colEnd[static_cast<std::size_t>(f) - 1] + 1,
                                            l.colEnd[static_cast<std::size_t>(f)]};
  return columns;
}

// A run's measures of the crosses (and crosses by environment): its own effects of the factors
// whose estimate (c est) it has above the resolution, about its own trait mean.
std::pair<Measures, Measures> run_measures(const DiallelRun& run, const CrossLayout& cl, const HeterosisRun& r,
                                           const std::vector<double>& estimate, double resolution) {
  const ComponentLayout& l = run.layout;
  std::vector<double> entering(estimate);
  // A confounded component has no estimate of its own. Setting its entry to 0 in this copy keeps
  // its predictions out of the measures, and the caller's estimates stay as they were.
  for (int f = 1; f <= l.R - l.B && f < static_cast<int>(entering.size()); ++f)
    if (run.confounding.is_confounded(f)) entering[static_cast<std::size_t>(f)] = 0.0;
  const std::vector<double> p = analysis::heterosis_effects(r.pred, genetic_columns(l), entering, resolution);
  // Without environment interaction the second set is empty, so the loops over it do nothing.
  return {cross_measures(run, cl, p, r.mean), l.env_interaction ? ge_measures(run, cl, p, r.mean) : Measures{}};
}

// Needs at least one cross, as it divides by their number; the caller tests for this first.
double row_mean(const Measures& m, int row) {
  double sum = 0.0;
  for (const auto& x : m) sum += x[static_cast<std::size_t>(row)];
  return sum / static_cast<double>(m.size());
}

}  // namespace

// Must run before the first jackknife_accumulate_het of the trait. W holds n times the weighted
// estimate, unclipped even when negative, so that a pseudo-value needs only one subtraction.
void rescale_het_estimates(HeterosisSums& s, const DiallelRun& run, const CrossLayout& cl, const HeterosisRun& whole,
                           int n, double resolution) {
  const ComponentLayout& l = run.layout;
  for (int i = 1; i <= l.m; ++i)
    s.W[static_cast<std::size_t>(i)] = n * (l.c[static_cast<std::size_t>(i)] * whole.est[static_cast<std::size_t>(i)]);
  // The estimates as the report prints them decide which factors enter.
  std::vector<double> printed(s.W.size(), 0.0);
  for (std::size_t i = 1; i < s.W.size(); ++i) printed[i] = s.W[i] / n;
  std::tie(s.whole_g, s.whole_ge) = run_measures(run, cl, whole, printed, resolution);
  s.resolution = resolution;
  s.n_mu = static_cast<double>(n) * whole.mean;
  // Kept unscaled as the level about which the predicted generations are summed.
  s.level = whole.mean;
}

void jackknife_accumulate_het(HeterosisSums& s, const DiallelRun& run, const CrossLayout& cl, const HeterosisRun& r,
                              int k) {
  const ComponentLayout& l = run.layout;
  // k is the number of samples less one, the factor of the sample estimate in a pseudo-value.
  const int n = k + 1;
  std::vector<double> pseudo(static_cast<std::size_t>(l.m) + 1, 0.0), estimate(pseudo);
  for (int i = 1; i <= l.m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    // The component's pseudo-value as it is (its test holds its level so).
    estimate[ui] = l.c[ui] * r.est[ui];
    // Pseudo-value n * whole - (n - 1) * sample. With n = 5, a whole-data estimate of 0.6 and a
    // sample estimate of 0.56 it is 3.0 - 4 * 0.56 = 0.76.
    const double d = s.W[ui] - static_cast<double>(k) * estimate[ui];
    s.comp[ui].add(d);
    pseudo[ui] = d;
  }
  // The multipliers c are already in these pseudo-values, so a weight of 1 is passed for every
  // component.
  if (run.confounding.any())
    analysis::accumulate_group_sums(s.groups, run.confounding, std::vector<double>(pseudo.size(), 1.0), pseudo);
  // The sample's own estimates decide which factors enter its effects, but they are held against
  // the whole data's resolution.
  const auto [g, ge] = run_measures(run, cl, r, estimate, s.resolution);
  for (std::size_t x = 0; x < g.size(); ++x)
    for (int row = 1; row <= cl.rows; ++row) {
      const std::size_t ur = static_cast<std::size_t>(row);
      analysis::add_heterosis_pseudo_value(s.g[x][ur], s.whole_g[x][ur], g[x][ur], n,
                                           is_generation_row(row) ? s.level : 0.0);
    }
  // The mean over the crosses, whose pseudo-value is the mean of theirs.
  if (!g.empty())
    for (int row = 1; row <= cl.rows; ++row)
      analysis::add_heterosis_pseudo_value(s.g_mean[static_cast<std::size_t>(row)], row_mean(s.whole_g, row),
                                           row_mean(g, row), n, is_generation_row(row) ? s.level : 0.0);
  // No level is passed here, since these predictions were made without the mean.
  for (std::size_t y = 0; y < ge.size(); ++y)
    for (int row = 1; row <= cl.rows; ++row)
      analysis::add_heterosis_pseudo_value(s.ge[y][static_cast<std::size_t>(row)],
                                           s.whole_ge[y][static_cast<std::size_t>(row)],
                                           ge[y][static_cast<std::size_t>(row)], n);
}

namespace {

// " %g, %g, %.3g," and the mark (or " %g, not testable, ").
void write_value(DiallelRun& run, double value, const TTest& test, bool trailing_blank) {
  if (!std::isfinite(value)) {  // a relative measure over a zero mean
    run.out(" %s", std::string(run.tr(texts::not_testable_value)).c_str());
    return;
  }
  if (test.testable) {
    run.out(" %g, %g, %.3g,%s", value, test.se, std::fabs(test.p), trailing_blank ? " " : "");
  } else {
    run.out(" %g,", value);
  }
  run.comma_mark(test);
}

}  // namespace

// Expects sums that hold the whole data and all n samples, and the same n that scaled them,
// because W and n_mu are divided by it again.
void write_diallel_heterosis_report(DiallelRun& run, const CrossLayout& cl, const HeterosisSums& s, int t, int n) {
  const ComponentLayout& l = run.layout;
  const int df = n - 1;
  const double mu = s.n_mu / n;  // the whole data's mean
  const double resolution = trait_resolution(run, t);

  run.out_text(texts::het_var_ratio_header);
  for (int i = 1; i <= l.m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] != 0.0f && run.confounding.is_confounded(i)) {
      // No estimate, no test, no predictions of its own.
      run.report->write(analysis::confounded_row(format_text("(%d): %s Var", i, l.label(i, run.language).c_str()),
                                                 run.language));
      continue;
    }
    // A component with multiplier 0 gets no text, only the line end below.
    if (l.c[ui] != 0.0f) {
      // Rounding noise is 0 and not tested; a negative estimate is shown as 0 and keeps the test
      // of its unclipped jackknife.
      const double estimated = s.W[ui] / n;
      const bool noise = analysis::below_resolution(estimated, resolution);
      const TTest test =
          noise ? TTest{}
                : analysis::with_ratio_p(analysis::jackknife_test(estimated, s.comp[ui], n, Tail::one),
                                         ui < s.ratio.size() ? s.ratio[ui] : std::nullopt);
      // Only the printed value is clipped: the test above has already used the unclipped estimate.
      const double v = noise || estimated < 0.0 ? 0.0 : estimated;
      const std::string label = l.label(i, run.language);
      if (test.testable)
        run.out(std::string(run.tr(analysis::texts::var_line)).c_str(), i, label.c_str(), v, test.se, std::fabs(test.p));
      else
        run.out(std::string(run.tr(analysis::texts::var_line_untestable)).c_str(), i, label.c_str(), v);
      run.comma_mark(test);
    }
    run.out("\n");
  }
  // Components that could not be separated are reported here as groups. They get the unclipped
  // estimates and the group sums collected with the samples.
  if (run.confounding.any()) {
    std::vector<double> values(static_cast<std::size_t>(l.m) + 1, 0.0);
    for (int i = 1; i <= l.m; ++i) values[static_cast<std::size_t>(i)] = s.W[static_cast<std::size_t>(i)] / n;
    const std::vector<std::optional<analysis::NullRatioTest>> group_ratio = group_ratio_tests(s.sum_ratio);
    write_confounded_section(run, values, s.groups, n, resolution, group_ratio.empty() ? nullptr : &group_ratio,
                             true);
  }
  run.out("\n");

  const Measures& whole = s.whole_g;
  const Measures& whole_ge = s.whole_ge;

  run.out(std::string(run.tr(texts::het_heading)).c_str(), run.trait_names[static_cast<std::size_t>(t)].c_str(),
          six_digits(mu).c_str());
  run.out_text(texts::het_prediction_with);
  run.out_text(l.add_add ? texts::het_effects_aa : texts::het_effects_ad);

  // Every measure is the whole-data value over the plain jackknife S.E. of its pseudo-values (the predicted
  // generations summed about the trait mean, so that their spread keeps its digits at any level).
  auto variance = [&](const analysis::PseudoSum& sum) { return analysis::jackknife_variance(sum.sum, sum.sumsq, n); };
  if (l.env_interaction) {
    run.out_text(texts::het_ge_heads);
    for (int r = 1; r <= cl.rows; ++r) run.out(std::string(run.tr(texts::het_ge_head)).c_str(), heterosis_labels[r]);
    run.out("\n");
    std::array<double, heterosis_rows + 1> es{}, eq{};
    int e = 0;
    bool after_cross = false;
    // Prints the mean over the e crosses of one environment, then clears the sums; the caller
    // resets e. The variance of the mean comes from the scatter of the crosses, not from the
    // jackknife: values 1, 2 and 3 give es = 6, eq = 14 and (14 - 2 * 6) / (3 * 2) = 0.333. A
    // single cross has no scatter and so stays untested.
    auto close_environment = [&](bool last) {
      run.out(std::string(run.tr(last ? texts::het_env_mean_last : texts::het_env_mean)).c_str(), e);
      for (int r = 1; r <= cl.rows; ++r) {
        const std::size_t ur = static_cast<std::size_t>(r);
        const double mean = e > 0 ? es[ur] / e : 0.0;
        TTest test;
        if (e >= 2) {
          const double var = (eq[ur] - mean * es[ur]) / (static_cast<double>(e) * (e - 1));
          test = analysis::t_test(mean, var, df, Tail::two);
        }
        write_value(run, mean, test, true);
        es[ur] = eq[ur] = 0.0;
      }
    };
    for (const CrossLayout::GeEntry& g : cl.ge) {
      if (g.homozygous) {
        after_cross = false;
        continue;
      }
      // The first cross after homozygous entries opens a new environment, so the previous one is
      // closed here. The very first cross has nothing before it to close. This relies on the list
      // placing an environment's homozygous entries ahead of its crosses.
      if (!after_cross && g.cross > 1) {
        close_environment(false);
        run.out("\n\n");
        e = 0;
      }
      run.out(std::string(run.tr(texts::het_ge_cross)).c_str(), g.cross, g.environment, g.female, g.male);
      ++e;
      const std::size_t y = static_cast<std::size_t>(g.cross) - 1;
      for (int r = 1; r <= cl.rows; ++r) {
        const std::size_t ur = static_cast<std::size_t>(r);
        const double O = whole_ge[y][ur];
        es[ur] += O;
        eq[ur] += O * O;
        write_value(run, O, analysis::t_test(O, variance(s.ge[y][ur]), df, Tail::two), true);
      }
      run.out("\n");
      after_cross = true;
    }
    // The loop closes an environment only when the next one begins, so the last one is closed
    // here.
    close_environment(true);
  }

  run.out(std::string(run.tr(texts::het_over_mean)).c_str(), six_digits(mu).c_str());
  run.out_text(texts::het_ge_heads);
  for (int r = 1; r <= cl.rows; ++r) run.out(std::string(run.tr(texts::het_g_head)).c_str(), heterosis_labels[r]);
  run.out(" \n");
  std::array<double, heterosis_rows + 1> ms{};
  for (std::size_t x = 0; x < cl.crosses.size(); ++x) {
    const CrossLayout::Cross& c = cl.crosses[x];
    run.out(std::string(run.tr(texts::het_g_cross)).c_str(), static_cast<int>(x) + 1, c.female, c.male);
    for (int r = 1; r <= cl.rows; ++r) {
      const std::size_t ur = static_cast<std::size_t>(r);
      const double O = whole[x][ur];
      ms[ur] += O;
      // Rows 1 and 2 contain the mean, so they are tested against mu; the relative rows are tested
      // against 0.
      write_value(run, O, analysis::t_test(O, variance(s.g[x][ur]), df, Tail::two, r <= 2 ? mu : 0.0), false);
    }
    run.out("\n");
  }
  run.out(std::string(run.tr(texts::het_means_over)).c_str(), six_digits(mu).c_str());
  const double X = static_cast<double>(cl.crosses.size());
  for (int r = 1; r <= cl.rows; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    TTest test;
    double v = 0.0;
    if (X > 0) {
      v = ms[ur] / X;
      // The variance comes from the pseudo-values of the mean itself. Crosses that share a parent
      // vary together, and this way that is part of the standard error.
      test = analysis::t_test(v, variance(s.g_mean[ur]), df, Tail::two, r <= 2 ? mu : 0.0);
    }
    // A relative row over a zero mean has no finite value; it gets the not-testable text, and the
    // remaining rows are still printed.
    if (!std::isfinite(v)) {
      run.out("%s, %s\n", heterosis_labels[r], std::string(run.tr(texts::not_testable_value)).c_str());
      continue;
    }
    if (test.testable)
      run.out("%s, %g, %g, %.3g, ", heterosis_labels[r], v, test.se, std::fabs(test.p));
    else
      run.out("%s, %g, ", heterosis_labels[r], v);
    run.comma_mark(test);
    run.out("\n");
  }
  run.out("\n\n");
}

}  // namespace verdane::diallel
