// Facts about the seed analysis programs: the component rules of seed designs, and the programs
// run as built on design fixtures in fresh working directories: whole-data estimates against a
// dense double-precision MINQUE(1), jackknife statistics against the hand-over records, and the
// refusal of bad inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/seed/components.h"
#include "tests/common/dense.h"
#include "tests/common/files.h"
#include "tests/common/jackknife.h"
#include "tests/common/reports.h"
#include "tests/common/run.h"
#include "tests/common/dense_pair.h"
#include "tests/seed/fixture.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using namespace seedtest;

using Result = test_support::RunResult;
using test_support::read_file;
using test_support::read_floats;
using test_support::jackknife_se;
using test_support::t_test_p;

// Runs bin/<program> in dir with the arguments, stdin from `input`; captures both streams.
Result run(const fs::path& dir, const std::string& program, std::vector<std::string> args = {},
           const std::string& input = "") {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, args, dir, input);
}

fs::path fresh_dir(const std::string& name) { return test_support::make_temp_dir("verdane_seed_" + name + "_"); }

// ---- Component rules.

TEST(SeedComponents, ThreePartWithCytoplasmOverEnvironments) {
  // Ao Do Ae De C Am Dm, their environment versions, block: F = 15.
  std::vector<int> L = {3, 6, 3, 6, 3, 3, 6, 6, 12, 6, 12, 6, 6, 12, 4};
  const seed::SeedComponents c = seed::seed_components(levels_design(L, 2, 1, 1), 1, {}, 0, "x");
  EXPECT_EQ(c.m, 28);
  EXPECT_EQ(c.C, 12);
  const std::vector<std::pair<int, int>> tail = {{8, 10}, {9, 11}, {8, 13}, {9, 14}, {10, 13}, {11, 14}};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.pairs[static_cast<std::size_t>(7 + k)], tail[static_cast<std::size_t>(k)]);
  const float s[] = {2.0f, 0.375f, 4.5f, 3.0f, 1.0f, 2.0f, 1.0f};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(c.s[static_cast<std::size_t>(i + 1)], s[i]) << i;
    EXPECT_EQ(c.s[static_cast<std::size_t>(i + 8)], s[i]) << i;
  }
  EXPECT_EQ(c.s[15], 0.0f);
  const float cov[] = {3.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c.s[static_cast<std::size_t>(16 + i)], cov[i]);
    EXPECT_EQ(c.s[static_cast<std::size_t>(22 + i)], cov[i]);
  }
  EXPECT_EQ(c.label[5].en, "Cytoplasm");
  EXPECT_EQ(c.label[12].en, "Cytoplasm Dom. X Env.");
  EXPECT_EQ(c.label[15].en, "Block");
  EXPECT_EQ(c.label[28].en, " Residual");
  EXPECT_EQ(c.label[22].en, "AoE.AeE");
  const std::vector<std::string> types = {"Total", "O", "Em", "C", "M"};
  EXPECT_EQ(c.heterosis_types, types);
}

TEST(SeedComponents, LabelStylesOfTheCellAndVarianceProgramsAndCovarianceFlagZero) {
  std::vector<int> L = {3, 6, 3, 6, 3, 3, 6, 6, 12, 6, 12, 6, 6, 12, 4};
  const seed::SeedComponents cell = seed::seed_components(levels_design(L, 2, 1, 1), 1, {true, true, false}, 0, "x");
  EXPECT_EQ(cell.label[8].en, "Embryo Add.\u00d7Env.");
  EXPECT_EQ(cell.label[8].zh, "胚加性\u00d7环境");
  EXPECT_EQ(cell.label[22].en, " AoE.AeE");
  EXPECT_EQ(cell.short_name[22], "AoE.AeE");
  EXPECT_EQ(cell.heterosis_types.front(), "O");
  const seed::SeedComponents none = seed::seed_components(levels_design(L, 2, 1, 1), 0, {}, 0, "x");
  EXPECT_EQ(none.C, 0);
  EXPECT_EQ(none.m, 16);
}

TEST(SeedComponents, DirectMaternalSexLinkageTriploidAndEmbryoEndosperm) {
  // Direct-maternal with code 1, component 3 with more levels than component 1: sex-linkage.
  const seed::SeedComponents ls = seed::seed_components(levels_design({3, 6, 6, 3, 6, 4}, 1, 1, 1), 0, {}, 0, "x");
  EXPECT_EQ(ls.label[3].en, "Sex-Linkage ");
  EXPECT_EQ(ls.s[2], 1.0f);
  EXPECT_EQ(ls.s[4], 4.0f);
  EXPECT_EQ(ls.label[6].en, "Block ");
  // Observation 1 with coefficient 3 in component 1: triploid type 1.
  const seed::SeedComponents tri =
      seed::seed_components(levels_design({3, 6, 3, 3, 6, 4}, 1, 1, 1, 3.0f), 1, {}, 0, "x");
  EXPECT_EQ(tri.triploid, 1);
  EXPECT_EQ(tri.s[1], 4.5f);
  EXPECT_EQ(tri.s[2], 3.0f);
  EXPECT_EQ(tri.s[tri.m - 2], 3.0f);
  EXPECT_EQ(tri.s[tri.m - 1], 1.0f);
  // GoGe (model code 2), two environments: embryo and endosperm labels and multipliers.
  const seed::SeedComponents ee =
      seed::seed_components(levels_design({3, 6, 3, 6, 6, 12, 6, 12, 4}, 2, 2, 1), 1, {}, 1, "x");
  EXPECT_EQ(ee.label[3].zh, "Endosperm Add.");
  EXPECT_EQ(ee.short_name[7], "AeE");
  const float s[] = {2.0f, 0.375f, 4.5f, 3.0f, 2.0f, 0.375f, 4.5f, 3.0f, 0.0f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ee.s[static_cast<std::size_t>(i + 1)], s[i]) << i;
  EXPECT_EQ(ee.pairs[1], (std::pair<int, int>{1, 3}));
  EXPECT_EQ(ee.pairs[3], (std::pair<int, int>{5, 7}));
  EXPECT_EQ(ee.label[10].en, "A.Am");
  const std::vector<std::string> types = {"Total", "O", "Em"};
  EXPECT_EQ(ee.heterosis_types, types);
}

// ---- Programs.

// The estimates after the raw-data zero rules (negative variances 0, covariances of a zero
// variance 0, a zero residual a twentieth of the sum).
std::vector<double> zero_rules(std::vector<double> t, int F, const std::vector<std::pair<int, int>>& pairs,
                               bool keep_negatives) {
  const int m = static_cast<int>(t.size()) - 1;
  for (int i = 1; i <= F; ++i)
    if (!keep_negatives && t[static_cast<std::size_t>(i)] < 0) t[static_cast<std::size_t>(i)] = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (t[static_cast<std::size_t>(pairs[k].first)] == 0 || t[static_cast<std::size_t>(pairs[k].second)] == 0)
      t[F + 1 + k] = 0;
  (void)m;
  return t;
}

void expect_close(const std::vector<double>& expected, const std::vector<float>& actual, std::size_t offset,
                  const std::string& what, double tolerance = 1e-4) {
  double scale = 0.0;
  for (std::size_t i = 1; i < expected.size(); ++i) scale = std::max(scale, std::fabs(expected[i]));
  for (std::size_t i = 1; i < expected.size(); ++i) {
    const double e = expected[i], a = actual[offset + i];
    EXPECT_NEAR(a, e, tolerance * std::max(std::fabs(e), 1e-2 * scale)) << what << " component " << i;
  }
}

struct ModelCase {
  const char* name;
  std::vector<Comp> model;
  int code;
  int covariance;
  std::vector<std::pair<int, int>> pairs;
  double tolerance;
};

const ModelCase model_cases[] = {
    // The estimates are computed in double; the hand-over records hold them as 4-byte floats.
    {"GoCGm2n_cov", {Ao, Do, Cy, Am, Dm}, 1, 1, {{1, 4}, {2, 5}}, 1e-5},
    {"GoGe", {Ao, Do, Ae, De}, 2, 0, {}, 1e-5},
    // Six components whose embryo and maternal columns are nearly collinear in this design.
    {"GoGeGm", {Ao, Do, Ae, De, Am, Dm}, 0, 0, {}, 1e-5},
};

std::vector<double> report_row(const std::string& report, const std::string& label);

// The whole-data estimates [1..m] of a trait and the p-values of the variance-ratio test of every
// random factor of the design (MINQUE(1), the environments fixed, the covariance pairs in the
// model), computed densely over the records: p[f].
struct DenseTrait {
  std::vector<double> y, theta, p;
};
DenseTrait dense_trait(const test_support::DenseMinque& minque, const std::vector<double>& y) {
  DenseTrait out;
  out.y = y;
  out.theta = minque.estimates(y);
  out.theta.insert(out.theta.begin(), 0.0);
  for (int f = 0; f < minque.factors(); ++f) out.p.push_back(test_support::ratio_p(minque.ratio(y, f)));
  return out;
}

