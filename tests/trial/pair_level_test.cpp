// The covariance-ratio tests a trial pair's report prints, at their level: one treatment, so that
// the genotype, location and interaction components are estimable only as sums, on simulated
// independent traits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// The pair tests of a simulated trial's design, as the program reads it from its design file.
RandomTrialDesign design_of(const TrialFixture& trial) {
  const fs::path dir = test_support::make_temp_dir("trial_level_");
  test_support::write_file(dir / "trial.MAT", design_text(trial));
  RandomTrialDesign d = read_random_trial_design((dir / "trial.MAT").string(), 0);
  fs::remove_all(dir);
  return d;
}
struct PairTestsOfDesign {
  explicit PairTestsOfDesign(const TrialFixture& trial)
      : design(design_of(trial)),
        layout(trial_layout(design)),
        model(analysis::column_model(design.whole)),
        products(model),
        setup(products, minque1_priors(model)),
        tests(setup, layout) {}
  RandomTrialDesign design;
  analysis::ComponentLayout layout;
  ColumnModel model;
  CrossProducts products;
  MinqueSetup setup;
  TrialPairTests tests;
};

TEST(TrialPairTests, OneTreatmentSumsAndTotalsHoldTheirLevelOnIndependentTraits) {
  // 4 varieties, 3 locations, 1 treatment, 2 blocks: 24 plots; the components G, T, GT, L, GL,
  // TL, GTL, B, e, of which G+GT, L+TL and GL+GTL are estimable sums and T is the mean's.
  const TrialFixture layout = simulated_trial(6, 1, 4, 2, true, false, 2, 1, 1);
  const PairTestsOfDesign fixture(layout);
  const analysis::ComponentLayout& l = fixture.layout;
  const ColumnModel& model = fixture.model;
  const MinqueSetup& setup = fixture.setup;
  const TrialPairTests& tests = fixture.tests;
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

TEST(TrialPairTests, TreatmentTrialLinesHoldTheirLevelOnIndependentTraits) {
  // 5 varieties, 4 locations, 3 treatments, 2 blocks within locations: 120 plots; every component
  // line, Cov 1 and Cov 2 on two independent traits with G 1, L 4, block 0.5, the other components
  // 0.2 (the L stratum of 3 degrees of freedom dominates the references), the rejections of each
  // line printed; VERDANE_COV_SETS sets the number of data sets.
  const TrialFixture layout = simulated_trial(5, 1, 4, 2, true, false, 2, 1, 3);
  const PairTestsOfDesign fixture(layout);
  const analysis::ComponentLayout& l = fixture.layout;
  const ColumnModel& model = fixture.model;
  const MinqueSetup& setup = fixture.setup;
  const TrialPairTests& tests = fixture.tests;
  const std::vector<Factor> factors = random_factors(layout);
  for (const Factor& f : factors) std::printf("  factor %s, %d levels\n", f.name.c_str(), f.levels);
  const std::map<std::string, double> variance = {{"G", 1.0}, {"L", 4.0}, {"B", 0.5}};
  const char* env = std::getenv("VERDANE_COV_SETS");
  const int sets = env ? std::atoi(env) : 200;
  const int m = model.components();
  std::vector<int> at05(static_cast<std::size_t>(m) + 3, 0), at01 = at05, tested = at05;
  std::mt19937_64 rng(20261217);
  std::normal_distribution<double> z(0.0, 1.0);
  auto trait = [&]() {
    std::vector<double> y(layout.plots.size(), 10.0);
    for (const Factor& f : factors) {
      const auto v = variance.find(f.name);
      const double sd = std::sqrt(v == variance.end() ? 0.2 : v->second);
      std::vector<double> effect(static_cast<std::size_t>(f.levels));
      for (double& e : effect) e = sd * z(rng);
      for (std::size_t o = 0; o < y.size(); ++o) y[o] += effect[static_cast<std::size_t>(f.level_of[o] - 1)];
    }
    for (double& v : y) v += z(rng);
    return y;
  };
  for (int s = 0; s < sets; ++s) {
    const std::vector<double> y1 = trait(), y2 = trait();
    const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
    const std::vector<std::optional<analysis::NullRatioTest>> p = tests.of(y1, y2, a, b);
    for (std::size_t k = 1; k < p.size(); ++k) {
      if (!p[k] || !p[k]->testable) continue;
      ++tested[k];
      at05[k] += p[k]->p <= 0.05;
      at01[k] += p[k]->p <= 0.01;
    }
  }
  const auto band05 = test_support::binomial_band(sets, 0.05), band01 = test_support::binomial_band(sets, 0.01);
  for (std::size_t k = 1; k < tested.size(); ++k) {
    if (tested[k] == 0) continue;
    std::printf("  line %zu: %d sets, %d / %d at 0.05 / 0.01\n", k, tested[k], at05[k], at01[k]);
    EXPECT_LE(at05[k], band05.second) << "line " << k;
    EXPECT_LE(at01[k], band01.second) << "line " << k;
  }
}

}  // namespace
}  // namespace verdane::trialtest
