// The model-based two-tailed tests of covariance components: a covariance component of two traits
// or a weighted sum of them (the covariance report's component, total and correlation lines) and a
// covariance pair component of one trait (Cov(Ge,Gm) of the seed models).
//
// Between two traits the MINQUE estimate of component c is the bilinear form y1'A y2 of the
// variance component's matrix A (A = sum_j S^-[c][j] Q V_j Q), that is w'B w with w = (y1; y2) and
// B = [[0, A/2], [A/2, 0]]. Under H0 (component c's covariance 0) w has the covariance V0 of the
// other components' estimates: each trait's variances (negative ones taken as 0, covariance pairs
// held within +-1 correlation) and the pair's covariances of every other component (held within
// +-1 correlation of the traits' variances); with V0 = L L' the estimate is sum_k lambda_k z_k^2,
// z independent N(0, 1), lambda the eigenvalues of L'B L. The unbiasedness of MINQUE gives the part
// on the positive weights (P) and the part on the negative ones (N) equal means under H0, and the
// two-tailed p-value is twice the smaller tail of the ratio: 2 min(P(P* - f N* >= 0),
// P(P* - f N* <= 0)), f = P / N, each tail by chi_square_mix_upper_tail, on the mix of
// estimated_variances_p (less the degree of freedom that each stratum's estimated variances take).
// The test does not depend on the scale of V0, and a correlation is tested by its covariance
// component (r = 0 exactly when the covariance is 0). Where V0 holds no covariance between the traits (the phenotypic sum: the traits
// independent), L'B L = [[0, K], [K', 0]] with K = La' A Lb / 2 (V_a = La La', V_b = Lb Lb'), whose
// eigenvalues are K's singular values with both signs: K's bidiagonal form, of order r, takes the
// place of the reduction of order 2r.
//
// Everything is computed in the span of the design's columns [Z X] (2 (K + p) dimensions for the
// pair); outside it A is a multiple of the identity and V0 the residual's 2 x 2 covariance, which
// adds two weights of multiplicity N - rank[Z X].
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "analyses/significance/variance_ratio.h"