TEST(SeedVariancePrograms, WholeDataComponentsAgreeWithDenseMinque) {
  for (const ModelCase& mc : model_cases) {
    // One fixture and one dense computation for both programs: the raw and the cell program
    // estimate and test the whole data alike.
    const Fixture fx = build_fixture(diallel_records(4, 1, 2, 2, 7, 4), mc.model, mc.code, 2);
    const int F = fx.design.components;
    const int m = F + static_cast<int>(mc.pairs.size()) + 1;
    const int N = fx.design.records;
    const test_support::DenseMinque minque = dense_seed_minque(fx.design, mc.pairs);
    std::vector<DenseTrait> dense;
    for (int t = 0; t < 2; ++t) {
      std::vector<double> y;
      for (const Record& r : fx.records) y.push_back(r.y[static_cast<std::size_t>(t)]);
      dense.push_back(dense_trait(minque, y));
    }
    const seed::SeedComponents c = seed::seed_components(fx.design, mc.covariance, {}, 0, "fixture");
    for (const char* program : {"fit_var_seed_raw", "fit_var_seed_cell"}) {
      SCOPED_TRACE(std::string(mc.name) + " " + program);
      const bool cell = std::string(program) == "fit_var_seed_cell";
      const fs::path dir = fresh_dir(std::string("dense_") + mc.name + (cell ? "_cell" : "_raw"));
      write_fixture(dir, fx, 8, 0, mc.covariance);
      const Result r = run(dir, program);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_TRUE(fs::exists(dir / "seed.VAR"));
      const std::vector<float> records = read_floats(dir / (cell ? "MATVQX.var" : "MATRIX.VAR"));
      const int samples = cell ? N / 8 : 2;
      ASSERT_EQ(static_cast<int>(records.size()), 2 * (samples + 1) * (m + 1));
      const std::string report = read_file(dir / "seed.VAR");
      std::size_t section = 0;
      for (int t = 0; t < 2; ++t) {
        const std::vector<double> theta = zero_rules(dense[static_cast<std::size_t>(t)].theta, F, mc.pairs, cell);
        const std::size_t record = cell ? static_cast<std::size_t>(t) : static_cast<std::size_t>(t) * (samples + 1);
        expect_close(theta, records, record * static_cast<std::size_t>(m + 1), "trait " + std::to_string(t + 1),
                     mc.tolerance);
        // The rows of the variance components (in order, those with a multiplier) print the p-value
        // of their variance-ratio test, computed densely over the records.
        section = report.find("Var Comp, Estimate,  S. E. , P-value of the variance-ratio test", section + 1);
        ASSERT_NE(section, std::string::npos);
        std::istringstream rows(report.substr(report.find('\n', section) + 1,
                                              report.find("\n\n", section) - report.find('\n', section) - 1));
        const std::vector<double>& p = dense[static_cast<std::size_t>(t)].p;
        std::map<int, std::vector<double>> component_row;
        std::map<int, double> printed;  // every row's printed value, covariances too
        int compared = 0;
        for (int i = 1; i < m; ++i) {
          if (c.s[static_cast<std::size_t>(i)] == 0.0f) continue;
          std::string line;
          ASSERT_TRUE(std::getline(rows, line)) << i;
          const std::vector<double> row = report_row(line, line.substr(0, line.find(", ")));
          printed[i] = row.empty() ? 0.0 : row[0];
          if (i > F) continue;  // a covariance pair: its own test
          component_row[i] = row;
          if (row.size() < 4) continue;  // not tested
          const double want = p[static_cast<std::size_t>(i) - 1];
          // p-values are printed to three significant digits and marked as printed.
          EXPECT_NEAR(row[2], want, test_support::printed_p_tolerance(row[2], want, 3)) << line;
          const std::string mark = " " + test_support::mark_of(row[2]);
          const std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
          EXPECT_EQ(trimmed.substr(trimmed.size() - std::min(trimmed.size(), mark.size())), mark) << line;
          ++compared;
        }
        EXPECT_GE(compared, 2);
        // The heritabilities print the variance-ratio p-value of their numerator's sum of printed
        // lines (the factor, the additive factor it closes a pair with and the covariance pairs that
        // hold the factor, with their multipliers, each where its row prints a value: a row printed
        // 0 adds 0 to the test; where none does, the variances printed 0 with a test, estimated below
        // 0); both programs share that step, checked on the first trait of the raw one (the dense
        // test of every sum takes long in the sanitizer build).
        if (cell || t > 0) continue;
        std::vector<double> hp;
        std::vector<std::vector<int>> tested_rows;
        for (int j = 1; j <= c.g; ++j) {
          std::vector<std::pair<int, std::size_t>> named = {{j, static_cast<std::size_t>(j) - 1}};
          if (c.closes_pair(j)) named.push_back({j - 1, static_cast<std::size_t>(j) - 2});
          for (std::size_t k = 0; k < mc.pairs.size(); ++k)
            if (mc.pairs[k].first == j || mc.pairs[k].second == j)
              named.push_back({F + 1 + static_cast<int>(k), static_cast<std::size_t>(F) + k});
          std::vector<double> w(static_cast<std::size_t>(minque.components()), 0.0);
          std::vector<int> tested;
          for (const auto& [i, at] : named)
            if (printed.count(i) > 0 && printed[i] != 0.0) tested.push_back(i), w[at] = c.s[static_cast<std::size_t>(i)];
          if (tested.empty())
            for (const auto& [i, at] : named)
              if (i <= F && component_row.count(i) > 0 && component_row[i].size() >= 4)
                tested.push_back(i), w[at] = c.s[static_cast<std::size_t>(i)];
          hp.push_back(tested.empty() ? -1.0 : test_support::ratio_p(minque.sum_ratio(dense[static_cast<std::size_t>(t)].y, w)));
          tested_rows.push_back(tested);
        }
        const std::size_t heritability = report.find("\nHeritability, ", section);
        ASSERT_NE(heritability, std::string::npos);
        std::istringstream h_rows(report.substr(report.find('\n', heritability + 1) + 1));
        int h_compared = 0;
        for (int j = 1; j <= c.g; ++j) {
          std::string line;
          ASSERT_TRUE(std::getline(h_rows, line)) << j;
          ASSERT_NE(line.find("Heritability"), std::string::npos) << line;
          const std::vector<double> row = report_row(line, line.substr(0, line.find(", ")));
          // A heritability of one tested row prints that row's test, also where its estimate is
          // negative and shown as 0.
          const std::vector<int>& tested = tested_rows[static_cast<std::size_t>(j) - 1];
          if (tested.empty()) EXPECT_LT(row.size(), 3u) << line;
          if (tested.size() == 1 && component_row.count(tested[0]) > 0) {
            const std::vector<double>& component = component_row[tested[0]];
            EXPECT_EQ(row.size() >= 3, component.size() >= 4) << line;
            if (row.size() >= 3 && component.size() >= 4) EXPECT_EQ(row[2], component[2]) << line;
          }
          if (row.size() < 3) continue;  // not tested
          const double want = hp[static_cast<std::size_t>(j) - 1];
          EXPECT_NEAR(row[2], want, 6e-3 * want + 1e-6) << line;
          ++h_compared;
        }
        EXPECT_GE(h_compared, 1);
      }
      fs::remove_all(dir);
    }
  }
}

// The rows of the report whose first field is `label`: the numbers after it.
std::vector<double> report_row(const std::string& report, const std::string& label) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label + ", ", 0) != 0) continue;
    std::vector<double> values;
    std::size_t at = label.size() + 2;
    while (at < line.size()) {
      const std::size_t end = line.find(", ", at);
      const std::string field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const std::string number = field.empty() || field[0] != '/' ? field : field.substr(1);
      char* stop = nullptr;
      const double v = std::strtod(number.c_str(), &stop);
      if (stop != number.c_str()) values.push_back(v);
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return values;
  }
  return {};
}

TEST(SeedVariancePrograms, JackknifeStatisticsFollowFromTheHandOverRecords) {
  const fs::path dir = fresh_dir("jackknife");
  const Fixture fx = build_fixture(diallel_records(4, 1, 4, 1, 11, 4), {Ao, Do, Cy, Am, Dm}, 1, 1);
  write_fixture(dir, fx, 8, 1, 1);
  const Result r = run(dir, "fit_var_seed_raw");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.VAR");
  const seed::SeedComponents c = seed::seed_components(fx.design, 1, {false, true, true}, 0, "fixture");
  const int m = c.m, n = 4;
  const std::vector<float> records = read_floats(dir / "MATRIX.VAR");
  ASSERT_EQ(static_cast<int>(records.size()), (n + 1) * (m + 1));
  auto est = [&](int s, int i) { return static_cast<double>(records[static_cast<std::size_t>(s * (m + 1) + i)]); };
  double v = 0.0;
  std::vector<double> printed(static_cast<std::size_t>(m) + 1, 0.0);
  int rows = 0;
  for (int i = 1; i <= m; ++i) {
    const double s = c.s[static_cast<std::size_t>(i)];
    if (s == 0.0) continue;
    const double whole = n * est(0, i) * s;
    // The hand-over records keep the raw-data zero rules, the jackknife takes the estimates as
    // estimated: the pseudo-values follow from the records where no run's record was set to 0.
    bool ruled = false;
    for (int k = 0; k <= n; ++k) ruled = ruled || est(k, i) == 0.0;
    double sum = 0.0, sumsq = 0.0;
    for (int k = 1; k <= n; ++k) {
      const double b = whole - (n - 1) * est(k, i) * s;  // as it is
      sum += b;
      sumsq += b * b;
    }
    double f = whole / n;
    // The S.E. beside the estimate: the plain jackknife S.E. of the pseudo-values.
    const double mean = sum / n;
    const double var = (sumsq - mean * sum) / (n * (n - 1.0));
    if (c.is_covariance(i)) {
      const auto [a, b] = c.pair_of(i);
      if (printed[static_cast<std::size_t>(a)] == 0 || printed[static_cast<std::size_t>(b)] == 0) f = 0;
      v += f;
    }
    printed[static_cast<std::size_t>(i)] = f;
    v += f;
    const std::vector<double> row = report_row(report, c.label[static_cast<std::size_t>(i)].en);
    ASSERT_GE(row.size(), 2u) << c.label[static_cast<std::size_t>(i)].en;
    EXPECT_NEAR(row[0], f, 1e-5 * std::max(1.0, std::fabs(f))) << i;
    if (var > 0 && row.size() >= 4 && !ruled) {
      ++rows;
      EXPECT_NEAR(row[1], std::sqrt(var), 1e-4 * std::sqrt(var)) << i;
      EXPECT_EQ(row[3], s) << i;
    }
  }
  EXPECT_GT(rows, 3);
  const std::vector<double> pheno = report_row(report, "Var(Phenotype)");
  ASSERT_FALSE(pheno.empty());
  EXPECT_NEAR(pheno[0], v, 1e-4 * std::fabs(v));
  fs::remove_all(dir);
}

