// What a trial design leaves to estimate beyond its fixed effects, and the refusal of a design that
// leaves nothing.
#pragma once

#include <string>

#include "mixedmodel/column_space.h"

namespace verdane::trial {

// The records less the rank of the fixed effects' columns.
int degrees_beyond_fixed_fit(const CrossProducts& products);

// Stops the program, naming the data file, its records and the degrees of freedom, when the design
// leaves nothing to estimate: no degree of freedom beyond the fixed effects or, with a set-up, no
// component and no sum of confounded components estimable.
void refuse_nothing_estimable(int degrees, const MinqueSetup* setup, const std::string& data_path, int records,
                              int language);

}  // namespace verdane::trial
