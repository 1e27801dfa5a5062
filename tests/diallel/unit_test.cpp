// Facts about the shared routines of the diallel programs: jackknife tests, samples, layout
// flags and labels, and the heterosis measures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/common/jackknife.h"
#include "analyses/common/samples.h"
#include "analyses/common/covariance_report.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/heterosis.h"
#include "analyses/diallel/variance.h"
#include "mixedmodel/profile.h"
#include "tests/common/files.h"
#include "tests/common/jackknife.h"

namespace verdane {
namespace {

using analysis::Tail;

using test_support::t_upper_tail;

TEST(JackknifeTest, VarianceIsTheSpreadOfThePseudoValuesOverNTimesNMinusOne) {
  const std::vector<double> values = {1.0, 2.0, 4.0, 7.0};
  analysis::PseudoSum s;
  for (double v : values) s.add(v);
  double mean = 3.5, ss = 0;
  for (double v : values) ss += (v - mean) * (v - mean);
  EXPECT_NEAR(analysis::jackknife_variance(s.sum, s.sumsq, 4), ss / (4 * 3), 1e-12);
}

TEST(JackknifeTest, AnEstimateIsTestedOverThePlainJackknifeStandardError) {
  // Pseudo-values 1, 2, 4, 7: J = 21 / 12. The whole-data estimate, not the mean pseudo-value 3.5,
  // is tested: t = estimate / sqrt(J) with 3 degrees of freedom, S.E. sqrt(J) whatever the estimate.
  analysis::PseudoSum s;
  for (double v : {1.0, 2.0, 4.0, 7.0}) s.add(v);
  const double J = 21.0 / 12.0;
  struct Case {
    double estimate;
    Tail tail;
    double p;
  };
  const Case cases[] = {{3.0, Tail::one, t_upper_tail(3, 3.0 / std::sqrt(J))},
                        {-0.5, Tail::one, 1 - t_upper_tail(3, 0.5 / std::sqrt(J))},
                        {-3.0, Tail::two, 2 * t_upper_tail(3, 3.0 / std::sqrt(J))}};
  for (const Case& c : cases) {
    const analysis::TTest test = analysis::jackknife_test(c.estimate, s, 4, c.tail);
    ASSERT_TRUE(test.testable) << c.estimate;
    EXPECT_NEAR(test.se, std::sqrt(J), 1e-12) << c.estimate;
    EXPECT_NEAR(test.p, c.p, 1e-6) << c.estimate;
  }
  // An estimate of 0 (nothing to test, however the pseudo-values spread), equal pseudo-values
  // (J = 0), one sample, or a non-finite estimate: not testable.
  EXPECT_FALSE(analysis::jackknife_test(0.0, s, 4, Tail::one).testable);
  analysis::PseudoSum flat;
  for (int k = 0; k < 4; ++k) flat.add(2.0);
  EXPECT_FALSE(analysis::jackknife_test(2.0, flat, 4, Tail::one).testable);
  analysis::PseudoSum one;
  one.add(2.0);
  EXPECT_FALSE(analysis::jackknife_test(2.0, one, 1, Tail::one).testable);
  EXPECT_FALSE(analysis::jackknife_test(NAN, s, 4, Tail::one).testable);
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
  // An infinite variance, or a value that is not finite.
  EXPECT_FALSE(analysis::t_test(1.0, INFINITY, 1, Tail::two).testable);
  EXPECT_FALSE(analysis::t_test(NAN, 1.0, 3, Tail::two).testable);
  // Nothing to test: a line that is 0 in the whole data (whatever the spread of its samples), a
  // value every sample repeats (no spread), and a spread at the rounding of the arithmetic: an
  // S.E. of 3.26e-15 beside x = 1.03227, which would give p near 1e-70.
  const double x = 1.03227, J = 3.26e-15 * 3.26e-15;
  struct Case {
    const char* what;
    double value, variance;
  };
  for (const Case& c : {Case{"0 in the whole data", 0.0, 1.0}, Case{"no spread", 3.0, 0.0},
                        Case{"a negative variance", 3.0, -1e-30}, Case{"spread at rounding", x, J},
                        Case{"spread a billionth of the value", 2.0, 4e-18}}) {
    for (Tail tail : {Tail::one, Tail::two}) {
      const analysis::TTest test = analysis::t_test(c.value, c.variance, 4, tail);
      EXPECT_FALSE(test.testable) << c.what;
      EXPECT_EQ(analysis::reported_significance(test), Significance::not_testable) << c.what;
    }
  }
  // A spread above that is tested however small: 1e-8 of the value, t = 1e8.
  EXPECT_TRUE(analysis::t_test(2.0, 4e-16, 4, Tail::two).testable);
  // t = 0 away from 0 (a value equal to its reference) gives 0.5 one-tailed, 1 two-tailed.
  EXPECT_EQ(analysis::t_test(10.5, 1.0, 4, Tail::one, 10.5).p, 0.5);
  EXPECT_EQ(analysis::t_test(10.5, 1.0, 4, Tail::two, 10.5).p, 1.0);
  // Two-tailed p-values never exceed 1.
  EXPECT_LE(analysis::t_test(1e-9, 1.0, 1, Tail::two).p, 1.0);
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

// design_columns: 6 for the animal layouts, whose records carry the sex.
DesignFile layout_design(int E, std::vector<int> levels, int code, int B, int design_columns = 5) {
  DesignFile f;
  f.design_columns = design_columns;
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
  const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(3, {4, 10, 12, 30, 9}, 4, 1));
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
  const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(3, {5, 15, 15, 45, 9}, 4, 1));
  EXPECT_FALSE(l.add_add);
  EXPECT_EQ(l.label(3, 0), "Add. * Env.");
  EXPECT_EQ(l.c[3], 2.0f);
}

TEST(LayoutTest, AdmInOneEnvironmentHasMaternalAndNoInteraction) {
  const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(1, {4, 10, 4, 3}, 5, 1));
  EXPECT_FALSE(l.env_interaction);
  EXPECT_EQ(l.label(3, 0), "Maternal");
  EXPECT_EQ(l.label(4, 0), "Block");
  EXPECT_EQ(l.c[4], 0.0f);
}

