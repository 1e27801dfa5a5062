// The main report ("<stem>.mout") and the effects table ("<stem>.eft") of the microarray program.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/microarray/analysis.h"
#include "tools/microarray/frame.h"
#include "tools/microarray/texts.h"

namespace verdane::microarray {

// The mark of p among n selected genes: the levels 0.005, 0.01 and 0.05 are divided by n.
std::string_view significance_mark(double p, int n, const texts::MarkSet& marks);

// Labels of the full model's components 1..mf (residual last), from the data file's header.
std::vector<std::string> component_labels(const Design& design, const std::vector<std::string>& header);

// Writes both reports beside the data file; with no selected gene (result == nullptr) the main
// report says so and the effects table holds its header only.
void write_results(const MicroarrayParameters& parameters, const Design& design,
                   const std::vector<std::string>& header, const FullModelResult* result, std::time_t stamp);

}  // namespace verdane::microarray
