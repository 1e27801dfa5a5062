// Facts about the shared routines of the diallel programs: jackknife tests, samples, layout
// flags and labels, and the heterosis measures.
#include <gtest/gtest.h>

#include <cmath>

#include "analyses/common/jackknife.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/covariance.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/heterosis.h"
#include "analyses/diallel/variance.h"

namespace verdane {
namespace {

using analysis::Tail;

// The t density integrated numerically (Simpson), independent of the series of the core library.
double t_upper_tail(int df, double t) {
  const double nu = df;
  const double c = std::exp(std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2)) / std::sqrt(nu * M_PI);
  auto density = [&](double x) { return c * std::pow(1 + x * x / nu, -(nu + 1) / 2); };
  // P(T > t) = 0.5 - integral_0^t density.
  const int steps = 20000;
  const double h = t / steps;
  double sum = density(0) + density(t);
  for (int i = 1; i < steps; ++i) sum += density(i * h) * (i % 2 ? 4 : 2);
  return 0.5 - sum * h / 3;
}

TEST(JackknifeTest, VarianceIsTheSpreadOfThePseudoValuesOverNTimesNMinusOne) {
  const std::vector<double> values = {1.0, 2.0, 4.0, 7.0};
  analysis::PseudoSum s;
  for (double v : values) s.add(v);
  double mean = 3.5, ss = 0;
  for (double v : values) ss += (v - mean) * (v - mean);
  EXPECT_NEAR(analysis::jackknife_variance(s.sum, s.sumsq, 4), ss / (4 * 3), 1e-12);
  // Scaled to the reported value: (value / mean)^2 J.
  EXPECT_NEAR(analysis::scaled_jackknife_variance(7.0, s.sum, s.sumsq, 4), 4.0 * ss / 12, 1e-12);
}

TEST(JackknifeTest, TTestsAgainstTheTDistribution) {
  struct Case {
    double value, variance;
    int df;
    Tail tail;
    double reference;
  };
  const Case cases[] = {{2.0, 1.0, 10, Tail::one, 0}, {-2.0, 1.0, 10, Tail::one, 0}, {3.0, 4.0, 5, Tail::two, 0},
                        {12.0, 1.0, 7, Tail::two, 10.5}, {0.3, 0.01, 2, Tail::two, 0}};
  for (const Case& c : cases) {
    const analysis::TTest test = analysis::t_test(c.value, c.variance, c.df, c.tail, c.reference);
    ASSERT_TRUE(test.testable);
    EXPECT_NEAR(test.se, std::sqrt(c.variance), 1e-12);
    const double t = (c.value - c.reference) / std::sqrt(c.variance);
    const double expected =
        c.tail == Tail::one ? (t >= 0 ? t_upper_tail(c.df, t) : 1 - t_upper_tail(c.df, -t)) : 2 * t_upper_tail(c.df, std::fabs(t));
    EXPECT_NEAR(test.p, expected, 1e-6) << c.value << " " << c.df;
  }
  // one_tail(10, 2.0) = 0.036694 (published value).
  EXPECT_NEAR(analysis::t_test(2.0, 1.0, 10, Tail::one).p, 0.036694, 1e-6);
}

TEST(JackknifeTest, UntestableCasesHaveNoPValue) {
  // One jackknife sample: no degrees of freedom.
  EXPECT_FALSE(analysis::t_test(1.0, 1.0, 0, Tail::one).testable);
  EXPECT_FALSE(analysis::untested(0).testable);
  // A zero mean pseudo-value with a positive spread: 0/0 in the scaled variance.
  const double var = analysis::scaled_jackknife_variance(1.0, 0.0, 2.0, 2);
  EXPECT_FALSE(analysis::t_test(1.0, var, 1, Tail::two).testable);
  EXPECT_FALSE(analysis::t_test(NAN, 1.0, 3, Tail::two).testable);
  // Without a positive variance the test is made: S.E. 0, p = 1; t = 0 gives 0.5 one-tailed.
  const analysis::TTest flat = analysis::t_test(3.0, 0.0, 4, Tail::two);
  EXPECT_TRUE(flat.testable);
  EXPECT_EQ(flat.se, 0.0);
  EXPECT_EQ(flat.p, 1.0);
  EXPECT_EQ(analysis::t_test(0.0, 1.0, 4, Tail::one).p, 0.5);
  // Two-tailed p-values never exceed 1.
  EXPECT_LE(analysis::t_test(1e-9, 1.0, 1, Tail::two).p, 1.0);
  EXPECT_EQ(analysis::t_test(0.0, 1.0, 4, Tail::two).p, 1.0);
}

TEST(HeterosisTest, WorkedExampleOfTheCrossMeasures) {
  diallel::CrossEffects e;
  e.Ai = 1;
  e.Aj = -1;
  e.Dii = 0.2;
  e.Djj = 0.4;
  e.Dij = 2;
  const auto v = diallel::heterosis_measures(e, 10.0, true);
  const double expected[] = {0, 12, 11.15, 0.17, 0.085, -0.02, -0.105, 0.5025, 0, 0};
  for (int r = 1; r <= 9; ++r) EXPECT_NEAR(v[r], expected[r], 1e-4) << "row " << r;
  // Without the mean (cross by environment) rows 1 and 2 lose mu.
  const auto ge = diallel::heterosis_measures(e, 10.0, false);
  EXPECT_NEAR(ge[1], 2.0, 1e-12);
  EXPECT_NEAR(ge[2], 1.15, 1e-12);
}

TEST(HeterosisTest, GenerationCountIsZeroForSmallRatios) {
  diallel::CrossEffects e;
  e.Dij = 0.01;  // H = 0.001, rho = 0.001 / 0.1 = 0.01 < 0.25
  EXPECT_EQ(diallel::heterosis_measures(e, 1.0, true)[7], 0.0);
  e.Dij = -1.0;  // rho <= 0
  EXPECT_EQ(diallel::heterosis_measures(e, 1.0, true)[7], 0.0);
}

DesignFile layout_design(int E, std::vector<int> levels, int code, int B) {
  DesignFile f;
  f.environments = E;
  f.components = static_cast<int>(levels.size());
  f.levels = levels;
  f.model_code = code;
  f.block_flag = B;
  f.records = 10;
  for (int L : levels) {
    f.columns += L;
    for (int k = 0; k < L; ++k) f.add_column({{k == 0 ? 1 : 2, 1.0f}});
  }
  f.blocks.assign(static_cast<std::size_t>(E), 1);
  f.environment_records.assign(static_cast<std::size_t>(E), 10 / E);
  return f;
}

TEST(LayoutTest, AdDesignOverThreeEnvironmentsWithBlocks) {
  // A, D, AE, DE, Block, Residual.
  const diallel::Layout l = diallel::assign_diallel_labels(layout_design(3, {4, 10, 12, 30, 9}, 4, 1));
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "Block", "Residual"};
  const float c[] = {0, 2, 1, 2, 1, 0, 1};
  ASSERT_EQ(l.m, 6);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(l.label(i, 0), labels[i]) << i;
    EXPECT_EQ(l.c[static_cast<std::size_t>(i)], c[i]) << i;
  }
  EXPECT_TRUE(l.env_interaction);
  EXPECT_EQ(l.h, 3);
  EXPECT_EQ(l.label(1, 1), "加性");
}

