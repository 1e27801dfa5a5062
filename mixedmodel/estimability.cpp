/*
 * Builds prior vectors for a column-space set-up and tests a weight vector by carrying it through
 * the generalized inverse and back through S; the set-up overload hands its own two matrices to
 * the same test.
 */
#include "mixedmodel/estimability.h"

#include <cmath>

#include <algorithm>

#include "platform/fail.h"

namespace verdane {

std::vector<double> variance_priors(const ColumnModel& model) {
  std::vector<double> priors(static_cast<std::size_t>(model.components()), 1.0);
  // Pairs sit right behind the factors: with 3 factors and 2 pairs, entries 3 and 4 become 0 and
  // the rest stay 1.
  for (int k = 0; k < model.pairs(); ++k) priors[static_cast<std::size_t>(model.factors() + k)] = 0.0;
  return priors;
}

bool estimable_function(const DenseMatrix& S, const DenseMatrix& S_inverse, const std::vector<double>& w,
                        double tolerance) {
  const int m = S.rows;
  if (static_cast<int>(w.size()) != m) fail("Internal error: a weight vector of the wrong length.");
  std::vector<double> x(static_cast<std::size_t>(m), 0.0);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) x[static_cast<std::size_t>(i)] += S_inverse(i, j) * w[static_cast<std::size_t>(j)];
  double size = 0.0, off = 0.0;
  for (int i = 0; i < m; ++i) {
    double r = 0.0;
    for (int j = 0; j < m; ++j) r += S(i, j) * x[static_cast<std::size_t>(j)];
    size = std::max(size, std::abs(w[static_cast<std::size_t>(i)]));
    off = std::max(off, std::abs(r - w[static_cast<std::size_t>(i)]));
  }
  // The bound scales with the largest weight: at tolerance 1e-6 and largest weight 2, a deviation
  // up to 2e-6 passes.
  return off <= tolerance * size;
}

bool estimable_function(const MinqueSetup& setup, const std::vector<double>& w, double tolerance) {
  return estimable_function(setup.minque_matrix(), setup.minque_inverse(), w, tolerance);
}

}  // namespace verdane
