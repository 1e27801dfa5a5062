// Variance components of one seed trait: the rescaled whole-data values, the jackknife sums of the
// pseudo-values of the components, the phenotypic variance, the heritabilities and the
// predictions, and the trait's section of the variance report.
#pragma once

#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/seed/frame.h"

namespace verdane::seed {

struct SeedVarianceSums {
  std::vector<double> W;                   // [0..m]: n s_i t_i of the whole data
  std::vector<double> Pw;                  // [1..columns of the genetic factors]: n p of the whole data
  std::vector<analysis::PseudoSum> S;     // [0..m+g]: phenotype, components, heritabilities
  analysis::ComponentPseudoValues components;  // [1..m]: for the phenotypic sum of the printed components
  std::vector<int> contributing;          // [0..m+g]: samples that added to S[i]
  std::vector<analysis::PseudoSum> SP;    // predictions, as Pw
  std::vector<analysis::PseudoSum> groups;  // the confounded groups' shares of the phenotypic variance
  // [0..m]: the whole data's variance-ratio tests, whose p-values the variance components' rows print.
  std::vector<std::optional<analysis::NullRatioTest>> ratio;
  // [1..C]: the whole data's model-based tests of the predicted effects, whose p-values the
  // predictor rows print; empty: the jackknife t test.
  std::vector<analysis::TTest> prediction;
  // The whole data's variance-ratio tests of seed_ratio_sums: the heritabilities' and the groups' p-values.
  std::vector<std::optional<analysis::NullRatioTest>> sum_ratio;
};

SeedVarianceSums make_seed_variance_sums(const SeedComponents& comp);

// The whole-data half: t[0..m] estimates as estimated (no negative one set to 0), p[0..]
// predictions by column.
void rescale_seed_var(SeedVarianceSums& sums, const SeedComponents& comp, const std::vector<double>& t,
                      const std::vector<double>& p, int n);
// One sample (k = n - 1), its estimates as estimated; the pseudo-values are summed as they are.
void accumulate_seed_var(SeedVarianceSums& sums, const SeedComponents& comp, const std::vector<double>& t,
                         const std::vector<double>& p, int k);

// Trait t's section of the report.
void write_seed_variance_report(SeedRun& run, const SeedVarianceSums& sums, int n, int t);

}  // namespace verdane::seed
