// What each diallel program does between its header and its closing.
#pragma once

#include "analyses/diallel/frame.h"

namespace verdane::diallel {

void run_variance_raw(DiallelRun& run);
void run_variance_cell(DiallelRun& run);
void run_heterosis_raw(DiallelRun& run);
void run_heterosis_cell(DiallelRun& run);
void run_covariance_raw(DiallelRun& run);
void run_covariance_cell(DiallelRun& run);

// The whole program: frame start, the program's part, closing; returns the exit status.
int run_diallel_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::diallel
