// Covariance components and correlations of one trait pair, for every program family that
// analyses traits pair by pair: the whole-data table, the jackknife sums of the pseudo-values of
// covariances and correlations, and the statistics of the report tables. The families differ only
// in a few rules (CovarianceRules) and in how they print the tables.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"

namespace verdane::analysis {

// The components of the analysis: factors 1..F, covariance components between factors F+1..m-1,
// the residual m.
struct CovarianceModel {
  int m = 0;
  int F = 0;
  std::vector<float> c;                    // multipliers [0..m]; 0 leaves a component out
  std::vector<std::pair<int, int>> pairs;  // [k]: the factors of component F+1+k
  // [0..m] or empty: components the design cannot tell from others, whose values are kept as
  // estimated (only their group's sum means anything): no resolution or zero-variance rule.
  std::vector<char> as_estimated;
  bool kept_as_estimated(int i) const {
    return static_cast<std::size_t>(i) < as_estimated.size() && as_estimated[static_cast<std::size_t>(i)] != 0;
  }
  bool is_covariance(int i) const { return i > F && i < m; }
  std::pair<int, int> pair_of(int i) const { return pairs[static_cast<std::size_t>(i - F - 1)]; }
  // Covariance components enter the totals twice.
  double weight(int i) const { return is_covariance(i) ? 2.0 : 1.0; }
};

// The weights of the totals of a pair's report over the programs' components [0..m]: each
// component's multiplier, covariance pairs twice (CovarianceModel::weight).
std::vector<double> total_weights(const CovarianceModel& model);

// Where the families differ.
struct CovarianceRules {
  bool clip_whole_variances = false;         // negative whole-data factor variances become 0 first
  bool clip_residual_variance = false;       // the report's residual variances become 0 when negative
};

// Vectors over 1..m+2: slot m+1 the genotypic total (G+GE, printed as number 1), slot m+2 the
// phenotypic total (number 2).
struct CovarianceSums {
  std::vector<double> Za, Zc, Zb;              // whole data: n c_i times the estimates, and totals
  std::vector<double> Aa, Ab;                  // the shown variances, after covariance_tables
  std::vector<double> Ac, Qc;                  // pseudo-value sums of the components' covariances
  // Every sample's own components for the correlations, c_i times its estimates [0..m] of each
  // trait's variances and of the covariances (0 where either trait's variance is exactly 0), and the
  // components' covariance pseudo-values [0..m]: the totals and the correlations are formed from
  // them on the components that the tables print.
  struct Sample {
    std::vector<double> a, b, correlated;
  };
  std::vector<Sample> samples;
  ComponentPseudoValues covariance_pseudo;
  // [0..m+2] or empty: the whole data's covariance tests of the components and the totals
  // (analysis::PairRatioTests), whose p-values the covariance and correlation lines print beside
  // the jackknife S.E.
  std::vector<std::optional<NullRatioTest>> ratio;
};

CovarianceSums make_covariance_sums(const CovarianceModel& model);

// Va, Cv, Vb: records [0..m] of trait a's variances, the pair's covariances, trait b's variances.
void rescale_cov_estimates(CovarianceSums& sums, const CovarianceModel& model, const CovarianceRules& rules,
                           const std::vector<double>& Va, const std::vector<double>& Cv, const std::vector<double>& Vb,
                           int n);
// One sample's records (k = n - 1).
void jackknife_accumulate_cov(CovarianceSums& sums, const CovarianceModel& model, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k);

// One line of a report table: the component (or total number), the estimate and its test.
struct CovarianceLine {
  int index = 0;
  double estimate = 0.0;
  TTest test;
  // A correlation of a variance at or below the resolution of its trait has no value at all; the
  // line says "not available" (estimate 0, not testable).
  bool available = true;
};

struct CovarianceTables {
  std::vector<CovarianceLine> covariances;   // components with a multiplier
  std::vector<CovarianceLine> totals;        // numbers 2 (phenotypic), then 1 (G+GE)
  std::vector<CovarianceLine> correlations;  // factors and the residual with a multiplier
  std::vector<CovarianceLine> total_correlations;  // numbers 2, then 1
};

// What the covariance table shows of each component [0..m] from the whole data's sums (the
// rules of covariance_tables): each trait's variance, the covariance, and whether the line prints
// a test of the covariance.
struct ShownComponents {
  std::vector<double> covariance, variance_a, variance_b;
  std::vector<char> tested;
};
ShownComponents shown_components(const CovarianceSums& whole, const CovarianceModel& model,
                                 const CovarianceRules& rules, int n, double resolution_a, double resolution_b);

// What the report of a pair prints, from the whole data's sums (rescale_cov_estimates) alone, so
// that only those tests need be made:
// - tests [0..m+2], in the tests' numbering: a covariance line shown as 0 prints none; a total
//   prints the test of the sum of the lines it adds up where it adds two or more (of one line it
//   prints that line's test, of none no ratio test);
// - total_weights [0..m]: the weights of the components in the totals, each component's multiplier
//   (covariance pairs twice, CovarianceModel::weight), 0 for a line shown as 0, which adds nothing
//   to a total's estimate, pseudo-values or test.
struct PrintedCovariances {
  std::vector<char> tests;
  std::vector<double> total_weights;
};
PrintedCovariances printed_covariances(const CovarianceSums& whole, const CovarianceModel& model,
                                       const CovarianceRules& rules, int n, double resolution_a, double resolution_b);

// The statistics of the pair after its last sample; overwrites Aa, Ac and Ab with the estimates.
// resolution_a and resolution_b are the traits' numerical resolutions (trait_resolution): a
// variance at or below its trait's is shown as 0, as is a negative factor variance. A covariance
// is shown as 0, not tested, wherever either trait's variance of the same component is shown as 0
// (or, for a covariance between factors, either factor's), and when it is at or below the pair's
// resolution; so a trait paired with an exact copy of itself has correlation 1 on every line with
// a positive variance.
//
// A total is the sum of the lines it prints, with the weights of PrintedCovariances::total_weights: its
// estimate, its pseudo-values (the same sum of every sample's own components) and its test (the
// covariance ratio test of that sum, or the one line's own test where one line enters). A
// correlation is the printed covariance over the printed variances (sums of the same lines for the
// totals), clipped to -1..1; its p-value and mark are its covariance's. Its S.E. is the jackknife of
// its pseudo-values n r - (n - 1) r_k, r_k the sample's own correlation of the same components,
// clipped likewise (so components that are exact copies keep S.E. 0); a correlation clipped to -1
// or 1 takes its covariance's S.E. times |r / C|.
CovarianceTables covariance_tables(CovarianceSums& sums, const CovarianceModel& model, const CovarianceRules& rules,
                                   int n, double resolution_a, double resolution_b);

}  // namespace verdane::analysis
