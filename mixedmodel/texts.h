// The texts of the core library, in one place (Chinese as UTF-8).
#pragma once

#include <string_view>

#include "platform/language.h"

namespace verdane::core_texts {

// Generalized inverse.
inline constexpr std::string_view svd_no_convergence = "No convergence in 30 SVDCMP iterations";
inline constexpr const char* svd_negative_format = "Eigenvalue Value is Negative (%g) for %d.\n";
inline constexpr const char* latent_record_format = "%d: %f\t";
inline constexpr std::string_view mat_done = "Mat Done! \n";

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
