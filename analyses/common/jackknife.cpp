/*
 * Turns whole-data and per-sample estimates into pseudo-values and picks which printed lines a
 * sum's test uses. ComponentPseudoValues keeps each sample's components, so sums and ratios can be
 * formed later for whatever weights a report needs. Ratios and correlations use the sample's own
 * value where it exists and a linear approximation otherwise.
 */
#include "analyses/common/jackknife.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace verdane::analysis {

PseudoSum ComponentPseudoValues::of(const std::vector<double>& weights) const {
  PseudoSum sum;
  for (const std::vector<double>& pseudo : samples_) {
    double value = 0.0;
    for (std::size_t i = 0; i < pseudo.size() && i < weights.size(); ++i)
      if (weights[i] != 0.0) value += weights[i] * pseudo[i];
    sum.add(value);
  }
  return sum;
}

PseudoSum ComponentPseudoValues::ratio_of(const std::vector<double>& numerator, const std::vector<double>& denominator,
                                          const std::vector<double>& whole, int n) const {
  // Weight vectors may be shorter than the components; the missing weights count as 0.
  auto weight = [](const std::vector<double>& w, std::size_t i) { return i < w.size() ? w[i] : 0.0; };
  RatioParts all;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    all.numerator += weight(numerator, i) * whole[i];
    all.denominator += weight(denominator, i) * whole[i];
  }
  PseudoSum sum;
  const double k = static_cast<double>(n - 1);
  for (const std::vector<double>& pseudo : samples_) {
    RatioParts own;
    for (std::size_t i = 0; i < whole.size() && i < pseudo.size(); ++i) {
      const double a = weight(numerator, i), b = weight(denominator, i);
      // Skipping an unweighted component also keeps a NaN in it out of both sums, since 0 times
      // NaN is NaN.
      if (a == 0.0 && b == 0.0) continue;
      // Inverts pseudo = n whole - (n - 1) x. With n = 5, whole 10 and pseudo 14, x = (50 - 14) /
      // 4 = 9. n must be at least 2.
      const double x = (n * whole[i] - pseudo[i]) / k;
      own.numerator += a * x;
      own.denominator += b * x;
    }
    sum.add(ratio_pseudo_value(all, own, n));
  }
  return sum;
}

double ratio_pseudo_value(RatioParts whole, RatioParts sample, int n) {
  const double D = whole.denominator;
  // Written as a negation so that a NaN denominator is caught as well.
  if (!(D > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const double R = whole.numerator / D;
  const double k = static_cast<double>(n - 1);
  if (sample.denominator > 0.0) return n * R - k * (sample.numerator / sample.denominator);
  // n R - k (R + change) reduces to R - k change. For whole 2/4, sample 1/-1 and n = 5, change =
  // (-1 + 2.5) / 4 = 0.375, giving 0.5 - 1.5 = -1.
  return R - k * ((sample.numerator - whole.numerator) - R * (sample.denominator - D)) / D;
}

double correlation_pseudo_value(CorrelationParts whole, CorrelationParts sample, int n) {
  const double A = whole.variance_a, B = whole.variance_b;
  if (!(A > 0.0) || !(B > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  // sqrt(A B) rather than sqrt(A) sqrt(B): a pair of identical values gives exactly 1.
  const double D = std::sqrt(A * B);
  const double R = std::clamp(whole.covariance / D, -1.0, 1.0);
  const double k = static_cast<double>(n - 1);
  double own;
  if (sample.variance_a > 0.0 && sample.variance_b > 0.0) {
    own = sample.covariance / std::sqrt(sample.variance_a * sample.variance_b);
  } else {
    // A small relative change in a variance moves the square root in the denominator by half as
    // much, hence the factors of 2.
    const double relative_change = (sample.variance_a - A) / (2.0 * A) + (sample.variance_b - B) / (2.0 * B);
    own = R + (sample.covariance - whole.covariance) / D - R * relative_change;
  }
  return n * R - k * std::clamp(own, -1.0, 1.0);
}

PrintedLine printed_line(double printed, double estimate, double resolution) {
  if (printed != 0.0) return PrintedLine::shown;
  return estimate < 0.0 && !below_resolution(estimate, resolution) ? PrintedLine::below_zero : PrintedLine::zero;
}

std::vector<double> tested_weights(const std::vector<double>& weights, const std::vector<PrintedLine>& lines) {
  auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : PrintedLine::zero; };
  bool any_shown = false;
  for (std::size_t i = 1; i < weights.size(); ++i)
    any_shown = any_shown || (weights[i] != 0.0 && line(i) == PrintedLine::shown);
  const PrintedLine kept = any_shown ? PrintedLine::shown : PrintedLine::below_zero;
  std::vector<double> part(weights.size(), 0.0);
  for (std::size_t i = 1; i < weights.size(); ++i)
    if (line(i) == kept) part[i] = weights[i];
  return part;
}

TTest sum_line_test(double value, double variance, int df) {
  // Only a nonzero value goes through the t-test; a zero sum gets a default result marked
  // testable.
  if (value != 0.0) return t_test(value, variance, df, Tail::one);
  TTest line;
  line.testable = true;
  return with_item_p(line, variance);
}

std::vector<int> weighted_components(const std::vector<double>& weights) {
  std::vector<int> out;
  for (std::size_t i = 1; i < weights.size(); ++i)
    if (weights[i] != 0.0) out.push_back(static_cast<int>(i));
  return out;
}

}  // namespace verdane::analysis