// Each heritability adds the model's own components, named by their labels: a model without a
// dominance component (A) has B = N and BE = NE, whatever stands second.
TEST(LayoutTest, HeritabilitiesAddTheComponentsOfTheirKindInEveryModel) {
  struct Case {
    const char* model;
    int E, code, B;
    std::vector<int> levels;
    std::vector<std::vector<const char*>> sums;  // N, B, NE, BE by label
    bool add_add = false;
  };
  const Case cases[] = {
      {"A, one environment", 1, 0, 0, {4}, {{"Genotype"}, {"Genotype"}, {}, {}}},
      {"A, one environment, blocks", 1, 0, 1, {4, 3}, {{"Genotype"}, {"Genotype"}, {}, {}}},
      {"A, two environments", 2, 0, 1, {4, 8, 6}, {{"Additive"}, {"Additive"}, {"Add. * Env."}, {"Add. * Env."}}},
      {"A, two environments, no blocks", 2, 0, 0, {4, 8}, {{"Additive"}, {"Additive"}, {"Add. * Env."}, {"Add. * Env."}}},
      {"A, random environments", 1, 2, 1, {4, 8, 2, 6}, {{"Additive"}, {"Additive"}, {"Add. * Env."}, {"Add. * Env."}}},
      {"AD", 2, 4, 1, {4, 10, 8, 20, 6},
       {{"Additive"}, {"Additive", "Dominance"}, {"Add. * Env."}, {"Add. * Env.", "Dom. * Env."}}},
      {"ADM", 2, 5, 1, {4, 10, 4, 8, 20, 8, 6},
       {{"Additive", "Maternal"},
        {"Additive", "Maternal", "Dominance"},
        {"Add. * Env.", "Mat. * Env."},
        {"Add. * Env.", "Mat. * Env.", "Dom. * Env."}}},
      {"AD+AA", 2, 5, 1, {4, 10, 10, 8, 20, 20, 6},
       {{"Additive", "Add.*Add."},
        {"Additive", "Add.*Add.", "Dominance"},
        {"Add. * Env.", "(AA) * Env."},
        {"Add. * Env.", "(AA) * Env.", "Dom. * Env."}},
       true},
      {"ADMP", 2, 6, 1, {4, 10, 4, 4, 8, 20, 8, 8, 6},
       {{"Additive", "Maternal "},
        {"Additive", "Maternal ", "Dominance"},
        {"Add. * Env.", "Mat. * Env."},
        {"Add. * Env.", "Mat. * Env.", "Dom. * Env."}}},
      {"Sex", 2, 6, 1, {3, 6, 6, 3, 6, 12, 12, 6, 4},
       {{"Additive"}, {"Additive", "Dominance"}, {"Add. * Env."}, {"Add. * Env.", "Dom. * Env."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DesignFile f = layout_design(c.E, c.levels, c.code, c.B);
    if (c.add_add) {
      // The additive x additive coefficients (component 3) are products of additive ones.
      const int first = c.levels[0] + c.levels[1];
      for (int k = first; k < first + c.levels[2]; ++k)
        for (std::int64_t e = f.column_start[static_cast<std::size_t>(k)]; e < f.column_start[static_cast<std::size_t>(k) + 1]; ++e)
          f.entry_value[static_cast<std::size_t>(e)] = 4.0f;
    }
    const diallel::DiallelLayout l = diallel::assign_diallel_labels(f);
    ASSERT_EQ(l.add_add, c.add_add);
    for (std::size_t k = 0; k < 4; ++k) {
      std::vector<std::string> labels;
      for (int i : l.heritability[k]) labels.push_back(l.label(i, 0));
      EXPECT_EQ(labels, std::vector<std::string>(c.sums[k].begin(), c.sums[k].end())) << k;
    }
  }
}

TEST(LayoutTest, SexLinkedLayoutsInOneEnvironmentHaveNoInteraction) {
  struct Case {
    std::vector<int> levels;  // three parents; the block last
    const char* labels[7];
    float c[7];
  };
  const Case cases[] = {
      // A, D, L, Am, Dm, Block: six components in one environment, no environment interaction.
      {{3, 6, 6, 3, 6, 2},
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Block", "Residual"},
       {2, 1, 1, 1, 1, 0, 1}},
      // A, D, L, M, Block.
      {{3, 6, 6, 3, 2}, {"Additive", "Dominance", "Sex-linked", "Maternal", "Block", "Residual"}, {2, 1, 1, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(1, c.levels, 6, 1, 6));
    EXPECT_FALSE(l.env_interaction);
    for (int i = 1; i <= l.m; ++i) {
      EXPECT_EQ(l.label(i, 0), c.labels[i - 1]) << i;
      EXPECT_EQ(l.c[static_cast<std::size_t>(i)], c.c[i - 1]) << i;
    }
  }
}

TEST(LayoutTest, AdditiveByEnvironmentLevelsEqualToDominanceDoNotSplitTheMaternalComponent) {
  // Sex-linked model of three parents in two environments: A, D, L, M, AE, DE, LE, ME, Block;
  // AE (component 5) has 6 levels like D, but component 4 is the one maternal component.
  const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(2, {3, 6, 6, 3, 6, 12, 12, 6, 4}, 6, 1, 6));
  EXPECT_TRUE(l.env_interaction);
  EXPECT_TRUE(l.sex_linked);
  EXPECT_FALSE(l.maternal_split);
  EXPECT_EQ(l.label(4, 0), "Maternal");
  EXPECT_EQ(l.label(5, 0), "Add. * Env.");
}

TEST(LayoutTest, SexLinkedLayoutsOverEnvironmentsNameEachInteraction) {
  // Three parents, six dominance levels; the random-environment layouts write one environment.
  struct Case {
    int E;
    std::vector<int> levels;  // the block last
    std::vector<std::string> labels, chinese, shorts;  // components 1..m
    std::vector<float> c;
    int sex_env, dominance_env;
  };
  const Case cases[] = {
      // Sex model, fixed environments: A, D, L, M, AE, DE, LE, ME, Block.
      {2,
       {3, 6, 6, 3, 6, 12, 12, 6, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Block", "Residual"},
       {"加性", "显性", "性连锁", "母体", "加性×环境", "显性×环境", "性连锁×环境", "母体×环境", "区组", "机误"},
       {"A", "D", "L", "M", "AE", "DE", "LE", "ME", "B", ""},
       {2, 1, 1, 1, 2, 1, 1, 1, 0, 1},
       7,
       6},
      // Sex model, random environments: ..., ME, E, Block.
      {1,
       {3, 6, 6, 6, 6, 12, 12, 12, 2, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Env", "Block", "Residual"},
       {"加性", "显性", "性连锁", "母体", "加性×环境", "显性×环境", "性连锁×环境", "母体×环境", "环境", "区组", "机误"},
       {"A", "D", "L", "M", "AE", "DE", "LE", "ME", "Env", "B", ""},
       {2, 1, 1, 1, 2, 1, 1, 1, 1, 0, 1},
       7,
       6},
      // SexM model, random environments: A, D, L, Am, Dm, AE, DE, LE, AmE, DmE, E, Block.
      {1,
       {3, 6, 6, 3, 6, 6, 12, 12, 6, 12, 2, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Add. * Env.", "Dom. * Env.",
        "Sex-linked * Env.", "Mat. Add. * Env.", "Mat. Dom. * Env.", "Env", "Block", "Residual"},
       {"加性", "显性", "性连锁", "母体加性", "母体显性", "加性×环境", "显性×环境", "性连锁×环境", "母体加性×环境",
        "母体显性×环境", "环境", "区组", "机误"},
       {"A", "D", "L", "Am", "Dm", "AE", "DE", "LE", "AmE", "DmE", "Env", "B", ""},
       {2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 0, 1},
       8,
       7},
      // The maternal and paternal model (model code 6, not sex-linked) keeps its own interactions.
      {2,
       {3, 6, 3, 3, 6, 12, 6, 6, 4},
       {"Additive", "Dominance", "Maternal ", "Paternal", "Add. * Env.", "Dom. * Env.", "Mat. * Env.", "Pat. * Env.",
        "Block", "Residual"},
       {"加性", "显性", "母体", "父体", "加性×环境", "显性×环境", "母体×环境", "父体×环境", "区组", "机误"},
       {"A", "D", "M", "P", "AE", "DE", "ME", "PE", "B", ""},
       {2, 1, 1, 1, 2, 1, 1, 1, 0, 1},
       0,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels.size());
    const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(c.E, c.levels, 6, 1, c.sex_env > 0 ? 6 : 5));
    ASSERT_EQ(l.m, static_cast<int>(c.labels.size()));
    EXPECT_TRUE(l.env_interaction);
    EXPECT_EQ(l.sex_linked, c.sex_env > 0);
    EXPECT_EQ(l.sex_env, c.sex_env);
    EXPECT_EQ(l.dominance_env, c.dominance_env);
    for (int i = 1; i <= l.m; ++i) {
      const std::size_t k = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(l.label(i, 0), c.labels[k]) << i;
      EXPECT_EQ(l.label(i, 1), c.chinese[k]) << i;
      EXPECT_EQ(l.short_label[static_cast<std::size_t>(i)], c.shorts[k]) << i;
      EXPECT_EQ(l.c[static_cast<std::size_t>(i)], c.c[k]) << i;
    }
  }
}

TEST(LayoutTest, SexLinkedLabelsFollowTheModelNotTheLevelCounts) {
  // Twelve parents of which six are dams: the sex-linked component keeps 18 levels, not 24, and
  // the maternal dominance 6, not the 12 of the dominance. A maternal and paternal design of three
  // parents has 6 maternal levels, twice the parents, and no sex column.
  struct Case {
    int E, design_columns;
    std::vector<int> levels;  // the block last
    std::vector<std::string> labels;  // components 1..m
    bool sex_linked, maternal_split;
  };
  const Case cases[] = {
      {2, 6, {12, 12, 18, 6, 24, 24, 36, 12, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Block", "Residual"},
       true, false},
      {1, 6, {12, 12, 18, 6, 6, 24, 24, 36, 12, 12, 2, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Add. * Env.", "Dom. * Env.",
        "Sex-linked * Env.", "Mat. Add. * Env.", "Mat. Dom. * Env.", "Env", "Block", "Residual"},
       true, true},
      {1, 6, {12, 12, 18, 6, 6, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Block", "Residual"},
       true, true},
      {1, 6, {12, 12, 18, 6, 4}, {"Additive", "Dominance", "Sex-linked", "Maternal", "Block", "Residual"}, true, false},
      {2, 5, {3, 6, 6, 3, 6, 12, 12, 6, 4},
       {"Additive", "Dominance", "Maternal ", "Paternal", "Add. * Env.", "Dom. * Env.", "Mat. * Env.", "Pat. * Env.",
        "Block", "Residual"},
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels.size());
    const diallel::DiallelLayout l =
        diallel::assign_diallel_labels(layout_design(c.E, c.levels, 6, 1, c.design_columns));
    ASSERT_EQ(l.m, static_cast<int>(c.labels.size()));
    EXPECT_EQ(l.sex_linked, c.sex_linked);
    EXPECT_EQ(l.maternal_split, c.maternal_split);
    for (int i = 1; i <= l.m; ++i) EXPECT_EQ(l.label(i, 0), c.labels[static_cast<std::size_t>(i - 1)]) << i;
  }
}

TEST(LayoutTest, PredictionsOfTheSexLinkedMaternalSplitOverEnvironments) {
  // SexM in two random environments: AE (6) has no list of its own, DE (7) and DmE (10) are named
  // by the environment dominance list, LE (8) by sex and environment.
  diallel::DiallelRun run;
  run.take_labels(diallel::assign_diallel_labels(layout_design(1, {3, 6, 6, 3, 6, 6, 12, 12, 6, 12, 2, 4}, 6, 1, 6)));
  const std::pair<int, int> pairs[] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int e = 1; e <= 2; ++e)
    for (const auto& [f, m] : pairs) run.lists.environment_dominance.push_back({f, m, e});
  for (const auto& p : pairs) run.lists.dominance.push_back(p);
  struct Case {
    int w, j;
    const char* prefix;
  };
  const Case cases[] = {
      {3, 1, "L1 for Sex1, "},        {3, 6, "L3 for Sex2, "},        {5, 4, "Dm1*2, "},
      {6, 5, "AE5, "},                {7, 1, "DE1x1 in E1, "},        {7, 12, "DE2x3 in E2, "},
      {10, 10, "DmE1x2 in E2, "},
  };
  for (const Case& c : cases) {
    std::vector<int> occurrences;
    EXPECT_EQ(diallel::predictor_label(run, c.w, c.j, occurrences).prefix, c.prefix) << c.w << " " << c.j;
  }
  // The levels of LE in order: sex 1 and sex 2 of parents 1..3 in E1, then in E2.
  std::vector<int> occurrences;
  std::vector<std::string> labels;
  for (int j = 1; j <= 12; ++j) labels.push_back(diallel::predictor_label(run, 8, j, occurrences).prefix);
  const std::vector<std::string> expected = {
      "LE1 for Sex1 in E1, ", "LE2 for Sex1 in E1, ", "LE3 for Sex1 in E1, ", "LE1 for Sex2 in E1, ",
      "LE2 for Sex2 in E1, ", "LE3 for Sex2 in E1, ", "LE1 for Sex1 in E2, ", "LE2 for Sex1 in E2, ",
      "LE3 for Sex1 in E2, ", "LE1 for Sex2 in E2, ", "LE2 for Sex2 in E2, ", "LE3 for Sex2 in E2, "};
  EXPECT_EQ(labels, expected);
}

TEST(LayoutTest, OneRandomFactorIsTheGenotype) {
  const diallel::DiallelLayout l = diallel::assign_diallel_labels(layout_design(1, {5}, 0, 0));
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

TEST(SampleTest, ABlockOfAnotherLayoutServesTheLaterBlocksOfThatLayout) {
  // One environment of four blocks of two observations: blocks 1 and 2 hold levels (1, 2),
  // blocks 3 and 4 levels (2, 1), as the field environments of a random-environment design.
  SparseDesign d;
  d.N = 8;
  d.add_factor(2);
  d.add_factor(4);
  const int level[] = {1, 2, 1, 2, 2, 1, 2, 1};
  for (int o = 1; o <= 8; ++o) d.add_entry(level[o - 1], o, 1.0f);
  for (int o = 1; o <= 8; ++o) d.add_entry(3 + (o - 1) / 2, o, 1.0f);
  d.add_fixed_block(8);
  bool balanced = false;
  const auto samples = analysis::block_samples(d, balanced);
  ASSERT_EQ(samples.size(), 4u);
  const int setups[] = {0, 0, 1, 1};
  const bool made[] = {true, false, true, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(samples[i].setup, setups[i]) << i;
    EXPECT_EQ(samples[i].new_setup, made[i]) << i;
    EXPECT_EQ(samples[i].block, static_cast<int>(i) + 1);
    // A shared set-up is only ever one of an identical sample design.
    const auto& maker = samples[static_cast<std::size_t>(setups[i] == 0 ? 0 : 2)];
    EXPECT_TRUE(analysis::same_design(samples[i].sample.design, maker.sample.design)) << i;
  }
}


TEST(HeterosisTest, CrossesByEnvironmentTakeTheInteractionComponentsOfTheirModel) {
  struct Case {
    const char* model;
    std::vector<int> levels;
    int code, AE, DE;
  };
  // Two parents, dominance levels (1,1), (2,2), (1,2), two environments with blocks.
  const Case cases[] = {
      {"AD", {2, 3, 4, 6, 4}, 4, 3, 4},
      {"ADM", {2, 3, 2, 4, 6, 4, 4}, 5, 4, 5},
      {"ADMP", {2, 3, 2, 2, 4, 6, 4, 4, 4}, 6, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    diallel::DiallelRun run;
    run.take_labels(diallel::assign_diallel_labels(layout_design(2, c.levels, c.code, 1)));
    run.lists.dominance = {{1, 1}, {2, 2}, {1, 2}};
    run.lists.environment_dominance = {{1, 1, 1}, {2, 2, 1}, {1, 2, 1}, {1, 1, 2}, {2, 2, 2}, {1, 2, 2}};
    const diallel::CrossLayout cl = diallel::cross_layout(run);
    EXPECT_EQ(cl.AE, c.AE);
    EXPECT_EQ(cl.DE, c.DE);
    ASSERT_EQ(cl.ge_crosses, 2);
    // Prediction j = j: the F1 of a cross in an environment is AE_i + AE_j + DE_ij, the parents'
    // AE columns in the order of the homozygous entries, DE the column of the cross's entry.
    const std::vector<int>& end = run.layout.colEnd;
    std::vector<double> p(static_cast<std::size_t>(run.layout.C) + 1);
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = static_cast<double>(j);
    const int ae = end[static_cast<std::size_t>(c.AE) - 1], de = end[static_cast<std::size_t>(c.DE) - 1];
    const diallel::Measures ge = diallel::ge_measures(run, cl, p, 10.0);
    ASSERT_EQ(ge.size(), 2u);
    EXPECT_DOUBLE_EQ(ge[0][1], (ae + 1) + (ae + 2) + (de + 3));
    EXPECT_DOUBLE_EQ(ge[1][1], (ae + 3) + (ae + 4) + (de + 6));
  }
}

TEST(HeterosisTest, TheEnvironmentAdditiveListPlacesEachParentsInteractionColumn) {
  // Three parents over two environments; in environment 2 parent 1 appears in no record of its
  // own, so its AE level there has no homozygous entry beside it: the AE columns of parents 2
  // and 3 in environment 2 are 5 and 6, not the 4th and 5th homozygous entries.
  diallel::DiallelRun run;
  run.take_labels(diallel::assign_diallel_labels(layout_design(2, {3, 6, 6, 7, 4}, 4, 1)));
  run.lists.dominance = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
  run.lists.environment_dominance = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {2, 3, 1}, {2, 2, 2}, {3, 3, 2}, {2, 3, 2}};
  run.lists.environment_additive = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}};
  const diallel::CrossLayout cl = diallel::cross_layout(run);
  ASSERT_EQ(cl.ge_crosses, 2);
  const diallel::CrossLayout::GeEntry& first = cl.ge[3];
  const diallel::CrossLayout::GeEntry& second = cl.ge[6];
  EXPECT_EQ(first.ae_female, 2);
  EXPECT_EQ(first.ae_male, 3);
  EXPECT_EQ(first.de_female, 2);
  EXPECT_EQ(first.de_male, 3);
  EXPECT_EQ(second.ae_female, 5);
  EXPECT_EQ(second.ae_male, 6);
  EXPECT_EQ(second.de_female, 5);
  EXPECT_EQ(second.de_male, 6);
}

TEST(HeterosisTest, ACrossBeforeItsParentsInAnEnvironmentIsRefused) {
  diallel::DiallelRun run;
  run.take_labels(diallel::assign_diallel_labels(layout_design(2, {2, 3, 4, 6, 4}, 4, 1)));
  run.lists.dominance = {{1, 1}, {2, 2}, {1, 2}};
  run.design_path = "data.MAT";
  // Environment 2 lacks the homozygous entry of parent 2: its cross would take parent 2's
  // values of environment 1.
  run.lists.environment_dominance = {{1, 1, 1}, {2, 2, 1}, {1, 2, 1}, {1, 1, 2}, {1, 2, 2}};
  EXPECT_EXIT(diallel::cross_layout(run), testing::ExitedWithCode(1), "in environment 2 the cross 1 \\* 2");
}

TEST(HeterosisTest, DesignsWhoseCrossesCannotBeToldApartAreRefused) {
  struct Case {
    const char* what;
    int code;
    std::vector<std::pair<int, int>> dominance;
    const char* message;
  };
  const Case cases[] = {
      {"additive model", 0, {{1, 1}, {2, 2}, {1, 2}}, "no dominance effects"},
      {"crosses before the parents", 4, {{1, 2}, {1, 1}, {2, 2}}, "homozygous level per parent"},
      {"a parent outside the additive levels", 4, {{1, 1}, {2, 2}, {1, 3}}, "homozygous level per parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diallel::DiallelRun run;
    run.take_labels(diallel::assign_diallel_labels(layout_design(1, {2, 3}, c.code, 0)));
    run.lists.dominance = c.dominance;
    run.design_path = "data.MAT";
    EXPECT_EXIT(diallel::cross_layout(run), testing::ExitedWithCode(1), c.message);
  }
}

// ---- Report sections written from hand-made run records.

std::vector<double> fields_after(const std::string& report, const std::string& prefix) {
  const std::size_t at = report.find("\n" + prefix);
  if (at == std::string::npos) return {};
  const std::size_t start = at + 1 + prefix.size();
  const std::string rest = report.substr(start, report.find('\n', start) - start);
  std::vector<double> values;
  std::stringstream s(rest);
  std::string field;
  while (std::getline(s, field, ',')) {
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    if (end != field.c_str()) values.push_back(v);
  }
  return values;
}

std::string read_text(const std::string& path) { return test_support::read_file(path); }

// A run over A (2 parents), D (levels (1,1), (2,2), (1,2)) and the residual, one environment.
diallel::DiallelRun hand_run(const char* program, const std::string& report) {
  diallel::DiallelRun run;
  run.profile = &profile_for(program);
  run.take_labels(diallel::assign_diallel_labels(layout_design(1, {2, 3}, 4, 0)));
  run.lists.dominance = {{1, 1}, {2, 2}, {1, 2}};
  run.trait_names = {"Y1", "Y2"};
  run.T = 2;
  run.report = std::make_unique<OutputFile>();
  EXPECT_TRUE(run.report->open(report));
  return run;
}

struct Pseudo {
  double s1 = 0, s2 = 0;
  void add(double v) {
    s1 += v;
    s2 += v * v;
  }
  // The plain jackknife S.E. of the pseudo-values.
  double se(int n) const {
    const double mean = s1 / n;
    return std::sqrt((s2 - mean * s1) / (n * (n - 1.0)));
  }
};

TEST(CovarianceTest, ReportFollowsThePseudoValuesOfTheRunRecords) {
  const std::string path = testing::TempDir() + "diallel_cov_unit.COV";
  diallel::DiallelRun run = hand_run("fit_cov_diallel_cell", path);
  const analysis::ComponentLayout& l = run.layout;
  ASSERT_EQ(l.m, 3);
  const double c[] = {0, 2, 1, 1};
  const int n = 4, k = 3;
  // Records [run][0..3] of trait a's variances, the covariances and trait b's variances.
  const std::vector<std::vector<float>> Va = {
      {0, 1.0f, 0.5f, 2.0f}, {0, 1.1f, 0.4f, 2.2f}, {0, 0.9f, 0.6f, 1.9f}, {0, 1.2f, 0.5f, 2.1f}, {0, 0.8f, 0.3f, 2.0f}};
  const std::vector<std::vector<float>> Cv = {
      {0, 1.3f, 0.2f, 0.4f}, {0, 1.5f, 0.1f, 0.5f}, {0, 1.2f, 0.3f, 0.3f}, {0, 1.4f, 0.25f, 0.45f}, {0, 1.1f, 0.1f, 0.35f}};
  const std::vector<std::vector<float>> Vb = {
      {0, 1.0f, 0.4f, 1.5f}, {0, 0.9f, 0.5f, 1.6f}, {0, 1.1f, 0.3f, 1.4f}, {0, 1.0f, 0.45f, 1.55f}, {0, 1.2f, 0.35f, 1.5f}};
  analysis::CovarianceSums sums = analysis::make_covariance_sums(l);
  analysis::rescale_cov_estimates(sums, l, Va[0], Cv[0], Vb[0], n);
  for (int s = 1; s <= n; ++s) analysis::jackknife_accumulate_cov(sums, l, Va[s], Cv[s], Vb[s], k);
  analysis::write_covariance_report(run, sums, 0, 1, n);
  run.report->commit();
  const std::string report = read_text(path);

  // Pseudo-values n c x(whole) - k c x(sample) of every component; the genotypic total is the
  // sum over the components without the residual, all on the same scale.
  auto pv = [&](const std::vector<std::vector<float>>& x, int s, int i) {
    return n * c[i] * x[0][static_cast<std::size_t>(i)] - k * c[i] * x[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)];
  };
  Pseudo additive_cov, genotypic_cov;
  for (int s = 1; s <= n; ++s) {
    additive_cov.add(pv(Cv, s, 1));
    genotypic_cov.add(pv(Cv, s, 1) + pv(Cv, s, 2));
  }
  const double cov1 = c[1] * Cv[0][1];
  const std::vector<double> a = fields_after(report, "Additive Cov, ");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_NEAR(a[0], cov1, 1e-5);
  EXPECT_NEAR(a[1], additive_cov.se(n), 1e-4 * a[1]);
  EXPECT_NEAR(a[2], 2 * t_upper_tail(k, cov1 / additive_cov.se(n)), 6e-3 * a[2]);

  // Number 1 (G + GE): the phenotypic covariance without the residual's.
  const double genotypic = c[1] * Cv[0][1] + c[2] * Cv[0][2];
  const std::vector<double> g = fields_after(report, "Cov 1, ");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0], genotypic, 1e-5);
  EXPECT_NEAR(g[1], genotypic_cov.se(n), 1e-4 * g[1]);
  EXPECT_NEAR(fields_after(report, "Cov 2, ")[0], genotypic + Cv[0][3], 1e-5);

  // The additive correlation is 2.6 / sqrt(2 * 2) = 1.3: printed as 1 with its covariance's S.E.
  // scaled to it (times 1 / 2.6) and its covariance's p-value.
  const double r = cov1 / std::sqrt(c[1] * Va[0][1] * c[1] * Vb[0][1]);
  ASSERT_NEAR(r, 1.3, 1e-6);
  EXPECT_NE(report.find("\nAdditive Cor, 1.000000, "), std::string::npos);
  const std::vector<double> cor = fields_after(report, "Additive Cor, ");
  ASSERT_EQ(cor.size(), 3u);
  const double se = additive_cov.se(n) / cov1;
  EXPECT_NEAR(cor[1], se, 1e-4 * se);
  EXPECT_NEAR(cor[2], a[2], 1e-9);
}

TEST(CovarianceTest, ATraitPairedWithAnExactCopyHasCorrelationOneWithSEZeroTestedAsItsCovariance) {
  const std::string path = testing::TempDir() + "diallel_cov_copy.COV";
  diallel::DiallelRun run = hand_run("fit_cov_diallel_cell", path);
  const analysis::ComponentLayout& l = run.layout;
  const int n = 4, k = 3;
  // One trait's records, negative sample values among them (pseudo-values of either sign).
  const std::vector<std::vector<float>> V = {
      {0, 1.0f, 0.5f, 2.0f}, {0, 1.6f, -0.2f, 2.9f}, {0, 0.2f, 0.9f, 1.1f}, {0, 1.4f, 0.7f, 2.6f}, {0, -0.1f, 0.3f, 1.5f}};
  analysis::CovarianceSums sums = analysis::make_covariance_sums(l);
  analysis::rescale_cov_estimates(sums, l, V[0], V[0], V[0], n);
  for (int s = 1; s <= n; ++s) analysis::jackknife_accumulate_cov(sums, l, V[s], V[s], V[s], k);
  analysis::write_covariance_report(run, sums, 0, 1, n);
  run.report->commit();
  const std::string report = read_text(path);
  struct Line {
    const char* cov;
    const char* cor;
  };
  for (const Line& line : {Line{"Additive Cov, ", "Additive Cor, "}, Line{"Dominance Cov, ", "Dominance Cor, "},
                           Line{"Cov 1, ", "Cor 1, "}, Line{"Cov 2, ", "Cor 2, "}}) {
    SCOPED_TRACE(line.cor);
    const std::vector<double> cov = fields_after(report, line.cov);
    const std::vector<double> cor = fields_after(report, line.cor);
    ASSERT_EQ(cov.size(), 3u);
    ASSERT_EQ(cor.size(), 3u);
    EXPECT_DOUBLE_EQ(cor[0], 1.0);
    EXPECT_DOUBLE_EQ(cor[1], 0.0);
    EXPECT_DOUBLE_EQ(cor[2], cov[2]);
  }
}

// The delete-one jackknife of a ratio, computed densely: pseudo-values n R - (n - 1) R_k of the
// samples' own ratios.
double dense_ratio_se(double whole, const std::vector<double>& samples) {
  const int n = static_cast<int>(samples.size());
  Pseudo p;
  for (double r : samples) p.add(n * whole - (n - 1) * r);
  return p.se(n);
}

TEST(VarianceTest, ProportionsAndHeritabilitiesHaveTheDeleteOneJackknifeSEOfTheSamplesOwnRatios) {
  diallel::DiallelRun run = hand_run("fit_var_diallel_cell", testing::TempDir() + "diallel_ratio.VAR");
  const analysis::ComponentLayout& l = run.layout;
  ASSERT_EQ(l.m, 3);
  ASSERT_EQ(l.heritability[0], std::vector<int>{1});
  ASSERT_EQ(l.heritability[1], (std::vector<int>{1, 2}));
  const int n = 5, k = 4;
  // Estimates [run][0..3]: the whole data, then five samples. Samples 1 and 3 have phenotypic
  // variances above n / k of the whole data's (their pseudo-values of Vp are negative); sample 4
  // has a negative component.
  const std::vector<std::vector<double>> t = {{0, 1.0, 0.5, 2.0},  {0, 1.9, 1.5, 2.6}, {0, 0.8, 0.4, 2.1},
                                              {0, 2.2, 0.9, 2.4},  {0, -0.3, 0.6, 1.8}, {0, 1.1, 0.2, 2.2}};
  analysis::VarianceSums sums = analysis::make_variance_sums(l);
  analysis::rescale_var_estimates(sums, l, t[0], {}, n);
  for (int s = 1; s <= n; ++s) analysis::jackknife_accumulate_var(sums, l, t[static_cast<std::size_t>(s)], {}, k);
  // Every component is printed above 0: each ratio is over all three.
  analysis::printed_ratio_sums(sums, l, {0.0, 1.0, 1.0, 1.0}, n);
  auto value = [&](int s, int i) { return l.c[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)]; };
  auto vp = [&](int s) { return value(s, 1) + value(s, 2) + value(s, 3); };
  int negative_pseudo_vp = 0;
  for (int s = 1; s <= n; ++s) negative_pseudo_vp += n * vp(0) - k * vp(s) <= 0.0;
  ASSERT_EQ(negative_pseudo_vp, 2);
  auto se_of = [&](const analysis::PseudoSum& sum) { return std::sqrt(analysis::jackknife_variance(sum.sum, sum.sumsq, n)); };
  for (int i = 1; i <= 3; ++i) {
    std::vector<double> own;
    for (int s = 1; s <= n; ++s) own.push_back(value(s, i) / vp(s));
    EXPECT_NEAR(se_of(sums.P[static_cast<std::size_t>(i)]), dense_ratio_se(value(0, i) / vp(0), own), 1e-12) << i;
  }
  std::vector<double> narrow, broad;
  for (int s = 1; s <= n; ++s) {
    narrow.push_back(value(s, 1) / vp(s));
    broad.push_back((value(s, 1) + value(s, 2)) / vp(s));
  }
  EXPECT_NEAR(se_of(sums.S[4]), dense_ratio_se(value(0, 1) / vp(0), narrow), 1e-12);
  EXPECT_NEAR(se_of(sums.S[5]), dense_ratio_se((value(0, 1) + value(0, 2)) / vp(0), broad), 1e-12);
}

TEST(VarianceTest, AProportionAndAHeritabilityOfOneNegativeComponentPrintThatComponentsTest) {
  const std::string path = testing::TempDir() + "diallel_negative.VAR";
  diallel::DiallelRun run = hand_run("fit_var_diallel_cell", path);
  const analysis::ComponentLayout& l = run.layout;
  const int n = 5, k = 4;
  // The additive component's estimate is negative: shown as 0, tested on its unclipped jackknife.
  const std::vector<std::vector<double>> t = {{0, -0.2, 0.5, 2.0},  {0, -0.1, 0.6, 2.1}, {0, -0.4, 0.4, 1.9},
                                              {0, 0.1, 0.5, 2.2},   {0, -0.3, 0.7, 2.0}, {0, -0.2, 0.3, 1.8}};
  analysis::VarianceSums sums = analysis::make_variance_sums(l);
  analysis::rescale_var_estimates(sums, l, t[0], {}, n);
  for (int s = 1; s <= n; ++s) analysis::jackknife_accumulate_var(sums, l, t[static_cast<std::size_t>(s)], {}, k);
  diallel::write_variance_report(run, sums, n, 1e-9);
  run.report->commit();
  const std::string report = read_text(path);
  const std::string label = l.label(1, 0);
  const std::vector<double> component = fields_after(report, "(1): " + label + " Var, ");
  const std::vector<double> proportion = fields_after(report, "(1): " + label + " Var/Vp, ");
  const std::vector<double> narrow = fields_after(report, "(4): Heritability(N), ");
  ASSERT_EQ(component.size(), 3u) << report;
  ASSERT_EQ(proportion.size(), 3u) << report;
  ASSERT_EQ(narrow.size(), 3u) << report;
  EXPECT_EQ(component[0], 0.0);
  EXPECT_GT(component[2], 0.5);
  for (const std::vector<double>* line : {&proportion, &narrow}) {
    EXPECT_EQ((*line)[0], 0.0);
    EXPECT_EQ((*line)[2], component[2]);
  }
  // Beside it the ratio's own S.E., the delete-one jackknife of the samples' own ratios of the
  // printed lines: the additive line, printed 0, adds 0 in every sample too (to the numerator and
  // to Vp), so that these ratios are 0 in every sample, and the broad-sense heritability is
  // D / (D + e) in each.
  EXPECT_EQ(proportion[1], 0.0);
  EXPECT_EQ(narrow[1], 0.0);
  auto value = [&](int s, int i) { return l.c[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)]; };
  auto vp = [&](int s) { return value(s, 2) + value(s, 3); };
  std::vector<double> own;
  for (int s = 1; s <= n; ++s) own.push_back(value(s, 2) / vp(s));
  const double se = dense_ratio_se(value(0, 2) / vp(0), own);
  const std::vector<double> broad = fields_after(report, "(5): Heritability(B), ");
  ASSERT_EQ(broad.size(), 3u) << report;
  EXPECT_NEAR(broad[0], value(0, 2) / vp(0), 1e-5);
  EXPECT_NEAR(broad[1], se, 1e-5 * se);
}

