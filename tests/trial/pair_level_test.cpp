// The covariance-ratio tests a trial pair's report prints, at their level: one treatment, so that
// the genotype, location and interaction components are estimable only as sums, on simulated
// independent traits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/trial/random_frame.h"
#include "fixtures.h"
#include "tests/common/files.h"
#include "tests/significance/null_simulation.h"

namespace verdane::trialtest {
namespace {

namespace fs = std::filesystem;
using trial::RandomTrialDesign;
using trial::TrialPairTests;
using trial::read_random_trial_design;
using trial::trial_layout;

TEST(TrialPairTests, OneTreatmentSumsAndTotalsHoldTheirLevelOnIndependentTraits) {
  // 4 varieties, 3 locations, 1 treatment, 2 blocks: 24 plots; the components G, T, GT, L, GL,
  // TL, GTL, B, e, of which G+GT, L+TL and GL+GTL are estimable sums and T is the mean's.
  const TrialFixture layout = simulated_trial(6, 1, 4, 2, true, false, 2, 1, 1);
  const fs::path dir = test_support::make_temp_dir("trial_level_");
  test_support::write_file(dir / "trial.MAT", design_text(layout));
  const RandomTrialDesign d = read_random_trial_design((dir / "trial.MAT").string(), 0);
  fs::remove_all(dir);
  const analysis::ComponentLayout l = trial_layout(d);
  const ColumnModel model = analysis::column_model(d.whole);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const TrialPairTests tests(setup, l);
  // The lines: each estimable sum (in the place of its first component), Cov 1 and Cov 2.
  std::vector<std::size_t> lines;
  for (const ConfoundedGroup& g : setup.confounded())
    if (g.sum_estimable) lines.push_back(static_cast<std::size_t>(g.components.front()) + 1);
  ASSERT_EQ(lines.size(), 3u);
  lines.push_back(static_cast<std::size_t>(l.m) + 1);
  lines.push_back(static_cast<std::size_t>(l.m) + 2);

  const int sets = 200;
  std::vector<int> at05(lines.size(), 0), at01(lines.size(), 0), tested(lines.size(), 0);
  // Two traits with independent effects of every component: a mean of 10, each factor's effects
  // of variance 1 to 3, a residual of variance 1.
  const std::vector<Factor> factors = random_factors(layout);
  std::mt19937_64 rng(20261214);
  std::normal_distribution<double> z(0.0, 1.0);
  auto trait = [&]() {
    std::vector<double> y(layout.plots.size(), 10.0);
    for (std::size_t f = 0; f < factors.size(); ++f) {
      std::vector<double> effect(static_cast<std::size_t>(factors[f].levels));
      for (double& e : effect) e = std::sqrt(1.0 + static_cast<double>(f % 3)) * z(rng);
      for (std::size_t o = 0; o < y.size(); ++o) y[o] += effect[static_cast<std::size_t>(factors[f].level_of[o] - 1)];
    }
    for (double& v : y) v += z(rng);
    return y;
  };
  for (int s = 0; s < sets; ++s) {
    const std::vector<double> y1 = trait(), y2 = trait();
    const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
    const std::vector<std::optional<analysis::NullRatioTest>> p = tests.of(y1, y2, a, b);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::optional<analysis::NullRatioTest>& test = p[lines[k]];
      if (!test || !test->testable) continue;
      ++tested[k];
      at05[k] += test->p <= 0.05;
      at01[k] += test->p <= 0.01;
    }
  }
  const auto band05 = test_support::binomial_band(sets, 0.05), band01 = test_support::binomial_band(sets, 0.01);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(tested[k], sets) << "line " << lines[k];
    EXPECT_GE(at05[k], band05.first) << "line " << lines[k];
    EXPECT_LE(at05[k], band05.second) << "line " << lines[k];
    EXPECT_GE(at01[k], band01.first) << "line " << lines[k];
    EXPECT_LE(at01[k], band01.second) << "line " << lines[k];
  }
}

}  // namespace
}  // namespace verdane::trialtest