namespace verdane::analysis {

// Twice the smaller tail of a ratio test (analysis::NullRatioTest: P - N against its null mix) on the
// mix of estimated_variances_p (a model of `strata` components): the two-tailed p-value of a
// component that may have either sign. Not testable stays so.
NullRatioTest two_tailed(const NullRatioTest& test, int strata);

// The two-tailed p-value of P - N (two_tailed) against a null mix whose weights come from estimated
// variances. The variances in V0 are estimated from the same strata that carry P and N, so the
// weights move with the statistic: where both traits' variances of a stratum of nu degrees of
// freedom are its own mean squares, the whitened estimate on it is nu times the stratum's sample
// correlation r, P / N = (1 + r) / (1 - r), and that is F(nu - 1, nu - 1) under H0, not the plug-in
// F(nu, nu). So each part (the positive weights, the negative ones) gives up one degree of freedom
// per stratum: a run of equal weights (at most `strata` runs, cut at the widest relative gaps
// where the weights spread), shared by its weights as they share its mean (weight w of a run of
// mean M: count times 1 - w / M, at least 1/2, and the weight over that, its mean kept). None where a
// part is then left with fewer than estimated_variances_least_degrees Satterthwaite degrees of
// freedom (sum w n)^2 / sum w^2 n: a stratum of one degree of freedom that carries the part (a
// factor of two levels) gives the sign of one product, which tests nothing.
//
// With `observed` (the statistic's part on each weight; given only where the design allows its runs
// of weights to be read as strata, CombinationRatioTests::reads_runs()) and a balanced design, p is the larger of that
// and stratum_correlations_p: the chi-square mix is unbounded where the data's ratio is bounded (a
// stratum whitened by variances of its own mean squares has P_s + N_s fixed), and p would gather
// between the levels on a part carried by a stratum of few degrees of freedom.
inline constexpr double estimated_variances_least_degrees = 0.99;
std::optional<double> estimated_variances_p(const std::vector<double>& weight, const std::vector<double>& count,
                                            double positive, double negative, int strata,
                                            const std::vector<double>& observed = {});

// A term centre + half (2 B - 1) of a sum of independent scaled symmetric Betas, B ~ Beta(a, a); half 0:
// the constant centre.
struct ScaledBeta {
  double centre = 0.0, half = 0.0, a = 1.0;
};
// P(sum of the terms >= x). One term by its closed form; several: every term but the widest on a common
// grid of about beta_sum_cells cells (each cell's mass exact, at its middle), convolved, and the widest
// term's closed tail beyond each grid point. The error is of the order of a cell's mass times the
// terms' count, so far less than the levels at which the reports' marks change.
inline constexpr int beta_sum_cells = 512;
double beta_sum_upper_tail(const std::vector<ScaledBeta>& terms, double x);

// The conditional null of P - N on a balanced design, given each stratum's whitened squared length.
// A stratum of nu degrees of freedom whose V0 block is its covariance [[a, c], [c, b]] times the
// estimate's coefficient k gives a run of nu weights w+ = k (sqrt(ab) + c) / 2 and one of nu weights
// -w- = -k (sqrt(ab) - c) / 2; its parts are P_s = w+ X and N_s = w- Y with X, Y independent
// chi-squares of nu degrees of freedom under H0. Given S = X + Y = P_s / w+ + N_s / w-, B = X / S is
// Beta(nu / 2, nu / 2) and P_s - N_s = S ((w+ + w-) B - w-). Where the stratum's variances are its
// own mean squares, S is fixed and B is that of the stratum's sample correlation of the two traits:
// Beta((nu - 1) / 2, (nu - 1) / 2), the degree of freedom per stratum that the mix of
// estimated_variances_p gives up (the count it keeps, n - 1 but at least n / 2). A stratum whose parts
// both equal their means under V0 (to rounding: its covariance, too, is its own mean product) is fixed.
// p = twice the smaller tail of the sum at P - N (beta_sum_upper_tail).
//
// The strata: runs of equal weights of each sign, at most `strata` runs per sign; a positive run is
// paired with a negative run of the same count (runs of equal counts in the order of their sizes).
// std::nullopt where a part is missing, where weights spread within a run or fall in more runs (an
// unbalanced design), where the runs do not pair, or where every stratum is fixed.
std::optional<double> stratum_correlations_p(const std::vector<double>& weight, const std::vector<double>& count,
                                             const std::vector<double>& observed, double positive, double negative,
                                             int strata);

// The test of covariance component `component` (the core's numbering, the residual included) of a
// trait pair. The trait-independent part (the basis of the columns' span, Q on it and the products
// that A is combined from) is a set-up's CombinationRatioTests, shared by all its tests; a
// reference made from the set-up alone builds its own. The set-up must outlive the object.
//
// A sum of components (weights w over the core's components; the G+GE and phenotypic covariances)
// is tested the same way with A = sum_c w_c A_c, under H0 that every covariance of the sum is 0:
// V0 then has no covariance of those components between the traits (for the phenotypic sum none
// at all: the traits independent).
class PairRatioReference {
 public:
  PairRatioReference(const MinqueSetup& setup, int component);
  PairRatioReference(const MinqueSetup& setup, const std::vector<double>& weights);
  // The component or sum on tests whose span is shared with the set-up's other tests.
  PairRatioReference(std::shared_ptr<const CombinationRatioTests> tests, int component);
  PairRatioReference(std::shared_ptr<const CombinationRatioTests> tests, const std::vector<double>& weights);
  bool ok() const { return ok_; }
  // y1, y2: the traits (whole-data record numbering); a, b: every component's estimate of each
  // trait, and c: the pair's covariance estimates (the core's numbering, m values each). Not
  // testable: a residual variance <= 0, or non-finite values.
  NullRatioTest test(const std::vector<double>& y1, const std::vector<double>& y2, const std::vector<double>& a,
                     const std::vector<double>& b, const std::vector<double>& c) const;
  // The same from the traits' splits on the span (CombinationRatioTests::split), made once per trait.
  NullRatioTest test(const SpanSplit& s1, const SpanSplit& s2, const std::vector<double>& a,
                     const std::vector<double>& b, const std::vector<double>& c) const;
  // The r x r work matrices (r the span's rank) that a test holds at once: V0 of the pair and its
  // Cholesky factor (2r x 2r), and A.
  static constexpr double work_matrices = 5.0;

