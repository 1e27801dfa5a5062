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

#include "tools/microarray/minque.h"

namespace verdane::microarray {

// Effects of the levels of component `tested` of a sample, adjusted for the mean and for the
// components listed in `adjust`, all as fixed effects (normal equations of the design's columns,
// solved with the engine's generalized inverse): the minimum-norm least-squares solution,
// which lies in the space of the contrasts the sample estimates (the effects sum to zero over a
// connected design). rank is the number of such contrasts.
struct AdjustedEffects {
  std::vector<double> effects;
  int rank = 0;
};
AdjustedEffects adjusted_effects(const Sample& sample, int tested, const std::vector<int>& adjust);

struct EffectTest {
  double statistic = 0;  // F = |mean|^2 / tr(C)
  double df = 0;         // f, the numerator degrees of freedom
  double p = 1;
  bool testable = false;
};

// ANOVA-type test of "every effect is 0" on the jackknife pseudo-values of effect vectors
// (effects[0] the whole sample, effects[R] the sample deleting block R): with C the jackknife
// covariance of the pseudo-values' mean, F = |mean|^2 / tr(C) is referred to F(f, f0) with
// f = tr(C)^2 / tr(C^2) (Box's approximation of a weighted sum of chi-squares) and f0 = (nb - 1) f,
// or fewer when a few blocks carry most of the spread (Satterthwaite). Not testable with
// fewer than two samples or when the variance tr(C) is not above the resolution of the values
// (analysis::trait_resolution, in squared units of the values).
EffectTest effect_jackknife_test(const EstimateTable& effects, double resolution);

}  // namespace verdane::microarray
