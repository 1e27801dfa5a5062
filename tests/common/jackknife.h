// The jackknife of a report line computed again in the tests, in double from the estimates of the
// whole data and of every sample: pseudo-values, the plain jackknife S.E., the t tails and the
// significance marks of the reports.
#pragma once

#include <string>
#include <vector>

namespace verdane::test_support {

// P(T > t) for Student's t with df degrees of freedom (any sign of t), by Simpson integration of
// the density, independent of the series of the core library.
double t_upper_tail(int df, double t);

// The p-value of estimate / se with df degrees of freedom: P(T > t) one-tailed, 2 P(T > |t|)
// two-tailed.
double t_test_p(double estimate, double se, int df, bool two_tailed);

// The mark of a p-value: "NS", "S+", "S*" or "S**".
std::string mark_of(double p);

// Pseudo-values n whole - (n - 1) sample of an estimate over its n jackknife samples.
std::vector<double> pseudo_values(double whole, const std::vector<double>& samples);

// The delete-one pseudo-values n R - (n - 1) R_s of a ratio R = N / D, R_s = N_s / D_s the sample's
// own; a sample whose D_s is not positive enters with the first-order value of R_s about the whole
// data: R + (N_s - N) / D - R (D_s - D) / D.
std::vector<double> ratio_pseudo_values(double N, double D, const std::vector<double>& Ns, const std::vector<double>& Ds);

// A correlation's covariance and two variances, of the whole data or of one sample.
struct CorrelationValues {
  double c = 0.0, a = 0.0, b = 0.0;
};

// The delete-one pseudo-values n r - (n - 1) r_s of a correlation r = c / sqrt(a b), r_s the sample's
// own; a sample without positive a and b enters with the first-order (delta-method) value of r_s
// about the whole data: r + (c_s - c) / sqrt(a b) - r ((a_s - a) / 2a + (b_s - b) / 2b). Both r and
// r_s are taken within -1..1, as the reports print a correlation.
std::vector<double> correlation_pseudo_values(const CorrelationValues& whole,
                                              const std::vector<CorrelationValues>& samples);

// The plain jackknife S.E. of pseudo-values: sqrt(sum (p - mean)^2 / (n (n - 1))).
double jackknife_se(const std::vector<double>& pseudo);

// A report line as the one test form makes it: the whole-data estimate, the plain jackknife S.E.
// of its pseudo-values, and p of estimate / S.E. with n - 1 degrees of freedom.
struct JackknifeLine {
  double estimate = 0.0, se = 0.0, p = 1.0;
};
JackknifeLine jackknife_line(double whole, const std::vector<double>& pseudo, bool two_tailed);

}  // namespace verdane::test_support
