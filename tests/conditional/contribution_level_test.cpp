// The p-values of the contribution lines at their level: in a small diallel (4 parents, 2 blocks)
// with an unconditional trait f and a conditioning trait t that both have additive and dominance
// components, over data sets where t does not covary with f, p <= 0.05 and p <= 0.01 come out as
// often as the levels say on every contribution line and on the total; where f carries a share of
// t's genetic effects, most data sets find it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "analyses/conditional/contribution_test.h"
#include "mixedmodel/column_space.h"

namespace verdane {
namespace {

constexpr int kParents = 4, kBlocks = 2;

struct Diallel {
  int N = 0;
  std::vector<int> female, male, cross, block;
};

Diallel diallel() {
  Diallel d;
  for (int b = 0; b < kBlocks; ++b)
    for (int f = 0; f < kParents; ++f)
      for (int m = 0; m < kParents; ++m) {
        d.female.push_back(f);
        d.male.push_back(m);
        const int lo = std::min(f, m), hi = std::max(f, m);
        d.cross.push_back(lo * kParents - lo * (lo - 1) / 2 + (hi - lo));
        d.block.push_back(b);
        ++d.N;
      }
  return d;
}

// Additive (female and male), dominance (one level per unordered pair), block, residual; one
// environment.
ColumnModel diallel_model(const Diallel& d) {
  ColumnModel model(d.N);
  const int a = model.add_factor(kParents);
  const int dom = model.add_factor(kParents * (kParents + 1) / 2);
  const int b = model.add_factor(kBlocks);
  for (int r = 0; r < d.N; ++r) {
    model.add_entry(a, d.female[static_cast<std::size_t>(r)], r);
    model.add_entry(a, d.male[static_cast<std::size_t>(r)], r);
    model.add_entry(dom, d.cross[static_cast<std::size_t>(r)], r);
    model.add_entry(b, d.block[static_cast<std::size_t>(r)], r);
  }
  model.add_fixed_block(0, d.N);
  model.finish();
  return model;
}

struct Rates {
  std::vector<int> at05, at01, testable;
  int total05 = 0, total01 = 0, total_testable = 0;
};

// n data sets: t = its own genetic effects and noise; f = its own, plus `share` times t's genetic
// effects, plus noise.
Rates simulate(double share, int n, unsigned seed) {
  const Diallel d = diallel();
  const ColumnModel model = diallel_model(d);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const int m = setup.components();
  const std::vector<char> tested = {1, 1, 0, 1};  // the block is not reported
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rates rates;
  rates.at05.assign(static_cast<std::size_t>(m), 0);
  rates.at01 = rates.testable = rates.at05;
  for (int s = 0; s < n; ++s) {
    auto effects = [&](int count, double sd) {
      std::vector<double> v(static_cast<std::size_t>(count));
      for (double& x : v) x = sd * normal(rng);
      return v;
    };
    const std::vector<double> at = effects(kParents, 2.0), dt = effects(model.levels(1), 1.5), bt = effects(kBlocks, 1.0);
    const std::vector<double> af = effects(kParents, 2.0), df = effects(model.levels(1), 1.5);
    std::vector<double> yt(static_cast<std::size_t>(d.N)), yf(yt.size());
    for (std::size_t r = 0; r < yt.size(); ++r) {
      const double gt = at[static_cast<std::size_t>(d.female[r])] + at[static_cast<std::size_t>(d.male[r])] +
                        dt[static_cast<std::size_t>(d.cross[r])];
      const double gf = af[static_cast<std::size_t>(d.female[r])] + af[static_cast<std::size_t>(d.male[r])] +
                        df[static_cast<std::size_t>(d.cross[r])];
      yt[r] = 30.0 + gt + bt[static_cast<std::size_t>(d.block[r])] + normal(rng);
      yf[r] = 20.0 + gf + share * gt + normal(rng);
    }
    const std::vector<double> theta = setup.fit_trait(yf).estimates;
    const conditional::ContributionNullTests tests = conditional::contribution_null_tests(setup, yf, theta, yt, tested);
    for (int c = 0; c < m; ++c) {
      const conditional::ContributionNullTest& t = tests.line[static_cast<std::size_t>(c)];
      if (!tested[static_cast<std::size_t>(c)] || !t.testable) continue;
      EXPECT_GE(t.p, 0.0);
      EXPECT_LE(t.p, 1.0);
      ++rates.testable[static_cast<std::size_t>(c)];
      rates.at05[static_cast<std::size_t>(c)] += t.p <= 0.05;
      rates.at01[static_cast<std::size_t>(c)] += t.p <= 0.01;
    }
    if (tests.total.testable) {
      ++rates.total_testable;
      rates.total05 += tests.total.p <= 0.05;
      rates.total01 += tests.total.p <= 0.01;
    }
  }
  return rates;
}

// The binomial 99% band of the count at level p in n trials (normal approximation, at least 0).
std::pair<double, double> band(int n, double p) {
  const double half = 2.576 * std::sqrt(n * p * (1.0 - p));
  return {std::max(0.0, n * p - half), n * p + half};
}

void expect_in_band(int count, int n, double level, const char* what) {
  const auto [low, high] = band(n, level);
  EXPECT_GE(count, low) << what << ": " << count << " of " << n << " at " << level;
  EXPECT_LE(count, high) << what << ": " << count << " of " << n << " at " << level;
}

TEST(ContributionLevelTest, WithoutCovarianceEveryLineAndTheTotalHoldTheirLevel) {
  const int n = 400;
  const Rates r = simulate(0.0, n, 20261214);
  const char* names[] = {"additive", "dominance", "block", "residual"};
  for (int c : {0, 1, 3}) {
    const int k = r.testable[static_cast<std::size_t>(c)];
    EXPECT_GE(k, n * 9 / 10) << names[c];
    expect_in_band(r.at05[static_cast<std::size_t>(c)], k, 0.05, names[c]);
    expect_in_band(r.at01[static_cast<std::size_t>(c)], k, 0.01, names[c]);
  }
  EXPECT_GE(r.total_testable, n * 9 / 10);
  std::printf("null rates at 0.05 / 0.01 of %d data sets: additive %d / %d, dominance %d / %d, residual %d / %d, "
              "total %d / %d\n", n, r.at05[0], r.at01[0], r.at05[1], r.at01[1], r.at05[3], r.at01[3], r.total05, r.total01);
  expect_in_band(r.total05, r.total_testable, 0.05, "total");
  expect_in_band(r.total01, r.total_testable, 0.01, "total");
}

TEST(ContributionLevelTest, AShareOfTheConditionsGeneticEffectsIsFound) {
  // f carries twice t's additive and dominance effects (about four fifths of f's genetic
  // components come from t): the dominance line (ten levels) finds it in 75% of the data sets and
  // the total in 61%; the additive line, of four parents, in about 11%.
  const int n = 200;
  const Rates r = simulate(2.0, n, 7);
  EXPECT_GE(r.total05, n / 2) << r.total05;
  EXPECT_GE(r.at05[1], n * 6 / 10) << r.at05[1];
  std::printf("power at 0.05 of %d data sets: additive %d, dominance %d, residual %d, total %d\n", n, r.at05[0],
              r.at05[1], r.at05[3], r.total05);
}

}  // namespace
}  // namespace verdane
