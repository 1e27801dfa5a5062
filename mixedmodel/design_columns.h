// The engine's sparse design as a model of the column-space MINQUE core, and what a program asks
// of a set-up beyond the components themselves: whether a weighted sum of components (a total, a
// group of components the data cannot tell apart) is estimable.
#pragma once

#include <vector>

#include "mixedmodel/column_space.h"
#include "mixedmodel/engine.h"

namespace verdane {

// Factors 1..R of `design` become factors 0..R-1 (observations 1..N records 0..N-1, every column
// kept), the pairs of `pairs` covariance components in their order, and every fixed level a fixed
// column over its observations. The model is finished.
ColumnModel column_model_of(const SparseDesign& design, const CovariancePairTable& pairs);

// Priors with the covariance components left out of V: 1 for every variance component and the
// residual, 0 for every covariance pair.
std::vector<double> variance_priors(const ColumnModel& model);

// Whether w'theta (w over the components, the core's order) is estimable on the set-up: w lies in
// the row space of the MINQUE matrix, S S^- w = w within `tolerance` of the size of w.
bool estimable_function(const MinqueSetup& setup, const std::vector<double>& w, double tolerance = 1e-6);

}  // namespace verdane
