// MINQUE on a choice of a set-up's components: a model whose variance matrices are some of the
// set-up's (each possibly scaled) rather than all of them, for example a covariance pair taking
// the place of the variance of its first factor. V, Q and the traits' Q y stay those of the
// set-up; only the MINQUE equations are formed over the chosen components, and their generalized
// inverse keeps the directions above a tolerance relative to the largest, in double.
#pragma once

#include <vector>

#include "mixedmodel/column_space.h"

namespace verdane::analysis {

class ChosenComponents {
 public:
  // Component i of the choice is component index[i] of the set-up's model, its matrix V_index[i]
  // multiplied by scale[i].
  ChosenComponents(const MinqueSetup& setup, std::vector<int> index, std::vector<double> scale,
                   double tolerance = 1e-10);

  int components() const { return static_cast<int>(index_.size()); }
  // The right-hand sides of the choice from the set-up's (MinqueSetup::cross_rhs, TraitFit::q).
  std::vector<double> rhs(const std::vector<double>& setup_rhs) const;
  // S^- q over the choice.
  std::vector<double> solve(const std::vector<double>& q) const;
  const DenseMatrix& minque_matrix() const { return s_; }
  int rank() const { return rank_; }
  const std::vector<ConfoundedGroup>& confounded() const { return groups_; }
  bool estimable(int component) const { return estimable_[static_cast<std::size_t>(component)] != 0; }
  // Whether w'theta (w over the chosen components) is estimable: w in the row space of S.
  bool estimable_function(const std::vector<double>& w, double tolerance = 1e-6) const;

 private:
  std::vector<int> index_;
  std::vector<double> scale_;
  DenseMatrix s_, s_inverse_;
  int rank_ = 0;
  std::vector<ConfoundedGroup> groups_;
  std::vector<char> estimable_;
};

}  // namespace verdane::analysis
