// The test printed on the contribution lines: whether trait t contributes to a component of trait
// f at all. The conditional component V_j(f|t) equals the unconditional V_j(f) exactly when f and
// t do not covary in component j, so each line tests that covariance component against 0, and the
// total line tests all of them at once.
//
// With the values of t held fixed, the MINQUE estimate of the covariance component j of f and t
// (the estimate the conditional program removes from f) is linear in f:
//
//   c_j = y_f' w_j,   w_j = sum_k S^-[j][k] Q V_k Q y_t   (Q, S^- of the set-up, V_k = U_k U_k'),
//
// and where f does not covary with t its variance is w_j' V_f w_j, V_f built from f's own
// estimated components (negative ones as 0). A line's p-value is the two-tailed normal one of
// c_j / sqrt(w_j' V_f w_j) (a contribution follows the square of the covariance, whatever its
// sign); the total's the chi-square one of the Wald form c' (W' V_f W)^- c over the reported
// components. w_j' X = 0 (Q removes the fixed effects), so the environment means do not enter.
#pragma once

#include <vector>

#include "mixedmodel/column_space.h"

namespace verdane::conditional {

struct ContributionNullTest {
  bool testable = false;
  double statistic = 0.0;  // z of a line, the Wald chi-square of the total
  double p = 1.0;
};

struct ContributionNullTests {
  std::vector<ContributionNullTest> line;  // per core component (residual last)
  ContributionNullTest total;
};

// yf, yt: the unconditional trait f and the conditioning trait t over the set-up's records
// (0..N-1); theta_f: f's estimates of the set-up (core order); tested[c] != 0 for the components
// of the report (the total tests them together). A model with covariance pairs, a residual
// estimate of f that is not positive or a form without variance leaves a test not testable.
ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const std::vector<double>& yf,
                                              const std::vector<double>& theta_f, const std::vector<double>& yt,
                                              const std::vector<char>& tested);

}  // namespace verdane::conditional
