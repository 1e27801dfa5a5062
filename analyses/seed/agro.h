// fit_cov_seed_agro: covariances between seed traits and agronomic traits of one data file. The
// first s traits are seed traits, the others agronomic traits; every seed trait is paired with every
// agronomic trait. Each seed effect (direct, embryo or endosperm) carries in its own place the
// covariance of that effect with its maternal partner, estimated by MINQUE(1) with the halved-Q
// set-up of the engine; standard errors come from a jackknife over groups of J consecutive records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/seed/components.h"
#include "analyses/seed/frame.h"
#include "mixedmodel/engine.h"

namespace verdane::seed {

// The components of the seed-agronomic covariance model: m = F + 1, the residual last.
struct AgroComponents {
  int F = 0, m = 0;
  bool three_part = false;   // embryo, endosperm and maternal effects
  std::vector<float> c;      // multipliers [1..m] (the block component 0)
  std::vector<Label> label;  // [1..m]
  // The covariance slots: seed effect a carries its covariance with the maternal effect b.
  CovariancePairTable slots;
};

// Derives the model from the seed component set. A design without maternal components (the
// embryo-endosperm design, or partners that are not genetic components of the design) and a seed
// effect whose maternal partner kept another number of levels fail with a message naming `source`.
AgroComponents agro_components(const SeedComponents& comp, int language, const std::string& source);

// The pairs (seed trait, agronomic trait), traits numbered from 0: a = 0..s-1 major, b = s..T-1.
std::vector<std::pair<int, int>> agro_trait_pairs(int seed_traits, int traits);

// The covariance estimates [0..m] (element 0 is 0) of the trait pair in eng.ws.y1 (seed trait) and
// eng.ws.y2 (agronomic trait) from the set-up whose rows start at `origin` of `slot`, with Q and the
// generalized inverse of the MINQUE matrix in memory (minque_setup_ucov).
std::vector<float> estimate_seed_agro_covariances(MinqueEngine& eng, int slot, std::int64_t origin);

// The jackknife of one trait pair: W[1..m] = n c_k est_k of the whole data; the pseudo-value sums of
// the components [1..m], of the genotypic total [m+1] and of the phenotypic total [m+2].
struct AgroSums {
  std::vector<double> W;
  std::vector<analysis::PseudoSum> S;
};

AgroSums scale_vector(const AgroComponents& ac, const std::vector<float>& whole, int n);
// One sample: pseudo-values c_k (n est_k(whole) - df est_k(sample)); the phenotypic value is their
// sum, the genotypic value that sum less the residual's pseudo-value.
void jackknife_accumulate_seed_agro(AgroSums& sums, const AgroComponents& ac, const std::vector<float>& sample, int df);

// The report section of the trait pair (a, b) from the sums of its n samples.
void write_seed_agro_report(SeedRun& run, const AgroComponents& ac, const AgroSums& sums, int a, int b, int n);

// The whole program; returns the exit status.
int run_seed_agro_program(int argc, char** argv);

}  // namespace verdane::seed
