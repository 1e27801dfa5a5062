// The console and report texts of the diallel analysis programs alone, in English and Chinese
// (UTF-8); the texts they share with the other families are in analyses/common/texts.h. Format
// strings keep the system's own spelling; a text without a Chinese twin repeats the English.
#pragma once

#include "platform/language.h"

namespace verdane::diallel::texts {

// Start-up and file messages (standard error unless said).
extern const Text run_variance_first;    // second line of fit_cov_diallel_raw
extern const Text total_size_cov_raw;    // "... Random factor =%d\n"
extern const Text file_opened_rw;        // "\n File oppened for %d ( write & read )  file.\n"
extern const Text file_opened_w;         // "\n File oppened for %d ( write )  file \n"
extern const Text file_created;          // "\n File can't be oppened for read file %d  \n"
extern const Text simulation_prompt_cov;  // "\n\n Number of Iterations for Simulation ="
extern const Text simulation_prompt_het;  // "\n\n Input Iteration Number for Simulation = "
extern const Text jac_environment_block;  // "Jac for environment %d and block %d\n"
extern const Text jac_location_block;     // "Jac for location %d and block %d\n"
extern const Text trait_is_cell_het;      // " Trait %d is %s. \n"

// Design checks (the faults mended by this suite).
extern const Text too_few_samples;
extern const Text handover_mismatch;      // "%s does not belong to this design ..."
extern const Text crosses_layout;
extern const Text parents_without_records;
extern const Text no_dominance;
extern const Text ge_crosses_layout;
extern const Text design_no_traits;       // "Design file %s declares no trait ..."

// Report header.
extern const Text banner_var;  // "%s": the program's name, as in every banner
extern const Text banner_contrib;
extern const Text banner_cov_cell;
extern const Text jackknife_cell_groups;  // the variance programs on cell means: samples leave out groups of cells
extern const Text jackknife_cell_het;

// Sections and closing.
extern const Text not_testable_value;  // a value that is not a number, with its fields           // replaces S.E., P-value and mark of a test that cannot be made

// Variance report.
extern const Text var_header;
extern const Text het_var_ratio_header;

// Heterosis report.
extern const Text het_heading;            // "\n Heterosis Analysis of Trait, %s, for with total mean =, %s\n\n"
extern const Text het_prediction_with;
extern const Text het_effects_aa;
extern const Text het_effects_ad;
extern const Text het_ge_heads;           // " No., Cross, "
extern const Text het_ge_head;            // " %s(GE), S.E., P-value, Signif.,"
extern const Text het_g_head;             // " %s(G), S.E., P-value, Signif.,"
extern const Text het_env_mean;           // "Mean for Env., Cross No.= %d , "
extern const Text het_env_mean_last;      // "Mean for Env. , Cross No.= %d , "
extern const Text het_ge_cross;           // "Cross %d <E%d>,  <%d * %d>, "
extern const Text het_g_cross;            // "Cross %d,  <%d * %d>,"
extern const Text het_over_mean;          // "\n\n Significance of F1 or F2 is over Population Mean %s\n"
extern const Text het_means_over;         // "\n Significance of Heterosis is over Population Mean %s\n\n"

// Component labels: long labels (report tables), Chinese twins.
extern const Text label_additive, label_dominance, label_add_add, label_add_env, label_dom_env,
    label_aa_env, label_sex_linked, label_maternal_additive, label_maternal_dominance, label_maternal,
    label_cytoplasm, label_maternal_blank, label_paternal, label_cyt_env, label_mat_env, label_pat_env,
    label_sex_env, label_mat_add_env, label_mat_dom_env,
    label_residual, label_block, label_genotype, label_genotype_single, label_genotype_env, label_env;

}  // namespace verdane::diallel::texts
