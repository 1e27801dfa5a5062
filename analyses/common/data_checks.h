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

// What a trait's values resolve: one rule for every analysis program.
//
//  1. The step of a trait is the finest decimal place its values are written with. Read from the
//     data file's text (decimal_step): "12.345" and "100012.345" have step 1e-3, "12.500000" 1e-6,
//     "2.99999" 1e-5, "7" 1, "1.5e+06" 1e5. Values that reach a program without their text are
//     taken in their shortest decimal form (printed_step): a double to twelve decimals (a relative
//     1e-12), a four-byte float as the shortest decimal that reads back as the same float, and no
//     finer than the seventh significant digit of the trait's largest value (what a float carries).
//  2. The rounding variance of the trait (rounding_variance) is step^2 when its largest value
//     carries six or more significant digits at that step: such values are what a program wrote
//     (%g keeps six), their last digit is the rounding of arithmetic, known to about one step. It is
//     0 for values with fewer digits: values typed as measured (scores, counts, 0/1) are exact to
//     their last digit, and a difference of one unit there is real.
//  3. A trait does not vary when the mean square of its residuals about the full fixed fit (all
//     fixed effects together: environments, fixed varieties and treatments, blocks counted as
//     fixed) is at or below its rounding variance: a constant, a constant written to six digits
//     (3, 2.99999, 3.00001), a value per block, a value per variety where the varieties are fixed.
//     Such a trait is not analysed. Where the fixed effects are the cells of one classification
//     (environments, blocks within them) the fit is the cells' means.
//  4. The resolution of a trait's estimates is the larger of 1e-6 of its phenotypic variance (the
//     mean square about the full fixed fit, on N minus its rank degrees of freedom) and
//     its rounding variance; that of a covariance is the geometric mean of the two traits'
//     (pair_resolution). An estimate (component, covariance, ratio) whose magnitude is at or below
//     it is printed as 0 and "not testable"; a correlation whose variance is at that level is
//     "not available".
//  5. A trait computed from others (a conditional trait "<target>|<condition>") is written with
//     more digits than its sources carry: its digits tell nothing. Its rounding variance is what
//     the rounding of its sources leaves in it (analysis::conditional_rounding, from the data file
//     it was made from), without the exemption of rule 2: the arithmetic of conditioning mixes the
//     sources' last digits, so a difference within them is rounding whatever the digits typed.
//  6. Adding a constant written with the same decimals changes neither the step nor the mean
//     squares. It changes the rounding variance only when it brings values of fewer than six
//     significant digits to six or more (a 0/1 trait written as 100000 and 100001 reads as the
//     rounding of a constant); six-digit rounding and such a trait cannot be told apart.

// The step of one number as written ("45.869": 1e-3, "1.5e+06": 1e5); 0 when the text is not a
// plain decimal number (nan, inf, hexadecimal, empty). The step of a trait is the finest among its
// values' (finer_step).
double decimal_step(const char* text);
// The finer of two steps, 0 standing for "none yet".
inline double finer_step(double a, double b) { return a > 0.0 && (b <= 0.0 || a < b) ? a : b; }

// The step of values y[1..N] (element 0 unused) without their text: their shortest decimal form.
double printed_step(const std::vector<double>& y);
double printed_step(const std::vector<float>& y);

// The rounding variance of values of step `step` whose largest magnitude is `largest` (rule 2).
double rounding_variance(double step, double largest);

// Rule 3 for values y[1..N] of step `step`: group[1..N] names the fixed cell of each record
// (group[0] unused).
bool varies_beyond_groups(const std::vector<double>& y, const std::vector<int>& group, double step);
// Rule 4 for the same.
double trait_resolution(const std::vector<double>& y, const std::vector<int>& group, double step);

// Rules 3 and 4 for values y[0..N-1] whose rounding variance is given (rule 5).
bool varies_beyond_rounding(const std::vector<double>& y, const std::vector<int>& group, double rounding);
double resolution_beyond_rounding(const std::vector<double>& y, const std::vector<int>& group, double rounding);

// The same rules for four-byte values y[1..N], their step taken from the floats (printed_step).
bool varies_beyond_groups(const std::vector<float>& y, const std::vector<int>& group);
double trait_resolution(const std::vector<float>& y, const std::vector<int>& group);
// With the environments (fixed levels) of a design as the groups.
double trait_resolution(const std::vector<float>& y, const SparseDesign& design);
// With the environments as the groups, records numbered by environment
// (records_per_environment[e-1] of environment e).
bool varies_beyond_fixed_effects(const std::vector<float>& y, const std::vector<int>& records_per_environment);

// Rules 3 and 4 over the full fixed fit: the fixed effects given as indicator columns, each the list
// of its records (1..N), fitted together by least squares with the general mean. Records that lie
// in the same columns form a cell; the squares within the cells are exact (a cell of equal values
// leaves 0), those of the cells' means about the fit vanish where the columns span every cell.
// Both rules come from one fit.
struct FixedFitRules {
  bool varies = false;      // rule 3
  double resolution = 0.0;  // rule 4
};
FixedFitRules rules_about_fixed_fit(const std::vector<double>& y, const std::vector<std::vector<int>>& columns,
                                    double step);

// The fixed effects of a design as such columns: every fixed level (environments, or the fixed
// varieties, treatments and their combinations) and, when the last factor of the design is the
// block component, every block (blocks lie within their year and location).
std::vector<std::vector<int>> fixed_effect_columns(const SparseDesign& design, bool last_factor_is_block);

// The fixed cells of the does-not-vary rule: the environment of every record and, when the last
// factor of the design is the block component, its block (the column of that factor holding it).
std::vector<int> environment_block_groups(const SparseDesign& design, bool last_factor_is_block);

// Older spellings of the same rule, in squares: decimal_rounding_squared is decimal_step squared,
// and trait_resolution_of_digits is trait_resolution for values y[0..N-1] (no unused element 0)
// whose step squared is `rounding_squared`. A trait's rounding_squared is the finest (smallest
// non-zero) of its values'.
inline double decimal_rounding_squared(const char* text) {
  const double step = decimal_step(text);
  return step * step;
}
double trait_resolution_of_digits(const std::vector<double>& y, const std::vector<int>& group, double rounding_squared);

// The estimates of a trait pass between the programs as four-byte floats. Every estimate a report
// prints as more than 0 exceeds the trait's resolution (rule 4), so a trait is analysed only while
// its resolution lies well inside the normal range of a float, where a float carries seven digits:
// 16 times FLT_MIN (about 1.9e-37). What floats hold below that range is then off by less than a
// hundredth of a unit of the seventh digit of any printed estimate. A trait below it is refused by
// name (fail_trait_too_small), before anything is written.
inline constexpr double smallest_resolution = 16.0 * 1.17549435082228750797e-38;
inline bool resolution_carried(double resolution) { return resolution >= smallest_resolution; }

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
