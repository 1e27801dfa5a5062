// The console and report texts that more than one analysis family prints (the diallel, seed, trial
// and conditional programs, and their shared frame), in English and Chinese (UTF-8). Each family's
// own texts are in its texts.h. Format strings keep the system's own spelling; a text without a
// Chinese twin repeats the English.
#pragma once

#include "platform/language.h"

namespace verdane::analysis::texts {

// Start-up and file messages (standard error unless said).
extern const Text cannot_open_data;      // "Can't Open This Data File. Quit Analysis! "
extern const Text cannot_open_design;    // "Can't Open *.mat File. Quit Analysis! "
extern const Text cannot_open_traits;    // "Can't Open *.dat File. Quit Analysis! "
extern const Text cannot_open_matrix;    // "Can't Open Matrix File. Quit Analysis! "
extern const Text cannot_open_var;       // "Can't Open Var File. Quit Analysis! "
extern const Text cannot_open_parameters;
extern const Text parameter_missing;     // "%s: line %d (%s) is missing"
extern const Text parameter_bad;
extern const Text parameter_range;       // "%s, line %d (%s) is %d; it must be %s"         // "%s: line %d (%s) is not a whole number: \"%s\""
extern const Text cannot_write_report;
extern const Text total_size;            // "\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n"
extern const Text jac_group;              // "Jac %d / %d": one progress line per jackknife sample
extern const Text trait_is;               // "\nTrait %d is %s. \n"
extern const Text first_last_values;      // "Y1 & Y%d = %g, %g\n"
extern const Text cor_pair;               // "Cor %d & %d, "

// Design checks (the faults mended by this suite).
extern const Text no_block_component;
extern const Text one_block;
extern const Text read_without_blocks;
extern const Text jackknife_number_bad;
extern const Text trait_names_missing;
extern const Text trait_data_missing;
extern const Text record_fields;        // "%s, line %ld: %d fields where the header has %d"
extern const Text trait_data_extra;
extern const Text trait_value_bad;
extern const Text trait_value_too_large;
extern const Text trait_values_too_small;  // a resolution below what the hand-over floats carry  // a value whose square alone leaves the float range, by line and field
extern const Text trait_values_too_large;
extern const Text handover_short;
extern const Text data_is_output;         // "The data file %s has the name of a file that this program writes (%s)..."
extern const Text data_design_mismatch;   // "Data file %s, %s; ..."
extern const Text data_codes_bad;         // "Data file %s, line %ld: design code \"%s\" ..."
extern const Text data_fields_count;      // "Data file %s, line %ld: %d fields ..."
extern const Text handover_foreign;       // "%s does not belong to this run: %s. ..."
extern const Text conditional_foreign;    // "The file %s is not conditional data of the %s kind from %s data ..."
extern const Text conditional_target;     // "The file %s: column %s is not conditioned for %s ..."
extern const Text kind_step;              // "step"
extern const Text kind_final;             // "final"
extern const Text handover_not_finite;    // "%s: value %lld is not a finite number ..."
extern const Text handover_out_of_range;  // "%s: value %lld is %g, beyond ..."
extern const Text traits_file_too_large;  // "Trait file %s: the values of trait %d are too large or too small ..."

// Traits without variation beyond the environment means: not analysed, said on the console and
// in the report.
extern const Text trait_not_analysed;     // console: "\nTrait %d is %s: ..."
extern const Text trait_no_variation;     // report, after the trait heading
extern const Text pair_no_variation;      // report, after the pair heading: "%s" the trait

// Report header.
extern const Text count_block_var;
extern const Text count_block_cov;
extern const Text date_line;              // "Date and Time for Analysis: %s\n" (the time ends with "\n")
extern const Text jackknife_block;        // English in both languages
extern const Text jackknife_cell_cov;     // no Chinese line: zh is empty
extern const Text method_lup;
extern const Text method_aup;
extern const Text legend_1;
extern const Text legend_2;

// Sections and closing.
extern const Text trait_heading;          // "\n\n Diallel Analysis of Trait, %s\n"
extern const Text pair_heading;           // "\n Covariances and Correlations Between, %s, , &, %s:\n"
extern const Text time_used;              // "\n Time Used (Hour) = %f \n"
extern const Text completed;              // "\n Analysis Is Completed.\n Results Are Stored In File %s.\n" (the file's name)
extern const Text not_testable;
extern const Text correlation_not_available;  // a correlation of a variance at or below resolution

// Variance report.
extern const Text var_ratio_header;
extern const Text proportion_ratio_header;    // proportions tested by their components' variance-ratio test
extern const Text heritability_ratio_header;  // heritabilities tested by the ratio test of their numerators
extern const Text var_line;               // "(%d): %s Var, %g, %g, %.3g, "
extern const Text var_line_untestable;    // "(%d): %s Var, %g, "
extern const Text pheno_line;             // "(%d): Var(Pheno.), %g, %g, %.3g,"
extern const Text pheno_line_untestable;
extern const Text proportion_line;        // "(%d): %s Var/Vp, %g, %g, %.3g, "
extern const Text proportion_line_untestable;
extern const Text heritability_line;      // "(%d): Heritability(%s), %g, %g, %.3g, "
extern const Text heritability_line_untestable;
extern const Text heritability_line_last;  // "(%d): Heritability(%s), %g, %g, %.3g,"
extern const Text predictor_header;
extern const Text random_effect_line;     // "\n\n(%d): Random Effect is %s Effects \n"
extern const Text no_significant_effects; // "No Significant Effects.\n\n"
extern const Text fixed_effect_line;      // "Fixed Effect <%d>, %g\n"

// Covariance report.
extern const Text cov_header;
extern const Text cov_line;               // "%s Cov, %g, %g, %.3g, "
extern const Text cov_line_untestable;
extern const Text cov_total_header;
extern const Text cov_total_line;         // "Cov %d, %g, %g, %.3g, "
extern const Text cov_total_line_untestable;
extern const Text cor_header;
extern const Text cor_line;               // "%s Cor, %f, %g, %.3g, "
extern const Text cor_line_untestable;
extern const Text cor_total_header;
extern const Text cor_total_line;         // "Cor %d, %f, %g, %.3g, "
extern const Text cor_total_line_untestable;

}  // namespace verdane::analysis::texts