TEST(SeedVariancePrograms, OneEnvironmentAndTwoEnvironmentsReportTheirSections) {
  const fs::path dir = fresh_dir("sections");
  const Fixture fx = build_fixture(diallel_records(3, 2, 2, 1, 5, 2), {Ao, Do, Ae, De}, 2, 1);
  write_fixture(dir, fx, 6, 0, 0);
  for (const char* program : {"fit_var_seed_raw", "fit_var_seed_cell"}) {
    const Result r = run(dir, program, {"c"});
    ASSERT_EQ(r.status, 0) << program << r.err;
    const std::string report = read_file(dir / "seed.VAR");
    EXPECT_NE(report.find("遗传分析的性状是Trait1"), std::string::npos) << program;
    EXPECT_NE(report.find("<8>: 遗传效应是 Endosperm Dom."), std::string::npos) << program;
    EXPECT_NE(report.find(" in E2, "), std::string::npos) << program;
    EXPECT_NE(report.find("Do1*2, "), std::string::npos) << program;
    EXPECT_EQ(report.find("nan"), std::string::npos) << program;
    EXPECT_EQ(report.find("inf"), std::string::npos) << program;
  }
  EXPECT_TRUE(fs::exists(dir / "MATVQX.var"));
  EXPECT_FALSE(fs::exists(dir / "MATVQX.pre"));
  EXPECT_FALSE(fs::exists(dir / "MATVQX.uq2"));
  // The set-ups are made in memory for every run; none is stored.
  EXPECT_TRUE(fs::exists(dir / "MATRIX.VAR"));
  EXPECT_FALSE(fs::exists(dir / "MATRIX.UQ5"));
  fs::remove_all(dir);
}

// A run that fails after its hand-over records are complete (its report cannot take the place of
// a directory) leaves neither the records nor their identification for the next program.
TEST(SeedVariancePrograms, ARunWhoseReportFailsLeavesNoHandOverRecords) {
  const fs::path dir = fresh_dir("handover");
  const Fixture fx = build_fixture(diallel_records(3, 2, 2, 1, 5, 2), {Ao, Do, Ae, De}, 2, 1);
  write_fixture(dir, fx, 6, 0, 0);
  struct Case {
    const char* program;
    const char* records;
  };
  for (const Case& c : {Case{"fit_var_seed_raw", "MATRIX.VAR"}, Case{"fit_var_seed_cell", "MATVQX.var"}}) {
    SCOPED_TRACE(c.program);
    fs::create_directories(dir / "seed.VAR" / "keep");
    const Result r = run(dir, c.program, {});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("seed.VAR"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / c.records));
    EXPECT_FALSE(fs::exists(dir / (std::string(c.records) + ".id")));
    fs::remove_all(dir / "seed.VAR");
  }
  fs::remove_all(dir);
}

struct BadCase {
  const char* name;
  const char* program;
  const char* message;
  std::function<void(const fs::path&, Fixture&)> spoil;  // after the fixture is written
};

TEST(SeedVariancePrograms, BadInputsExitOneWithAMessageAndNoReport) {
  const std::vector<BadCase> cases = {
      {"jackknife number 0", "fit_var_seed_cell", "jackknife number 0",
       [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 0, 0, 0); }},
      {"more cells than a group", "fit_var_seed_cell", "jackknife samples",
       [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 1000, 0, 0); }},
      {"one block", "fit_var_seed_raw", "holds one block: every record is of block 1",
       [](const fs::path& d, Fixture& fx) {
         for (Record& r : fx.records) r.block = 1;
         fx = build_fixture(fx.records, {Ao, Do, Ae, De}, 2, 1);
         write_fixture(d, fx, 4, 0, 0);
       }},
      {"short data file", "fit_var_seed_raw", "is missing",
       [](const fs::path& d, Fixture& fx) {
         Fixture shorter = fx;
         shorter.records.pop_back();
         std::ofstream(d / "seed.txt", std::ios::binary) << data_text(shorter);
       }},
      {"missing design file", "fit_var_seed_cell", "Can't Open *.mat File",
       [](const fs::path& d, Fixture&) { fs::remove(d / "seed.MAT"); }},
      {"no trait", "fit_var_seed_raw", "declares no trait",
       [](const fs::path& d, Fixture& fx) {
         fx.design.traits = 0;
         std::ofstream(d / "seed.MAT", std::ios::binary) << design_file_text(fx.design);
       }},
      {"covariance of unequal levels", "fit_var_seed_raw", "cannot be paired",
       [](const fs::path& d, Fixture& fx) {
         // Parents and F1 seeds only: the maternal dominance keeps no cross level.
         std::vector<Record> kept;
         for (const Record& r : fx.records)
           if (r.code <= 1) kept.push_back(r);
         fx = build_fixture(kept, {Ao, Do, Cy, Am, Dm}, 1, 1);
         write_fixture(d, fx, 4, 0, 1);
       }},
      {"value not a number", "fit_var_seed_cell", "is not a number",
       [](const fs::path& d, Fixture& fx) {
         std::string text = data_text(fx);
         text.replace(text.size() - 2, 1, "x");  // the last trait value of the last record
         std::ofstream(d / "seed.txt", std::ios::binary) << text;
       }},
  };
  for (const BadCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    const fs::path dir = fresh_dir("bad");
    Fixture fx = build_fixture(diallel_records(3, 1, 2, 1, 3, 2), {Ao, Do, Ae, De}, 2, 1);
    write_fixture(dir, fx, 4, 0, 0);
    bc.spoil(dir, fx);
    const Result r = run(dir, bc.program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(bc.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "seed.VAR"));
    fs::remove_all(dir);
  }
}

TEST(SeedChains, RecordsChangedAfterTheGeneratorAreRefusedByEveryProgramWithTheFileAndLine) {
  // Each program runs first on the data the design was made from (after the program whose
  // hand-over files it reads), then on the data changed: it stops, names the data file and the
  // line, and leaves every file as it was.
  const Fixture fx = build_fixture(diallel_records(3, 2, 2, 2, 7, 2), {Ao, Do, Cy, Am, Dm}, 1, 2);
  const int N = static_cast<int>(fx.records.size());
  struct Program {
    const char* name;
    const char* before;
  };
  const Program programs[] = {{"fit_var_seed_raw", nullptr},          {"fit_var_seed_cell", nullptr},
                              {"fit_het_seed_raw", nullptr},          {"fit_het_seed_cell", nullptr},
                              {"fit_cov_seed_raw", "fit_var_seed_raw"}, {"fit_cov_seed_cell", "fit_var_seed_cell"},
                              {"fit_cov_seed_agro", nullptr}};
  struct Change {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;  // of the data file's lines, the header first
    std::string why;
  };
  const Change changes[] = {
      {"the first and the last record exchanged",
       [](std::vector<std::string>& l) { std::swap(l[1], l.back()); },
       "line 2: record 1 has environment code 2 where the design file has it in environment 1"},
      {"a record more", [](std::vector<std::string>& l) { l.push_back(l.back()); },
       "line " + std::to_string(N + 2) + ": more records than the " + std::to_string(N)},
  };
  for (const Program& p : programs) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.name);
      const fs::path dir = fresh_dir("records");
      write_fixture(dir, fx, 4, 0, 0, 1);
      if (p.before) ASSERT_EQ(run(dir, p.before).status, 0);
      const Result whole = run(dir, p.name);
      ASSERT_EQ(whole.status, 0) << whole.err;
      std::vector<std::string> lines = test_support::lines_of(read_file(dir / "seed.txt"));
      c.edit(lines);
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      test_support::write_file(dir / "seed.txt", text);
      const std::map<std::string, std::string> before = test_support::files_in(dir);
      const Result r = run(dir, p.name);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("Data file " + (dir / "seed.txt").string() + ", " + c.why), std::string::npos) << r.err;
      EXPECT_TRUE(test_support::files_in(dir) == before);
      fs::remove_all(dir);
    }
  }
}

// The predictions of the report by their row names ("Ao1", "Do1*2"): the first number after them.
std::map<std::string, double> predictions(const std::string& report) {
  std::map<std::string, double> out;
  std::istringstream in(report);
  std::string line;
  bool in_predictors = false;
  while (std::getline(in, line)) {
    if (line.find("Genetic Predictor") != std::string::npos) in_predictors = true;
    if (line.find("Heterosis Analysis") != std::string::npos) in_predictors = false;
    if (!in_predictors) continue;
    const std::size_t comma = line.find(", ");
    if (comma == std::string::npos || line[0] == '<') continue;
    out[line.substr(0, comma)] = std::strtod(line.c_str() + comma + 2, nullptr);
  }
  return out;
}

// The cells of the table row that starts with `start`: every estimate (the first of each four).
std::vector<double> table_row(const std::string& report, const std::string& heading, const std::string& start) {
  const std::size_t table = report.find(heading);
  if (table == std::string::npos) return {};
  const std::size_t at = report.find("\n" + start, table);
  if (at == std::string::npos) return {};
  const std::string line = report.substr(at + 1 + start.size(), report.find('\n', at + 1) - at - 1 - start.size());
  std::vector<double> fields;
  std::size_t p = 0;
  int index = 0;
  while (p < line.size()) {
    std::size_t end = line.find(',', p);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(p, end - p);
    // Cells are " estimate, S.E., p, mark,": the estimate is every fourth field.
    if (index % 4 == 0) fields.push_back(std::strtod(field.c_str(), nullptr));
    ++index;
    p = end + 1;
  }
  return fields;
}

