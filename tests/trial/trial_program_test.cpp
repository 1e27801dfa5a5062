// Facts about trial_varcomp and trial_covcomp, run as built in fresh working directories on trial
// files written by the fixture writer: the components against the ANOVA estimates of a balanced
// trial and a dense double-precision MINQUE(1) of unbalanced ones, a trait's covariance with
// itself against its variance, the report layouts, and the refusal of bad inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/common/jackknife.h"
#include "fixtures.h"
#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"
#include "tests/common/dense_prediction.h"
#include "tests/common/dense_pair.h"
#include "tests/common/files.h"
#include "tests/common/jackknife.h"
#include "tests/common/reports.h"
#include "tests/common/run.h"

namespace verdane::trialtest {
namespace {

namespace fs = std::filesystem;

using Result = test_support::RunResult;
using test_support::read_file;
using test_support::read_floats;
using test_support::write_file;

Result run(const fs::path& dir, const std::string& program, std::vector<std::string> args = {},
           const std::string& input = "") {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, args, dir, input);
}

class TrialRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("trial_test_");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // The data, design and parameter files of a trial; parameter lines: data path, genotype
  // random (0) or fixed (1), J, LUP (1) or AUP (0).
  void files(const TrialFixture& t, int J, int lup = 0) {
    write_file(dir_ / "trial.bak", data_text(t));
    write_file(dir_ / "trial.MAT", design_text(t));
    write_file(dir_ / "model1.txt", (dir_ / "trial.bak").string() + "\n" + (t.fixed_genotype ? "1" : "0") + "\n" +
                                        std::to_string(J) + "\n" + std::to_string(lup) + "\n");
  }
  Result must_run(const std::string& program) {
    Result r = run(dir_, program);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.out << "\n" << r.err;
    return r;
  }
  // Whole-data estimates t[1..m] of trait t (from 0) in the hand-over file.
  std::vector<double> whole_estimates(int t, int m) {
    const std::vector<float> v = read_floats(dir_ / "MATVQX.var");
    std::vector<double> out(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 1; i <= m; ++i) out[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(t * (m + 1) + i)];
    return out;
  }
  fs::path dir_;
};

double number_after(const std::string& text, const std::string& key);
std::map<std::string, double> report_values(const std::string& text, const std::regex& pattern);
// Cell means by environment and variety.
using CellMeans = std::map<int, std::map<int, double>>;
CellMeans cell_means(const TrialFixture& t, int k, double factor);
double check_factor(const TrialFixture& t, int k);
// How closely the printed stability figures follow the least-squares fit: to their six printed digits, or
// loosely where the cell means of the test are not exactly those of the program (check-transformed goldens).
enum class StabilityDigits { printed, loose };
std::vector<std::pair<double, int>> expect_stability(const std::string& report, const CellMeans& cells, double level,
                                                     StabilityDigits digits = StabilityDigits::loose);

// ---- Dense double-precision MINQUE(1), from the fixture's factors alone.

using test_support::inverse;
using test_support::Matrix;
using test_support::multiply;
using test_support::transpose;
using test_support::zeros;

// A trait value as the programs hold it: the data file's value (four decimals), in double.
double read_value(double v) { return v; }

// MINQUE(1) of traits k1 and k2 (the same for a variance): Q = V^-1 - V^-1 X (X'V^-1 X)^-1 X'V^-1,
// V = sum U U' + I; theta[1..m] = S^-1 q with q_a = y1'Q V_a Q y2, and the raw (LUP) predictions
// U_f'Q y1 of every factor f (from 0) by level (from 0).
struct DenseFit {
  std::vector<double> theta;
  std::vector<std::vector<double>> predictions;
};
// The plots' incidence of every random factor, and of the fixed levels (all of them, or with
// the fixed genotypes the combinations alone, which span the varieties and the treatments too).
std::vector<Matrix> factor_incidences(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  std::vector<Matrix> Z;
  for (const Factor& f : random_factors(t)) {
    Matrix z = zeros(N, f.levels);
    for (int i = 0; i < N; ++i) z[static_cast<std::size_t>(i)][static_cast<std::size_t>(f.level_of[i] - 1)] = 1.0;
    Z.push_back(z);
  }
  return Z;
}
Matrix fixed_incidence(const TrialFixture& t, bool combinations_only) {
  std::vector<std::vector<int>> fixed = fixed_levels(t);
  if (combinations_only && t.J > 0 && t.fixed_genotype) fixed.erase(fixed.begin(), fixed.begin() + t.G + t.J);
  Matrix X = zeros(static_cast<int>(t.plots.size()), static_cast<int>(fixed.size()));
  for (std::size_t e = 0; e < fixed.size(); ++e)
    for (int o : fixed[e]) X[static_cast<std::size_t>(o - 1)][e] = 1.0;
  return X;
}

DenseFit dense_fit(const TrialFixture& t, int k1, int k2) {
  const int N = static_cast<int>(t.plots.size());
  const std::vector<Factor> f = random_factors(t);
  const std::vector<Matrix> Z = factor_incidences(t);
  // The fixed levels' span: of varieties, treatments and their combinations the combinations
  // alone span all three (full column rank when every combination is present).
  const test_support::DenseMinque minque(Z, {}, fixed_incidence(t, true),
                                         std::vector<double>(f.size() + 1, 1.0));
  std::vector<double> y1(static_cast<std::size_t>(N)), y2(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) y1[i] = read_value(t.plots[i].traits[k1]), y2[i] = read_value(t.plots[i].traits[k2]);
  DenseFit out;
  out.theta = minque.estimates(y1, y2);
  out.theta.insert(out.theta.begin(), 0.0);
  const Matrix& Q = minque.q_matrix();
  std::vector<double> Qy1(static_cast<std::size_t>(N), 0.0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Qy1[i] += Q[i][j] * y1[j];
  for (const Factor& x : f) {
    std::vector<double> p(static_cast<std::size_t>(x.levels), 0.0);
    for (int i = 0; i < N; ++i) p[static_cast<std::size_t>(x.level_of[i] - 1)] += Qy1[i];
    out.predictions.push_back(std::move(p));
  }
  return out;
}

// MINQUE(1) components [1..m] of trait k.
std::vector<double> dense_minque(const TrialFixture& t, int k) { return dense_fit(t, k, k).theta; }

// Mean squares of a balanced G x L x blocks trial (blocks within locations).
struct MeanSquares {
  double G = 0, L = 0, GL = 0, B = 0, E = 0;
};
MeanSquares anova_mean_squares(const TrialFixture& t, int k) {
  const int g = t.G, l = t.L, b = t.blocks;
  std::vector<double> mg(g + 1, 0.0), ml(l + 1, 0.0);
  Matrix mgl = zeros(g + 1, l + 1), mlb = zeros(l + 1, b + 1);
  double grand = 0.0;
  for (const Plot& p : t.plots) {
    const double v = read_value(p.traits[k]);
    grand += v, mg[p.g] += v, ml[p.l] += v, mgl[p.g][p.l] += v, mlb[p.l][p.b] += v;
  }
  grand /= g * l * b;
  for (double& x : mg) x /= l * b;
  for (double& x : ml) x /= g * b;
  for (auto& r : mgl)
    for (double& x : r) x /= b;
  for (auto& r : mlb)
    for (double& x : r) x /= g;
  double ssL = 0, ssB = 0, ssG = 0, ssGL = 0, ssE = 0;
  for (int j = 1; j <= l; ++j) ssL += g * b * std::pow(ml[j] - grand, 2);
  for (int j = 1; j <= l; ++j)
    for (int c = 1; c <= b; ++c) ssB += g * std::pow(mlb[j][c] - ml[j], 2);
  for (int i = 1; i <= g; ++i) ssG += l * b * std::pow(mg[i] - grand, 2);
  for (int i = 1; i <= g; ++i)
    for (int j = 1; j <= l; ++j) ssGL += b * std::pow(mgl[i][j] - mg[i] - ml[j] + grand, 2);
  for (const Plot& p : t.plots) ssE += std::pow(read_value(p.traits[k]) - mgl[p.g][p.l] - mlb[p.l][p.b] + ml[p.l], 2);
  return {ssG / (g - 1), ssL / (l - 1), ssGL / ((g - 1) * (l - 1)), ssB / (l * (b - 1)), ssE / ((g - 1) * l * (b - 1))};
}

// ANOVA (expected mean squares) estimates of G, L, GL, B(L), e in a balanced G x L x blocks trial.
std::vector<double> anova_estimates(const TrialFixture& t, int k) {
  const int g = t.G, l = t.L, b = t.blocks;
  const MeanSquares ms = anova_mean_squares(t, k);
  return {0.0, (ms.G - ms.GL) / (l * b), (ms.L - ms.B - ms.GL + ms.E) / (g * b), (ms.GL - ms.E) / b,
          (ms.B - ms.E) / g, ms.E};
}

// Each component within rel of itself; a component within a millionth of the largest of zero
// only needs to be that close to zero.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double scale = 0.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (std::size_t i = 1; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + 1e-6 * scale)
        << what << ", component " << i << " of largest " << scale;
}

TEST_F(TrialRunTest, BalancedTrialComponentsAreTheAnovaEstimates) {
  const TrialFixture t = simulated_trial(6, 1, 4, 3, true, false, 2, 11);
  files(t, 3);
  must_run("trial_varcomp");
  EXPECT_TRUE(fs::exists(dir_ / "trial.VRR"));
  for (int k = 0; k < 2; ++k) expect_close(whole_estimates(k, 5), anova_estimates(t, k), 1e-6, "balanced");
}

std::vector<double> line_numbers(const std::string& report, const std::string& key);

TEST_F(TrialRunTest, BlockLineOfAMultiLocationTrialIsTheBlockFTest) {
  // Six varieties at four locations in three blocks, balanced: the block line prints the block's
  // own estimate (MINQUE(1), here the ANOVA estimate (MS(B) - MS(e)) / G) and the F test of
  // MS(B) / MS(e) on L(b-1) and (G-1)L(b-1) degrees of freedom; its weight 0 keeps it out of
  // Var(Pheno.) and the proportions.
  const TrialFixture t = simulated_trial(6, 1, 4, 3, true, false, 2, 11);
  files(t, 3);
  must_run("trial_varcomp");
  const std::string report = read_file(dir_ / "trial.VRR");
  const int g = t.G, l = t.L, b = t.blocks;
  int tested = 0;
  for (int k = 0; k < 2; ++k) {
    const std::string section = test_support::report_section(report, "Trait, Trait" + std::to_string(k + 1));
    const MeanSquares ms = anova_mean_squares(t, k);
    const double estimate = (ms.B - ms.E) / g;
    const double p = test_support::f_upper_tail_even(l * (b - 1), (g - 1) * l * (b - 1), ms.B / ms.E);
    const std::vector<double> got = line_numbers(section, "(4): Var(B), ");
    ASSERT_GE(got.size(), 3u) << section;
    EXPECT_NEAR(got[0], std::max(estimate, 0.0), 1e-5 * std::fabs(estimate) + 1e-6) << section;
    EXPECT_GT(got[1], 0.0) << section;
    EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << section;
    if (p < 0.1) ++tested;
    // Var(Pheno.) adds the other printed lines only; no Var(B)/Vp line.
    double sum = 0.0;
    for (const char* key : {"(1): Var(G), ", "(2): Var(L), ", "(3): Var(GL), ", "(5): Var(e), "})
      sum += line_numbers(section, key).at(0);
    EXPECT_NEAR(line_numbers(section, "(6): Var(Pheno.), ").at(0), sum, 1e-5 * sum) << section;
    EXPECT_EQ(section.find("Var(B)/Vp"), std::string::npos) << section;
  }
  EXPECT_GE(tested, 1);
}

TEST_F(TrialRunTest, UnbalancedTrialComponentsAreTheDenseMinque) {
  struct Case {
    int G, Y, L, blocks;
    bool block_factor, fixed_genotype;
    const char* report;
    int treatments = 0;
  };
  const Case cases[] = {{5, 1, 3, 2, true, false, "trial.VRR"},
                        {4, 2, 2, 2, true, false, "trial.VRR"},
                        {4, 3, 1, 2, false, false, "trial.VRR"},
                        {5, 1, 3, 2, true, true, "trial.VFR"},
                        {4, 2, 2, 2, true, true, "trial.VFR"},
                        // Treatment designs: G, T, GT, L, GL, TL, GTL, B; and fixed varieties and treatments.
                        {3, 1, 3, 2, true, false, "trial.VRR", 2},
                        {3, 2, 1, 2, false, false, "trial.VRR", 2},
                        {3, 1, 3, 2, true, true, "trial.VFR", 2},
                        {3, 2, 2, 2, true, false, "trial.VRR", 2}};
  unsigned seed = 3;
  for (const Case& c : cases) {
    TrialFixture t = simulated_trial(c.G, c.Y, c.L, c.blocks, c.block_factor, c.fixed_genotype, 1, ++seed, c.treatments);
    // Unbalanced: every fourth plot is missing.
    std::vector<Plot> kept;
    for (std::size_t i = 0; i < t.plots.size(); ++i)
      if (i % 4 != 2) kept.push_back(t.plots[i]);
    t.plots = kept;
    files(t, 2);
    must_run("trial_varcomp");
    EXPECT_TRUE(fs::exists(dir_ / c.report)) << c.report;
    const std::vector<double> want = dense_minque(t, 0);
    // The hand-over records are 4-byte floats.
    expect_close(whole_estimates(0, static_cast<int>(want.size()) - 1), want, 1e-6, c.report);
    fs::remove(dir_ / c.report);
  }
}

