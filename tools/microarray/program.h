// The microarray program's run: parameters, data, gene filter, full model, reports, clean-up.
#pragma once

namespace verdane::microarray {

// Runs the whole program in the working directory; returns the exit status (failures exit 1).
int run_microarray();

}  // namespace verdane::microarray