TEST(SeedHeterosisPrograms, HeterosisTablesOfThreeParentsFollowTheHandComputation) {
  const fs::path dir = fresh_dir("heterosis");
  // GoGe: embryo pair (diploid), endosperm pair in the maternal place; LUP keeps the raw
  // predictions.
  const Fixture fx = build_fixture(diallel_records(3, 1, 3, 1, 21, 4), {Ao, Do, Ae, De}, 2, 1);
  write_fixture(dir, fx, 4, 1, 0);
  const Result r = run(dir, "fit_het_seed_raw");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.PRE");
  std::map<std::string, double> p = predictions(report);
  const std::size_t mean_at = report.find("total mean =, ");
  ASSERT_NE(mean_at, std::string::npos);
  const double mean = std::strtod(report.c_str() + mean_at + 14, nullptr);
  const double u = 1.0 / mean;
  auto P = [&](const std::string& key) { return p.count(key) ? p[key] : 0.0; };
  auto A = [&](const char* f, int i) { return P(std::string(f) + std::to_string(i)); };
  auto D = [&](const char* f, int i, int j) { return P(std::string(f) + std::to_string(i) + "*" + std::to_string(j)); };
  const std::pair<int, int> crosses[] = {{1, 2}, {1, 3}, {2, 3}};
  int x = 0;
  int checked = 0;
  for (const auto& [i, j] : crosses) {
    ++x;
    // Embryo (diploid formulas on Ao, Do).
    const double Gi = A("Ao", i) + A("Ao", j) + (D("Do", i, i) + D("Do", j, j)) / 4 + D("Do", i, j) / 2;
    const double Hmi = u * (D("Do", i, j) - (D("Do", i, i) + D("Do", j, j)) / 2) / 2;
    const double devi = u * ((D("Do", i, i) - D("Do", j, j)) / 2 + A("Ao", i) - A("Ao", j));
    // Endosperm in the maternal place (maternal formulas on Ae, De).
    const double Gm = A("Ae", i) + A("Ae", j) + D("De", i, j);
    const double Hmm = u * (D("De", i, j) - (D("De", i, i) + D("De", j, j)) / 2);
    const double devm = u * ((D("De", i, i) - D("De", j, j)) / 2 + A("Ae", i) - A("Ae", j));
    const std::string row = "Cross<" + std::to_string(x) + ">, Entry <" + std::to_string(i) + " * " + std::to_string(j) + ">, ";
    const std::string reciprocal =
        "R-Cross<" + std::to_string(x) + ">, Entry <" + std::to_string(j) + " * " + std::to_string(i) + ">, ";
    const std::vector<double> g = table_row(report, "G(Total)", row);
    const std::vector<double> hm = table_row(report, "Hm(Total)", row);
    const std::vector<double> hmr = table_row(report, "Hm(Total)", reciprocal);
    const std::vector<double> hf = table_row(report, "Hf(Total)", row);
    const std::vector<double> hfr = table_row(report, "Hf(Total)", reciprocal);
    ASSERT_GE(g.size(), 3u) << row;
    ASSERT_GE(hf.size(), 4u) << row;
    const double tol = 2e-4;
    EXPECT_NEAR(g[0], Gi + Gm, tol);
    EXPECT_NEAR(g[1], Gi, tol);
    EXPECT_NEAR(g[2], Gm, tol);
    EXPECT_NEAR(hm[0], Hmi + Hmm, tol);
    EXPECT_NEAR(hm[1], Hmi, tol);
    EXPECT_NEAR(hmr[2], Hmm, tol);
    EXPECT_NEAR(hf[0], Hmi + Hmm - devi - devm, tol);
    EXPECT_NEAR(hf[1], Hmi - devi, tol);
    EXPECT_NEAR(hfr[2], Hmm + devm, tol);
    const double sHm = Hmi + Hmm, sdev = devi + devm;
    const double generations = sHm > 0 && sdev > -0.05 ? 2 + 1.442695 * std::log(sHm / (sdev + 0.05)) : 0.0;
    EXPECT_NEAR(hf[3], generations, 1e-3);
    if (std::fabs(Gi) > 1e-3 && std::fabs(Hmm) > 1e-4) ++checked;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_FALSE(fs::exists(dir / "MATRIX.UQ5"));
  // The cell-mean program runs on the same design and names its columns from "Total" on.
  const Result cell = run(dir, "fit_het_seed_cell");
  ASSERT_EQ(cell.status, 0) << cell.err;
  const std::string cell_report = read_file(dir / "seed.PRE");
  EXPECT_NE(cell_report.find(" G(Total), S.E., P-value, Signif., G(O),"), std::string::npos);
  EXPECT_EQ(cell_report.find("nan"), std::string::npos);
  fs::remove_all(dir);
}

// Every cell of a table row that starts with `start`: estimate, S.E., p and mark, four by four.
std::vector<std::string> table_cells(const std::string& report, const std::string& heading, const std::string& start) {
  const std::size_t table = report.find(heading);
  if (table == std::string::npos) return {};
  const std::size_t at = report.find("\n" + start, table);
  if (at == std::string::npos) return {};
  std::stringstream line(report.substr(at + 1 + start.size(), report.find('\n', at + 1) - at - 1 - start.size()));
  std::vector<std::string> cells;
  for (std::string f; std::getline(line, f, ',');) cells.push_back(f);
  return cells;
}

TEST(SeedHeterosisPrograms, HeterosisStandardErrorsAreTheJackknifeOfEachRunsOwnHeterosis) {
  // GoGe of three parents in four blocks, through fit_het_seed_raw with LUP and AUP. The whole data and every block
  // sample, by dense double MINQUE(1) over the records, each give their own G, Hm and Hf of every cross (the diploid
  // formulas on Ao, Do and the maternal ones on Ae, De) from their own effects of the factors they estimate positive
  // (AUP: the raw predictions u of a factor scaled by sqrt(theta (levels - 1) / sum u^2)) and their own trait mean;
  // a cell's S.E. is the plain jackknife S.E. of n times the whole data's value less n - 1 times the sample's. Some
  // factors are estimated negative on the whole data (printed 0) and positive in some samples.
  int negative_entering = 0, checked = 0;
  for (unsigned seed : {21u, 5u, 8u})
    for (int lup : {1, 0}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (lup ? " LUP" : " AUP"));
      const fs::path dir = fresh_dir("heterosis_se");
      const Fixture fx = build_fixture(diallel_records(3, 1, 4, 1, seed, 4), {Ao, Do, Ae, De}, 2, 1);
      write_fixture(dir, fx, 1, lup, 0);
      const Result r = run(dir, "fit_het_seed_raw");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string report = read_file(dir / "seed.PRE");
      const DesignFile& d = fx.design;
      const seed::SeedComponents c = seed::seed_components(d, 0, {}, 0, "fixture");
      ASSERT_EQ(c.g, 4);
      const int N = d.records, L1 = d.levels[0];
      struct Run {
        std::vector<double> theta, effect;  // effect by column (1-based) of the four genetic factors
        double mean = 0;
      };
      auto fit = [&](const std::vector<char>& dropped) {
        std::vector<double> y;
        for (int o = 1; o <= N; ++o)
          if (!dropped[static_cast<std::size_t>(o)]) y.push_back(fx.records[static_cast<std::size_t>(o) - 1].y[0]);
        const test_support::DenseMinque minque = dense_seed_minque(d, {}, dropped);
        const std::vector<test_support::Matrix> Z = test_support::design_factor_matrices(d, dropped);
        const test_support::Matrix& Q = minque.q_matrix();
        const std::size_t n = y.size();
        std::vector<double> Qy(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t j = 0; j < n; ++j) Qy[i] += Q[i][j] * y[j];
        Run out;
        out.theta = minque.estimates(y);
        out.effect.assign(1, 0.0);
        for (int f = 0; f < 4; ++f) {
          std::vector<double> u(static_cast<std::size_t>(d.levels[static_cast<std::size_t>(f)]), 0.0);
          double squares = 0;
          for (std::size_t k = 0; k < u.size(); ++k) {
            for (std::size_t i = 0; i < n; ++i) u[k] += Z[static_cast<std::size_t>(f)][i][k] * Qy[i];
            squares += u[k] * u[k];
          }
          const double theta = out.theta[static_cast<std::size_t>(f)] * c.s[static_cast<std::size_t>(f) + 1];
          const double scale = !(theta > 0) ? 0.0
                               : lup ? 1.0
                                     : std::sqrt(out.theta[static_cast<std::size_t>(f)] * (u.size() - 1) / squares);
          for (double v : u) out.effect.push_back(v * scale);
        }
        for (double v : y) out.mean += v / static_cast<double>(n);
        return out;
      };
      const Run whole = fit(std::vector<char>(static_cast<std::size_t>(N) + 1, 0));
      std::vector<Run> samples;
      for (int b = 1; b <= 4; ++b) {
        std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
        for (int o = 1; o <= N; ++o) dropped[static_cast<std::size_t>(o)] = fx.records[static_cast<std::size_t>(o) - 1].block == b;
        samples.push_back(fit(dropped));
      }
      const int k = 3;
      for (std::size_t f = 0; f < 4; ++f) {
        bool enters = false;
        for (const Run& s : samples) enters = enters || s.theta[f] > 0;
        if (!(whole.theta[f] > 0) && enters) ++negative_entering;
      }
      // G, Hm and Hf (totals) of cross i x j (dominance level x) in one run.
      auto quantities = [&](const Run& run, int i, int j, int x) {
        const double u = 1.0 / run.mean;
        auto A = [&](int f, int level) { return run.effect[static_cast<std::size_t>(c.first_col(f) + level - 1)]; };
        const double Ai = A(1, i), Aj = A(1, j), Dii = A(2, i), Djj = A(2, j), Dij = A(2, x);
        const double Mi = A(3, i), Mj = A(3, j), Mii = A(4, i), Mjj = A(4, j), Mij = A(4, x);
        const double G = Ai + Aj + (Dii + Djj) / 4 + Dij / 2 + Mi + Mj + Mij;
        const double Hm = u * (Dij - (Dii + Djj) / 2) / 2 + u * (Mij - (Mii + Mjj) / 2);
        const double dev = u * ((Dii - Djj) / 2 + Ai - Aj) + u * ((Mii - Mjj) / 2 + Mi - Mj);
        return std::array<double, 3>{G, Hm, Hm - dev};
      };
      const char* headings[] = {"G(Total)", "Hm(Total)", "Hf(Total)"};
      int x = 0;
      for (std::size_t level = 0; level < c.crosses.size(); ++level) {
        const auto [fi, mj] = c.crosses[level];
        if (fi == mj) continue;
        ++x;
        const int i = c.parent_level(fi), j = c.parent_level(mj), dl = static_cast<int>(level) + 1;
        ASSERT_LE(i, L1);
        const std::array<double, 3> w = quantities(whole, i, j, dl);
        std::array<std::vector<double>, 3> own;
        for (const Run& s : samples) {
          const std::array<double, 3> v = quantities(s, i, j, dl);
          for (std::size_t q = 0; q < 3; ++q) own[q].push_back(v[q]);
        }
        const std::string row = "Cross<" + std::to_string(x) + ">, Entry <" + std::to_string(fi) + " * " + std::to_string(mj) + ">, ";
        for (std::size_t q = 0; q < 3; ++q) {
          const double se = test_support::jackknife_se(test_support::pseudo_values(w[q], own[q]));
          const std::vector<std::string> cells = table_cells(report, headings[q], row);
          ASSERT_GE(cells.size(), 3u) << headings[q] << " " << row;
          EXPECT_NEAR(std::atof(cells[0].c_str()), w[q], 2e-5 * std::fabs(w[q]) + 1e-6) << headings[q] << " " << row;
          EXPECT_NEAR(std::atof(cells[1].c_str()), se, 2e-5 * se + 1e-9) << headings[q] << " " << row;
          const double p = test_support::t_test_p(w[q], se, k, true);
          EXPECT_NEAR(std::atof(cells[2].c_str()), p, 6e-3 * p + 1e-6) << headings[q] << " " << row;
          ++checked;
        }
      }
      fs::remove_all(dir);
    }
  EXPECT_EQ(checked, 3 * 2 * 3 * 3);
  EXPECT_GT(negative_entering, 0);
}