TEST(LayoutTest, DominanceLevelsEqualToAdditiveByEnvironmentDoNotMakeAnEpistasisComponent) {
  // AD of five parents in three environments: D and AE both have 15 levels.
  const diallel::Layout l = diallel::assign_diallel_labels(layout_design(3, {5, 15, 15, 45, 9}, 4, 1));
  EXPECT_FALSE(l.add_add);
  EXPECT_EQ(l.label(3, 0), "Add. * Env.");
  EXPECT_EQ(l.c[3], 2.0f);
}

TEST(LayoutTest, AdmInOneEnvironmentHasMaternalAndNoInteraction) {
  const diallel::Layout l = diallel::assign_diallel_labels(layout_design(1, {4, 10, 4, 3}, 5, 1));
  EXPECT_FALSE(l.env_interaction);
  EXPECT_EQ(l.label(3, 0), "Maternal");
  EXPECT_EQ(l.label(4, 0), "Block");
  EXPECT_EQ(l.c[4], 0.0f);
}

TEST(LayoutTest, OneRandomFactorIsTheGenotype) {
  const diallel::Layout l = diallel::assign_diallel_labels(layout_design(1, {5}, 0, 0));
  EXPECT_EQ(l.label(1, 0), "Genotype");
  EXPECT_EQ(l.c[1], 1.0f);
}

