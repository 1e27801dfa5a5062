// Every console, error and report text of the microarray program (English only), in one place.
#pragma once

#include <string_view>

namespace verdane::microarray::texts {

using T = std::string_view;

// Files of a run: working files and "name.txt" in the working directory, the reports beside the
// data file (the data path with these extensions).
inline constexpr T name_file = "name.txt";
// Holds the output of the gene filter; it is committed before the full model starts and is not
// removed at the end of the run.
inline constexpr T tprob_file = "tprob.txt";
inline constexpr T trait_file = "trait.tmp";
inline constexpr T rep_file = "rep.tmp";
inline constexpr T level_file = "fixID.tmp";
// Passed to sibling() together with the data path; the dot is part of the extension.
inline constexpr T main_report_extension = ".mout";
inline constexpr T effects_table_extension = ".eft";

// Console progress.
inline constexpr T reading_data =
    "Now reading the data file, the required time depend on the size of your data file. Please wait for a while";
inline constexpr T filter_gene = "Filter gene ";
// The fragments carry the blanks around the number between them: with 120 genes the console shows
// "total 120 genes".
inline constexpr T total = "total ";
inline constexpr T genes = " genes";
inline constexpr T filter_time = "Total time used in filterring genes: ";
inline constexpr T seconds = "seconds";
// The number of observations is printed between this text and full_model_running, on one line.
inline constexpr T observations = "The number of observations is: ";
inline constexpr T full_model_running = ", now full model now is running";
// Console counterpart of no_gene_selected, which goes to the main report.
inline constexpr T no_gene_running = "No gene is selected, the full model is not fitted.";
inline constexpr T jackknife_sampling = "Jackknife sampling (";
inline constexpr T jackknife_time = "Time used in jackknife sampling cycles: ";
inline constexpr T program_time = "Total time used in program running: ";
inline constexpr T constant_genes_head = "Warning: ";
inline constexpr T constant_genes_tail =
    " gene(s) have values without variation beyond their mean and array effects (at rounding level); they are "
    "not testable and not selected";

// The design fitted to the data (console and main report).
inline constexpr T one_dye_head = "Note: the data hold a single dye (";
// Closes the bracket that one_dye_head opens, so the two texts have to be changed together.
inline constexpr T one_dye_tail = "), so the dye is no factor of the model: it runs as a design without dye-swap.";
inline constexpr T one_value_per_array =
    "Note: every array holds at most one value of each gene, so a gene's array effect cannot be told from its "
    "residual: the model runs without an array effect (the array main effect of the full model remains).";

// Fatal errors.
inline constexpr T no_replication =
    "\nError: There is no replication, you could not jacknife by replication. Please jacknife by array.";
inline constexpr T cant_open = "Can't open the file";
// Given to fail() when a std::bad_alloc reaches run_microarray, from whichever stage of the run.
inline constexpr T allocation_failed = "\nError: Dynamic allocation failed";
// The next two texts continue this sentence; their blanks at both ends leave room for a name on
// either side.
inline constexpr T parameter_file = "Error: parameter file ";
inline constexpr T parameter_missing = " is missing the value of ";
inline constexpr T parameter_bad = " holds a bad value of ";
// Starts with a colon, like the next two texts and no_record, so the place of the error has to be
// put in front.
inline constexpr T short_record = ": a record needs 7 fields (gene, array, factor 1, factor 2, dye, replication, value), found ";
inline constexpr T bad_replication = ": the replication number must be a whole number of at least 1, found ";
// Ends with an open bracket, which the caller must close after adding the details.
inline constexpr T short_header = ": the header names fewer columns than the design uses (";
inline constexpr T own_file_head = "Error: the data file ";
inline constexpr T own_file_tail = " is also a file the program writes; rename the data file";
inline constexpr T no_record = ": no record with a gene and an expression value";
inline constexpr T values_too_large_head = "Error: the expression values of gene ";
// The limits apply to the sum of squares, not to the values: four values of 1e19 already give
// 4e38, above the upper limit.
inline constexpr T values_too_large_tail =
    " are too large or too small: the sum of their squares leaves the float range (1.2e-38 to 3.4e38). Rescale "
    "the values (for example take logarithms) and run again. Data file ";
// The pieces up to too_large_end form one message around four numbers: the observations, the
// megabytes needed, the megabytes offered and the single-gene level.
inline constexpr T too_large_head = "Error: the full model on the selected genes has ";
inline constexpr T too_large_middle = " observations and needs about ";
inline constexpr T too_large_memory = " MB of memory, more than the ";
inline constexpr T too_large_tail = " MB this computer offers. Choose a single-gene level stricter than ";
inline constexpr T too_large_end = " so that fewer genes are selected.";
inline constexpr T not_number_warning_head = "Warning: ";
// Leaves its bracket open for the place of the first such value.
inline constexpr T not_number_warning_tail = " expression value(s) that are not numbers were treated as missing (first at ";

// Main report.
inline constexpr T jackknife_method = "Jackknife sampling method: ";
// Written for design 4; it differs from jackknife_method only in the final blank, so a change of
// wording belongs in both.
inline constexpr T jackknife_method_tight = "Jackknife sampling method:";
// Completes the line begun by the method label when jackknife_kind is 1; any other kind takes
// replication_sampling.
inline constexpr T array_sampling = "array sampling \n";
inline constexpr T replication_sampling = "replication sampling \n";
inline constexpr T prediction_method = "Prediction method: Adjusted linear unbiased prediction\n";
inline constexpr T threshold = "The threshold for fiterring single gene is ";
// Names the levels before their division by the number of genes. They repeat the constants in
// report.cpp and must be kept equal to them.
inline constexpr T legend =
    "NS = Not significant; * = Significant at 0.05 level; ** = Significant at 0.01 level;*** = Significant at 0.005 "
    "level.";
// After the legend, with n selected genes: the levels the marks use, each divided by n.
inline constexpr T legend_divided = " Each level is divided by the number of selected genes, ";
// With 10 selected genes this and the next pieces read ": * = p <= 0.005, ** = p <= 0.001, *** = p
// <= 0.0005."
inline constexpr T legend_one_star = ": * = p <= ";
inline constexpr T legend_two_stars = ", ** = p <= ";
inline constexpr T legend_three_stars = ", *** = p <= ";
inline constexpr T legend_end = ".";
// Its four columns are the ones write_row fills: label, estimate, S.E. and p-value with the mark.
inline constexpr T variance_header = "Variance components\tEstimate\tS. E.\tP-value for One-tail t-test\n";
inline constexpr T residual = "residual";
// Ends in a tab because write_row puts nothing between the row's head and the estimate; mean does
// so for the same reason.
inline constexpr T pheno = "Pheno.\t";
inline constexpr T proportion_header = "Proportion of Var(G)/Var(T)\tEstimate\tS. E.\tP-value for One-tail t-test\n";
// The row of a confounded component spells out the same words in report.cpp without the tab, so
// both places must agree.
inline constexpr T proportion_suffix = "  Var/Vp\t";
inline constexpr T fixed_effect = "fixed effect : LSE method\n";
// The effects of the genes are tested both ways (an effect may be of either sign): the header says so.
inline constexpr T fixed_header_tail = "\tEstimate\tS. E.\tP-value for Two-tail t-test\n";
inline constexpr T mean = "mean\t";
inline constexpr T predictor_header = "Genetic Predictor\tEstimate\tS. E.\tP-value  for Two-tail t-test\n";
inline constexpr T random_effect = "Random Effect is ";
inline constexpr T effect = " effect";
// Followed by the count in either form of the main report; without a selected gene that is 0.
inline constexpr T selected_total = "The total number of selected genes is ";
inline constexpr T no_gene_selected = "No gene is selected at this threshold; the full model is not fitted.\n";
// Joins names in component labels. The titles of the gene table use a bare "*" instead.
inline constexpr T combine = " * ";
inline constexpr T not_testable = "not testable";

// Significance marks: three stars, two stars, one star, not significant.
struct MarkSet {
  // The sets below are filled by position, so this order must stay: strongest mark first, "not
  // significant" last.
  T three, two, one, none;
};
// The tab gives the mark its own column, and the blanks pad each mark to four characters.
inline constexpr MarkSet table_marks{"\t*** ", "\t**  ", "\t*   ", "\tNS  "};
inline constexpr MarkSet gene_marks{"\t***", "\t** ", "\t*", "\tNS "};
// No padding here, since the tab or line end after the cell is written by the gene table itself.
inline constexpr MarkSet cell_marks{"\t***", "\t**", "\t*", "\tNS"};
// The component rows of the two-factor dye-swap report.
inline constexpr MarkSet table_marks_spaced{" *** ", "\t**  ", "\t*   ", "\tNS  "};

}  // namespace verdane::microarray::texts