TEST(JackknifeTest, APrintedPValueAndItsMarkAlwaysAgree) {
  // p-values around the marks' thresholds: the mark is the one of the value printed (three
  // significant digits), so a p printed "0.01" is never marked as above 0.01.
  struct Case {
    double p;
    Significance mark;
  };
  const Case cases[] = {{0.0099, Significance::double_star}, {0.0100004, Significance::double_star},
                        {0.010049, Significance::double_star}, {0.0101, Significance::star},
                        {0.0499, Significance::star},          {0.0500049, Significance::star},
                        {0.0501, Significance::plus},          {0.09996, Significance::plus},
                        {0.1000049, Significance::plus},       {0.1005, Significance::none},
                        {0.101, Significance::none}};
  for (const Case& c : cases) {
    analysis::TTest test;
    test.testable = true;
    test.p = c.p;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3g", c.p);
    const double as_printed = std::strtod(printed, nullptr);
    EXPECT_EQ(analysis::reported_significance(test), c.mark) << c.p;
    EXPECT_EQ(analysis::reported_significance(test), significance_of(PValue::of(as_printed))) << printed;
    EXPECT_EQ(analysis::reported_p(c.p), as_printed) << c.p;
  }
  EXPECT_EQ(analysis::reported_significance(analysis::TTest{}), Significance::not_testable);
}

