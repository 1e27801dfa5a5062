// MINQUE(1) estimation of one sample and the jackknife rule, against plain dense double
// computations written here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "tools/microarray/analysis.h"
#include "tools/microarray/minque.h"
#include "dense_reference.h"

using namespace verdane::microarray;
using namespace microarray_test;

namespace {

Dense mean_column(int n) { return Dense(n, std::vector<double>(1, 1.0)); }

Dense gene_columns(const Sample& s) {
  Dense x = zeros(s.n, s.genes);
  for (int k = 0; k < s.n; ++k) x[k][s.gene[k]] = 1;
  return x;
}

// A per-gene sample: arrays 0..3 and three factor levels, unbalanced, with effects.
Sample one_gene_sample(unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  Sample s;
  s.levels = {4, 3, 0};
  s.level_of.assign(2, {});
  const double array_effect[4] = {0.8, -0.5, 0.3, -0.9};
  const double factor_effect[3] = {-2.0, 0.5, 1.7};
  for (int a = 0; a < 4; ++a)
    for (int f = 0; f < 3; ++f)
      for (int r = 0; r < 1 + (a + f) % 3; ++r) {
        s.level_of[0].push_back(a);
        s.level_of[1].push_back(f);
        s.y.push_back(10 + array_effect[a] + factor_effect[f] + 0.4 * noise(rng));
      }
  s.n = static_cast<int>(s.y.size());
  s.levels[2] = s.n;
  return s;
}

// The sample with the random component i of s only (and the residual).
Sample only_component(const Sample& s, int i) {
  Sample single;
  single.n = s.n;
  single.y = s.y;
  single.levels = {s.levels[i], s.n};
  single.level_of = {s.level_of[i]};
  return single;
}

void expect_relative(double actual, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

double two_tailed_df3(double t) {
  const double u = std::fabs(t) / std::sqrt(3.0);
  return 1 - 2 / std::numbers::pi * (std::atan(u) + u / (1 + u * u));
}

}  // namespace

TEST(MicroarrayMinque, OneGeneEstimatesAndJackknifeMatchADenseComputation) {
  const Sample whole = one_gene_sample(3);
  // Jackknife by array, one array per block: four samples, each without one array.
  const auto blocks = count_blocks([&] {
    std::vector<int> ranks;
    for (int a : whole.level_of[0]) ranks.push_back(a + 1);
    return ranks;
  }(), 1);
  ASSERT_EQ(blocks.count, 4);
  MinqueWorkspace work;
  EstimateTable est, dense;
  for (int r = 0; r <= blocks.count; ++r) {
    const Sample s = delete_block(whole, blocks.block_of, r);
    est.push_back(estimate_components(s, FixedPart::mean, work));
    dense.push_back(dense_minque(s, mean_column(s.n)));
    for (int i = 0; i < 3; ++i) expect_relative(est[r][i], dense[r][i], 1e-4, "estimate");
  }
  // The jackknife rule by hand: pseudo-values of the untruncated estimates, mean, standard error,
  // the upper tail of the signed t.
  const auto stats = jackknife_statistics(est, JackknifeKind::components, 1e-12);
  const int nb = 4;
  for (int i = 0; i < 3; ++i) {
    std::vector<double> ps;
    double mean = 0;
    for (int r = 1; r <= nb; ++r) {
      ps.push_back(nb * dense[0][i] - (nb - 1) * dense[r][i]);
      mean += ps.back() / nb;
    }
    double ss = 0;
    for (double v : ps) ss += (v - mean) * (v - mean);
    const double se = std::sqrt(ss / nb / (nb - 1));
    expect_relative(stats.mean[i], mean, 1e-4, "mean");
    expect_relative(stats.se[i], se, 1e-3, "se");
    ASSERT_GT(se, 0);
    const double t = mean / se;
    EXPECT_NEAR(stats.t[i], t, 1e-6 * std::max(1.0, std::fabs(t)));
    EXPECT_NEAR(stats.p[i], t > 0 ? two_tailed_df3(t) / 2 : 1 - two_tailed_df3(t) / 2, 1e-6);
  }
}

TEST(MicroarrayMinque, BalancedOneWayGivesTheAnovaEstimates) {
  // Five levels with four observations each: sigma_a = (MSA - MSE) / 4, sigma_e = MSE.
  const double y[5][4] = {{3.1, 2.7, 3.5, 3.0}, {5.2, 4.8, 5.9, 5.0}, {2.0, 2.9, 2.2, 2.4},
                          {4.1, 3.6, 4.4, 4.0}, {3.3, 3.9, 3.0, 3.6}};
  Sample s;
  s.levels = {5, 20};
  s.level_of.assign(1, {});
  double grand = 0;
  for (int a = 0; a < 5; ++a)
    for (int j = 0; j < 4; ++j) {
      s.level_of[0].push_back(a);
      s.y.push_back(y[a][j]);
      grand += y[a][j] / 20;
    }
  s.n = 20;
  double ssa = 0, sse = 0;
  for (int a = 0; a < 5; ++a) {
    double mean = 0;
    for (int j = 0; j < 4; ++j) mean += y[a][j] / 4;
    ssa += 4 * (mean - grand) * (mean - grand);
    for (int j = 0; j < 4; ++j) sse += (y[a][j] - mean) * (y[a][j] - mean);
  }
  const double msa = ssa / 4, mse = sse / 15;
  MinqueWorkspace work;
  auto est = estimate_components(s, FixedPart::mean, work);
  expect_relative(est[0], (msa - mse) / 4, 1e-4, "level component");
  expect_relative(est[1], mse, 1e-4, "residual");
}

TEST(MicroarrayMinque, GeneEffectsAsFixedPartMatchADenseComputation) {
  // Three genes with their own observations; components array and gene x factor.
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 1);
  Sample s;
  s.genes = 3;
  s.levels = {3, 6, 0};
  s.level_of.assign(2, {});
  for (int g = 0; g < 3; ++g)
    for (int a = 0; a < 3; ++a)
      for (int f = 0; f < 2; ++f)
        for (int r = 0; r < 1 + (g + a) % 2; ++r) {
          s.gene.push_back(g);
          s.level_of[0].push_back(a);
          s.level_of[1].push_back(g * 2 + f);
          s.y.push_back(5 + g + 0.7 * a + (f ? 1.5 : -1.5) * (g - 1) + 0.3 * noise(rng));
        }
  s.n = static_cast<int>(s.y.size());
  s.levels[2] = s.n;
  MinqueWorkspace work;
  auto est = estimate_components(s, FixedPart::genes, work);
  // The gene indicators span the same space as [1 | gene indicators].
  auto dense = dense_minque(s, gene_columns(s));
  for (int i = 0; i < 3; ++i) expect_relative(est[i], dense[i], 1e-4, "estimate");
  // Q annihilates the mean and every gene column: a constant added to a gene's values changes
  // nothing.
  Sample shifted = s;
  for (int k = 0; k < s.n; ++k) shifted.y[k] += 1000.0 * (s.gene[k] + 1);
  const auto moved = estimate_components(shifted, FixedPart::genes, work);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], est[i], 1e-9 * std::fabs(est[i]) + 1e-12);
}

