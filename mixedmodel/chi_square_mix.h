// The upper tail of a weighted sum of independent chi-squares: the distribution of a quadratic form
// y'Ay of normal data, to which the ratio tests of the reports refer their statistics.
#pragma once

#include <vector>

namespace verdane {

// P(sum_k weight_k X_k >= x) for independent X_k ~ chi-square with count_k degrees of freedom:
// the upper tail of a quadratic form y'Ay of normal data with mean in the null space of A, whose
// weights are the nonzero eigenvalues of A V (V the covariance of y) and counts their
// multiplicities. Weights of both signs are allowed. The weights and x are first divided by the
// largest weight (the tail does not change), so that any finite weights and x give a probability
// within [0, 1]. Weights within 1e-12 of the largest of their own sign are dropped, and weights
// equal to 1e-9 of their size are taken as one (their counts added); without weights the sum is 0.
//
// The value is exact to far more than the printed digits, at any depth of the tail:
// - one weight: the gamma tail of x / (2 w);
// - two weights of opposite sign at x = 0 (the F test of two mean squares): the F tail
//   I_{a/(a+b)}(n/2, m/2) of a chi2_m - b chi2_n >= 0;
// - otherwise Imhof's inversion of the characteristic function (imhof_upper_tail), taken where its
//   bound on the error is within 1e-4 of the value;
// - where it is not (the far tails, p or 1 - p below about 1e-9, or an inversion that does not
//   settle), the inversion on a path through the saddle point, whose integral carries the depth of
//   the tail in a factor before it and so keeps its relative accuracy however small p is; the
//   saddlepoint approximation of Lugannani and Rice (saddlepoint_upper_tail) only where that path
//   does not settle either.
double chi_square_mix_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x);

// Imhof's inversion P = 1/2 + (1/pi) int_0^inf sin(theta(u)) / (u rho(u)) du, with
// theta(u) = 1/2 sum h_k atan(w_k u) - x u / 2 and rho(u) = prod (1 + w_k^2 u^2)^(h_k / 4), taken
// on u = e^t, where the integrand is smooth and falls off exponentially at both ends, by the
// trapezoidal rule, its step halved until two steps agree within `tolerance`. The ends of the range
// are set by bounds on the integral beyond them (|sin theta| <= |theta| <= u S / 2 below,
// S = sum h |w| + |x|; above, rho(u) >= rho(U) (u / U)^E(U) with E(U) = 1/2 sum h c_k,
// c_k = w_k^2 U^2 / (1 + w_k^2 U^2)), each within tolerance / 4. `error` bounds the difference from
// the exact value: the ends, the last two steps' difference and the rounding of the terms. Not
// `settled` where the range or the steps needed are beyond reach (an x far from 0 with few degrees
// of freedom: the integrand then oscillates without end).
struct InvertedTail {
  double p = 0.0;
  double error = 1.0;
  bool settled = false;
};
InvertedTail imhof_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x,
                              double tolerance);

// The saddlepoint tail of Lugannani and Rice alone (on the weights scaled as above).
double saddlepoint_upper_tail(const std::vector<double>& weight, const std::vector<double>& count, double x);

}  // namespace verdane