TEST(SeedHeterosisPrograms, AZeroTraitMeanGivesNotAvailableNeverNan) {
  const fs::path dir = fresh_dir("zero_mean");
  std::vector<Record> records = diallel_records(3, 1, 2, 1, 9, 2);
  // Pairs of opposite values: the mean is exactly 0.
  for (std::size_t r = 0; r < records.size(); ++r)
    records[r].y[0] = (r % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(1 + (r / 2) % 5);
  const Fixture fx = build_fixture(records, {Ao, Do, Ae, De}, 2, 1);
  write_fixture(dir, fx, 5, 0, 0);
  for (const char* program : {"fit_het_seed_raw", "fit_het_seed_cell"}) {
    const Result r = run(dir, program);
    ASSERT_EQ(r.status, 0) << program << r.err;
    const std::string report = read_file(dir / "seed.PRE");
    EXPECT_NE(report.find("not available"), std::string::npos) << program;
    EXPECT_EQ(report.find("nan"), std::string::npos) << program;
    EXPECT_EQ(report.find("inf"), std::string::npos) << program;
  }
  fs::remove_all(dir);
}

TEST(SeedHeterosisPrograms, SetUpFilesLeftByAnEarlierChainAreNeitherReadNorNeeded) {
  const fs::path dir = fresh_dir("reuse");
  Fixture fx = build_fixture(diallel_records(4, 1, 2, 1, 4, 2), {Ao, Do, Ae, De}, 2, 1);
  write_fixture(dir, fx, 4, 0, 0);
  ASSERT_EQ(run(dir, "fit_het_seed_raw").status, 0);
  const std::string fresh = read_file(dir / "seed.PRE");
  // Files of the old stored set-ups, of another design, in the working directory.
  for (const char* name : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5"}) test_support::write_file(dir / name, std::string(400, 'x'));
  const Result again = run(dir, "fit_het_seed_raw");
  ASSERT_EQ(again.status, 0) << again.err;
  auto body = [](const std::string& text) { return text.substr(text.find("Genetic Analysis"), text.find("Time Used") - text.find("Genetic Analysis")); };
  EXPECT_EQ(body(read_file(dir / "seed.PRE")), body(fresh));
  EXPECT_EQ(fs::file_size(dir / "MATRIX.UQ5"), 400u);
  fs::remove_all(dir);
}

TEST(SeedChains, EveryGeneratorOfTheShippedExampleRunsThroughTheVarianceAndHeterosisPrograms) {
  const char* generators[] = {"gen_seed_emb_end", "gen_seed_emb_end_mat", "gen_seed_emb_end_cyt_mat",
                              "gen_seed_diploid_cyt_mat"};
  for (const char* generator : generators)
    for (int covariance = 0; covariance <= 1; ++covariance)
      for (const char* kind : {"raw", "cell"}) {
        SCOPED_TRACE(std::string(generator) + " covariance " + std::to_string(covariance) + " " + kind);
        const fs::path dir = fresh_dir("chain");
        fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt", dir / "seed.bak");
        const std::string data = (dir / "seed.bak").string();
        std::ofstream(dir / "model1.txt") << data << "\n1\n0\n4\n0\n" << covariance << "\n0\n" << data << "\n0\n1\n";
        const Result g = run(dir, generator);
        ASSERT_EQ(g.status, 0) << g.err;
        for (const std::string& program : {std::string("fit_var_seed_") + kind, std::string("fit_het_seed_") + kind,
                                           std::string("fit_cov_seed_") + kind}) {
          const Result r = run(dir, program);
          ASSERT_EQ(r.status, 0) << program << r.err;
        }
        const std::string var = read_file(dir / "seed.VAR"), pre = read_file(dir / "seed.PRE");
        const std::string cov = read_file(dir / "seed.COV");
        EXPECT_NE(cov.find("Covariances and Correlations Between, Weight &, Oil:"), std::string::npos);
        EXPECT_NE(cov.find("Cor 1, "), std::string::npos);
        for (const char* bad : {" nan", "-nan", " inf", "-inf"}) EXPECT_EQ(cov.find(bad), std::string::npos) << bad;
        for (const std::string* report : {&var, &pre}) {
          EXPECT_NE(report->find("Genetic Analysis of 2 Trait, Oil"), std::string::npos);
          EXPECT_EQ(report->find("-nan"), std::string::npos);
          EXPECT_EQ(report->find(" nan"), std::string::npos);
          EXPECT_EQ(report->find("inf,"), std::string::npos);
        }
        EXPECT_NE(pre.find("Interaction Heterosis Analysis of Trait, Oil"), std::string::npos);
        const DesignFile design = read_design_file((dir / "seed.MAT").string());
        const seed::SeedComponents c = seed::seed_components(design, covariance, {}, 0, "seed.MAT");
        const std::size_t records = std::string(kind) == "raw" ? 2u * static_cast<std::size_t>(c.K + 1) : 0u;
        if (records != 0)
          EXPECT_EQ(read_floats(dir / "MATRIX.VAR").size(), records * static_cast<std::size_t>(c.m + 1));
        else
          EXPECT_TRUE(fs::exists(dir / "MATVQX.var"));
        fs::remove_all(dir);
      }
}


// ---- Covariance programs.

// The trait values y[1..N] of trait t of a fixture.
std::vector<float> trait_values(const Fixture& fx, int t) {
  std::vector<float> y(fx.records.size() + 1, 0.0f);
  for (std::size_t i = 0; i < fx.records.size(); ++i) y[i + 1] = fx.records[i].y[static_cast<std::size_t>(t)];
  return y;
}

struct CovKind {
  const char* variance;
  const char* covariance;
  const char* handover;
  seed::LabelStyle style;
  bool cell;
};

const CovKind cov_kinds[] = {
    {"fit_var_seed_raw", "fit_cov_seed_raw", "MATRIX.VAR", {false, true, false}, false},
    {"fit_var_seed_cell", "fit_cov_seed_cell", "MATVQX.var", {true, true, false}, true},
};

TEST(SeedCovariancePrograms, TheCovarianceOfATraitWithItsCopyIsItsVarianceWithCorrelationOne) {
  for (const CovKind& k : cov_kinds) {
    SCOPED_TRACE(k.covariance);
    const fs::path dir = fresh_dir(std::string("copy_") + k.covariance);
    std::vector<Record> records = diallel_records(4, 1, 2, 1, 17, 4);
    for (Record& r : records) r.y.push_back(r.y[0]);
    const Fixture fx = build_fixture(records, {Ao, Do, Cy, Am, Dm}, 1, 2);
    write_fixture(dir, fx, 8, 0, 1);
    ASSERT_EQ(run(dir, k.variance).status, 0);
    const Result r = run(dir, k.covariance);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / "seed.COV");
    EXPECT_NE(report.find("Covariances and Correlations Between, Trait1 &, Trait2:"), std::string::npos);
    const seed::SeedComponents c = seed::seed_components(fx.design, 1, k.style, 0, "fixture");
    const std::vector<float> records_of = read_floats(dir / k.handover);
    int positive = 0;
    for (int i = 1; i <= c.m; ++i) {
      const double s = c.s[static_cast<std::size_t>(i)];
      if (s == 0.0) continue;
      const std::string& label = c.label[static_cast<std::size_t>(i)].en;
      const double variance = records_of[static_cast<std::size_t>(i)];  // trait 1, whole data
      const std::vector<double> cov = report_row(report, label + " Cov");
      ASSERT_FALSE(cov.empty()) << label;
      // A covariance is 0 where the trait's variance is shown as 0 (a negative factor variance;
      // for a covariance between factors, either factor's).
      bool zero = !c.is_covariance(i) && i <= c.F && variance <= 0.0;
      if (c.is_covariance(i)) {
        const auto [a, b] = c.pair_of(i);
        zero = records_of[static_cast<std::size_t>(a)] <= 0.0f || records_of[static_cast<std::size_t>(b)] <= 0.0f;
      }
      if (zero) {
        EXPECT_EQ(cov[0], 0.0) << label;
      } else {
        EXPECT_NEAR(cov[0], s * variance, 2e-4 * std::max(1.0, std::fabs(s * variance))) << label;
      }
      if (!c.is_covariance(i) && variance > 1e-3) {
        ++positive;
        const std::vector<double> cor = report_row(report, label + " Cor");
        ASSERT_FALSE(cor.empty()) << label;
        EXPECT_NEAR(cor[0], 1.0, 1e-5) << label;
        // Every sample's own correlation is 1 too: S.E. 0, and the covariance's test.
        if (cor.size() >= 3) EXPECT_EQ(cor[1], 0.0) << label;
        if (!zero) EXPECT_EQ(cor.size() >= 3, cov.size() >= 4) << label;
        if (!zero && cor.size() >= 3 && cov.size() >= 4) EXPECT_EQ(cor[2], cov[2]) << label;
      }
    }
    EXPECT_GE(positive, 2);
    // With the covariances 0 wherever a variance is, the phenotypic sums agree too.
    for (const char* number : {"Cor 1", "Cor 2"}) {
      const std::vector<double> total = report_row(report, number);
      ASSERT_FALSE(total.empty()) << number;
      EXPECT_NEAR(total[0], 1.0, 1e-4) << report;
      if (total.size() >= 3) EXPECT_EQ(total[1], 0.0) << number;
    }
    for (const char* bad : {" nan", "-nan", " inf", "-inf"}) EXPECT_EQ(report.find(bad), std::string::npos) << bad;
    fs::remove_all(dir);
  }
}

// The two-tailed covariance-ratio test of a weighted sum of components (the core's numbering), or
// of one component, of a trait pair, computed densely over the records of a seed design: the factors' structures, the
// covariance pairs' (prior 0), the residual, the environments fixed.
double dense_covariance_ratio_p(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                const std::vector<float>& y1v, const std::vector<float>& y2v,
                                const std::vector<double>& weights) {
  const int N = d.records;
  std::vector<int> env_of;
  for (int e = 0; e < d.environments; ++e)
    for (int i = 0; i < d.environment_records[static_cast<std::size_t>(e)]; ++i) env_of.push_back(e);
  test_support::DenseModel model;
  std::vector<test_support::Matrix> U;
  int column = 0;
  for (int f = 0; f < d.components; ++f) {
    test_support::Matrix u = test_support::zeros(N, d.levels[static_cast<std::size_t>(f)]);
    for (int c = 0; c < d.levels[static_cast<std::size_t>(f)]; ++c, ++column)
      for (std::int64_t e = d.column_start[static_cast<std::size_t>(column)]; e < d.column_start[static_cast<std::size_t>(column) + 1]; ++e)
        u[static_cast<std::size_t>(d.entry_record[static_cast<std::size_t>(e)] - 1)][static_cast<std::size_t>(c)] =
            d.entry_value[static_cast<std::size_t>(e)];
    model.V.push_back(test_support::multiply(u, test_support::transpose(u)));
    model.pair.push_back({-1, -1});
    model.priors.push_back(1.0);
    U.push_back(u);
  }
  for (const auto& [a, b] : pairs) {
    model.V.push_back(test_support::pair_structure(U[static_cast<std::size_t>(a - 1)], U[static_cast<std::size_t>(b - 1)]));
    model.pair.push_back({a - 1, b - 1});
    model.priors.push_back(0.0);
  }
  model.V.push_back(test_support::identity(N));
  model.pair.push_back({-1, -1});
  model.priors.push_back(1.0);
  model.X = test_support::zeros(N, d.environments);
  for (int r = 0; r < N; ++r) model.X[static_cast<std::size_t>(r)][static_cast<std::size_t>(env_of[static_cast<std::size_t>(r)])] = 1.0;
  const std::vector<double> y1(y1v.begin() + 1, y1v.end()), y2(y2v.begin() + 1, y2v.end());
  return test_support::two_tailed_p(test_support::dense_pair_ratio(model, y1, y2, weights, true));
}
double dense_covariance_ratio_p(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                const std::vector<float>& y1, const std::vector<float>& y2, int component) {
  std::vector<double> weights(static_cast<std::size_t>(d.components) + pairs.size() + 1, 0.0);
  weights[static_cast<std::size_t>(component)] = 1.0;
  return dense_covariance_ratio_p(d, pairs, y1, y2, weights);
}

TEST(SeedCovariancePrograms, ComponentsAndJackknifeLinesFollowADenseCrossCovarianceMinque) {
  for (const CovKind& k : cov_kinds) {
    SCOPED_TRACE(k.covariance);
    const fs::path dir = fresh_dir(std::string("dense_cov_") + k.covariance);
    const std::vector<std::pair<int, int>> pairs = {{1, 4}, {2, 5}};
    const Fixture fx = build_fixture(diallel_records(4, 1, 3, 2, 23, 4), {Ao, Do, Cy, Am, Dm}, 1, 2);
    const int J = 12;
    write_fixture(dir, fx, J, 0, 1);
    ASSERT_EQ(run(dir, k.variance).status, 0);
    const Result r = run(dir, k.covariance);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / "seed.COV");
    const seed::SeedComponents c = seed::seed_components(fx.design, 1, k.style, 0, "fixture");
    const int N = fx.design.records, m = c.m;
    const std::vector<float> y1 = trait_values(fx, 0), y2 = trait_values(fx, 1);
    // The samples: groups of J cells, or the blocks (one column of the last component each).
    std::vector<std::vector<char>> samples;
    if (k.cell) {
      for (int l = 1; l <= N / J; ++l) {
        std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
        for (int o = (l - 1) * J + 1; o <= l * J; ++o) dropped[static_cast<std::size_t>(o)] = 1;
        samples.push_back(dropped);
      }
    } else {
      for (int b = 1; b <= 3; ++b) {
        std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
        for (int o = 1; o <= N; ++o) dropped[static_cast<std::size_t>(o)] = fx.records[static_cast<std::size_t>(o - 1)].block == b;
        samples.push_back(dropped);
      }
    }
    const int n = static_cast<int>(samples.size());
    const std::vector<double> whole = dense_cross_minque(fx.design, pairs, y1, y2);
    // A covariance is 0, not tested, where either trait's factor variance is negative (shown 0).
    const std::vector<double> var_a = dense_cross_minque(fx.design, pairs, y1, y1);
    const std::vector<double> var_b = dense_cross_minque(fx.design, pairs, y2, y2);
    auto shown_zero = [&](int f) { return f <= c.F && (var_a[static_cast<std::size_t>(f)] <= 0 || var_b[static_cast<std::size_t>(f)] <= 0); };
    std::vector<std::vector<double>> sample_estimates;
    for (const std::vector<char>& dropped : samples)
      sample_estimates.push_back(dense_cross_minque(fx.design, pairs, y1, y2, dropped));
    int tested = 0;
    for (int i = 1; i <= m; ++i) {
      const double s = c.s[static_cast<std::size_t>(i)];
      if (s == 0.0) continue;
      const std::string& label = c.label[static_cast<std::size_t>(i)].en;
      const std::vector<double> row = report_row(report, label + " Cov");
      ASSERT_FALSE(row.empty()) << label;
      bool zero = !c.is_covariance(i) && shown_zero(i);
      if (c.is_covariance(i)) zero = shown_zero(c.pair_of(i).first) || shown_zero(c.pair_of(i).second);
      if (zero) {
        EXPECT_EQ(row[0], 0.0) << label;
        continue;
      }
      const double e = s * whole[static_cast<std::size_t>(i)];
      double scale = 0.0;
      for (int j = 1; j <= m; ++j) scale = std::max(scale, std::fabs(c.s[static_cast<std::size_t>(j)] * whole[static_cast<std::size_t>(j)]));
      EXPECT_NEAR(row[0], e, 1e-4 * std::max(std::fabs(e), 1e-2 * scale)) << label;
      std::vector<double> pseudo;
      for (int l = 0; l < n; ++l)
        pseudo.push_back(n * e - (n - 1) * s * sample_estimates[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)]);
      const double se = jackknife_se(pseudo);  // the plain jackknife S.E. of the pseudo-values
      if (row.size() >= 4 && std::fabs(e) > 1e-2 * scale) {
        ++tested;
        EXPECT_NEAR(row[1], se, 5e-3 * se) << label;
        EXPECT_EQ(row[3], s) << label;
        // The p-value: the covariance-ratio test of the whole data, two-tailed.
        const double p = dense_covariance_ratio_p(fx.design, pairs, y1, y2, i - 1);
        EXPECT_NEAR(row[2], p, 5e-3 * p + 1e-6) << label;
      }
    }
    EXPECT_GE(tested, 3);
    // The phenotypic total (number 2): the printed total over the plain jackknife S.E. of the
    // pseudo-values of the sum of the printed lines (covariances between factors twice; a line
    // printed 0 adds nothing).
    {
      auto printed_zero = [&](int i) {
        return c.is_covariance(i) ? shown_zero(c.pair_of(i).first) || shown_zero(c.pair_of(i).second) : shown_zero(i);
      };
      std::vector<double> pseudo(static_cast<std::size_t>(n), 0.0);
      for (int i = 1; i <= m; ++i) {
        const double s = printed_zero(i) ? 0.0 : c.s[static_cast<std::size_t>(i)];
        const double weight = c.is_covariance(i) ? 2.0 : 1.0;
        for (int l = 0; l < n; ++l)
          pseudo[static_cast<std::size_t>(l)] +=
              weight * (n * s * whole[static_cast<std::size_t>(i)] -
                        (n - 1) * s * sample_estimates[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)]);
      }
      const std::vector<double> total = report_row(report, "Cov 2");
      ASSERT_GE(total.size(), 3u);
      const double se = jackknife_se(pseudo);
      EXPECT_NEAR(total[1], se, 5e-3 * se);
      // The p-value: the covariance-ratio test of the sum (multipliers as weights, pairs twice).
      std::vector<double> weights;
      for (int i = 1; i <= m; ++i)
        weights.push_back(printed_zero(i) ? 0.0 : c.s[static_cast<std::size_t>(i)] * (c.is_covariance(i) ? 2.0 : 1.0));
      const double p = dense_covariance_ratio_p(fx.design, pairs, y1, y2, weights);
      EXPECT_NEAR(total[2], p, 5e-3 * p + 1e-9);
    }
    // The residual correlation from the variance records of the hand-over file: the delete-one
    // jackknife of every sample's own correlation.
    const std::vector<float> var = read_floats(dir / k.handover);
    auto record = [&](int t, int sample) {
      const std::size_t index = k.cell ? static_cast<std::size_t>(2 * sample + t)
                                       : static_cast<std::size_t>(t * (n + 1) + sample);
      return std::vector<float>(var.begin() + static_cast<std::ptrdiff_t>(index * (m + 1)),
                                var.begin() + static_cast<std::ptrdiff_t>((index + 1) * (m + 1)));
    };
    const double va = record(0, 0)[static_cast<std::size_t>(m)], vb = record(1, 0)[static_cast<std::size_t>(m)];
    const double r_whole = whole[static_cast<std::size_t>(m)] / std::sqrt(va) / std::sqrt(vb);
    std::vector<test_support::CorrelationValues> residual_samples;
    for (int l = 1; l <= n; ++l)
      residual_samples.push_back({sample_estimates[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(m)],
                         record(0, l)[static_cast<std::size_t>(m)], record(1, l)[static_cast<std::size_t>(m)]});
    const std::vector<double> pseudo_r =
        test_support::correlation_pseudo_values({whole[static_cast<std::size_t>(m)], va, vb}, residual_samples);
    const std::vector<double> cor = report_row(report, " Residual Cor");
    ASSERT_GE(cor.size(), 3u);
    EXPECT_NEAR(cor[0], std::clamp(r_whole, -1.0, 1.0), 1e-4);
    ASSERT_GE(pseudo_r.size(), 2u);
    // The plain jackknife S.E. of the correlation's pseudo-values beside it; the p-value is the
    // test of the residual covariance (the correlation is 0 exactly when the covariance is).
    const double se = jackknife_se(pseudo_r);
    EXPECT_NEAR(cor[1], se, 1e-2 * se + 1e-6);
    const double p = dense_covariance_ratio_p(fx.design, pairs, y1, y2, m - 1);
    EXPECT_NEAR(cor[2], p, 5e-3 * p + 1e-6);
    EXPECT_EQ(cor[2], report_row(report, " Residual Cov")[2]);
    fs::remove_all(dir);
  }
}

