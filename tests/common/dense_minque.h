// The dense MINQUE of the tests' independent computations, built once: a design file's factor
// columns and environments as dense matrices over its records, the MINQUE equations of a model
// with variance factors and covariance pairs, its estimates of one trait or of a trait pair, and
// the variance-ratio test of one component, all over the N x N records.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "mixedmodel/design_file.h"
#include "tests/common/dense.h"

namespace verdane::test_support {

// The columns of each random factor of a design file as dense matrices over its records (at
// least one column each, zero for a factor without levels), and the environments' indicators.
// `dropped` (indexed 1..N; empty: none) leaves records out, as a jackknife sample does: the rows
// are the kept records in order.
std::vector<Matrix> design_factor_matrices(const DesignFile& d, const std::vector<char>& dropped = {});
Matrix design_environment_matrix(const DesignFile& d, const std::vector<char>& dropped = {});

// The MINQUE of y = X b + sum_f Z_f u_f + e with covariance pairs: the components' structures
// V_c are each factor's Z_f Z_f', then each pair's Z_a Z_b' + Z_b Z_a' (factors from 0, level l
// of a with level l of b), the residual's I last; Q = W^-1 - W^-1 X (X'W^-1 X)^-1 X'W^-1 with
// W = sum_f prior_f V_f + prior_e I (priors: one per factor, the residual's last; the pairs'
// priors 0), and the equations S theta = q with S_ab = tr(Q V_a Q V_b), q_a = y1' Q V_a Q y2.
// An inverse whose pivot falls below singular_below throws (the default: none does).
class DenseMinque {
 public:
  DenseMinque(const std::vector<Matrix>& Z, const std::vector<std::pair<int, int>>& pairs, const Matrix& X,
              const std::vector<double>& priors, double singular_below = 0.0);

  int records() const { return N_; }
  int factors() const { return F_; }
  // Factors, pairs and the residual.
  int components() const { return static_cast<int>(V_.size()); }
  const Matrix& q_matrix() const { return Q_; }
  const Matrix& structure(int c) const { return V_[static_cast<std::size_t>(c)]; }

  // theta = S^-1 q of the pair (y1, y2) (a variance with y2 = y1), the residual last.
  std::vector<double> estimates(const std::vector<double>& y1, const std::vector<double>& y2) const;
  std::vector<double> estimates(const std::vector<double>& y) const { return estimates(y, y); }
  // The minimum-norm solution of S theta = q for a singular S (components the model cannot tell
  // apart): theta = A' (A A')^-1 b over a basis A of S's rows (Gram-Schmidt, a row whose part
  // beyond the rows before it is at most 1e-8 of the longest row's length left out) and their q
  // as b.
  std::vector<double> minimum_norm_estimates(const std::vector<double>& y) const;

  // The variance-ratio test of component c (a factor) of trait y: the estimate y'A y with
  // A = sum_b S^-1[c][b] Q V_b Q split on the eigenvalues of L'A L, V0 = L L' built from the other
  // components' estimates: a factor's max(0, theta), a pair's theta held within
  // +-sqrt(max(0, theta_a) max(0, theta_b)) (0 where the pair holds c), the residual's theta.
  // Weights within 1e-10 of the largest are dropped.
  DenseRatio ratio(const std::vector<double>& y, int c) const;
  // The same with V0 built from the given estimates (the residual last) rather than y's own.
  DenseRatio ratio(const std::vector<double>& y, int c, const std::vector<double>& estimates) const;

  // The same test of a weighted sum of the components, w'theta = 0 (w over the components, the
  // residual's weight last and 0): A = sum_b (w'S^-1)_b Q V_b Q, and V0 without the components of
  // nonzero weight nor the pairs that hold one of them. ratio(y, c) is the sum of unit weight on c.
  DenseRatio sum_ratio(const std::vector<double>& y, const std::vector<double>& w) const;
  DenseRatio sum_ratio(const std::vector<double>& y, const std::vector<double>& w,
                       const std::vector<double>& estimates) const;

 private:
  // q_a = y1' Q V_a Q y2.
  std::vector<double> right_hand_sides(const std::vector<double>& y1, const std::vector<double>& y2) const;

  int N_ = 0, F_ = 0;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<Matrix> V_, QV_;  // V_c and Q V_c
  Matrix Q_, S_, Si_;
  double singular_below_ = 0.0;
  mutable std::optional<bool> strata_;  // runs read as strata (DenseRatio::strata), found at the first test
};

// The p-value of a dense ratio test: P(P* - f N* >= 0) with f = P / N by the chi-square mix tail of
// the weights (1 without a positive part; the null mix at P without a negative part), with the
// rules of strata where the components are strata.
double ratio_p(const DenseRatio& r);

}  // namespace verdane::test_support