TEST_F(TrialRunTest, EverySampleAndThePredictionsAreTheDenseMinque) {
  // Unbalanced, J = 3: every jackknife run's estimates (the hand-over records) against the dense
  // MINQUE(1) of its own records, and the LUP predictions of the whole data.
  TrialFixture t = simulated_trial(4, 2, 2, 2, true, false, 2, 17);
  std::vector<Plot> kept;
  for (std::size_t i = 0; i < t.plots.size(); ++i)
    if (i % 5 != 1) kept.push_back(t.plots[i]);
  t.plots = kept;
  const int N = static_cast<int>(t.plots.size()), J = 3, n = N / J, T = 2;
  files(t, J, 1);
  must_run("trial_varcomp");
  const std::vector<float> records = read_floats(dir_ / "MATVQX.var");
  const int m = static_cast<int>(dense_minque(t, 0).size()) - 1;
  ASSERT_GE(records.size(), static_cast<std::size_t>((n + 1) * T * (m + 1)));
  for (int s = 0; s <= n; ++s) {
    TrialFixture sample = t;
    if (s > 0) sample.plots.erase(sample.plots.begin() + (s - 1) * J, sample.plots.begin() + s * J);
    for (int k = 0; k < T; ++k) {
      const std::vector<double> want = dense_minque(sample, k);
      std::vector<double> got(static_cast<std::size_t>(m) + 1, 0.0);
      for (int i = 1; i <= m; ++i) got[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>((s * T + k) * (m + 1) + i)];
      expect_close(got, want, 1e-6, ("sample " + std::to_string(s)).c_str());
    }
  }
  // LUP: the raw predictions U'Qy of the factors with a positive estimate ("G2 , value, ...").
  const DenseFit whole = dense_fit(t, 0, 0);
  const std::string report = read_file(dir_ / "trial.VRR");
  const std::string first = report.substr(0, report.find("Diallel Analysis of Trait, Trait2"));
  // Factors G, Y and L (the first three); those with a positive estimate have level lines.
  int checked = 0;
  const char* names[] = {"G", "Y", "L"};
  for (int f = 0; f < 3; ++f) {
    if (!(whole.theta[static_cast<std::size_t>(f) + 1] > 0.0)) continue;
    const std::vector<double>& p = whole.predictions[static_cast<std::size_t>(f)];
    for (std::size_t j = 0; j < p.size(); ++j) {
      const std::string key = "\n" + std::string(names[f]) + std::to_string(j + 1) + " , ";
      const std::size_t at = first.find(key);
      ASSERT_NE(at, std::string::npos) << key << first;
      EXPECT_NEAR(std::stod(first.substr(at + key.size())), p[j], 2e-6 + 1e-6 * std::fabs(p[j])) << key;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1);
}

// The numbers of a report line after `key` (its label): the estimate, the S.E. and the p-value.
std::vector<double> line_numbers(const std::string& report, const std::string& key) {
  const std::size_t at = report.find(key);
  if (at == std::string::npos) return {};
  std::vector<double> out;
  std::stringstream in(report.substr(at + key.size(), report.find('\n', at + 1) - at - key.size()));
  for (std::string field; std::getline(in, field, ',');) {
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    if (end == field.c_str()) break;
    out.push_back(v);
  }
  return out;
}

// The two-tailed covariance-ratio test of a weighted sum of components (weights over the random
// factors and the residual, last; priors likewise, MINQUE(1) by default)
// factors and the residual, last), or of one component (0-based), of the trial's two traits,
// computed densely over the plots (MINQUE(1), environments fixed).
double dense_covariance_p(const TrialFixture& t, const std::vector<double>& weights,
                          const std::vector<double>& priors = {}) {
  const int N = static_cast<int>(t.plots.size());
  test_support::DenseModel model;
  for (const Factor& f : random_factors(t)) {
    Matrix z = zeros(N, f.levels);
    for (int i = 0; i < N; ++i) z[static_cast<std::size_t>(i)][static_cast<std::size_t>(f.level_of[i] - 1)] = 1.0;
    model.V.push_back(test_support::multiply(z, test_support::transpose(z)));
    model.pair.push_back({-1, -1});
  }
  model.V.push_back(test_support::identity(N));
  model.pair.push_back({-1, -1});
  model.priors = priors.empty() ? std::vector<double>(model.V.size(), 1.0) : priors;
  const std::vector<std::vector<int>> fixed = fixed_levels(t);
  model.X = zeros(N, static_cast<int>(fixed.size()));
  for (std::size_t e = 0; e < fixed.size(); ++e)
    for (int o : fixed[e]) model.X[static_cast<std::size_t>(o - 1)][e] = 1.0;
  std::vector<double> y1, y2;
  for (const Plot& p : t.plots) {
    y1.push_back(read_value(p.traits[0]));
    y2.push_back(read_value(p.traits[1]));
  }
  return test_support::two_tailed_p(test_support::dense_pair_ratio(model, y1, y2, weights, true));
}
double dense_covariance_p(const TrialFixture& t, int component) {
  std::vector<double> weights(random_factors(t).size() + 1, 0.0);
  weights[static_cast<std::size_t>(component)] = 1.0;
  return dense_covariance_p(t, weights);
}

TEST_F(TrialRunTest, PredictorsCovarianceTotalsAndCorrelationsAreTestedOverThePlainJackknifeSE) {
  // The trial of the golden reports. A dense double MINQUE(1) of the whole data and of every sample
  // (J plots left out in turn) gives the pseudo-values; every printed S.E. of a predictor, a
  // covariance total and a correlation is their plain jackknife S.E., and every p-value of a
  // covariance total and a correlation that of the printed estimate over it, two-tailed with n - 1
  // degrees of freedom. The predictors' p-values are the model-based test of the effect, computed
  // densely over the plots.
  const TrialFixture t = simulated_trial(3, 2, 2, 2, true, false, 2, 5);
  const int N = static_cast<int>(t.plots.size()), J = 4, n = N / J, k = n - 1;
  files(t, J, 1);
  must_run("trial_varcomp");
  must_run("trial_covcomp");
  const std::string var = read_file(dir_ / "trial.VRR"), cov = read_file(dir_ / "trial.CRR");
  // fit[r][pair]: run r (0 the whole data, s the sample without group s) of trait pairs (0,0),
  // (0,1), (1,1).
  std::vector<std::vector<DenseFit>> fit;
  for (int s = 0; s <= n; ++s) {
    TrialFixture sample = t;
    if (s > 0) sample.plots.erase(sample.plots.begin() + (s - 1) * J, sample.plots.begin() + s * J);
    fit.push_back({dense_fit(sample, 0, 0), dense_fit(sample, 0, 1), dense_fit(sample, 1, 1)});
  }
  const std::vector<Factor> factors = random_factors(t);
  const int R = static_cast<int>(factors.size()), m = R + 1;
  auto theta = [&](int r, int pair, int i) { return fit[static_cast<std::size_t>(r)][static_cast<std::size_t>(pair)].theta[static_cast<std::size_t>(i)]; };
  auto check = [&](const std::vector<double>& got, const std::vector<double>& pseudo, const std::string& what) {
    ASSERT_GE(got.size(), 3u) << what;
    const double se = test_support::jackknife_se(pseudo);
    EXPECT_NEAR(got[1], se, 2e-4 * se + 1e-6) << what;
    const double p = test_support::t_test_p(got[0], got[1], k, true);
    EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << what;
  };
  // LUP predictors of trait 1: a sample's predictions of a factor are 0 where its estimate is not
  // positive.
  const std::string first = var.substr(0, var.find("Diallel Analysis of Trait, Trait2"));
  std::vector<Matrix> Z;
  for (const Factor& f : factors) {
    Matrix z = zeros(N, f.levels);
    for (int i = 0; i < N; ++i) z[static_cast<std::size_t>(i)][static_cast<std::size_t>(f.level_of[i] - 1)] = 1.0;
    Z.push_back(z);
  }
  const std::vector<std::vector<int>> fixed = fixed_levels(t);
  Matrix X = zeros(N, static_cast<int>(fixed.size()));
  for (std::size_t e = 0; e < fixed.size(); ++e)
    for (int o : fixed[e]) X[static_cast<std::size_t>(o - 1)][e] = 1.0;
  std::vector<double> y1;
  for (const Plot& p : t.plots) y1.push_back(read_value(p.traits[0]));
  const std::vector<double> priors(static_cast<std::size_t>(m), 1.0);
  const std::vector<double> whole_theta(fit[0][0].theta.begin() + 1, fit[0][0].theta.begin() + 1 + m);
  int predictors = 0;
  // The block factor B has no predictions and no covariance lines, and enters no total.
  auto block = [&](int i) { return i <= R && factors[static_cast<std::size_t>(i - 1)].name == "B"; };
  for (int f = 0; f < R; ++f) {
    if (block(f + 1) || !(theta(0, 0, f + 1) > 1e-6)) continue;
    const std::size_t section = first.find("Random Effect is Var(" + factors[static_cast<std::size_t>(f)].name + ")");
    ASSERT_NE(section, std::string::npos) << factors[static_cast<std::size_t>(f)].name;
    const test_support::DensePrediction model = test_support::dense_prediction_tests(Z, X, priors, whole_theta, y1, f);
    for (int j = 0; j < factors[static_cast<std::size_t>(f)].levels; ++j) {
      const std::string label = "\n" + factors[static_cast<std::size_t>(f)].name + std::to_string(j + 1) + " ";
      const std::size_t at = first.find(label, section);
      ASSERT_NE(at, std::string::npos) << label;
      const std::size_t comma = first.find(" , ", at);
      const std::vector<double> got = line_numbers(first.substr(comma), " , ");
      std::vector<double> pseudo;
      for (int s = 1; s <= n; ++s) {
        const double sample = theta(s, 0, f + 1) > 0 ? fit[static_cast<std::size_t>(s)][0].predictions[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] : 0.0;
        pseudo.push_back(n * fit[0][0].predictions[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] - k * sample);
      }
      ASSERT_FALSE(got.empty()) << label;
      EXPECT_NEAR(got[0], fit[0][0].predictions[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)], 1e-5) << label;
      ASSERT_GE(got.size(), 3u) << label;
      const double se = test_support::jackknife_se(pseudo);
      EXPECT_NEAR(got[1], se, 2e-4 * se + 1e-6) << label;
      const double p = model.p[static_cast<std::size_t>(j)];
      EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << label;
      ++predictors;
    }
  }
  EXPECT_GE(predictors, 5);
  // Pseudo-values of every component's covariance, as they are.
  std::vector<std::vector<double>> ec(static_cast<std::size_t>(m) + 1);
  for (int i = 1; i <= m; ++i)
    for (int s = 1; s <= n; ++s) ec[static_cast<std::size_t>(i)].push_back(n * theta(0, 1, i) - k * theta(s, 1, i));
  // A correlation's pseudo-values: the delete-one jackknife of each run's own correlation of the
  // components `in` (summed), each trait's variances and the covariances of the lines printed, that
  // is where the whole data estimate both traits' variances positive.
  auto shown = [&](int i, int trait) { return theta(0, trait, i) > 0; };
  auto correlation_pseudo = [&](const std::function<bool(int)>& in) {
    auto values = [&](int s) {
      test_support::CorrelationValues v;
      for (int i = 1; i <= m; ++i) {
        if (!in(i)) continue;
        if (shown(i, 0) && shown(i, 2)) v.c += theta(s, 1, i);
        if (shown(i, 0)) v.a += theta(s, 0, i);
        if (shown(i, 2)) v.b += theta(s, 2, i);
      }
      return v;
    };
    std::vector<test_support::CorrelationValues> samples;
    for (int s = 1; s <= n; ++s) samples.push_back(values(s));
    return test_support::correlation_pseudo_values(values(0), samples);
  };
  int correlations = 0;
  for (int i = 1; i <= m; ++i) {
    if (block(i)) continue;
    const std::string name = i == m ? "Var(e)" : "Var(" + factors[static_cast<std::size_t>(i - 1)].name + ")";
    const std::vector<double> got = line_numbers(cov, "\n" + name + " Cor, ");
    if (got.size() < 3) continue;  // not available
    const std::vector<double> pseudo = correlation_pseudo([&](int j) { return j == i; });
    // The plain jackknife S.E. of the correlation's pseudo-values; the p-value is the covariance-ratio
    // test of the component's covariance, printed on its covariance line too.
    EXPECT_NEAR(got[1], test_support::jackknife_se(pseudo), 2e-4 * got[1] + 1e-6) << name;
    const double p = dense_covariance_p(t, i - 1);
    EXPECT_NEAR(got[2], p, 5e-3 * p + 1e-6) << name << " Cor";
    const std::vector<double> cov_line = line_numbers(cov, "\n" + name + " Cov, ");
    ASSERT_GE(cov_line.size(), 3u) << name;
    EXPECT_NEAR(cov_line[2], p, 5e-3 * p + 1e-6) << name << " Cov";
    ++correlations;
  }
  EXPECT_GE(correlations, 2);
  // Totals: number 2 the sum over the printed lines, number 1 without the residual.
  int left_out = 0;
  for (int i = 1; i <= m; ++i) left_out += !block(i) && !(shown(i, 0) && shown(i, 2));
  EXPECT_GE(left_out, 1);
  for (int number = 2; number >= 1; --number) {
    auto in = [&](int i) { return !block(i) && (number == 2 || i < m); };
    std::vector<double> c(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= m; ++i)
      for (int s = 0; s < n && in(i) && shown(i, 0) && shown(i, 2); ++s)
        c[static_cast<std::size_t>(s)] += ec[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)];
    const std::string label = "Cov " + std::to_string(number) + ", ";
    const std::vector<double> r = correlation_pseudo(in);
    // The plain jackknife S.E.s; the p-value of both lines is the covariance-ratio test of the sum
    // (every printed line but the block, the residual in number 2 only).
    std::vector<double> weights;
    for (int i = 1; i <= m; ++i)
      weights.push_back(block(i) || (number == 1 && i == m) || !(shown(i, 0) && shown(i, 2)) ? 0.0 : 1.0);
    const double p = dense_covariance_p(t, weights);
    for (const std::string& key : {label, "Cor " + std::to_string(number) + ", "}) {
      const std::vector<double> got = line_numbers(cov, "\n" + key);
      ASSERT_GE(got.size(), 3u) << key;
      EXPECT_NEAR(got[1], test_support::jackknife_se(key[2] == 'v' ? c : r), 2e-4 * got[1] + 1e-6) << key;
      EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << key;
    }
  }
}