TEST(MicroarrayMinque, ConfoundedComponentsShareTheEstimateInsteadOfExploding) {
  // Components 1 and 2 have the same levels: the MINQUE matrix is singular. The generalized
  // inverse gives both the same share of t, where (t, residual) is the MINQUE estimate of the
  // one-component model with the same V = I + 2 Z Z' (prior 2 for the doubled component).
  Sample one = one_gene_sample(9);
  Sample twice = one;
  twice.levels = {one.levels[1], one.levels[1], one.n};
  twice.level_of = {one.level_of[1], one.level_of[1]};
  const Sample single = only_component(one, 1);
  MinqueWorkspace work;
  auto split = estimate_components(twice, FixedPart::mean, work);
  auto reference = dense_minque(single, mean_column(single.n), {2.0, 1.0});
  EXPECT_NEAR(split[0], split[1], 1e-3 * std::fabs(reference[0]));
  expect_relative(split[0] + split[1], reference[0], 1e-3, "sum of the shared estimate");
  expect_relative(split[2], reference[1], 1e-3, "residual");
}

TEST(MicroarrayMinque, AComponentWithOneLevelIsAbsorbedByTheMean) {
  // All records on one array (a gene measured on a single array, or a jackknife sample that keeps
  // one): Q Z = Q 1 = 0, so the array row of the MINQUE matrix is rounding noise. The array
  // estimate is 0 and the others are those of the model without the array (adding 1 1' to V
  // leaves Q unchanged).
  for (unsigned seed : {3u, 8u, 21u}) {
    Sample s = one_gene_sample(seed);
    s.levels[0] = 1;
    for (int& a : s.level_of[0]) a = 0;
    const Sample reduced = only_component(s, 1);
    MinqueWorkspace work;
    const auto est = estimate_components(s, FixedPart::mean, work);
    const auto dense = dense_minque(reduced, mean_column(reduced.n));
    EXPECT_LT(std::fabs(est[0]), 1e-6 * dense[0]) << seed;
    expect_relative(est[1], dense[0], 1e-4, "factor");
    expect_relative(est[2], dense[1], 1e-4, "residual");
  }
}

