// The variance-ratio test of a variance component, or of a weighted sum of components w'theta = 0
// (a heritability, a genetic advance or the sum of a group of confounded components, whose
// numerator is such a sum: a ratio to the phenotypic variance is 0 exactly when its numerator is).
//
// The estimate of the sum is a quadratic form y'A y with A = sum_c w_c A_c (A_c the matrix of
// component c's MINQUE estimate). Under H0 every component of the sum is 0 (each is a variance, or a
// covariance of such a variance), and the data have the covariance V0 of the other components'
// estimates; the estimate is split on the eigenvalues of L'A L (V0 = L L') into its positive and
// negative parts P and N, and p = P(P* - f N* >= 0), f = P / N, the tail of a chi-square mix. The test
// of one component (NullRatioReference, ComponentRatioTests) is the case of unit weight.
// Everything is computed in the space spanned by the columns [Z X] (column_span.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analyses/significance/column_span.h"
#include "analyses/significance/jackknife_t.h"
#include "mixedmodel/chi_square_mix.h"
#include "mixedmodel/column_space.h"

namespace verdane::analysis {

// The tail of the null mix of chi-squares, shared by every ratio test (mixedmodel/chi_square_mix.h).
using verdane::chi_square_mix_upper_tail;

// The null mix of a ratio test for the variances in V0 being estimated from the data that carry the
// statistic. The strata of each part (the positive weights, the negative ones): runs of equal
// weights, at most `strata` runs, cut at the widest relative gaps where the weights spread.
//
// Without `observed` (the covariance ratio of two traits): where the design has as many components
// as strata, V0 weights a stratum by its own mean square, so the weights move with the statistic:
// whitened by its own mean square, a stratum of nu degrees of freedom has squared length nu exactly.
// Each part then gives up one degree of freedom per stratum, shared by its weights as they share its
// mean (weight w of a run of mean M: count times 1 - w / M, at least 1/2, and the weight over that,
// its mean kept).
//
// With `observed` (the statistic's part on each weight; a variance ratio, one trait): a stratum
// whose observed part equals its mean (to rounding) is weighted by its own mean square. The weight of
// a stratum that V0 does not weight by its own mean square (the tested component's, set by the other
// strata, or one whose estimate was negative and taken as 0) then moves with the other part's own
// mean squares: where they are small by chance the ratio is large and that weight small together,
// and the reference narrows just where it is read. So in a part that mixes strata weighted by their
// own mean squares with others, a stratum whose observed part stands above its mean M moves to
// M + s (observed - M), s the share of the other part's mean held by strata weighted by their own
// mean squares, and the part is scaled back to its mean (the counts kept). A part of one stratum is
// left as it is (the F test of two mean squares stays exact), and so is a part none of whose strata
// is weighted by its own mean square (a sum of components whose strata the residual sets, or any
// part of an unbalanced design) or whose other part holds none (s = 0). least_degrees: the smallest Satterthwaite degrees of freedom
// (sum w n)^2 / sum w^2 n of a part after the change.
struct EstimatedVariancesMix {
  std::vector<double> weight, count;
  double least_degrees = 0.0;
};
EstimatedVariancesMix estimated_variances_mix(const std::vector<double>& weight, const std::vector<double>& count,
                                              int strata, const std::vector<double>& observed = {});

// The variance of component c (of m, the residual's estimate theta_e) in a variance ratio's V0 on a
// span below tiled_order: its estimate, and where that is at or below 0, a small share of the residual
// of its own, 1e-4 (1 + c / m) theta_e, rather than 0. Strata that the design tells apart only by such
// components then keep weights of their own, each with its own degrees of freedom (two strata of one
// degree of freedom each are not one of two because both variances were estimated negative), and no
// weight moves by more than that share of the residual. A larger span keeps them at 0: its V0 root
// takes the components above 0 alone.
double ratio_v0_variance(double estimate, int c, int m, double theta_e);

// The p-value of a variance ratio from its null weights and counts (as NullRatioTest holds them), the
// statistic's part on each weight (`observed`) and its positive and negative parts; `strata` as for
// estimated_variances_mix.
//
// The tail of the null mix (plug_in_ratio_p), and where the weights of each part fall in runs of
// equal values (the strata of a balanced design) and a part mixes strata, the larger of that and the
// p of the modified large-sample bound of E(P) - E(N) from the observed parts (large_sample_p). The
// bound needs no estimate of the strata's variances, and it is the exact F bound where each part is
// one stratum or one stratum carries each part (where the weights estimated from the same data set
// are least reliable); the tail of the mix keeps a design whose runs of weights are not strata (runs
// found by the symmetry of an unbalanced design, which depend on V0) at the level measured for
// unbalanced designs. A part of one stratum on each side has exactly its own degrees of freedom, so a
// test of two single strata is the exact F test; an unbalanced design (weights spread within a
// stratum) keeps the tail of the mix.
//
// All of this reads runs of weights as strata, as the design allows (`reads_runs`,
// CombinationRatioTests::reads_runs(): its components are strata, or classifications of the records
// near a balanced design). Every other design (diallel, seed and animal designs, whose factors
// overlap) gets the tail of the null mix at V0 as estimated, mix_ratio_p.
double variance_ratio_p(const std::vector<double>& weight, const std::vector<double>& count,
                        const std::vector<double>& observed, double positive, double negative, int strata,
                        bool reads_runs);
// The tail of the null mix at V0 as estimated: P(P* - f N* >= 0), f = P / N (P* at P where there is
// no negative part), the weights as they are.
double mix_ratio_p(const std::vector<double>& weight, const std::vector<double>& count, double positive,
                   double negative);
// The tail of the null mix alone: the weights of estimated_variances_mix with the observed parts, the
// negative ones times P / N, at 0 (at P where there is no negative part).
double plug_in_ratio_p(const std::vector<double>& weight, const std::vector<double>& count,
                       const std::vector<double>& observed, double positive, double negative, int strata);
// A synthesized F, where the large-sample bound applies: each part, a sum of independent scaled
// chi-squares, taken as one with Satterthwaite's degrees of freedom from the observed parts O_s of its
// strata, (sum_s O_s)^2 / sum_s (O_s^2 / n_s) (n_s the stratum's degrees of freedom), and
// p = P(F(df_P, df_N) >= P / N); std::nullopt where the bound does not apply.
std::optional<double> synthesized_f_p(const std::vector<double>& weight, const std::vector<double>& count,
                                      const std::vector<double>& observed, double positive, double negative,
                                      int strata);

// The strata of each part (0 positive, 1 negative) where the design is balanced: per stratum its
// observed part and its degrees of freedom (weights within 1e-9 of the largest left out, as the
// rounding of the decomposition). None where a part is missing, where weights spread within a stratum
// (an unbalanced design), or where neither part mixes strata.
struct BalancedParts {
  std::vector<double> seen[2], degrees[2];
};
std::optional<BalancedParts> balanced_parts(const std::vector<double>& weight, const std::vector<double>& count,
                                            const std::vector<double>& observed, double positive, double negative,
                                            int strata);

// The modified large-sample bound of a difference of two sums of independent mean-square parts,
// P = sum_q O_q and N = sum_r O_r with n_q O_q / E(O_q) ~ chi2(n_q): the lower bound at confidence
// 1 - alpha of E(P) - E(N), O_q and O_r taken at their observed values (Graybill and Wang's bound
// for each sum, with the cross terms of Ting, Burdick, Graybill, Jeyaratnam and Lu that make it the
// exact F bound where each part is one mean square). Its coefficients depend only on the degrees of
// freedom and alpha, and are kept to read many data sets at one level.
struct LargeSampleLevel {
  LargeSampleLevel(const std::vector<double>& positive_degrees, const std::vector<double>& negative_degrees,
                   double alpha);
  long double lower_bound(const std::vector<double>& positive, const std::vector<double>& negative) const;

