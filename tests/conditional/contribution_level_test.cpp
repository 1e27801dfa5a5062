// The p-values of the contribution lines: the test routine against a dense computation over the
// records and, without random factors, against the t test of the correlation far into both tails;
// at its level in a small diallel (4 parents, 2 blocks) and in a small embryo-endosperm seed
// design, with an unconditional trait f and a conditioning trait t that both have genetic
// components: over data sets where t does not covary with f, p <= 0.05 and p <= 0.01 come out as
// often as the levels say on every contribution line and on the total; where f carries t's genetic
// effects, most data sets find it. Seed data off the model: the total keeps its level where the
// residual line's covariance test does not. A design of 3,600 records is tested. And the chain a
// breeder runs: a component without variance in t is not tested, however far its conditional
// component fell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/common/jackknife.h"
#include "analyses/significance/contribution_ratio.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "tests/common/dense.h"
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
  int total05 = 0, total01 = 0, total_testable = 0;  // the printed total (Bonferroni of the genetic lines)
  int joint05 = 0, joint01 = 0, joint_testable = 0;  // the ratio test of all tested components as one set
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
    const conditional::ContributionNullTests tests = conditional::contribution_null_tests(setup, yf, theta, yt, tested, true);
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
    if (tests.joint.testable) {
      ++rates.joint_testable;
      rates.joint05 += tests.joint.p <= 0.05;
      rates.joint01 += tests.joint.p <= 0.01;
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

// Seed data that do not follow the model: f and t (independent) of parent effects p_female +
// p_male that ignore the generation's coefficients, a maternal effect and a generation effect,
// with noise, on the records of seed_model() (its data file's order). tested[c] as in simulate().
Rates simulate_seed_misfit(const ColumnModel& model, const std::vector<char>& tested, int n, unsigned seed) {
  std::vector<int> female, male, generation;
  for (int f = 0; f < 4; ++f)
    for (int m = 0; m < 4; ++m)
      for (int g = f == m ? 0 : 1; g <= (f == m ? 0 : 6); ++g) {
        female.push_back(f);
        male.push_back(m);
        generation.push_back(g);
      }
  const int N = model.records();
  EXPECT_EQ(N, static_cast<int>(female.size()));
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const int m = setup.components();
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rates rates;
  rates.at05.assign(static_cast<std::size_t>(m), 0);
  rates.at01 = rates.testable = rates.at05;
  auto trait = [&](double mean) {
    std::vector<double> parent(4), maternal(4), gen(7);
    for (double& x : parent) x = normal(rng);
    for (double& x : maternal) x = 0.7 * normal(rng);
    for (double& x : gen) x = 0.7 * normal(rng);
    std::vector<double> y(static_cast<std::size_t>(N));
    for (std::size_t r = 0; r < y.size(); ++r)
      y[r] = mean + parent[static_cast<std::size_t>(female[r])] + parent[static_cast<std::size_t>(male[r])] +
             maternal[static_cast<std::size_t>(female[r])] + gen[static_cast<std::size_t>(generation[r])] + normal(rng);
    return y;
  };
  for (int s = 0; s < n; ++s) {
    const std::vector<double> yt = trait(30.0), yf = trait(20.0);
    const conditional::ContributionNullTests tests =
        conditional::contribution_null_tests(setup, yf, setup.fit_trait(yf).estimates, yt, tested, true);
    for (int c = 0; c < m; ++c) {
      const conditional::ContributionNullTest& t = tests.line[static_cast<std::size_t>(c)];
      if (!tested[static_cast<std::size_t>(c)] || !t.testable) continue;
      ++rates.testable[static_cast<std::size_t>(c)];
      rates.at05[static_cast<std::size_t>(c)] += t.p <= 0.05;
      rates.at01[static_cast<std::size_t>(c)] += t.p <= 0.01;
    }
    if (tests.total.testable) {
      ++rates.total_testable;
      rates.total05 += tests.total.p <= 0.05;
      rates.total01 += tests.total.p <= 0.01;
    }
    if (tests.joint.testable) {
      ++rates.joint_testable;
      rates.joint05 += tests.joint.p <= 0.05;
      rates.joint01 += tests.joint.p <= 0.01;
    }
  }
  return rates;
}

// ---- A dense computation of the same test over the records, with plain matrices.

using test_support::Matrix;

Matrix outer_sum(const Matrix& a, const Matrix& b, double x) {  // a + x b
  Matrix c = a;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) c[i][j] += x * b[i][j];
  return c;
}

