// Jackknife statistics shared by the analysis programs: the pseudo-values of components, ratios
// and correlations, and which estimates are printed as 0. The sums of an item's pseudo-values and
// the jackknife t-test made of them are tests of significance (analyses/significance/jackknife_t.h).
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/significance/jackknife_t.h"
#include "mixedmodel/column_space.h"

namespace verdane::analysis {

// The pseudo-values of every component [0..m] in every sample, kept so that a total is formed from
// the components that its report prints: of() gives the sums of a weighted sum of them (a
// component of weight 0, one printed as 0, adding nothing in any sample).
class ComponentPseudoValues {
 public:
  void add(std::vector<double> pseudo) { samples_.push_back(std::move(pseudo)); }
  PseudoSum of(const std::vector<double>& weights) const;
  // The sums of the pseudo-values (ratio_pseudo_value) of the ratio sum numerator[i] x_i over
  // sum denominator[i] x_i: whole[0..m] the components x of the whole data, each sample's own
  // taken back from its pseudo-values, x = (n whole - pseudo) / (n - 1). A total's weights name
  // the components its report prints, so that every sample's ratio is formed as the whole data's.
  PseudoSum ratio_of(const std::vector<double>& numerator, const std::vector<double>& denominator,
                     const std::vector<double>& whole, int n) const;

 private:
  std::vector<std::vector<double>> samples_;
};

// Pseudo-value of one sample: n * whole - (n - 1) * sample.
inline double pseudo_value(double whole, double sample, int n) { return n * whole - (n - 1) * sample; }

// A ratio's numerator and denominator, of the whole data or of one jackknife sample, each the
// sum of its components' estimates as estimated (a negative estimate is not set to 0).
struct RatioParts {
  double numerator = 0.0;
  double denominator = 0.0;
};

// The pseudo-value of a ratio (a proportion, a heritability, a contribution) in one of n samples:
// n R - (n - 1) R_k, with R the whole data's ratio and R_k the sample's own ratio of its own
// estimates, so that the jackknife S.E. is the delete-one jackknife of the ratio. Every sample
// counts: one whose denominator is not positive has no ratio of its own and enters with the
// first-order value of its ratio about the whole data, R + ((N_k - N) - R (D_k - D)) / D. NaN
// (not testable) when the whole data's denominator is not positive.
double ratio_pseudo_value(RatioParts whole, RatioParts sample, int n);

// The same for the ratio of a sum of components to the phenotypic variance: whole(j) and own(j)
// give component j as the whole data and the sample estimate it (weighted as the sum takes it),
// whole_vp and own_vp the two phenotypic variances.
template <class Whole, class Own>
double sum_ratio_pseudo_value(const Whole& whole, const Own& own, double whole_vp, double own_vp,
                              std::initializer_list<int> components, int n) {
  RatioParts w{0.0, whole_vp}, sample{0.0, own_vp};
  for (int j : components) {
    w.numerator += whole(j);
    sample.numerator += own(j);
  }
  return ratio_pseudo_value(w, sample, n);
}

// A correlation's covariance and the two variances, of the whole data or of one sample.
struct CorrelationParts {
  double covariance = 0.0;
  double variance_a = 0.0;
  double variance_b = 0.0;
};

// The pseudo-value of the correlation C / sqrt(A B) by the rule of ratio_pseudo_value: a sample
// in which A or B is not positive enters with the first-order value of its correlation,
// r + (C_k - C) / sqrt(A B) - r ((A_k - A) / 2A + (B_k - B) / 2B). A pair of identical traits thus
// gives every sample the pseudo-value 1 and the correlation S.E. 0. Both correlations are taken
// as printed, clipped to -1..1. NaN when A or B of the whole data is not positive.
double correlation_pseudo_value(CorrelationParts whole, CorrelationParts sample, int n);

// An estimate at or below the numerical resolution of its trait: printed as 0, not tested.
inline bool below_resolution(double estimate, double resolution) { return !(std::fabs(estimate) > resolution); }

// How a component's line enters the sums of printed lines that a heritability, a Var/Vp or a
// genetic advance names: with the value it prints; printed 0 from an estimate below 0, when it
// keeps the test of that estimate; or as 0 (at the rounding of the data, or 0 by a rule of its
// report), adding nothing.
enum class PrintedLine : char { zero, below_zero, shown };
// The line of a variance printed `printed` from the whole data's `estimate`.
PrintedLine printed_line(double printed, double estimate, double resolution);
// The part of the sum `weights` [0..m] of printed lines (lines[1..m]) that its test takes, the
// other weights set to 0: the lines shown, as its value takes them; where none is, the lines
// printed 0 from estimates below 0, so that a sum printed 0 keeps the test of its estimate, as such
// a line does (a sum of one such line beside lines at 0 is that line's test); else no weight.
std::vector<double> tested_weights(const std::vector<double>& weights, const std::vector<PrintedLine>& lines);
// The jackknife side of a sum line that prints the variance-ratio test of its sum (with_ratio_p):
// the t-test of its value over the jackknife S.E. sqrt(variance), n - 1 = df degrees of freedom;
// a sum printed 0 from lines printed 0 (estimates below 0) is testable, beside its S.E., as such a
// line is.
TTest sum_line_test(double value, double variance, int df);
// The components i >= 1 of nonzero weight.
std::vector<int> weighted_components(const std::vector<double>& weights);

}  // namespace verdane::analysis