TEST(MicroarrayMinque, JackknifeEdgeCasesGiveDefinedValues) {
  // The resolution of values written with six decimals.
  const double resolution = 1e-12;
  // One block: no standard error, p = 1.
  auto one = jackknife_statistics({{2.0, 1.0}, {1.5, 0.5}}, JackknifeKind::components, resolution);
  EXPECT_EQ(one.se[0], 0);
  EXPECT_EQ(one.p[0], 1);
  EXPECT_EQ(one.t[0], 0);
  // Equal estimates in every sample: standard error 0, p = 1, mean = the estimate.
  auto equal = jackknife_statistics({{2, 3}, {2, 3}, {2, 3}}, JackknifeKind::effects, resolution);
  EXPECT_FLOAT_EQ(equal.mean[0], 2);
  EXPECT_EQ(equal.p[1], 1);
  EXPECT_FALSE(equal.testable[1]);
  // A negative whole-data component: pseudo-values 2(-1) - 0.5 and 2(-1) - 0.7, mean -2.6, se 0.1;
  // t = -26 lies in the lower tail, so the one-tailed p is near 1, not near 0.
  auto negative = jackknife_statistics({{-1}, {0.5}, {0.7}}, JackknifeKind::components, resolution);
  EXPECT_NEAR(negative.mean[0], -2.6, 1e-12);
  EXPECT_NEAR(negative.se[0], 0.1, 1e-12);
  EXPECT_NEAR(negative.t[0], -26, 1e-9);
  EXPECT_GT(negative.p[0], 0.97);
  // An effect far from 0 whose pseudo-values agree to the rounding of the computation (an S.E.
  // of about 1e-15 beside 0.5, where t would be of order 1e14) has no spread to test: not
  // testable, its S.E. 0.
  auto rounding = jackknife_statistics({{0.5}, {0.5 + 1e-15}, {0.5 - 1e-15}, {0.5}}, JackknifeKind::effects, resolution);
  EXPECT_FALSE(rounding.testable[0]);
  EXPECT_EQ(rounding.p[0], 1);
  EXPECT_EQ(rounding.se[0], 0);
  EXPECT_NEAR(rounding.mean[0], 0.5, 1e-14);
  // A component at the resolution of the values (a variance of 1e-7 where the digits resolve
  // 1e-6) is printed as 0 and not tested, however its pseudo-values spread; a component of 5 with
  // an S.E. of 1e-5 (2e-6 of its value, far above the rounding of the arithmetic) and an effect of 3
  // with an S.E. of 5e-4 (a jackknife variance below the resolution) are tested, and an effect
  // whose square is at the resolution is not.
  auto at_resolution = jackknife_statistics({{1e-7, 5.0, 2.0}, {0.9e-7, 5.0 + 1e-5, 2.1}, {1.1e-7, 5.0 - 1e-5, 1.9}},
                                            JackknifeKind::components, 1e-6);
  EXPECT_EQ(at_resolution.mean[0], 0);
  EXPECT_FALSE(at_resolution.testable[0]);
  EXPECT_EQ(at_resolution.p[0], 1);
  EXPECT_NEAR(at_resolution.mean[1], 5.0, 1e-12);
  EXPECT_TRUE(at_resolution.testable[1]);
  EXPECT_LT(at_resolution.p[1], 1e-6);
  EXPECT_TRUE(at_resolution.testable[2]);  // se 0.1
  auto effect = jackknife_statistics({{3.0, 3.0, 5e-4}, {3.0005, 3.2, 6e-4}, {2.9995, 2.8, 4e-4}},
                                     JackknifeKind::effects, 1e-6);
  EXPECT_TRUE(effect.testable[0]);   // 3 +- 5e-4
  EXPECT_TRUE(effect.testable[1]);   // 3 +- 0.2
  EXPECT_FALSE(effect.testable[2]);  // 5e-4 squared is below 1e-6
  for (double v : {one.mean[0], one.p[0], equal.se[0], negative.t[0]}) EXPECT_FALSE(std::isnan(v));
}

