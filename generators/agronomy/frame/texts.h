// Console texts of the agronomy and animal generators, English and Chinese. Only the missing-file
// question, the block question, the closing lines and the start banner have Chinese twins; every
// other generator text is English in both languages.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/language.h"

namespace verdane::gen::texts {

extern const Text file_opened;       // "\n File has been oppened ! \n"
extern const Text create_new_file;   // "\n File can't be oppened! \n Creat a new one? Y/N  "
extern const Text exit_no_file;      // fatal message when the answer is not Y
extern const Text block_question;    // the Sex generators' block question

// The closing text of a generator ends its line on the standard error stream.
inline void end_closing_line(std::string_view closing) {
  if (closing.empty() || closing.back() != '\n') std::fputc('\n', stderr);
}

// Closing lines.
extern const Text completed_space;    // gen_add_dom, gen_add_dom_env
extern const Text completed_matrix;   // gen_add_dom_mat, gen_add_dom_mat_env
extern const Text completed_results;  // "... Results Are Stored In File %s.\n" (the file's name)
extern const Text completed_bare;     // gen_add_dom_epi, gen_add_dom_epi_env (no Chinese line)

// Start banners (printed on the standard error stream).
extern const Text banner_five_columns;
extern const Text banner_six_columns;

// Console texts without a Chinese twin (printf formats).
inline constexpr const char* last_reading_five = "\n Last Reading %d, %d, %d, %d, %d\n Total # is %d\n";
inline constexpr const char* last_reading_six = "\n Last Reading %d, %d, %d, %d, %d, %d\n Total # is %d\n";
inline constexpr const char* fixed_effect_prompt = "Fix Effect Value (Env.): %d   ";
inline constexpr const char* variance_prompt = " Var <%d> =  ";
inline constexpr const char* residual_prompt_ml = " Var <ml> =  ";
inline constexpr const char* residual_prompt_error = " Var <Error> =  ";
inline constexpr const char* random_term = "Random Term = %d\n";
inline constexpr const char* drop_before = " <%d>: %lld ";
inline constexpr const char* drop_after = " to %d ;";
inline constexpr const char* pair_echo = "%d,%d; ";
inline constexpr const char* location_heading = "\nLocation or Year < %d >:\n";
inline constexpr const char* no_such_case = "NO SUCH case!";
inline constexpr const char* no_such_case_exit = "No such case. exit program.";

// Template prompts (English in both languages).
inline constexpr const char* template_environments = "\n Input Number for Env.  ";
inline constexpr const char* design_template_female = "\n Input First, Last Numbers for Female Parent. ";
inline constexpr const char* design_template_male = "\n Input First, Last Numbers for Male Parent.   ";
inline constexpr const char* design_template_generations = "\n Input Number of Generations. ";
inline constexpr const char* cross_template_female = "\n Input First, Last Numbers for Female Parent.   ";
inline constexpr const char* cross_template_male = "\n Input First, Last Numbers for Male Parent.     ";
inline constexpr const char* template_blocks = "\n Input Number for Blocks. ";
inline constexpr const char* design_template_header = "Year  Female  Male  Cross  Block\n";

}  // namespace verdane::gen::texts
