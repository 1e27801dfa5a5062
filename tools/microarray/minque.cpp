/*
 * Estimates the variance components of one sample and turns a table of such estimates into
 * jackknife tests. For the estimation, the sample becomes a column model, a single fit solves it,
 * and the workspace receives the by-products of that fit. The statistics run from the estimate
 * table to pseudo-values, then to a mean, a standard error and a test per column. Row 0 of the
 * table must hold the whole data, and the later rows must be as wide as row 0.
 */
#include "tools/microarray/minque.h"

#include <algorithm>
#include <cmath>

#include "analyses/significance/jackknife_t.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/tails.h"

namespace verdane::microarray {

std::vector<double> estimate_components(const Sample& sample, FixedPart fixed, MinqueWorkspace& work) {
  const int n = sample.n, m = sample.m();
  ColumnModel model(n);
  // The loop stops before the last component, the residual, which has no row in level_of: with m =
  // 3 it adds the factors 0 and 1.
  for (int i = 0; i + 1 < m; ++i) {
    const int factor = model.add_factor(sample.levels[i]);
    for (int k = 0; k < n; ++k) model.add_entry(factor, sample.level_of[i][k], k);
  }
  if (fixed == FixedPart::mean) {
    model.add_fixed_block(0, n);
  } else {
    // The mean is the sum of the gene columns: the indicators of the genes present span both.
    std::vector<std::vector<int>> records(static_cast<std::size_t>(sample.genes));
    for (int k = 0; k < n; ++k) records[static_cast<std::size_t>(sample.gene[k])].push_back(k);
    // A sample may lack a gene altogether; its empty list is skipped so that the model gets no
    // column without observations.
    for (const auto& list : records)
      if (!list.empty()) model.add_fixed_list(list);
  }
  model.finish();
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const TraitFit fit = setup.fit_trait(sample.y);
  work.r = fit.q;
  work.qz_y.resize(static_cast<std::size_t>(m));
  for (int i = 0; i + 1 < m; ++i) {
    // The predictions of the factors lie end to end in one vector, so factor i is the run of
    // levels(i) entries from its first column.
    const auto first = fit.predictions.begin() + model.first_column(i);
    work.qz_y[static_cast<std::size_t>(i)].assign(first, first + model.levels(i));
  }
  work.qz_y.back() = fit.Qy;
  work.confounding = analysis::find_confounding(setup, std::vector<double>(static_cast<std::size_t>(m) + 1, 1.0));
  return fit.estimates;
}

EstimateTable pseudo_values(const EstimateTable& est) {
  const int nb = static_cast<int>(est.size()) - 1;
  EstimateTable ps(nb);
  for (int r = 1; r <= nb; ++r) {
    ps[r - 1].resize(est[r].size());
    // With nb = 4, a whole-data estimate of 2 and a sample estimate of 1.8, the pseudo-value is 4
    // * 2 - 3 * 1.8 = 2.6.
    for (std::size_t i = 0; i < est[r].size(); ++i) ps[r - 1][i] = nb * est[0][i] - (nb - 1.0) * est[r][i];
  }
  return ps;
}

void test_column(JackknifeStatistics& s, std::size_t i, double estimate, JackknifeKind kind, double resolution,
                 int samples) {
  const bool components = kind == JackknifeKind::components;
  s.mean[i] = estimate;
  // The column starts as not testable, so each early return below leaves t at 0 and p at 1.
  s.t[i] = 0.0;
  s.p[i] = 1.0;
  s.testable[i] = 0;
  if (samples < 2) return;  // one block: no spread to measure
  // A component is resolved above the resolution, an effect (in the units of the values) where
  // its square is; a resolved estimate is tested unless its spread is the rounding of the
  // arithmetic, which then stands as no spread at all (S.E. 0).
  const bool resolved = components ? std::fabs(estimate) > resolution : estimate * estimate > resolution;
  if (!resolved) {
    if (components) s.mean[i] = 0.0;
    return;
  }
  const double se = s.se[i];
  // The square root brings the resolution back to the units of an effect. The check must precede
  // the division by se.
  if (analysis::spread_at_rounding(se, estimate, components ? resolution : std::sqrt(resolution))) {
    s.se[i] = 0.0;
    return;
  }
  s.testable[i] = 1;
  const double t = estimate / se;
  s.t[i] = t;
  s.p[i] = (components ? one_tail_t_pvalue(samples - 1, t) : two_tail_t_pvalue(samples - 1, t)).value;
}

JackknifeStatistics summarize_pseudo_values(const EstimateTable& ps, JackknifeKind kind, double resolution) {
  const int nb = static_cast<int>(ps.size());
  const std::size_t columns = nb > 0 ? ps[0].size() : 0;
  JackknifeStatistics s;
  s.mean.assign(columns, 0.0);
  s.se.assign(columns, 0.0);
  s.t.assign(columns, 0.0);
  s.p.assign(columns, 1.0);
  s.testable.assign(columns, 0);
  for (std::size_t i = 0; i < columns; ++i) {
    double sum = 0;
    for (int r = 0; r < nb; ++r) sum += ps[r][i];
    const double mean = sum / nb;
    if (nb >= 2) {
      double squares = 0;
      for (int r = 0; r < nb; ++r) squares += (ps[r][i] - mean) * (ps[r][i] - mean);
      // Dividing by nb - 1 gives the variance of the pseudo-values, the further nb that of their
      // mean: 1, 2, 3 give sqrt(2 / 3 / 2) = 0.577.
      s.se[i] = std::sqrt(squares / nb / (nb - 1.0));
    }
    // test_column reads se[i], so the spread has to be stored first.
    test_column(s, i, mean, kind, resolution, nb);
  }
  return s;
}

JackknifeStatistics jackknife_statistics(const EstimateTable& est, JackknifeKind kind, double resolution) {
  if (est.size() < 2) {  // no sample: nothing to say about any column
    const std::size_t columns = est.empty() ? 0 : est[0].size();
    return {std::vector<double>(columns, 0.0), std::vector<double>(columns, 0.0), std::vector<double>(columns, 0.0),
            std::vector<double>(columns, 1.0), std::vector<char>(columns, 0)};
  }
  return summarize_pseudo_values(pseudo_values(est), kind, resolution);
}

}  // namespace verdane::microarray
