#include "analyses/seed/variance.h"

#include <algorithm>
#include <cmath>

#include "analyses/seed/report.h"
#include "analyses/seed/texts.h"

namespace verdane::seed {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

namespace {

int predicted_columns(const SeedComponents& c) { return c.colEnd[static_cast<std::size_t>(c.g)]; }

double at(const std::vector<double>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0;
}

int general_factors(const SeedComponents& c) { return c.E == 1 ? c.g : c.g / 2; }

// Factor i is reported together with factor i - 1 (a dominance factor after its additive one),
// judged by what the components are, not by their level counts (which dropped levels change).
bool combined_with_previous(const SeedComponents& c, int i) { return c.closes_pair(i); }

}  // namespace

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

std::vector<double> seed_heritabilities(const SeedComponents& c, const std::vector<double>& est, double v) {
  std::vector<double> h(static_cast<std::size_t>(c.g) + 1, 0.0);
  for (int i = 1; i <= c.g; ++i) {
    h[static_cast<std::size_t>(i)] = est[static_cast<std::size_t>(i)] / v;
    if (combined_with_previous(c, i)) h[static_cast<std::size_t>(i)] += est[static_cast<std::size_t>(i - 1)] / v;
  }
  for (int j = c.F + 1; j < c.m; ++j) {
    const auto [a, b] = c.pair_of(j);
    h[static_cast<std::size_t>(a)] += est[static_cast<std::size_t>(j)] / v;
    h[static_cast<std::size_t>(b)] += est[static_cast<std::size_t>(j)] / v;
  }
  return h;
}

void rescale_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<double>& t,
                      const std::vector<double>& p, int n, bool keep_negatives) {
  const double nf = static_cast<double>(n);
  rescale_components(s.W, c, t, n, keep_negatives);
  for (int j = 1; j <= predicted_columns(c); ++j) s.Pw[static_cast<std::size_t>(j)] = nf * at(p, j);
}

void accumulate_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<double>& t,
                         const std::vector<double>& p, int k, bool keep_negatives) {
  const double kf = static_cast<double>(k);
  std::vector<double> pseudo(static_cast<std::size_t>(c.m) + 1, 0.0);
  double v = 0.0;
  for (int j = 1; j <= c.m; ++j) {
    double b = s.W[static_cast<std::size_t>(j)] - kf * t[static_cast<std::size_t>(j)] * c.s[static_cast<std::size_t>(j)];
    if (add_confounded_pseudo(c, j, b, s.S, s.contributing, pseudo, v)) continue;
    if (!keep_negatives && (j <= c.F || j == c.m) && b < 0.0) b = 0.0;
    // The raw-data form sums a covariance's pseudo-value before its zero rule, the cell form after.
    if (!keep_negatives) s.S[static_cast<std::size_t>(j)].add(b);
    if (c.is_covariance(j)) {
      const auto [a, bb] = c.pair_of(j);
      if (pseudo[static_cast<std::size_t>(a)] == 0.0 || pseudo[static_cast<std::size_t>(bb)] == 0.0) b = 0.0;
      v += b;
    }
    if (keep_negatives) s.S[static_cast<std::size_t>(j)].add(b);
    ++s.contributing[static_cast<std::size_t>(j)];
    pseudo[static_cast<std::size_t>(j)] = b;
    v += b;
  }
  s.S[0].add(v);
  ++s.contributing[0];
  accumulate_group_sums(s.groups, c, pseudo);
  // A sample without a positive phenotypic pseudo-value has no heritability; it is left out of
  // the heritabilities' means and variances.
  if (v > 0.0) {
    const std::vector<double> h = seed_heritabilities(c, pseudo, v);
    for (int i = 1; i <= c.g; ++i) {
      s.S[static_cast<std::size_t>(c.m + i)].add(h[static_cast<std::size_t>(i)]);
      ++s.contributing[static_cast<std::size_t>(c.m + i)];
    }
  }
  for (int j = 1; j <= predicted_columns(c); ++j)
    s.SP[static_cast<std::size_t>(j)].add(s.Pw[static_cast<std::size_t>(j)] - kf * at(p, j));
}

void write_seed_variance_report(SeedRun& run, const SeedVarianceSums& s, int n, int t) {
  const SeedComponents& c = run.comp;
  const int m = c.m;
  write_seed_trait_heading(run, t);
  const std::vector<double> printed = write_component_rows(run, s.W, s.S, n, true, s.groups);
  const double v = phenotypic_variance(c, printed);
  write_phenotype_row(run, v, s.S[0], n);
  if (v > 0.0 && c.confounding.phenotype_estimable) {
    run.out_text(texts::heritability_header);
    const std::vector<double> h = seed_heritabilities(c, printed, v);
    const int d = general_factors(c);
    for (int j = 1; j <= c.g; ++j) {
      const PseudoSum& sum = s.S[static_cast<std::size_t>(m + j)];
      const int count = s.contributing[static_cast<std::size_t>(m + j)];
      const TTest test =
          seed_test(h[static_cast<std::size_t>(j)], analysis::jackknife_variance(sum.sum, sum.sumsq, count), count - 1,
                    Tail::one);
      if (!ratio_estimable(c, j)) continue;
      const bool general = j <= d;
      const std::string& here = c.short_name[static_cast<std::size_t>(j)];
      if (combined_with_previous(c, j))
        run.out(std::string(run.tr(general ? texts::general_broad : texts::interaction_broad)).c_str(),
                c.short_name[static_cast<std::size_t>(j - 1)].c_str(), here.c_str());
      else
        run.out(std::string(run.tr(general ? texts::general_narrow : texts::interaction_narrow)).c_str(), here.c_str());
      if (test.testable)
        run.out("%g, %g, %g, ", h[static_cast<std::size_t>(j)], test.se, test.p);
      else
        run.out("%g, , , ", h[static_cast<std::size_t>(j)]);
      run.line_mark(test);
    }
  }
  run.out_text(texts::predictor_header);
  write_predictor_rows(run, printed, s.Pw, s.SP, n);
}

}  // namespace verdane::seed