TEST(SeedCovariancePrograms, BadInputsExitOneWithAMessageAndNoReport) {
  struct Case {
    const char* name;
    const char* program;
    const char* message;
    std::function<void(const fs::path&, Fixture&)> before;  // after the fixture is written
  };
  auto variance_then = [](const char* variance, std::function<void(const fs::path&, Fixture&)> after) {
    return [variance, after](const fs::path& d, Fixture& fx) {
      ASSERT_EQ(run(d, variance).status, 0);
      after(d, fx);
    };
  };
  auto other_design = [](const fs::path& d, Fixture& fx) {
    fx = build_fixture(diallel_records(4, 1, 2, 2, 9, 2), {Ao, Do, Ae, De}, 2, 2);
    write_fixture(d, fx, 4, 0, 0);
  };
  const std::vector<Case> cases = {
      {"no variance run (cells)", "fit_cov_seed_cell", "Can't Open Var File", [](const fs::path&, Fixture&) {}},
      {"no variance run (blocks)", "fit_cov_seed_raw", "Can't Open Var File", [](const fs::path&, Fixture&) {}},
      {"component records removed", "fit_cov_seed_raw", "Can't Open Var File",
       variance_then("fit_var_seed_raw", [](const fs::path& d, Fixture&) { fs::remove(d / "MATRIX.VAR"); })},
      {"cell records of another design", "fit_cov_seed_cell", "MATVQX.var does not belong",
       variance_then("fit_var_seed_cell", other_design)},
      {"block component records of another design", "fit_cov_seed_raw", "does not belong",
       variance_then("fit_var_seed_raw", other_design)},
      {"cell records of another jackknife", "fit_cov_seed_cell", "MATVQX.var does not belong",
       variance_then("fit_var_seed_cell", [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 6, 0, 0); })},
      {"cell records without the covariance components", "fit_cov_seed_cell", "MATVQX.var does not belong",
       variance_then("fit_var_seed_cell", [](const fs::path& d, Fixture& fx) {
         fx = build_fixture(fx.records, {Ao, Do, Cy, Am, Dm}, 1, 2);
         write_fixture(d, fx, 4, 0, 0);
         ASSERT_EQ(run(d, "fit_var_seed_cell").status, 0);
         write_fixture(d, fx, 4, 0, 1);
       })},
      {"jackknife number 0", "fit_cov_seed_cell", "jackknife number 0",
       variance_then("fit_var_seed_cell", [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 0, 0, 0); })},
      {"jackknife number above the cells", "fit_cov_seed_cell", "jackknife samples",
       variance_then("fit_var_seed_cell", [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 1000, 0, 0); })},
  };
  for (const Case& bc : cases) {
    SCOPED_TRACE(bc.name);
    const fs::path dir = fresh_dir("bad_cov");
    Fixture fx = build_fixture(diallel_records(3, 1, 2, 2, 3, 2), {Ao, Do, Ae, De}, 2, 2);
    write_fixture(dir, fx, 4, 0, 0);
    bc.before(dir, fx);
    const Result r = run(dir, bc.program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE((r.out + r.err).find(bc.message), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "seed.COV"));
    EXPECT_FALSE(fs::exists(dir / "MATRIX.cov"));
    fs::remove_all(dir);
  }
}

