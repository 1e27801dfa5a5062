// The gene filter's test of an experimental factor: the jackknife of the factor's effects.
//
// A variance component with few levels (an experimental factor of four treatments has three
// degrees of freedom) cannot be tested by the jackknife t of its estimate: the estimate is a
// quadratic form of the factor's effects, its jackknife standard error grows with the estimate
// (about estimate x sqrt(2 / degrees of freedom)), and t stays below about sqrt(df / 2) whatever
// the data. The factor's effects themselves are linear in the values, where the jackknife
// variance is reliable; the component is zero exactly when the gene's effects of the factor are.
#pragma once

#include <vector>

#include "mixedmodel/dense.h"
#include "tools/microarray/minque.h"

namespace verdane::microarray {

// The effects of the levels of component `tested`, adjusted for the mean and for the components
// listed in `adjust`, all as fixed effects, on the records of `whole` outside block `deleted`
// (block_of[k] the block of record k; deleted 0 keeps every record): the minimum-norm
// least-squares solution of the design's normal equations (the engine's generalized inverse),
// which lies in the space of the contrasts the records estimate (the effects sum to zero over a
// connected design). They are linear in the values: effects = map (y - mean of y), map a
// levels x n matrix over all records of `whole` whose columns of deleted records are zero. rank
// is the number of contrasts.
struct EffectMap {
  DenseMatrix map;
  int rank = 0;
};
EffectMap adjusted_effect_map(const Sample& whole, int tested, const std::vector<int>& adjust,
                              const std::vector<int>& block_of, int deleted);

struct EffectTest {
  double statistic = 0;  // F = |mean|^2 / tr(C)
  double p = 1;
  bool testable = false;
};

// Test of "every effect is 0" on the jackknife pseudo-values of the effects: maps[0] the effects
// of the whole gene, maps[R] those of the sample deleting block R (adjusted_effect_map), y the
// gene's values. With C the jackknife covariance of the pseudo-values' mean, the statistic is
// F = |mean|^2 / tr(C). Its p-value is the probability that F reaches the observed value when the
// gene has no effect of the factor and independent normal errors of one variance beside its
// adjusting effects: mean and pseudo-values are then linear in the errors e, so
// P(F >= F_obs) = P(e'(G'G - F_obs M) e >= 0), G the map of the mean and M the map of tr(C), a
// weighted sum of chi-squares on the eigenvalues of G'G - F_obs M (its tail by
// analysis::chi_square_mix_upper_tail). The
// jackknife's bias and its few informative blocks (a factor whose contrasts only some blocks
// carry) are thereby part of the reference. Not testable with fewer than two blocks or when
// tr(C) is not above the resolution of the values (analysis::trait_resolution, in squared units
// of the values).
EffectTest effect_jackknife_test(const std::vector<DenseMatrix>& maps, const std::vector<double>& y,
                                 double resolution);

}  // namespace verdane::microarray
