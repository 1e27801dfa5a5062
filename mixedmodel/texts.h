// The texts of the core library, in one place (Chinese as UTF-8).
#pragma once

#include <string_view>

#include "platform/language.h"

namespace verdane::core_texts {

// Significance marks: not significant, S+, S*, S**, and the text of a test without p-value.
struct MarkTexts {
  std::string_view ns, plus, star, double_star, not_testable;
};
inline constexpr MarkTexts seed_het_marks{" NS, ", " S +,", " S *,", " S **,", " NT, "};
inline constexpr MarkTexts diallel_het_marks{" NS, ", " S+, ", " S*, ", " S**, ", " NT, "};
inline constexpr MarkTexts spaced_line_marks{" NS \n", " S +\n", " S *\n", " S **\n", " NT \n"};
inline constexpr MarkTexts plain_line_marks{" NS \n", " S+\n", " S*\n", " S**\n", " NT \n"};
inline constexpr MarkTexts tight_line_marks{" NS\n", " S+\n", " S*\n", " S**\n", " NT\n"};

}  // namespace verdane::core_texts
