// MINQUE(1) estimation of one sample and the jackknife statistics, shared by the gene filter and
// the full model.
#pragma once

#include <vector>

#include "analyses/common/confounding.h"
#include "tools/microarray/numerics.h"

namespace verdane::microarray {

// One sample: n observations, m components (residual last).
struct Sample {
  int n = 0;
  std::vector<int> levels;                 // m entries; levels[m - 1] = n
  std::vector<std::vector<int>> level_of;  // m - 1 rows of n levels, 0-based; a level may be empty
  std::vector<double> y;                   // trait values
  std::vector<int> gene;                   // full model: gene rank of every observation, 0-based
  int genes = 0;                           // full model: number of genes

  int m() const { return static_cast<int>(levels.size()); }
};

enum class FixedPart { mean, genes };

// What the estimation of a sample leaves besides the estimates.
struct MinqueWorkspace {
  std::vector<double> r;                  // right-hand sides y'Q V_i Q y
  std::vector<std::vector<double>> qz_y;  // (Q Z_i)' y per component (raw predictions), the last one Q y
  // The components the sample cannot tell apart (groups 1-based, the residual m), with every
  // component's weight 1 in the phenotypic variance.
  analysis::Confounding confounding;
};

// MINQUE(1) of one sample (every prior 1) on the suite's column-space engine: est[0..m-1], not
// truncated. Components the sample cannot tell apart share their estimate.
std::vector<double> estimate_components(const Sample& sample, FixedPart fixed, MinqueWorkspace& work);

enum class JackknifeKind { components, effects };

// testable[i] is 0 where column i is at the resolution of the values (below): its t is 0 and its
// p is 1, and the reports print "not testable".
struct JackknifeStatistics {
  std::vector<double> mean, se, t, p;
  std::vector<char> testable;
};

// Table est[R][column], R = 0 the whole data, R = 1..nb the samples deleting block R.
using EstimateTable = std::vector<std::vector<double>>;

// Pseudo-values ps[R - 1][i] = nb est[0][i] - (nb - 1) est[R][i], of the estimates as they are:
// truncating negative component estimates at 0 would bias every mean upwards and shrink the spread.
EstimateTable pseudo_values(const EstimateTable& est);
// Mean, standard error, signed t = mean / se and p of each column: for components the upper tail
// P(T >= t) (a negative mean is not significant), for effects both tails. `resolution` is what the
// digits of the values resolve, in squared units of the values (analysis::trait_resolution): a
// component whose mean is not above it, and an effect whose squared mean is not above it, measure
// only the rounding of the values: t is 0, p is 1 and the column is not testable; such a
// component's mean is 0. A column with fewer than two samples, or whose pseudo-values spread no
// more than the rounding of the arithmetic (analysis::spread_at_rounding, relative to the mean
// and the resolution: a prediction that every sample repeats), is not testable either; the
// latter's S.E. is 0.
JackknifeStatistics summarize_pseudo_values(const EstimateTable& ps, JackknifeKind kind, double resolution);
// Column i of s as the estimate `estimate`, tested by the rule above against the column's S.E. (se[i], the spread of
// its pseudo-values over `samples` samples).
void test_column(JackknifeStatistics& s, std::size_t i, double estimate, JackknifeKind kind, double resolution,
                 int samples);
JackknifeStatistics jackknife_statistics(const EstimateTable& est, JackknifeKind kind, double resolution);

// A variance as the reports print it: a negative estimate is shown as 0.
inline double printed_variance(double v) { return v > 0 ? v : 0.0; }

}  // namespace verdane::microarray
