// What a program asks of a column-space set-up beyond the components themselves: priors that leave
// the covariance components out of V, and whether a weighted sum of components (a total, a group
// of components the data cannot tell apart) is estimable.
#pragma once

#include <vector>

#include "mixedmodel/column_space.h"

namespace verdane {

// Priors with the covariance components left out of V: 1 for every variance component and the
// residual, 0 for every covariance pair.
std::vector<double> variance_priors(const ColumnModel& model);

// Whether w'theta (w over the components, the core's order) is estimable on the set-up: w lies in
// the row space of the MINQUE matrix, S S^- w = w within `tolerance` of the size of w.
bool estimable_function(const MinqueSetup& setup, const std::vector<double>& w, double tolerance = 1e-6);
// The same for a MINQUE matrix S and its generalized inverse.
bool estimable_function(const DenseMatrix& S, const DenseMatrix& S_inverse, const std::vector<double>& w,
                        double tolerance = 1e-6);

}  // namespace verdane