TEST_F(TrialRunTest, OneTreatmentSumsAndTotalsPrintTheRatioTestsOfTheSums) {
  // One treatment: Var(G)+Var(GT), Var(L)+Var(TL) and Var(GL)+Var(GTL) are estimable only as
  // sums, each the component of the design without the treatment factor (G, L, GL, B, e) whose
  // MINQUE(1) weighs the pooled factors twice (both components' priors on the same columns). Every
  // sum's line prints the ratio test of the sum: the variance-ratio test in trial.VRR (beside the
  // plain jackknife S.E. of the sum), the covariance-ratio test on its covariance and correlation
  // lines in trial.CRR, as on the totals, whose sums leave out Var(T), the block and every line
  // printed 0 (here a sum that one trait estimates below 0).
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, false, 2, 91, 1);
  const int J = 2, n = static_cast<int>(t.plots.size()) / J;
  files(t, J);
  must_run("trial_varcomp");
  must_run("trial_covcomp");
  const std::string var = read_file(dir_ / "trial.VRR"), cov = read_file(dir_ / "trial.CRR");
  TrialFixture plain = t;
  plain.J = 0;
  const std::vector<Factor> factors = random_factors(plain);
  const int m = static_cast<int>(factors.size()) + 1;
  ASSERT_EQ(m, 5);
  const std::vector<double> priors = {2.0, 2.0, 2.0, 1.0, 1.0};
  auto estimates = [&](const TrialFixture& f, int trait) {
    std::vector<double> y;
    for (const Plot& p : f.plots) y.push_back(read_value(p.traits[static_cast<std::size_t>(trait)]));
    return test_support::DenseMinque(factor_incidences(f), {}, fixed_incidence(f, false), priors).estimates(y);
  };
  const test_support::DenseMinque minque(factor_incidences(plain), {}, fixed_incidence(plain, false), priors);
  const char* sums[] = {"Sum(Var(G)+Var(GT))", "Sum(Var(L)+Var(TL))", "Sum(Var(GL)+Var(GTL))"};
  for (int trait = 0; trait < 2; ++trait) {
    const std::size_t at = var.find(trait == 0 ? "Trait, Trait1" : "Trait, Trait2");
    ASSERT_NE(at, std::string::npos) << var;
    const std::string section = var.substr(at, trait == 0 ? var.find("Trait, Trait2") - at : std::string::npos);
    std::vector<double> y;
    for (const Plot& p : plain.plots) y.push_back(read_value(p.traits[static_cast<std::size_t>(trait)]));
    for (int c = 0; c < 3; ++c) {
      const std::vector<double> got = line_numbers(section, std::string("\n") + sums[c] + ", ");
      ASSERT_GE(got.size(), 3u) << sums[c] << "\n" << section;
      const double e = estimates(plain, trait)[static_cast<std::size_t>(c)];
      std::vector<double> samples;
      for (int s = 1; s <= n; ++s) {
        TrialFixture sample = plain;
        sample.plots.erase(sample.plots.begin() + (s - 1) * J, sample.plots.begin() + s * J);
        samples.push_back(estimates(sample, trait)[static_cast<std::size_t>(c)]);
      }
      // A negative sum prints 0 (and adds 0 to Var(Pheno.)); its S.E. and test stay those of the sum.
      EXPECT_NEAR(got[0], std::max(e, 0.0), 1e-5 * std::fabs(e) + 1e-6) << sums[c];
      const double se = test_support::jackknife_se(test_support::pseudo_values(e, samples));
      EXPECT_NEAR(got[1], se, 2e-4 * se + 1e-6) << sums[c];
      const double p = test_support::ratio_p(minque.ratio(y, c));
      EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << "trait " << trait << " " << sums[c];
    }
  }
  int lines = 0;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> weights(static_cast<std::size_t>(m), 0.0);
    weights[static_cast<std::size_t>(c)] = 1.0;
    const double p = dense_covariance_p(plain, weights, priors);
    for (const char* kind : {" Cov, ", " Cor, "}) {
      const std::vector<double> got = line_numbers(cov, std::string("\n") + sums[c] + kind);
      if (got.size() < 3) continue;  // a correlation that is not available
      EXPECT_NEAR(got[2], p, 5e-3 * p + 1e-6) << sums[c] << kind;
      ++lines;
    }
  }
  EXPECT_GE(lines, 3);
  // A line prints its covariance where both traits' variances of the component are positive.
  const std::vector<double> whole_a = estimates(plain, 0), whole_b = estimates(plain, 1);
  auto printed = [&](int i) {
    return whole_a[static_cast<std::size_t>(i - 1)] > 1e-6 && whole_b[static_cast<std::size_t>(i - 1)] > 1e-6;
  };
  int left_out = 0;
  for (int c = 1; c <= 3; ++c) left_out += !printed(c);
  EXPECT_GE(left_out, 1);
  for (int number = 2; number >= 1; --number) {
    std::vector<double> weights;
    for (int i = 1; i <= m; ++i)
      weights.push_back((i < m && factors[static_cast<std::size_t>(i - 1)].name == "B") || (number == 1 && i == m) || !printed(i) ? 0.0 : 1.0);
    const double p = dense_covariance_p(plain, weights, priors);
    for (const std::string& key : {"Cov " + std::to_string(number) + ", ", "Cor " + std::to_string(number) + ", "}) {
      const std::vector<double> got = line_numbers(cov, "\n" + key);
      ASSERT_GE(got.size(), 3u) << key << "\n" << cov;
      EXPECT_NEAR(got[2], p, 5e-3 * p + 1e-6) << key;
    }
  }
}

// The factors of a fixture that split the plots alike (components no design can tell apart), as
// groups of factor numbers (from 0), in factor order.
std::vector<std::vector<int>> alike_factors(const std::vector<Factor>& factors) {
  auto partition = [](const Factor& f) {
    std::map<int, int> renumbered;
    std::vector<int> out;
    for (int level : f.level_of) out.push_back(renumbered.emplace(level, static_cast<int>(renumbered.size())).first->second);
    return out;
  };
  std::vector<std::vector<int>> groups;
  std::vector<char> placed(factors.size(), 0);
  for (std::size_t a = 0; a < factors.size(); ++a) {
    if (placed[a]) continue;
    std::vector<int> group{static_cast<int>(a)};
    for (std::size_t b = a + 1; b < factors.size(); ++b)
      if (!placed[b] && partition(factors[a]) == partition(factors[b])) group.push_back(static_cast<int>(b)), placed[b] = 1;
    groups.push_back(std::move(group));
  }
  return groups;
}

TEST_F(TrialRunTest, TotalsOfATrialWhoseYearsAndLocationsPairOneToOneAreTheSumsOfTheirPrintedLines) {
  // Each year at one location of its own: Y, L and YL split the plots alike, as do GY, GL and GYL,
  // TY, TL and TYL, GTY and GTL; only their sums are estimable. The traits carry variety and block
  // effects only, so that some sums come out negative: such a sum prints 0 and adds 0. Var(Pheno.)
  // is the sum of the lines printed above it (the block aside), and each Var/Vp's S.E. is the
  // jackknife of the sample's own ratio over the same lines (a line printed 0 in the whole data adds
  // 0 in every sample), from a dense MINQUE(1) of every sample.
  TrialFixture t = simulated_trial(4, 2, 2, 2, true, false, 3, 7, 2);
  std::erase_if(t.plots, [](const Plot& p) { return p.y != p.l; });
  std::mt19937 rng(17);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int k = 0; k < 3; ++k) {
    std::vector<double> variety(5), block(9);
    for (double& x : variety) x = 2.0 * z(rng);
    for (double& x : block) x = z(rng);
    for (Plot& p : t.plots)
      p.traits[static_cast<std::size_t>(k)] =
          std::round((50.0 + variety[static_cast<std::size_t>(p.g)] + block[static_cast<std::size_t>((p.y - 1) * 2 + p.b)] +
                      z(rng)) * 1e4) / 1e4;
  }
  const int N = static_cast<int>(t.plots.size()), J = 2, n = N / J;
  files(t, J);
  must_run("trial_varcomp");
  const std::string report = read_file(dir_ / "trial.VRR");
  const std::vector<Factor> factors = random_factors(t);
  const int R = static_cast<int>(factors.size()), m = R + 1;
  const std::vector<std::vector<int>> groups = alike_factors(factors);
  ASSERT_EQ(groups.size(), 8u);  // G, T, GT, Y=L=YL, GY=GL=GYL, TY=TL=TYL, GTY=GTL, B
  auto label = [&](int f) { return "Var(" + factors[static_cast<std::size_t>(f)].name + ")"; };
  // Dense MINQUE(1) of the whole data (sample 0) and of every sample, each group's sum (the
  // minimum-norm solution splits a sum among its components; the sum is the design's).
  auto group_values = [&](const TrialFixture& f, int k) {
    std::vector<double> y;
    for (const Plot& p : f.plots) y.push_back(read_value(p.traits[static_cast<std::size_t>(k)]));
    const test_support::DenseMinque minque(factor_incidences(f), {}, fixed_incidence(f, false),
                                           std::vector<double>(static_cast<std::size_t>(m), 1.0));
    const std::vector<double> theta = minque.minimum_norm_estimates(y);
    std::vector<double> out;
    for (const std::vector<int>& group : groups) {
      double sum = 0.0;
      for (int c : group) sum += theta[static_cast<std::size_t>(c)];
      out.push_back(sum);
    }
    out.push_back(theta.back());  // the residual
    return out;
  };
  int negative_sums = 0;
  for (int k = 0; k < 3; ++k) {
    const std::string section = test_support::report_section(report, "Trait, Trait" + std::to_string(k + 1));
    const std::vector<double> whole = group_values(t, k);
    std::vector<std::vector<double>> samples;
    for (int s = 1; s <= n; ++s) {
      TrialFixture sample = t;
      sample.plots.erase(sample.plots.begin() + (s - 1) * J, sample.plots.begin() + s * J);
      samples.push_back(group_values(sample, k));
    }
    // The printed lines: each component or group's sum (0 when negative), the block aside.
    double printed_sum = 0.0, dense_vp = 0.0;
    std::vector<char> in_vp(whole.size(), 0);
    for (std::size_t gi = 0; gi < whole.size(); ++gi) {
      const bool residual = gi + 1 == whole.size();
      const std::vector<int> group = residual ? std::vector<int>{R} : groups[gi];
      if (!residual && factors[static_cast<std::size_t>(group[0])].name == "B") continue;
      std::string key;
      if (group.size() == 1) {
        key = "(" + std::to_string(group[0] + 1) + "): " + (residual ? std::string("Var(e)") : label(group[0])) + ", ";
      } else {
        key = "Sum(";
        for (std::size_t j = 0; j < group.size(); ++j) key += (j ? "+" : "") + label(group[j]);
        key += "), ";
        if (whole[gi] < 0.0) ++negative_sums;
      }
      const std::vector<double> got = line_numbers(section, "\n" + key);
      ASSERT_GE(got.size(), 1u) << key << "\n" << section;
      EXPECT_NEAR(got[0], std::max(whole[gi], 0.0), 1e-4 * std::fabs(whole[gi]) + 1e-5) << key;
      printed_sum += got[0];
      if (whole[gi] > 0.0) dense_vp += whole[gi], in_vp[gi] = 1;
    }
    const std::vector<double> vp = line_numbers(section, "): Var(Pheno.), ");
    ASSERT_GE(vp.size(), 2u) << section;
    EXPECT_NEAR(vp[0], printed_sum, 1e-5 * printed_sum) << section;
    EXPECT_NEAR(vp[0], dense_vp, 1e-4 * dense_vp) << section;
    // Var/Vp of each component printed above 0.
    std::vector<double> Ds;
    for (const std::vector<double>& x : samples) {
      double d = 0.0;
      for (std::size_t gi = 0; gi < x.size(); ++gi) d += in_vp[gi] ? x[gi] : 0.0;
      Ds.push_back(d);
    }
    int proportions = 0;
    for (std::size_t gi = 0; gi < whole.size(); ++gi) {
      const bool residual = gi + 1 == whole.size();
      if (!in_vp[gi] || (!residual && groups[gi].size() > 1)) continue;
      const int c = residual ? R : groups[gi][0];
      const std::string key = "(" + std::to_string(c + 1) + "): " + (residual ? std::string("Var(e)") : label(c)) + "/Vp, ";
      std::vector<double> Ns;
      for (const std::vector<double>& x : samples) Ns.push_back(x[gi]);
      const double se = test_support::jackknife_se(test_support::ratio_pseudo_values(whole[gi], dense_vp, Ns, Ds));
      const std::vector<double> got = line_numbers(section, key);
      ASSERT_GE(got.size(), 2u) << key << "\n" << section;
      EXPECT_NEAR(got[0], whole[gi] / dense_vp, 1e-4 * whole[gi] / dense_vp) << key;
      EXPECT_NEAR(got[1], se, 1e-3 * se + 1e-7) << key;
      ++proportions;
    }
    EXPECT_GE(proportions, 2);
  }
  EXPECT_GE(negative_sums, 1);
}

// Adds `shift` to every trait value of the shipped regional-trial example (the last two columns).
std::string shifted_example(double shift) {
  return test_support::shifted_data(read_file(fs::path(VERDANE_EXAMPLES) / "trial.txt"), 5, 2, shift, 4);
}

// Two reports of the same analysis, the second of traits shifted by a constant: on every line the
// same labels and marks; the first number (the estimate) within 1e-6 of the largest component, the
// second (its S.E.) within 1e-4 of itself. Lines of means (which move with the shift) are skipped.
void expect_same_report(const std::string& plain, const std::string& shifted, double largest, const char* what) {
  test_support::ShiftedReportRules rules;
  rules.largest = largest;
  rules.moving = {"Fixed Effect", "Mean of"};
  EXPECT_GT(test_support::compare_shifted_reports(plain, shifted, rules), 5) << what;
}

TEST_F(TrialRunTest, AddingAConstantToTheTraitsChangesNoPrintedEstimateOrMark) {
  // The shipped example, and the same with 1e5 added to both traits (yields in kg/ha): the
  // constant goes into the fixed effects.
  auto reports = [&](double shift) {
    write_file(dir_ / "trial.txt", shifted_example(shift));
    write_file(dir_ / "model1.txt", (dir_ / "trial.txt").string() + "\n0\n1\n0\n");
    must_run("gen_trial_factorial_rand");
    must_run("trial_varcomp");
    const std::string var = read_file(dir_ / "trial.VRR");
    must_run("trial_covcomp");
    const std::string cov = read_file(dir_ / "trial.CRR");
    write_file(dir_ / "model1.txt", (dir_ / "trial.txt").string() + "\n0\n0\n");
    must_run("gen_trial_factorial");
    must_run("trial_single");
    // Of trial_single's report the component estimates (the means move with the shift).
    std::stringstream in(read_file(dir_ / "trial.VAR"));
    std::string single;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Estimate of", 0) == 0) single += line + "\n";
    return std::vector<std::string>{var, cov, single};
  };
  const std::vector<std::string> plain = reports(0.0), shifted = reports(1e5);
  const auto components = report_values(plain[0], std::regex(R"(\(\d+\): (Var\([A-Za-z]+\)), ([-0-9.e+]+),)"));
  double largest = 0.0;
  for (const auto& [label, v] : components) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 1.0);
  const char* names[] = {"trial.VRR", "trial.CRR", "trial.VAR"};
  for (std::size_t r = 0; r < plain.size(); ++r) expect_same_report(plain[r], shifted[r], largest, names[r]);
}

// The shipped example (varieties, years, locations, treatments, blocks; yield and height) as a
// fixture of the dense computation.
TrialFixture shipped_example() {
  TrialFixture t;
  t.trait_names = {"Yield", "Height"};
  std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES) / "trial.txt"));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    Plot p;
    double yield = 0, height = 0;
    if (!(fields >> p.g >> p.y >> p.l >> p.t >> p.b >> yield >> height)) continue;
    p.traits = {yield, height};
    t.G = std::max(t.G, p.g), t.Y = std::max(t.Y, p.y), t.L = std::max(t.L, p.l);
    t.J = std::max(t.J, p.t), t.blocks = std::max(t.blocks, p.b);
    t.plots.push_back(p);
  }
  return t;
}