// ---- Traits without variation, rounding noise and exact copies.

// A heritability is the sum of the printed rows it names, and is tested as that sum: a row printed 0
// adds 0 to its test as to its value. On the shipped example (embryo and endosperm with their
// interactions, no covariances) N(X) prints the row of X's test, and B(X+Y) with Y printed 0 and X
// printed above 0 is N(X): the same value, S.E., p and mark (Oil's B(Ao+Do), Weight's B(AoE+DoE)).
// Where both rows print 0 from estimates below 0, B keeps a test, that of the sum of the estimates.
TEST(SeedChains, ABroadHeritabilityThatAddsARowPrinted0IsItsNarrowOne) {
  for (const char* kind : {"raw", "cell"}) {
    SCOPED_TRACE(kind);
    const fs::path dir = fresh_dir("printed_sums");
    fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt", dir / "seed.bak");
    const std::string data = (dir / "seed.bak").string();
    std::ofstream(dir / "model1.txt") << data << "\n1\n0\n1\n0\n0\n0\n" << data << "\n0\n1\n";
    ASSERT_EQ(run(dir, "gen_seed_emb_end").status, 0);
    const Result r = run(dir, std::string("fit_var_seed_") + kind);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / "seed.VAR");
    int alike = 0, both_below = 0;
    for (const char* trait : {"Weight", "Oil"}) {
      SCOPED_TRACE(trait);
      const std::string section = test_support::report_section(report, std::string("Trait, ") + trait + "\n");
      ASSERT_FALSE(section.empty());
      std::istringstream in(section.substr(section.find("\nVar Comp, ") + 1));
      std::string line;
      std::getline(in, line);
      std::vector<std::vector<double>> rows;  // the 8 genetic rows: value, S.E., p, multiplier
      for (int i = 0; i < 8 && std::getline(in, line); ++i)
        rows.push_back(report_row(line, line.substr(0, line.find(", "))));
      ASSERT_EQ(rows.size(), 8u);
      std::istringstream h_in(section.substr(section.find("\nHeritability, ") + 1));
      std::getline(h_in, line);
      std::vector<std::vector<double>> h;  // N(X), B(X+Y) of each of the 4 pairs of rows
      for (int i = 0; i < 8 && std::getline(h_in, line); ++i) {
        ASSERT_NE(line.find("Heritability"), std::string::npos) << line;
        h.push_back(report_row(line, line.substr(0, line.find(", "))));
      }
      ASSERT_EQ(h.size(), 8u);
      for (std::size_t q = 0; q < 4; ++q) {
        const std::vector<double>& a = rows[2 * q];
        const std::vector<double>& d = rows[2 * q + 1];
        const std::vector<double>& narrow = h[2 * q];
        const std::vector<double>& broad = h[2 * q + 1];
        ASSERT_EQ(a.size(), 4u);
        ASSERT_EQ(d.size(), 4u);
        ASSERT_EQ(narrow.size(), 3u);
        ASSERT_EQ(broad.size(), 3u);
        EXPECT_EQ(narrow[2], a[2]) << q;
        if (a[0] > 0.0 && d[0] == 0.0) {
          EXPECT_EQ(broad, narrow) << q;
          ++alike;
        }
        if (a[0] == 0.0 && d[0] == 0.0) {
          // Both estimated below 0 (each row keeps its test): B is 0 with a test of its own.
          EXPECT_EQ(broad[0], 0.0);
          EXPECT_GT(broad[2], 0.0);
          ++both_below;
        }
      }
    }
    EXPECT_GE(alike, 2);
    EXPECT_GE(both_below, 1);
    fs::remove_all(dir);
  }
}

TEST(SeedChains, TraitsWithoutVariationRoundingNoiseAndExactCopiesCarryNoMarksInEveryProgram) {
  // Const is one value; Round the 6-digit rounding of a constant; Blk only the block code; Copy is
  // Weight itself and Lin is 3 + 2 Weight.
  const std::string text = test_support::with_resolution_traits(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt"));
  for (const char* kind : {"raw", "cell"}) {
    SCOPED_TRACE(kind);
    const fs::path dir = fresh_dir("flat");
    std::ofstream(dir / "seed.bak", std::ios::binary) << text;
    const std::string data = (dir / "seed.bak").string();
    std::ofstream(dir / "model1.txt") << data << "\n1\n0\n4\n0\n0\n0\n" << data << "\n0\n1\n";
    ASSERT_EQ(run(dir, "gen_seed_emb_end").status, 0);
    for (const std::string& program : {std::string("fit_var_seed_") + kind, std::string("fit_het_seed_") + kind,
                                       std::string("fit_cov_seed_") + kind}) {
      SCOPED_TRACE(program);
      const Result r = run(dir, program);
      ASSERT_EQ(r.status, 0) << r.err;
      if (program.find("_cov_") == std::string::npos) {
        const std::string report = read_file(dir / (program.find("_var_") != std::string::npos ? "seed.VAR" : "seed.PRE"));
        for (const char* trait : {"Const", "Round", "Blk"}) {
          const std::string section = test_support::report_section(report, std::string("Trait, ") + trait + "\n");
          ASSERT_FALSE(section.empty()) << trait << report;
          EXPECT_NE(section.find("does not vary"), std::string::npos) << section;
          EXPECT_FALSE(test_support::has_significance_mark(section)) << section;
        }
        continue;
      }
      const std::string report = read_file(dir / "seed.COV");
      for (const char* trait : {"Const", "Round", "Blk"}) {
        const std::string pair = test_support::report_section(report, std::string("Between, Weight &, ") + trait + ":");
        ASSERT_FALSE(pair.empty()) << trait;
        EXPECT_FALSE(test_support::has_significance_mark(pair)) << pair;
      }
      for (const char* trait : {"Copy", "Lin"}) {
        const std::string pair = test_support::report_section(report, std::string("Between, Weight &, ") + trait + ":");
        ASSERT_FALSE(pair.empty()) << trait;
        const std::vector<std::string> lines = test_support::correlation_lines(pair);
        for (const std::string& l : lines) {
          if (l.find("not available") != std::string::npos) continue;
          // The variances come from the single-precision records of the variance run, the
          // covariances from a run of their own: a small component keeps 1 to about 2e-4.
          EXPECT_NEAR(test_support::correlation_value(l), 1.0, 5e-4) << l;
        }
        EXPECT_GE(lines.size(), 3u) << pair;
      }
    }
    fs::remove_all(dir);
  }
}

// The lines "<kind> Heritability N(<factor>), ..." of a .VAR section or "<kind> Genetic
// Advance(<factor>), ..." of a .PRE section, by factor, as the report prints them.
std::map<std::string, std::string> ratio_lines(const std::string& section, const std::string& name) {
  std::map<std::string, std::string> lines;
  std::istringstream in(section);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(name + "(");
    if (at == std::string::npos || line.rfind("P-value") != std::string::npos) continue;
    const std::size_t open = at + name.size() + 1, close = line.find(')', open);
    lines[line.substr(0, at) + line.substr(open, close - open)] = line.substr(close + 1);
  }
  return lines;
}

