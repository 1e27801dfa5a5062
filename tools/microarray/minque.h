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

// testable[i] is 0 where the spread of column i is rounding noise (see kRoundingLevel): its t is 0
// and its p is 1, and the reports print "not testable".
struct JackknifeStatistics {
  std::vector<double> mean, se, t, p;
  std::vector<char> testable;
};

// A standard error not above this fraction of the data's scale (or of the pseudo-values' size)
// is rounding noise of the double computation: an estimate that is exact in exact arithmetic, such
// as the effect of the only selected gene, would otherwise be tested against it.
inline constexpr double kRoundingLevel = 1e-9;

// Resolution of a gene's values: a gene whose root mean square residual after its mean and its
// array effects is not above this fraction of the root mean square of its values does not vary
// (and a test whose standard error is not above it measures only rounding):
// what is left is the rounding of the values as they are kept (4-byte floats resolve about 6e-8 of
// a value). Nothing of it is tested and it is never selected. The cut is relative to the values,
// as float rounding is; a constant added to every value moves it, so a gene of values near 1e5
// needs a spread above about 0.1 to be tested.
inline constexpr double kResolution = 1e-6;

// Table est[R][column], R = 0 the whole data, R = 1..nb the samples deleting block R.
using EstimateTable = std::vector<std::vector<double>>;

// Pseudo-values ps[R - 1][i] = nb est[0][i] - (nb - 1) est[R][i], of the estimates as they are:
// truncating negative component estimates at 0 would bias every mean upwards and shrink the spread.
EstimateTable pseudo_values(const EstimateTable& est);
// Mean, standard error, signed t = mean / se and p of each column: for components the upper tail
// P(T >= t) (a negative mean is not significant), for effects both tails. With fewer than two
// samples, or a standard error at rounding level relative to scale (the size of the data in the
// column's units) or to the pseudo-values, t is 0, p is 1 and the column is not testable.
JackknifeStatistics summarize_pseudo_values(const EstimateTable& ps, JackknifeKind kind, double scale);
JackknifeStatistics jackknife_statistics(const EstimateTable& est, JackknifeKind kind, double scale);

// A variance as the reports print it: a negative estimate is shown as 0.
inline double printed_variance(double v) { return v > 0 ? v : 0.0; }

}  // namespace verdane::microarray
