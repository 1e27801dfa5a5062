// Heterosis of a diallel: the nine measures of every cross (and cross by environment) from the
// predicted effects, their jackknife sums, and the heterosis report section of one trait.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/diallel/frame.h"

namespace verdane::diallel {

inline constexpr int heterosis_rows = 9;
extern const char* const heterosis_labels[heterosis_rows + 1];  // [1..9]

// The results of one analysis run of a trait.
struct HeterosisRun {
  std::vector<double> est;   // [0..m]
  std::vector<double> pred;  // [0..C] predictions by whole-data column (block columns unused)
  double mean = 0.0;         // the run's trait mean
};

// The effects of one cross (i x j) that its measures are made of.
struct CrossEffects {
  double Ai = 0, Aj = 0, Dii = 0, Djj = 0, Dij = 0, AAii = 0, AAjj = 0, AAij = 0;
};
// The nine measures [1..9] of one cross with reference mean mu (rows 1 and 2 add mu when asked).
std::array<double, heterosis_rows + 1> heterosis_measures(const CrossEffects& e, double mu, bool with_mu);

// Measures of every cross: values[x][r], x = 0..X-1, r = 1..9.
using Measures = std::vector<std::array<double, heterosis_rows + 1>>;

// Where the effects of the crosses lie, checked once against the design.
struct CrossLayout {
  struct Cross {
    int female, male, k;  // the parents' codes; k: position in the dominance list (1-based)
    int fi = 0, mi = 0;   // the parents' places (their additive levels)
  };
  std::vector<Cross> crosses;
  struct GeEntry {
    int female, male, environment;
    bool homozygous;
    int cross;  // GE cross number (1-based) of a cross entry
    // Of a cross entry: the AE columns of its parents in its environment and the DE (and AAE)
    // columns of their homozygous entries, counted within the components (1-based).
    int ae_female = 0, ae_male = 0, de_female = 0, de_male = 0;
  };
  std::vector<GeEntry> ge;
  int ge_crosses = 0;
  int A = 1, D = 2, AA = 3;      // components
  int AE = 3, DE = 4, AAE = 6;   // components of the interactions
  int rows = 7;                  // measures reported
};

// Checks that the dominance list begins with one homozygous level per parent in the order of the
// parent codes,
// that in the environment dominance list every cross follows the homozygous entries of its
// parents in its environment, and that the lists fit their columns; fails with a message
// otherwise. The AE column of a parent in an environment is its entry in the environment
// additive list when the design file has one, else the next AE column in the order of the
// homozygous entries.
CrossLayout cross_layout(const DiallelRun& run);

// The cross-measure rules: p indexed by column (1..C), reference mean mu.
Measures cross_measures(const DiallelRun& run, const CrossLayout& cl, const std::vector<double>& p, double mu);
Measures ge_measures(const DiallelRun& run, const CrossLayout& cl, const std::vector<double>& p, double mu);

struct HeterosisSums {
  std::vector<double> W;  // [1..m]
  // The whole data's measures (the printed values), from the effects of the factors whose
  // estimate is printed positive and the whole data's trait mean.
  Measures whole_g, whole_ge;
  double resolution = 0.0;  // the trait's: a run's factor enters its heterosis above it
  double n_mu = 0.0;  // n times the whole data's mean
  // The whole data's trait mean: the predicted generations (rows 1 and 2 of the crosses) are summed about it, so
  // that their spread keeps its digits at any level of the trait.
  double level = 0.0;
  std::vector<analysis::PseudoSum> comp;  // [1..m]
  // The sums of the groups of components the whole data cannot tell apart (run.confounding).
  std::vector<analysis::PseudoSum> groups;
  std::vector<std::array<analysis::PseudoSum, heterosis_rows + 1>> g, ge;
  std::array<analysis::PseudoSum, heterosis_rows + 1> g_mean{};  // the mean over the crosses
  // [0..m]: the whole data's variance-ratio tests (analysis::ComponentRatioTests), whose p-values
  // the component lines print; empty: the jackknife t test.
  std::vector<std::optional<analysis::NullRatioTest>> ratio;
  // The whole data's variance-ratio tests of ratio_sums (variance.h): the confounded groups' sums.
  std::vector<std::optional<analysis::NullRatioTest>> sum_ratio;
};

// Rows 1 and 2 of a cross are predicted generations: they follow the trait's level.
inline bool is_generation_row(int row) { return row <= 2; }

// Zeroed sums; run.confounding must be set.
HeterosisSums make_heterosis_sums(const DiallelRun& run, const CrossLayout& cl);
// The whole-data half: W and the whole data's measures (resolution: the trait's).
void rescale_het_estimates(HeterosisSums& sums, const DiallelRun& run, const CrossLayout& cl, const HeterosisRun& whole,
                           int n, double resolution);
// One sample (k = n - 1): the components' pseudo-values, and the pseudo-values n M - k M_k of every measure, M_k the
// sample's own measures (analysis::heterosis_effects: the effects of the factors it estimates positive, its own
// trait mean).
void jackknife_accumulate_het(HeterosisSums& sums, const DiallelRun& run, const CrossLayout& cl,
                              const HeterosisRun& sample, int k);
void write_diallel_heterosis_report(DiallelRun& run, const CrossLayout& cl, const HeterosisSums& sums, int t, int n);

}  // namespace verdane::diallel