SparseDesign small_design() {
  // 6 observations in 2 environments (3 each); factor 1 with 2 levels, factor 2 (blocks) with 2.
  SparseDesign d;
  d.N = 6;
  d.add_factor(2);
  d.add_factor(2);
  const int f1[] = {1, 2, 1, 2, 1, 2};
  for (int o = 1; o <= 6; ++o) d.add_entry(f1[o - 1], o, 1.0f);
  for (int o = 1; o <= 6; ++o) d.add_entry(o <= 3 ? 3 : 4, o, 1.0f);
  d.add_fixed_block(3);
  d.add_fixed_block(3);
  return d;
}

TEST(SampleTest, DroppingABlockRenumbersAndRemovesItsColumn) {
  const SparseDesign d = small_design();
  const analysis::Sample s = analysis::drop_observations(d, analysis::column_observations(d, 3), 3);
  EXPECT_EQ(s.design.N, 3);
  EXPECT_EQ(s.design.C(), 3);
  EXPECT_EQ(s.design.L[2], 1);
  EXPECT_EQ(s.design.nE[1], 0);
  EXPECT_EQ(s.design.nE[2], 3);
  EXPECT_EQ((std::vector<int>{0, 4, 5, 6}), s.kept);
  ASSERT_EQ(s.design.columns[3].size(), 3u);
  EXPECT_EQ(s.design.columns[3][0].obs, 1);
}

TEST(SampleTest, CellGroupsKeepEmptyColumnsAndLeaveTheRemainder) {
  EXPECT_EQ(analysis::cell_group_count(25, 3), 8);
  EXPECT_EQ(analysis::cell_group_count(10, 3), 3);
  const std::vector<char> g3 = analysis::cell_group(10, 3, 3);
  for (int o = 1; o <= 10; ++o) EXPECT_EQ(g3[o], o >= 7 && o <= 9) << o;
  const SparseDesign d = small_design();
  std::vector<char> drop(7, 0);
  drop[2] = drop[4] = drop[6] = 1;  // every observation of level 2 of factor 1
  const analysis::Sample s = analysis::drop_observations(d, drop);
  EXPECT_EQ(s.design.C(), 4);
  EXPECT_TRUE(s.design.columns[2].empty());
}

TEST(SampleTest, BalancedBlocksShareASetUpOnlyWhenTheirSamplesAreIdentical) {
  // Two environments of two blocks; each block holds one observation of each level.
  SparseDesign d;
  d.N = 8;
  d.add_factor(2);
  d.add_factor(4);
  for (int o = 1; o <= 8; ++o) d.add_entry(o % 2 ? 1 : 2, o, 1.0f);
  for (int o = 1; o <= 8; ++o) d.add_entry(3 + (o - 1) / 2, o, 1.0f);
  d.add_fixed_block(4);
  d.add_fixed_block(4);
  bool balanced = false;
  const auto samples = analysis::block_samples(d, balanced);
  EXPECT_TRUE(balanced);
  ASSERT_EQ(samples.size(), 4u);
  const int setups[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[static_cast<std::size_t>(i)].setup, setups[i]);
  // Swap the levels in block 2 of environment 2: equal size, another layout -> its own set-up.
  d.columns[1].clear();
  d.columns[2].clear();
  const int level[] = {1, 2, 1, 2, 1, 2, 2, 1};
  for (int o = 1; o <= 8; ++o) d.add_entry(level[o - 1], o, 1.0f);
  const auto other = analysis::block_samples(d, balanced);
  EXPECT_EQ(other[3].setup, 2);
  EXPECT_TRUE(other[3].new_setup);
}

TEST(CovarianceTest, CorrelationPseudoValuesAreClippedAndZeroWithoutVariance) {
  EXPECT_DOUBLE_EQ(diallel::correlation(2.0, 1.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(diallel::correlation(-3.0, 1.0, 4.0), -1.0);
  EXPECT_DOUBLE_EQ(diallel::correlation(0.5, 1.0, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(diallel::correlation(0.5, 1e-11, 1.0), 0.0);
}

}  // namespace
}  // namespace verdane
