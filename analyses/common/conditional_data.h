// Conditional data files ("<stem>.COS", "<stem>.COF") as the analysis programs read them: the
// design columns of the generator's data, then the first trait and one column per retained pair.
// A pair left out by the conditional program has no column, so such a file may hold fewer trait
// columns than the design file declares: its readers take the trait count from its own header.
#pragma once

#include <string_view>

namespace verdane::analysis {

// Whether a data path names a conditional data file (".COS" or ".COF", any case).
bool is_conditional_file(std::string_view path);

}  // namespace verdane::analysis
