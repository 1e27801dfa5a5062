// The frame of trial_varcomp and trial_covcomp: the parameter file, the design, the data and trait
// files, the jackknife over runs of J consecutive observations and the hand-over file
// "MATVQX.var" with its fingerprint. The run is the analysis run of analyses/common/run.h, whose
// component layout carries the trial's component table, so that the shared component sums
// (rescaling, jackknife), covariance report, report header and closing serve the trial programs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "analyses/common/confounding.h"
#include "analyses/common/covariance.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/trial/random_design.h"
#include "platform/binary_rows.h"

namespace verdane::trial {

struct RandomTrialRun {
  analysis::AnalysisRun run;
  RandomTrialDesign design;
  int J = 0;  // observations left out by a jackknife sample
  int n = 0;  // jackknife samples, N / J
  // The traits in double, values[t][0..N-1]: the data file's values as read where the trait file
  // holds them (as 4-byte floats), else the trait file's.
  std::vector<std::vector<double>> values;
  // The components (0-based, as the core numbers them) that the whole data cannot tell apart.
  std::vector<ConfoundedGroup> confounded;

  // Whether component i (1..m) is in a confounded group.
  bool is_confounded(int i) const;
  // Texts made for the run ("Sum(Var(G)+Var(GT))" ...), which the layout's labels may point to.
  std::deque<std::string> made_texts;
  std::deque<Text> made_labels;
};

enum class TrialProgram { variance, covariance };

// The run's layout of a design: sizes, factor ranges, weights and labels of the component table.
analysis::ComponentLayout trial_layout(const RandomTrialDesign& d);

// Language, parameters, design, component table, trait names and values (the variance program
// writes the trait file anew from the data file, the covariance program reads it). A J below 1,
// fewer than two samples and a design without traits stop the program.
RandomTrialRun start_random_trial(TrialProgram program, int argc, char** argv);

// Every run of the jackknife on its MINQUE(1) set-up: body(r, setup) for run 0 (the whole data) and
// the samples s = 1..n (without observations (s-1)J+1 .. sJ); runs go side by side, so body writes
// only what belongs to its run. "Jac s / n" goes to standard error as the samples are done. The
// whole data's confounded groups are kept in trial.confounded.
void for_each_trial_run(RandomTrialRun& trial, const std::function<void(int r, const MinqueSetup& setup)>& body);

// Estimates t[1..m] (and predictions p[1..C] by column, when given) of a run with its confounded
// components cleared: a group whose sum the run's design cannot estimate is 0 (what the generalized
// inverse leaves there is rounding), and the effects of every confounded factor are not predicted.
void clear_confounded(const MinqueSetup& setup, std::vector<double>& t, std::vector<double>* p);

// For the covariance report: each confounded group whose sum is estimable is shown as that sum, in
// the place of its first component, labelled "Sum(...)"; its other components and the groups
// without an estimable sum leave the tables (multiplier 0). fold_confounded puts the sums in place
// in a record [0..m] of estimates.
void show_confounded_as_sums(RandomTrialRun& trial);
void fold_confounded(const RandomTrialRun& trial, std::vector<float>& record);

// What the report of trait pair (a, b) prints (analysis::printed_covariances), from the whole data's
// records [0..m] of each trait's variances and of the covariances, with the layout before
// show_confounded_as_sums: the lines as that shows them, a group's sum line entering the totals'
// weights through each of its components (0 for all of them where it prints 0 or is left out).
analysis::PrintedCovariances printed_pair_lines(const RandomTrialRun& trial, std::vector<float> Va,
                                               std::vector<float> Cv, std::vector<float> Vb, int a, int b);

// The report's section on the confounded components: the groups and, with `estimates` (the printed
// whole-data estimates [0..m]), each group's sum where it is estimable; nothing when there are none.
void write_confounded_groups(RandomTrialRun& trial, const std::vector<double>* estimates);

// The confounded groups as the report sections name them (components 1..m), the components'
// labels [0..m] in the run's language, and per group the weights [0..m] of its sum (1 on each of
// its components).
analysis::Confounding trial_confounding(const RandomTrialRun& trial);
std::vector<std::string> component_labels(const RandomTrialRun& trial);
std::vector<std::vector<double>> group_sum_weights(const std::vector<ConfoundedGroup>& groups, int m);

// The covariance-ratio tests printed on a trait pair's lines, [0..m+2] as in
// analysis::PairRatioTests. The report shows a confounded group whose sum is estimable as that sum
// in the place of its first component and leaves out the groups without one: such a line prints
// the test of the sum, and the totals are tested with the weights the report gives them. Made on
// the whole data's set-up before show_confounded_as_sums changes the layout.
class TrialPairTests : public analysis::PairRatioTests {
 public:
  TrialPairTests(const MinqueSetup& setup, const analysis::ComponentLayout& layout);
};

// Width of a "MATVQX.var" record (m + 1 floats) and where the fingerprint follows the records.
int handover_width(const RandomTrialRun& trial);
std::int64_t handover_fingerprint_offset(const RandomTrialRun& trial);

// The fingerprint of the design, J and the trait values that trial_varcomp writes after its
// records and trial_covcomp checks.
std::vector<float> handover_fingerprint(const RandomTrialRun& trial);

// Stops with a message unless the open file has the size and fingerprint of this run.
void check_handover(const RandomTrialRun& trial, FloatRowFile& file);

}  // namespace verdane::trial
