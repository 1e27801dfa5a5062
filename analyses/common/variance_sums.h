// Variance components of one trait: the whole-data values, the jackknife sums of the pseudo-values
// of components, proportions, heritabilities and predictions, and the shown estimates and tests of
// the components (the diallel, contribution and random-genotype trial programs).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "analyses/common/confounding.h"
#include "analyses/common/jackknife.h"
#include "analyses/common/run.h"

namespace verdane::analysis {

struct VarianceSums {
  std::vector<double> W;                               // [0..m]: n c_i theta_i, W[0] = sum c_i theta_i
  std::vector<std::vector<double>> Wp;                 // Wp[f][1..L_f] = n p of the whole data
  std::vector<PseudoSum> S;                            // [1..m+4]: components, h2 N, B, NE, BE
  ComponentPseudoValues components;                    // [1..m]: for the sums of printed components (Vp)
  std::vector<PseudoSum> P;                            // [1..m]: proportions
  // (P and the heritabilities S[m+1..m+4] are filled by printed_ratio_sums once the report knows
  // which components its phenotypic variance adds up.)
  std::vector<std::vector<PseudoSum>> PS;              // PS[f][1..L_f]: predictions
  // Components the whole data cannot tell apart: their pseudo-values are kept as they are (only
  // their groups' sums may mean anything), and the groups' sums have sums of their own.
  Confounding confounding;
  std::vector<PseudoSum> groups;
  // [0..m]: the variance-ratio tests of the whole data (ComponentRatioTests), whose
  // p-values the component lines print; empty: every line on the jackknife t test.
  std::vector<std::optional<NullRatioTest>> ratio;
  // [1..C]: the whole data's model-based tests of the predicted effects
  // (column_prediction_tests), whose p-values the predictor lines print; empty: the
  // jackknife t test.
  std::vector<TTest> prediction;
  // The whole data's variance-ratio tests of the sums of ratio_sums (heritabilities N, B, NE, BE,
  // then the confounded groups), whose p-values those lines print; empty: the jackknife t test.
  std::vector<std::optional<NullRatioTest>> sum_ratio;
};

// The numerators that the report tests by the variance-ratio test of their sum of components,
// weights [1..m] (the multipliers of the components in the sum): [0] heritability N, [1] B, [2] NE,
// [3] BE (empty without the environment-interaction flag), then one per confounded group.
constexpr std::size_t heritability_sums = 4;
std::vector<std::vector<double>> ratio_sums(const ComponentLayout& layout, const Confounding& confounding);
// The heritabilities' numerators alone, weights [0..m] (element 0 and the residual m unused) from
// the multipliers c[1..m] of the components each adds up (ComponentLayout::heritability); a
// heritability of no component (NE and BE without environment interactions) is empty.
std::vector<std::vector<double>> heritability_numerators(int m, const std::vector<float>& c,
                                                         const std::array<std::vector<int>, 4>& components);
// The group tests of a whole data's sum_ratio (empty when there are none).
std::vector<std::optional<NullRatioTest>> group_ratio_tests(const std::vector<std::optional<NullRatioTest>>& sum_ratio);

// Zeroed sums for one trait.
VarianceSums make_variance_sums(const ComponentLayout& layout, const Confounding& confounding = {});

// Whole-data half of the pseudo-values: t[0..m] estimates, p[0..] predictions by column.
void rescale_var_estimates(VarianceSums& sums, const ComponentLayout& layout, const std::vector<double>& t,
                           const std::vector<double>& p, int n);
// Adds one sample's pseudo-values (k = n - 1).
void jackknife_accumulate_var(VarianceSums& sums, const ComponentLayout& layout, const std::vector<double>& t,
                              const std::vector<double>& p, int k);
// The same from the 4-byte records of a hand-over file.
void rescale_var_estimates(VarianceSums& sums, const ComponentLayout& layout, const std::vector<float>& t,
                           const std::vector<float>& p, int n);
void jackknife_accumulate_var(VarianceSums& sums, const ComponentLayout& layout, const std::vector<float>& t,
                              const std::vector<float>& p, int k);

// The proportions' and heritabilities' sums (P, S[m+1..m+4]) over the phenotypic variance the
// report prints: in_vp[1..m] is 1 for each component it adds up (printed above 0, or in a
// confounded group whose printed sum is above 0) and 0 for the others. The whole data's and every
// sample's denominator are the sums of those components, and a numerator takes only those, so that
// a component printed 0 adds 0 in every sample as in the whole data.
void printed_ratio_sums(VarianceSums& sums, const ComponentLayout& layout, const std::vector<double>& in_vp, int n);

// The shown estimate and the test of every component: the whole-data estimate, 0 when negative,
// with the jackknife S.E. of its unclipped pseudo-values and the p-value of its variance-ratio
// test (sums.ratio; the residual and a component without one: the jackknife t test); at or below
// the trait's resolution 0 and not tested. Components with multiplier 0 are left at 0, not testable.
struct VarianceComponentTests {
  std::vector<double> printed;         // [0..m]
  std::vector<TTest> tests;    // [0..m]
};
VarianceComponentTests variance_component_tests(const ComponentLayout& layout, const VarianceSums& sums, int n,
                                                double resolution);

// How every component's line [0..m] of a variance report (variance_component_tests) enters the
// sums of printed lines: a component with multiplier 0 or confounded adds nothing of its own.
std::vector<PrintedLine> printed_lines(const ComponentLayout& layout, const VarianceSums& sums, int n,
                                       double resolution);
// The same from the whole data's estimates t[0..m] of n samples, before the report is written.
std::vector<PrintedLine> printed_lines(const ComponentLayout& layout, const Confounding& confounding,
                                       const std::vector<double>& t, int n, double resolution);
// The sums of ratio_sums that one trait's report tests: each heritability's numerator as its
// printed lines make it (tested_weights), the groups' sums as they are.
std::vector<std::vector<double>> tested_ratio_sums(const std::vector<std::vector<double>>& sums,
                                                   const std::vector<PrintedLine>& lines);

}  // namespace verdane::analysis
