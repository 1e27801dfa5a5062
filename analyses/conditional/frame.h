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
#include "mixedmodel/design_file.h"
#include "mixedmodel/engine.h"
#include "mixedmodel/profile.h"

namespace verdane::conditional {

// How the pair estimates are formed.
enum class PairRule {
  diallel,  // float sums; variance pass clips every negative value; a zero residual is 0.05 x the rest
  qtl,      // double sums; variance pass clips every negative value
  seed,     // double sums; variance pass clips factors 1..R-1 only (factor R, the covariance
            // components and the residual keep their sign); covariance components in V^ and C^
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

// The estimates of one pass from q[1..m] and S^-[1..m][1..m] (row-major, 1-based with a zero
// row and column), with the rule's precision, clipping and residual rule.
// R is the number of factors (components R+1..m-1 are covariance components).
std::vector<double> solve_pair_pass(const std::vector<double>& s_inverse, const std::vector<double>& q, int m,
                                    int R, PairRule rule, bool variance_pass);

// The main residual guard: a residual at or below 0 becomes 0.0001 x the sum of the R factor
// estimates. Returns false when the residual is still not positive (the pair cannot be used).
bool guard_residual(std::vector<double>& theta, int m, int R);

// The covariance components of a seed design: none without the flag; else, with one environment,
// 2 (fewer than 6 non-block factors) or 6, and with more environments 4 (fewer than 12) or 12,
// each pairing two factors of equal level count (level l of one with level l of the other).
// model_code 2 counts as 0. Fails with a message when the design cannot carry the pairs.
CovariancePairTable seed_covariance_pairs(const SparseDesign& design, int model_code, int block_flag,
                                          bool with_covariances, const std::string& design_path, int language);

// Q^ := (V^ + theta u v')^-1 for every level pair (u of factor a, v of factor b) by the
// Sherman-Morrison formula, with Q^ = V^-1 in eng.ws.Q (double sums).
void update_q_inverse_covariance(MinqueEngine& eng, int a, int b, double theta);

// dsum += phi U_a (U_b' x), level l of a meeting level l of b.
template <class Acc>
void add_covariance_product(const SparseDesign& design, int a, int b, double phi, const std::vector<Acc>& x,
                            std::vector<Acc>& dsum);

// Whether y[1..N] has no variation beyond the environment means of the design and, when its last
// factor is the block component, the block means, beyond rounding level (the analyses' one rule
// for a trait without variation): such a trait conditions nothing and has nothing to estimate.
bool no_variation_within_environments(const std::vector<float>& y, const SparseDesign& design,
                                      bool last_factor_is_block);

// The two passes of a pair made consistent: a factor variance of the condition at or below its
// resolution is 0, and wherever the condition's variance of a component is 0 (set to 0 by the
// variance pass or here; for a covariance between factors, either factor's) the pair component
// of the covariance pass is 0 too.
void align_pair_passes(std::vector<double>& variance, std::vector<double>& covariance, int R,
                       const CovariancePairTable& pairs, double resolution);

// The conditional values y_t - d of a pair, with Q^ = V^-1 of the conditioning trait already in
// eng.ws.Q: y1 centred within environments, x = Q^ y1, d = sum_f phi_f U_f U_f' x
// + sum_j phi_(R+j) (U_a U_b' + U_b U_a') x + phi_m x over the engine's covariance pairs.
// Sums in float (diallel, seed) or double (QTL).
std::vector<double> conditional_values(const MinqueEngine& eng, const std::vector<float>& condition,
                                       const std::vector<float>& target, const std::vector<double>& phi,
                                       PairRule rule);

// The data file read against its design: codes, trait names and values in record order. A QTL
// data file ends its header and records with a ";" token. Every record must have the header's
// fields; a code must be a whole number and a value a finite number.
struct DataTable {
  std::vector<std::string> design_names;
  std::vector<std::string> trait_names;
  std::vector<std::vector<int>> codes;     // [record 0..N-1][0..D-1]
  std::vector<std::vector<float>> traits;  // [trait 0..T-1][1..N], element 0 unused
};
DataTable read_data_table(const std::string& path, const std::string& design_path, const DesignFile& design, bool qtl,
                          int language);

// Scratch rows in the working directory: removed at the end, and when the run fails.
void open_scratch(MinqueEngine& eng, int slot, const std::string& name, int language);
void remove_scratch(MinqueEngine& eng, int slot);

// The whole run of a conditional program; returns the exit status.
int run_conditional_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::conditional