TEST_F(TrialRunTest, FixedGenotypesWithBlocksAnalyseEveryTraitThatVaries) {
  // Every record of the shipped example is a cell of its own when the varieties, treatments and
  // their combinations are crossed with the blocks; both traits vary about the fit of the fixed
  // effects and the blocks together, and their components are the dense MINQUE(1).
  TrialFixture t = shipped_example();
  t.fixed_genotype = true;
  ASSERT_EQ(t.plots.size(), 64u);
  write_file(dir_ / "trial.txt", read_file(fs::path(VERDANE_EXAMPLES) / "trial.txt"));
  write_file(dir_ / "model1.txt", (dir_ / "trial.txt").string() + "\n1\n1\n0\n");
  must_run("gen_trial_factorial_rand");
  must_run("trial_varcomp");
  const std::string report = read_file(dir_ / "trial.VFR");
  EXPECT_EQ(report.find("does not vary"), std::string::npos) << report;
  const std::vector<Factor> factors = random_factors(t);
  const std::regex line(R"(\(\d+\): (Var\([A-Za-z]+\)), ([-0-9.e+]+),)");
  for (int k = 0; k < 2; ++k) {
    const std::size_t from = report.find("Analysis of Trait, " + t.trait_names[static_cast<std::size_t>(k)]);
    ASSERT_NE(from, std::string::npos) << report;
    const std::size_t to = k == 0 ? report.find("Analysis of Trait, " + t.trait_names[1]) : report.size();
    const std::map<std::string, double> printed = report_values(report.substr(from, to - from), line);
    const std::vector<double> want = dense_minque(t, k);
    double scale = 0.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    int compared = 0;
    for (std::size_t i = 1; i < want.size(); ++i) {
      const std::string label = i <= factors.size() ? "Var(" + factors[i - 1].name + ")" : "Var(e)";
      if (label == "Var(B)") continue;  // reported outside the phenotypic variance
      const auto at = printed.find(label);
      ASSERT_NE(at, printed.end()) << label << "\n" << report;
      // Negative estimates print as 0; six significant digits.
      EXPECT_NEAR(at->second, std::max(0.0, want[i]), 2e-5 * std::fabs(want[i]) + 1e-6 * scale) << label;
      ++compared;
    }
    EXPECT_GE(compared, 10);
  }
}

TEST_F(TrialRunTest, ComponentsThatCannotBeToldApartAreNamedNotEstimated) {
  // One treatment: Var(T) is the overall mean's, Var(GT) is Var(G)'s, Var(TL) Var(L)'s, Var(GTL)
  // Var(GL)'s.
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, false, 2, 91, 1);
  files(t, 2);
  must_run("trial_varcomp");
  const std::string report = read_file(dir_ / "trial.VRR");
  for (const char* label : {"Var(G)", "Var(T)", "Var(GT)", "Var(L)", "Var(TL)", "Var(GL)", "Var(GTL)"})
    EXPECT_NE(report.find(std::string(label) + ", confounded, , , \n"), std::string::npos) << label << report;
  EXPECT_NE(report.find("Components That Cannot Be Told Apart In This Design"), std::string::npos);
  EXPECT_NE(report.find("Confounded Group 1: Var(G) + Var(GT)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Confounded Group 2: Var(T)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Sum(Var(T)), not estimable\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Sum(Var(G)+Var(GT)), "), std::string::npos) << report;
  // The sum of G and GT is the genotype component of the design without the treatment factor.
  TrialFixture plain = t;
  plain.J = 0;
  const std::vector<double> dense = dense_minque(plain, 0);  // G, L, GL, B, e
  const double sum = number_after(report, "Sum(Var(G)+Var(GT)), ");
  EXPECT_NEAR(sum, dense[1], 1e-5 * std::fabs(dense[1]) + 1e-6) << report;
  EXPECT_NEAR(number_after(report, "Var(e), "), dense[5], 1e-5 * std::fabs(dense[5]) + 1e-6) << report;
  must_run("trial_covcomp");
  const std::string cov = read_file(dir_ / "trial.CRR");
  EXPECT_NE(cov.find("Confounded Group 2: Var(T)\n"), std::string::npos) << cov;
  // The covariance tables show the estimable sums in the place of their groups, nothing of Var(T).
  EXPECT_NE(cov.find("\nSum(Var(G)+Var(GT)) Cov, "), std::string::npos) << cov;
  EXPECT_NE(cov.find("\nSum(Var(G)+Var(GT)) Cor, "), std::string::npos) << cov;
  EXPECT_EQ(cov.find("\nVar(T) Co"), std::string::npos) << cov;
  EXPECT_EQ(cov.find("\nVar(GT) Co"), std::string::npos) << cov;
}

// "(i): label, value," lines of a report section.
std::map<std::string, double> report_values(const std::string& text, const std::regex& pattern) {
  std::map<std::string, double> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out[(*it)[1].str()] = std::stod((*it)[2].str());
  return out;
}

TEST_F(TrialRunTest, TraitsWithoutVariationRoundingNoiseAndExactCopiesCarryNoMarks) {
  // Const is one value; Round the 6-digit rounding of a constant; Blk only the block; Copy is the
  // first trait itself and Lin is 3 + 2 times it.
  TrialFixture t = simulated_trial(6, 2, 2, 2, true, false, 1, 21);
  for (const char* name : {"Const", "Round", "Blk", "Copy", "Lin"}) t.trait_names.push_back(name);
  int k = 0;
  for (Plot& p : t.plots) {
    const double y = read_value(p.traits[0]);
    for (double v : {5.0, (k++ * 7919) % 3 == 0 ? 1.23457 : 1.23456, 10.0 + p.b, y, 3.0 + 2.0 * y})
      p.traits.push_back(v);
  }
  files(t, 2);
  must_run("trial_varcomp");
  must_run("trial_covcomp");
  const std::string var = read_file(dir_ / "trial.VRR");
  const std::string cov = read_file(dir_ / "trial.CRR");
  const auto section = test_support::report_section;
  const auto marked = test_support::has_significance_mark;
  const std::string first = t.trait_names[0];
  for (const char* trait : {"Const", "Round", "Blk"}) {
    const std::string s = section(var, std::string("Diallel Analysis of Trait, ") + trait);
    ASSERT_FALSE(s.empty()) << trait << var;
    EXPECT_NE(s.find("does not vary"), std::string::npos) << s;
    EXPECT_FALSE(marked(s)) << s;
    const std::string pair = section(cov, "Between, " + first + ", , &, " + trait + ":");
    ASSERT_FALSE(pair.empty()) << trait << cov;
    EXPECT_FALSE(marked(pair)) << pair;
  }
  for (const char* trait : {"Copy", "Lin"}) {
    const std::string pair = section(cov, "Between, " + first + ", , &, " + trait + ":");
    ASSERT_FALSE(pair.empty()) << trait;
    const std::vector<std::string> lines = test_support::correlation_lines(pair);
    for (const std::string& l : lines) {
      if (l.find("not available") != std::string::npos) continue;
      // Variances and covariances come from separate single-precision runs: 1 to about 1e-6.
      EXPECT_NEAR(test_support::correlation_value(l), 1.0, 1e-5) << l;
    }
    EXPECT_GE(lines.size(), 3u) << pair;
  }
}

TEST_F(TrialRunTest, CovarianceOfATraitWithItselfIsItsVariance) {
  TrialFixture t = simulated_trial(6, 2, 2, 2, true, false, 1, 21);
  t.trait_names.push_back("Copy");
  for (Plot& p : t.plots) p.traits.push_back(p.traits[0]);
  files(t, 2);
  must_run("trial_varcomp");
  ASSERT_TRUE(fs::exists(dir_ / "MATVQX.var"));
  must_run("trial_covcomp");
  EXPECT_FALSE(fs::exists(dir_ / "MATVQX.var"));
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.COV"));
  const std::string var = read_file(dir_ / "trial.VRR");
  const std::string cov = read_file(dir_ / "trial.CRR");
  const auto variances = report_values(var.substr(0, var.find("Diallel Analysis of Trait, Copy")),
                                       std::regex(R"(\(\d+\): (Var\([A-Za-z]+\)), ([-0-9.e+]+),)"));
  const auto covariances = report_values(cov, std::regex(R"((Var\([A-Za-z]+\)) Cov, ([-0-9.e+]+),)"));
  const auto correlations = report_values(cov, std::regex(R"((Var\([A-Za-z]+\)) Cor, ([-0-9.e+]+),)"));
  ASSERT_EQ(covariances.size(), 8u);  // every component but the block
  for (const auto& [label, c] : covariances) {
    const double v = variances.at(label);
    if (v <= 0.0) continue;  // the variance report prints a negative estimate as 0
    EXPECT_NEAR(c, v, 1e-4 * std::fabs(v)) << label;
    EXPECT_NEAR(correlations.at(label), 1.0, 1e-4) << label;
  }
  // The phenotypic covariance is the sum of the components without the block (weight 0), the
  // genotypic (G+GE) one that sum without the residual; both against the dense MINQUE(1) of the
  // trait (components G, Y, L, YL, GY, GL, GYL, block, residual).
  const std::vector<double> dense = dense_minque(t, 0);
  ASSERT_EQ(dense.size(), 10u);
  // A covariance component is 0 where the trait's variance component is shown as 0 (negative),
  // so the sums are those of the components clipped at 0, and a trait correlates with itself 1.
  double phenotypic = 0.0, largest = 0.0;
  for (int i = 1; i <= 9; ++i) {
    if (i != 8) phenotypic += std::max(0.0, dense[static_cast<std::size_t>(i)]);
    largest = std::max(largest, std::fabs(dense[static_cast<std::size_t>(i)]));
  }
  const double genotypic = phenotypic - std::max(0.0, dense[9]);
  for (const auto& [label, c] : covariances)
    if (variances.at(label) <= 0.0) EXPECT_EQ(c, 0.0) << label;
  const auto sums = report_values(cov, std::regex(R"(\n(Cov [12]), ([-0-9.e+]+),)"));
  const auto sum_correlations = report_values(cov, std::regex(R"(\n(Cor [12]), ([-0-9.e+]+),)"));
  ASSERT_EQ(sums.size(), 2u) << cov;
  EXPECT_NEAR(sums.at("Cov 2"), phenotypic, 1e-4 * std::fabs(phenotypic) + 1e-6 * largest);
  EXPECT_NEAR(sums.at("Cov 1"), genotypic, 1e-4 * std::fabs(genotypic) + 1e-6 * largest);
  ASSERT_GT(genotypic, 0.0);
  EXPECT_NEAR(sum_correlations.at("Cor 2"), 1.0, 1e-6);
  EXPECT_NEAR(sum_correlations.at("Cor 1"), 1.0, 1e-6);
}

// The report with the date and the time used masked.
std::string masked(std::string text) {
  text = std::regex_replace(text, std::regex(R"(Date and Time for Analysis: [^\n]*\n)"), "Date and Time for Analysis: <date>\n");
  text = std::regex_replace(text, std::regex(R"(Time Used \(Hour\) = [0-9.]+)"), "Time Used (Hour) = <time>");
  return text;
}

TEST_F(TrialRunTest, ComponentLinesPrintTheVarianceRatioTest) {
  // The trial of the golden reports: the p-value of every random factor's line is its
  // variance-ratio test, computed densely over the plots (MINQUE(1), the null mix's weights from
  // the eigenvalues of L'A L); the S.E. beside it stays the plain jackknife S.E.; the residual keeps
  // the one-tailed jackknife t test; the block prints its own test too (its weight 0 keeps it out of
  // Var(Pheno.) and the proportions).
  const TrialFixture t = simulated_trial(3, 2, 2, 2, true, false, 2, 5);
  const int N = static_cast<int>(t.plots.size()), J = 4, n = N / J;
  files(t, J, 1);
  must_run("trial_varcomp");
  const std::string var = read_file(dir_ / "trial.VRR");
  const std::vector<Factor> factors = random_factors(t);
  const int R = static_cast<int>(factors.size()), m = R + 1;
  const test_support::DenseMinque minque(factor_incidences(t), {}, fixed_incidence(t, false),
                                         std::vector<double>(static_cast<std::size_t>(m), 1.0));
  int ratio_lines = 0;
  for (int trait = 0; trait < 2; ++trait) {
    const std::size_t at = var.find(trait == 0 ? "Trait, Trait1" : "Trait, Trait2");
    ASSERT_NE(at, std::string::npos);
    const std::string section = var.substr(at, var.find("): Var(Pheno.)", at) - at);
    std::vector<double> y;
    for (const Plot& p : t.plots) y.push_back(read_value(p.traits[static_cast<std::size_t>(trait)]));
    for (int i = 1; i <= m; ++i) {
      const std::string name = i == m ? "Var(e)" : "Var(" + factors[static_cast<std::size_t>(i - 1)].name + ")";
      const std::vector<double> got = line_numbers(section, "(" + std::to_string(i) + "): " + name + ", ");
      ASSERT_GE(got.size(), 3u) << name;
      const bool block = i < m && factors[static_cast<std::size_t>(i - 1)].name == "B";
      double p = 0.0;
      if (i == m) {
        std::vector<double> samples;
        for (int s = 1; s <= n; ++s) {
          TrialFixture sample = t;
          sample.plots.erase(sample.plots.begin() + (s - 1) * J, sample.plots.begin() + s * J);
          samples.push_back(dense_minque(sample, trait)[static_cast<std::size_t>(i)]);
        }
        const double e = dense_minque(t, trait)[static_cast<std::size_t>(i)];
        p = test_support::jackknife_line(e, test_support::pseudo_values(e, samples), false).p;
      } else {
        p = test_support::ratio_p(minque.ratio(y, i - 1));
        ++ratio_lines;
      }
      EXPECT_NEAR(got[2], p, 6e-3 * p + 1e-6) << "trait " << trait << " " << name;
      const test_support::ReportLine line =
          test_support::report_line(section, "(" + std::to_string(i) + "): " + name + ", ");
      EXPECT_EQ(line.mark, test_support::mark_of(p)) << "trait " << trait << " " << name;
      // The component's proportion of Vp prints the same p-value (the residual's: its own t test).
      if (i == m || block || got[0] <= 0.0) continue;
      const std::size_t proportions = var.find("Proportion of", at);
      ASSERT_NE(proportions, std::string::npos);
      const test_support::ReportLine ratio =
          test_support::report_line(var.substr(proportions), "(" + std::to_string(i) + "): " + name + "/Vp, ");
      ASSERT_TRUE(ratio.found) << name;
      EXPECT_NEAR(ratio.p, p, 6e-3 * p + 1e-6) << "trait " << trait << " " << name << "/Vp";
      EXPECT_EQ(ratio.mark, test_support::mark_of(p)) << "trait " << trait << " " << name << "/Vp";
    }
  }
  EXPECT_GE(ratio_lines, 10);
}

