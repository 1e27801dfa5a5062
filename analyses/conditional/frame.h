// The frame of the conditional data programs: the parameter file, the design, the data and trait
// files, one MINQUE set-up with every prior 1, and for every trait pair the variance components of
// the conditioning trait, the covariance components of the pair, the inverse variance matrix of
// the conditioning trait and the conditional values
//
//   y(t|k) = y_t - C_tk V_k^- (y_k - environment mean of y_k),
//
// written as a conditional data file. The programs differ only in their table entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analyses/conditional/conditional_file.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"

namespace verdane::conditional {

// How the pair estimates are formed.
enum class PairRule {
  diallel,  // variance pass clips every negative value; a zero residual is 0.05 x the rest
  qtl,      // variance pass clips every negative value
  seed,     // variance pass clips factors 1..R-1 only (factor R, the covariance components and
            // the residual keep their sign); covariance components in V^ and C^
};

struct ConditionalProgram {
  std::string_view name;
  Kind kind;
  Writer writer;
  PairRule rule;
  bool qtl_data;         // reads "<stem>.QTL" (design names kept, records end with ";")
  int step_line;         // parameter-file line of the step number (0: none)
  bool data_rules;       // prints the data-file rules first
  bool total_size_line;  // prints "Total size ..." after reading the design
  int covariance_line;   // parameter-file line of the covariance flag (0: no covariance components)
  bool last_entry_line;  // prints the last column entry of the design ("Ul = ..., Uv = ...")
};

const ConditionalProgram& conditional_program(std::string_view name);

// The family of data a writer's files hold: "seed", "diallel" or "qtl".
std::string_view conditional_family(Writer writer);

// One pair of a run: target t given condition k (1-based trait numbers).
struct TraitPair {
  int target = 0;
  int condition = 0;
};

// The pairs of a kind: step h gives (h+k | k), k = 1..T-h; final gives (T | k), k = 1..T-1.
std::vector<TraitPair> trait_pairs(Kind kind, int T, int h);

// The 2 x m table of one pair: row 1 the variance-pass estimates of the conditioning trait,
// row 2 the covariance-pass estimates of the pair ([1..m], element 0 unused).
struct PairEstimates {
  std::vector<double> variance;
  std::vector<double> covariance;
};

// The estimates [1..m] (element 0 unused) of one pass from the set-up's estimates [0..m-1], with
// the rule's clipping and residual rule. R is the number of factors (components R+1..m-1 are
// covariance components). Components the set-up cannot tell apart keep the values of the
// generalized inverse: no clipping, which would change the sum that is all the data determine.
std::vector<double> pair_pass(const std::vector<double>& estimates, const MinqueSetup& setup, int R, PairRule rule,
                              bool variance_pass);

// The main residual guard: a residual at or below 0 becomes 0.0001 x the sum of the R factor
// estimates. Returns false when the residual is still not positive (the pair cannot be used).
bool guard_residual(std::vector<double>& theta, int m, int R);

// The covariance components of a seed design: none without the flag; else, with one environment,
// 2 (fewer than 6 non-block factors) or 6, and with more environments 4 (fewer than 12) or 12,
// each pairing two factors of equal level count (level l of one with level l of the other).
// model_code 2 counts as 0. Fails with a message when the design cannot carry the pairs.
CovariancePairTable seed_covariance_pairs(const SparseDesign& design, int model_code, int block_flag,
                                          bool with_covariances, const std::string& design_path, int language);

// What the values of a trait, values[0..N-1] as read in double, resolve: whether the trait varies
// beyond its fixed cells (cells[1..N]) by more than the rounding of the digits its values are
// written with (a trait that does not conditions nothing, is conditioned on nothing and has nothing
// to estimate), and the resolution of its estimates, the larger of 1e-6 of its variance about the
// environment means (environments[1..N]) and what its digits leave unresolved. The data file's own
// digits decide, so a constant added to the values changes neither. A trait computed from others
// (a column of a conditional data file) has its rounding variance given instead (rounding >= 0,
// analysis::conditional_rounding): its own digits are those of the arithmetic.
struct TraitDigits {
  bool varies = true;
  double resolution = 0.0;
};
TraitDigits trait_digits(const std::vector<double>& values, const std::vector<int>& cells,
                         const std::vector<int>& environments, double rounding = -1.0);

// The two passes of a pair made consistent: a factor variance of the condition at or below its
// resolution is 0, and wherever the condition's variance of a component is 0 (set to 0 by the
// variance pass or here; for a covariance between factors, either factor's) the pair component
// of the covariance pass is 0 too.
void align_pair_passes(std::vector<double>& variance, std::vector<double>& covariance, int R,
                       const CovariancePairTable& pairs, double resolution);

// The conditional values y_t - C V^-1 (y_k - environment mean of y_k) of a pair over the records
// 0..N-1: V from the variance pass theta [1..m] of the condition, C from the covariance pass phi
// [1..m], both with the factors, covariance pairs and residual of the products' model. Empty when
// V is singular.
std::vector<double> conditional_values(const CrossProducts& products, const SparseDesign& design,
                                       const std::vector<double>& theta, const std::vector<double>& phi,
                                       const std::vector<double>& condition, const std::vector<double>& target);

// The names of the components of a conditional program's model (the core's order, residual last).
std::vector<std::string> component_names(const ConditionalProgram& program, const DesignFile& design,
                                         const ColumnModel& model, int language);

// Prints, for every group of components the design cannot tell apart, the line that names them.
void report_confounding(const MinqueSetup& setup, const std::vector<std::string>& names, int language);

// The data file read against its design: codes, trait names and values in record order. A QTL
// data file ends its header and records with a ";" token. Every record must have the header's
// fields; a code must be a whole number and a value a finite number.
struct DataTable {
  std::vector<std::string> design_names;
  std::vector<std::string> trait_names;
  std::vector<std::vector<int>> codes;     // [record 0..N-1][0..D-1]
  std::vector<std::vector<float>> traits;  // [trait 0..T-1][1..N], element 0 unused
  std::vector<std::vector<double>> values;  // [trait 0..T-1][0..N-1] as read, in double
  std::vector<std::string> texts;           // [0..N-1] the fields of trait `text_trait` as written
};
DataTable read_data_table(const std::string& path, const std::string& design_path, const DesignFile& design, bool qtl,
                          int language, int text_trait = -1);

// The fixed cells of the does-not-vary rule, [1..N] (element 0 unused): the environment and the
// block code of every record (blocks count as fixed for this rule, whether or not the design has a
// block component); in QTL data, whose environments and blocks are random factors of one fixed
// level, that level and the levels of the block component when the design has one.
std::vector<int> fixed_cells(const DataTable& data, const SparseDesign& design, bool qtl, bool last_factor_is_block);

// The whole run of a conditional program; returns the exit status.
int run_conditional_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::conditional
