// The tests of the variance components at their level: over data sets simulated with null genetic
// components, p <= 0.05 and p <= 0.01 come out as often as the levels say (the variance-ratio test
// the reports print) or no more often (the jackknife t test, which the reports keep for the other
// lines), and a moderate true component is found in most data sets.
//
// Each family's own routines form the pseudo-values and the tests (seed: rescale_seed_var,
// accumulate_seed_var, seed_component_tests; diallel and trial: rescale_var_estimates,
// jackknife_accumulate_var, variance_component_tests), fed with estimates of a plain dense
// MINQUE written here, on small designs with the family's jackknife (over blocks, or over groups of
// consecutive cells or records as analysis::cell_group cuts them), and with the variance-ratio
// tests of the whole data (analysis::ComponentRatioTests on the core's set-up of the design), as
// the programs hand them over; without those the routines give the jackknife t test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/common/samples.h"
#include "analyses/common/variance_sums.h"
#include "analyses/seed/report.h"
#include "analyses/seed/variance.h"
#include "tests/significance/null_simulation.h"

namespace verdane {
namespace {

using test_support::Design;
using test_support::Matrix;
using test_support::binomial_band;
using test_support::levels;
using test_support::RunSetup;

// ---- The families' statistics.

// The one-tailed p-values of components `tested` (1-based) from the estimates of every run and the
// whole data's variance-ratio tests (empty: the jackknife t test).
using RatioTests = std::vector<std::optional<analysis::NullRatioTest>>;
using Family = std::function<std::vector<double>(const std::vector<std::vector<float>>& runs, const RatioTests& ratio)>;

seed::SeedComponents seed_set(const std::vector<float>& s, int F, int B) {
  seed::SeedComponents c;
  c.F = F;
  c.B = B;
  c.g = F - B;
  c.m = static_cast<int>(s.size()) - 1;
  c.s = s;
  c.L.assign(static_cast<std::size_t>(F) + 1, 1);
  c.colEnd.assign(static_cast<std::size_t>(F) + 1, 0);
  c.pairs.assign(1, {0, 0});
  c.dominance.assign(static_cast<std::size_t>(c.m) + 1, 0);
  return c;
}

Family seed_family(const seed::SeedComponents& c, std::vector<int> tested) {
  return [c, tested](const std::vector<std::vector<float>>& runs, const RatioTests& ratio) {
    const int n = static_cast<int>(runs.size()) - 1;
    seed::SeedVarianceSums sums = seed::make_seed_variance_sums(c);
    const std::vector<double> p(1, 0.0);
    auto in_double = [](const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); };
    seed::rescale_seed_var(sums, c, in_double(runs[0]), p, n);
    for (int s = 1; s <= n; ++s)
      seed::accumulate_seed_var(sums, c, in_double(runs[static_cast<std::size_t>(s)]), p, n - 1);
    const seed::SeedComponentTests rows = seed::seed_component_tests(c, sums.W, sums.S, n, 0.0, ratio);
    std::vector<double> ps;
    for (int i : tested) {
      const analysis::TTest& t = rows.tests[static_cast<std::size_t>(i)];
      ps.push_back(t.testable ? t.p : 1.0);
    }
    return ps;
  };
}

analysis::ComponentLayout diallel_layout(const std::vector<float>& c, const Design& d, int B) {
  analysis::ComponentLayout l;
  l.R = static_cast<int>(d.Z.size());
  l.B = B;
  l.m = static_cast<int>(c.size()) - 1;
  l.c = c;
  l.E = 1;
  l.model_code = 2;
  l.L.assign(1, 0);
  l.colEnd.assign(1, 0);
  for (const Matrix& z : d.Z) {
    l.L.push_back(levels(z));
    l.colEnd.push_back(l.colEnd.back() + levels(z));
  }
  return l;
}

Family diallel_family(const analysis::ComponentLayout& l, std::vector<int> tested) {
  return [l, tested](const std::vector<std::vector<float>>& runs, const RatioTests& ratio) {
    const int n = static_cast<int>(runs.size()) - 1;
    analysis::VarianceSums sums = analysis::make_variance_sums(l);
    sums.ratio = ratio;
    const std::vector<float> p;
    analysis::rescale_var_estimates(sums, l, runs[0], p, n);
    for (int s = 1; s <= n; ++s) analysis::jackknife_accumulate_var(sums, l, runs[static_cast<std::size_t>(s)], p, n - 1);
    const analysis::VarianceComponentTests rows = analysis::variance_component_tests(l, sums, n, 0.0);
    std::vector<double> ps;
    for (int i : tested) {
      const analysis::TTest& t = rows.tests[static_cast<std::size_t>(i)];
      ps.push_back(t.testable ? t.p : 1.0);
    }
    return ps;
  };
}

// ---- The experiment.

struct Rates {
  std::vector<int> at25, at05, at01;
  int sets = 0;
  void add(const std::vector<double>& ps) {
    at25.resize(ps.size(), 0);
    at05.resize(ps.size(), 0);
    at01.resize(ps.size(), 0);
    for (std::size_t i = 0; i < ps.size(); ++i) {
      at25[i] += ps[i] <= 0.25;
      at05[i] += ps[i] <= 0.05;
      at01[i] += ps[i] <= 0.01;
    }
  }
};

// The rates of the jackknife t test and of the variance-ratio test on the same data sets.
struct BothRates {
  Rates jackknife, ratio;
};

BothRates run_simulation(const Design& d, int J, double prior, const std::vector<double>& variances, double residual,
                         const Family& family, int sets, std::uint64_t seed) {
  const std::vector<std::vector<int>> kept = test_support::jackknife_runs(d, J);
  std::vector<RunSetup> setups;
  for (const auto& k : kept) setups.push_back(test_support::minque_setup(d, k, prior));
  const ColumnModel model = test_support::column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup core(whole, prior == 0.0 ? minque0_priors(model) : minque1_priors(model));
  const analysis::ComponentRatioTests ratio_tests(core);
  std::mt19937_64 rng(seed);
  BothRates rates;
  rates.jackknife.sets = rates.ratio.sets = sets;
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = test_support::simulate(d, variances, residual, rng);
    std::vector<std::vector<float>> runs;
    for (const RunSetup& s : setups) runs.push_back(test_support::minque_estimates(s, y));
    rates.jackknife.add(family(runs, {}));
    rates.ratio.add(family(runs, ratio_tests.of(y, core.fit_trait(y))));
  }
  return rates;
}

