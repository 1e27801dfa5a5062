// The variance report of one trait of the diallel programs: the tables of components, proportions,
// heritabilities and predictors over the sums of analyses/common/variance_sums.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/common/variance_sums.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/diallel/frame.h"

namespace verdane::diallel {

using analysis::VarianceSums;

// The sums of ratio_sums that the variance report of trait `trait` tests (tested_ratio_sums), from
// the whole data's estimates t[0..m] of n samples.
std::vector<std::vector<double>> trait_ratio_sums(const DiallelRun& run, const std::vector<double>& t, int n,
                                                  int trait);

// The tables of one trait (after the trait heading), then nothing else; `resolution` is the
// trait's (diallel::trait_resolution).
void write_variance_report(DiallelRun& run, VarianceSums& sums, int n, double resolution);

// Its first half: components, Var(Pheno.), proportions and heritabilities; returns the printed
// component estimates [0..m] (negative ones printed as 0). A confounded component prints
// "confounded" and keeps its own value (for the sums), the section of the confounded groups follows
// the components, and no proportion, heritability or phenotypic variance that needs a confounded
// component on its own is printed.
std::vector<double> write_variance_tables(DiallelRun& run, VarianceSums& sums, int n, double resolution);

// Its second half: the predictors of the genetic factors with estimate t_f > 0, under the given
// section header and factor heading ("(%d): ... %s ..."); after_factor(f), when given, writes
// what follows a factor's level lines.
struct PredictorTexts {
  const Text* header;
  const Text* effect_line;
};
void write_predictor_tables(DiallelRun& run, const VarianceSums& sums, int n, const std::vector<double>& t,
                            const PredictorTexts& texts, const std::function<void(int)>& after_factor);

// "Fixed Effect <e>, mean" for every environment, from the trait's values y[0..N-1].
void write_fixed_effects(DiallelRun& run, const std::vector<double>& y);

// Label of predictor line of component w, level j: "<label>, " and the tail after the p-value.
struct PredictorLabel {
  std::string prefix;
  const char* tail;
};
PredictorLabel predictor_label(const DiallelRun& run, int w, int j, std::vector<int>& occurrences);

}  // namespace verdane::diallel