double form(const std::vector<double>& x, const Matrix& a, const std::vector<double>& y) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < y.size(); ++j) s += x[i] * a[i][j] * y[j];
  return s;
}

std::vector<double> times(const Matrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.size(), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
  return y;
}

// The p-value of the set of covariance forms `set` (components of the model, residual last),
// from V_k = Z_k Z_k' (and I), one fixed mean, MINQUE(1).
double dense_contribution_p(const ColumnModel& model, const std::vector<double>& yf, const std::vector<double>& yt,
                            const std::vector<int>& set) {
  using namespace test_support;
  const int N = model.records(), R = model.factors(), m = R + 1;
  std::vector<Matrix> Vk;
  for (int f = 0; f < R; ++f) {
    Matrix z = zeros(N, model.levels(f));
    for (int r = 0; r < N; ++r)
      for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e) {
        const int level = e->column - model.first_column(f);
        if (level >= 0 && level < model.levels(f)) z[static_cast<std::size_t>(r)][static_cast<std::size_t>(level)] += e->coef;
      }
    Vk.push_back(multiply(z, transpose(z)));
  }
  Vk.push_back(identity(N));
  Matrix V = zeros(N, N);
  for (const Matrix& v : Vk) V = outer_sum(V, v, 1.0);
  const Matrix Vi = inverse(V);
  const std::vector<double> ones(static_cast<std::size_t>(N), 1.0);
  const std::vector<double> vi1 = times(Vi, ones);
  double s = 0.0;
  for (double x : vi1) s += x;
  Matrix Q = Vi;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Q[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -= vi1[static_cast<std::size_t>(i)] * vi1[static_cast<std::size_t>(j)] / s;
  std::vector<Matrix> QVQ;
  for (const Matrix& v : Vk) QVQ.push_back(multiply(multiply(Q, v), Q));
  Matrix S = zeros(m, m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) S[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = trace(multiply(QVQ[static_cast<std::size_t>(i)], Vk[static_cast<std::size_t>(j)]));
  const Matrix Si = inverse(S);
  std::vector<Matrix> A;
  for (int c = 0; c < m; ++c) {
    Matrix a = zeros(N, N);
    for (int k = 0; k < m; ++k) a = outer_sum(a, QVQ[static_cast<std::size_t>(k)], Si[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]);
    A.push_back(a);
  }
  Matrix Vf = zeros(N, N);
  for (int k = 0; k < m; ++k) Vf = outer_sum(Vf, Vk[static_cast<std::size_t>(k)], std::max(0.0, form(yf, A[static_cast<std::size_t>(k)], yf)));
  const int u = static_cast<int>(set.size());
  Matrix W = zeros(N, u);
  std::vector<double> c(static_cast<std::size_t>(u));
  for (int a = 0; a < u; ++a) {
    const std::vector<double> w = times(A[static_cast<std::size_t>(set[static_cast<std::size_t>(a)])], yt);
    for (int r = 0; r < N; ++r) W[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)] = w[static_cast<std::size_t>(r)];
    double x = 0.0;
    for (int r = 0; r < N; ++r) x += yf[static_cast<std::size_t>(r)] * w[static_cast<std::size_t>(r)];
    c[static_cast<std::size_t>(a)] = x;
  }
  const Matrix Ci = inverse(multiply(multiply(transpose(W), Vf), W));
  const Matrix numerator = multiply(multiply(W, Ci), transpose(W));
  Matrix M = zeros(N, N);
  for (int k = 0; k < m; ++k)
    M = outer_sum(M, A[static_cast<std::size_t>(k)], trace(multiply(Ci, multiply(multiply(transpose(W), Vk[static_cast<std::size_t>(k)]), W))));
  const double F = form(yf, numerator, yf) / form(yf, M, yf);
  Matrix vectors;
  const std::vector<double> values = jacobi_eigen(Vf, &vectors);
  Matrix root = zeros(N, N);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k)
        root[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += vectors[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] *
            std::sqrt(std::max(0.0, values[static_cast<std::size_t>(k)])) * vectors[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
  const std::vector<double> weights = jacobi_eigen(multiply(multiply(root, outer_sum(numerator, M, -F)), root), nullptr);
  return analysis::chi_square_mix_upper_tail(weights, std::vector<double>(weights.size(), 1.0), 0.0);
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

TEST(ContributionLevelTest, SeedDataOffTheModelKeepTheTotalAtItsLevel) {
  // Where f and t share structure the model misses, the covariance test of the residual (and the
  // joint test of every line) runs far above its level: the report tests the residual line with the
  // jackknife t, and its total, the Bonferroni test of the genetic lines, holds its level.
  const ColumnModel model = seed_model();
  const int n = 400;
  const Rates r = simulate_seed_misfit(model, {1, 1, 1, 1, 1}, n, 20261216);
  const char* names[] = {"embryo additive", "embryo dominance", "endosperm additive", "endosperm dominance", "residual"};
  std::printf("seed data off the model, rates at 0.05 / 0.01 of %d data sets:", n);
  for (int c = 0; c < 5; ++c)
    std::printf(" %s %d / %d of %d,", names[c], r.at05[static_cast<std::size_t>(c)], r.at01[static_cast<std::size_t>(c)],
                r.testable[static_cast<std::size_t>(c)]);
  std::printf(" total %d / %d of %d, joint %d / %d of %d\n", r.total05, r.total01, r.total_testable, r.joint05, r.joint01,
              r.joint_testable);
  EXPECT_GE(r.total_testable, n * 9 / 10);
  expect_in_band(r.total05, r.total_testable, 0.05, "total");
  expect_in_band(r.total01, r.total_testable, 0.01, "total");
  // Why the residual line and the joint test are not printed: both run above the band.
  EXPECT_GT(r.at05[4], band(r.testable[4], 0.05).second) << r.at05[4];
  EXPECT_GT(r.joint05, band(r.joint_testable, 0.05).second) << r.joint05;
}

TEST(ContributionLevelTest, LargeDesignsAreTested) {
  // 12 parents with all their crosses in 25 replicates (3,600 records; additive and dominance, one
  // mean): the work is in the columns' space, so designs of thousands of records get their p-values.
  const int parents = 12, replicates = 25;
  std::vector<int> female, male, cross;
  for (int b = 0; b < replicates; ++b)
    for (int f = 0; f < parents; ++f)
      for (int m = 0; m < parents; ++m) {
        female.push_back(f);
        male.push_back(m);
        const int lo = std::min(f, m), hi = std::max(f, m);
        cross.push_back(lo * parents - lo * (lo - 1) / 2 + (hi - lo));
      }
  const int N = static_cast<int>(female.size());
  ColumnModel model(N);
  const int a = model.add_factor(parents), dom = model.add_factor(parents * (parents + 1) / 2);
  for (int r = 0; r < N; ++r) {
    model.add_entry(a, female[static_cast<std::size_t>(r)], r);
    model.add_entry(a, male[static_cast<std::size_t>(r)], r);
    model.add_entry(dom, cross[static_cast<std::size_t>(r)], r);
  }
  model.add_fixed_block(0, N);
  model.finish();
  ASSERT_GT(model.records(), 3000);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  std::mt19937 rng(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> at(parents), af(parents), dt(static_cast<std::size_t>(model.levels(1)));
  for (double& x : at) x = 2.0 * normal(rng);
  for (double& x : af) x = 2.0 * normal(rng);
  for (double& x : dt) x = 1.5 * normal(rng);
  std::vector<double> yt(static_cast<std::size_t>(N)), yf(yt.size()), shared(yt.size());
  for (std::size_t r = 0; r < yt.size(); ++r) {
    yt[r] = at[static_cast<std::size_t>(female[r])] + at[static_cast<std::size_t>(male[r])] +
            dt[static_cast<std::size_t>(cross[r])] + normal(rng);
    yf[r] = af[static_cast<std::size_t>(female[r])] + af[static_cast<std::size_t>(male[r])] + normal(rng);
    shared[r] = yf[r] + yt[r];
  }
  const conditional::ContributionNullTests apart =
      conditional::contribution_null_tests(setup, yf, setup.fit_trait(yf).estimates, yt, {1, 1, 0}, true);
  const conditional::ContributionNullTests together =
      conditional::contribution_null_tests(setup, shared, setup.fit_trait(shared).estimates, yt, {1, 1, 0}, true);
  for (const conditional::ContributionNullTests* t : {&apart, &together}) {
    ASSERT_TRUE(t->line[0].testable && t->line[1].testable && t->total.testable && t->joint.testable);
    EXPECT_GE(t->total.p, 0.0);
    EXPECT_LE(t->total.p, 1.0);
  }
  // f that carries all of t's genetic effects finds them (the additive line has 12 parents' effects).
  EXPECT_LT(together.line[0].p, 0.05) << together.line[0].p;
  EXPECT_LT(together.line[1].p, 0.01) << together.line[1].p;
  EXPECT_LT(together.total.p, 0.01) << together.total.p;
  std::printf("3,600 records: p apart %g / %g (total %g), together %g / %g (total %g)\n", apart.line[0].p,
              apart.line[1].p, apart.total.p, together.line[0].p, together.line[1].p, together.total.p);
}

// ---- The chain as a breeder runs it: generator, final conditional data, contribution report.

std::string run_chain(const std::filesystem::path& dir, const std::string& data) {
  const std::string path = (dir / "data.txt").string();
  test_support::write_file(dir / "data.txt", data);
  auto run = [&](const char* program) {
    const test_support::RunResult r = test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, {}, dir);
    EXPECT_EQ(r.status, 0) << program << r.err;
  };
  test_support::write_file(dir / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + path + "\n0\n");
  run("gen_add_dom");
  run("cdn_diallel_final");
  test_support::write_file(dir / "model1.txt", path + "\n1\n1\n2\n0\n1\n" + (dir / "data.COF").string() + "\n0\n");
  run("contrib_diallel");
  return test_support::read_file(dir / "dataC.VAR");
}

// The line of `label` in the contribution section of the report (or the section `heading`).
std::string contribution_line(const std::string& report, const std::string& label,
                              const char* heading = " Contribution(1-V(f|t)/V(f))") {
  const std::size_t section = report.find(heading);
  if (section == std::string::npos) return "";
  const std::size_t at = report.find(label, section);
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

TEST(ContributionLevelTest, AComponentWithoutVarianceInTheConditionOrAtTheResolutionIsNotMarked) {
  // t has additive effects and no dominance, f a dominance component near the resolution and its
  // own additive effects. Where t's dominance estimate is 0 or below, the conditional data take
  // nothing of t out of f's dominance: however much the conditional component fell (to 0 after
  // clipping, a contribution of 1), the line has no p-value and no mark. Where f's own dominance
  // is at its resolution the line has no contribution at all.
  namespace fs = std::filesystem;
  const fs::path dir = test_support::make_temp_dir("contribution_clip_");
  const Diallel d = diallel();
  const ColumnModel model = diallel_model(d);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  std::mt19937 rng(31);
  std::normal_distribution<double> normal(0.0, 1.0);
  int without = 0, clipped_one = 0;
  for (int set = 0; set < 12; ++set) {
    std::vector<double> at(kParents), af(kParents), df(static_cast<std::size_t>(model.levels(1)));
    for (double& x : at) x = 2.0 * normal(rng);
    for (double& x : af) x = 2.0 * normal(rng);
    for (double& x : df) x = 1e-3 * normal(rng);
    std::vector<double> yt(static_cast<std::size_t>(d.N));
    std::string data = "Env  Female  Male  Generation  Block  T1  T2\n";
    for (std::size_t r = 0; r < yt.size(); ++r) {
      const int f = d.female[r], m = d.male[r];
      yt[r] = 30.0 + at[static_cast<std::size_t>(f)] + at[static_cast<std::size_t>(m)] + 0.5 * normal(rng);
      const double yf = 20.0 + af[static_cast<std::size_t>(f)] + af[static_cast<std::size_t>(m)] +
                        df[static_cast<std::size_t>(d.cross[r])] + 0.8 * yt[r] + 0.5 * normal(rng);
      char line[160];
      std::snprintf(line, sizeof line, "1  %d  %d  %d  %d  %.6f  %.6f\n", f + 1, m + 1, f == m ? 0 : 1, d.block[r] + 1,
                    yt[r], yf);
      data += line;
    }
    const std::string report = run_chain(dir, data);
    const std::string dominance = contribution_line(report, "(2): Dominance Var");
    ASSERT_FALSE(dominance.empty()) << report;
    if (setup.fit_trait(yt).estimates[1] <= 0.0) {
      ++without;
      clipped_one += dominance.rfind("(2): Dominance Var, 1, ", 0) == 0;
      for (const char* mark : {"S**", "S*", "S+", " NS"}) EXPECT_EQ(dominance.find(mark), std::string::npos) << dominance;
    }
    // A random factor's other contribution V(f|t)/V(f) carries the variance-ratio test of the
    // conditional component, the p-value of its component line.
    for (const char* label : {"(1): Additive Var, ", "(2): Dominance Var, "}) {
      const std::string component = contribution_line(report, label, " Var Comp, Estimate");
      const std::string other = contribution_line(report, label, " Other Contribution(V(f|t)/V(f))");
      ASSERT_FALSE(component.empty() || other.empty()) << report;
      auto p_of = [](const std::string& line) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t at = line.find(','); at != std::string::npos; at = line.find(',', from = at + 1))
          fields.push_back(line.substr(from, at - from));
        return fields.size() >= 4 ? fields[3] : std::string("none");
      };
      if (other.find("N/A") == std::string::npos) EXPECT_EQ(p_of(component), p_of(other)) << component << "\n" << other;
    }
    // The additive line, where t's effects are, keeps its test.
    const std::string additive = contribution_line(report, "(1): Additive Var");
    EXPECT_TRUE(additive.find(" S") != std::string::npos || additive.find(" NS") != std::string::npos) << additive;
    // The total is the Bonferroni test of the genetic lines that carry a p-value (as printed, to
    // three digits).
    auto printed_p = [](const std::string& line) {
      std::vector<std::string> fields;
      std::size_t from = 0;
      for (std::size_t at = line.find(','); at != std::string::npos; at = line.find(',', from = at + 1))
        fields.push_back(line.substr(from, at - from));
      if (fields.size() < 4) return -1.0;
      char* end = nullptr;
      const double p = std::strtod(fields[3].c_str(), &end);
      return end != fields[3].c_str() ? p : -1.0;
    };
    double smallest = 1.0;
    int lines = 0;
    for (const std::string& line : {additive, dominance})
      if (const double p = printed_p(line); p >= 0.0) {
        smallest = std::min(smallest, p);
        ++lines;
      }
    const double total = printed_p(contribution_line(report, "): Var(Pheno.)"));
    ASSERT_GT(lines, 0);
    EXPECT_NEAR(total, std::min(1.0, lines * smallest), 1e-2 * lines * smallest + 1e-300)
        << contribution_line(report, "): Var(Pheno.)");
  }
  EXPECT_GT(without, 0);
  // The data hold the case of the conditional component clipped to 0 beside a small unconditional
  // one: a contribution of 1, shown with its S.E. and not tested.
  EXPECT_GT(clipped_one, 0);
  fs::remove_all(dir);
}

TEST(ContributionLevelTest, LinesAndSetsAgreeWithADenseComputationOverTheRecords) {
  const Diallel d = diallel();
  const ColumnModel model = diallel_model(d);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  std::mt19937 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int set = 0; set < 3; ++set) {
    std::vector<double> yt(static_cast<std::size_t>(d.N)), yf(yt.size());
    std::vector<double> a(kParents), b(kParents);
    for (double& x : a) x = 2.0 * normal(rng);
    for (double& x : b) x = 2.0 * normal(rng);
    for (std::size_t r = 0; r < yt.size(); ++r) {
      yt[r] = a[static_cast<std::size_t>(d.female[r])] + a[static_cast<std::size_t>(d.male[r])] + normal(rng) + 0.5 * d.block[r];
      yf[r] = b[static_cast<std::size_t>(d.female[r])] + 0.5 * yt[r] + normal(rng) + (d.cross[r] % 3) * 0.7;
    }
    const conditional::ContributionNullTests tests =
        conditional::contribution_null_tests(setup, yf, setup.fit_trait(yf).estimates, yt, {1, 1, 0, 1}, true);
    for (int c : {0, 1, 3}) {
      ASSERT_TRUE(tests.line[static_cast<std::size_t>(c)].testable) << c;
      const double want = dense_contribution_p(model, yf, yt, {c});
      EXPECT_NEAR(tests.line[static_cast<std::size_t>(c)].p, want, 1e-6 + 1e-6 * want) << "set " << set << ", component " << c;
    }
    ASSERT_TRUE(tests.joint.testable);
    const double want = dense_contribution_p(model, yf, yt, {0, 1, 3});
    EXPECT_NEAR(tests.joint.p, want, 1e-6 + 1e-6 * want) << "set " << set << ", joint";
    // The total: the Bonferroni test of the two genetic lines.
    ASSERT_TRUE(tests.total.testable);
    EXPECT_NEAR(tests.total.p, std::min(1.0, 2.0 * std::min(tests.line[0].p, tests.line[1].p)), 1e-15);
  }
  // The seed design (coefficients of the generations, 76 records), with data off the model.
  const ColumnModel seed = seed_model();
  const CrossProducts seed_products(seed);
  const MinqueSetup seed_setup(seed_products, minque1_priors(seed));
  for (int set = 0; set < 2; ++set) {
    std::vector<double> yt(static_cast<std::size_t>(seed.records())), yf(yt.size());
    for (std::size_t r = 0; r < yt.size(); ++r) {
      yt[r] = 30.0 + std::sin(0.7 * static_cast<double>(r)) + normal(rng);
      yf[r] = 20.0 + 0.3 * yt[r] + static_cast<double>(r % 5) * 0.4 + normal(rng);
    }
    const conditional::ContributionNullTests tests =
        conditional::contribution_null_tests(seed_setup, yf, seed_setup.fit_trait(yf).estimates, yt, {1, 1, 1, 1, 1}, true);
    for (int c = 0; c < 5; ++c) {
      if (!tests.line[static_cast<std::size_t>(c)].testable) continue;
      const double want = dense_contribution_p(seed, yf, yt, {c});
      EXPECT_NEAR(tests.line[static_cast<std::size_t>(c)].p, want, 1e-6 + 1e-6 * want) << "seed set " << set << ", component " << c;
    }
    ASSERT_TRUE(tests.joint.testable);
    const double want = dense_contribution_p(seed, yf, yt, {0, 1, 2, 3, 4});
    EXPECT_NEAR(tests.joint.p, want, 1e-6 + 1e-6 * want) << "seed set " << set << ", joint";
  }
}

