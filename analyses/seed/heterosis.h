// Heterosis of seed traits: the genotypic value, the heterosis over the mid-parent and over the
// female parent of every cross (and of every cross entry by environment) from the predictions,
// the jackknife sums of the heterosis program and its report.
#pragma once

#include <array>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/seed/frame.h"

namespace verdane::seed {

// The five quantities of one cross, each by row: 0 the total, 1..np-1 the inner groups, then the
// cytoplasm and maternal groups (G, Hm, HmR) or the maternal group and the generations value
// (Hf, HfR).
enum Quantity { qG, qHm, qHmR, qHf, qHfR };

struct CrossHeterosis {
  int female = 0, male = 0, environment = 0;
  std::array<std::vector<double>, 5> value;
};

// The shape of the heterosis tables of a component set.
struct HeterosisShape {
  int d = 0;    // main genetic factors
  int np = 0;   // d / 2
  bool cytoplasm = false;
  int rows_g() const { return np + (cytoplasm ? 2 : 1); }  // rows 0..np(+1) of G, Hm, HmR
  int rows_f() const { return np + 2; }                    // rows 0..np+1 of Hf, HfR
};
HeterosisShape heterosis_shape(const SeedComponents& comp);

// The quantities of every cross of the dominance entries, from predictions p[column] (1-based
// columns of the whole design) and u = 1 / trait mean.
std::vector<CrossHeterosis> cross_heterosis(const SeedComponents& comp, const std::vector<double>& p, double u);
// The same for the cross entries by environment (several environments only).
std::vector<CrossHeterosis> environment_heterosis(const SeedComponents& comp, const std::vector<double>& p, double u);

struct HeterosisTableSums {
  // [quantity][row][cross]
  std::array<std::vector<std::vector<analysis::PseudoSum>>, 5> sum;
};

struct SeedHeterosisSums {
  std::vector<double> W;                // [0..m]
  std::vector<analysis::PseudoSum> S;  // [0..m+g]
  analysis::ComponentPseudoValues components;  // [1..m]: for the phenotypic sum of the printed components
  std::vector<int> contributing;       // [0..m+g]
  std::vector<double> PW;               // [1..columns of the genetic factors]
  std::vector<analysis::PseudoSum> PS;
  double MW = 0.0;  // n times the whole data's trait mean
  std::vector<analysis::PseudoSum> groups;  // the confounded groups' shares of the phenotypic variance
  // [0..m]: the whole data's variance-ratio tests, whose p-values the variance components' rows print.
  std::vector<std::optional<analysis::NullRatioTest>> ratio;
  // [1..C]: the whole data's model-based tests of the predicted effects, whose p-values the
  // predictor rows print; empty: the jackknife t test.
  std::vector<analysis::TTest> prediction;
  // The whole data's variance-ratio tests of seed_ratio_sums: the ratio entries' and the groups' p-values.
  std::vector<std::optional<analysis::NullRatioTest>> sum_ratio;
  int relative_runs = 0;  // samples whose trait mean is not 0 (their relative values count)
  bool whole_mean_zero = false;
  // The whole data's heterosis (the printed values): the effects of the factors whose estimate is
  // printed positive, about the whole data's trait mean.
  std::vector<CrossHeterosis> whole_crosses, whole_environments;
  double resolution = 0.0;  // the trait's: a run's factor enters its heterosis above it
  // [0..m]: each component's weight in the whole data's printed phenotypic variance (0 for a line
  // printed 0), which every sample's ratios keep.
  std::vector<double> printed_weights;
  HeterosisTableSums crosses, environments;
};

SeedHeterosisSums make_seed_heterosis_sums(const SeedComponents& comp);

// The whole-data half: t[0..m] as estimated (negative variances stay in W), predictions p[0..]
// by column, the trait mean, the trait's resolution.
void rescale_seed_het(SeedHeterosisSums& sums, const SeedComponents& comp, const std::vector<double>& t,
                      const std::vector<double>& p, double mean, int n, double resolution);
// One sample (k = n - 1): the pseudo-values of the components, ratio entries and predictions, and
// n H - k H_k of every heterosis value, H_k the sample's own heterosis
// (analysis::heterosis_effects: the effects of the factors it estimates positive, its own trait mean).
void accumulate_seed_het(SeedHeterosisSums& sums, const SeedComponents& comp, const std::vector<double>& t,
                         const std::vector<double>& p, double mean, int k);

// Trait t's section of the heterosis report.
void write_heterosis_report(SeedRun& run, const SeedHeterosisSums& sums, int n, int t);

}  // namespace verdane::seed
