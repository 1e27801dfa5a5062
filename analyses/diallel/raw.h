// The jackknife over blocks of the raw-data programs: the samples, the set-ups stored in
// "MATRIX.UQ2" to "MATRIX.UQ5", and the checks that hand-over files belong to the design.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analyses/common/estimation.h"
#include "analyses/common/handover.h"
#include "analyses/common/samples.h"
#include "analyses/common/setup_runs.h"
#include "analyses/diallel/frame.h"

namespace verdane::diallel {

// The hand-over files of the raw-data chain, slots 2 to 6.
inline constexpr const char* raw_handover_names[] = {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5",
                                                     "MATRIX.VAR"};

struct BlockPlan {
  std::vector<analysis::BlockSample> samples;
  ScratchLayout layout;  // the sample set-ups in "MATRIX.UQ3" and "MATRIX.UQ5"
  bool balanced = false;
  int n = 0;             // samples = blocks of all environments
  int record_width = 0;  // m + 1
};

// Checks that the design has a block component whose levels are the blocks of section 3, and
// plans the samples and the placement of their set-ups (the same in every program of the chain).
BlockPlan plan_block_jackknife(const DiallelRun& run);

// Sizes in bytes that the five hand-over files have for this design and number of traits.
std::vector<long long> raw_handover_sizes(const DiallelRun& run, const BlockPlan& plan);

// Stops with a clear message unless the five files in slots 2..6 have the sizes of this design,
// were written for this design, jackknife and trait values (their identification), and hold
// finite values only.
void check_raw_handover(const DiallelRun& run, const BlockPlan& plan, MinqueEngine& eng);

// Writes the identification of the five files once they are complete.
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

// The estimates of one trait on one run: t[0..m] and the predictions p[0..] of a design with C
// columns, as the engine left them.
struct RunEstimate {
  std::vector<float> t, p;
  int C = 0;
};

// Calls body(r, eng, place) for every run r of the jackknife over blocks (0: the whole data,
// 1..n: sample r - 1), with eng on the run's design and place reading the run's set-up from
// memory. The set-ups are made and stored in slots 2 to 5 (make; jac_line announces each sample
// set-up) or read back from them; runs of different set-ups may be served at once, so body
// writes only what belongs to its run. The singular-value records go to latent (if any).
void for_each_block_run(const DiallelRun& run, MinqueEngine& eng, const BlockPlan& plan, analysis::SetupSource source,
                        const Text* jac_line, LatentLog* latent,
                        const std::function<void(int r, MinqueEngine& eng, const analysis::SetupPlace& place)>& body);

// Estimates every trait with analysed[t] != 0 on every run: result[r][t] (empty for the others).
std::vector<std::vector<RunEstimate>> estimate_block_runs(const DiallelRun& run, MinqueEngine& eng,
                                                          const BlockPlan& plan, analysis::SetupSource source,
                                                          const Text* jac_line, LatentLog* latent,
                                                          const analysis::EstimationRule& rule,
                                                          const std::vector<char>& analysed);

// Where the whole data's and a sample's set-ups lie.
analysis::SetupPlace whole_place();
analysis::SetupPlace sample_place(const BlockPlan& plan, const analysis::BlockSample& sample);

// Opens the file in slot, failing with the matrix-file message (and the extra line, if any).
void open_slot(const DiallelRun& run, MinqueEngine& eng, int slot, const std::string& path, FloatRowFile::Mode mode,
               const Text* second_line = nullptr, bool to_stdout = false);

// Element 0 of a hand-over record: 0 for an analysed run, 1 for the placeholder of a trait (or
// pair) that was not analysed, so that records stay addressed by trait number.
inline constexpr float record_analysed = 0.0f;
inline constexpr float record_placeholder = 1.0f;

}  // namespace verdane::diallel
