// Data-file templates that a generator writes, from console answers, when its data file is missing.
#pragma once

#include "platform/output.h"

namespace verdane::gen {

// The most records a template may plan: beyond this no analysis of the suite can hold the design.
inline constexpr long long kMaxTemplateRecords = 1'000'000;

// Both writers refuse, before writing anything, counts below 1, parent ranges that are empty or
// start below 1, and plans of more than kMaxTemplateRecords records.

// With generations: asks for environments, female and male ranges, generations and blocks, then
// writes the header "Year  Female  Male  Cross  Block" and one blank-separated row per parent,
// cross, generation and block in every environment (no trait columns).
void write_design_template(OutputFile& out);

// Without generations: asks for environments, female and male ranges and blocks, then writes one
// comma-separated row per parent and single cross and block in every environment (no header, no
// trait columns).
void write_cross_template(OutputFile& out);

}  // namespace verdane::gen
