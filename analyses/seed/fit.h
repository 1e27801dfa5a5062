// The MINQUE of the seed programs on the column-space core, in double: the model of the run's
// design, the records every run of a jackknife leaves out, the set-up of every run (made once and
// used for every trait and trait pair), the estimates with the seed zero rules and the
// predictions, and the components the design cannot tell apart.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/seed/frame.h"
#include "mixedmodel/column_space.h"

namespace verdane::seed {

// The run's design as a column model with the seed priors (every variance component and the
// residual 1, the covariance components left out of V) and the cross-products of all records.
struct SeedColumns {
  explicit SeedColumns(const SeedRun& run);
  // The design with the given covariance pairs (left out of V as well).
  SeedColumns(const SparseDesign& design, const CovariancePairTable& pairs);
  SeedColumns(const SeedColumns&) = delete;
  SeedColumns& operator=(const SeedColumns&) = delete;
  ColumnModel model;
  std::unique_ptr<CrossProducts> whole;
  std::vector<double> priors;
};

// The records (0-based) that each run leaves out: run 0 the whole data (none), then one run per
// sample: the blocks in environment and block order, or the groups of J cells.
std::vector<std::vector<int>> block_runs(const SeedRun& run, const SeedBlockPlan& plan);
std::vector<std::vector<int>> cell_runs(const SeedRun& run, int g);

// For every run r: its set-up, handed to body(r, set-up) (runs side by side on the engine's threads;
// body must write only what belongs to r).
void for_each_seed_setup(const SeedColumns& columns, const std::vector<std::vector<int>>& removed,
                         const std::function<void(int, const MinqueSetup&)>& body);

// One trait estimated on a set-up: t[0..m] the components after the zero rules (element 0 is 0),
// p[0..C+F] the predictions by column (1-based, AUP-scaled when the rule says so; the per-factor
// places after the columns 0) and the mean of the run's values.
struct SeedEstimate {
  std::vector<double> t, p;
  // t[0..m] under the raw-data chain's zero rules (negative variances 0 whatever the rule says):
  // what the raw chain hands over to the covariance program.
  std::vector<double> ruled;
  double mean = 0.0;
  // The whole data's run only: the variance-ratio tests of the components [0..m]
  // (analysis::ComponentRatioTests); empty in the samples' runs.
  std::vector<std::optional<analysis::NullRatioTest>> ratio;
  // The whole data's run only: the model-based tests of the predicted effects [1..C]
  // (analysis::column_prediction_tests); empty in the samples' runs.
  std::vector<analysis::TTest> prediction;
  // The whole data's run only: the variance-ratio tests of seed_ratio_sums (report.h).
  std::vector<std::optional<analysis::NullRatioTest>> sum_ratio;
};

// y[0..N-1]: a trait's values of all records (the set-up ignores those its run leaves out).
// Components the set-up cannot tell apart keep the values of the generalized inverse (no zero
// rule: only their sum may mean anything); with AUP their predictions are 0.
SeedEstimate estimate_seed(const MinqueSetup& setup, const SeedComponents& comp, const std::vector<double>& y,
                           const SeedRule& rule);

// The covariance estimates [0..m] of the trait pair (element 0 is 0), unclipped.
std::vector<double> estimate_seed_pair(const MinqueSetup& setup, const std::vector<double>& y1,
                                       const std::vector<double>& y2);

// Every trait estimated in every run: est[r][t] (r = 0 the whole data). The whole data's set-up
// records in run.comp what the design cannot tell apart.
std::vector<std::vector<SeedEstimate>> estimate_runs(SeedRun& run, const std::vector<std::vector<int>>& removed,
                                                     const SeedRule& rule);

// A record of the hand-over files: element 0 (0), then the values, as 4-byte floats.
std::vector<float> float_record(const std::vector<double>& values);

// Records in the component set what the whole data cannot tell apart (see SeedComponents).
void note_confounding(SeedComponents& comp, const MinqueSetup& whole);

}  // namespace verdane::seed
