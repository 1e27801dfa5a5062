// The estimation step of one analysis run on the column-space MINQUE core: a design of the
// programs as a column model, the records a sample removes, and the estimates and predictions of
// a trait (or trait pair) under a program's estimation rule, in double.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/common/samples.h"
#include "analyses/significance/predicted_effects.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/sparse_design.h"

namespace verdane::analysis {

// How a program turns a run's MINQUE solution into its estimates and predictions.
struct EstimationRule {
  bool zero_residual_rule = false;      // a residual estimate of exactly 0 becomes sum / 20
  bool lup_zeroes_nonpositive = false;  // LUP: a component with estimate <= 0 predicts 0
  bool aup = false;                     // AUP scaling instead of LUP
  bool trait_mean = false;              // p[C+1] = mean of the trait values
};

// The factors, covariance pairs and fixed levels of a design (observation o is record o - 1).
ColumnModel column_model(const SparseDesign& design, const CovariancePairTable& pairs = {});

// Records (0-based) of a design of N observations that a sample keeping kept[1..] leaves out.
std::vector<int> removed_records(int N, const std::vector<int>& kept);

// A trait of the programs (values[1..N], element 0 unused) as the core's y[0..N-1].
std::vector<double> trait_records(const std::vector<float>& values, int N);

// The same with the digits a 4-byte value cuts off: the data file's values as read (exact[0..N-1])
// when every value of the trait is that value rounded to a float, else the float values.
std::vector<double> exact_trait_records(const std::vector<float>& values, const std::vector<double>& exact, int N);

// The records (0-based) that the runs of the jackknife over groups of J consecutive records leave
// out: run 0 the whole data (none), run l = 1..g records (l-1)J .. lJ-1.
std::vector<std::vector<int>> cell_group_runs(int J, int g);

// The records (0-based) that the runs of the jackknife over blocks leave out: run 0 the whole data
// (none), run r = 1..n the records that sample r - 1 does not keep.
std::vector<std::vector<int>> block_sample_runs(int N, const std::vector<BlockSample>& samples);

// For every run r of a jackknife (0 the whole data, r > 0 the records removed[r] left out) its
// set-up with `priors`, handed to body(r, setup), which may give up what it no longer reads of it
// (MinqueSetup::release_column_products). Runs go side by side on the engine's threads, so body
// must write only what belongs to its run. A sample's run holds its share of the work memory
// (WorkMemory), the whole data's none.
void for_each_run_setup(const CrossProducts& whole, const std::vector<double>& priors,
                        const std::vector<std::vector<int>>& removed,
                        const std::function<void(int r, MinqueSetup& setup)>& body);

// The estimates t[1..m] (t[0] = 0) and predictions p[1..C] of a run, with p[C+1] the trait mean
// when the rule asks for it; C and the column numbers are those of the run's design (`design`:
// the whole data, or the sample without its column `removed_column`, 0 for none).
struct ColumnRunEstimate {
  std::vector<double> t, p;
  int C = 0;
  // The whole data's run only: the variance-ratio test of each component [0..m] (see
  // ComponentRatioTests); empty in the samples' runs.
  std::vector<std::optional<NullRatioTest>> ratio;
  // The whole data's run only: the model-based test of every random column's predicted effect
  // [1..C] (column_prediction_tests); empty in the samples' runs.
  std::vector<TTest> prediction;
  // The whole data's run only: the variance-ratio tests of the sums its report tests
  // (SumRatioTests: heritabilities, confounded groups); empty in the samples' runs.
  std::vector<std::optional<NullRatioTest>> sum_ratio;
};

ColumnRunEstimate estimate_with_rule(const MinqueSetup& setup, const TraitFit& fit, const std::vector<double>& y,
                                     const EstimationRule& rule, const SparseDesign& design, int removed_column);

// Covariance estimates [0..m] (element 0 is 0) of a trait pair.
std::vector<double> covariance_estimates(const MinqueSetup& setup, const TraitFit& a, const TraitFit& b);

// The components of every group the set-up cannot tell apart, named by names[component] and
// joined by `joiner` ("G + Er").
std::vector<std::string> confounded_group_names(const MinqueSetup& setup, const std::vector<std::string>& names,
                                                const std::string& joiner);

}  // namespace verdane::analysis