TEST(MicroarrayMinque, LeastSquaresGeneEffectsSumToZero) {
  // b[0] = unweighted mean of the gene means, b[1 + k] = mean of gene k - b[0].
  Sample s;
  s.genes = 3;
  s.y = {1, 3, 10, 12, 14, 4};
  s.gene = {0, 0, 1, 1, 1, 2};
  s.n = 6;
  auto b = lse_gene_effects(s);
  const double means[3] = {2, 12, 4}, grand = 6;
  EXPECT_NEAR(b[0], grand, 1e-5);
  for (int g = 0; g < 3; ++g) EXPECT_NEAR(b[1 + g], means[g] - grand, 1e-5);
  // A single gene: the mean is the gene's mean and its effect 0.
  Sample single;
  single.genes = 1;
  single.y = {2, 4};
  single.gene = {0, 0};
  single.n = 2;
  auto b1 = lse_gene_effects(single);
  EXPECT_NEAR(b1[0], 3, 1e-6);
  EXPECT_NEAR(b1[1], 0, 1e-6);
}

TEST(MicroarrayMinque, EmptyLevelsOfADeletedArrayChangeNothing) {
  Sample s = one_gene_sample(4);
  Sample padded = s;
  padded.levels[0] = 6;  // two more arrays without observations
  MinqueWorkspace work;
  auto a = estimate_components(s, FixedPart::mean, work);
  auto b = estimate_components(padded, FixedPart::mean, work);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * std::max(1.0, std::fabs(a[i])));
}

TEST(MicroarrayMinque, FullModelEstimatesKeepTheirAccuracyAtHundredsOfObservations) {
  // 6 genes on a loop of 16 two-channel arrays (192 observations), components array, treatment,
  // gene x array, gene x treatment: the inverse variance matrix is built by hundreds of rank-one
  // updates, whose rounding must not reach the estimates.
  std::mt19937 rng(29);
  std::normal_distribution<double> noise(0, 1);
  Sample s;
  s.genes = 6;
  s.levels = {16, 4, 6 * 16, 6 * 4, 0};
  s.level_of.assign(4, {});
  for (int g = 0; g < 6; ++g)
    for (int a = 0; a < 16; ++a)
      for (int c = 0; c < 2; ++c) {
        const int t = (a + c) % 4;
        s.gene.push_back(g);
        s.level_of[0].push_back(a);
        s.level_of[1].push_back(t);
        s.level_of[2].push_back(g * 16 + a);
        s.level_of[3].push_back(g * 4 + t);
        s.y.push_back(8 + g + 0.5 * a / 16.0 + 0.8 * t * (g % 3) + 0.5 * noise(rng));
      }
  s.n = static_cast<int>(s.y.size());
  s.levels[4] = s.n;
  MinqueWorkspace work;
  const auto est = estimate_components(s, FixedPart::genes, work);
  const auto dense = dense_minque(s, gene_columns(s));
  for (int i = 0; i < 5; ++i) expect_relative(est[i], dense[i], 1e-8, "estimate");
}