  double alpha;
  std::vector<long double> g, h, cross, pairs;
};
// The largest alpha at which the bound keeps its sense (1 - 1/F(alpha; n, inf) >= 0 for every
// positive part's stratum): P(chi2(n) > n) at the fewest degrees of freedom, 1/2 at most (0.317 for
// one degree of freedom).
double large_sample_reach(const std::vector<double>& positive_degrees);
// The p-value of that bound where the design is balanced and a part mixes strata (as for
// synthesized_f_p): the least alpha up to the reach at which the lower bound of E(P) - E(N) is above
// 0; else one less the least alpha at which the bound of E(N) - E(P) is above 0; else (p between the
// two reaches) the synthesized F held within them. Below 1e-150 the value is 1e-150.
std::optional<double> large_sample_p(const std::vector<double>& weight, const std::vector<double>& count,
                                     const std::vector<double>& observed, double positive, double negative,
                                     int strata);

// The model-based test of one variance component c = 0 of a MINQUE fit, a ratio of two quadratic
// forms. The estimate is a quadratic form y'A y of the data (A = sum_j S^-[c][j] Q V_j Q). Under
// H0 the data have the covariance V0 of the other components' estimates (negative variances taken
// as 0, covariance pairs held within +-1 correlation, the residual positive), and with V0 = L L'
// the estimate is sum_k lambda_k z_k^2, z independent N(0, 1), lambda the eigenvalues of L'A L.
// The part on the positive weights (P) and the part on the negative ones (N) are independent and
// have equal means under H0, so their ratio is a test of c = 0 that does not depend on the scale
// of V0: p = P(P* - f N* >= 0) with f = P / N the observed ratio (where the design is balanced,
// the F test of the component's mean square against the mean square of its error stratum). It
// holds its level beside non-null components, whose effects are tested as random, not fixed.
//
// Everything is computed in the space spanned by the columns [Z X] (K + p dimensions, from the
// cross-products): outside it A and V0 are multiples of the identity, which adds one weight of
// multiplicity N - rank[Z X]. Not testable: a confounded or out-of-range component, a residual
// estimate <= 0, or non-finite values.
struct NullRatioTest {
  bool testable = false;
  double p = 1.0;
  double positive = 0.0, negative = 0.0;  // the estimate is positive - negative
  std::vector<double> weight, count;      // the null weights (residual space last) and multiplicities
  PValue pvalue() const { return testable ? PValue::of(p) : PValue::not_testable(); }
};
// The test is the unit-weight case of the test of a weighted sum of components
// (CombinationRatioTests, below), whose trait-independent part (the basis of the columns' span,
// Q on it and the products that A is combined from) is built once per set-up and shared by the
// set-up's component, sum and pair tests and its predicted effects; a reference made from the
// set-up alone builds its own. test() takes a trait y (whole-data record numbering) and the estimates of every component
// of that trait on the set-up, which must outlive the reference.
class CombinationRatioTests;
class NullRatioReference {
 public:
  NullRatioReference(const MinqueSetup& setup, int component);
  // The component added to tests whose span is shared with other tests of the set-up.
  NullRatioReference(const std::shared_ptr<CombinationRatioTests>& tests, int component);
  bool ok() const { return id_ >= 0; }
  NullRatioTest test(const std::vector<double>& y, const std::vector<double>& estimates) const;

