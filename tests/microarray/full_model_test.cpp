// The full model on the selected genes of the one-factor set, against a dense double computation
// built here straight from the data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "dense_reference.h"
#include "tests/common/jackknife.h"
#include "test_support.h"
#include "tools/microarray/analysis.h"
#include "tools/microarray/report.h"

using namespace verdane::microarray;
using namespace microarray_test;

namespace {

// Level number of a name within one component, in order of first appearance.
int level_of(std::map<std::string, int>& levels, const std::string& name) {
  return levels.try_emplace(name, static_cast<int>(levels.size())).first->second;
}

// The data text with `shift` added to every value (the last field), written with the value's own
// decimals.
std::string shifted_values(const std::string& text, double shift) {
  std::stringstream in(text);
  std::string line, out;
  std::getline(in, line);
  out = line + "\n";
  while (std::getline(in, line)) {
    const auto tab = line.rfind('\t');
    const std::string value = line.substr(tab + 1);
    const auto point = value.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(value.size() - point - 1);
    char shifted[64];
    std::snprintf(shifted, sizeof shifted, "%.*f", decimals, std::stod(value) + shift);
    out += line.substr(0, tab + 1) + shifted + "\n";
  }
  return out;
}

// P(T > t) for Student's t with df degrees of freedom, by Simpson's rule on a fine grid: below
// |t| = 1 as 1/2 less the integral of the density from 0 to |t|; above it the tail itself, the
// integral of f(|t| / u) |t| / u^2 over u in (0, 1], so that a far tail keeps its digits.
double t_upper_tail_by_integration(int df, double t) {
  const double nu = df;
  const double c = std::exp(std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2)) / std::sqrt(nu * M_PI);
  auto density = [&](double x) { return c * std::pow(1 + x * x / nu, -(nu + 1) / 2); };
  const double a = std::fabs(t);
  const int steps = 200000;
  auto simpson = [&](const std::function<double(double)>& f, double lo, double hi) {
    const double h = (hi - lo) / steps;
    double sum = f(lo) + f(hi);
    for (int k = 1; k < steps; ++k) sum += (k % 2 ? 4 : 2) * f(lo + k * h);
    return sum * h / 3;
  };
  const double tail = a < 1 ? 0.5 - simpson(density, 0, a)
                            : simpson([&](double u) { return u > 0 ? density(a / u) * a / (u * u) : 0.0; }, 0, 1);
  return t >= 0 ? tail : 1 - tail;
}

}  // namespace

// The program runs on the values as written and on the same values plus 1e5; the dense computation
// on the values as written. Only the mean moves, by the constant.
class MicroarrayFullModelAtLevel : public ::testing::TestWithParam<double> {};

