// The jackknife over blocks of the raw-data programs: the samples, their set-ups on the
// column-space MINQUE core (made afresh by every program of the chain; nothing of order N x N is
// stored), the variance records "MATRIX.VAR" handed on, and the checks that hand-over files belong
// to the design.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/common/handover.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/frame.h"
#include "analyses/significance/variance_ratio.h"

namespace verdane::diallel {

// The hand-over file of the raw-data chain: the variance records of every trait and run.
inline constexpr const char* raw_variance_name = "MATRIX.VAR";
// The set-up files that earlier versions of the raw-data chain left; a chain removes them.
inline constexpr const char* raw_former_setup_names[] = {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5"};

struct BlockPlan {
  std::vector<analysis::BlockSample> samples;
  bool balanced = false;
  int n = 0;             // samples = blocks of all environments
  int record_width = 0;  // m + 1
};

// Checks that the design has a block component whose levels are the blocks of section 3, and
// plans the samples and the placement of their set-ups (the same in every program of the chain).
BlockPlan plan_block_jackknife(const DiallelRun& run);

// Size in bytes of "MATRIX.VAR" for this design and number of traits.
long long raw_variance_size(const DiallelRun& run, const BlockPlan& plan);

// Stops with a clear message unless "MATRIX.VAR" (open in `var`) has the size of this design,
// was written for this design, jackknife and trait values (its identification), and holds
// finite values only.
void check_raw_handover(const DiallelRun& run, const BlockPlan& plan, FloatRowFile& var);

// Writes the identification of "MATRIX.VAR" once it is complete, and removes the set-up files
// of earlier versions of the chain with their identifications.
void certify_raw_handover(const DiallelRun& run, const BlockPlan& plan);

// The identification of the records a chain hands on: what they are, the run's design, the
// jackknife and (traits = true) the values of every trait.
analysis::HandoverIdentity run_identity(const DiallelRun& run, const std::string& content, const std::string& jackknife,
                                        bool traits);

// The identification of "MATVQX.var": the variance records of every trait over the cell groups.
analysis::HandoverIdentity cell_variance_identity(const DiallelRun& run);

// Stops unless the hand-over file `name` (open in `file`) was written for `expected` and holds
// finite values only.
void check_handover(const DiallelRun& run, const std::string& name, FloatRowFile& file,
                    const analysis::HandoverIdentity& expected);

// The estimates of one trait on one run, in double: t[0..m] and the predictions p[0..] of a design
// with C columns (p[C+1]: the trait mean where the rule keeps it).
using RunEstimate = analysis::ColumnRunEstimate;

// Calls body(r, setup, design, removed_column, tests) for every run r of the jackknife over blocks
// (0: the whole data, 1..n: sample r - 1, which leaves out the records of its block and the
// block's column `removed_column` of the whole design), with setup the run's MINQUE(1) set-up on
// the column-space core, design the run's design and, for the whole data only (else null), the
// trait-independent part of its significance tests, whose span products are built beside its
// set-up. Runs may be served at once on several threads, so body writes only what belongs to its
// run. jac_line (if any) announces every sample that made a set-up of its own in the former chain,
// before the runs start. with_products (if any) is called with the whole data's set-up while it
// still holds P = Z'QZ, before body: a large set-up gives P up before its tests' span products are
// there, and body reads it no more.
void for_each_block_run(
    const DiallelRun& run, const BlockPlan& plan, const Text* jac_line,
    const std::function<void(int r, MinqueSetup& setup, const SparseDesign& design, int removed_column,
                             const std::shared_ptr<analysis::CombinationRatioTests>& tests)>& body,
    const std::function<void(const MinqueSetup& setup)>& with_products = nullptr);

// Estimates every trait with analysed[t] != 0 on every run: result[r][t] (empty for the others);
// sets run.confounding from the whole data's set-up.
std::vector<std::vector<RunEstimate>> estimate_block_runs(DiallelRun& run, const BlockPlan& plan, const Text* jac_line,
                                                          const analysis::EstimationRule& rule,
                                                          const std::vector<char>& analysed);

// Element 0 of a hand-over record: 0 for an analysed run, 1 for the placeholder of a trait (or
// pair) that was not analysed, so that records stay addressed by trait number.
inline constexpr float record_analysed = 0.0f;
inline constexpr float record_placeholder = 1.0f;

}  // namespace verdane::diallel
