// The MINQUE(1) of trial_single and trial_weighted on the column-space core, in double: the design
// as a column model (the random components, every fixed level a fixed column), its set-up with
// every prior 1, made by each program for itself (nothing of order N x N is handed on), and the
// components of a trait or a trait pair.
#pragma once

#include <memory>
#include <vector>

#include "analyses/trial/fixed_frame.h"
#include "mixedmodel/column_space.h"

namespace verdane::trial {

class FixedTrialFit {
 public:
  explicit FixedTrialFit(const TrialDesign& design);
  FixedTrialFit(const FixedTrialFit&) = delete;
  FixedTrialFit& operator=(const FixedTrialFit&) = delete;

  // The trait y[1..N] (element 0 unused) analysed on the set-up.
  TraitFit fit(const std::vector<double>& y) const;
  // Components [0..ml] (element 0 is 0) of a trait (a = b) or a trait pair, unclipped; a component
  // in a group whose sum the design cannot estimate is 0.
  std::vector<double> estimates(const TraitFit& a, const TraitFit& b) const;

  // Stops the program, naming the data file, when the design leaves nothing to estimate: no degree
  // of freedom beyond the fixed effects, or no component and no sum of confounded components
  // estimable.
  void refuse_nothing_estimable(const FixedTrialRun& run) const;

  // Whether component c (1..ml) cannot be told apart from others or from the fixed effects.
  bool is_confounded(int c) const;
  const std::vector<ConfoundedGroup>& confounded() const { return setup_->confounded(); }

 private:
  ColumnModel model_;
  std::unique_ptr<CrossProducts> products_;
  std::unique_ptr<MinqueSetup> setup_;
};

// The confounded components' share of the variance of the means: where a group's sum is estimable
// and positive its components keep their estimates theta[1..ml] in weights[1..ml]; a sum that is
// not positive counts as 0, like a component's own negative estimate.
void pool_confounded_weights(const FixedTrialFit& fit, const std::vector<double>& theta, std::vector<double>& weights);

// The report section naming the confounded components (labels of the design's table), with the
// estimable sums of `estimates` [0..ml] when given; nothing without confounded components.
void write_confounded_section(FixedTrialRun& run, const FixedTrialFit& fit, const std::vector<double>* estimates);

// Removes the hand-over matrices "matrix.uq3" and "matrix.uq4" that earlier versions of
// trial_single left for trial_weighted.
void remove_former_handover();

}  // namespace verdane::trial