// The report beside the golden text, with the date, the time used and the directory masked.
void expect_golden(const fs::path& dir, const char* name) {
  std::string text = masked(read_file(dir / name));
  const std::string prefix = dir.string() + "/";
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "<dir>/");
  const fs::path golden = fs::path(VERDANE_TEST_DATA) / (std::string(name) + ".golden");
  if (std::getenv("VERDANE_UPDATE_GOLDEN")) write_file(golden, text);
  // The layout must be the golden one to the letter; the numbers in it, which the dense and ANOVA
  // checks above verify, may differ in the last printed digit with the engine's rounding.
  const std::regex number(R"([-+]?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?)");
  const std::string expected = read_file(golden);
  EXPECT_EQ(std::regex_replace(text, number, "#"), std::regex_replace(expected, number, "#")) << name;
  std::vector<double> got, want;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    got.push_back(std::stod(it->str()));
  for (auto it = std::sregex_iterator(expected.begin(), expected.end(), number); it != std::sregex_iterator(); ++it)
    want.push_back(std::stod(it->str()));
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4 * std::fabs(want[i]) + 1e-5) << name << ", number " << i;
}

TEST_F(TrialRunTest, ReportLayoutsMatchTheGoldenText) {
  // A hand-sized trial with years and locations, so that the interaction levels carry their
  // combination texts; the data path is masked as well.
  const TrialFixture t = simulated_trial(3, 2, 2, 2, true, false, 2, 5);
  files(t, 4, 1);
  must_run("trial_varcomp");
  must_run("trial_covcomp");
  for (const char* name : {"trial.VRR", "trial.CRR"}) expect_golden(dir_, name);
}

TEST_F(TrialRunTest, BadInputsStopWithAMessageAndNoReport) {
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, false, 1, 9);
  const std::string design = design_text(t);
  struct Case {
    const char* what;
    int J;
    std::string design;
    const char* message;
  };
  std::string no_trait = design;
  no_trait.replace(0, no_trait.find('\n'), "4,0,");
  // G, L and GL without blocks, declared with a block flag: the block factor is missing.
  std::string wrong_factors = design_text(simulated_trial(4, 1, 3, 2, false, false, 1, 9));
  {
    const std::size_t end = wrong_factors.find('\n', wrong_factors.find('\n') + 1);
    ASSERT_EQ(wrong_factors.substr(end - 4, 4), "1,0,");
    wrong_factors.replace(end - 4, 4, "1,1,");
  }
  const Case cases[] = {
      {"J = 0", 0, design, "jackknife number 0"},
      {"one sample", 13, design, "at least 2"},
      {"no trait", 2, no_trait, "no trait"},
      {"short design", 2, design.substr(0, design.rfind('\n', design.size() / 2) + 1), "ends before"},
      {"factor count", 2, wrong_factors, "random factors"},
  };
  for (const Case& c : cases) {
    files(t, c.J);
    write_file(dir_ / "trial.MAT", c.design);
    const Result r = run(dir_, "trial_varcomp");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "trial.VRR")) << c.what;
  }

  // trial_covcomp without, or with a foreign, hand-over file.
  files(t, 2);
  fs::remove(dir_ / "MATVQX.var");
  write_file(dir_ / "trial.DAT", std::string(4 * (t.plots.size() + 1), '\0'));
  Result r = run(dir_, "trial_covcomp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATVQX.var"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "trial.CRR"));
  must_run("trial_varcomp");
  files(t, 3);  // another J: other samples
  r = run(dir_, "trial_covcomp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not belong"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "trial.CRR"));
}

TEST_F(TrialRunTest, HandOverFileHoldsEveryTraitOfEveryPass) {
  // N = 10 plots and J = 3: samples leave out 1-3, 4-6 and 7-9; the report has 2 degrees of freedom.
  TrialFixture t = simulated_trial(5, 1, 2, 1, false, false, 2, 4);
  ASSERT_EQ(t.plots.size(), 10u);
  files(t, 3);
  must_run("trial_varcomp");
  const int m = 4;  // G, L, GL, e
  EXPECT_EQ(fs::file_size(dir_ / "MATVQX.var"), static_cast<std::uintmax_t>((3 + 1) * 2 * (m + 1) * 4 + 32));
  EXPECT_NE(read_file(dir_ / "trial.VRR").find("Degree of freedom = , 2\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ3"));
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.pre"));
}

// ---- trial_single.

class SingleTrialTest : public TrialRunTest {
 protected:
  // Data, fixed-variety design, trait file and the parameter file: CK flag and K contrasts.
  void fixed_files(const TrialFixture& t, int ck, int K) {
    write_file(dir_ / "trial.bak", data_text(t));
    write_file(dir_ / "trial.MAT", fixed_design_text(t));
    write_file(dir_ / "trial.DAT", trait_file_bytes(t));
    write_file(dir_ / "model1.txt",
               (dir_ / "trial.bak").string() + "\n" + std::to_string(ck) + "\n" + std::to_string(K) + "\n");
  }
};

double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + key.size()));
}

// x'Vx with V = sum_f theta_f U_f U_f' + theta_e I over the random factors.
double model_variance(const TrialFixture& t, const std::vector<double>& theta, const std::vector<double>& x) {
  const std::vector<Factor> f = random_factors(t);
  double v = 0.0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::vector<double> sums(static_cast<std::size_t>(f[i].levels) + 1, 0.0);
    for (std::size_t o = 0; o < x.size(); ++o) sums[static_cast<std::size_t>(f[i].level_of[o])] += x[o];
    for (double s : sums) v += theta[i + 1] * s * s;
  }
  for (double a : x) v += theta.back() * a * a;
  return v;
}

TEST_F(SingleTrialTest, ComponentsMeansAndContrastsFollowTheModel) {
  TrialFixture t = simulated_trial(5, 2, 3, 2, true, true, 1, 31);
  std::vector<Plot> kept;  // unbalanced
  for (std::size_t i = 0; i < t.plots.size(); ++i)
    if (i % 7 != 3) kept.push_back(t.plots[i]);
  t.plots = kept;
  fixed_files(t, 0, 2);
  // Contrast 1: varieties 1, 2 against 5; contrast 2: variety 3 against 4.
  const Result r = run(dir_, "trial_single", {}, "1 1 0 0 -1\n0 0 1 -1 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir_ / "trial.VAR");
  // Nothing of order N x N is handed on: trial_weighted makes its own set-up.
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq3"));
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq4"));

  // Components: the dense MINQUE(1), negative estimates printed as 0.
  const std::vector<double> want = dense_minque(t, 0);
  const std::vector<std::string> labels = {"", "Var(Y)", "Var(L)", "Var(YL)", "Var(GY)", "Var(GL)", "Var(GYL)", "Var(B)", "Var(e)"};
  ASSERT_EQ(want.size(), labels.size());
  std::vector<double> theta(want.size(), 0.0);
  double scale = 0.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (std::size_t i = 1; i < want.size(); ++i) {
    theta[i] = number_after(report, "Estimate of " + labels[i] + " =, ");
    // Printed with six significant digits.
    EXPECT_NEAR(theta[i], std::max(0.0, want[i]), 1e-5 * std::fabs(want[i]) + 1e-7 * scale) << labels[i];
  }

  // Variety means and their standard errors sqrt(x'Vx), x = 1/n on the variety's plots.
  const int N = static_cast<int>(t.plots.size());
  auto variety_x = [&](int g, double weight, std::vector<double>& x) {
    int n = 0;
    for (const Plot& p : t.plots) n += p.g == g;
    for (int o = 0; o < N; ++o)
      if (t.plots[static_cast<std::size_t>(o)].g == g) x[static_cast<std::size_t>(o)] += weight / n;
  };
  std::vector<double> means(6, 0.0);
  for (int g = 1; g <= 5; ++g) {
    std::vector<double> x(static_cast<std::size_t>(N), 0.0);
    variety_x(g, 1.0, x);
    double mean = 0.0;
    for (int o = 0; o < N; ++o) mean += x[static_cast<std::size_t>(o)] * t.plots[static_cast<std::size_t>(o)].traits[0];
    means[static_cast<std::size_t>(g)] = mean;
    const std::string key = "Mean of Variety " + std::to_string(g) + " =, ";
    EXPECT_NEAR(number_after(report, key), mean, 1e-4 * std::fabs(mean)) << key;
    const std::size_t at = report.find(key);
    const double se = std::stod(report.substr(report.find(", ", at + key.size()) + 2));
    EXPECT_NEAR(se, std::sqrt(model_variance(t, theta, x)), 1e-3 * se) << key;
  }
  // Contrasts after rescaling: (1, 1, 0, 0, -2) and (0, 0, 1, -1, 0).
  const std::vector<std::vector<double>> k = {{0, 1, 1, 0, 0, -2}, {0, 0, 0, 1, -1, 0}};
  for (int c = 0; c < 2; ++c) {
    std::vector<double> x(static_cast<std::size_t>(N), 0.0);
    double C = 0.0;
    for (int g = 1; g <= 5; ++g) {
      variety_x(g, k[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)], x);
      C += k[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)] * means[static_cast<std::size_t>(g)];
    }
    const double se = std::sqrt(model_variance(t, theta, x));
    const std::string key = "Contrast " + std::to_string(c + 1) + ",  ";
    const std::size_t at = report.find(key);
    ASSERT_NE(at, std::string::npos) << report;
    std::stringstream line(report.substr(at + key.size()));
    double gotC = 0, gotSE = 0, gotZ = 0;
    char comma = 0;
    line >> gotC >> comma >> gotSE >> comma >> gotZ;
    EXPECT_NEAR(gotC, C, 1e-3 * std::fabs(C) + 1e-4);
    EXPECT_NEAR(gotSE, se, 1e-3 * se);
    EXPECT_NEAR(gotZ, std::fabs(C) / se, 1e-3 * std::fabs(C) / se + 1e-4);
  }
  EXPECT_NE(report.find("\n Contrast 1\n +<1>  +<2>  -<5> \n\n"), std::string::npos);
  EXPECT_NE(report.find("\nStability Analysis for Variety\n"), std::string::npos);
}

