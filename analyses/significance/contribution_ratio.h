// The test printed on the contribution lines: whether trait t contributes to a component of trait
// f at all. The conditional component V_j(f|t) equals the unconditional V_j(f) exactly when f and
// t do not covary in component j, so each line tests that covariance component against 0, and the
// total line tests whether any genetic component's covariance differs from 0.
//
// With the values of t held fixed, the MINQUE estimate of the covariance component j of f and t
// (the part the conditional program removes from f) is linear in f:
//
//   c_j = y_f' w_j,   w_j = sum_k S^-[j][k] Q V_k Q y_t   (Q, S^- of the set-up, V_k = U_k U_k'),
//
// and where f does not covary with t its covariance is W' V_f W (W = [w_j] of a set of components),
// V_f built from f's own estimated components (negative ones as 0, as in the variance-ratio test).
// The statistic of a set is the ratio of c' (W'V_f W)^- c to its MINQUE estimate under no covariance,
// y_f' M y_f with M = sum_k tr((W'V_f W)^- W'V_k W) A_k (A_k the estimate of component k); p is the
// chance that the ratio is at least the observed one for data of covariance V_f, a mix of chi-squares
// of one degree of freedom (the eigenvalues of V_f^1/2 (W (W'V_f W)^- W' - F M) V_f^1/2), by the
// tail of chi_square_mix_upper_tail. Like the variance-ratio test it does not depend on the scale of V_f; a line takes
// one component (a contribution follows the square of the covariance, whatever its sign).
//
// Q removes the fixed effects (w_j' X = 0), so the environment means do not enter.
//
// The test is model-based: where f and t both have structure the model misses (seed data whose
// parent effects ignore the generation's coefficients), that structure lands in the residual, and the
// residual line and the joint test of all lines run far above their level, while the lines of the
// genetic components stay nearer theirs (bench/contribution/NOTES.md). So the total is the
// Bonferroni test of the genetic lines (p = the smallest line p times their number, at most 1),
// which holds its level there too, and the report tests the residual line with the jackknife t.
// The joint ratio test of the whole set is kept beside it (not printed).
//
// Everything is computed in the space spanned by the design's columns [Z X] (K + p dimensions, from
// the cross-products): the w_j lie in that span and in the direction of y_t's part outside it, where
// each form acts alone; on the rest V_f, Q and M are multiples of the identity, which adds one weight
// of multiplicity N - rank[Z X] - 1. The work grows with the columns, not with the records.
#pragma once

#include <vector>

#include "analyses/significance/column_span.h"
#include "mixedmodel/column_space.h"

namespace verdane::conditional {

struct ContributionNullTest {
  bool testable = false;
  double statistic = 0.0;  // the ratio F of a line or set; the smallest genetic line p of the total
  double p = 1.0;
};

struct ContributionNullTests {
  std::vector<ContributionNullTest> line;  // per core component (residual last)
  ContributionNullTest total;  // the Bonferroni test of the lines of the tested components but the residual
  ContributionNullTest joint;  // the ratio test of all tested components as one set (when asked)
};

// The space of a set-up's columns W = [Z X]: an orthonormal basis U = W T of the span
// (W = U [Rz Rx], r its rank) and Q on it (QS); outside the span V is t I (t the prior residual),
// so Q is I / t there. Built once per set-up and shared by its traits.
struct ContributionSpan {
  int K = 0, p = 0, r = 0;
  double t = 1.0;
  analysis::SpanBasis T;
  DenseMatrix Rz, Rx, QS, xtx_inverse;
};
ContributionSpan contribution_span(const MinqueSetup& setup);

// yf, yt: the unconditional trait f and the conditioning trait t over the set-up's records
// (0..N-1); theta_f: f's estimates of the set-up (core order); tested[c] != 0 for the components
// of the report; joint: also the joint test of the set. A model with covariance pairs, a residual
// estimate of f that is not positive or a form without variance leaves a test not testable.
ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const std::vector<double>& yf,
                                              const std::vector<double>& theta_f, const std::vector<double>& yt,
                                              const std::vector<char>& tested, bool joint = false);
// The same on the span of the set-up, built before.
ContributionNullTests contribution_null_tests(const MinqueSetup& setup, const ContributionSpan& span,
                                              const std::vector<double>& yf, const std::vector<double>& theta_f,
                                              const std::vector<double>& yt, const std::vector<char>& tested,
                                              bool joint = false);

}  // namespace verdane::conditional