TEST(ContributionLevelTest, WithoutRandomFactorsTheResidualLineIsTheTestOfTheCorrelation) {
  // Four records and their mean: the residual line tests the correlation r of f and t, and its
  // mix has two weights, 1 - r^2 (one degree of freedom) and -r^2 (two): the t test of r on two
  // degrees of freedom, p = 1 - |r|. t = (-3, -1, 1, 3); f = a t + b (1, -1, -1, 1), so
  // r^2 = 20 a^2 / (20 a^2 + 4 b^2). Near |r| = 1 the positive weight, near r = 0 the negative one,
  // falls below 1e-12 of the other; either still decides p. The saddlepoint tail is within 25% here.
  ColumnModel model(4);
  model.add_fixed_block(0, 4);
  model.finish();
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  struct Case {
    double a, b;
  };
  for (const Case& c : {Case{1.0, 1e-2}, Case{1.0, 1e-6}, Case{1e-2, 1.0}, Case{1e-7, 1.0}}) {
    const std::vector<double> yt{-3.0, -1.0, 1.0, 3.0};
    std::vector<double> yf(yt.size());
    for (std::size_t r = 0; r < yt.size(); ++r) yf[r] = 10.0 + c.a * yt[r] + c.b * (r == 0 || r == 3 ? 1.0 : -1.0);
    const conditional::ContributionNullTests tests =
        conditional::contribution_null_tests(setup, yf, setup.fit_trait(yf).estimates, yt, {1});
    ASSERT_TRUE(tests.line[0].testable) << c.a << " " << c.b;
    // 1 - |r| and |r| without cancellation: 1 - |r| = 1 - (1 + x)^-1/2, x = b^2 / (5 a^2).
    const double x = c.b * c.b / (5.0 * c.a * c.a);
    const double p = -std::expm1(-0.5 * std::log1p(x)), abs_r = 1.0 / std::sqrt(1.0 + x);
    if (p < 0.5)
      EXPECT_NEAR(tests.line[0].p, p, 0.25 * p) << c.a << " " << c.b;
    else
      EXPECT_NEAR(1.0 - tests.line[0].p, abs_r, 0.25 * abs_r) << c.a << " " << c.b;
  }
}

TEST(ContributionLevelTest, AShareOfTheConditionsGeneticEffectsIsFound) {
  // f carries twice t's additive and dominance effects (about four fifths of f's genetic
  // components come from t): the dominance line (ten levels) finds it in 72% of the data sets and
  // the total (the Bonferroni test of the two genetic lines) in 62%; the additive line, of four
  // parents, in about 5%.
  const int n = 200;
  const Rates r = simulate_diallel(2.0, n, 7);
  EXPECT_GE(r.total05, n / 2) << r.total05;
  EXPECT_GE(r.at05[1], n * 6 / 10) << r.at05[1];
  std::printf("power at 0.05 of %d data sets: additive %d, dominance %d, residual %d, total %d\n", n, r.at05[0],
              r.at05[1], r.at05[3], r.total05);
}

}  // namespace
}  // namespace verdane
