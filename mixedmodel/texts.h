// The texts of the core library, in one place (Chinese as UTF-8).
#pragma once

#include <string_view>

#include "platform/language.h"

namespace verdane::core_texts {

// Lines of fatal_error_exit after the message.
inline constexpr std::string_view too_big_en = "\n You Data Is Too Big for Runing in DOS System.\n";
inline constexpr std::string_view win32_or_unix_en = "\n You Should Analyze the Data in Win32 or UNIX System.\n";
inline constexpr std::string_view win32_or_unix_two_blanks_en =
    "\n You Should Analyze the Data in Win32 or  UNIX System.\n";
inline constexpr std::string_view unix_only_en = "\n You Should Analyze the Data in UNIX System.\n";
inline constexpr std::string_view exiting_en = "...Now Exiting to System...\n";

inline constexpr std::string_view too_big_zh = "\n您的数据太大了, 无法在DOS系统中分析!\n";
inline constexpr std::string_view use_unix_zh = "\n您需要在UNIX系统中运行统计分析软件!\n";
inline constexpr std::string_view exiting_zh = "...无法执行软件. 退回DOS系统...\n";
inline constexpr std::string_view too_big_trial_single_zh = "\n您的数据太大了, 无法在DOS系统中运用XTRM02.EXE分析!\n";
inline constexpr std::string_view use_unix_trial_single_zh = "\n您需要运行XTRM03.EXE或在UNIX系统中运行统计分析软件!\n";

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
