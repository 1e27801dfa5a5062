// The report rows the seed variance and heterosis reports share: the trait heading, the component
// rows, the phenotypic variance and the predicted genetic effects.
#pragma once

#include <optional>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/seed/frame.h"

namespace verdane::seed {

// W[1..m] = n s_i t_i of the whole data: negative variances and residual 0 unless keep_negatives,
// a covariance of a zero variance 0.
void rescale_components(std::vector<double>& W, const SeedComponents& comp, const std::vector<double>& t, int n,
                        bool keep_negatives);

// Whether the ratio of genetic factor i (heritability, genetic advance: the factor, the additive
// factor it closes a pair with, and the covariances that involve it) sums no confounded component.
bool ratio_estimable(const SeedComponents& comp, int i);

// The numerators that the reports test by the variance-ratio test of their sum of components,
// weights [1..m] (the multipliers, so that the sum is the printed numerator): [i - 1] the ratio of
// genetic factor i (heritability or genetic advance: the factor, the additive factor it closes a
// pair with, the covariances that involve it), i = 1..g; then [g + k] the share of confounded
// group k (a covariance twice).
std::vector<std::vector<double>> seed_ratio_sums(const SeedComponents& comp);
// The sums of seed_ratio_sums that the reports of one trait test, from the whole data's estimates
// t[0..m] of n samples: each ratio's numerator as its printed lines make it
// (analysis::tested_weights), the groups' shares as they are.
std::vector<std::vector<double>> seed_trait_ratio_sums(const SeedRun& run, const std::vector<double>& t, int n,
                                                       int trait);
// The ratio test of ratio entry i (1..g), or of confounded group k (groups()), from a whole data's
// tests of seed_ratio_sums (std::nullopt where there is none).
std::optional<analysis::NullRatioTest> ratio_entry_test(const SeedComponents& comp,
                                                        const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio,
                                                        int i);
std::vector<std::optional<analysis::NullRatioTest>> group_ratio_tests(
    const SeedComponents& comp, const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio);

// A test with a positive, finite jackknife variance; anything else is not testable.
analysis::TTest seed_test(double value, double variance, int df, analysis::Tail tail);

void write_seed_trait_heading(SeedRun& run, int t);

// The estimate shown and the test of every component from the rescaled whole-data values W[1..m]
// (not clipped) and the sums S[1..m] of the unclipped pseudo-values: an estimate at or below
// the resolution of the trait (times the component's multiplier) is shown as 0 and not tested; a
// negative variance is shown as 0 and keeps its test; a covariance between factors of which one is
// shown as 0 is 0 and not tested. Components with multiplier 0 are left at 0, not testable. A
// confounded component keeps its own value (for its group's sum) and has no test.
// lines[0..m]: how each line enters the ratio lines' sums (a covariance printed 0 adds nothing).
struct SeedComponentTests {
  std::vector<double> printed;          // [0..m]
  std::vector<analysis::TTest> tests;   // [0..m]
  std::vector<analysis::PrintedLine> lines;  // [0..m]
};
// ratio[0..m] (empty: none): the variance-ratio tests whose p-values the variance components' rows
// take (analysis::with_ratio_p); covariances, the residual and rows without one keep the jackknife
// t test.
SeedComponentTests seed_component_tests(const SeedComponents& comp, const std::vector<double>& W,
                                        const std::vector<analysis::PseudoSum>& S, int n, double resolution,
                                        const std::vector<std::optional<analysis::NullRatioTest>>& ratio = {});

// The test of the ratio line of genetic factor j (a heritability, or a genetic advance: the same
// numerator of components), whose whole-data value is `value`, beside the jackknife S.E. of its
// pseudo-values (`sum` over `count` samples). It is tested as its numerator's sum of printed lines
// (analysis::tested_weights, rows.lines): a ratio of one such line prints that line's test
// (rows.tests), one of none is 0 and not tested, the others print the variance-ratio p-value of
// that sum (sum_ratio, seed_trait_ratio_sums).
analysis::TTest ratio_line_test(const SeedComponents& comp, int j, double value, const analysis::PseudoSum& sum,
                                int count, const SeedComponentTests& rows,
                                const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratio);

// The component rows of seed_component_tests; with_multiplier adds "/<multiplier>" to each row.
// Returns the printed estimates [0..m]. Confounded components print no estimate; after the rows,
// the section of the confounded groups with each group's share of the phenotypic variance
// (pseudo-value sums in group_sums) where it is estimable. The printed value of a confounded
// component (for the sums) is its own.
std::vector<double> write_component_rows(SeedRun& run, const std::vector<double>& W,
                                         const std::vector<analysis::PseudoSum>& S, int n, bool with_multiplier,
                                         double resolution, const std::vector<analysis::PseudoSum>& group_sums,
                                         const std::vector<std::optional<analysis::NullRatioTest>>& ratio = {},
                                         const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio = nullptr);
// The groups of components the design cannot tell apart, and each group's share of the
// phenotypic variance (or covariance: printed[1..m] the values with their multipliers) where it is
// estimable, tested two-tailed with the pseudo-value sums; 0 and not tested at or below resolution.
// group_ratio (group_ratio_tests): the sums' variance-ratio tests, whose p-values they then print.
void write_confounded_groups(SeedRun& run, const std::vector<double>& printed,
                             const std::vector<analysis::PseudoSum>& sums, int n, double resolution,
                             const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio = nullptr);
// A sample's pseudo-value b of a confounded component i is kept without a zero rule (only its
// group's sum counts): added to its sums S[i] and contributing[i], to pseudo[i] and to the
// phenotypic pseudo-value v (covariances twice). False, and nothing done, for other components.
bool add_confounded_pseudo(const SeedComponents& comp, int i, double b, std::vector<analysis::PseudoSum>& S,
                           std::vector<int>& contributing, std::vector<double>& pseudo, double& v);
// Adds one sample's pseudo-values of the confounded groups' shares of the phenotypic variance
// (pseudo[1..m]: the components' pseudo-values with their multipliers).
void accumulate_group_sums(std::vector<analysis::PseudoSum>& sums, const SeedComponents& comp,
                           const std::vector<double>& pseudo);
// The weights [0..m] of the printed estimates in the phenotypic variance: covariances twice, 0 for a
// component without a multiplier or printed as 0; a confounded group's components where the group's
// printed share is above 0.
std::vector<double> phenotypic_weights(const SeedComponents& comp, const std::vector<double>& printed);
// The sum of the printed estimates, covariances twice.
double phenotypic_variance(const SeedComponents& comp, const std::vector<double>& printed);
// The phenotypic row of the printed estimates [0..m]: their sum (phenotypic_variance) with the
// jackknife test of the same sum of the printed components' pseudo-values as they are (a component
// printed as 0 adds nothing), none at or below the resolution; "not estimable" when the design's
// confounding leaves the phenotypic variance undetermined.
void write_phenotype_row(SeedRun& run, const std::vector<double>& printed,
                         const analysis::ComponentPseudoValues& pseudo, int n, double resolution);

// The heritabilities h[1..g] of the estimates est[1..m] with phenotypic variance v: factor i's
// estimate, with the additive factor's when i closes an additive/dominance pair, and the
// covariances between factors that involve i.
std::vector<double> seed_heritabilities(const SeedComponents& comp, const std::vector<double>& est, double v);
// The jackknife sums of the heritabilities [1..g] over the phenotypic variance the report prints
// (printed[0..m]), the same in every report that prints them: the whole data's and every sample's
// own heritability (analysis::ratio_pseudo_value, every one of the n samples counting), both of
// the components the printed total adds up, as estimated; a component printed 0 adds 0 to every
// sample's numerator and denominator. W[1..m] n times the whole data's estimates (with their
// multipliers), pseudo the samples' pseudo-values of the components.
std::vector<analysis::PseudoSum> printed_heritability_sums(const SeedComponents& comp, const std::vector<double>& W,
                                                           const analysis::ComponentPseudoValues& pseudo,
                                                           const std::vector<double>& printed, int n);

// The predictions of every genetic factor with a positive printed estimate (the others print "No
// Significant Effects."); returns the whole-data predictions by column, 0 for the factors left out.
// prediction[1..C] (empty: none): the model-based tests whose p-values the rows print beside the
// jackknife S.E. (analysis::with_prediction_p).
std::vector<double> write_predictor_rows(SeedRun& run, const std::vector<double>& printed, const std::vector<double>& PW,
                                         const std::vector<analysis::PseudoSum>& PS, int n,
                                         const std::vector<analysis::TTest>& prediction = {});

}  // namespace verdane::seed