 private:
  std::shared_ptr<const CombinationRatioTests> tests_;
  int id_ = -1;
};
NullRatioTest null_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                              const std::vector<double>& estimates, int component);
// The test printed on a variance component's line: the jackknife S.E. beside the estimate and,
// where the ratio test applies, its p-value (testable only where both are).
TTest with_ratio_p(TTest jackknife, const std::optional<NullRatioTest>& ratio);

// The trait-independent part of the tests of one set-up that its cross-products and priors give
// alone, so that it can be built beside the set-up itself: the basis of the columns' span, QS = Q on
// it, and per factor and pair j the product G_j = QS Rz S_j Rz' QS (S_j its structure) and QS QS,
// made side by side on the engine's threads; A on the span of any sum is a combination of them.
// The products are symmetric: only their lower triangles are kept, by tiles. G_j = P_j P_j' (P_j the
// columns of QS Rz of factor j; [P_a P_b] for a pair) of a factor or pair with few levels is kept
// as those columns, and each tile of it made again from them where it is used, by the same product.
struct SpanProducts {
  const CrossProducts* products = nullptr;
  std::vector<double> priors;
  bool ok = false;  // a positive residual prior
  int r = 0;
  SpanBasis T;
  DenseMatrix Rz, xtx_inverse;        // Rz until the structure is made from it
  SpanStructure structure;            // R D R' + t I of the tests' covariances
  std::vector<LowerTiles> G;          // per factor and pair: its tiles, or none
  std::vector<DenseMatrix> G_columns;  // per factor and pair: its columns where its tiles are none
  LowerTiles QQ;
  std::vector<double> column_squares;  // |Q z_k|^2 per random column
};
// Whether G_j of a factor or pair of `columns` columns in all (2 L for a pair) on a span of rank r
// is kept as its columns: they take at most 1/8 of the memory of its tiles, and making a tile again
// at most 1/16 of the work of a test's A.
bool span_product_by_columns(int columns, int r);
// Whether a model's components are strata: their structures on the complement of the fixed columns,
// M V_c M, commute pairwise (an orthogonal block structure: a balanced trial, a half diallel with
// every cross once in each block; never a design short of balance). Read on the records, by the
// model's entries.
bool components_are_strata(const ColumnModel& model);
// Whether every component of a model is a classification of its records: a factor in one level of
// which every record stands with coefficient 1, and no covariance pair.
bool classification_factors(const ColumnModel& model);
// From order square_from on (where QS is Q of the priors to rounding: prior_q's projector), QS QS is
// (QS - sum_j prior_j G_j) / t, since QS V_S QS = QS: sums of the G_j's tiles in place of a product
// of order r; below it the product. orthogonal_first_from: column_span's. From order sparse_from on,
// on a span that took a factor's orthogonal columns first, the factors of sparse columns on it
// (sparse_columns) are taken by their entries: V_S^-1 by blocks (prior_inverse_by_blocks, where it
// applies), their columns of P = QS Rz as sums of a few columns of QS, and their products in the
// structure from their entries (SpanStructure's sparse_from). hold_from: the structure's.
SpanProducts span_products(const CrossProducts& products, const std::vector<double>& priors,
                           int square_from = tiled_order, int orthogonal_first_from = tiled_order,
                           int sparse_from = tiled_order, int hold_from = tiled_order);

