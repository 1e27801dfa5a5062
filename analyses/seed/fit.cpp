/*
 * Turns trait values into variance components, covariances and predicted effects, first for the
 * whole data and then for the jackknife samples. SeedColumns builds the column model before
 * anything else, since the cross-products and the priors are both formed from it.
 * for_each_seed_setup hands one set-up per run to a body, and estimate_runs supplies a body that
 * calls estimate_seed for every trait and adds the significance tests in run 0. Components and
 * predictions are returned 1-based with a 0 in front, while the fit and the set-up count from 0,
 * hence the many shifts by one.
 */
#include "analyses/seed/fit.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "analyses/seed/texts.h"
#include "analyses/common/confounding.h"
#include "analyses/common/column_estimation.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/seed/report.h"
#include "mixedmodel/estimability.h"
#include "platform/fail.h"

namespace verdane::seed {

SeedColumns::SeedColumns(const SeedRun& run) : SeedColumns(run.whole, seed_pair_table(run.comp)) {
  // The two counts must agree because estimate_seed reads the fit's estimates by the component
  // set's numbering, from 1 to m.
  if (model.components() != run.comp.m)
    fail("internal error: the column model and the component set count different components");
}

SeedColumns::SeedColumns(const SparseDesign& design, const CovariancePairTable& pairs)
    : model(analysis::column_model(design, pairs)) {
  whole = std::make_unique<CrossProducts>(model);
  priors = variance_priors(model);
}

std::vector<std::vector<int>> block_runs(const SeedRun& run, const SeedBlockPlan& plan) {
  return analysis::block_sample_runs(run.comp.N, plan.samples);
}

std::vector<std::vector<int>> cell_runs(const SeedRun& run, int g) {
  return analysis::cell_group_runs(run.params.jackknife_number, g);
}

void for_each_seed_setup(const SeedColumns& columns, const std::vector<std::vector<int>>& removed,
                         const std::function<void(int, const MinqueSetup&)>& body) {
  analysis::for_each_run_setup(*columns.whole, columns.priors, removed, body);
}

SeedEstimate estimate_seed(const MinqueSetup& setup, const SeedComponents& comp, const std::vector<double>& y,
                           const SeedRule& rule) {
  const int m = comp.m, F = comp.F, C = comp.ncols;
  const TraitFit fit = setup.fit_trait(y);
  SeedEstimate e;
  e.t.assign(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) e.t[static_cast<std::size_t>(i)] = fit.estimates[static_cast<std::size_t>(i - 1)];
  auto rules_apply = [&](int i) { return setup.estimable(i - 1); };
  // The zero rules change their vector in place, so the plain estimates are kept here for the
  // second pass that fills e.ruled.
  const std::vector<double> estimated = e.t;
  // The zero rules on the estimates: negative variances 0 unless keep_negatives, a covariance of a
  // zero variance 0, a residual of exactly 0 a twentieth of the sum of the estimates.
  auto zero_rules = [&](std::vector<double>& t, bool keep_negatives) {
    // The plain sum is taken before the loop alters anything. With F = 2, m = 3, no covariance and
    // estimable values -2, 6 and 0, it is 4 while the ruled sum becomes 6, so the residual ends as
    // 4 / 20 = 0.2 with negatives kept and as 6 / 20 = 0.3 without.
    double unruled = 0.0;
    for (int i = 1; i <= m; ++i) unruled += t[static_cast<std::size_t>(i)];
    double ruled = 0.0;
    // Going upward lets a covariance find its variances already set to 0, which needs both of them
    // numbered below it. Components that are not estimable keep their value but still count in
    // both sums.
    for (int i = 1; i <= m; ++i) {
      double& ti = t[static_cast<std::size_t>(i)];
      if (rules_apply(i)) {
        if (i <= F && !keep_negatives && ti < 0.0) ti = 0.0;
        if (comp.is_covariance(i)) {
          const auto [a, b] = comp.pair_of(i);
          if (t[static_cast<std::size_t>(a)] == 0.0 || t[static_cast<std::size_t>(b)] == 0.0) ti = 0.0;
        }
      }
      ruled += ti;
    }
    if (t[static_cast<std::size_t>(m)] == 0.0) t[static_cast<std::size_t>(m)] = (keep_negatives ? unruled : ruled) / 20.0;
  };
  zero_rules(e.t, rule.keep_negatives);
  e.ruled = estimated;
  zero_rules(e.ruled, false);

  e.p.assign(static_cast<std::size_t>(C + F) + 1, 0.0);
  for (int k = 1; k <= C; ++k) e.p[static_cast<std::size_t>(k)] = fit.predictions[static_cast<std::size_t>(k - 1)];
  if (rule.aup) {
    for (int f = 1; f <= comp.g; ++f) {
      const double qf = fit.q[static_cast<std::size_t>(f - 1)];
      // The floor at 0 protects the square root, as e.t may still hold a negative variance when
      // the rule keeps them. With v = 4, q_f = 2 and L = 3 the scale is sqrt(4 / 2 * 2) = 2; a
      // factor with a single level gets 0.
      const double v = std::max(e.t[static_cast<std::size_t>(f)], 0.0);
      const int L = comp.L[static_cast<std::size_t>(f)];
      // A factor whose raw predictions are all 0 (q_f = 0), or whose variance the data cannot
      // tell from others, predicts 0.
      const double scale = qf > 0.0 && rules_apply(f) ? std::sqrt(v / qf * (L - 1)) : 0.0;
      for (int k = comp.first_col(f); k <= comp.last_col(f); ++k) e.p[static_cast<std::size_t>(k)] *= scale;
    }
  }
  double sum = 0.0;
  int count = 0;
  // y covers all records, so those this run leaves out are skipped; a run that keeps none has mean
  // 0.
  for (int r = 0; r < setup.model().records(); ++r)
    if (setup.products().kept(r)) {
      sum += y[static_cast<std::size_t>(r)];
      ++count;
    }
  e.mean = count > 0 ? sum / count : 0.0;
  return e;
}

std::vector<double> estimate_seed_pair(const MinqueSetup& setup, const std::vector<double>& y1,
                                       const std::vector<double>& y2) {
  const TraitFit a = setup.fit_trait(y1);
  const TraitFit b = setup.fit_trait(y2);
  // Both fits must come from this same set-up, because their cross right-hand side is solved in
  // its system.
  const std::vector<double> theta = setup.solve(setup.cross_rhs(a, b));
  std::vector<double> record(theta.size() + 1, 0.0);
  std::copy(theta.begin(), theta.end(), record.begin() + 1);
  return record;
}

std::vector<std::vector<SeedEstimate>> estimate_runs(SeedRun& run, const std::vector<std::vector<int>>& removed,
                                                     const SeedRule& rule) {
  const SeedColumns columns(run);
  // Sized in full before the runs start: bodies may run side by side, and each stores its
  // estimates in its own row est[r].
  std::vector<std::vector<SeedEstimate>> est(removed.size(), std::vector<SeedEstimate>(static_cast<std::size_t>(run.T)));
  for_each_seed_setup(columns, removed, [&](int r, const MinqueSetup& setup) {
    std::optional<analysis::ComponentRatioTests> ratio;
    std::optional<analysis::PredictionReference> predicted;
    std::optional<analysis::PairComponentRatioTests> pair_ratio;
    std::optional<analysis::SumRatioTests> sum_ratio;
    if (r == 0) {
      // This fills run.comp.confounding, which printed_components is given just below, so it has
      // to come first.
      note_confounding(run.comp, setup);
      const auto span = std::make_shared<analysis::CombinationRatioTests>(setup);
      ratio.emplace(span, analysis::printed_components(run.comp.s, run.comp.confounding));
      predicted.emplace(setup, *span);
      pair_ratio.emplace(span);
      sum_ratio.emplace(span, seed_ratio_sums(run.comp));
    }
    analysis::RatioTestBatch batch;
    for (int t = 0; t < run.T; ++t) {
      const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
      SeedEstimate& e = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      e = estimate_seed(setup, run.comp, y, rule);
      if (ratio) {
        const TraitFit fit = setup.fit_trait(y);
        ratio->add_to(batch, y, fit, e.ratio);
        e.prediction = analysis::column_prediction_tests(*predicted, fit);
        pair_ratio->add_to(batch, e.ratio, y, fit);
        // Entry 0 of removed is the whole data, so the samples number one less than the runs: 11
        // entries mean 10 samples.
        sum_ratio->add_to(batch, y, fit, e.sum_ratio,
                          seed_trait_ratio_sums(run, e.t, static_cast<int>(removed.size()) - 1, t));
      }
    }
    batch.run();
  });
  return est;
}

std::vector<float> float_record(const std::vector<double>& values) {
  std::vector<float> record(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) record[i] = static_cast<float>(values[i]);
  // Element 0 becomes 0 whatever the caller had there; an empty vector stays empty.
  if (!record.empty()) record[0] = 0.0f;
  return record;
}

void note_confounding(SeedComponents& comp, const MinqueSetup& whole) {
  std::vector<double> weights(static_cast<std::size_t>(comp.m) + 1, 0.0);
  for (int i = 1; i <= comp.m; ++i) weights[static_cast<std::size_t>(i)] = comp.phenotype_weight(i);
  comp.confounding = analysis::find_confounding(whole, weights);
}

}  // namespace verdane::seed