// Where the null rates lie against the 99% range of Binomial(sets, level) at 0.05 and 0.01.
//
// The upper side holds in every family: a count above the range fails. The lower side at 0.05 does
// not hold in any of them, and the tests say so rather than lower the bound: with every genetic
// component null, a component's estimate is a degenerate quadratic form of the data, and the
// delete-one jackknife variance of such a form is biased upwards (about 2(n - 1)/(n - 2) times the
// variance for a U-statistic of n independent units; 2 to 4 times in these designs), so the test
// is conservative (0.2-1.5% at 0.05). Scaling the jackknife variance down by that factor would bring
// these rates into the range, but beside a non-null component (a null A beside a true D or a true
// A x E, a null G beside a true G x L) the same jackknife variance is below the estimate's variance
// (the jackknife samples share the other component's effects), the test already
// runs above its level there (up to 13% at 0.05), and the scaled one up to 22%; see
// bench/significance/NOTES.md. Below the range, the p-values must still move: p <= 0.25 in at least
// 5% of the data sets (about 10-20% here), which a test stuck at p = 1 or p = 0.5 does not reach.
void expect_level(const Rates& r, const std::vector<const char*>& names) {
  const auto [lo5, hi5] = binomial_band(r.sets, 0.05);
  const auto [lo1, hi1] = binomial_band(r.sets, 0.01);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  null %s: p <= 0.25 in %d, p <= 0.05 in %d, p <= 0.01 in %d of %d (99%% ranges %d-%d, %d-%d)%s\n",
                names[i], r.at25[i], r.at05[i], r.at01[i], r.sets, lo5, hi5, lo1, hi1,
                r.at05[i] < lo5 ? ": conservative, below the range at 0.05" : "");
    EXPECT_LE(r.at05[i], hi5) << names[i];
    EXPECT_LE(r.at01[i], hi1) << names[i];
    EXPECT_GE(r.at01[i], lo1) << names[i];
    EXPECT_GE(r.at25[i], r.sets / 20) << names[i];
  }
}

// The variance-ratio test, which the reports print for the variance components, holds both sides
// of the range at 0.05 and at 0.01.
void expect_ratio_level(const Rates& r, const std::vector<const char*>& names) {
  const auto [lo5, hi5] = binomial_band(r.sets, 0.05);
  const auto [lo1, hi1] = binomial_band(r.sets, 0.01);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  null %s, ratio test: p <= 0.05 in %d, p <= 0.01 in %d of %d\n", names[i], r.at05[i], r.at01[i],
                r.sets);
    EXPECT_GE(r.at05[i], lo5) << names[i];
    EXPECT_LE(r.at05[i], hi5) << names[i];
    EXPECT_GE(r.at01[i], lo1) << names[i];
    EXPECT_LE(r.at01[i], hi1) << names[i];
  }
}

