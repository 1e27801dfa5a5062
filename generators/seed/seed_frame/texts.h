// Console texts of the seed generators that the agronomy generators do not share. Only the closing
// lines have Chinese twins.
#pragma once

#include "platform/language.h"

namespace verdane::gen::seed_texts {

// "\n Analysis Is Completed.\n " with the Chinese line without a trailing blank.
extern const Text completed;

inline constexpr const char* variance_count = "Input Value for %d  Variances. \n";
inline constexpr const char* f1_unpaired = " F1(%d*%d) need to be deleted\n";
inline constexpr const char* f1_unpaired_in = " F1(%d*%d) in %d need to be deleted\n";

}  // namespace verdane::gen::seed_texts