// The tests of one set-up, on its span products (built once): A on the span of any sum added is a
// combination of the G_j. The set-up must outlive the object.
class CombinationRatioTests {
 public:
  explicit CombinationRatioTests(const MinqueSetup& setup);
  // On span products made from the set-up's own cross-products and priors.
  CombinationRatioTests(const MinqueSetup& setup, SpanProducts products);
  const MinqueSetup& setup() const { return *setup_; }
  // |Q z_k|^2 for every random column k (z_k its record vector, Q at the set-up's priors): on the
  // span z_k = U Rz e_k and Q U = U QS, so the column sums of squares of QS Rz. Empty where the
  // tests have no span (no positive residual prior).
  std::vector<double> projected_column_squares() const;

  // Adds the sum w'theta (weights[c] over the core's components, the residual last) and returns
  // its number (that of an earlier sum of which it is a positive multiple), or -1 when it cannot be
  // tested: no weight, a weight on the residual, a sum the set-up cannot estimate, or no residual
  // prior.
  int add(const std::vector<double>& weights);
  // Adds the sum of unit weight on one component (a factor or a covariance pair, not the residual),
  // testable where the set-up estimates that component: the variance-ratio test of the component.
  int add_component(int component);

  // The test of sum number `id` for a trait y (whole-data record numbering) with the estimates of
  // every component of that trait on the set-up; not testable for id < 0.
  NullRatioTest test(int id, const std::vector<double>& y, const std::vector<double>& estimates) const;
  // The same from the trait's split on the span, made once for all the trait's tests.
  SpanSplit split(const std::vector<double>& y) const;
  NullRatioTest test(int id, const SpanSplit& split, const std::vector<double>& estimates) const;
  // That test in two stages: this call makes A and V0 on the span and reduces L'A L to a band, on
  // the calling job's threads and within its work memory (given back down to the band's reduction
  // as A is let go); the stage it returns finishes the spectrum from the band and the p-value on one
  // thread in little memory. The same result to the bit; the object must outlive the second stage.
  std::function<NullRatioTest()> start_test(int id, const SpanSplit& split, const std::vector<double>& estimates) const;
  int rank() const { return r_; }
  // Whether the set-up's components are strata (components_are_strata): decided from the design
  // alone. Only then, or on classifications near balance (reads_runs), do runs of the tests' weights
  // stand for the design's strata.
  bool strata() const { return strata_; }
  // Whether the tests read runs of their weights as strata: where the components are strata, and
  // where every component is a classification of the records (a factor whose every record stands in
  // one level with coefficient 1, no covariance pair; a trial short of balance), whose runs of nearly
  // equal weights stand for the strata of the balanced design nearby. Not on a design whose factors
  // overlap (a cross in the levels of both its parents: diallel, seed and animal designs), whose
  // runs are copies of the parents' contrasts, independent only at the estimated variances.
  bool reads_runs() const { return reads_runs_; }
  // The precision of the tests' spectral reductions of order n (spectrum_reduction), or double
  // throughout once reduce_in_double() was called (for checks of the single-precision reduction).
  Reduction reduction(int order) const;
  void reduce_in_double() { double_only_ = true; }
  // From order `order` on (tiled_order unless set), a test whose V0 is t I plus at most r/8 columns
  // (the components outside its sum that are not 0 have few levels in all) takes V0's factor from
  // those columns instead of a Cholesky factor of order r (root_congruence); and one whose V0 also
  // holds factors of sparse columns on the span (SpanStructure::sparse) whose rows fall into small
  // blocks takes it from the block diagonal factor of t I and those factors, and the few columns
  // beside it.
  void factor_from_columns_from(int order) { root_from_ = order; }
  // Whether the tests have a span (a positive residual prior).
  bool ok() const { return ok_; }
  // The row of the inverse MINQUE matrix of the sum w'theta, row_j = sum_c w_c S^-[c][j] (weights
  // over the core's components, the residual allowed), and A of that sum on the span:
  // sum_j row_j G_j + row_e QS QS (row_e the residual's entry; outside the span A is row_e / t^2).
  // With lower_only, the upper triangle is left as it is (for routines that read the lower one).
  std::vector<double> minque_row(const std::vector<double>& weights) const;
  DenseMatrix span_a(const std::vector<double>& row, bool lower_only = false) const;
  // R D R' + t I on the span (R = Rz, the random columns on the basis) for D = sum_c d_c (structure
  // of c) over the factors and pairs: the covariance of the data at component values d, t.
  DenseMatrix span_covariance(const std::vector<double>& d, double t, bool lower_only = false) const;

