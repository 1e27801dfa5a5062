// Checks of the data an analysis is about to use: whether a trait varies at all beyond the fixed
// environment effects, and whether the records of a data file are the ones a design file was
// made from.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"

namespace verdane::analysis {

// True when the trait values y[1..N] vary beyond the means of the environments (the fixed
// effects; records numbered by environment, records_per_environment[e-1] of environment e). A
// residual at rounding level relative to the trait (root mean square below 1e-5 of the values',
// what 6 significant digits resolve) is no variation: the variance components of such a trait are
// rounding noise and must not be estimated and tested as if they were real.
bool varies_beyond_fixed_effects(const std::vector<float>& y, const std::vector<int>& records_per_environment);

// The same rule over any grouping of the records: group[1..N] names the fixed cell of each record
// (group[0] unused). A remainder that is only a difference between blocks is no variation either.
bool varies_beyond_groups(const std::vector<float>& y, const std::vector<int>& group);

// The fixed cells of the does-not-vary rule: the environment of every record and, when the last
// factor of the design is the block component, its block (the column of that factor holding it).
std::vector<int> environment_block_groups(const SparseDesign& design, bool last_factor_is_block);

// The numerical resolution of a trait's estimates (variances and covariances): the larger of
// 1e-6 of the phenotypic variance (the variance of y[1..N] about the means of the groups, group[i]
// the fixed level of record i) and the variance that 6 significant digits of the values leave
// unresolved (1e-10 of their mean square). An estimate whose magnitude does not exceed it is
// printed as 0 and is not tested.
double trait_resolution(const std::vector<float>& y, const std::vector<int>& group);
// The same with the environments (fixed levels) of a design as the groups.
double trait_resolution(const std::vector<float>& y, const SparseDesign& design);

// The same rules for values read from the data file's text in double (y[1..N]), where the digits
// the file prints, not those of a 4-byte float, decide what is resolved: `step` is the unit of the
// last printed digit (printed_step). A trait does not vary when what is left of it beyond the
// groups' means has a mean square at or below the rounding variance of its digits; the resolution of
// its estimates is the larger of 1e-6 of the phenotypic variance and that rounding variance. The
// rounding variance is step squared for values written with six or more significant digits (a
// program's output, known to about one step) and step squared / 12 for values typed with fewer
// (scores, counts and 0/1 traits are exact to their last digit). Both stay as they are when a
// constant is added to the values without new digits (yields in kg/ha far from zero).
double printed_step(const std::vector<double>& y);
bool varies_beyond_groups(const std::vector<double>& y, const std::vector<int>& group, double step);
double trait_resolution(const std::vector<double>& y, const std::vector<int>& group, double step);

// The same for values y[0..N-1] read in double from a data file whose digits, as written, resolve
// `rounding_squared` (the square of the last decimal place they carry): the larger of 1e-6 of the
// phenotypic variance about the means of the groups (group[1..N]) and that (divided by 12 when the
// values carry fewer than six significant digits, as above). A constant added to
// every value, written with the same decimals, leaves it as it is.
double trait_resolution_of_digits(const std::vector<double>& y, const std::vector<int>& group, double rounding_squared);

// The square of the last decimal place of a number as written ("45.869": 1e-6); 0 when the text
// is not a plain decimal number (an exponent, no digits).
double decimal_rounding_squared(const char* text);

// The resolution of a covariance between two traits: the geometric mean of theirs.
inline double pair_resolution(double resolution_a, double resolution_b) {
  return resolution_a > 0.0 && resolution_b > 0.0 ? std::sqrt(resolution_a * resolution_b) : 0.0;
}

// The design codes of one data record as read (environment, female, male, generation, block and,
// in the six-column layouts, sex), with the line of the data file they stand on.
struct RecordCodes {
  std::vector<int> codes;
  long line = 0;
};

// The same cells from the design codes of the data records (records 1..N in order): the
// environment (first code) and the block (fifth code) of the five- and six-column layouts, so that
// blocks count as fixed also where the design carries no block component.
std::vector<int> environment_block_codes(const std::vector<RecordCodes>& records);

// "" when the records fit the design file; else what does not fit, naming the data line. The
// design file must have been made from these records in this order: each record lies in the
// environment whose block of records holds it (when the environments are fixed levels), its block
// code is one of that environment's blocks, and records with the same design codes have the same
// coefficients in the random design (without the block component, also in different blocks).
std::string records_mismatch(const DesignFile& design, const std::vector<RecordCodes>& records);

}  // namespace verdane::analysis
