// What each seed program does between its header and its closing.
#pragma once

#include <string_view>

#include "analyses/seed/frame.h"

namespace verdane::seed {

void run_variance_raw(SeedRun& run);
void run_variance_cell(SeedRun& run);
void run_heterosis_raw(SeedRun& run);
void run_heterosis_cell(SeedRun& run);

// The whole program: frame start, the program's part, closing; returns the exit status.
int run_seed_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::seed