 private:
  struct Sum {
    std::vector<double> weights;
    std::vector<char> null;  // [c]: 0 under H0 (in the sum, or a covariance of one that is)
    std::vector<double> row; // the sum's row of the inverse MINQUE matrix
    double c_e = 0.0;        // A outside the span: c_e / t^2
  };
  // Adds a sum whose weights were checked.
  int add_checked(const std::vector<double>& weights);
  // The second stage of start_test: u = L^-1 b moved along the reduction.
  NullRatioTest finish_test(const Sum& sum, double theta_e, double outside_ss, SymmetricBand band,
                            std::vector<double>& u) const;

  const MinqueSetup* setup_;
  bool ok_ = false;
  int K_ = 0, p_ = 0, r_ = 0;
  double t_ = 1.0;
  SpanBasis T_;
  SpanStructure structure_;
  DenseMatrix xtx_inverse_;
  // Per factor and pair j: G_j = QS Rz S_j Rz' QS (S_j its structure); and QS QS (lower triangles).
  std::vector<LowerTiles> G_;
  std::vector<DenseMatrix> G_columns_;  // G_j by columns where G_[j] has no tiles (SpanProducts)
  LowerTiles QQ_;
  std::vector<double> column_squares_;  // |Q z_k|^2 per random column
  std::vector<Sum> sums_;
  bool double_only_ = false;
  bool strata_ = false;
  bool reads_runs_ = false;
  int root_from_ = tiled_order;
};

// Tests of several sums and traits (or trait pairs) gathered, then run side by side on the engine's
// threads (as many as the memory of their work matrices allows; where that is fewer than the
// threads, in two stages, see run_in_stages): the same results as one by one, for any thread count.
// A trait is split on the span once for all its tests.
class RatioTestBatch {
 public:
  // Test `id` of `tests` for the trait y with its estimates, into `out` when run() is called;
  // tests, y and out must outlive run().
  void add(const CombinationRatioTests& tests, int id, const std::vector<double>& y,
           const std::vector<double>& estimates, std::optional<NullRatioTest>& out);
  // A test of two traits y1, y2 from their splits on the span of `tests`, holding `matrices` r x r
  // work matrices at once (r the span's rank), into `out` when run() is called; what `test` refers
  // to, tests, y1, y2 and out must outlive run().
  using PairTest = std::function<NullRatioTest(const SpanSplit&, const SpanSplit&)>;
  void add(const CombinationRatioTests& tests, const std::vector<double>& y1, const std::vector<double>& y2,
           double matrices, PairTest test, std::optional<NullRatioTest>& out);
  void run();
  // The same within the given work memory.
  void run(WorkMemory& memory);

