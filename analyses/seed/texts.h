// The console and report texts of the seed analysis programs alone, in English and Chinese (UTF-8);
// the texts they share with the other families are in analyses/common/texts.h. Format strings keep
// the system's own spelling; a text without a Chinese twin repeats the English.
#pragma once

#include "platform/language.h"

namespace verdane::seed::texts {

// Start-up and file messages (standard error).
extern const Text trait_file_opened;    // "\n Trait File has been oppened ! \n"
extern const Text jac_location_block;   // "Jac for locations %d and blocks %d\n"
extern const Text trait_is_raw;         // "Trait %d is %s:  Y1=%g, Y%d =%g\n"
extern const Text trait_is_cell;        // "Trait %d is %s: Y1= %g, Y%d= %g\n"

// Design and data checks.
extern const Text no_genetic_component;
extern const Text blocks_disagree;
extern const Text covariance_partner_missing;
extern const Text covariance_levels_differ;
extern const Text cross_list_short;
extern const Text too_few_samples;
extern const Text too_few_blocks;
extern const Text no_traits;
extern const Text design_columns_bad;
extern const Text handover_mismatch;

// Report header.
extern const Text count_block;   // " \n Traits =, %d\n Variance components = , %d\n ..."
extern const Text banner_var_raw;  // "%s": the program's name, as in every banner
extern const Text banner_cell;
extern const Text method_lup;
extern const Text method_aup;
extern const Text jackknife_block;  // no Chinese line
extern const Text jackknife_cell;   // no Chinese line
extern const Text not_testable;      // in the place of S.E., p and the mark ending a line

// Variance report.
// The trait heading takes other arguments in each language: the number and the name in English,
// the name alone in Chinese.
extern const char* const trait_heading_en;  // "\nGenetic Analysis of %d Trait, %s\n"
extern const char* const trait_heading_zh;  // the name only
extern const Text var_comp_header;
extern const Text pheno_label;       // "Var(Phenotype)"
extern const Text heritability_header;
extern const Text general_broad;     // "General Heritability B(%s+%s), "
extern const Text general_narrow;    // "General Heritability N(%s), "
extern const Text interaction_broad;
extern const Text interaction_narrow;
extern const Text predictor_header;
extern const Text random_effect;     // "\n<%d>: Random Effect is %s\n"
extern const Text no_significant_effects;

}  // namespace verdane::seed::texts

namespace verdane::seed::texts {

// Covariance report (the table headings are the shared ones of analyses/common/texts.h).
extern const Text banner_cov_raw;
extern const Text cov_pair_heading;     // "\n Covariances and Correlations Between, %s &, %s:\n"
extern const Text cov_line;             // "%s Cov, %g, %g, %.3g, /%g,  "
extern const Text cov_line_untestable;  // "%s Cov, %g, , , /%g,  "
extern const Text cov_total_line;
extern const Text cov_total_line_untestable;
extern const Text cor_line;
extern const Text cor_line_untestable;
extern const Text cor_total_line;
extern const Text cor_total_line_untestable;

// Heterosis report.
extern const Text advance_header;
extern const Text general_advance;       // "General Genetic Advance(%s), "
extern const Text interaction_advance;
extern const Text het_predictor_header;
extern const Text het_heading;           // "\n Heterosis Analysis of Trait, %s, for F2 Seeds with total mean =, %s\n\n"
extern const Text het_heading_env;
extern const Text banner_het_raw;
extern const Text banner_contrib;
extern const Text not_available;         // a ratio of a zero mean, ending its line
extern const Text not_available_cell;    // a heterosis cell of a zero mean
extern const Text not_testable_cell;     // a heterosis cell without a jackknife variance

}  // namespace verdane::seed::texts

namespace verdane::seed::texts {

// Seed-agronomic covariance program (console and report).
extern const Text agro_no_maternal;         // a design without maternal components
extern const Text agro_partner_levels;      // a seed effect and its maternal partner of unequal level counts
extern const Text agro_no_pairs;            // no seed trait, or no agronomic trait
extern const Text agro_jackknife_finished;  // "\n\nJackknifing Is Finished.\n\n"
extern const Text agro_pair_done;           // "Cor %d & %d, "
extern const Text agro_pair_heading;        // "\n Covariances Between %s & %s:\n"
extern const Text agro_cov_header;          // "\n Covariances, Estimates,   S.E.,  P-value of Two Tail t-Test\n"
extern const Text agro_total_header;        // "\n Cov <1=Genotypic><2=Phenotypic>, ..."
extern const Text agro_not_available;       // a covariance that is not a finite number, ending its line

}  // namespace verdane::seed::texts