TEST(SeedChains, AGeneticAdvanceIsTestedAsTheHeritabilityOfItsNumerator) {
  // Big is 100000 + Weight written as a whole number: six digits at step 1, so a variance
  // component at or below 1 is the rounding of the data, printed 0 and not testable, and so is
  // the heritability of such a component. The genetic advance of a factor (206 times its
  // component over the mean and the phenotypic S.D.) is 0 exactly when that heritability is, and
  // its line prints the heritability's test: "0, , , not testable" beside a heritability that is
  // not testable, the same p-value and mark beside one that is.
  std::istringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt"));
  std::string text = "Year Female Male Cross Block Weight Big\n";
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f(6);
    for (std::string& x : f) fields >> x;
    if (!fields) continue;
    text += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " +
            std::to_string(std::lround(100000.0 + std::stod(f[5]))) + "\n";
  }
  for (const char* kind : {"raw", "cell"}) {
    SCOPED_TRACE(kind);
    const fs::path dir = fresh_dir("advance");
    std::ofstream(dir / "seed.bak", std::ios::binary) << text;
    const std::string data = (dir / "seed.bak").string();
    std::ofstream(dir / "model1.txt") << data << "\n1\n0\n4\n0\n0\n0\n" << data << "\n0\n1\n";
    ASSERT_EQ(run(dir, "gen_seed_diploid_cyt_mat").status, 0);
    for (const std::string program : {"fit_var_seed_", "fit_het_seed_"}) {
      const Result r = run(dir, program + kind);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string heading = "Trait, Big\n";
    const auto heritability = ratio_lines(test_support::report_section(read_file(dir / "seed.VAR"), heading), "Heritability N");
    const auto advance = ratio_lines(test_support::report_section(read_file(dir / "seed.PRE"), heading), "Genetic Advance");
    ASSERT_GE(advance.size(), 5u);
    int untestable = 0, tested = 0;
    for (const auto& [factor, rest] : advance) {
      SCOPED_TRACE(factor);
      const auto same = heritability.find(factor);
      ASSERT_NE(same, heritability.end());
      if (same->second.find("not testable") != std::string::npos) {
        EXPECT_EQ(rest, ", 0, , ,  not testable");
        ++untestable;
        continue;
      }
      // "value, S.E., p, mark": the p-value and mark of the heritability's line.
      // The two reports spell their marks apart ("S +" and "S+"): compared without blanks.
      auto p_and_mark = [](const std::string& l) {
        std::string s = l.substr(l.find(',', l.find(',', 1) + 1));
        std::erase(s, ' ');
        return s;
      };
      EXPECT_EQ(p_and_mark(rest), p_and_mark(same->second)) << rest << " | " << same->second;
      ++tested;
    }
    EXPECT_GE(untestable, 3);
    EXPECT_GE(tested, 2);
    fs::remove_all(dir);
  }
}

TEST(SeedChains, AHeritabilityPrintsOneEstimateSEAndTestInTheVarianceAndHeterosisReports) {
  // The variance and the heterosis program of one chain print the heritabilities of the additive and
  // dominance pairs alike: the same estimate, S.E., p-value and mark. The S.E. is the delete-one
  // jackknife of the heritability itself, computed here from the hand-over records of every block
  // sample: each sample's own heritability of its own estimates of the lines printed above 0 (the
  // factor, the additive factor it closes a pair with and the covariances that involve the factor,
  // over the sum of the printed lines, covariances twice), as estimated.
  int checked = 0;
  for (unsigned seed : {11u, 3u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path dir = fresh_dir("heritability");
    const Fixture fx = build_fixture(diallel_records(4, 1, 4, 1, seed, 4), {Ao, Do, Cy, Am, Dm}, 1, 1);
    write_fixture(dir, fx, 8, 1, 1);
    Result r = run(dir, "fit_var_seed_raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string var_report = read_file(dir / "seed.VAR");
    const std::vector<float> records = read_floats(dir / "MATRIX.VAR");
    r = run(dir, "fit_het_seed_raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pre_report = read_file(dir / "seed.PRE");
    const seed::SeedComponents c = seed::seed_components(fx.design, 1, {false, true, true}, 0, "fixture");
    const int m = c.m, n = 4;
    ASSERT_EQ(static_cast<int>(records.size()), (n + 1) * (m + 1));
    // x(k, i): component i with its multiplier, of the whole data (k = 0) or of block sample k.
    auto x = [&](int k, int i) {
      return static_cast<double>(records[static_cast<std::size_t>(k * (m + 1) + i)]) * c.s[static_cast<std::size_t>(i)];
    };
    std::vector<double> weight(static_cast<std::size_t>(m) + 1, 0.0);  // in the printed Vp
    bool clipped = false;
    for (int i = 1; i <= m; ++i) {
      if (c.s[static_cast<std::size_t>(i)] == 0.0f) continue;
      const std::vector<double> row = report_row(var_report, c.label[static_cast<std::size_t>(i)].en);
      ASSERT_FALSE(row.empty()) << c.label[static_cast<std::size_t>(i)].en;
      if (row[0] == 0.0) continue;
      weight[static_cast<std::size_t>(i)] = c.is_covariance(i) ? 2.0 : 1.0;
      // The raw program's records set a negative sample estimate to 0: such a sample's own
      // estimate is not in the records.
      for (int k = 1; k <= n; ++k) clipped = clipped || x(k, i) == 0.0;
    }
    if (clipped) {
      fs::remove_all(dir);
      continue;
    }
    for (int j = 2; j <= c.g; ++j) {
      if (!c.closes_pair(j)) continue;
      const std::string label = "General Heritability B(" + c.short_name[static_cast<std::size_t>(j - 1)] + "+" +
                                c.short_name[static_cast<std::size_t>(j)] + ")";
      SCOPED_TRACE(label);
      const std::vector<double> in_var = report_row(var_report, label), in_pre = report_row(pre_report, label);
      ASSERT_GE(in_var.size(), 3u) << var_report;
      EXPECT_EQ(in_pre, in_var);
      std::vector<double> numerator(static_cast<std::size_t>(m) + 1, 0.0);
      numerator[static_cast<std::size_t>(j - 1)] = numerator[static_cast<std::size_t>(j)] = 1.0;
      for (int i = c.F + 1; i < m; ++i) {
        const auto [a, b] = c.pair_of(i);
        if (a == j || b == j) numerator[static_cast<std::size_t>(i)] = 1.0;
      }
      auto sums = [&](int k) {
        double N = 0.0, D = 0.0;
        for (int i = 1; i <= m; ++i) {
          if (weight[static_cast<std::size_t>(i)] == 0.0) continue;
          N += numerator[static_cast<std::size_t>(i)] * x(k, i);
          D += weight[static_cast<std::size_t>(i)] * x(k, i);
        }
        return std::pair<double, double>{N, D};
      };
      const auto [N, D] = sums(0);
      std::vector<double> Ns, Ds;
      for (int k = 1; k <= n; ++k) {
        Ns.push_back(sums(k).first);
        Ds.push_back(sums(k).second);
      }
      const double se = jackknife_se(test_support::ratio_pseudo_values(N, D, Ns, Ds));
      EXPECT_NEAR(in_var[0], N / D, 1e-5 * std::fabs(N / D));
      EXPECT_NEAR(in_var[1], se, 1e-4 * se);
      EXPECT_NEAR(in_pre[1], se, 1e-4 * se);
      ++checked;
    }
    fs::remove_all(dir);
  }
  EXPECT_GE(checked, 2);
}

TEST(SeedChains, WhetherATraitVariesIsJudgedOnTheValuesAsReadToTheirDigits) {
  // Score is a 0/1 trait with one 1 in thirteen records (whole numbers: a one-unit difference is real);
  // Fine is 100000.01 .. 100000.05 (step 0.01 at nine digits, rounding variance 1e-4, a mean square of
  // about 2e-4: it varies, though as four-byte floats it is 100000.0078 .. 100000.0547, below what a
  // float's seventh digit resolves); BigRound is 100001.23456 or 100001.23457 (the six-digit rounding of
  // a constant, shifted: it does not vary).
  std::istringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt"));
  std::string line, text;
  bool header = true;
  int record = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) f.push_back(w);
    if (f.size() < 6) continue;
    char extra[160];
    if (header)
      std::snprintf(extra, sizeof extra, "  Score  Fine  BigRound");
    else
      std::snprintf(extra, sizeof extra, "  %d  100000.%02d  %s", record % 13 == 0 ? 1 : 0, 1 + record % 5,
                    (record * 7919) % 3 == 0 ? "100001.23457" : "100001.23456");
    text += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + extra + "\n";
    header = false;
    ++record;
  }
  const fs::path dir = fresh_dir("digits");
  std::ofstream(dir / "seed.bak", std::ios::binary) << text;
  const std::string data = (dir / "seed.bak").string();
  std::ofstream(dir / "model1.txt") << data << "\n1\n0\n4\n0\n0\n0\n" << data << "\n0\n1\n";
  ASSERT_EQ(run(dir, "gen_seed_emb_end").status, 0);
  for (const char* program : {"fit_var_seed_cell", "fit_het_seed_cell"}) {
    SCOPED_TRACE(program);
    const Result r = run(dir, program);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / (std::string(program) == "fit_var_seed_cell" ? "seed.VAR" : "seed.PRE"));
    for (const auto& [trait, varies] : {std::pair{"Score", true}, std::pair{"Fine", true}, std::pair{"BigRound", false}}) {
      const std::string section = test_support::report_section(report, std::string("Trait, ") + trait + "\n");
      ASSERT_FALSE(section.empty()) << trait << report;
      EXPECT_EQ(section.find("does not vary") == std::string::npos, varies) << section;
      if (!varies) EXPECT_FALSE(test_support::has_significance_mark(section)) << section;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace verdane