 private:
  struct Trait {
    const CombinationRatioTests* tests;
    const std::vector<double>* y;
    SpanSplit split;
  };
  struct Job {
    std::size_t first, second;  // the traits
    double matrices;
    // The test's first stage, which returns its second (run_in_stages).
    std::function<std::function<NullRatioTest()>(const SpanSplit&, const SpanSplit&)> start;
    // A test of one trait asked for again (the same sum and estimates) runs once: its sum and
    // estimates, and every place that asked for it.
    int id = -1;
    std::vector<double> estimates;
    std::vector<std::optional<NullRatioTest>*> out;
  };
  std::size_t trait(const CombinationRatioTests& tests, const std::vector<double>& y);
  std::vector<Trait> traits_;
  std::vector<Job> jobs_;
};

// One sum on its own set-up (builds the span for the one test).
NullRatioTest combination_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                                     const std::vector<double>& estimates, const std::vector<double>& weights);

// The sums that a report tests, on the whole data's set-up: given once as weights over the
// programs' components [1..m] (element 0 unused), tested for every trait. of() gives one test per
// sum in the order given: std::nullopt for a sum the ratio cannot test (one with the residual in it,
// or one the set-up cannot estimate), whose line keeps its jackknife t test.
//
// A trait's report may test a sum without some of its components (a line printed 0 adds 0 to the
// sum it is named in): `trait_sums`, one per sum (empty: the sums as given), each the given sum with
// some of its weights set to 0, are then tested in their place. Every such part of a sum of at
// most sum_parts_members components is added with the sum, so that the tests stay read-only while
// traits are tested side by side; a part of no weight has no test (std::nullopt), and a part of a
// larger sum, or weights that are not a part of the sum, is not testable.
class SumRatioTests {
 public:
  static constexpr int sum_parts_members = 10;
  SumRatioTests(const MinqueSetup& setup, const std::vector<std::vector<double>>& sums);
  // The sums added to tests whose span is shared with other tests of the set-up.
  SumRatioTests(std::shared_ptr<CombinationRatioTests> tests, const std::vector<std::vector<double>>& sums);
  std::vector<std::optional<NullRatioTest>> of(const std::vector<double>& y, const TraitFit& fit,
                                               const std::vector<std::vector<double>>& trait_sums = {}) const;
  // of() gathered into a batch: `out` is set when the batch runs.
  void add_to(RatioTestBatch& batch, const std::vector<double>& y, const TraitFit& fit,
              std::vector<std::optional<NullRatioTest>>& out,
              const std::vector<std::vector<double>>& trait_sums = {}) const;

 private:
  // The test number of the part of sum k that `weights` keep: -1 where the part is not testable,
  // -2 where it has no weight.
  int part_id(std::size_t k, const std::vector<double>& weights) const;
  std::shared_ptr<CombinationRatioTests> tests_;
  std::vector<std::vector<double>> sums_;
  std::vector<std::vector<int>> members_;  // per sum: the components of nonzero weight
  std::vector<std::vector<int>> ids_;      // per sum: by the bit mask of the members kept
};

// The variance-ratio tests (NullRatioReference) of the variance components of a trait on the
// whole data's set-up: the sums of unit weight on every random factor of one CombinationRatioTests,
// whose span is built once (or shared). of() gives [0..m] in the
// programs' numbering (program component i is the core's i - 1): a test for every random factor,
// none (std::nullopt) for element 0, the covariance pairs and the residual, which the ratio does
// not test and which stay on the jackknife t test. The set-up must outlive the object.
//
// tested[i] (programs' numbering, element 0 unused; empty: every component) chooses the factors
// that are tested: a report that prints no test of a factor (see printed_components) leaves it
// out, and the factor has none (std::nullopt) without its sum ever being added to the tests.
class ComponentRatioTests {
 public:
  explicit ComponentRatioTests(const MinqueSetup& setup, const std::vector<char>& tested = {});
  // The components added to tests whose span is shared with other tests of the set-up.
  explicit ComponentRatioTests(std::shared_ptr<CombinationRatioTests> tests, const std::vector<char>& tested = {});
  std::vector<std::optional<NullRatioTest>> of(const std::vector<double>& y, const TraitFit& fit) const;
  // of() gathered into a batch: `out` is set when the batch runs.
  void add_to(RatioTestBatch& batch, const std::vector<double>& y, const TraitFit& fit,
              std::vector<std::optional<NullRatioTest>>& out) const;

 private:
  int components_ = 0;
  std::shared_ptr<const CombinationRatioTests> tests_;
  std::vector<std::optional<int>> ids_;  // per random factor; none: not tested
};
}  // namespace verdane::analysis
