// The one rule of the heterosis programs for what a run's heterosis is made of. The whole data's
// heterosis and every jackknife sample's are computed alike, each from its own estimates, effects
// and trait mean: a factor's predicted effects enter a run's heterosis where that run's estimate
// of the factor's variance is positive and above the trait's resolution (for the whole data: where
// the report prints the estimate positive). A heterosis value's pseudo-value is n times the whole
// data's value less n - 1 times the sample's own; a factor that enters neither the whole data's
// heterosis nor any sample's adds nothing to its S.E.
#pragma once

#include <vector>

#include "analyses/common/jackknife.h"

namespace verdane::analysis {

// The columns first..last of one factor's effects in a prediction vector.
struct FactorColumns {
  int first = 1;
  int last = 0;
};

// Whether a factor enters a run's heterosis, from that run's estimate of its variance (times its
// multiplier; 0 for a factor the design cannot tell apart from others).
inline bool enters_heterosis(double estimate, double resolution) {
  return estimate > 0.0 && !below_resolution(estimate, resolution);
}

// The effects a run's heterosis is made of: p with the columns of every factor f
// (columns[f], estimate[f] for f = 1..columns.size() - 1) that does not enter set to 0.
std::vector<double> heterosis_effects(const std::vector<double>& p, const std::vector<FactorColumns>& columns,
                                      const std::vector<double>& estimate, double resolution);

// Adds a heterosis value's pseudo-value n whole - (n - 1) sample to its sums, both values taken
// about `origin` (the trait mean for a predicted generation, so that its spread keeps its digits
// at any level of the trait).
inline void add_heterosis_pseudo_value(PseudoSum& sum, double whole, double sample, int n, double origin = 0.0) {
  sum.add(pseudo_value(whole - origin, sample - origin, n));
}

}  // namespace verdane::analysis