TEST_P(MicroarrayFullModelAtLevel, ComponentsGeneEffectsAndPredictionsMatchADenseJackknife) {
  const double shift = GetParam();
  WorkingDirectory dir;
  write_file("one_factor.txt", shifted_values(read_file(fs::path(MICROARRAY_DATA) / "one_factor.txt"), shift));
  MicroarrayParameters p;
  p.data_path = "one_factor.txt";
  p.factors = 1, p.array_effect = 1, p.dye_swap = 2, p.jackknife_kind = 1, p.jackknife_number = 1;
  const Design design = design_for(p);
  MicroarrayData data = read_design(p, design);
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(data, design, level_file);
  Selection selection{{3, 7, 10}, 72};
  const FullModelResult result = run_full_model(p, design, store, data, selection);
  ASSERT_EQ(result.mf, 5);  // A, F1, G x A, G x F1, residual

  // The same model from the text: components array, treat, gene x array, gene x treat.
  Sample whole;
  whole.genes = 3;
  whole.level_of.assign(4, {});
  std::vector<int> array;
  std::map<std::string, int> levels[4], genes{{"g03", 0}, {"g07", 1}, {"g10", 2}};
  std::stringstream text(read_file(fs::path(MICROARRAY_DATA) / "one_factor.txt"));
  std::string line;
  std::getline(text, line);
  while (std::getline(text, line)) {
    std::stringstream fields(line);
    std::string gene, arr, treat, f2, dye, rep;
    double y;
    fields >> gene >> arr >> treat >> f2 >> dye >> rep >> y;
    if (!genes.count(gene)) continue;
    whole.gene.push_back(genes[gene]);
    whole.y.push_back(y);
    array.push_back(level_of(levels[0], arr));
    whole.level_of[0].push_back(array.back());
    whole.level_of[1].push_back(level_of(levels[1], treat));
    whole.level_of[2].push_back(level_of(levels[2], gene + "," + arr));
    whole.level_of[3].push_back(level_of(levels[3], gene + "," + treat));
  }
  whole.n = static_cast<int>(whole.y.size());
  ASSERT_EQ(whole.n, 72);
  for (auto& l : levels) whole.levels.push_back(static_cast<int>(l.size()));
  whole.levels.push_back(whole.n);
  EXPECT_EQ(result.levels, whole.levels);

  // Jackknife by array: sample R leaves out array R.
  const int nb = 4;
  std::vector<std::vector<double>> est, b;
  std::vector<std::vector<std::vector<double>>> raw;  // raw[R][i][level] = (Z_i' Q y)[level]
  for (int r = 0; r <= nb; ++r) {
    Sample s;
    s.genes = 3;
    s.levels = whole.levels;
    s.level_of.assign(4, {});
    for (int k = 0; k < whole.n; ++k) {
      if (r > 0 && array[k] == r - 1) continue;
      s.y.push_back(whole.y[k]);
      s.gene.push_back(whole.gene[k]);
      for (int i = 0; i < 4; ++i) s.level_of[i].push_back(whole.level_of[i][k]);
    }
    s.n = static_cast<int>(s.y.size());
    s.levels[4] = s.n;
    Dense x = zeros(s.n, 3);
    for (int k = 0; k < s.n; ++k) x[k][s.gene[k]] = 1;
    est.push_back(dense_minque(s, x));
    const Dense q = dense_q(s, x, {});
    raw.emplace_back();
    for (int i = 0; i < 4; ++i) {
      std::vector<double> u(s.levels[i], 0.0);
      for (int k = 0; k < s.n; ++k)
        for (int l = 0; l < s.n; ++l) u[s.level_of[i][k]] += q[k][l] * s.y[l];
      raw.back().push_back(u);
    }
    // Gene means; the mean is their plain average and the effects are the deviations from it.
    std::vector<double> sum(3, 0.0), count(3, 0.0);
    for (int k = 0; k < s.n; ++k) sum[s.gene[k]] += s.y[k], count[s.gene[k]] += 1;
    double grand = 0;
    for (int g = 0; g < 3; ++g) grand += sum[g] / count[g] / 3;
    b.push_back({grand});
    for (int g = 0; g < 3; ++g) b.back().push_back(sum[g] / count[g] - grand);
  }
  // Pseudo-values of the estimates as they are; only the printed values treat a negative one as 0.
  std::vector<double> mean(6, 0.0), sum_pseudo(static_cast<std::size_t>(nb), 0.0);
  for (int r = 1; r <= nb; ++r)
    for (int i = 0; i < 5; ++i) mean[i + 1] += (nb * est[0][i] - (nb - 1) * est[r][i]) / nb;
  // Pheno.'s pseudo-values add the components it adds: those printed above 0.
  for (int r = 1; r <= nb; ++r)
    for (int i = 0; i < 5; ++i)
      if (mean[i + 1] > 0.0) sum_pseudo[static_cast<std::size_t>(r) - 1] += nb * est[0][i] - (nb - 1) * est[r][i];
  for (int i = 1; i <= 5; ++i)
    EXPECT_NEAR(result.components.mean[i], mean[i], 1e-7 * std::max(1.0, std::fabs(mean[i]))) << "component " << i;
  // The phenotypic variance printed, and the denominator of every share: the sum of the printed components (one is
  // negative here, printed 0 and adding 0 in every sample), tested against the jackknife S.E. of the sums of
  // the printed components' pseudo-values.
  double printed_total = 0;
  for (int i = 1; i <= 5; ++i) printed_total += std::max(mean[i], 0.0);
  ASSERT_LT(*std::min_element(mean.begin() + 1, mean.end()), 0.0);
  EXPECT_NEAR(result.components.mean[0], printed_total, 1e-7 * printed_total);
  const double pheno_se = verdane::test_support::jackknife_se(sum_pseudo);
  EXPECT_NEAR(result.components.se[0], pheno_se, 1e-7 * pheno_se);
  EXPECT_NEAR(result.components.p[0], verdane::test_support::t_upper_tail(nb - 1, printed_total / pheno_se), 1e-6);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(result.proportions[i], std::max(mean[i], 0.0) / printed_total, 1e-7);
  for (int j = 0; j < 4; ++j) {
    double fixed = 0;
    for (int r = 1; r <= nb; ++r) fixed += (nb * b[0][j] - (nb - 1) * b[r][j]) / nb;
    const double level = j == 0 ? shift : 0.0;  // the mean carries the constant
    EXPECT_NEAR(result.fixed.mean[j] - level, fixed, 1e-7 * std::max(1.0, std::fabs(fixed))) << "fixed effect " << j;
  }
  // Every component stands well clear of what four decimals resolve (a variance of about 1e-8):
  // each is tested, at either level, a negative one too (its one-tailed p lies above 0.5).
  mean[0] = printed_total;
  for (std::size_t c = 0; c < result.components.testable.size(); ++c) {
    ASSERT_GT(std::fabs(mean[c]), 1e-3) << "component " << c;
    EXPECT_TRUE(result.components.testable[c]) << "component " << c;
  }
  // Adjusted predictions: every sample's raw predictions scaled to (levels - 1) times the
  // component's jackknife mean, then the jackknife mean over the samples, matched by level name.
  for (int i = 0; i < 4; ++i) {
    const int count = whole.levels[i];
    std::vector<double> predicted(count, 0.0);
    std::vector<std::vector<double>> scaled(nb + 1);
    for (int r = 0; r <= nb; ++r) {
      double ss = 0;
      for (double u : raw[r][i]) ss += u * u;
      const double factor = ss > 0 && mean[i + 1] > 0 ? std::sqrt((count - 1) * mean[i + 1] / ss) : 0.0;
      for (double u : raw[r][i]) scaled[r].push_back(u * factor);
    }
    for (int r = 1; r <= nb; ++r)
      for (int j = 0; j < count; ++j) predicted[j] += (nb * scaled[0][j] - (nb - 1) * scaled[r][j]) / nb;
    for (const auto& [name, j] : levels[i]) {
      const auto& names = result.component_levels[i].names;
      const auto at = std::find(names.begin(), names.end(), name);
      ASSERT_NE(at, names.end()) << name;
      EXPECT_NEAR(result.predictions[i].mean[at - names.begin()], predicted[j],
                  1e-7 * std::max(1.0, std::fabs(predicted[j])))
          << "prediction " << name;
    }
  }
  EXPECT_EQ(result.gene_names, (std::vector<std::string>{"g03", "g07", "g10"}));
  EXPECT_EQ(result.component_levels[3].names[0], "g03,ctl");
}

