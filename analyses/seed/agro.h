// fit_cov_seed_agro: covariances between seed traits and agronomic traits of one data file. The
// first s traits are seed traits, the others agronomic traits; every seed trait is paired with every
// agronomic trait. Each seed effect (direct, embryo or endosperm) carries in its own place the
// covariance of that effect with its maternal partner, estimated by MINQUE(1) on the column-space
// core in double; standard errors come from a jackknife over groups of J consecutive records.
// Components the design cannot tell apart are named and get no estimate of their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analyses/common/chosen_components.h"
#include "analyses/common/jackknife.h"
#include "analyses/seed/components.h"
#include "analyses/seed/frame.h"
#include "mixedmodel/column_space.h"

namespace verdane::seed {

// The components of the seed-agronomic covariance model: m = F + 1, the residual last.
struct AgroComponents {
  int F = 0, m = 0;
  bool three_part = false;   // embryo, endosperm and maternal effects
  std::vector<float> c;      // multipliers [1..m] (the block component 0)
  std::vector<Label> label;  // [1..m]
  // The covariance slots: seed effect a carries its covariance with the maternal effect b.
  CovariancePairTable slots;
  // What the whole data cannot tell apart (note_agro_confounding): confounded[1..m], the groups
  // (components 1..m), whether each group's share of the phenotypic covariance is estimable, and
  // whether the genotypic and phenotypic covariances are.
  std::vector<char> confounded;
  std::vector<std::vector<int>> groups;
  std::vector<char> group_sum_estimable;
  bool genotype_estimable = true, phenotype_estimable = true;
  bool is_confounded(int i) const {
    return static_cast<std::size_t>(i) < confounded.size() && confounded[static_cast<std::size_t>(i)] != 0;
  }
};

// Derives the model from the seed component set. A design without maternal components (the
// embryo-endosperm design, or partners that are not genetic components of the design) and a seed
// effect whose maternal partner kept another number of levels fail with a message naming `source`.
AgroComponents agro_components(const SeedComponents& comp, int language, const std::string& source);

// The pairs (seed trait, agronomic trait), traits numbered from 0: a = 0..s-1 major, b = s..T-1.
std::vector<std::pair<int, int>> agro_trait_pairs(int seed_traits, int traits);

// The seed-agronomic components among those of the column model of the design with the slots as
// covariance pairs (analysis::column_model(design, ac.slots)): a slot is the pair's covariance
// matrix, halved (U_a U_b' + U_b U_a') / 2, every other component its own variance matrix.
analysis::ChosenComponents agro_equations(const AgroComponents& ac, const MinqueSetup& setup);

// The covariance estimates [0..m] (element 0 is 0) of the trait pair (a: the seed trait, b: the
// agronomic trait, fitted on the set-up) over the chosen equations; no rule for negative values.
std::vector<double> estimate_seed_agro_covariances(const MinqueSetup& setup, const analysis::ChosenComponents& eq,
                                                   const TraitFit& a, const TraitFit& b);

// Records in ac what the whole data's equations cannot tell apart.
void note_agro_confounding(AgroComponents& ac, const analysis::ChosenComponents& whole);

// The jackknife of one trait pair: W[1..m] = n c_k est_k of the whole data; the pseudo-value sums of
// the components [1..m], of the genotypic total [m+1] and of the phenotypic total [m+2], and of
// the confounded groups' shares (groups[g]: the sum of the group's pseudo-values).
struct AgroSums {
  std::vector<double> W;
  std::vector<analysis::PseudoSum> S;
  std::vector<analysis::PseudoSum> groups;
};

AgroSums scale_vector(const AgroComponents& ac, const std::vector<double>& whole, int n);
// One sample: pseudo-values c_k (n est_k(whole) - df est_k(sample)); the phenotypic value is their
// sum, the genotypic value that sum less the residual's pseudo-value.
void jackknife_accumulate_seed_agro(AgroSums& sums, const AgroComponents& ac, const std::vector<double>& sample,
                                    int df);

// The report section of the trait pair (a, b) from the sums of its n samples.
void write_seed_agro_report(SeedRun& run, const AgroComponents& ac, const AgroSums& sums, int a, int b, int n);

// The whole program; returns the exit status.
int run_seed_agro_program(int argc, char** argv);

}  // namespace verdane::seed
