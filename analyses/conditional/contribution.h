// The contribution analysis of conditional data of the final kind: the first trait column is an
// unconditional trait f, every further column a conditional trait f|t. Each trait gets MINQUE(1)
// estimates and predictions on the whole data and on every jackknife sample (groups of J
// consecutive records left out); the report compares each conditional trait with the
// unconditional trait of the same sample: how much of V(f) trait t contributes, 1 - V(f|t)/V(f).
#pragma once

#include <string_view>
#include <vector>

#include "analyses/common/jackknife.h"

namespace verdane::conditional {

// A jackknife sum over the samples that give the item a value (a sample whose unconditional
// component has no positive pseudo-value has no ratio and is left out of that item's mean).
struct CountedSum {
  analysis::PseudoSum sum;
  int count = 0;
  void add(double value) {
    sum.add(value);
    ++count;
  }
  double variance() const { return analysis::jackknife_variance(sum.sum, sum.sumsq, count); }
  double mean() const { return count > 0 ? sum.sum / count : 0.0; }
};

// The contribution sums of one conditional trait: per component j = 1..m the contribution
// 1 - d_j/h_j and the ratio d_j/h_j of the sample's pseudo-values (d of the conditional trait,
// h of the unconditional one), and at index 0 the same for the phenotypic totals.
struct ContributionSums {
  std::vector<CountedSum> contribution;  // [0..m]
  std::vector<CountedSum> ratio;         // [0..m]
};

// Adds one sample: whole and sample estimates [0..m] of the conditional trait (t, ts) and of the
// unconditional trait (u, us), component weights c[0..m], n samples.
void accumulate_contribution(ContributionSums& sums, const std::vector<float>& c, const std::vector<float>& t,
                             const std::vector<float>& ts, const std::vector<float>& u, const std::vector<float>& us,
                             int n);

// The whole contribution program; returns the exit status.
int run_contribution_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::conditional
