// Trait statistics of the whole collection and of the core, and the tests that compare them.
#pragma once

#include <string_view>
#include <vector>

#include "tools/corecollection/collection.h"

namespace verdane::corecollection {

struct TraitStatistics {
  float range = 0;
  float mean = 0;
  float variance = 0;  // sum of squared deviations / (count - 1)
  float cv = 0;        // sqrt(variance) / mean, a plain ratio; a zero mean counts as 1e-7 here
};

// The record of one trait (column) over the rows rows[0..k-1] of data, all rows when rows is null:
// float sums in row order; fewer than two rows end the run ("Error:denominator is zero"). Equal
// values give their own value as the mean and a variance of exactly 0.
TraitStatistics column_statistics(const matcls<float>& data, int trait, const int* rows, int k);
// One record per trait over all rows of data.
std::vector<TraitStatistics> trait_statistics(const matcls<float>& data);
// One record per trait over the rows listed in core, in that order.
std::vector<TraitStatistics> core_statistics(const matcls<float>& data, const vector<int>& core);

// Two-sided probability of Student's t with df degrees of freedom.
float t_tail_p(float t, float df);
// Upper-tail probability of F with df1 and df2 degrees of freedom.
float f_tail_p(float F, int df1, int df2);
// Regularized incomplete beta function I_x(a, b) and its continued fraction.
// They work in double precision: with the degrees of freedom of large collections, float
// logarithms of the gamma function would shift the probabilities in the fourth decimal.
double BETAI(double a, double b, double x);
double BETACF(double a, double b, double x);
double log_gamma(double x);

// The F test of the variances and the t test of the means of one trait (whole collection of n
// entries against a core of m).
struct TraitTest {
  float pT = 1;
  float pF = 1;
};
TraitTest compare_trait(const TraitStatistics& whole, int n, const TraitStatistics& core, int m);

// "S**" below 0.01, "S*" below 0.05, else "NS".
std::string_view significance_mark(float p);

// MD%, VD%, CR% and VR% over the traits.
struct CorePercentages {
  float mean_difference = 0;
  float variance_difference = 0;
  float range_coincidence = 0;
  float cv_change = 0;
};
CorePercentages core_percentages(const std::vector<TraitStatistics>& whole,
                                 const std::vector<TraitStatistics>& core,
                                 const std::vector<TraitTest>& tests);

}  // namespace verdane::corecollection
