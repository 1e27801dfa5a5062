// The frame of trial_varcomp and trial_covcomp: the parameter file, the design, the data and trait
// files, the jackknife over runs of J consecutive observations and the hand-over file
// "MATVQX.var" with its fingerprint. The run is a diallel run (analyses/diallel/frame.h) whose
// layout carries the trial's component table, so that the diallel programs' rescaling, jackknife
// sums, covariance report, header and closing serve the trial programs unchanged.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analyses/diallel/frame.h"
#include "analyses/trial/random_design.h"
#include "platform/binary_rows.h"

namespace verdane::trial {

struct RandomTrialRun {
  diallel::DiallelRun run;
  RandomTrialDesign design;
  int J = 0;  // observations left out by a jackknife sample
  int n = 0;  // jackknife samples, N / J
};

enum class TrialProgram { variance, covariance };

// Language, parameters, design, component table, trait names and values (the variance program
// writes the trait file anew from the data file, the covariance program reads it). A J below 1,
// fewer than two samples and a design without traits stop the program.
RandomTrialRun start_random_trial(TrialProgram program, int argc, char** argv);

// Width of a "MATVQX.var" record (m + 1 floats) and where the fingerprint follows the records.
int handover_width(const RandomTrialRun& trial);
std::int64_t handover_fingerprint_offset(const RandomTrialRun& trial);

// The fingerprint of the design, J and the trait values that trial_varcomp writes after its
// records and trial_covcomp checks.
std::vector<float> handover_fingerprint(const RandomTrialRun& trial);

// Stops with a message unless the open file has the size and fingerprint of this run.
void check_handover(const RandomTrialRun& trial, FloatRowFile& file);

}  // namespace verdane::trial
