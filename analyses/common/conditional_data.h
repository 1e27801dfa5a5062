// Conditional data files ("<stem>.COS", "<stem>.COF") as the analysis programs read them: the
// design columns of the generator's data, then the first trait and one column per retained pair.
// A pair left out by the conditional program has no column, so such a file may hold fewer trait
// columns than the design file declares: its readers take the trait count from its own header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdane::analysis {

// Whether a data path names a conditional data file (".COS" or ".COF", any case).
bool is_conditional_file(std::string_view path);
// The kind of conditional data such a path names: "step" (".COS"), "final" (".COF"), else "".
std::string_view conditional_kind(std::string_view path);

// The rounding variance of the trait columns of a conditional data file (data_checks.h, rule 5),
// from the data file they were computed from (source_path, D design columns, then the traits its
// header names): for a column "<target>|<condition>" with values y[0..N-1],
//
//   step_target^2 + b^2 step_condition^2,
//
// the steps those traits are written with and b the slope of y_target - y on y_condition (how much
// of the condition's rounding the conditioning carries into the values). -1 for a column that is
// no pair (the first trait, copied as written) or whose sources cannot be read in full.
std::vector<double> conditional_rounding(const std::string& source_path, int D, const std::vector<std::string>& names,
                                         const std::vector<std::vector<double>>& values);

}  // namespace verdane::analysis
