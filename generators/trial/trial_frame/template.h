// The variety-trial data-file template, written from console answers when the data file of
// gen_trial_factorial or gen_popclass is missing.
#pragma once

#include <cstdio>

#include "platform/output.h"

namespace verdane::gen {

// Asks for the numbers of varieties, years, locations, (with_treatments) treatments and blocks,
// the prompts shown on `prompts`, then writes the header and one record per variety, year,
// location, treatment and block (block innermost) whose single trait is the running number.
void write_trial_template(OutputFile& out, bool with_treatments, std::FILE* prompts);

}  // namespace verdane::gen
