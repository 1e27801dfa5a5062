// Every console text of the conditional, contribution and QTL programs, in English and Chinese
// (UTF-8). Format strings keep the system's own spelling; a text without a Chinese twin repeats
// the English.
#pragma once

#include "platform/language.h"

namespace verdane::conditional::texts {

// Files (standard error unless said).
extern const Text cannot_open_data;        // "Can't Open This Data File. Quit Analysis! "
extern const Text cannot_open_design;      // "Can't Open *.mat File. Quit Analysis! "
extern const Text cannot_open_traits;      // "Can't Open *.dat File. Quit Analysis! "
extern const Text cannot_open_matrix;      // "Can't Open Matrix File. Quit Analysis! " (standard output)
extern const Text cannot_open_output;      // "Can't Open Cor File. Quit Analysis! "
extern const Text cannot_open_parameters;  // the parameter file is missing
extern const Text parameter_missing;
extern const Text parameter_bad;

// The data file against the design file.
extern const Text header_short;         // header with fewer names than design columns + traits
extern const Text record_fields;        // a record whose field count differs from the header's
extern const Text code_bad;             // a design code that is not a whole number
extern const Text value_bad;            // a trait value that is not a finite number
extern const Text value_too_large;      // a trait value whose square alone leaves the float range
extern const Text records_missing;      // fewer records than the design declares
extern const Text records_extra;        // more records than the design declares
extern const Text values_too_large;     // squares outside the float range
extern const Text environment_codes;    // records not grouped by environment as the design says
extern const Text no_traits;            // a design without traits (simulation set-up)
extern const Text step_bad;             // step number outside 1..T-1
extern const Text too_few_traits;       // fewer than two traits

// Progress and closing.
extern const Text estimation_pair;      // "\n  Estimation %d for %s|%s\n" (standard output)
extern const Text pair_degenerate;      // a pair left out: no variation of the conditioning trait
extern const Text pair_residual;        // a pair left out: no positive residual variance
extern const Text pair_singular;        // a pair left out: its estimated variance matrix is singular
extern const Text confounded_components;  // "%s": components the design cannot tell apart, joined by " + "
extern const Text confounded_cell;      // a ratio of such a component in the QTL ratio report
extern const Text factor_name;          // "Factor %d": a component without a label of its own
extern const Text residual_name;        // the residual component
extern const Text covariance_pairs;     // a seed design that cannot carry its covariance components
extern const Text completed;            // "\n Analysis Is Completed.\n Results Are Stored In File %s.\n" (the file's name)
extern const Text total_size;           // "\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n"
extern const Text last_entry;           // "\nUl = %d,  Uv = %g\n\n"
extern const Text data_rules;           // the data-file rules printed by cdn_qtl_final

// The contribution program.
extern const Text contribution_jackknife;     // J outside 1..N/2
// The data file the conditional data were made from (line 1 of the parameter file) against them.
extern const Text source_unreadable;          // it cannot be opened
extern const Text source_record_codes;        // a record with other design codes than the conditional file's
extern const Text source_records_extra;       // more records than the conditional file
extern const Text source_records_missing;     // fewer records than the conditional file
extern const Text contribution_header;        // "\n Contribution(1-V(f|t)/V(f)), ..."
extern const Text other_contribution_header;  // "\n Other Contribution(V(f|t)/V(f)), ..."
extern const Text contribution_line;          // "(%d): %s Var, %g, %g, %.3g, "
extern const Text contribution_line_untested; // "(%d): %s Var, %g, "
extern const Text contribution_line_se_only;   // "(%d): %s Var, %g, %g, " (no p-value)
extern const Text contribution_total_se_only;  // "(%d): Var(Pheno.), %g, %g," (no p-value)
extern const Text contribution_na;            // "(%d): %s Var, N/A, N/A, N/A,\n "
extern const Text contribution_total_na;      // "(%d): Var(Pheno.), N/A, N/A, N/A,\n"
extern const Text contributed_header;         // "\n\n Contributed Genetic Predictor, ..."
extern const Text contributed_effect;         // "\n\n(%d): Contributed Random Effect is %s Effects \n"
extern const Text heterosis_contrast;         // "Heterosis <Delta>,   %g, %g, %.3g,"
extern const Text linear_contrast;            // "Linear Contrast/SE,   %g, %g, %.3g,"
extern const Text heterosis_contrast_untestable;  // "Heterosis <Delta>,   %g, "
extern const Text linear_contrast_untestable;     // "Linear Contrast/SE,   %g, "
extern const Text contribution_no;            // "(%d): %s Var, NO, NO, NO,\n " (contrib_seed)
extern const Text contribution_total_no;      // "(%d): Var(Pheno.), NO, NO, NO,\n"
extern const Text contributed_effect_seed;    // "\n\n(%d): Contributed  Random Effect is %s Effects \n"
extern const Text scratch_open_failed;        // "Can't Open File For %s. Quit Analysis! "
extern const Text scratch_opened;             // "\n Trait File has been oppened ! \n"
extern const Text contrast_setting;           // "Seting Contrast Test of Major Effects.\n"
extern const Text contrast_announcement;      // "\n Linear Contrasing Test: \n" (report)
extern const Text contrast_instructions;      // "\n Input Coefficients for Each Variety: ..."
extern const Text variety_prompt;             // " Variety %d: "
extern const Text contrast_not_number;        // an answer that is not a finite number
extern const Text total_var;                  // "\n Total Var:\n "
extern const Text jac_var;                    // "\n Jac Var:\n "

// The QTL ratio program.
extern const Text qtl_factor_count;     // the design's factors do not match its block flag and environments
extern const Text qtl_lists_short;      // the genotype and cell lists after the columns are incomplete
extern const Text trait_no_variation;   // a trait without variation is left out
extern const Text cannot_write_report;  // the report cannot be created
extern const Text genetic_predictor;    // "\n\nGenetic Predictor \n"
extern const Text factor_heading;       // "\n\nFactor%d\t"
extern const Text ge_effect;            // "\nGE Effect\t"

}  // namespace verdane::conditional::texts

namespace verdane::conditional::texts {

// Variance report of the contribution programs: the headings of the proportions and heritabilities.

}  // namespace verdane::conditional::texts