 private:
  bool tested(int c) const { return weights_[static_cast<std::size_t>(c)] != 0.0; }

  std::shared_ptr<const CombinationRatioTests> tests_;
  std::vector<double> weights_;  // over the core's components
  std::vector<double> row_;      // the sum's row of the inverse MINQUE matrix
  bool ok_ = false;
};

// The covariance tests of every component of a pair on the whole data's set-up, in the programs'
// numbering [0..m+2] (program component i is the core's i - 1; element 0 none; m+1 the G+GE
// total, every component but the residual with its weight, m+2 the phenotypic total); a component
// that the data cannot tell from others, and a total that holds one, has none, and so has a
// component of weight 0 (its line leaves the report). Without weights no total is tested. The
// tests of the set-up share one span (CombinationRatioTests).
class PairRatioTests {
 public:
  explicit PairRatioTests(const MinqueSetup& setup, const std::vector<double>& weights = {});
  PairRatioTests(std::shared_ptr<const CombinationRatioTests> tests, const std::vector<double>& weights = {});
  std::vector<std::optional<NullRatioTest>> of(const std::vector<double>& y1, const std::vector<double>& y2,
                                               const TraitFit& a, const TraitFit& b) const;
  // of() gathered into a batch: `out` is set when the batch runs; the object, y1, y2 and out must
  // outlive it. With `printed` ([0..m+2], analysis::printed_covariance_tests; empty: every test)
  // only the tests that the report prints are made; the others have none. With `total_weights`
  // ([0..m], analysis::printed_total_weights) the totals are the sums of the components that the
  // pair's report adds up, in place of the weights given when the object was made.
  void add_to(RatioTestBatch& batch, const std::vector<double>& y1, const std::vector<double>& y2, const TraitFit& a,
              const TraitFit& b, std::vector<std::optional<NullRatioTest>>& out,
              const std::vector<char>& printed = {}, const std::vector<double>& total_weights = {}) const;

 protected:
  // The test of program number `number` (1..m+2) replaced by that of the sum `weights` over the
  // core's components (none without weights).
  void replace(int number, const std::vector<double>& weights);
  // Total `number` (1: G+GE, without the residual; 2: phenotypic) of weights [0..m] in the
  // programs' numbering, over the core's components.
  static std::vector<double> total_sum(const std::vector<double>& weights, int number);

 private:
  std::shared_ptr<const CombinationRatioTests> tests_;
  int components_ = 0;
  std::vector<PairRatioReference> references_;
};

// The two-tailed variance-ratio tests of a trait's covariance pair components (the one-trait test
// of analysis::NullRatioReference, whose estimate may have either sign), written into ratio[i] for
// every pair component i (programs' numbering) of the set-up; ratio holds [0..m].
class PairComponentRatioTests {
 public:
  explicit PairComponentRatioTests(const MinqueSetup& setup);
  // The pairs added to tests whose span is shared with other tests of the set-up.
  explicit PairComponentRatioTests(const std::shared_ptr<CombinationRatioTests>& tests);
  void add_to(std::vector<std::optional<NullRatioTest>>& ratio, const std::vector<double>& y,
              const TraitFit& fit) const;
  // The same gathered into a batch (with the trait's other tests, on its one split): ratio[i] is set
  // when the batch runs.
  void add_to(RatioTestBatch& batch, std::vector<std::optional<NullRatioTest>>& ratio, const std::vector<double>& y,
              const TraitFit& fit) const;

 private:
  int first_ = 0;
  std::shared_ptr<const CombinationRatioTests> tests_;
  std::vector<int> ids_;  // per pair component
};

}  // namespace verdane::analysis
