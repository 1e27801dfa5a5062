// Console texts of the trial, cluster and QTL generators. Only the missing-file question and the
// closing lines have Chinese twins (shared with the agronomy generators); every other text here
// is English in both languages.
#pragma once

#include "generators/agronomy/frame/texts.h"
#include "platform/language.h"

namespace verdane::gen::trial_texts {

inline constexpr const char* last_reading = "\n Last Reading V=%d, Y=%d, L=%d, T=%d, B=%d\n Total # is %d\n";
inline constexpr const char* fixed_effect_prompt = "Fix Effect Value (Genotype): %d   ";
inline constexpr const char* variance_prompt = " Var <%d> =  ";
inline constexpr const char* residual_prompt = " Var <ml> =  ";
inline constexpr const char* drop_before = " <%d>: %lld ";
inline constexpr const char* drop_after = " to %d ;";
inline constexpr const char* table_count = "%s = %d\n";

inline constexpr const char* cannot_open_data = "Can't Open This Data File. Quit Analysis! ";
inline constexpr const char* cannot_open_mat = "Can't Open Mat File. Quit Analysis! ";
inline constexpr const char* cannot_open_mat_rand = "Can't Open *.mat File. Quit Analysis! ";
inline constexpr const char* cannot_open_dat = "Can't Open File DAT For. Quit Analysis! ";
inline constexpr const char* cannot_open_dat_rand = "Can't Open *.dat File. Quit Analysis! ";
inline constexpr const char* no_such_case = "NO SUCH case!";
inline constexpr const char* no_such_case_exit = "No such case. exit program.";

// Variety-trial template prompts (English in both languages).
inline constexpr const char* template_varieties = "\n Input Numbers for Variety.  ";
inline constexpr const char* template_years = "\n Input Number for Year.  ";
inline constexpr const char* template_locations = "\n Input Numbers for Location.  ";
inline constexpr const char* template_treatments = "\n Input Number for Treatments.  ";
inline constexpr const char* template_blocks = "\n Input Number for Blocks.  ";
inline constexpr const char* template_header = "Var Year Loca Blk Trait\n";
inline constexpr const char* template_header_treatments = "Var Year Loca Trt Blk Trait\n";

}  // namespace verdane::gen::trial_texts