void expect_power(const Rates& r, const std::vector<const char*>& names, double least) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  true %s: p <= 0.05 in %d of %d\n", names[i], r.at05[i], r.sets);
    EXPECT_GE(r.at05[i], static_cast<int>(least * r.sets)) << names[i];
  }
}

// Both tests of the same null and true data sets: the jackknife t test's upper side and power
// (expect_level), the ratio test's two sides and power.
// ratio_least: the ratio test's least power where it differs (a component beside a true one with
// few degrees of freedom in its error stratum).
void expect_both(const BothRates& null, const BothRates& power, const std::vector<const char*>& names,
                 double least, double ratio_least = -1.0) {
  expect_level(null.jackknife, names);
  expect_ratio_level(null.ratio, names);
  expect_power(power.jackknife, names, least);
  expect_power(power.ratio, names, ratio_least < 0.0 ? least : ratio_least);
}

constexpr int kSets = 240;

TEST(JackknifeLevel, SeedRawOverBlocks) {
  // Six parents with selfs in six blocks; components A (multiplier 2), D, block, residual.
  const Design d = test_support::raw_diallel(6, 6);
  const Family f = seed_family(seed_set({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}, 3, 1), {1, 2});
  expect_both(run_simulation(d, 0, 0.0, {0.0, 0.0, 1.0}, 1.0, f, kSets, 101),
              run_simulation(d, 0, 0.0, {0.5, 0.5, 1.0}, 1.0, f, 100, 102), {"A", "D"}, 0.5);
}

TEST(JackknifeLevel, SeedCellOverGroupsOfCells) {
  // Cell means of eight parents without selfs in two environments; groups of 4 cells. The ratio
  // test tests A against the A x E stratum (7 degrees of freedom): with A = A x E = 1.5 it finds A in
  // about a third of the data sets (33.7% of 2,000 in the level bench), where the jackknife t test's
  // higher rate is not power (its null rate beside a true A x E is 12-14%).
  const Design d = test_support::cell_diallel(8, 2);
  seed::SeedComponents c = seed_set({0.0f, 2.0f, 1.0f, 1.0f}, 2, 0);
  const Family f = seed_family(c, {1, 2});
  expect_both(run_simulation(d, 4, 1.0, {0.0, 0.0}, 1.0, f, kSets, 201),
              run_simulation(d, 4, 1.0, {1.5, 1.5}, 1.0, f, 100, 202), {"A", "AE"}, 0.5, 0.25);
}

TEST(JackknifeLevel, DiallelRawOverBlocks) {
  const Design d = test_support::raw_diallel(6, 6);
  const Family f = diallel_family(diallel_layout({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}, d, 1), {1, 2});
  expect_both(run_simulation(d, 0, 1.0, {0.0, 0.0, 1.0}, 1.0, f, kSets, 301),
              run_simulation(d, 0, 1.0, {0.5, 0.5, 1.0}, 1.0, f, 100, 302), {"A", "D"}, 0.5);
}

TEST(JackknifeLevel, DiallelCellOverGroupsOfCells) {
  const Design d = test_support::cell_diallel(8, 1);
  const Family f = diallel_family(diallel_layout({0.0f, 2.0f, 1.0f}, d, 0), {1});
  expect_both(run_simulation(d, 2, 1.0, {0.0}, 1.0, f, kSets, 401),
              run_simulation(d, 2, 1.0, {1.0}, 1.0, f, 100, 402), {"A"}, 0.5);
}

TEST(JackknifeLevel, TrialRandomOverGroupsOfRecords) {
  // Eight varieties, five random locations, two replications; groups of 10 records.
  const Design d = test_support::random_trial(8, 5, 2);
  const Family f = diallel_family(diallel_layout({0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, d, 0), {1, 3});
  expect_both(run_simulation(d, 10, 1.0, {0.0, 1.0, 0.0}, 1.0, f, kSets, 501),
              run_simulation(d, 10, 1.0, {1.0, 1.0, 1.0}, 1.0, f, 100, 502), {"G", "GL"}, 0.5);
}

}  // namespace
}  // namespace verdane