TEST_F(SingleTrialTest, ReportLayoutMatchesTheGoldenText) {
  TrialFixture t = simulated_trial(4, 2, 3, 2, true, true, 1, 51);
  t.plots.erase(t.plots.begin() + 5);
  fixed_files(t, 1, 2);
  const Result r = run(dir_, "trial_single", {}, "1 1 -1 0\n2 0 -1 -1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_golden(dir_, "trial.VAR");
  // The golden stability figures: the check-transformed trait's fit and its jackknife S.E.
  expect_stability(read_file(dir_ / "trial.VAR"), cell_means(t, 0, check_factor(t, 0)), 100.0);
}

TEST_F(SingleTrialTest, ANegativePooledSumCountsAsZeroInTheStandardErrors) {
  // One treatment: Var(L) and Var(TL) cannot be told apart, nor Var(GL) and Var(GTL). The location
  // means are made equal, so that the pooled location component is estimated below 0; like a
  // negative component of its own it counts as 0 in the variances of the variety means.
  TrialFixture t = simulated_trial(4, 1, 4, 2, true, true, 1, 23, 1);
  std::vector<double> sum(static_cast<std::size_t>(t.L) + 1, 0.0), count(sum);
  double grand = 0.0;
  for (const Plot& p : t.plots) {
    sum[static_cast<std::size_t>(p.l)] += p.traits[0], count[static_cast<std::size_t>(p.l)] += 1.0;
    grand += p.traits[0] / static_cast<double>(t.plots.size());
  }
  for (Plot& p : t.plots) {
    const double shift = sum[static_cast<std::size_t>(p.l)] / count[static_cast<std::size_t>(p.l)] - grand;
    p.traits[0] = std::round((p.traits[0] - shift) * 1e4) / 1e4;
  }
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  EXPECT_NE(report.find("Confounded Group 1: Var(L) + Var(TL)"), std::string::npos) << report;
  // Without the treatment factor the location component is the pooled sum.
  TrialFixture plain = t;
  plain.J = 0;
  const std::vector<double> dense = dense_minque(plain, 0);  // L, GL, B, e
  ASSERT_LT(dense[1], 0.0);
  std::vector<double> theta(dense.size(), 0.0);
  for (std::size_t i = 1; i < dense.size(); ++i) theta[i] = std::max(0.0, dense[i]);
  const int N = static_cast<int>(t.plots.size());
  for (int g = 1; g <= t.G; ++g) {
    std::vector<double> x(static_cast<std::size_t>(N), 0.0);
    int n = 0;
    for (const Plot& p : t.plots) n += p.g == g;
    for (int o = 0; o < N; ++o)
      if (t.plots[static_cast<std::size_t>(o)].g == g) x[static_cast<std::size_t>(o)] = 1.0 / n;
    const std::string key = "Mean of Variety " + std::to_string(g) + " =, ";
    const std::size_t at = report.find(key);
    ASSERT_NE(at, std::string::npos) << report;
    const double se = std::stod(report.substr(report.find(", ", at + key.size()) + 2));
    const double want = std::sqrt(model_variance(plain, theta, x));
    EXPECT_NEAR(se, want, 1e-4 * want) << key;
  }
}

TEST_F(SingleTrialTest, TreatmentDesignsReportEveryFixedFactor) {
  TrialFixture t = simulated_trial(3, 1, 3, 2, true, true, 1, 91, 2);
  t.plots.erase(t.plots.begin() + 4);
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  const std::vector<double> want = dense_minque(t, 0);
  const std::vector<std::string> labels = {"", "Var(L)", "Var(GL)", "Var(TL)", "Var(GTL)", "Var(B)", "Var(e)"};
  ASSERT_EQ(want.size(), labels.size());
  double scale = 0.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (std::size_t i = 1; i < want.size(); ++i)
    EXPECT_NEAR(number_after(report, "Estimate of " + labels[i] + " =, "), std::max(0.0, want[i]), 1e-4 * std::fabs(want[i]) + 1e-6 * scale) << labels[i];
  auto mean_of = [&](auto keep) {
    double sum = 0.0;
    int n = 0;
    for (const Plot& p : t.plots)
      if (keep(p)) sum += p.traits[0], ++n;
    return sum / n;
  };
  EXPECT_NEAR(number_after(report, "Mean of Treat 2 =, "), mean_of([](const Plot& p) { return p.t == 2; }), 1e-3);
  EXPECT_NEAR(number_after(report, "Mean of  GT interaction 3 * 1 =, "),
              mean_of([](const Plot& p) { return p.g == 3 && p.t == 1; }), 1e-3);
  EXPECT_NE(report.find("GT 3 * 1, "), std::string::npos);
  EXPECT_NE(report.find(" T 2, "), std::string::npos);
}

TEST_F(SingleTrialTest, AnEmptyFixedLevelPrintsADotAndStaysOutOfTheRanking) {
  // Variety 2 was not grown with treatment 1: the combination level 2 * 1 has no observation.
  TrialFixture t = simulated_trial(3, 1, 3, 2, true, true, 1, 93, 2);
  std::vector<Plot> kept;
  for (const Plot& p : t.plots)
    if (!(p.g == 2 && p.t == 1)) kept.push_back(p);
  t.plots = kept;
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  EXPECT_NE(report.find("Mean of  GT interaction 2 * 1 =, ., .\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("GT 2 * 1, "), std::string::npos);
  // The five combinations with observations are ranked 5 to 1, and variety 2's mean is that of
  // its own observations.
  EXPECT_NE(report.find(" ( 5), GT"), std::string::npos);
  EXPECT_EQ(report.find(" ( 6), GT"), std::string::npos);
  double sum = 0.0;
  int n = 0;
  for (const Plot& p : t.plots)
    if (p.g == 2) sum += read_value(p.traits[0]), ++n;
  EXPECT_NEAR(number_after(report, "Mean of Variety 2 =, "), sum / n, 1e-4 * std::fabs(sum / n));

  // The random-genotype program given the same trial with fixed varieties and treatments prints
  // the empty level's line with a dot and the others over their own observations.
  files(t, 2);
  must_run("trial_varcomp");
  const std::string vfr = read_file(dir_ / "trial.VFR");
  const std::vector<std::vector<int>> levels = fixed_levels(t);
  for (std::size_t e = 0; e < levels.size(); ++e) {
    const std::string key = "Fixed Effect <" + std::to_string(e + 1) + ">, ";
    if (levels[e].empty()) {
      EXPECT_NE(vfr.find(key + ".\n"), std::string::npos) << key;
      continue;
    }
    double level_sum = 0.0;
    for (int o : levels[e]) level_sum += read_value(t.plots[static_cast<std::size_t>(o) - 1].traits[0]);
    const double mean = level_sum / static_cast<double>(levels[e].size());
    EXPECT_NEAR(number_after(vfr, key), mean, 1e-4 * std::fabs(mean)) << key;
  }
  EXPECT_TRUE(levels[3 + 2 + 2].empty());  // combination 2 * 1
}

// The singular value decomposition of X'QX converges with forty fixed varieties (it had stopped
// with "No convergence in 30 SVDCMP iterations" from about 30 on).
TEST_F(SingleTrialTest, FortyVarietiesAreAllRanked) {
  const TrialFixture t = simulated_trial(40, 1, 3, 2, true, true, 1, 95);
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  for (int r = 1; r <= 40; ++r) {
    char rank[16];
    std::snprintf(rank, sizeof rank, " (%2d),  G", r);
    EXPECT_NE(report.find(rank), std::string::npos) << rank;
  }
  // The random-genotype program sweeps the same forty fixed varieties in every jackknife sample.
  files(t, 2);
  must_run("trial_varcomp");
  EXPECT_NE(read_file(dir_ / "trial.VFR").find("Fixed Effect <40>, "), std::string::npos);
}

TEST_F(SingleTrialTest, CheckTransformationMakesTheCheckMeanOneHundred) {
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, true, 1, 41);
  fixed_files(t, 1, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  EXPECT_NEAR(number_after(report, "Mean of Variety 4 =, "), 100.0, 1e-3);
  EXPECT_NE(report.find("\nContrast,  C-value,   S.E.  , Standard Normal z-value\n"), std::string::npos);
}

TEST_F(SingleTrialTest, StabilityOfExactlyLinearVarietiesIsTheirLine) {
  // Cell means a_v + b_v x_e with mean(a) = 0 and mean(b) = 1, so the index is x_e itself.
  TrialFixture t;
  t.G = 3, t.Y = 1, t.L = 4, t.blocks = 1, t.block_factor = false, t.fixed_genotype = true;
  t.trait_names = {"Yield"};
  const double a[] = {0, -2.0, 0.5, 1.5}, b[] = {0, 0.5, 1.25, 1.25}, x[] = {0, 10, 14, 19, 25};
  for (int l = 1; l <= 4; ++l)
    for (int g = 1; g <= 3; ++g) t.plots.push_back(Plot{g, 1, l, 1, 1, {a[g] + b[g] * x[l]}});
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  for (int g = 1; g <= 3; ++g) {
    const std::size_t at = report.find("\n Stability Analysis for Variety " + std::to_string(g) + ":\n");
    ASSERT_NE(at, std::string::npos);
    const std::string section = report.substr(at);
    EXPECT_NEAR(number_after(section, " a = "), a[g], 1e-3) << g;
    EXPECT_NEAR(number_after(section, " b = "), b[g], 1e-4) << g;
    EXPECT_NEAR(number_after(section, " r = "), 1.0, 1e-4) << g;
    EXPECT_NEAR(number_after(section, " b = " ), number_after(section, " b = "), 0.0);
  }
  // Ordered by slope, the steepest last with rank 1; equal slopes in the sort's order.
  EXPECT_NE(report.find("Order by b ( 3),  G 1 ,"), std::string::npos) << report;
}

// Intercept, slope and correlation of y on x by a general least-squares fit: the normal
// equations of the design [1 x - x0] (x0 the first x, so that a level of the values does not make
// them ill-conditioned) solved by the dense inverse, r from the fit's residual sum of squares with
// the slope's sign.
struct LineFit {
  double a = 0, b = 0, r = 0;
};
LineFit least_squares(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  const double x0 = x[0], y0 = y[0];
  Matrix X = zeros(static_cast<int>(n), 2), Y = zeros(static_cast<int>(n), 1);
  for (std::size_t i = 0; i < n; ++i) X[i][0] = 1.0, X[i][1] = x[i] - x0, Y[i][0] = y[i] - y0;
  const Matrix beta = multiply(inverse(multiply(transpose(X), X)), multiply(transpose(X), Y));
  double mean = 0.0, sse = 0.0, sst = 0.0;
  for (double v : y) mean += (v - y0) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    sse += std::pow(y[i] - y0 - beta[0][0] - beta[1][0] * (x[i] - x0), 2);
    sst += std::pow(y[i] - y0 - mean, 2);
  }
  return {y0 + beta[0][0] - beta[1][0] * x0, beta[1][0], std::copysign(std::sqrt(std::max(0.0, 1.0 - sse / sst)), beta[1][0])};
}

// The cell means of trait k times `factor` by environment (year and location) and variety, of the
// values as read.
CellMeans cell_means(const TrialFixture& t, int k, double factor) {
  std::map<int, std::map<int, std::pair<double, int>>> sums;
  for (const Plot& p : t.plots) {
    auto& c = sums[(p.y - 1) * t.L + p.l][p.g];
    c.first += read_value(p.traits[static_cast<std::size_t>(k)]) * factor, ++c.second;
  }
  std::map<int, std::map<int, double>> means;
  for (const auto& [e, cells] : sums)
    for (const auto& [g, c] : cells) means[e][g] = c.first / c.second;
  return means;
}

// The factor of the check transformation of trait k: 100 over the mean of the check variety (the
// last one).
double check_factor(const TrialFixture& t, int k) {
  double sum = 0.0;
  int count = 0;
  for (const Plot& p : t.plots)
    if (p.g == t.G) sum += read_value(p.traits[static_cast<std::size_t>(k)]), ++count;
  return 100.0 * count / sum;
}

// The four numbers of a " a = %g, S.E. = %g, 0.95 C.I. is < %g & %g >" line.
std::vector<double> stability_line(const std::string& section, const std::string& key) {
  const std::size_t at = section.find(key);
  if (at == std::string::npos) return {};
  std::vector<double> v;
  const std::string line = section.substr(at, section.find('\n', at) - at);
  const std::regex number(R"([-+]?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?)");
  for (auto it = std::sregex_iterator(line.begin() + 4, line.end(), number); it != std::sregex_iterator(); ++it)
    if (it->str() != "0.95") v.push_back(std::stod(it->str()));
  return v;
}

// Fisher's z of a correlation and back, in their logarithmic forms.
double fisher_z(double r) { return 0.5 * std::log((1.0 + r) / (1.0 - r)); }
double from_fisher_z(double z) {
  const double e = std::exp(-2.0 * std::fabs(z));
  return std::copysign((1.0 - e) / (1.0 + e), z);
}

// The 0.95 interval of a correlation r with S.E. se on Fisher's z scale: z(r) +- 1.96 se / (1 - r^2)
// (the delta method's S.E. of z), taken back.
std::pair<double, double> fisher_interval(double r, double se) {
  if (se == 0.0 || std::fabs(r) >= 1.0) return {r, r};
  const double h = 1.96 * se / (1.0 - r * r);
  return {from_fisher_z(fisher_z(r) - h), from_fisher_z(fisher_z(r) + h)};
}

// The stability lines of every variety against the least-squares fit of its cell means on the
// environment index (the mean of an environment's cell means): the whole data's a, b and r, with the
// plain S.E. of the delete-one-environment jackknife (pseudo-values n t - (n - 1) t(-i)), the
// interval estimate +- 1.96 S.E. of a and b and the interval of r on Fisher's z scale; `level` is the
// scale of the intercept. A variety in fewer than three environments is not estimable. Returns
// (b, variety) of the estimable varieties.
std::vector<std::pair<double, int>> expect_stability(const std::string& report, const CellMeans& cells, double level,
                                                     StabilityDigits digits) {
  std::map<int, double> index;
  std::set<int> varieties;
  for (const auto& [e, means] : cells) {
    for (const auto& [v, y] : means) index[e] += y / static_cast<double>(means.size()), varieties.insert(v);
  }
  std::vector<std::pair<double, int>> order;
  for (int g : varieties) {
    const std::size_t at = report.find("\n Stability Analysis for Variety " + std::to_string(g) + ":\n");
    EXPECT_NE(at, std::string::npos) << g;
    if (at == std::string::npos) continue;
    const std::string section = report.substr(at + 1, report.find("\n\n", at + 1) - at);
    std::vector<double> x, y;
    for (const auto& [e, means] : cells)
      if (means.count(g)) x.push_back(index[e]), y.push_back(means.at(g));
    if (x.size() < 3) {
      EXPECT_NE(section.find("not estimable"), std::string::npos) << section;
      EXPECT_TRUE(stability_line(section, " b = ").empty()) << section;
      continue;
    }
    const double n = static_cast<double>(x.size());
    const LineFit full = least_squares(x, y);
    std::vector<std::vector<double>> pseudo(3);
    for (std::size_t i = 0; i < x.size(); ++i) {
      std::vector<double> xi = x, yi = y;
      xi.erase(xi.begin() + static_cast<long>(i)), yi.erase(yi.begin() + static_cast<long>(i));
      const LineFit f = least_squares(xi, yi);
      pseudo[0].push_back(n * full.a - (n - 1) * f.a);
      pseudo[1].push_back(n * full.b - (n - 1) * f.b);
      pseudo[2].push_back(n * full.r - (n - 1) * f.r);
    }
    const char* keys[] = {" a = ", " b = ", " r = "};
    const double estimates[] = {full.a, full.b, full.r};
    for (int k = 0; k < 3; ++k) {
      const double estimate = estimates[k];
      const double se = test_support::jackknife_se(pseudo[static_cast<std::size_t>(k)]);
      const std::vector<double> got = stability_line(section, keys[k]);
      EXPECT_EQ(got.size(), 4u) << g << keys[k] << section;
      if (got.size() != 4u) continue;
      const double scale = k == 0 ? level : 1.0;
      if (digits == StabilityDigits::printed) {
        EXPECT_NEAR(got[0], estimate, 1e-5 * std::fabs(estimate) + 1e-6) << "variety " << g << keys[k];
        EXPECT_NEAR(got[1], se, 1e-5 * se + 1e-6) << "variety " << g << keys[k] << "S.E.";
      } else {
        EXPECT_NEAR(got[0], estimate, 2e-4 * std::fabs(estimate) + 2e-4 * scale) << "variety " << g << keys[k];
        EXPECT_NEAR(got[1], se, 1e-3 * se + 1e-4 * scale) << "variety " << g << keys[k] << "S.E.";
      }
      // The bounds from the printed estimate and S.E., with their rounding on top.
      const double printed = 1e-5 * (std::fabs(got[0]) + 1.96 * got[1]);
      const std::pair<double, double> bounds =
          k == 2 ? fisher_interval(got[0], got[1]) : std::make_pair(got[0] - 1.96 * got[1], got[0] + 1.96 * got[1]);
      EXPECT_NEAR(got[2], bounds.first, 1e-4 * std::fabs(got[2]) + printed + 1e-5) << g << keys[k];
      EXPECT_NEAR(got[3], bounds.second, 1e-4 * std::fabs(got[3]) + printed + 1e-5) << g << keys[k];
      if (k == 2) {
        EXPECT_GE(got[2], -1.0) << g;
        EXPECT_LE(got[3], 1.0) << g;
      }
      if (k == 1) order.emplace_back(estimate, g);
    }
  }
  return order;
}

TEST_F(SingleTrialTest, StabilityIsTheLeastSquaresFitOnTheEnvironmentIndexWithItsJackknifeSE) {
  // Six locations, five varieties with their own responses and noise, two blocks; variety 2 has
  // no plot in location 3, variety 1 one block in location 5, variety 4 plots in two locations only;
  // variety 3's cell in location 6 has a negative sum (at level 0) and is present all the same. The
  // same trial with locations a tenth as far apart, and both at a level of 1e5 (environment means
  // close together beside their size), give the fit of their own values to the printed digits.
  for (const double level : {0.0, 1e5})
    for (const double spread : {1.0, 0.1}) {
      SCOPED_TRACE(std::to_string(level) + " " + std::to_string(spread));
      TrialFixture t = simulated_trial(5, 1, 6, 2, true, true, 1, 97);
      const double slope[] = {0, 0.6, 1.4, 1.0, 0.9, 1.8}, env[] = {0, -6, -2.5, 0, 1.5, 4, 7.5};
      std::mt19937 rng(5);
      std::normal_distribution<double> noise(0.0, 0.8);
      std::vector<Plot> kept;
      for (Plot p : t.plots) {
        if ((p.g == 2 && p.l == 3) || (p.g == 1 && p.l == 5 && p.b == 2) || (p.g == 4 && p.l > 2)) continue;
        const double v = 40.0 + 3.0 * p.g + slope[p.g] * spread * env[p.l] + noise(rng);
        p.traits = {std::round((p.g == 3 && p.l == 6 ? -v : v) * 1e4) / 1e4 + level};
        kept.push_back(p);
      }
      t.plots = kept;
      fixed_files(t, 0, 0);
      must_run("trial_single");
      const std::string report = read_file(dir_ / "trial.VAR");
      std::vector<std::pair<double, int>> order =
          expect_stability(report, cell_means(t, 0, 1.0), 40.0 + level, StabilityDigits::printed);
      // The ordered list holds the estimable varieties, the steepest last with rank 1.
      ASSERT_EQ(order.size(), 4u);
      std::sort(order.begin(), order.end());
      std::size_t at = report.find("\nStability in Order for Variety\n");
      ASSERT_NE(at, std::string::npos);
      for (std::size_t r = 0; r < order.size(); ++r) {
        char line[64];
        std::snprintf(line, sizeof line, "Order by b (%2d),  G%2d , ", static_cast<int>(order.size() - r),
                      order[r].second);
        const std::size_t next = report.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << report.substr(at);
        at = next;
      }
      EXPECT_EQ(report.find("G 4 ,", report.find("\nStability in Order for Variety\n")), std::string::npos);
    }
}

TEST_F(SingleTrialTest, TheIntervalOfACorrelationStaysWithinMinusOneAndOne) {
  // Five locations, three varieties close to their lines a_v + b_v x_l: correlations near 1 (and
  // near -1 for variety 3's falling line) whose interval r +- 1.96 S.E. would pass the bound.
  TrialFixture t;
  t.G = 3, t.Y = 1, t.L = 5, t.blocks = 1, t.block_factor = false, t.fixed_genotype = true;
  t.trait_names = {"Yield"};
  const double a[] = {0, -2.0, 0.5, 60.0}, b[] = {0, 0.5, 1.25, -0.9}, x[] = {0, 10, 14, 19, 25, 31};
  const double noise[][6] = {{}, {0, 1.5, -2.0, 1.0, -0.5, 0.0}, {0, 0.0, 0.8, -1.2, 0.4, 0.0}, {0, -3.0, 2.5, 0.5, -2.0, 2.0}};
  for (int l = 1; l <= 5; ++l)
    for (int g = 1; g <= 3; ++g) t.plots.push_back(Plot{g, 1, l, 1, 1, {a[g] + b[g] * x[l] + noise[g][l]}});
  fixed_files(t, 0, 0);
  must_run("trial_single");
  const std::string report = read_file(dir_ / "trial.VAR");
  expect_stability(report, cell_means(t, 0, 1.0), 30.0, StabilityDigits::printed);
  // The figures of the fixture leave the range in the plain form for at least one variety.
  int outside = 0;
  for (int g = 1; g <= 3; ++g) {
    const std::size_t at = report.find("\n Stability Analysis for Variety " + std::to_string(g) + ":\n");
    ASSERT_NE(at, std::string::npos);
    const std::vector<double> r = stability_line(report.substr(at), " r = ");
    ASSERT_EQ(r.size(), 4u) << g;
    outside += std::fabs(r[0]) + 1.96 * r[1] > 1.0;
  }
  EXPECT_GE(outside, 2);
}

// A data file of the Treat layout (variety, year, location, treatment, block, Yield) made into its
// design and trait files by the generator, with the parameter file of trial_single and trial_weighted.
void generated_files(const fs::path& dir, const std::string& records, int ck) {
  write_file(dir / "trial.txt", "Var Year Loca Trt Blk Yield\n" + records);
  write_file(dir / "model1.txt", (dir / "trial.txt").string() + "\n" + std::to_string(ck) + "\n0\n");
  const Result r = run(dir, "gen_trial_factorial");
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST_F(SingleTrialTest, ReportsThatTakePercentagesOfTheCheckNameItsCode) {
  // Varieties coded 5, 9, 12 and 40: the check is variety 40, the last level.
  std::string records;
  const int codes[] = {5, 9, 12, 40};
  for (int l = 1; l <= 2; ++l)
    for (int b = 1; b <= 2; ++b)
      for (int v = 0; v < 4; ++v) {
        char line[80];
        std::snprintf(line, sizeof line, "%d 1 %d 1 %d %.2f\n", codes[v], l, b, 50.0 + 2.0 * v + 1.5 * l + 0.3 * b + 0.1 * ((v * 7 + l * 3 + b) % 5));
        records += line;
      }
  const std::string line =
      " CK Transformation: Every Trait Is a Percentage of the Mean of the Check Variety 40 (the Variety with the "
      "Highest Code).\n";
  struct Case {
    const char* program;
    int ck;
    std::vector<std::string> args;
    const char* report;
    std::string named;  // "" when the report takes no percentages
  };
  const Case cases[] = {
      {"trial_single", 1, {}, "trial.VAR", line},
      {"trial_single", 1, {"c"}, "trial.VAR", "对照品种 40 (代码最大的品种)"},
      {"trial_single", 0, {}, "trial.VAR", ""},
      {"trial_weighted", 0, {}, "trial.COV", line},
      {"trial_weighted", 1, {"c"}, "trial.COV", "对照品种 40 (代码最大的品种)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " CK " + std::to_string(c.ck) + (c.args.empty() ? "" : " c"));
    generated_files(dir_, records, c.ck);
    const Result r = run(dir_, c.program, c.args, "1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir_ / c.report);
    if (c.named.empty()) {
      EXPECT_EQ(report.find("CK Transformation"), std::string::npos) << report;
      continue;
    }
    EXPECT_NE(report.find(c.named), std::string::npos) << report;
    EXPECT_NEAR(number_after(report, "Mean of Variety 40 =, "), 100.0, 1e-3) << report;
  }
  // A check without a sum is refused naming it by its code.
  std::string zero_check;
  std::stringstream in(records);
  for (std::string row; std::getline(in, row);)
    zero_check += row.rfind("40 ", 0) == 0 ? row.substr(0, row.rfind(' ')) + " 0\n" : row + "\n";
  generated_files(dir_, zero_check, 1);
  const Result r = run(dir_, "trial_single");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the check variety 40 has no observations or a sum of 0"), std::string::npos) << r.err;
}

TEST_F(SingleTrialTest, ADesignWithNothingToEstimateIsRefusedAndLeavesEveryFile) {
  // Two records in two blocks of one year and location: with two varieties nothing is left beyond
  // the varieties' means; with one variety one degree of freedom is left for Var(B) + Var(e), but
  // a record per block does not vary beyond the block means: the run goes on and says so.
  struct Case {
    const char* what;
    const char* records;
    bool refused;
  };
  const Case cases[] = {
      {"two varieties", "1 1 1 1 1 5.0\n2 1 1 1 2 6.5\n", true},
      {"one variety", "1 1 1 1 1 5.0\n1 1 1 1 2 6.5\n", false},
  };
  for (const Case& c : cases)
    for (const char* program : {"trial_single", "trial_weighted"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + program);
      generated_files(dir_, c.records, 0);
      const char* report = std::string(program) == "trial_single" ? "trial.VAR" : "trial.COV";
      write_file(dir_ / report, "an earlier report\n");
      const std::string design = read_file(dir_ / "trial.MAT"), traits = read_file(dir_ / "trial.DAT");
      const Result r = run(dir_, program, {}, "1\n");
      if (!c.refused) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file(dir_ / report).find("The trait does not vary beyond the environment means"),
                  std::string::npos);
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Data file " + (dir_ / "trial.txt").string() + ": its 2 record(s) leave 0 degree(s) of "
                           "freedom beyond the fixed effects, and no variance component"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(read_file(dir_ / report), "an earlier report\n");
      EXPECT_EQ(read_file(dir_ / "trial.MAT"), design);
      EXPECT_EQ(read_file(dir_ / "trial.DAT"), traits);
      // Refused before any question is asked.
      EXPECT_EQ(r.err.find("Weight for Trait"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Seting Contrast"), std::string::npos) << r.err;
    }
  // The same two records with the varieties random leave one degree of freedom; fixed, none.
  for (const int genotype : {0, 1}) {
    SCOPED_TRACE("trial_varcomp, genotype " + std::to_string(genotype));
    write_file(dir_ / "trial.txt", std::string("Var Year Loca Trt Blk Yield\n") + cases[0].records);
    write_file(dir_ / "model1.txt", (dir_ / "trial.txt").string() + "\n" + std::to_string(genotype) + "\n1\n0\n");
    ASSERT_EQ(run(dir_, "gen_trial_factorial_rand").status, 0);
    const char* report = genotype == 0 ? "trial.VRR" : "trial.VFR";
    write_file(dir_ / report, "an earlier report\n");
    write_file(dir_ / "MATVQX.var", "earlier records");
    const std::string traits = read_file(dir_ / "trial.DAT");
    const Result r = run(dir_, "trial_varcomp");
    if (genotype == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Data file " + (dir_ / "trial.txt").string() + ": its 2 record(s) leave 0 degree(s)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dir_ / report), "an earlier report\n");
    EXPECT_EQ(read_file(dir_ / "MATVQX.var"), "earlier records");
    EXPECT_EQ(read_file(dir_ / "trial.DAT"), traits);
  }
}

TEST_F(SingleTrialTest, CheckVarietyWithoutASumIsRefused) {
  TrialFixture t = simulated_trial(3, 1, 2, 2, true, true, 1, 43);
  for (Plot& p : t.plots)
    if (p.g == 3) p.traits[0] = 0.0;
  fixed_files(t, 1, 0);
  const Result r = run(dir_, "trial_single");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Trait1"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "trial.VAR"));
}

TEST_F(SingleTrialTest, BadInputsStopWithAMessageAndNoReport) {
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, true, 1, 49);
  const std::string design = fixed_design_text(t);
  const std::string traits = trait_file_bytes(t);
  TrialFixture one = t;  // one variety: a single fixed level
  one.G = 1;
  std::vector<Plot> first;
  for (const Plot& p : t.plots)
    if (p.g == 1) first.push_back(p);
  one.plots = first;
  struct Case {
    const char* what;
    std::string design, traits, parameters_tail;
    const char* message;
  };
  const Case cases[] = {
      {"short design", design.substr(0, design.size() / 2), traits, "0\n0\n", "trial.MAT"},
      {"short trait file", design, traits.substr(0, traits.size() - 8), "0\n0\n", "trial.DAT"},
      {"one fixed level", fixed_design_text(one), trait_file_bytes(one), "0\n0\n", "trial.MAT"},
      {"negative contrast count", design, traits, "0\n-1\n", "model1.txt"},
      {"contrast count missing", design, traits, "0\n", "model1.txt"},
  };
  for (const Case& c : cases)
    for (const char* program : {"trial_single", "trial_weighted"}) {
      write_file(dir_ / "trial.bak", data_text(t));
      write_file(dir_ / "trial.MAT", c.design);
      write_file(dir_ / "trial.DAT", c.traits);
      write_file(dir_ / "model1.txt", (dir_ / "trial.bak").string() + "\n" + c.parameters_tail);
      const Result r = run(dir_, program, {}, "1\n");
      EXPECT_EQ(r.status, 1) << program << ", " << c.what;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << program << ", " << c.what << ": " << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "trial.VAR")) << program << ", " << c.what;
      EXPECT_FALSE(fs::exists(dir_ / "trial.COV")) << program << ", " << c.what;
    }
}

// The section of trait `name` in a trial_single report: from its heading to the next trait's.
std::string single_section(const std::string& report, const std::string& name) {
  const std::string head = "\n\nAnalysis of trait " + name + "\n";
  const std::size_t at = report.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = std::min(report.find("\n\nAnalysis of trait ", at + head.size()), report.find("Time Used", at));
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(SingleTrialTest, ATraitThatDoesNotVaryBeyondTheFixedEffectsAndBlocksIsNotAnalysed) {
  // A treatment trial over years and locations with blocks. Zero and Const are one value, Block a
  // value per block, Combo a value per variety-treatment combination: nothing is left about the
  // varieties, treatments and blocks, so neither program prints a component, mean or regression of
  // them (their estimates would be rounding: 3e-87 and the like).
  TrialFixture t = simulated_trial(3, 2, 2, 2, true, true, 1, 57, 2);
  t.trait_names = {"Trait1", "Zero", "Const", "Block", "Combo"};
  for (Plot& p : t.plots)
    for (double v : {0.0, 60.0, 10.0 * p.y + 3.0 * p.l + p.b, 40.0 + 2.0 * p.g + p.t}) p.traits.push_back(v);
  fixed_files(t, 0, 1);
  Result r = run(dir_, "trial_single", {}, "1 -1 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string single = read_file(dir_ / "trial.VAR");
  const std::string analysed = single_section(single, "Trait1");
  EXPECT_NE(analysed.find("Estimate of Var(e) =, "), std::string::npos) << single;
  EXPECT_NE(analysed.find("Stability in Order"), std::string::npos) << single;
  for (int k = 1; k <= 4; ++k) {
    const std::string& name = t.trait_names[static_cast<std::size_t>(k)];
    const std::string s = single_section(single, name);
    ASSERT_FALSE(s.empty()) << name << single;
    EXPECT_NE(s.find("The trait does not vary beyond the environment means"), std::string::npos) << s;
    for (const char* line : {"Estimate of", "Mean of", "Contrast 1", "Stability", " b = "})
      EXPECT_EQ(s.find(line), std::string::npos) << name << ": " << line << "\n" << s;
    EXPECT_NE(r.err.find("Trait " + std::to_string(k + 1) + " is " + name + ": it does not vary"), std::string::npos)
        << r.err;
  }
  // Weighted: the traits that do not vary have no components and add nothing to the weighted
  // trait's; with weight only on them the weighted trait does not vary either.
  t.trait_names = {"Trait1", "Const", "Block"};
  for (Plot& p : t.plots) p.traits = {p.traits[0], p.traits[2], p.traits[3]};
  fixed_files(t, 0, 0);
  r = run(dir_, "trial_weighted", {}, "0.4\n0.3\n0.3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string weighted = read_file(dir_ / "trial.COV");
  for (const char* head : {"Estimated Var for <Const>", "Estimated Var for <Block>"}) {
    const std::size_t at = weighted.find(head);
    ASSERT_NE(at, std::string::npos) << weighted;
    const std::string s = weighted.substr(at, weighted.find("Estimated", at + 10) - at);
    EXPECT_NE(s.find("The trait does not vary"), std::string::npos) << s;
    EXPECT_EQ(s.find("Estimate for"), std::string::npos) << s;
  }
  for (const char* pair : {"<Trait1> & <Const>\n\n Trait Const does not vary", "<Trait1> & <Block>\n\n Trait Block does not vary",
                           "<Const> & <Block>\n\n Trait Const does not vary"})
    EXPECT_NE(weighted.find(pair), std::string::npos) << pair << "\n" << weighted;
  EXPECT_EQ(weighted.find("Estimate for Cov"), std::string::npos) << weighted;
  const std::string combined = weighted.substr(weighted.find("Analysis for multiple traits:"));
  EXPECT_NE(combined.find("Mean of Variety 3 =, "), std::string::npos) << combined;
  r = run(dir_, "trial_weighted", {}, "0\n0.5\n0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  weighted = read_file(dir_ / "trial.COV");
  const std::string none = weighted.substr(weighted.find("Analysis for multiple traits:"));
  EXPECT_NE(none.find("The trait does not vary"), std::string::npos) << none;
  for (const char* line : {"Mean of", "Cont. ", " b = "}) EXPECT_EQ(none.find(line), std::string::npos) << line << none;
}

TEST_F(SingleTrialTest, StabilityOfAnIndexThatSpreadsOnlyByRoundingIsNotEstimableAtAnyScale) {
  // Four varieties in four locations (two blocks), every value c but for variety 1: c + 2 in
  // block 1 of location 1 and, in the second kind, c + 4 in block 1 of location 2. One odd record:
  // the index is c + 1/4 in location 1 and c elsewhere, so leaving location 1 out leaves an index
  // without spread, and no variety's regression is estimable. Two odd records: the index
  // c + 1/4, c + 1/2, c, c spreads without any location; variety 1's cell means are
  // c + 4 (x - c) exactly, b = 4 and r = 1, and the constant varieties 2 to 4 have b = 0 with
  // S.E. 0, r = 0 and a = c. At c = 5.0 the index's arithmetic is exact; at 3.3 (and the same
  // at 1e-6, written with 7 decimals) it is not, and a regression on its last bits (b = 4, S.E. =
  // 2.25 with one odd record) is not a spread.
  struct Case {
    double c;
    int decimals;
    bool second;
  };
  for (const Case& k : {Case{5.0, 1, false}, Case{3.3, 1, false}, Case{3.3e-6, 7, false}, Case{5e-6, 7, false},
                        Case{3.3, 1, true}, Case{3.3e-6, 7, true}, Case{5.0, 1, true}}) {
    TrialFixture t;
    t.G = 4, t.Y = 1, t.L = 4, t.blocks = 2, t.block_factor = true, t.fixed_genotype = true, t.decimals = k.decimals;
    t.trait_names = {"Yield"};
    const double unit = k.c < 1e-3 ? 1e-6 : 1.0;
    for (int l = 1; l <= 4; ++l)
      for (int b = 1; b <= 2; ++b)
        for (int g = 1; g <= 4; ++g) {
          double v = k.c;
          if (g == 1 && b == 1 && l == 1) v += 2.0 * unit;
          if (k.second && g == 1 && b == 1 && l == 2) v += 4.0 * unit;
          t.plots.push_back(Plot{g, 1, l, b, 1, {v}});
        }
    fixed_files(t, 0, 0);
    must_run("trial_single");
    const std::string report = read_file(dir_ / "trial.VAR");
    const std::string what = "c = " + std::to_string(k.c) + (k.second ? ", two odd records\n" : ", one odd record\n");
    const std::size_t at = report.find("Stability Analysis for Variety\n");
    ASSERT_NE(at, std::string::npos) << what << report;
    const std::string stability = report.substr(at);
    std::size_t not_estimable = 0;
    for (std::size_t p = stability.find("not estimable"); p != std::string::npos; p = stability.find("not estimable", p + 1))
      ++not_estimable;
    if (!k.second) {
      EXPECT_EQ(not_estimable, 4u) << what << stability;
      EXPECT_EQ(stability.find(" b = "), std::string::npos) << what << stability;
      continue;
    }
    EXPECT_EQ(not_estimable, 0u) << what << stability;
    auto variety = [&](int g) {
      const std::size_t from = stability.find("Stability Analysis for Variety " + std::to_string(g) + ":");
      return stability.substr(from, stability.find("\n\n", from + 1) + 1 - from);
    };
    EXPECT_NEAR(number_after(variety(1), " b = "), 4.0, 1e-9) << what << stability;
    EXPECT_NEAR(number_after(variety(1), " r = "), 1.0, 1e-9) << what << stability;
    for (int g : {2, 3, 4}) {
      const std::string s = variety(g);
      EXPECT_NE(s.find(" b = 0, S.E. = 0, 0.95 C.I. is < 0 & 0 >\n"), std::string::npos) << what << s;
      EXPECT_NE(s.find(" r = 0, S.E. = 0, 0.95 C.I. is < 0 & 0 >\n"), std::string::npos) << what << s;
      EXPECT_NEAR(number_after(s, " a = "), k.c, 1e-9 * k.c) << what << s;
      EXPECT_NE(s.find(", S.E. = 0, 0.95"), std::string::npos) << what << s;
    }
  }
}

TEST_F(SingleTrialTest, ContrastAnswersEndingEarlyAreAFailure) {
  const TrialFixture t = simulated_trial(3, 1, 2, 2, true, true, 1, 47);
  fixed_files(t, 0, 1);
  const Result r = run(dir_, "trial_single", {}, "1 -1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "trial.VAR"));
}

// ---- trial_weighted.

// "Mean of Variety g =, mean, se" and the contrast lines of a report's variety section.
std::vector<double> variety_section_numbers(const std::string& report, int G, int K, const std::string& contrast) {
  std::vector<double> v;
  for (int g = 1; g <= G; ++g) {
    const std::string key = "Mean of Variety " + std::to_string(g) + " =, ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return {};
    std::stringstream line(report.substr(at + key.size()));
    double mean = 0, se = 0;
    char comma = 0;
    line >> mean >> comma >> se;
    v.push_back(mean), v.push_back(se);
  }
  for (int c = 1; c <= K; ++c) {
    const std::string key = contrast + " " + std::to_string(c) + ",  ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return {};
    std::stringstream line(report.substr(at + key.size()));
    double C = 0, se = 0, z = 0;
    char comma = 0;
    line >> C >> comma >> se >> comma >> z;
    v.push_back(C), v.push_back(se), v.push_back(z);
  }
  const std::size_t at = report.find(" b = ");
  if (at != std::string::npos) v.push_back(std::stod(report.substr(at + 5)));
  return v;
}

TEST_F(SingleTrialTest, OneTraitOfWeightOneIsTheCheckTransformedSingleTrait) {
  TrialFixture t = simulated_trial(5, 1, 4, 2, true, true, 1, 61);
  t.plots.erase(t.plots.begin() + 3);
  fixed_files(t, 1, 1);
  const std::string contrast = "1 -1 0 1 0\n";
  Result r = run(dir_, "trial_single", {}, contrast);
  ASSERT_EQ(r.status, 0) << r.err;
  r = run(dir_, "trial_weighted", {}, "1\n" + contrast);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq3"));
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq4"));
  const std::vector<double> single = variety_section_numbers(read_file(dir_ / "trial.VAR"), 5, 1, "Contrast");
  const std::vector<double> weighted = variety_section_numbers(read_file(dir_ / "trial.COV"), 5, 1, "Cont.");
  ASSERT_EQ(single.size(), 5u * 2 + 3 + 1);
  ASSERT_EQ(weighted.size(), single.size());
  for (std::size_t i = 0; i < single.size(); ++i)
    EXPECT_NEAR(weighted[i], single[i], 1e-5 * std::fabs(single[i]) + 1e-5) << i;
}

TEST_F(SingleTrialTest, WeightedProgramRebuildsMissingOrForeignHandOverFiles) {
  TrialFixture t = simulated_trial(4, 2, 2, 2, true, true, 2, 71);
  fixed_files(t, 0, 0);
  // Without trial_single before it.
  Result r = run(dir_, "trial_weighted", {}, "0.5\n0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> first = variety_section_numbers(read_file(dir_ / "trial.COV"), 4, 0, "Cont.");
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq3"));
  // Hand-over matrices that earlier versions left, of another design, are not used, and go.
  write_file(dir_ / "matrix.uq3", std::string(64, '\x7f'));
  write_file(dir_ / "matrix.uq4", std::string(64, '\x7f'));
  TrialFixture other = simulated_trial(3, 1, 2, 2, true, true, 1, 72);
  fixed_files(other, 0, 0);
  must_run("trial_single");
  fixed_files(t, 0, 0);
  r = run(dir_, "trial_weighted", {}, "1\n1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> second = variety_section_numbers(read_file(dir_ / "trial.COV"), 4, 0, "Cont.");
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq3"));
  EXPECT_FALSE(fs::exists(dir_ / "matrix.uq4"));
  ASSERT_EQ(first.size(), second.size());
  // Weights 1 and 1 double the weighted trait of 0.5 and 0.5: means and S.E. scale by 2.
  for (std::size_t i = 0; i + 1 < first.size(); ++i) EXPECT_NEAR(second[i], 2 * first[i], 1e-4 * std::fabs(second[i])) << i;
  const std::string report = read_file(dir_ / "trial.COV");
  EXPECT_NE(report.find("<W1>: 1, <W2>: 1, \n\n"), std::string::npos);
  EXPECT_NE(report.find("\n Estimated Cov for <Trait1> & <Trait2>\nEstimate for Cov(Y) =, "), std::string::npos);
}

TEST_F(SingleTrialTest, WeightedComponentsAndStabilityAreTheDoubleComputation) {
  // Two traits of a fixed-variety trial: the pair estimates against the dense MINQUE(1) of the
  // check-transformed traits.
  TrialFixture t = simulated_trial(4, 2, 2, 2, true, true, 2, 73);
  t.plots.erase(t.plots.begin() + 6);
  fixed_files(t, 0, 0);
  Result r = run(dir_, "trial_weighted", {}, "0.5\n0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string report = read_file(dir_ / "trial.COV");
  TrialFixture scaled = t;
  for (int k = 0; k < 2; ++k) {
    double sum = 0.0;
    int count = 0;
    for (const Plot& p : t.plots)
      if (p.g == t.G) sum += p.traits[static_cast<std::size_t>(k)], ++count;
    for (Plot& p : scaled.plots) p.traits[static_cast<std::size_t>(k)] *= 100.0 * count / sum;
  }
  const std::vector<double> cov = dense_fit(scaled, 0, 1).theta;
  const std::vector<std::string> labels = {"", "(Y)", "(L)", "(YL)", "(GY)", "(GL)", "(GYL)", "(B)", "(e)"};
  ASSERT_EQ(cov.size(), labels.size());
  double scale = 0.0;
  for (double c : cov) scale = std::max(scale, std::fabs(c));
  const std::string pair = report.substr(report.find("Estimated Cov for <Trait1> & <Trait2>"));
  for (std::size_t i = 1; i < labels.size(); ++i)
    EXPECT_NEAR(number_after(pair, "Estimate for Cov" + labels[i] + " =, "), cov[i], 1e-5 * std::fabs(cov[i]) + 1e-7 * scale)
        << labels[i];

  // The shipped example with the front end's equal weights: the stability of variety 1, jackknifed
  // over the four year-location environments, against the same computation in double here.
  write_file(dir_ / "trial.txt", read_file(fs::path(VERDANE_EXAMPLES) / "trial.txt"));
  write_file(dir_ / "model1.txt", (dir_ / "trial.txt").string() + "\n0\n0\n");
  must_run("gen_trial_factorial");
  r = run(dir_, "trial_weighted", {}, "0.5\n0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  report = read_file(dir_ / "trial.COV");
  struct Record {
    int variety, year, location;
    double a, b;
  };
  std::vector<Record> rows;
  {
    std::stringstream in(read_file(dir_ / "trial.txt"));
    std::string line;
    std::getline(in, line);
    for (Record x{}; in >> x.variety >> x.year >> x.location;) {
      int treatment = 0, block = 0;
      in >> treatment >> block >> x.a >> x.b;
      rows.push_back(x);
    }
  }
  int G = 0;
  for (const Record& x : rows) G = std::max(G, x.variety);
  double check[2] = {0, 0}, count = 0;
  for (const Record& x : rows)
    if (x.variety == G) check[0] += x.a, check[1] += x.b, ++count;
  std::map<std::pair<int, int>, std::map<int, std::pair<double, int>>> cells;  // environment -> variety -> sum, n
  for (const Record& x : rows) {
    const double y = 0.5 * 100.0 * count / check[0] * x.a + 0.5 * 100.0 * count / check[1] * x.b;
    auto& c = cells[{x.year, x.location}][x.variety];
    c.first += y, ++c.second;
  }
  std::vector<std::pair<double, double>> points;  // (environment index, variety 1's mean)
  for (const auto& [environment, varieties] : cells) {
    double index = 0.0;
    for (const auto& [v, c] : varieties) index += c.first / c.second / static_cast<double>(varieties.size());
    points.emplace_back(index, varieties.at(1).first / varieties.at(1).second);
  }
  auto intercept = [&](int skip) {
    double k = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
      if (i != skip) {
        const auto [x, y] = points[static_cast<std::size_t>(i)];
        k += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
      }
    const double b = (sxy - sx * sy / k) / (sxx - sx * sx / k);
    return sy / k - b * sx / k;
  };
  const int n = static_cast<int>(points.size());
  ASSERT_EQ(n, 4);
  double sum = 0.0, sumsq = 0.0;
  for (int i = 0; i < n; ++i) {
    const double pseudo = n * intercept(-1) - (n - 1) * intercept(i);
    sum += pseudo, sumsq += pseudo * pseudo;
  }
  // The whole data's intercept, with the plain jackknife S.E. of its pseudo-values.
  const double a = intercept(-1), se = std::sqrt((sumsq - sum * sum / n) / (n * (n - 1.0)));
  const std::string section = report.substr(report.find("Stability Analysis for Variety 1:"));
  EXPECT_NEAR(number_after(section, " a = "), a, 1e-5 * std::fabs(a)) << section.substr(0, 200);
  EXPECT_NEAR(number_after(section, "S.E. = "), se, 1e-5 * se) << section.substr(0, 200);
}

TEST_F(SingleTrialTest, WeightedReportLayoutMatchesTheGoldenText) {
  const TrialFixture t = simulated_trial(4, 1, 3, 2, true, true, 2, 81);
  fixed_files(t, 0, 2);
  const Result r = run(dir_, "trial_weighted", {}, "0.7 0.3\n1 1 -1 -1\n0 1 -1 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_golden(dir_, "trial.COV");
  // The golden stability figures: the fit of the weighted sum of the check-transformed traits.
  CellMeans weighted = cell_means(t, 0, 0.7 * check_factor(t, 0));
  for (const auto& [e, means] : cell_means(t, 1, 0.3 * check_factor(t, 1)))
    for (const auto& [g, y] : means) weighted[e][g] += y;
  expect_stability(read_file(dir_ / "trial.COV"), weighted, 100.0);
}

}  // namespace
}  // namespace verdane::trialtest
