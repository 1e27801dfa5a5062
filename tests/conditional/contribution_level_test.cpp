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

#include "analyses/common/column_estimation.h"
#include "analyses/conditional/contribution_test.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "tests/common/files.h"
#include "tests/common/run.h"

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

// n data sets on the model's own columns: t = sum_f sd_t[f] U_f z_f + noise, f the same with its own
// effects and sd_f, plus `share` times t's genetic effects (every factor but the last, which is the
// block where the model has one), plus noise. tested[c]: the components of the report.
Rates simulate(const ColumnModel& model, const std::vector<char>& tested, const std::vector<double>& sd_t,
               const std::vector<double>& sd_f, double share, int n, unsigned seed, int genetic) {
  const int N = model.records(), R = model.factors();
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const int m = setup.components();
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rates rates;
  rates.at05.assign(static_cast<std::size_t>(m), 0);
  rates.at01 = rates.testable = rates.at05;
  auto effects = [&](const std::vector<double>& sd, int first, int last) {
    std::vector<double> y(static_cast<std::size_t>(N), 0.0);
    for (int f = first; f < last; ++f) {
      std::vector<double> u(static_cast<std::size_t>(model.levels(f)));
      for (double& x : u) x = sd[static_cast<std::size_t>(f)] * normal(rng);
      for (int r = 0; r < N; ++r)
        for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e) {
          const int level = e->column - model.first_column(f);
          if (level >= 0 && level < model.levels(f)) y[static_cast<std::size_t>(r)] += e->coef * u[static_cast<std::size_t>(level)];
        }
    }
    return y;
  };
  for (int s = 0; s < n; ++s) {
    const std::vector<double> gt = effects(sd_t, 0, genetic), bt = effects(sd_t, genetic, R);
    const std::vector<double> gf = effects(sd_f, 0, genetic), bf = effects(sd_f, genetic, R);
    std::vector<double> yt(static_cast<std::size_t>(N)), yf(yt.size());
    for (std::size_t r = 0; r < yt.size(); ++r) {
      yt[r] = 30.0 + gt[r] + bt[r] + normal(rng);
      yf[r] = 20.0 + gf[r] + bf[r] + share * gt[r] + normal(rng);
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

// The diallel: additive (parent sd 2), dominance (1.5) and, for t only, a block effect (1).
Rates simulate_diallel(double share, int n, unsigned seed) {
  const ColumnModel model = diallel_model(diallel());
  return simulate(model, {1, 1, 0, 1}, {2.0, 1.5, 1.0}, {2.0, 1.5, 0.0}, share, n, seed, 2);
}

// The embryo-endosperm seed design of 4 parents, their selfs and crosses in generations 1 to 6, one
// environment and block (76 records), as the generator writes it; its components are embryo
// additive and dominance, endosperm additive and dominance, and the residual.
ColumnModel seed_model() {
  namespace fs = std::filesystem;
  const fs::path dir = test_support::make_temp_dir("contribution_level_");
  std::string data = "Year  Female  Male  Cross  Block  T1  T2\n";
  for (int f = 1; f <= 4; ++f)
    for (int m = 1; m <= 4; ++m)
      for (int g = f == m ? 0 : 1; g <= (f == m ? 0 : 6); ++g)
        data += "1  " + std::to_string(f) + "  " + std::to_string(m) + "  " + std::to_string(g) + "  1  " +
                std::to_string(f + m + g) + "  " + std::to_string(f * m) + "\n";
  test_support::write_file(dir / "data.txt", data);
  const std::string path = (dir / "data.txt").string();
  test_support::write_file(dir / "model1.txt", path + "\n0\n0\n1\n0\n0\n1\n" + path + "\n0\n1\n");
  const test_support::RunResult made =
      test_support::run_program(std::string(VERDANE_BIN_DIR) + "/gen_seed_emb_end", {}, dir);
  EXPECT_EQ(made.status, 0) << made.err;
  SparseDesign design;
  load_sparse_design(read_design_file((dir / "data.MAT").string()), design);
  fs::remove_all(dir);
  return analysis::column_model(design);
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
  const Rates r = simulate_diallel(0.0, n, 20261214);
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

TEST(ContributionLevelTest, SeedDataOfTheModelHoldTheLevelOnEveryLine) {
  const ColumnModel model = seed_model();
  ASSERT_EQ(model.factors(), 4);
  const int n = 400;
  const Rates r = simulate(model, {1, 1, 1, 1, 1}, {1.0, 0.7, 0.7, 0.5}, {1.0, 0.7, 0.7, 0.5}, 0.0, n, 20261215, 4);
  const char* names[] = {"embryo additive", "embryo dominance", "endosperm additive", "endosperm dominance", "residual"};
  std::printf("seed null rates at 0.05 / 0.01 of %d data sets:", n);
  for (int c = 0; c < 5; ++c) std::printf(" %s %d / %d of %d,", names[c], r.at05[static_cast<std::size_t>(c)], r.at01[static_cast<std::size_t>(c)], r.testable[static_cast<std::size_t>(c)]);
  std::printf(" total %d / %d of %d\n", r.total05, r.total01, r.total_testable);
  for (int c = 0; c < 5; ++c) {
    const int k = r.testable[static_cast<std::size_t>(c)];
    EXPECT_GE(k, n * 9 / 10) << names[c];
    expect_in_band(r.at05[static_cast<std::size_t>(c)], k, 0.05, names[c]);
    expect_in_band(r.at01[static_cast<std::size_t>(c)], k, 0.01, names[c]);
  }
  expect_in_band(r.total05, r.total_testable, 0.05, "total");
  expect_in_band(r.total01, r.total_testable, 0.01, "total");
}

TEST(ContributionLevelTest, AShareOfTheConditionsGeneticEffectsIsFound) {
  // f carries twice t's additive and dominance effects (about four fifths of f's genetic
  // components come from t): the dominance line (ten levels) finds it in 75% of the data sets and
  // the total in 61%; the additive line, of four parents, in about 11%.
  const int n = 200;
  const Rates r = simulate_diallel(2.0, n, 7);
  EXPECT_GE(r.total05, n / 2) << r.total05;
  EXPECT_GE(r.at05[1], n * 6 / 10) << r.at05[1];
  std::printf("power at 0.05 of %d data sets: additive %d, dominance %d, residual %d, total %d\n", n, r.at05[0],
              r.at05[1], r.at05[3], r.total05);
}

}  // namespace
}  // namespace verdane
