/*
 * Cuts a smaller MINQUE system out of a set-up's matrix by picking and scaling its rows and
 * columns. The constructor does the matrix work once: it forms the reduced matrix, inverts it and
 * finds the confounded groups. A caller then turns the set-up's right-hand sides into those of the
 * choice with rhs and passes the result to solve. Nothing refers back to the set-up after
 * construction.
 */
#include "analyses/common/chosen_components.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/estimability.h"
#include "platform/fail.h"

namespace verdane::analysis {

ChosenComponents::ChosenComponents(const MinqueSetup& setup, std::vector<int> index, std::vector<double> scale,
                                   double tolerance)
    : index_(std::move(index)), scale_(std::move(scale)) {
  // The parameter index has been moved from by now, so the count and the loops below read the
  // member index_.
  const int n = components();
  if (static_cast<int>(scale_.size()) != n) fail("Internal error: a choice of components without a scale for each.");
  for (int i : index_)
    if (i < 0 || i >= setup.components()) fail("Internal error: a chosen component outside the set-up.");
  const DenseMatrix& S = setup.minque_matrix();
  s_ = DenseMatrix(n, n);
  // A factor on a variance matrix enters once for the row and once for the column: with scales 1
  // and 2 the off-diagonal entries double and the second diagonal entry is 4 times the set-up's.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      s_(i, j) = scale_[static_cast<std::size_t>(i)] * scale_[static_cast<std::size_t>(j)] *
                 S(index_[static_cast<std::size_t>(i)], index_[static_cast<std::size_t>(j)]);
  SymmetricInverse inverse = symmetric_inverse(s_, tolerance);
  rank_ = inverse.rank;
  // Must run before the inverse matrix is moved out in the next step, since the groups are derived
  // from the whole inverse result.
  groups_ = confounded_groups(inverse, estimable_);
  s_inverse_ = std::move(inverse.inverse);
}

std::vector<double> ChosenComponents::rhs(const std::vector<double>& setup_rhs) const {
  std::vector<double> q(index_.size());
  // The scale enters once here, against twice in the matrix, because a right-hand side involves a
  // single component's matrix. setup_rhs must reach the largest chosen index.
  for (std::size_t i = 0; i < index_.size(); ++i) q[i] = scale_[i] * setup_rhs[static_cast<std::size_t>(index_[i])];
  return q;
}

std::vector<double> ChosenComponents::solve(const std::vector<double>& q) const {
  const int n = components();
  if (static_cast<int>(q.size()) != n) fail("Internal error: right-hand sides of the wrong length.");
  std::vector<double> theta(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) theta[static_cast<std::size_t>(i)] += s_inverse_(i, j) * q[static_cast<std::size_t>(j)];
  return theta;
}

bool ChosenComponents::estimable_function(const std::vector<double>& w, double tolerance) const {
  return verdane::estimable_function(s_, s_inverse_, w, tolerance);
}

}  // namespace verdane::analysis