TEST(JackknifeTest, ARatioPseudoValueOfASampleWithoutAPositiveDenominatorIsItsFirstOrderValue) {
  struct Case {
    analysis::RatioParts whole, sample;
    int n;
    double pseudo;
  };
  // R = 0.5; a positive sample denominator: 5 R - 4 (3 / 4) = -0.5; none: R - 4 ((3 - 1) - R (-1 - 2)) / 2.
  const Case cases[] = {
      {{1.0, 2.0}, {3.0, 4.0}, 5, -0.5},
      {{1.0, 2.0}, {3.0, -1.0}, 5, 0.5 - 4.0 * (2.0 + 1.5) / 2.0},
      {{1.0, 2.0}, {1.0, 0.0}, 5, 0.5 - 4.0 * (0.0 + 1.0) / 2.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(analysis::ratio_pseudo_value(c.whole, c.sample, c.n), c.pseudo, 1e-12);
  EXPECT_TRUE(std::isnan(analysis::ratio_pseudo_value({1.0, 0.0}, {1.0, 1.0}, 5)));
  // Identical traits: every sample gives correlation 1, whatever the signs of its variances.
  for (double x : {2.5, 0.3, 0.0, -1.2})
    EXPECT_EQ(analysis::correlation_pseudo_value({2.0, 2.0, 2.0}, {x, x, x}, 6), 1.0) << x;
}

TEST(HeterosisTest, EverySampleMeasuresItsOwnEffectsAndEachMeasureIsJackknifedAsAWhole) {
  // Runs: estimates [0..3] (A, D, e), predictions [0..5] (A1, A2, D11, D22, D12), trait mean. Dominance estimated
  // positive on the whole data, and negative (printed 0: its effects are left out of the whole data's measures) while
  // samples 1, 3 and 4 estimate it positive and so measure with their own dominance effects; sample 2 estimates it
  // negative in both cases.
  struct Case {
    const char* name;
    float whole_dominance;
  };
  const Case cases[] = {{"dominance positive", 0.5f}, {"dominance negative", -0.05f}};
  const int n = 4, k = 3;
  float est[5][4] = {{0, 0.8f, 0.5f, 1.0f}, {0, 0.7f, 0.6f, 1.1f}, {0, 0.9f, -0.1f, 0.9f},
                     {0, 0.85f, 0.4f, 1.0f}, {0, 0.75f, 0.55f, 1.2f}};
  const float pred[5][6] = {{0, 1.0f, -1.0f, 0.2f, 0.4f, 2.0f}, {0, 1.1f, -0.9f, 0.3f, 0.35f, 1.8f},
                            {0, 0.9f, -1.2f, 0.1f, 0.5f, 2.2f}, {0, 1.05f, -1.0f, 0.25f, 0.4f, 1.9f},
                            {0, 0.95f, -1.1f, 0.15f, 0.45f, 2.1f}};
  const float mean[5] = {10.0f, 10.2f, 9.9f, 10.1f, 9.8f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    est[0][2] = c.whole_dominance;
    const std::string path = testing::TempDir() + "diallel_het_unit.PRE";
    diallel::DiallelRun run = hand_run("fit_het_diallel_cell", path);
    const diallel::CrossLayout cl = diallel::cross_layout(run);
    ASSERT_EQ(cl.crosses.size(), 1u);
    std::vector<diallel::HeterosisRun> runs(5);
    for (int r = 0; r <= n; ++r) {
      runs[static_cast<std::size_t>(r)].est.assign(est[r], est[r] + 4);
      runs[static_cast<std::size_t>(r)].pred.assign(pred[r], pred[r] + 6);
      runs[static_cast<std::size_t>(r)].mean = mean[r];
    }
    diallel::HeterosisSums sums = diallel::make_heterosis_sums(run, cl);
    diallel::rescale_het_estimates(sums, run, cl, runs[0], n, 0.0);
    for (int r = 1; r <= n; ++r) diallel::jackknife_accumulate_het(sums, run, cl, runs[static_cast<std::size_t>(r)], k);
    diallel::write_diallel_heterosis_report(run, cl, sums, 0, n);
    run.report->commit();
    const std::string report = read_text(path);

    // Every run's F1 and Hpm(F1) from its own effects of the components it estimates positive, about its own mean;
    // the pseudo-values n M - k M_r.
    auto f1 = [&](int r) {
      const double a = est[r][1] > 0 ? 1.0 : 0.0, d = est[r][2] > 0 ? 1.0 : 0.0;
      return mean[r] + a * (pred[r][1] + pred[r][2]) + d * pred[r][5];
    };
    auto hpm = [&](int r) {
      const double d = est[r][2] > 0 ? 1.0 : 0.0;
      return d * (pred[r][5] - (pred[r][3] + pred[r][4]) / 2) / mean[r];
    };
    Pseudo additive, pre_f1, hpm_f1;
    for (int r = 1; r <= n; ++r) {
      pre_f1.add(n * f1(0) - k * f1(r));
      hpm_f1.add(n * hpm(0) - k * hpm(r));
      additive.add(std::max(0.0, n * 2.0 * est[0][1] - k * 2.0 * est[r][1]));
    }
    const double mu = mean[0];  // the whole data's mean
    EXPECT_NE(report.find("total mean =, " + std::to_string(mu).substr(0, 6)), std::string::npos) << report;

    const double va = 2.0 * est[0][1];
    const std::vector<double> comp = fields_after(report, "(1): Additive Var, ");
    ASSERT_EQ(comp.size(), 3u);
    EXPECT_NEAR(comp[0], va, 1e-5);
    EXPECT_NEAR(comp[1], additive.se(n), 1e-4 * comp[1]);
    EXPECT_NEAR(comp[2], t_upper_tail(k, va / additive.se(n)), 6e-3 * comp[2]);

    // Whole-data measures, F1 tested against the population mean, heterosis against 0, each with the plain jackknife
    // S.E. of its pseudo-values. Where the whole data print dominance 0, Hpm(F1) is 0 in the whole data: however the
    // samples' own dominance effects spread it, it is "0, not testable".
    const std::vector<double> cross = fields_after(report, "Cross 1,  <1 * 2>,");
    ASSERT_GE(cross.size(), 7u);
    EXPECT_NEAR(cross[0], f1(0), 1e-4);
    EXPECT_NEAR(cross[1], pre_f1.se(n), 1e-4 * cross[1]);
    EXPECT_NEAR(cross[2], 2 * t_upper_tail(k, std::fabs(f1(0) - mu) / pre_f1.se(n)), 6e-3 * cross[2]);
    EXPECT_NEAR(cross[6], hpm(0), 1e-6);
    ASSERT_GT(hpm_f1.se(n), 0.0);
    if (hpm(0) == 0.0) {
      const std::size_t row = report.find("\nCross 1,  <1 * 2>,");
      const std::string line = report.substr(row + 1, report.find('\n', row + 1) - row - 1);
      std::vector<std::string> cells;
      std::stringstream fields(line);
      for (std::string f; std::getline(fields, f, ',');) cells.push_back(f);
      // "Cross 1", "  <1 * 2>", then Pre(F1), S.E., p, mark; Pre(F2), S.E., p, mark; Hpm(F1) and "not testable".
      ASSERT_GE(cells.size(), 12u) << line;
      EXPECT_EQ(cells[10], "  0") << line;
      EXPECT_EQ(cells[11], " not testable") << line;
      continue;
    }
    ASSERT_GE(cross.size(), 9u);
    EXPECT_NEAR(cross[7], hpm_f1.se(n), 1e-4 * cross[7]);
    EXPECT_NEAR(cross[8], 2 * t_upper_tail(k, std::fabs(hpm(0)) / hpm_f1.se(n)), 6e-3 * cross[8] + 1e-12);
  }
}

// ---- Checks of the data before an analysis.

TEST(DataCheckTest, FourByteValuesAreJudgedToTheDigitsAFloatCarries) {
  // Two environments of four records. The step of float values is their shortest decimal form, no
  // finer than the seventh significant digit of the largest; six or more digits at that step make
  // its square the rounding variance, fewer make any spread real. Mean squares by hand.
  const std::vector<int> records = {4, 4};
  struct Case {
    const char* name;
    std::vector<float> y;  // y[0] carries no value
    bool varies;
  };
  const Case cases[] = {
      {"constant", {0, 5, 5, 5, 5, 5, 5, 5, 5}, false},
      {"the environment effect only", {0, 10, 10, 10, 10, -20, -20, -20, -20}, false},
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      // One value 5.3e-5 above seven of 100: step 1e-4 (the seventh digit), mean square 2.1e-9 / 8
      // per record, below 1e-8.
      {"spread at rounding level", {0, 100, 100, 100, 100, 100, 100, 100, 100.00005f}, false},
      // Step 0.01 at 200: five digits, typed; any spread is real.
      {"a spread of 0.01 on 100", {0, 100.01f, 99.99f, 100, 100, 200, 200, 200, 200}, true},
      {"centred", {0, -1.5f, 0.5f, 0.5f, 0.5f, 2, -2, 1, -1}, true},
      {"negative", {0, -10, -12, -11, -13, -30, -31, -29, -30}, true},
      // One 1 among eight 0/1 scores: mean square 0.75 / 8, one digit.
      {"a rare 0/1 score", {0, 0, 0, 0, 1, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(analysis::varies_beyond_fixed_effects(c.y, records), c.varies) << c.name;
  // The same values in one environment vary: the environments' difference is then variation.
  EXPECT_TRUE(analysis::varies_beyond_fixed_effects(cases[1].y, {8}));
  EXPECT_DOUBLE_EQ(analysis::printed_step(cases[3].y), 1e-4);
  EXPECT_DOUBLE_EQ(analysis::printed_step(std::vector<float>{0, 41.2345f, 41.2346f}), 1e-4);
  EXPECT_DOUBLE_EQ(analysis::printed_step(std::vector<float>{0, 0, 1}), 1.0);
}

TEST(DataCheckTest, TheStepOfATraitIsTheFinestDecimalItsValuesAreWrittenWith) {
  struct Case {
    const char* text;
    double step;
  };
  const Case cases[] = {{"12.345", 1e-3}, {"100012.345", 1e-3}, {"12.500000", 1e-6}, {"-7", 1.0}, {"+.5", 0.1},
                        {"3.", 1.0},      {"1.5e+06", 1e5},     {"25E-3", 1e-3},     {"nan", 0.0}, {"inf", 0.0},
                        {"0x1p3", 0.0},   {"1e", 0.0},          {"1.2.3", 0.0},      {"", 0.0},    {"-", 0.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(analysis::decimal_step(c.text), c.step, 1e-9 * c.step) << c.text;
    EXPECT_NEAR(analysis::decimal_rounding_squared(c.text), c.step * c.step, 1e-9 * c.step * c.step) << c.text;
  }
  // "3" among "2.99999": the trait is written to 1e-5 (a program drops trailing zeros).
  EXPECT_EQ(analysis::finer_step(analysis::finer_step(0.0, 1.0), 1e-5), 1e-5);
  EXPECT_EQ(analysis::finer_step(1e-5, 0.0), 1e-5);
  // Values without their text: their shortest decimal form.
  EXPECT_EQ(analysis::printed_step(std::vector<double>{0, 3, 2.99999, 100002.99999}), 1e-5);
  EXPECT_EQ(analysis::printed_step(std::vector<double>{0, 0, 1, 7}), 1.0);
}

TEST(DataCheckTest, TheStepOfValuesWithoutTheirTextFollowsTheirScale) {
  // 2.99999 and 41.2345 carry five and four decimals; times 10^-e they carry 5 + e and 4 + e.
  for (int e : {0, 6, 15, 20}) {
    const double scale = std::pow(10.0, -e);
    EXPECT_NEAR(analysis::printed_step(std::vector<double>{0, 3 * scale, 2.99999 * scale}), 1e-5 * scale,
                1e-9 * 1e-5 * scale)
        << e;
    EXPECT_NEAR(analysis::printed_step(std::vector<float>{0, static_cast<float>(41.2345 * scale),
                                                          static_cast<float>(41.2346 * scale)}),
                1e-4 * scale, 1e-9 * 1e-4 * scale)
        << e;
  }
}

TEST(DataCheckTest, OneResolutionRuleForIntegerScoresConstantsRoundingBlocksAndShiftedTraits) {
  // Twelve records in two blocks of six, counted as fixed cells. Each trait is written as a data
  // file writes it: its step is the finest decimal of its texts. Expected values by hand: the
  // squares about the block means S (for the mean square per record S / 12 and the phenotypic
  // variance S / 10), the rounding variance (step^2 at six or more significant digits, else 0),
  // whether the trait varies (S / 12 above the rounding variance) and its resolution
  // max(1e-6 S / 10, rounding variance).
  const std::vector<int> blocks = {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    double step, rounding;
    bool varies;
    double resolution;
  };
  const std::vector<std::string> round = {"41.2345", "41.2346", "41.2345", "41.2345", "41.2346", "41.2345",
                                          "41.2346", "41.2345", "41.2346", "41.2346", "41.2345", "41.2346"};
  std::vector<std::string> round_shifted;
  for (const std::string& t : round) round_shifted.push_back("1000" + t);
  const Case cases[] = {
      // Block means 4.5 and 5.5: S = 5.5 + 5.5 = 11.
      {"an integer trait", {"3", "5", "4", "6", "5", "4", "7", "5", "6", "4", "5", "6"}, 1, 0, true, 1.1e-6},
      // One 1 among twelve: block 1 mean 1/6, S = 5/36 + 25/36 = 5/6.
      {"a rare 0/1 trait", {"0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0"}, 1, 0, true, 1e-6 / 12},
      {"a constant", std::vector<std::string>(12, "12.5"), 0.1, 0, false, 0},
      // 41.2345 / 41.2346: 412346 is six digits at 1e-4. Two of six at the other digit in each
      // block: S = 2 x (4 + 8) / 9 x 1e-8, 2.2e-9 per record.
      {"six-digit rounding of a constant", round, 1e-4, 1e-8, false, 1e-8},
      {"a value per block", {"21.500000", "21.500000", "21.500000", "21.500000", "21.500000", "21.500000", "23.000000",
                             "23.000000", "23.000000", "23.000000", "23.000000", "23.000000"},
       1e-6, 1e-12, false, 1e-12},
      // Values on 1/64 written to six decimals (the tables' grid), and the same plus 1e5: block
      // means 50.0625 and 52.4375, S from the deviations below.
      {"a measured trait", {"50.000000", "50.046875", "50.125000", "50.015625", "50.109375", "50.078125", "52.500000",
                            "52.375000", "52.437500", "52.468750", "52.406250", "52.437500"},
       1e-6, 1e-12, true, -1},
      {"the same plus 1e5", {"100050.000000", "100050.046875", "100050.125000", "100050.015625", "100050.109375",
                             "100050.078125", "100052.500000", "100052.375000", "100052.437500", "100052.468750",
                             "100052.406250", "100052.437500"},
       1e-6, 1e-12, true, -1},
      {"six-digit rounding plus 1e5", round_shifted, 1e-4, 1e-8, false, 1e-8},
      {"a constant plus 1e5", std::vector<std::string>(12, "100012.5"), 0.1, 0.01, false, 0.01},
      {"a value per block plus 1e5", {"100021.5", "100021.5", "100021.5", "100021.5", "100021.5", "100021.5",
                                      "100023.0", "100023.0", "100023.0", "100023.0", "100023.0", "100023.0"},
       0.1, 0.01, false, 0.01},
      // An integer trait of several units plus 1e5: six digits, rounding variance 1, and still
      // S / 12 = 50 / 12 above it. Block means 4 and 6: S = 26 + 24.
      {"an integer trait plus 1e5",
       {"100001", "100007", "100004", "100002", "100006", "100004", "100009", "100003", "100006", "100008", "100005",
        "100005"},
       1, 1, true, 1},
  };
  // The measured trait's squares, by hand from its deviations in 1/64 (block 1: -4, -1, 4, -3, 3,
  // 1; block 2: 4, -4, 0, 2, -2, 0).
  const double measured = (16 + 1 + 16 + 9 + 9 + 1 + 16 + 16 + 0 + 4 + 4 + 0) / 4096.0;
  for (const Case& c : cases) {
    std::vector<double> y(1, 0.0);
    double step = 0;
    for (const std::string& t : c.texts) {
      y.push_back(std::strtod(t.c_str(), nullptr));
      step = analysis::finer_step(step, analysis::decimal_step(t.c_str()));
    }
    double largest = 0;
    for (double v : y) largest = std::max(largest, std::fabs(v));
    EXPECT_NEAR(step, c.step, 1e-9 * c.step) << c.name;
    EXPECT_NEAR(analysis::rounding_variance(step, largest), c.rounding, 1e-9 * c.rounding) << c.name;
    EXPECT_EQ(analysis::varies_beyond_groups(y, blocks, step), c.varies) << c.name;
    const double resolution = c.resolution >= 0 ? c.resolution : std::max(1e-6 * measured / 10, 1e-12);
    EXPECT_NEAR(analysis::trait_resolution(y, blocks, step), resolution, 1e-6 * resolution) << c.name;
    // The older spelling for values y[0..N-1] and the step squared gives the same resolution.
    const std::vector<double> from_zero(y.begin() + 1, y.end());
    EXPECT_NEAR(analysis::trait_resolution_of_digits(from_zero, blocks, step * step), resolution, 1e-6 * resolution)
        << c.name;
  }
  // Blocks counted as fixed decide the block trait: over one cell it varies.
  std::vector<double> per_block(1, 0.0);
  for (int i = 0; i < 12; ++i) per_block.push_back(i < 6 ? 21.5 : 23.0);
  EXPECT_TRUE(analysis::varies_beyond_groups(per_block, std::vector<int>(13, 1), 1e-6));
}

TEST(DataCheckTest, RecordsAreMatchedWithTheDesignTheyWereMadeFrom) {
  // Records of codes (environment, female, male, generation, block); one random component of the
  // genotypes 1 and 2 and a block component. `one`: one environment of two blocks; `two`: two
  // environments of one block each.
  auto design = [](int environments) {
    DesignFile d;
    d.records = 4;
    d.environments = environments;
    d.components = 2;
    d.columns = 4;
    d.block_flag = 1;
    d.blocks = environments == 1 ? std::vector<int>{2} : std::vector<int>{1, 1};
    d.levels = {2, 2};
    d.environment_records = environments == 1 ? std::vector<int>{4} : std::vector<int>{2, 2};
    d.add_column({{1, 1.0f}, {3, 1.0f}});  // genotype 1 in records 1 and 3
    d.add_column({{2, 1.0f}, {4, 1.0f}});  // genotype 2 in records 2 and 4
    d.add_column({{1, 1.0f}, {2, 1.0f}});  // the first block
    d.add_column({{3, 1.0f}, {4, 1.0f}});  // the second block
    return d;
  };
  const DesignFile one = design(1), two = design(2);
  auto rec = [](int e, int g, int b, long line) { return analysis::RecordCodes{{e, g, g, 0, b}, line}; };
  EXPECT_EQ(analysis::records_mismatch(one, {rec(1, 1, 1, 2), rec(1, 2, 1, 3), rec(1, 1, 2, 4), rec(1, 2, 2, 5)}), "");
  EXPECT_EQ(analysis::records_mismatch(two, {rec(1, 1, 1, 2), rec(1, 2, 1, 3), rec(2, 1, 1, 4), rec(2, 2, 1, 5)}), "");
  // The two genotypes of the second block exchanged: the codes of records 1 and 2 in other columns.
  EXPECT_NE(analysis::records_mismatch(one, {rec(1, 1, 1, 2), rec(1, 2, 1, 3), rec(1, 2, 2, 4), rec(1, 1, 2, 5)})
                .find("line 4: record 3 has the design codes of record 2 (but for the block)"),
            std::string::npos);
  // Records of the same codes with other columns.
  EXPECT_NE(analysis::records_mismatch(one, {rec(1, 1, 1, 2), rec(1, 1, 1, 3), rec(1, 1, 2, 4), rec(1, 2, 2, 5)})
                .find("line 3: record 2 has the design codes of record 1 but not its columns"),
            std::string::npos);
  // A record of environment 2 among those of environment 1.
  EXPECT_NE(analysis::records_mismatch(two, {rec(1, 1, 1, 2), rec(2, 2, 1, 3), rec(2, 1, 1, 4), rec(2, 2, 1, 5)})
                .find("line 3: record 2 has environment code 2 where the design file has it in environment 1"),
            std::string::npos);
  // A block the environment does not have.
  EXPECT_NE(analysis::records_mismatch(two, {rec(1, 1, 1, 2), rec(1, 2, 2, 3), rec(2, 1, 1, 4), rec(2, 2, 1, 5)})
                .find("line 3: block code 2 where environment 1 of the design file has blocks 1 to 1"),
            std::string::npos);
  EXPECT_NE(analysis::records_mismatch(two, {rec(1, 1, 1, 2)}).find("1 records where the design file has 4"),
            std::string::npos);
}

TEST(HandoverTest, AConditionalDataIdentificationNamesTheProgramAndModelThatMadeIt) {
  const std::string dir = test_support::make_temp_dir("handover_test_").string();
  const std::string file = dir + "/data.COF";
  analysis::ConditionalIdentity id;
  id.family = "seed";
  id.kind = "final";
  id.program = "cdn_seed_final";
  id.model = analysis::conditional_model(1, true);
  id.design = "0123456789abcdef";
  id.records = "fedcba9876543210";
  id.first = "F";
  id.pairs = {"F|X"};
  id.values = "00112233445566ff";
  id.source = "ffeeddccbbaa0099";
  analysis::write_conditional_identity(file, id);
  EXPECT_EQ(analysis::conditional_identity_mismatch(file, id), "");
  EXPECT_EQ(id.model, "model code 1, with covariance components");
  EXPECT_EQ(analysis::conditional_writer("diallel", "step"), "cdn_diallel_step");
  struct Case {
    const char* name;
    std::function<void(analysis::ConditionalIdentity&)> change;
    const char* why;
  };
  const Case cases[] = {
      {"program", [](auto& i) { i.program = "cdn_other_final"; }, "it was made by cdn_seed_final, not by cdn_other_final"},
      {"model", [](auto& i) { i.model = analysis::conditional_model(1, false); },
       "it was made under model code 1, with covariance components, not under model code 1, without covariance "
       "components"},
      {"model code", [](auto& i) { i.model = analysis::conditional_model(0, true); }, "not under model code 0, with"},
      {"records", [](auto& i) { i.records = "0000000000000000"; }, "its records are not the ones it was written with"},
      {"values", [](auto& i) { i.values = "0000000000000000"; },
       "its values are not the ones cdn_seed_final wrote (the file was edited or replaced by another)"},
  };
  for (const Case& c : cases) {
    analysis::ConditionalIdentity other = id;
    c.change(other);
    EXPECT_NE(analysis::conditional_identity_mismatch(file, other).find(c.why), std::string::npos) << c.name;
  }
  // An identification that names no program (as one written before they were named) vouches for
  // nothing.
  analysis::ConditionalIdentity older = id;
  older.program.clear();
  older.model.clear();
  analysis::write_conditional_identity(file, older);
  EXPECT_NE(analysis::conditional_identity_mismatch(file, id).find("does not name the program that made it"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(HandoverTest, AConditionalDataIdentificationKnowsTheFieldsOfTheFileAndOfItsSourceData) {
  const std::string dir = test_support::make_temp_dir("handover_test_").string();
  const std::string source = dir + "/data.txt", file = dir + "/data.COF";
  test_support::write_file(source, "Env Female Male Cross Block H1 H2\n1 1 2 1 1 3.5 4.25\n");
  // What separates the fields and ends the lines does not count; a field's spelling does.
  const std::string digest = analysis::text_fields_fingerprint(source);
  EXPECT_EQ(digest.size(), 16u);
  test_support::write_file(dir + "/same.txt", "Env\tFemale Male  Cross Block H1 H2\r\n\n1 1 2 1 1 3.5   4.25");
  EXPECT_EQ(analysis::text_fields_fingerprint(dir + "/same.txt"), digest);
  for (const char* other : {"Env Female Male Cross Block H1 H2\n1 1 2 1 1 3.5 4.26\n",
                            "Env Female Male Cross Block H1 H2\n1 1 2 1 1 3.50 4.25\n",
                            "Env Female Male Cross Block H1 H2 1 1 2 1 1 3.5 4.25\n",
                            "Env Female Male Cross Block H1 H2\n1 1 2 1 1 3.5 4.25 0\n"}) {
    test_support::write_file(dir + "/other.txt", other);
    EXPECT_NE(analysis::text_fields_fingerprint(dir + "/other.txt"), digest) << other;
  }
  EXPECT_EQ(analysis::text_fields_fingerprint(dir + "/missing.txt"), "");

  analysis::ConditionalIdentity id;
  id.family = "diallel";
  id.kind = "final";
  id.program = "cdn_diallel_final";
  id.model = analysis::conditional_model(1, false);
  id.source = digest;
  analysis::write_conditional_identity(file, id);
  EXPECT_EQ(analysis::conditional_source_mismatch(file, source), "");
  test_support::write_file(dir + "/other.txt", "Env Female Male Cross Block H1 H2\n1 1 2 1 1 3.5 5\n");
  EXPECT_EQ(analysis::conditional_source_mismatch(file, dir + "/other.txt"),
            "it was made from other data than those of " + dir + "/other.txt");
  EXPECT_EQ(analysis::conditional_source_mismatch(file, ""),
            "line 1 of the parameter file names no data file that it was made from");
  EXPECT_EQ(analysis::conditional_source_mismatch(file, dir + "/missing.txt"),
            "the data file " + dir + "/missing.txt that it was made from cannot be read");
  // An identification written before it held the digest vouches for no source.
  id.source.clear();
  analysis::write_conditional_identity(file, id);
  EXPECT_NE(analysis::conditional_source_mismatch(file, source).find("holds no digest of the data it was made from"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(HandoverTest, AnIdentificationNamesWhatDiffers) {
  const std::string dir = test_support::make_temp_dir("handover_test_").string();
  const std::string file = dir + "/MATRIX.VAR";
  analysis::HandoverIdentity id{"variances", "0123456789abcdef", "blocks 6", {"aaaa", "bbbb"}};
  EXPECT_NE(analysis::identity_mismatch(file, id).find("has no identification " + file + ".id"), std::string::npos);
  analysis::write_identity(file, id);
  EXPECT_EQ(analysis::identity_mismatch(file, id), "");
  struct Case {
    const char* name;
    std::function<void(analysis::HandoverIdentity&)> change;
    const char* why;
  };
  const Case cases[] = {
      {"content", [](auto& i) { i.content = "set-ups"; }, "it holds variances, not set-ups"},
      {"design", [](auto& i) { i.design = "fedcba9876543210"; }, "it was written for another design"},
      {"jackknife", [](auto& i) { i.jackknife = "blocks 4"; }, "over blocks 6, not over blocks 4"},
      {"trait count", [](auto& i) { i.traits.pop_back(); }, "it was written for 2 traits, not 1"},
      {"trait values", [](auto& i) { i.traits[1] = "cccc"; }, "other values of trait 2"},
  };
  for (const Case& c : cases) {
    analysis::HandoverIdentity other = id;
    c.change(other);
    EXPECT_NE(analysis::identity_mismatch(file, other).find(c.why), std::string::npos) << c.name;
  }
  analysis::forget_identity(file);
  EXPECT_NE(analysis::identity_mismatch(file, id).find("has no identification"), std::string::npos);
  // Fingerprints tell values apart bit by bit, and ignore element 0.
  EXPECT_EQ(analysis::values_fingerprint({7, 1, 2}), analysis::values_fingerprint({9, 1, 2}));
  EXPECT_NE(analysis::values_fingerprint({0, 1, 2}), analysis::values_fingerprint({0, 1, 2.0000002f}));
  // FNV-1a of "a" is af63dc4c8601ec8c.
  EXPECT_EQ(analysis::fingerprint("a", 1), "af63dc4c8601ec8c");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace verdane
