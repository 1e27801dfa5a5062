// Checks of the data an analysis is about to use: whether a trait varies at all beyond the fixed
// environment effects, and whether the records of a data file are the ones a design file was
// made from.
#pragma once

#include <string>
#include <vector>

#include "mixedmodel/design_file.h"

namespace verdane::analysis {

// True when the trait values y[1..N] vary beyond the means of the environments (the fixed
// effects; records numbered by environment, records_per_environment[e-1] of environment e). A
// residual at rounding level relative to the trait (root mean square below 1e-6 of the trait's)
// is no variation: the variance components of such a trait are single-precision rounding noise
// and must not be estimated and tested as if they were real.
bool varies_beyond_fixed_effects(const std::vector<float>& y, const std::vector<int>& records_per_environment);

// The design codes of one data record as read (environment, female, male, generation, block and,
// in the six-column layouts, sex), with the line of the data file they stand on.
struct RecordCodes {
  std::vector<int> codes;
  long line = 0;
};

// "" when the records fit the design file; else what does not fit, naming the data line. The
// design file must have been made from these records in this order: each record lies in the
// environment whose block of records holds it (when the environments are fixed levels), its block
// code is one of that environment's blocks, and records with the same design codes have the same
// coefficients in the random design (without the block component, also in different blocks).
std::string records_mismatch(const DesignFile& design, const std::vector<RecordCodes>& records);

}  // namespace verdane::analysis
