// What each seed program does between its header and its closing.
#pragma once

#include <string_view>

#include "analyses/common/covariance.h"
#include "analyses/seed/fit.h"
#include "analyses/seed/frame.h"

namespace verdane::seed {

void run_variance_raw(SeedRun& run);
void run_variance_cell(SeedRun& run);
void run_heterosis_raw(SeedRun& run);
void run_heterosis_cell(SeedRun& run);
void run_covariance_raw(SeedRun& run);
void run_covariance_cell(SeedRun& run);

// The components of the covariance tables, and the section of the pair (a, b) (trait indices from
// 0) of the covariance report, raw-data or cell-mean form.
analysis::CovarianceModel seed_covariance_model(const SeedComponents& comp);
// Confounded components print no estimate; their groups' shares follow the covariance rows
// (pseudo-value sums in group_sums).
void write_seed_covariance_report(SeedRun& run, analysis::CovarianceSums& sums, bool raw, int a, int b, int n,
                                  const std::vector<analysis::PseudoSum>& group_sums);

// Helpers of the programs: the console line of trait t, the creation of a hand-over file of
// component records (its identification goes first), and the component records of every run of
// every trait, trait-major (record t (n + 1) + r, the raw chain) or run-major (T r + t, cells).
void announce_trait(const SeedRun& run, const Text& text, int t);
FloatRowFile create_handover(const SeedRun& run, const char* name);
void write_component_records(const SeedRun& run, FloatRowFile& file,
                             const std::vector<std::vector<SeedEstimate>>& est, bool trait_major);

// The whole program: frame start, the program's part, closing; returns the exit status.
int run_seed_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::seed
