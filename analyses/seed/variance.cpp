/*
 * Turns one trait's estimates into jackknife pseudo-values and prints them as the trait's report
 * section. The sums are sized first, then loaded with n times the whole-data values, and then each
 * reduced sample is subtracted from those values, so rescaling has to come before any
 * accumulation. The report reads the finished sums together with the ratio and prediction tests,
 * which are only read here and must be in place by then.
 */
#include "analyses/seed/variance.h"

#include <algorithm>
#include <cmath>

#include "analyses/common/texts.h"
#include "analyses/seed/report.h"
#include "analyses/seed/texts.h"

namespace verdane::seed {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

namespace {

int predicted_columns(const SeedComponents& c) { return c.colEnd[static_cast<std::size_t>(c.g)]; }

// An index outside the vector reads as 0, so a prediction vector shorter than the column count
// adds nothing for the columns it lacks.
double at(const std::vector<double>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0;
}

int general_factors(const SeedComponents& c) { return c.E == 1 ? c.g : c.g / 2; }

// Factor i is reported together with factor i - 1 (a dominance factor after its additive one),
// judged by what the components are, not by their level counts (which dropped levels change).
bool combined_with_previous(const SeedComponents& c, int i) { return c.closes_pair(i); }

}  // namespace

// Components and columns count from 1, hence the extra element in each array. S and contributing
// have g further slots after the m components.
SeedVarianceSums make_seed_variance_sums(const SeedComponents& c) {
  SeedVarianceSums s;
  const std::size_t m = static_cast<std::size_t>(c.m), g = static_cast<std::size_t>(c.g);
  const std::size_t cols = static_cast<std::size_t>(predicted_columns(c));
  s.W.assign(m + 1, 0.0);
  s.Pw.assign(cols + 1, 0.0);
  s.S.assign(m + g + 1, PseudoSum{});
  s.contributing.assign(m + g + 1, 0);
  s.SP.assign(cols + 1, PseudoSum{});
  return s;
}

void rescale_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<double>& t,
                      const std::vector<double>& p, int n) {
  const double nf = static_cast<double>(n);
  rescale_components(s.W, c, t, n, true);
  for (int j = 1; j <= predicted_columns(c); ++j) s.Pw[static_cast<std::size_t>(j)] = nf * at(p, j);
}

void accumulate_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<double>& t,
                         const std::vector<double>& p, int k) {
  const double kf = static_cast<double>(k);
  std::vector<double> pseudo(static_cast<std::size_t>(c.m) + 1, 0.0);
  double v = 0.0;  // the sample's total, which the heritabilities take from the printed lines instead
  for (int j = 1; j <= c.m; ++j) {
    // The pseudo-value is n times the whole-data value less (n - 1) times the sample's: with n =
    // 10, a scale of 1, 2.0 overall and 1.8 in the sample, 20 - 16.2 = 3.8.
    const double b = s.W[static_cast<std::size_t>(j)] - kf * t[static_cast<std::size_t>(j)] * c.s[static_cast<std::size_t>(j)];
    // When this returns true, the component's own sum and count are not touched here.
    if (add_confounded_pseudo(c, j, b, s.S, s.contributing, pseudo, v)) continue;
    // Pseudo-values enter the sums as they are: a null component's negative ones balance its
    // positive ones, so that the test holds its level.
    s.S[static_cast<std::size_t>(j)].add(b);
    ++s.contributing[static_cast<std::size_t>(j)];
    pseudo[static_cast<std::size_t>(j)] = b;
  }
  // Both calls need the pseudo-values of all components of this sample, so they follow the loop.
  accumulate_group_sums(s.groups, c, pseudo);
  s.components.add(pseudo);
  for (int j = 1; j <= predicted_columns(c); ++j)
    s.SP[static_cast<std::size_t>(j)].add(s.Pw[static_cast<std::size_t>(j)] - kf * at(p, j));
}

void write_seed_variance_report(SeedRun& run, const SeedVarianceSums& s, int n, int t) {
  const SeedComponents& c = run.comp;
  write_seed_trait_heading(run, t);
  if (!seed_trait_varies(run, t)) {
    run.out_text(analysis::texts::trait_no_variation);
    return;
  }
  const double resolution = seed_trait_resolution(run, t);
  const std::vector<std::optional<analysis::NullRatioTest>> group_ratio = group_ratio_tests(c, s.sum_ratio);
  const std::vector<double> printed = write_component_rows(run, s.W, s.S, n, true, resolution, s.groups, s.ratio,
                                                           group_ratio.empty() ? nullptr : &group_ratio);
  const SeedComponentTests rows = seed_component_tests(c, s.W, s.S, n, resolution, s.ratio);
  // Taken from the printed components, so that the heritabilities agree with the rows above them.
  const double v = phenotypic_variance(c, printed);
  write_phenotype_row(run, printed, s.components, n, resolution);
  // Without a positive, estimable phenotypic variance the heritability block is left out, but the
  // predictor rows still follow.
  if (v > 0.0 && c.confounding.phenotype_estimable) {
    run.out_text(texts::heritability_header);
    const std::vector<double> h = seed_heritabilities(c, printed, v);
    const std::vector<PseudoSum> sums = printed_heritability_sums(c, s.W, s.components, printed, n);
    const int d = general_factors(c);
    for (int j = 1; j <= c.g; ++j) {
      const TTest test = ratio_line_test(c, j, h[static_cast<std::size_t>(j)], sums[static_cast<std::size_t>(j)], n,
                                         rows, s.sum_ratio);
      if (!ratio_estimable(c, j)) continue;
      const bool general = j <= d;
      const std::string& here = c.short_name[static_cast<std::size_t>(j)];
      if (combined_with_previous(c, j))
        run.out(std::string(run.tr(general ? texts::general_broad : texts::interaction_broad)).c_str(),
                c.short_name[static_cast<std::size_t>(j - 1)].c_str(), here.c_str());
      else
        run.out(std::string(run.tr(general ? texts::general_narrow : texts::interaction_narrow)).c_str(), here.c_str());
      if (test.testable)
        run.out("%g, %g, %g, ", h[static_cast<std::size_t>(j)], test.se, analysis::reported_p(test.p));
      else
        run.out("%g, , , ", h[static_cast<std::size_t>(j)]);
      run.line_mark(test);
    }
  }
  run.out_text(texts::predictor_header);
  write_predictor_rows(run, printed, s.Pw, s.SP, n, s.prediction);
}

}  // namespace verdane::seed