INSTANTIATE_TEST_SUITE_P(ValuesAsWrittenAndPlus1e5, MicroarrayFullModelAtLevel, ::testing::Values(0.0, 1e5));

namespace {

// One gene on 8 arrays, two treatments: array a carries treatment 1 in channel 1 and treatment 2 in
// channel 2 (the two levels of a component), values with array and treatment effects and noise.
std::string two_treatment_gene(unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  std::ostringstream text;
  text.precision(9);
  text << "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  for (int a = 1; a <= 8; ++a) {
    const double array = 0.7 * normal(rng);
    for (int t = 1; t <= 2; ++t)
      for (int rep = 1; rep <= 2; ++rep)
        text << "g1\tarr" << a << "\tt" << t << "\t1\t1\t" << rep << "\t"
             << 8 + array + (t == 1 ? -1.5 : 1.5) + 0.3 * normal(rng) << "\n";
  }
  return text.str();
}

}  // namespace

TEST(MicroarrayFullModel, EstimatesExactInExactArithmeticAreNotTested) {
  // The only selected gene has effect 0 in every sample, and the predictions of a two-level
  // component are +c and -c in every sample: their jackknife spread is rounding noise, which must
  // not come out as "***".
  WorkingDirectory dir;
  write_file("two.txt", two_treatment_gene(17));
  MicroarrayParameters p;
  p.data_path = "two.txt";
  p.factors = 1, p.array_effect = 1, p.dye_swap = 2, p.jackknife_kind = 1, p.jackknife_number = 1;
  p.single_gene_level = 0.01f;
  const Design design = design_for(p);
  MicroarrayData data = read_design(p, design);
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(data, design, level_file);
  const FullModelResult result = run_full_model(p, design, store, data, Selection{{1}, 32});
  EXPECT_NEAR(result.fixed.mean[1], 0, 1e-9);
  EXPECT_FALSE(result.fixed.testable[1]);
  EXPECT_EQ(result.fixed.p[1], 1);
  EXPECT_TRUE(result.fixed.testable[0]);  // the mean is estimated with real spread
  ASSERT_EQ(result.levels[1], 2);         // the treatment component
  for (int j = 0; j < 2; ++j) {
    EXPECT_FALSE(result.predictions[1].testable[j]) << "treatment level " << j;
    EXPECT_EQ(result.predictions[1].p[j], 1);
  }
  EXPECT_NEAR(result.predictions[1].mean[0], -result.predictions[1].mean[1], 1e-9);
  // With one gene the treatment and the gene x treatment interaction have the same columns: the
  // report names them and predicts neither.
  EXPECT_TRUE(result.confounding.is_confounded(2));
  EXPECT_TRUE(result.confounding.is_confounded(4));
  write_results(p, design, data.header, &result, 0);
  const std::string report = read_file("two.mout");
  EXPECT_NE(report.find("\nTreat\tconfounded\t\t\t\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("\nTreat[t1]\t"), std::string::npos) << report;
  EXPECT_NE(report.find("Random Effect is Treat effect\nNot Predicted: Confounded Component."), std::string::npos)
      << report;
  // The sum of the confounded pair is tested in the table whose header names a one-tailed test:
  // its p is P(T > estimate / S.E.) on samples - 1 degrees of freedom, by integration of the
  // t density here.
  const auto sum_at = report.find("\nSum(");
  ASSERT_NE(sum_at, std::string::npos) << report;
  std::istringstream sum_line(report.substr(report.find('\t', sum_at) + 1));
  double sum_value = 0, sum_se = 0, sum_p = 0;
  ASSERT_TRUE(sum_line >> sum_value >> sum_se >> sum_p) << report.substr(sum_at, 200);
  ASSERT_GT(sum_se, 0);
  const double one_tailed = t_upper_tail_by_integration(result.samples - 1, sum_value / sum_se);
  EXPECT_NEAR(sum_p, one_tailed, 1e-4 * one_tailed + 1e-6) << report.substr(sum_at, 200);
  // The fixed effects are tested both ways, and their header says so: the mean's p is
  // 2 P(T > |estimate / S.E.|).
  const auto fixed_at = report.find("fixed effect : LSE method\n");
  ASSERT_NE(fixed_at, std::string::npos) << report;
  const auto header_end = report.find('\n', fixed_at + 26);
  EXPECT_NE(report.substr(fixed_at, header_end - fixed_at).find("P-value for Two-tail t-test"), std::string::npos);
  std::istringstream mean_line(report.substr(report.find("\nmean\t", fixed_at) + 6));
  double mean_value = 0, mean_se = 0, mean_p = 0;
  ASSERT_TRUE(mean_line >> mean_value >> mean_se >> mean_p);
  const double two_tailed = 2 * t_upper_tail_by_integration(result.samples - 1, std::fabs(mean_value / mean_se));
  EXPECT_NEAR(mean_p, two_tailed, 1e-4 * two_tailed);
  for (const char* level : {"\ng1\t"}) {
    const auto at = report.find(level);
    ASSERT_NE(at, std::string::npos);
    const auto start = report[at] == '\n' ? at + 1 : at;
    const std::string line = report.substr(start, report.find('\n', start) - start);
    EXPECT_NE(line.find("not testable"), std::string::npos) << line;
  }
}
