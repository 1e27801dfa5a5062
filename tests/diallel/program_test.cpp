// Facts about the six diallel programs, run as built after their generators in fresh working
// directories: reports and hand-over files, the estimates against a dense double-precision
// computation written here, the jackknife statistics against the hand-over records, and the
// refusal of bad inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/diallel/frame.h"
#include "analyses/common/jackknife.h"
#include "mixedmodel/design_file.h"
#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"
#include "tests/common/dense_prediction.h"
#include "tests/common/dense_pair.h"
#include "tests/common/files.h"
#include "tests/common/jackknife.h"
#include "tests/common/reports.h"
#include "tests/common/run.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;

using Result = test_support::RunResult;
using test_support::read_file;
using test_support::read_floats;
using test_support::write_file;
using test_support::correlation_lines;
using test_support::correlation_value;
using test_support::mark_of;
using test_support::report_line;
using test_support::ReportLine;
using test_support::t_upper_tail;

// Runs bin/<program> in dir with the arguments, stdin from `input`; captures both streams.
Result run(const fs::path& dir, const std::string& program, std::vector<std::string> args = {},
           const std::string& input = "") {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, args, dir, input);
}

class DiallelRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("diallel_test_");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // The parameter file of the agronomy group: block effect, jackknife number J, LUP (1) or AUP (0).
  void parameters(const std::string& data, int block_effect, int J, int lup) {
    const std::string path = (dir_ / data).string();
    write_file(dir_ / "model1.txt", path + "\n" + std::to_string(block_effect) + "\n0\n" + std::to_string(J) +
                                        "\n" + std::to_string(lup) + "\n1\n" + path + "\n0\n");
  }
  void example(const std::string& name = "data.txt") {
    fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt", dir_ / name, fs::copy_options::overwrite_existing);
  }
  // "data.txt": the shipped example with one more trait column, named `name`, whose value in a
  // record is made from the record's fields.
  void example_with_trait(const std::string& name,
                          const std::function<std::string(const std::vector<std::string>&)>& value) {
    std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"));
    std::string line, text;
    bool header = true;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::stringstream fields(line);
      std::vector<std::string> f;
      std::string w;
      while (fields >> w) f.push_back(w);
      text += line + "  " + (header ? name : value(f)) + "\n";
      header = false;
    }
    write_file(dir_ / "data.txt", text);
  }
  Result must_run(const std::string& program, std::vector<std::string> args = {}) {
    Result r = run(dir_, program, std::move(args));
    EXPECT_EQ(r.status, 0) << program << "\n" << r.out << "\n" << r.err;
    return r;
  }
  fs::path dir_;
};

// ---- Dense double-precision MINQUE(1), written here from the design file alone.

using test_support::Matrix;

// MINQUE(1) of every trait: the estimates of every component (residual last), the raw
// predictions u_j' Q y of every column j = 1..C, and the covariance components of every trait pair
// in the order (1,2), (1,3), .., (2,3), ...
struct DenseFit {
  std::vector<std::vector<double>> theta, pred, cov;
};

// The dense MINQUE(1) of a design file's model: every factor's prior 1, the environments fixed.
test_support::DenseMinque dense_design_minque(const DesignFile& d) {
  return test_support::DenseMinque(test_support::design_factor_matrices(d), {}, test_support::design_environment_matrix(d),
                                   std::vector<double>(static_cast<std::size_t>(d.components) + 1, 1.0));
}

template <class Value>
DenseFit dense_fit(const DesignFile& d, const std::vector<std::vector<Value>>& traits) {
  const int N = d.records, R = d.components;
  const std::vector<Matrix> U = test_support::design_factor_matrices(d);
  const test_support::DenseMinque minque = dense_design_minque(d);
  const Matrix& Q = minque.q_matrix();
  DenseFit fit;
  std::vector<std::vector<double>> ys;
  for (const std::vector<Value>& values : traits) {
    const std::vector<double> y(values.begin(), values.end());
    std::vector<double> Qy(static_cast<std::size_t>(N), 0.0);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) Qy[i] += Q[i][j] * y[j];
    std::vector<double> pred(1, 0.0);
    for (int f = 0; f < R; ++f)
      for (int k = 0; k < d.levels[f]; ++k) {
        double p = 0;
        for (int i = 0; i < N; ++i) p += U[f][i][k] * Qy[i];
        pred.push_back(p);
      }
    fit.pred.push_back(pred);
    ys.push_back(y);
  }
  for (std::size_t a = 0; a < ys.size(); ++a) fit.theta.push_back(minque.estimates(ys[a]));
  for (std::size_t a = 0; a < ys.size(); ++a)
    for (std::size_t b = a + 1; b < ys.size(); ++b) fit.cov.push_back(minque.estimates(ys[a], ys[b]));
  return fit;
}

template <class Value>
std::vector<std::vector<double>> dense_minque(const DesignFile& d, const std::vector<std::vector<Value>>& traits) {
  return dense_fit(d, traits).theta;
}

// The trait columns (after five design columns) of a data file, in double as written.
std::vector<std::vector<double>> data_values(const std::string& text, int traits) {
  std::vector<std::vector<double>> values(static_cast<std::size_t>(traits));
  std::stringstream in(text);
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    std::vector<std::string> f;
    for (std::string x; fields >> x;) f.push_back(x);
    if (f.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    for (int t = 0; t < traits; ++t) values[static_cast<std::size_t>(t)].push_back(std::atof(f[5 + t].c_str()));
  }
  return values;
}

// ---- Report lines.

// A printed NaN or infinity anywhere in a report.
bool has_non_finite(const std::string& report) {
  return std::regex_search(report, std::regex("(^|[ ,(-])(nan|inf)([ ,\\n]|$)", std::regex::icase));
}


// ---- The chains on the shipped example.

TEST_F(DiallelRunTest, RawChainOfTheAdModelWritesReportsAndHandOverFiles) {
  example();
  parameters("data.txt", 1, 1, 0);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  // Two environments of three blocks: 6 samples; 2 traits; m = 6 (A, D, AE, DE, B, e).
  EXPECT_EQ(fs::file_size(dir_ / "MATRIX.VAR"), 4u * 2 * 7 * 7);
  EXPECT_TRUE(fs::exists(dir_ / "latent.VDN"));
  const std::string var = read_file(dir_ / "data.VAR");
  EXPECT_NE(var.find(" Variance components = , 6\n Degree of freedom = , 5\n"), std::string::npos);
  EXPECT_NE(var.find("\n\n Diallel Analysis of Trait, Yield\n"), std::string::npos);
  EXPECT_NE(var.find("(7): Var(Pheno.), "), std::string::npos);
  EXPECT_EQ(var.find("Block Var"), std::string::npos);
  EXPECT_NE(var.find("Fixed Effect <2>, "), std::string::npos);
  EXPECT_NE(var.find("Predecting Genetic Effects by Adjusted Unbiased Prediction (AUP) Method."), std::string::npos);
  // The date line holds the 24-character time, which ends with its own line end, then "\n".
  EXPECT_TRUE(std::regex_search(var, std::regex(" File name is [^\n]*data\\.VAR \n Date and Time for Analysis: "
                                                "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                                "[0-9]{4}\n\n\n Variance Components Estimated")))
      << var.substr(0, 400);
  EXPECT_FALSE(has_non_finite(var));
  must_run("fit_het_diallel_raw");
  const std::string pre = read_file(dir_ / "data.PRE");
  EXPECT_NE(pre.find("Heterosis Analysis of Trait, Height"), std::string::npos);
  EXPECT_NE(pre.find("Cross 6,  <3 * 4>,"), std::string::npos);
  EXPECT_NE(pre.find("Mean for Env. , Cross No.= 6 , "), std::string::npos);
  must_run("fit_cov_diallel_raw");
  const std::string cov = read_file(dir_ / "data.COV");
  EXPECT_NE(cov.find("Covariances and Correlations Between, Yield, , &, Height:"), std::string::npos);
  EXPECT_TRUE(report_line(cov, "Cor 1, ").found);
  for (const char* f : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR"})
    EXPECT_FALSE(fs::exists(dir_ / f)) << f;
}

TEST_F(DiallelRunTest, CellChainOfTheAdmModelWritesReportsAndHandOverFiles) {
  example();
  parameters("data.txt", 0, 3, 1);
  must_run("gen_add_dom_mat");
  // The cell-mean variance program ends the trait-file step with "\n\n" on standard output.
  EXPECT_EQ(must_run("fit_var_diallel_cell").out, "\n\n");
  // 96 cells in groups of 3: 32 samples; records of m + 1 = 8 floats (A, D, M, AE, DE, ME, e).
  EXPECT_EQ(fs::file_size(dir_ / "MATVQX.var"), 4u * 2 * 33 * 8);
  for (const char* f : {"MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.pre"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  const std::string var = read_file(dir_ / "data.VAR");
  EXPECT_NE(var.find("Degree of freedom = , 31"), std::string::npos);
  EXPECT_NE(var.find("(3): Maternal Var, "), std::string::npos);
  EXPECT_NE(var.find("(6): Mat. * Env. Var, "), std::string::npos);
  // Its samples leave out groups of cells, and the report says so.
  EXPECT_NE(var.find("\n Jackknifing Over Groups of Cells Conducted for Estimating S.E. \n"), std::string::npos);
  EXPECT_EQ(var.find("Jackknifing Over Block"), std::string::npos);
  must_run("fit_cov_diallel_cell");
  EXPECT_EQ(fs::file_size(dir_ / "MATRIX.COV"), 4u * 1 * 33 * 8);
  const std::string cov = read_file(dir_ / "data.COV");
  EXPECT_NE(cov.find(" Covariance components = , 7"), std::string::npos);
  EXPECT_TRUE(report_line(cov, "Cov 2, ").found);
  must_run("fit_het_diallel_cell");
  EXPECT_TRUE(fs::exists(dir_ / "MATRIX.UQ4"));
  EXPECT_EQ(fs::file_size(dir_ / "MATRIX.VAR"), 0u);
  for (const char* f : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ5"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  EXPECT_NE(read_file(dir_ / "data.PRE").find("Jackknifing Over Cell Means Conducted"), std::string::npos);
}

TEST_F(DiallelRunTest, ChineseTextsWithTheArgumentC) {
  example();
  parameters("data.txt", 1, 1, 1);
  must_run("gen_add_dom");
  const Result r = must_run("fit_var_diallel_raw", {"c"});
  const std::string var = read_file(dir_ / "data.VAR");
  EXPECT_NE(var.find("性状数, 2"), std::string::npos);
  EXPECT_NE(var.find("加性"), std::string::npos);
  EXPECT_NE(var.find("采用LUP法预测遗传效应值"), std::string::npos);
  EXPECT_NE(r.err.find("电脑运算已完毕"), std::string::npos);
}

TEST_F(DiallelRunTest, EveryGeneticModelRunsThroughItsChains) {
  struct Case {
    const char* generator;
    const char* data;
    bool raw;         // has a block component: the raw-data chain too
    bool heterosis;   // has dominance effects
  };
  const Case cases[] = {
      {"gen_add", "diallel.txt", true, false},
      {"gen_add_dom_env", "diallel.txt", true, true},
      {"gen_add_dom_epi", "diallel.txt", true, true},
      {"gen_add_dom_mat_pat", "diallel.txt", true, true},
      {"gen_add_env", "diallel.txt", true, false},
      {"gen_add_dom_epi_env", "diallel.txt", true, true},
      {"gen_add_dom_mat", "diallel.txt", true, true},
      {"gen_add_dom_mat_pat_env", "diallel.txt", true, true},
      {"gen_sexlinked", "animal.txt", false, true},
      {"gen_sexlinked_env", "animal.txt", false, true},
      {"gen_sexlinked_mat_env", "animal.txt", false, true},
  };
  std::string answers;
  for (int i = 0; i < 40; ++i) answers += "1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generator);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / c.data, dir_ / "data.txt");
    parameters("data.txt", c.raw ? 1 : 0, 8, 0);
    const Result gen = run(dir_, c.generator, {}, answers);
    ASSERT_EQ(gen.status, 0) << gen.out << gen.err;
    std::vector<std::string> chain = {"fit_var_diallel_cell", "fit_cov_diallel_cell"};
    if (c.heterosis) chain.push_back("fit_het_diallel_cell");
    if (c.raw) {
      chain.push_back("fit_var_diallel_raw");
      if (c.heterosis) chain.push_back("fit_het_diallel_raw");
      chain.push_back("fit_cov_diallel_raw");
    }
    for (const std::string& program : chain) {
      const Result r = run(dir_, program);
      EXPECT_EQ(r.status, 0) << program << "\n" << r.err;
    }
    for (const char* report : {"data.VAR", "data.COV"}) {
      const std::string text = read_file(dir_ / report);
      EXPECT_NE(text.find("Time Used (Hour)"), std::string::npos) << report;
      EXPECT_FALSE(has_non_finite(text)) << report;
    }
    if (c.heterosis) {
      EXPECT_FALSE(has_non_finite(read_file(dir_ / "data.PRE")));
    }
  }
}

// ---- Independent checks.

TEST_F(DiallelRunTest, WholeDataEstimatesAgreeWithADenseComputation) {
  for (const char* generator : {"gen_add_dom", "gen_add_dom_mat"}) {
    SCOPED_TRACE(generator);
    example();
    parameters("data.txt", 1, 1, 0);
    must_run(generator);
    must_run("fit_var_diallel_raw");
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    // The values as the data file writes them (the programs keep them in double).
    const std::vector<std::vector<double>> expected = dense_minque(d, data_values(read_file(dir_ / "data.txt"), d.traits));
    const std::vector<float> records = read_floats(dir_ / "MATRIX.VAR");
    const int m = d.components + 1;
    const int n = d.levels[d.components - 1];  // blocks
    for (int t = 0; t < d.traits; ++t) {
      double scale = 0;
      for (double x : expected[t]) scale = std::max(scale, std::fabs(x));
      // Relative to the largest component: the estimates are computed in double and handed on in
      // 4-byte floats (a rounding of at most 6e-8 of each value).
      for (int i = 1; i <= m; ++i) {
        const double engine = records[static_cast<std::size_t>(t * (n + 1) * (m + 1) + i)];
        const double dense = expected[t][i - 1];
        EXPECT_NEAR(engine, dense, 1e-7 * scale) << "trait " << t << " comp " << i;
      }
    }
  }
}

TEST_F(DiallelRunTest, WholeDataCovariancesAndHeterosisAgreeWithADenseComputation) {
  example();
  parameters("data.txt", 0, 3, 1);  // cell means in groups of 3, LUP
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  must_run("fit_cov_diallel_cell");
  must_run("fit_het_diallel_cell");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const std::vector<std::vector<float>> traits = read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits);
  ASSERT_EQ(d.traits, 2);
  const DenseFit dense = dense_fit(d, traits);
  const int m = d.components + 1, N = d.records, J = 3, g = N / J, k = g - 1;

  // The whole-data covariance record of the pair (record 0 of "MATRIX.COV").
  const std::vector<float> cov = read_floats(dir_ / "MATRIX.COV");
  double scale = 0;
  for (const auto* v : {&dense.theta[0], &dense.theta[1], &dense.cov[0]})
    for (double x : *v) scale = std::max(scale, std::fabs(x));
  for (int i = 1; i <= m; ++i) EXPECT_NEAR(cov[static_cast<std::size_t>(i)], dense.cov[0][i - 1], 1e-4 * scale) << i;

  // Whole-data heterosis of every cross: the population mean is the mean pseudo-value of the
  // trait mean; the F1 adds the additive effects of both parents and the cross's dominance
  // effect, each component's effects counted when its estimate (times its multiplier) is positive.
  const diallel::LevelLists lists = diallel::parse_level_lists(d);
  const int L1 = d.levels[0];
  const std::string report = read_file(dir_ / "data.PRE");
  for (int t = 0; t < d.traits; ++t) {
    SCOPED_TRACE(t);
    const std::vector<float>& y = traits[static_cast<std::size_t>(t)];
    double total = 0;
    for (float v : y) total += v;
    double mu = 0;
    for (int l = 1; l <= g; ++l) {
      double kept = total;
      for (int o = (l - 1) * J; o < l * J; ++o) kept -= y[static_cast<std::size_t>(o)];
      mu += g * (total / N) - k * (kept / (N - J));
    }
    mu /= g;
    const std::vector<double>& theta = dense.theta[static_cast<std::size_t>(t)];
    const std::vector<double>& p = dense.pred[static_cast<std::size_t>(t)];
    const double keep_a = 2 * theta[0] > 0, keep_d = theta[1] > 0;
    const std::size_t section = report.find(t == 0 ? "Trait, Yield\n" : "Trait, Height\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t crosses = report.find("Significance of F1 or F2", section);
    int x = 0;
    for (std::size_t e = 0; e < lists.dominance.size(); ++e) {
      const auto [i, j] = lists.dominance[e];
      if (i == j) continue;
      ++x;
      const std::string prefix =
          "Cross " + std::to_string(x) + ",  <" + std::to_string(i) + " * " + std::to_string(j) + ">, ";
      const ReportLine line = report_line(report, prefix, crosses);
      ASSERT_TRUE(line.found) << prefix;
      const double Dij = keep_d * p[static_cast<std::size_t>(L1 + 1 + e)];
      const double f1 = mu + keep_a * (p[static_cast<std::size_t>(i)] + p[static_cast<std::size_t>(j)]) + Dij;
      EXPECT_NEAR(line.value, f1, 1e-5 * std::fabs(f1) + 1e-4) << prefix;
    }
    EXPECT_EQ(x, 6);
  }
}

// The design without the records marked in `dropped` [1..N]; a `removed_column` (a column of the last component, or -1)
// is taken out too.
DesignFile without_records(const DesignFile& d, const std::vector<char>& dropped, int removed_column) {
  std::vector<int> renumber(static_cast<std::size_t>(d.records) + 1, 0);
  DesignFile s = d;
  s.records = 0;
  for (int o = 1; o <= d.records; ++o)
    if (!dropped[o]) renumber[o] = ++s.records;
  int first = 1;
  for (int e = 0; e < d.environments; ++e) {
    int kept = 0;
    for (int o = first; o < first + d.environment_records[e]; ++o) kept += !dropped[o];
    first += d.environment_records[e];
    s.environment_records[e] = kept;
  }
  if (removed_column >= 0) {
    s.levels.back() -= 1;
    s.columns -= 1;
  }
  s.column_start = {0};
  s.entry_record.clear();
  s.entry_value.clear();
  for (int k = 0; k < d.columns; ++k) {
    if (k == removed_column) continue;
    std::vector<std::pair<int, float>> entries;
    for (std::int64_t e = d.column_start[k]; e < d.column_start[k + 1]; ++e)
      if (renumber[d.entry_record[e]]) entries.push_back({renumber[d.entry_record[e]], d.entry_value[e]});
    s.add_column(entries);
  }
  return s;
}

// The design without the observations of one block column (the column taken out).
DesignFile without_block(const DesignFile& d, int block_column) {
  std::vector<char> dropped(static_cast<std::size_t>(d.records) + 1, 0);
  for (std::int64_t e = d.column_start[block_column]; e < d.column_start[block_column + 1]; ++e)
    dropped[d.entry_record[e]] = 1;
  return without_records(d, dropped, block_column);
}

// The reports of a data set and of the same data plus a constant: estimates within 1e-6 of the
// largest variance component, S.E.s within 1e-4 of themselves, labels and marks alike.
int compare_shifted_reports(const std::string& plain, const std::string& shifted, double largest) {
  test_support::ShiftedReportRules rules;
  rules.largest = largest;
  return test_support::compare_shifted_reports(plain, shifted, rules);
}

// The largest variance component of a variance report ("(i): ... Var, value, ...").
double largest_component(const std::string& report) { return test_support::largest_first_number(report, " Var, "); }

TEST_F(DiallelRunTest, AddingAConstantToTheTraitsChangesNoPrintedEstimateOrMark) {
  // The example's traits on a grid of 1/128, so that they and the same plus 1e5 are exact in the
  // 4-byte trait file: the shift then changes only the environment means. (The values, written
  // with ten decimals, resolve components far below any of the example's.)
  auto write_data = [&](double shift) {
    std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"));
    std::string line, text;
    std::getline(in, line);
    text = line + "\n";
    while (std::getline(in, line)) {
      std::stringstream fields(line);
      std::vector<std::string> f;
      for (std::string x; fields >> x;) f.push_back(x);
      if (f.size() < 7) continue;
      for (int c = 0; c < 5; ++c) text += f[static_cast<std::size_t>(c)] + " ";
      for (int c = 5; c < 7; ++c) {
        const double v = std::round(std::atof(f[static_cast<std::size_t>(c)].c_str()) * 128.0) / 128.0 + shift;
        char number[64];
        std::snprintf(number, sizeof number, " %.10f", v);
        text += number;
      }
      text += "\n";
    }
    write_file(dir_ / "data.txt", text);
  };
  auto reports = [&](double shift) {
    write_data(shift);
    parameters("data.txt", 1, 1, 0);
    must_run("gen_add_dom");
    must_run("fit_var_diallel_raw");
    const std::string var = read_file(dir_ / "data.VAR");
    must_run("fit_cov_diallel_raw");
    return std::vector<std::string>{var, read_file(dir_ / "data.COV")};
  };
  const std::vector<std::string> plain = reports(0.0), shifted = reports(1e5);
  const double largest = largest_component(plain[0]);
  ASSERT_GT(largest, 0.0);
  for (std::size_t r = 0; r < plain.size(); ++r) EXPECT_GT(compare_shifted_reports(plain[r], shifted[r], largest), 10) << r;
}

TEST_F(DiallelRunTest, BlocksOfUnequalSizeKeepTheirOwnSetUps) {
  // Without record 2 (environment 1, block 1) the blocks differ in size: every sample has a
  // design of its own, and each agrees with a dense computation on its records.
  std::string text = read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt");
  const std::size_t second = text.find('\n', text.find('\n') + 1);
  text.erase(second + 1, text.find('\n', second + 1) - second);
  write_file(dir_ / "data.txt", text);
  parameters("data.txt", 1, 1, 0);
  must_run("gen_add_dom");
  const Result var = must_run("fit_var_diallel_raw");
  int announced = 0;
  for (std::size_t at = var.err.find("Jac for environment"); at != std::string::npos;
       at = var.err.find("Jac for environment", at + 1))
    ++announced;
  EXPECT_EQ(announced, 6);
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  ASSERT_EQ(d.records, 95);
  const std::vector<std::vector<double>> traits = data_values(read_file(dir_ / "data.txt"), d.traits);
  const std::vector<float> records = read_floats(dir_ / "MATRIX.VAR");
  const int m = d.components + 1, n = d.levels.back();
  ASSERT_EQ(n, 6);
  for (int s = 1; s <= n; ++s) {
    const int block_column = d.columns - n + s - 1;
    const DesignFile sample = without_block(d, block_column);
    std::vector<std::vector<double>> values;
    for (const std::vector<double>& y : traits) {
      std::vector<double> kept;
      for (std::int64_t e = 0; e < static_cast<std::int64_t>(y.size()); ++e) {
        bool in_block = false;
        for (std::int64_t k = d.column_start[block_column]; k < d.column_start[block_column + 1]; ++k)
          in_block |= d.entry_record[k] == e + 1;
        if (!in_block) kept.push_back(y[e]);
      }
      values.push_back(kept);
    }
    const std::vector<std::vector<double>> expected = dense_minque(sample, values);
    for (int t = 0; t < d.traits; ++t) {
      double scale = 0;
      for (double x : expected[t]) scale = std::max(scale, std::fabs(x));
      for (int i = 1; i <= m; ++i) {
        const double engine = records[static_cast<std::size_t>((t * (n + 1) + s) * (m + 1) + i)];
        EXPECT_NEAR(engine, expected[t][i - 1], 1e-7 * scale) << "sample " << s << " trait " << t << " comp " << i;
      }
    }
  }
  must_run("fit_het_diallel_raw");  // reuses the variance records
  must_run("fit_cov_diallel_raw");
  EXPECT_TRUE(report_line(read_file(dir_ / "data.COV"), "Cov 2, ").found);
}

// The shipped example with `shift` added to both traits, written with the example's three decimals.
std::string shifted_example(double shift) {
  return test_support::shifted_data(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"), 5, 2, shift, 3);
}

// Dense double MINQUE(1) fits of the whole data (first) and of every block sample of a raw design
// (the sample without block column s of the last component).
std::vector<DenseFit> block_sample_fits(const DesignFile& d, const std::vector<std::vector<double>>& values) {
  const int n = d.levels.back();
  std::vector<DenseFit> fits = {dense_fit(d, values)};
  for (int s = 1; s <= n; ++s) {
    const int block_column = d.columns - n + s - 1;
    std::vector<std::vector<double>> kept(values.size());
    for (std::size_t t = 0; t < values.size(); ++t)
      for (int o = 1; o <= d.records; ++o) {
        bool in_block = false;
        for (std::int64_t k = d.column_start[block_column]; k < d.column_start[block_column + 1]; ++k)
          in_block |= d.entry_record[k] == o;
        if (!in_block) kept[t].push_back(values[t][static_cast<std::size_t>(o) - 1]);
      }
    fits.push_back(dense_fit(without_block(d, block_column), kept));
  }
  return fits;
}

TEST_F(DiallelRunTest, RawJackknifeStandardErrorsAgreeWithADenseDoubleJackknife) {
  // The example's traits near 1e4, where a 4-byte float keeps only two of their three decimals:
  // the estimates of the whole data and of every block sample by dense double MINQUE(1) of the
  // values as written, and from them the jackknife of the report.
  write_file(dir_ / "data.txt", shifted_example(1e4));
  parameters("data.txt", 1, 1, 0);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  const std::string report = read_file(dir_ / "data.VAR");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const std::vector<std::vector<double>> values = data_values(read_file(dir_ / "data.txt"), d.traits);
  const int m = d.components + 1, n = d.levels.back();
  ASSERT_EQ(m, 6);
  ASSERT_EQ(n, 6);
  // A, D, A x E, D x E, block (not reported), residual.
  const double c[] = {0, 2, 1, 2, 1, 0, 1};
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "", "Residual"};
  std::vector<std::vector<std::vector<double>>> theta;  // theta[s][t][i - 1], s = 0 the whole data
  for (const DenseFit& fit : block_sample_fits(d, values)) theta.push_back(fit.theta);
  int compared = 0;
  for (int t = 0; t < d.traits; ++t) {
    const std::size_t section = report.find(t == 0 ? "Trait, Yield" : "Trait, Height");
    ASSERT_NE(section, std::string::npos);
    for (int i = 1; i <= m; ++i) {
      if (c[i] == 0) continue;
      const double e = c[i] * theta[0][t][i - 1];
      analysis::PseudoSum sum;
      bool positive = true;
      for (int s = 1; s <= n; ++s) {
        const double pseudo = n * e - (n - 1) * c[i] * theta[s][t][i - 1];
        positive = positive && pseudo > 0;
        sum.add(pseudo);
      }
      const ReportLine line = report_line(report, "(" + std::to_string(i) + "): " + labels[i] + " Var, ", section);
      ASSERT_TRUE(line.found) << labels[i];
      if (e <= 0) continue;
      EXPECT_NEAR(line.value, e, 5e-6 * e) << labels[i];
      // The jackknife of components whose pseudo-values are all positive (no rule sets any to 0).
      if (!positive) continue;
      // The printed S.E. of a component is the plain jackknife S.E. of its pseudo-values.
      const double mean = sum.sum / n;
      const double se = std::sqrt((sum.sumsq - mean * sum.sum) / (n * (n - 1.0)));
      EXPECT_NEAR(line.se, se, 1e-5 * se) << "trait " << t << " " << labels[i];
      ++compared;
    }
  }
  EXPECT_GE(compared, 3);
}

// The predicted F1 and F2 of every cross and their jackknife S.E.s by dense double MINQUE(1) with LUP or AUP: the
// whole data and every jackknife sample (the records of `samples[s]` left out, with the block column `removed[s]` or
// none) each give their own F1 and F2 from their own effects of the components they estimate positive (estimate times
// multiplier c; AUP scales a component's raw predictions u by sqrt(theta (levels - 1) / sum u^2)) about their own
// trait mean; the pseudo-values are n times the whole data's value less n - 1 times the sample's. One list of crosses
// per trait of `values`; `negative_entering` counts the components (A or D) estimated negative on the whole data that
// some sample estimates positive.
struct Generation {
  int female = 0, male = 0;
  double f1 = 0, f2 = 0, se_f1 = 0, se_f2 = 0;
};
struct DenseGenerations {
  std::vector<std::vector<Generation>> crosses;
  std::vector<double> whole_mean;
  int negative_entering = 0;
};
DenseGenerations dense_generations(const DesignFile& d, const std::vector<std::vector<double>>& values,
                                   const std::vector<std::vector<char>>& samples, const std::vector<int>& removed,
                                   const std::vector<double>& c, bool aup) {
  const diallel::LevelLists lists = diallel::parse_level_lists(d);
  const int L1 = d.levels[0], L2 = d.levels[1];
  const int n = static_cast<int>(samples.size());
  for (int i = 1; i <= L1; ++i) EXPECT_EQ(lists.dominance[static_cast<std::size_t>(i) - 1], std::make_pair(i, i));
  // One run of a trait: the effects of the components it estimates positive (A columns 1..L1, D columns L1 + 1..),
  // 0 for the others, and its trait mean.
  struct Run {
    std::vector<double> theta, effect;
    double mean = 0;
  };
  auto fit = [&](const std::vector<char>& dropped, int removed_column) {
    std::vector<std::vector<double>> kept(values.size());
    for (std::size_t t = 0; t < values.size(); ++t)
      for (int o = 1; o <= d.records; ++o)
        if (!dropped[static_cast<std::size_t>(o)]) kept[t].push_back(values[t][static_cast<std::size_t>(o) - 1]);
    const DenseFit f = dense_fit(without_records(d, dropped, removed_column), kept);
    std::vector<Run> r;
    for (std::size_t t = 0; t < values.size(); ++t) {
      Run run{f.theta[t], f.pred[t], 0.0};
      for (int comp = 0; comp < 2; ++comp) {
        const int first = comp == 0 ? 1 : L1 + 1, last = comp == 0 ? L1 : L1 + L2;
        const double theta = f.theta[t][static_cast<std::size_t>(comp)];
        double squares = 0;
        for (int j = first; j <= last; ++j) squares += run.effect[static_cast<std::size_t>(j)] * run.effect[static_cast<std::size_t>(j)];
        const double scale = !(c[static_cast<std::size_t>(comp)] * theta > 0) ? 0.0
                             : aup ? std::sqrt(theta * (last - first) / squares)
                                   : 1.0;
        for (int j = first; j <= last; ++j) run.effect[static_cast<std::size_t>(j)] *= scale;
      }
      for (double v : kept[t]) run.mean += v / static_cast<double>(kept[t].size());
      r.push_back(run);
    }
    return r;
  };
  const std::vector<Run> wholes = fit(std::vector<char>(static_cast<std::size_t>(d.records) + 1, 0), -1);
  std::vector<std::vector<Run>> sample_runs;
  for (int s = 0; s < n; ++s)
    sample_runs.push_back(fit(samples[static_cast<std::size_t>(s)], removed[static_cast<std::size_t>(s)]));
  DenseGenerations out;
  for (std::size_t t = 0; t < values.size(); ++t) {
    const Run& whole = wholes[t];
    std::vector<Run> runs;
    for (const auto& r : sample_runs) runs.push_back(r[t]);
    for (std::size_t comp = 0; comp < 2; ++comp) {
      bool enters = false;
      for (const Run& r : runs) enters = enters || c[comp] * r.theta[comp] > 0;
      if (!(c[comp] * whole.theta[comp] > 0) && enters) ++out.negative_entering;
    }
    // F1 = mu + A_i + A_j + D_ij, F2 = mu + A_i + A_j + D_ij / 2 + (D_ii + D_jj) / 4.
    auto generations = [&](const Run& r, int i, int j, int dij) {
      auto p = [&](int column) { return r.effect[static_cast<std::size_t>(column)]; };
      const double a = p(i) + p(j);
      return std::make_pair(r.mean + a + p(dij), r.mean + a + p(dij) / 2 + (p(L1 + i) + p(L1 + j)) / 4);
    };
    std::vector<Generation> crosses;
    for (std::size_t e = 0; e < lists.dominance.size(); ++e) {
      const auto [i, j] = lists.dominance[e];
      if (i == j) continue;
      const int dij = L1 + 1 + static_cast<int>(e);
      Generation g{i, j};
      std::tie(g.f1, g.f2) = generations(whole, i, j, dij);
      // About the whole data's mean, where the program sums them (the spread is the same).
      std::vector<double> f1, f2;
      for (const Run& r : runs) {
        const auto v = generations(r, i, j, dij);
        f1.push_back(v.first - whole.mean);
        f2.push_back(v.second - whole.mean);
      }
      g.se_f1 = test_support::jackknife_se(test_support::pseudo_values(g.f1 - whole.mean, f1));
      g.se_f2 = test_support::jackknife_se(test_support::pseudo_values(g.f2 - whole.mean, f2));
      crosses.push_back(g);
    }
    out.crosses.push_back(crosses);
    out.whole_mean.push_back(whole.mean);
  }
  return out;
}

// A data text with one more trait, "Noise": pseudo-random values about 50 plus `shift`, three decimals.
std::string with_noise_trait(const std::string& text, double shift) {
  std::string out;
  unsigned x = 1;
  bool header = true;
  for (const std::string& line : test_support::lines_of(text)) {
    if (line.empty()) continue;
    if (header) {
      out += line + "  Noise\n";
      header = false;
      continue;
    }
    x = x * 1103515245u + 12345u;
    char number[64];
    std::snprintf(number, sizeof number, "  %.3f", shift + 50.0 + static_cast<double>((x >> 8) % 10000u) / 1000.0);
    out += line + number + "\n";
  }
  return out;
}

TEST_F(DiallelRunTest, PredictedGenerationsAndTheirStandardErrorsAreTheDenseJackknifeAtAnyLevel) {
  // The example as written and plus 1e5 (with a trait of noise), through both heterosis programs with LUP and AUP: the F1 and F2 of every
  // cross, their S.E.s (the plain jackknife S.E. of their pseudo-values: the origin of the trait does not enter) and
  // their tests against the population mean. The additive component of Yield is estimated negative on the whole data
  // (printed 0); so are components of a third trait of noise, which some samples estimate positive and whose F1 and
  // F2 then take their own effects of them.
  struct Case {
    const char* program;
    int block_effect, J;
    std::vector<double> c;  // multipliers of A, D, A x E, D x E (and the block)
  };
  const std::vector<Case> cases = {{"fit_het_diallel_cell", 0, 3, {2, 1, 2, 1}}, {"fit_het_diallel_raw", 1, 1, {2, 1, 2, 1, 0}}};
  int negative_entering = 0;
  for (const Case& cs : cases)
    for (int lup : {1, 0})
    for (double shift : {0.0, 1e5}) {
      SCOPED_TRACE(std::string(cs.program) + (lup ? " LUP" : " AUP") + " + " + std::to_string(shift));
      write_file(dir_ / "data.txt", with_noise_trait(shifted_example(shift), shift));
      for (const auto& entry : fs::directory_iterator(dir_))  // each chain makes its own hand-over files
        if (entry.path().filename().string().rfind("MATRIX.", 0) == 0) fs::remove(entry.path());
      parameters("data.txt", cs.block_effect, cs.J, lup);
      must_run("gen_add_dom");
      ASSERT_EQ(must_run(cs.program).status, 0);
      const std::string report = read_file(dir_ / "data.PRE");
      ASSERT_NE(report.find(" Additive, Dominance Effects:"), std::string::npos);
      const DesignFile d = read_design_file((dir_ / "data.MAT").string());
      ASSERT_EQ(d.components, static_cast<int>(cs.c.size()));
      const std::vector<std::vector<double>> values = data_values(read_file(dir_ / "data.txt"), d.traits);
      std::vector<std::vector<char>> samples;
      std::vector<int> removed;
      if (cs.block_effect == 0) {
        for (int g = 1; g <= d.records / cs.J; ++g) {
          std::vector<char> dropped(static_cast<std::size_t>(d.records) + 1, 0);
          for (int o = (g - 1) * cs.J + 1; o <= g * cs.J; ++o) dropped[static_cast<std::size_t>(o)] = 1;
          samples.push_back(dropped), removed.push_back(-1);
        }
      } else {
        const int blocks = d.levels.back();
        for (int b = 0; b < blocks; ++b) {
          const int column = d.columns - blocks + b;
          std::vector<char> dropped(static_cast<std::size_t>(d.records) + 1, 0);
          for (std::int64_t e = d.column_start[column]; e < d.column_start[column + 1]; ++e) dropped[d.entry_record[e]] = 1;
          samples.push_back(dropped), removed.push_back(column);
        }
      }
      const int df = static_cast<int>(samples.size()) - 1;
      const DenseGenerations all = dense_generations(d, values, samples, removed, cs.c, lup == 0);
      negative_entering += all.negative_entering;
      for (int t = 0; t < d.traits; ++t) {
        const double mu = all.whole_mean[static_cast<std::size_t>(t)];
        const std::vector<Generation>& dense = all.crosses[static_cast<std::size_t>(t)];
        ASSERT_EQ(dense.size(), 6u);
        const char* names[] = {"Yield", "Height", "Noise"};
        const std::size_t section = report.find(std::string("Trait, ") + names[t] + ",");
        ASSERT_NE(section, std::string::npos);
        const std::size_t crosses = report.find("Significance of F1 or F2", section);
        ASSERT_NE(crosses, std::string::npos);
        EXPECT_NEAR(std::atof(report.c_str() + report.find("Mean ", crosses) + 5), mu, 1e-6 * std::fabs(mu) + 1e-6);
        for (std::size_t x = 0; x < dense.size(); ++x) {
          const Generation& g = dense[x];
          const std::string prefix = "Cross " + std::to_string(x + 1) + ",  <" + std::to_string(g.female) + " * " +
                                     std::to_string(g.male) + ">,";
          const std::size_t at = report.find("\n" + prefix, crosses);
          ASSERT_NE(at, std::string::npos) << prefix;
          std::vector<std::string> fields;
          std::stringstream line(report.substr(at + 1 + prefix.size(), report.find('\n', at + 1) - at - 1 - prefix.size()));
          for (std::string f; std::getline(line, f, ',');) fields.push_back(f);
          ASSERT_GE(fields.size(), 8u) << prefix;
          const double value[2] = {g.f1, g.f2}, se[2] = {g.se_f1, g.se_f2};
          for (int r = 0; r < 2; ++r) {
            const double printed = std::atof(fields[static_cast<std::size_t>(4 * r)].c_str());
            const double printed_se = std::atof(fields[static_cast<std::size_t>(4 * r + 1)].c_str());
            const double printed_p = std::atof(fields[static_cast<std::size_t>(4 * r + 2)].c_str());
            // Six significant digits as printed.
            EXPECT_NEAR(printed, value[r], 1e-5 * std::fabs(value[r])) << prefix << " F" << r + 1;
            EXPECT_NEAR(printed_se, se[r], 1e-5 * se[r]) << prefix << " F" << r + 1 << " S.E.";
            const double p = 2 * t_upper_tail(df, std::fabs(value[r] - mu) / se[r]);
            EXPECT_NEAR(printed_p, p, 6e-3 * p + 1e-6) << prefix << " F" << r + 1 << " P";
          }
        }
      }
    }
  EXPECT_GT(negative_entering, 0);
}

// The two-tailed covariance-ratio test of a weighted sum of components (weights over the random
// factors and the residual, last) of a trait pair of a design file's model (MINQUE(1), the
// environments fixed), computed densely over the records; an int names one component (0-based).
template <class Value>
double dense_covariance_p(const DesignFile& d, const std::vector<Value>& y1v, const std::vector<Value>& y2v,
                          const std::vector<double>& weights) {
  test_support::DenseModel model;
  for (const Matrix& z : test_support::design_factor_matrices(d)) {
    model.V.push_back(test_support::multiply(z, test_support::transpose(z)));
    model.pair.push_back({-1, -1});
  }
  model.V.push_back(test_support::identity(d.records));
  model.pair.push_back({-1, -1});
  model.priors.assign(model.V.size(), 1.0);
  model.X = test_support::design_environment_matrix(d);
  const std::vector<double> y1(y1v.begin(), y1v.end()), y2(y2v.begin(), y2v.end());
  return test_support::two_tailed_p(test_support::dense_pair_ratio(model, y1, y2, weights, true));
}
template <class Value>
double dense_covariance_p(const DesignFile& d, const std::vector<Value>& y1, const std::vector<Value>& y2, int component) {
  std::vector<double> weights(static_cast<std::size_t>(d.components) + 1, 0.0);
  weights[static_cast<std::size_t>(component)] = 1.0;
  return dense_covariance_p(d, y1, y2, weights);
}

TEST_F(DiallelRunTest, RawPredictorsCovarianceTotalsAndCorrelationsFollowADenseDoubleJackknife) {
  // The example near 1e4 with LUP: from dense double MINQUE(1) fits of the whole data and of every
  // block sample, every printed S.E. of a predictor, a covariance total and a correlation is the
  // plain jackknife S.E. of its pseudo-values, and every p-value of a covariance total and a
  // correlation that of the printed estimate over it, two-tailed with n - 1 degrees of freedom. The
  // predictors' p-values are the model-based test of the effect, computed densely over the records.
  write_file(dir_ / "data.txt", shifted_example(1e4));
  parameters("data.txt", 1, 1, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  must_run("fit_cov_diallel_raw");
  const std::string var = read_file(dir_ / "data.VAR"), cov = read_file(dir_ / "data.COV");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const std::vector<std::vector<double>> values = data_values(read_file(dir_ / "data.txt"), d.traits);
  const int m = d.components + 1, n = d.levels.back(), k = n - 1;
  ASSERT_EQ(m, 6);
  const double c[] = {0, 2, 1, 2, 1, 0, 1};  // A, D, A x E, D x E, block (not reported), residual
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "", "Residual"};
  const std::vector<DenseFit> fit = block_sample_fits(d, values);
  auto check = [&](double estimate, double se_printed, double p_printed, const std::vector<double>& pseudo,
                   const std::string& what) {
    const double se = test_support::jackknife_se(pseudo);
    EXPECT_NEAR(se_printed, se, 1e-4 * se + 1e-6) << what;
    const double p = test_support::t_test_p(estimate, se_printed, k, true);
    EXPECT_NEAR(p_printed, p, 6e-3 * p + 1e-6) << what;
  };
  // Predictors of Yield (LUP: the raw predictions of every run) of the components with a positive
  // estimate: the lines of a component's section in the order of its columns.
  const std::string yield = var.substr(var.find("Trait, Yield"), var.find("Trait, Height") - var.find("Trait, Yield"));
  const std::vector<Matrix> Z = test_support::design_factor_matrices(d);
  const Matrix X = test_support::design_environment_matrix(d);
  const std::vector<double> priors(static_cast<std::size_t>(d.components) + 1, 1.0);
  const std::vector<double> theta = test_support::dense_ratio(Z, X, priors, values[0], 0).theta;
  int predictors = 0, first_column = 1;
  for (int f = 1; f <= 4; first_column += d.levels[static_cast<std::size_t>(f) - 1], ++f) {
    if (!(fit[0].theta[0][static_cast<std::size_t>(f) - 1] > 0)) continue;
    const std::size_t at = yield.find("(" + std::to_string(f) + "): Random Effect is");
    ASSERT_NE(at, std::string::npos) << f;
    std::stringstream lines(yield.substr(yield.find('\n', at + 1) + 1));
    const test_support::DensePrediction model = test_support::dense_prediction_tests(Z, X, priors, theta, values[0], f - 1);
    std::string line;
    for (int j = 0; j < d.levels[static_cast<std::size_t>(f) - 1] && std::getline(lines, line); ++j) {
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string x; std::getline(in, x, ',');) fields.push_back(x);
      ASSERT_GE(fields.size(), 4u) << line;
      const std::size_t column = static_cast<std::size_t>(first_column + j);
      std::vector<double> samples;
      for (int s = 1; s <= n; ++s) samples.push_back(fit[static_cast<std::size_t>(s)].pred[0][column]);
      const double whole = fit[0].pred[0][column];
      EXPECT_NEAR(std::atof(fields[1].c_str()), whole, 1e-5 * std::fabs(whole) + 2e-6) << line;
      const double se = test_support::jackknife_se(test_support::pseudo_values(whole, samples));
      EXPECT_NEAR(std::atof(fields[2].c_str()), se, 1e-4 * se + 1e-6) << line;
      const double p = model.p[static_cast<std::size_t>(j)];
      EXPECT_NEAR(std::atof(fields[3].c_str()), p, 6e-3 * p + 1e-6) << line;
      ++predictors;
    }
  }
  EXPECT_GE(predictors, 10);
  // The pair (Yield, Height): each run's own components c_i x_i (whole data first, then the samples).
  auto values_of = [&](int which, int i) {
    std::vector<double> out;
    for (int s = 0; s <= n; ++s) {
      const auto& f = fit[static_cast<std::size_t>(s)];
      out.push_back(c[i] * (which == 1 ? f.cov[0] : f.theta[static_cast<std::size_t>(which == 0 ? 0 : 1)])[static_cast<std::size_t>(i) - 1]);
    }
    return out;
  };
  // The correlation's pseudo-values: the delete-one jackknife of each run's own correlation.
  auto correlation_pseudo = [&](const std::vector<double>& cv, const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<test_support::CorrelationValues> samples;
    for (int s = 1; s <= n; ++s) samples.push_back({cv[static_cast<std::size_t>(s)], a[static_cast<std::size_t>(s)], b[static_cast<std::size_t>(s)]});
    return test_support::correlation_pseudo_values({cv[0], a[0], b[0]}, samples);
  };
  int correlations = 0, left_out = 0;
  std::vector<double> tc(static_cast<std::size_t>(n) + 1, 0.0), ta = tc, tb = tc, gc = tc, ga = tc, gb = tc;
  // The totals add up the printed lines: a component enters a trait's variance sum where the whole
  // data estimate it positive, and the covariance sums (and their test) where both traits do.
  std::vector<double> total_weights(c + 1, c + m + 1);
  for (int i = 1; i <= m; ++i) {
    if (c[i] == 0) continue;
    const std::vector<double> a = values_of(0, i), cv = values_of(1, i), b = values_of(2, i);
    const bool shown_a = a[0] > 0, shown_b = b[0] > 0;
    if (!shown_a || !shown_b) {
      total_weights[static_cast<std::size_t>(i) - 1] = 0.0;
      ++left_out;
    }
    for (int s = 0; s <= n; ++s) {
      const std::size_t u = static_cast<std::size_t>(s);
      for (bool genotypic : {false, true}) {
        if (genotypic && i == m) continue;
        if (shown_a && shown_b) (genotypic ? gc : tc)[u] += cv[u];
        if (shown_a) (genotypic ? ga : ta)[u] += a[u];
        if (shown_b) (genotypic ? gb : tb)[u] += b[u];
      }
    }
    const std::vector<double> r = correlation_pseudo(cv, a, b);
    const ReportLine line = report_line(cov, std::string(labels[i]) + " Cor, ");
    if (!line.found) continue;  // not available
    // The plain jackknife S.E. of the correlation's pseudo-values beside it; the p-value is the
    // covariance-ratio test of the component's covariance (the correlation is 0 exactly when it is).
    const double se = test_support::jackknife_se(r);
    EXPECT_NEAR(line.se, se, 1e-4 * se + 1e-6) << labels[i];
    const double p = dense_covariance_p(d, values[0], values[1], i - 1);
    EXPECT_NEAR(line.p, p, 6e-3 * p + 1e-6) << labels[i] << " Cor";
    EXPECT_EQ(line.p, report_line(cov, std::string(labels[i]) + " Cov, ").p) << labels[i];
    ++correlations;
  }
  EXPECT_GE(correlations, 2);
  EXPECT_GE(left_out, 1);  // the example near 1e4 has a component printed as 0
  for (int number = 2; number >= 1; --number) {
    const std::vector<double>& sc = number == 2 ? tc : gc;
    const std::vector<double>& sa = number == 2 ? ta : ga;
    const std::vector<double>& sb = number == 2 ? tb : gb;
    const ReportLine total = report_line(cov, "Cov " + std::to_string(number) + ", ");
    ASSERT_TRUE(total.found) << number;
    const std::vector<double> r = correlation_pseudo(sc, sa, sb);
    const ReportLine cor = report_line(cov, "Cor " + std::to_string(number) + ", ");
    ASSERT_TRUE(cor.found) << number;
    // The plain jackknife S.E.s; the p-value of both lines is the covariance-ratio test of the sum
    // of the printed lines (their multipliers as weights, the residual in number 2 only).
    std::vector<double> covariance_samples(sc.begin() + 1, sc.end());
    EXPECT_NEAR(total.se, test_support::jackknife_se(test_support::pseudo_values(sc[0], covariance_samples)),
                1e-4 * total.se + 1e-6) << number;
    EXPECT_NEAR(cor.se, test_support::jackknife_se(r), 1e-4 * cor.se + 1e-6) << number;
    std::vector<double> weights = total_weights;
    if (number == 1) weights.back() = 0.0;
    const double p = dense_covariance_p(d, values[0], values[1], weights);
    EXPECT_NEAR(total.p, p, 6e-3 * p + 1e-6) << "Cov " << number;
    EXPECT_NEAR(cor.p, p, 6e-3 * p + 1e-6) << "Cor " << number;
  }
}

TEST_F(DiallelRunTest, TotalsAndTheirCorrelationsAreTheSumsOfThePrintedLines) {
  // Eight parents and their crosses without dominance, as cell means (J = 1): both traits'
  // dominance variances are estimated negative, so their dominance covariance is printed 0 and
  // Cov 1 adds up the additive line alone. From dense double MINQUE(1) fits of the whole data and
  // of every sample: a total is the sum of its printed lines, its S.E. the jackknife of the same
  // sum of every sample's components and its p the covariance-ratio test of that sum; Cov 1 thus
  // prints the additive line's numbers, and Cor 1 those of the additive correlation.
  fs::copy_file(fs::path(VERDANE_TEST_DATA) / "additive_pair.txt", dir_ / "data.txt");
  parameters("data.txt", 0, 1, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  must_run("fit_cov_diallel_cell");
  const std::string cov = read_file(dir_ / "data.COV");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const auto cells = read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits);
  const std::vector<std::vector<double>> values = {{cells[0].begin(), cells[0].end()}, {cells[1].begin(), cells[1].end()}};
  const int m = d.components + 1, n = d.records;
  ASSERT_EQ(m, 3);  // A, D, residual
  const double c[] = {0, 2, 1, 1};
  std::vector<DenseFit> fit = {dense_fit(d, values)};
  for (int l = 1; l <= n; ++l) {
    std::vector<char> dropped(static_cast<std::size_t>(n) + 1, 0);
    dropped[static_cast<std::size_t>(l)] = 1;
    std::vector<std::vector<double>> kept(2);
    for (int t = 0; t < 2; ++t)
      for (int o = 1; o <= n; ++o)
        if (o != l) kept[static_cast<std::size_t>(t)].push_back(values[static_cast<std::size_t>(t)][static_cast<std::size_t>(o) - 1]);
    fit.push_back(dense_fit(without_records(d, dropped, -1), kept));
  }
  // Run s's component i of trait a (0), the covariance (1) or trait b (2), with its multiplier.
  auto part = [&](int s, int which, int i) {
    const DenseFit& f = fit[static_cast<std::size_t>(s)];
    const std::vector<double>& v = which == 1 ? f.cov[0] : f.theta[static_cast<std::size_t>(which / 2)];
    return c[i] * v[static_cast<std::size_t>(i) - 1];
  };
  ASSERT_LT(part(0, 0, 2), 0.0);
  ASSERT_LT(part(0, 2, 2), 0.0);
  ASSERT_GT(part(0, 0, 1), 0.0);
  ASSERT_GT(part(0, 2, 1), 0.0);
  // The printed lines: the additive and residual covariances (the dominance one is 0).
  EXPECT_NE(cov.find("\nDominance Cov, 0, not testable"), std::string::npos);
  struct Total {
    const char* cov;
    const char* cor;
    std::vector<int> lines;  // the components it adds up
  };
  for (const Total& total : {Total{"Cov 1, ", "Cor 1, ", {1}}, Total{"Cov 2, ", "Cor 2, ", {1, 3}}}) {
    std::vector<double> covariance(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<test_support::CorrelationValues> runs(static_cast<std::size_t>(n) + 1);
    std::vector<double> weights(static_cast<std::size_t>(m), 0.0);
    for (int i : total.lines) {
      weights[static_cast<std::size_t>(i) - 1] = c[i];
      for (int s = 0; s <= n; ++s) {
        covariance[static_cast<std::size_t>(s)] += part(s, 1, i);
        runs[static_cast<std::size_t>(s)].c += part(s, 1, i);
        runs[static_cast<std::size_t>(s)].a += part(s, 0, i);
        runs[static_cast<std::size_t>(s)].b += part(s, 2, i);
      }
    }
    const ReportLine line = report_line(cov, total.cov);
    ASSERT_TRUE(line.found) << total.cov;
    EXPECT_NEAR(line.value, covariance[0], 1e-5 * std::fabs(covariance[0])) << total.cov;
    const double se = test_support::jackknife_se(
        test_support::pseudo_values(covariance[0], std::vector<double>(covariance.begin() + 1, covariance.end())));
    EXPECT_NEAR(line.se, se, 1e-4 * se) << total.cov;
    const double p = dense_covariance_p(d, values[0], values[1], weights);
    EXPECT_NEAR(line.p, p, 6e-3 * p + 1e-6) << total.cov;
    const ReportLine cor = report_line(cov, total.cor);
    ASSERT_TRUE(cor.found) << total.cor;
    ASSERT_FALSE(cor.mark.empty()) << total.cor << " is tested where its covariance is";
    const double r = runs[0].c / std::sqrt(runs[0].a * runs[0].b);
    EXPECT_NEAR(cor.value, r, 1e-5) << total.cor;
    const double cor_se = test_support::jackknife_se(
        test_support::correlation_pseudo_values(runs[0], std::vector<test_support::CorrelationValues>(runs.begin() + 1, runs.end())));
    EXPECT_NEAR(cor.se, cor_se, 1e-4 * cor_se) << total.cor;
    EXPECT_EQ(cor.p, line.p) << total.cor;
  }
  // Cov 1 of the one additive line prints that line's numbers, and Cor 1 the additive correlation's.
  auto fields = [&](const std::string& label) {
    const std::size_t at = cov.find("\n" + label);
    EXPECT_NE(at, std::string::npos) << label;
    return cov.substr(at + 1 + label.size(), cov.find('\n', at + 1) - at - 1 - label.size());
  };
  EXPECT_EQ(fields("Cov 1, "), fields("Additive Cov, "));
  EXPECT_EQ(fields("Cor 1, "), fields("Additive Cor, "));
}

TEST_F(DiallelRunTest, TraitsBeyondTheFloatDigitsGiveTheSameReportsShiftedBy1e5) {
  // The example as written (three decimals) and plus 1e5, where the trait file's 4-byte floats
  // keep about two digits after the point: the programs estimate from the data file's own values.
  auto reports = [&](double shift) {
    write_file(dir_ / "data.txt", shifted_example(shift));
    std::vector<std::string> out;
    parameters("data.txt", 1, 1, 0);
    must_run("gen_add_dom");
    must_run("fit_var_diallel_raw");
    out.push_back(read_file(dir_ / "data.VAR"));
    must_run("fit_cov_diallel_raw");
    out.push_back(read_file(dir_ / "data.COV"));
    parameters("data.txt", 0, 3, 0);
    must_run("gen_add_dom");
    must_run("fit_var_diallel_cell");
    out.push_back(read_file(dir_ / "data.VAR"));
    must_run("fit_cov_diallel_cell");
    out.push_back(read_file(dir_ / "data.COV"));
    return out;
  };
  const std::vector<std::string> plain = reports(0.0), shifted = reports(1e5);
  for (std::size_t r = 0; r < plain.size(); ++r) {
    const double largest = largest_component(plain[r - r % 2]);
    ASSERT_GT(largest, 0.0);
    EXPECT_GT(compare_shifted_reports(plain[r], shifted[r], largest), 10) << r;
  }
}

// A half diallel with selfs, one record of each cross in one environment: every dominance level
// has one record, so the dominance component and the residual cannot be told apart.
std::string one_record_per_cross(double shift) {
  std::string text = "Env  Female  Male  Generation  Block  Yield  Height\n";
  for (int i = 1; i <= 6; ++i)
    for (int j = i; j <= 6; ++j) {
      const double yield = 40 + 3.0 * (i + j) + ((i * 7 + j * 13) % 11) * 0.37 + shift;
      const double height = 120 + 2.0 * i - 1.5 * j + ((i * 5 + j * 3) % 7) * 0.91 + shift;
      char line[128];
      std::snprintf(line, sizeof line, "1 %d %d %d 1 %.3f %.3f\n", i, j, i == j ? 0 : 1, yield, height);
      text += line;
    }
  return text;
}

TEST_F(DiallelRunTest, ConfoundedComponentsAreNamedAndTheirSumReported) {
  auto reports = [&](double shift) {
    write_file(dir_ / "data.txt", one_record_per_cross(shift));
    parameters("data.txt", 0, 1, 1);
    must_run("gen_add_dom");
    std::vector<std::string> out;
    must_run("fit_var_diallel_cell");
    out.push_back(read_file(dir_ / "data.VAR"));
    must_run("fit_cov_diallel_cell");
    out.push_back(read_file(dir_ / "data.COV"));
    must_run("fit_het_diallel_cell");
    out.push_back(read_file(dir_ / "data.PRE"));
    return out;
  };
  const std::vector<std::string> plain = reports(0.0);
  const std::string& var = plain[0];
  for (const char* expected : {"(2): Dominance Var, confounded, , , \n", "(3): Residual Var, confounded, , , \n",
                               "Components That Cannot Be Told Apart In This Design (No Separate Estimates):\n",
                               "Confounded Group 1: D + e\n", "\nSum(D+e), ",
                               "(2): Dominance Var/Vp, confounded, , , \n", "Heritability(N), ",
                               "Not Predicted: Confounded Component."})
    EXPECT_NE(var.find(expected), std::string::npos) << expected << "\n" << var;
  // Nothing that needs the dominance variance on its own.
  EXPECT_EQ(var.find("Heritability(B)"), std::string::npos) << var;
  EXPECT_FALSE(has_non_finite(var));
  // The sum is the one estimate of the two: positive, with a standard error.
  const ReportLine sum = report_line(var, "Sum(D+e), ");
  ASSERT_TRUE(sum.found) << var;
  EXPECT_GT(sum.value, 0.0);
  EXPECT_GT(sum.se, 0.0);
  for (const std::string& report : {plain[1], plain[2]}) {
    EXPECT_NE(report.find("Confounded Group 1: D + e\n"), std::string::npos) << report;
    EXPECT_NE(report.find(", confounded, , , \n"), std::string::npos) << report;
    EXPECT_FALSE(has_non_finite(report)) << report;
  }
  // The same reports whatever constant the traits carry.
  const std::vector<std::string> shifted = reports(100.0);
  const double largest = largest_component(var);
  for (std::size_t r = 0; r < 2; ++r) EXPECT_GT(compare_shifted_reports(plain[r], shifted[r], largest), 3) << r;
}

// Every file a run leaves in its directory, the clock lines of the reports left out.
std::map<std::string, std::string> outputs_without_clock(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name[0] == '.') continue;
    std::stringstream in(read_file(entry.path()));
    std::string line, kept;
    while (std::getline(in, line))
      if (line.find("Date and Time for Analysis") == std::string::npos && line.find("Time Used") == std::string::npos)
        kept += line + "\n";
    files[name] = kept;
  }
  return files;
}

TEST_F(DiallelRunTest, RawChainsGiveTheSameFilesOnAnyNumberOfThreads) {
  // The example with unequal blocks (one set-up per sample, seven in all) and as shipped (samples
  // that share set-ups); the set-ups run side by side on several threads.
  for (const bool unequal : {true, false}) {
    SCOPED_TRACE(unequal ? "unequal blocks" : "shipped example");
    std::map<std::string, std::string> first[3];
    for (const char* threads : {"1", "4", "3"}) {
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
      std::string text = read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt");
      if (unequal) {
        const std::size_t second = text.find('\n', text.find('\n') + 1);
        text.erase(second + 1, text.find('\n', second + 1) - second);
      }
      write_file(dir_ / "data.txt", text);
      parameters("data.txt", 1, 1, 0);
      setenv("VERDANE_THREADS", threads, 1);
      must_run("gen_add_dom");
      std::map<std::string, std::string> now[3];
      must_run("fit_var_diallel_raw");
      now[0] = outputs_without_clock(dir_);
      must_run("fit_het_diallel_raw");  // keeps the variance records of the variance program
      now[1] = outputs_without_clock(dir_);
      for (const char* f : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR", "data.PRE"}) {
        fs::remove(dir_ / f);
        fs::remove(dir_ / (std::string(f) + ".id"));
      }
      must_run("fit_het_diallel_raw");  // writes them anew
      now[2] = outputs_without_clock(dir_);
      unsetenv("VERDANE_THREADS");
      // The set-ups are made afresh by every program: no N x N set-up files are left.
      EXPECT_EQ(now[0].count("MATRIX.VAR"), 1u);
      for (const char* f : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5"}) EXPECT_EQ(now[0].count(f), 0u) << f;
      EXPECT_EQ(now[2].count("data.PRE"), 1u);
      for (int k = 0; k < 3; ++k) {
        if (first[k].empty()) {
          first[k] = now[k];
          continue;
        }
        EXPECT_EQ(now[k].size(), first[k].size()) << threads << " threads, step " << k;
        for (const auto& [name, bytes] : first[k])
          EXPECT_TRUE(now[k].count(name) && now[k][name] == bytes) << name << ", " << threads << " threads, step " << k;
      }
    }
  }
}

TEST_F(DiallelRunTest, CellChainsGiveTheSameFilesOnAnyNumberOfThreads) {
  // The jackknife over single cells and over groups of three: every sample's set-up runs beside
  // the others, and the sums follow the samples in their order.
  for (const int J : {1, 3}) {
    SCOPED_TRACE("J = " + std::to_string(J));
    std::map<std::string, std::string> first[3];
    for (const char* threads : {"1", "4", "3"}) {
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
      example();
      parameters("data.txt", 0, J, 0);
      setenv("VERDANE_THREADS", threads, 1);
      must_run("gen_add_dom");
      std::map<std::string, std::string> now[3];
      const char* programs[] = {"fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"};
      for (int k = 0; k < 3; ++k) {
        must_run(programs[k]);
        now[k] = outputs_without_clock(dir_);
      }
      unsetenv("VERDANE_THREADS");
      for (int k = 0; k < 3; ++k) {
        if (first[k].empty()) {
          first[k] = now[k];
          continue;
        }
        EXPECT_EQ(now[k].size(), first[k].size()) << threads << " threads, " << programs[k];
        for (const auto& [name, bytes] : first[k])
          EXPECT_TRUE(now[k].count(name) && now[k][name] == bytes) << name << ", " << threads << " threads, " << programs[k];
      }
    }
  }
}

TEST_F(DiallelRunTest, CovarianceOfATraitWithItselfIsItsVariance) {
  // The data with a copy of Yield as a third trait.
  example_with_trait("Yield|copy", [](const std::vector<std::string>& f) { return f[5]; });
  parameters("data.txt", 0, 2, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  must_run("fit_cov_diallel_cell");
  const std::vector<float> var = read_floats(dir_ / "MATVQX.var");
  const std::vector<float> cov = read_floats(dir_ / "MATRIX.COV");
  const int m = 5, T = 3, P = 3, g = 48;
  // Pair (1,3) is index 1; trait 1 is record T l + 0; every run, every component.
  // The two programs sum in different precisions (float and double), so they agree to float
  // rounding relative to the largest component of the run.
  for (int l = 0; l <= g; ++l) {
    float scale = 0;
    for (int i = 1; i <= m; ++i) scale = std::max(scale, std::fabs(var[static_cast<std::size_t>((T * l) * (m + 1) + i)]));
    for (int i = 1; i <= m; ++i) {
      const float v = var[static_cast<std::size_t>((T * l) * (m + 1) + i)];
      const float c = cov[static_cast<std::size_t>((P * l + 1) * (m + 1) + i)];
      EXPECT_NEAR(c, v, 2e-4 * scale) << "run " << l << " comp " << i;
    }
  }
  const std::string report = read_file(dir_ / "data.COV");
  const std::size_t section = report.find("Between, Yield, , &, Yield|copy:");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NEAR(report_line(report, "Residual Cor, ", section).value, 1.0, 1e-4);
}

// A balanced one-way design: `a` genotypes with `r` replicates in one environment, one random
// factor and the residual; the data file has the given trait columns.
DesignFile one_way_design(int a, int r, int traits) {
  DesignFile d;
  d.design_columns = 5;
  d.traits = traits;
  d.records = a * r;
  d.environments = 1;
  d.components = 1;
  d.columns = a;
  d.largest_level_count = a;
  d.model_code = 0;
  d.block_flag = 0;
  d.fixed_values = {0};
  d.blocks = {1};
  d.levels = {a};
  d.priors = {0};
  d.environment_records = {a * r};
  for (int o = 1; o <= a * r; ++o) d.record_list.push_back(o);
  for (int g = 0; g < a; ++g) {
    std::vector<std::pair<int, float>> entries;
    for (int k = 0; k < r; ++k) entries.push_back({g * r + k + 1, 1.0f});
    d.add_column(entries);
  }
  std::string list;
  for (int g = 1; g <= a; ++g) list += std::to_string(g) + "," + std::to_string(g) + ",";
  d.list_lines = {list};
  return d;
}

TEST_F(DiallelRunTest, MoreTraitsThanObservations) {
  const int a = 3, r = 2, T = 8;
  std::string data = "Env Female Male Generation Block";
  for (int t = 1; t <= T; ++t) data += " T" + std::to_string(t);
  data += "\n";
  for (int o = 0; o < a * r; ++o) {
    data += "1 " + std::to_string(o / r + 1) + " " + std::to_string(o / r + 1) + " 0 1";
    for (int t = 1; t <= T; ++t) data += " " + std::to_string(10 + t + (o / r) * 2 + (o % r) * 0.5 + ((o * t) % 3) * 0.1);
    data += "\n";
  }
  write_file(dir_ / "many.txt", data);
  write_file(dir_ / "many.MAT", design_file_text(one_way_design(a, r, T)));
  parameters("many.txt", 0, 1, 1);
  must_run("fit_var_diallel_cell");
  EXPECT_EQ(fs::file_size(dir_ / "MATVQX.var"), 4u * T * (a * r + 1) * 3);
  EXPECT_NE(read_file(dir_ / "many.VAR").find("Diallel Analysis of Trait, T8"), std::string::npos);
}

// Five genotypes, four replicates, one environment: one random factor and the residual.
constexpr int one_way_a = 5, one_way_r = 4;
constexpr double one_way_values[one_way_a * one_way_r] = {10.1, 11.3, 9.8,  10.6, 12.4, 13.1, 12.0,
                                                          12.9, 8.7,  9.9,  9.1,  8.2,  11.0, 10.4,
                                                          11.8, 10.9, 14.2, 13.3, 14.9, 13.6};

// Writes "oneway.txt" and "oneway.MAT" of the one-way example into dir.
void write_one_way(const fs::path& dir) {
  const int a = one_way_a, r = one_way_r;
  std::string data = "Env Female Male Generation Block Y\n";
  for (int o = 0; o < a * r; ++o) {
    char row[64];
    std::snprintf(row, sizeof row, "1 %d %d 0 1 %.1f\n", o / r + 1, o / r + 1, one_way_values[o]);
    data += row;
  }
  write_file(dir / "oneway.txt", data);
  write_file(dir / "oneway.MAT", design_file_text(one_way_design(a, r, 1)));
}

TEST_F(DiallelRunTest, BalancedOneWayEstimatesAreTheAnovaEstimates) {
  const int a = one_way_a, r = one_way_r, N = a * r;
  const auto& values = one_way_values;
  write_one_way(dir_);
  parameters("oneway.txt", 0, 1, 1);
  must_run("fit_var_diallel_cell");
  double grand = 0, mse = 0, msa = 0;
  for (double v : values) grand += v / N;
  for (int g = 0; g < a; ++g) {
    double mean = 0;
    for (int k = 0; k < r; ++k) mean += values[g * r + k] / r;
    msa += r * (mean - grand) * (mean - grand) / (a - 1);
    for (int k = 0; k < r; ++k) mse += (values[g * r + k] - mean) * (values[g * r + k] - mean) / (a * (r - 1));
  }
  const std::vector<float> rec = read_floats(dir_ / "MATVQX.var");
  EXPECT_NEAR(rec[1], (msa - mse) / r, 1e-4 * (msa - mse) / r);
  EXPECT_NEAR(rec[2], mse, 1e-4 * mse);
  // The report labels the one factor "Genotype" with multiplier 1.
  EXPECT_TRUE(report_line(read_file(dir_ / "oneway.VAR"), "(1): Genotype Var, ").found);
}

TEST_F(DiallelRunTest, PredictionsOfTheBalancedOneWayAreLupAndAupByHand) {
  // With all priors 1, V = I + ZZ' and the mean swept out, the raw prediction of genotype g is
  // u_g'Qy = r (mean_g - mean) / (1 + r); AUP multiplies it by sqrt(theta / q (a - 1)), q = sum p^2.
  const int a = one_way_a, r = one_way_r, N = a * r;
  double grand = 0;
  for (double v : one_way_values) grand += v / N;
  std::vector<double> lup(static_cast<std::size_t>(a), 0.0);
  double q = 0;
  for (int g = 0; g < a; ++g) {
    double mean = 0;
    for (int k = 0; k < r; ++k) mean += one_way_values[g * r + k] / r;
    lup[static_cast<std::size_t>(g)] = r * (mean - grand) / (1.0 + r);
    q += lup[static_cast<std::size_t>(g)] * lup[static_cast<std::size_t>(g)];
  }
  write_one_way(dir_);
  for (int method : {1, 0}) {
    SCOPED_TRACE(method == 1 ? "LUP" : "AUP");
    parameters("oneway.txt", 0, 1, method);
    must_run("fit_var_diallel_cell");
    const double theta = read_floats(dir_ / "MATVQX.var")[1];
    ASSERT_GT(theta, 0.0);
    const double scale = method == 1 ? 1.0 : std::sqrt(theta / q * (a - 1));
    const std::string report = read_file(dir_ / "oneway.VAR");
    for (int g = 1; g <= a; ++g) {
      const ReportLine line = report_line(report, "G" + std::to_string(g) + ", ");
      ASSERT_TRUE(line.found) << g;
      const double expected = lup[static_cast<std::size_t>(g - 1)] * scale;
      EXPECT_NEAR(line.value, expected, 1e-5 + 1e-5 * std::fabs(expected)) << g;
    }
  }
}

// The p-values of the variance-ratio test of weighted sums of the random factors of a design
// file's model (weights over the factors, the residual's 0 last; MINQUE(1), the environments
// fixed) for each trait, computed densely over the records: p[t][k] of sum k.
template <class Value>
std::vector<std::vector<double>> dense_sum_p(const DesignFile& d, const std::vector<std::vector<Value>>& traits,
                                             const std::vector<std::vector<double>>& sums) {
  const test_support::DenseMinque minque = dense_design_minque(d);
  std::vector<std::vector<double>> out;
  for (const std::vector<Value>& values : traits) {
    const std::vector<double> y(values.begin(), values.end());
    std::vector<double> p;
    for (const std::vector<double>& w : sums) p.push_back(test_support::ratio_p(minque.sum_ratio(y, w)));
    out.push_back(p);
  }
  return out;
}

// The same for every random factor on its own: ratio_p[t][f].
template <class Value>
std::vector<std::vector<double>> dense_ratio_p(const DesignFile& d, const std::vector<std::vector<Value>>& traits) {
  std::vector<std::vector<double>> sums;
  for (int f = 0; f < d.components; ++f) {
    std::vector<double> w(static_cast<std::size_t>(d.components) + 1, 0.0);
    w[static_cast<std::size_t>(f)] = 1.0;
    sums.push_back(w);
  }
  return dense_sum_p(d, traits, sums);
}

// The component lines "(i): <label> Var, " of a report section against the jackknife of the run
// records theta(l, i) (l = 0 the whole data, 1..g the samples) with multipliers c[i]: the estimate
// (a negative one shown as 0) and the plain jackknife S.E. of the pseudo-values as they are; the
// p-value of a random factor i < m is its variance-ratio test's (ratio_p[i - 1]), the residual's
// (i = m) the one-tailed p of the estimate over the S.E. Returns the sum of the printed estimates.
double expect_component_lines(const std::string& report, std::size_t section, const double* c,
                              const char* const* labels, int m, int g, const std::function<double(int, int)>& theta,
                              const std::vector<double>& ratio_p) {
  double printed = 0;
  for (int i = 1; i <= m; ++i) {
    std::vector<double> samples;
    for (int l = 1; l <= g; ++l) samples.push_back(c[i] * theta(l, i));
    const double e = c[i] * theta(0, i);
    const test_support::JackknifeLine want =
        test_support::jackknife_line(e, test_support::pseudo_values(e, samples), false);
    const double p = i < m ? ratio_p[static_cast<std::size_t>(i) - 1] : want.p;
    const ReportLine line = report_line(report, "(" + std::to_string(i) + "): " + labels[i] + " Var, ", section);
    EXPECT_TRUE(line.found) << labels[i];
    if (!line.found) continue;
    EXPECT_NEAR(line.value, std::max(e, 0.0), 1e-5 * std::fabs(e));
    EXPECT_NEAR(line.se, want.se, 1e-4 * want.se);
    EXPECT_NEAR(line.p, p, 0.006 * p + 1e-9) << labels[i];
    EXPECT_EQ(line.mark, mark_of(p)) << labels[i];
    printed += std::max(e, 0.0);
  }
  return printed;
}

TEST_F(DiallelRunTest, JackknifeStatisticsOfTheReportFollowFromTheHandOverRecords) {
  example();
  parameters("data.txt", 0, 3, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  // AD over two environments without blocks: A, D, AE, DE, e with multipliers 2, 1, 2, 1, 1.
  const double c[] = {0, 2, 1, 2, 1, 1};
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "Residual"};
  const int m = 5, T = 2, g = 32, k = g - 1;
  const std::vector<float> rec = read_floats(dir_ / "MATVQX.var");
  const std::string report = read_file(dir_ / "data.VAR");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const auto traits = read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits);
  const std::vector<std::vector<double>> ratio_p = dense_ratio_p(d, traits);
  for (int t = 0; t < T; ++t) {
    const std::size_t section = report.find(t == 0 ? "Trait, Yield" : "Trait, Height");
    ASSERT_NE(section, std::string::npos);
    auto theta = [&](int l, int i) { return static_cast<double>(rec[static_cast<std::size_t>((T * l + t) * (m + 1) + i)]); };
    // The heritabilities' numerators with their multipliers, N = 2A, B = 2A + D, NE = 2AE and
    // BE = 2AE + DE, each of the components printed above 0 (a line printed 0 adds 0 to the test).
    std::vector<std::vector<double>> numerators;
    for (const std::vector<int>& named : std::vector<std::vector<int>>{{1}, {1, 2}, {3}, {3, 4}}) {
      std::vector<double> w(static_cast<std::size_t>(m), 0.0);
      for (int i : named)
        if (c[i] * theta(0, i) > 0.0) w[static_cast<std::size_t>(i) - 1] = c[i];
      numerators.push_back(w);
    }
    const std::vector<double> sum_p = dense_sum_p(d, std::vector<std::vector<float>>{traits[static_cast<std::size_t>(t)]},
                                                  numerators)[0];
    const double vp = expect_component_lines(report, section, c, labels, m, g, theta, ratio_p[t]);
    const ReportLine pheno = report_line(report, "(6): Var(Pheno.), ", section);
    EXPECT_NEAR(pheno.value, vp, 1e-5 * vp);
    // Proportions and heritabilities: the S.E. of the delete-one jackknife of every run's own ratio
    // of the printed lines (components as estimated; a component printed 0 in the whole data adds 0
    // in every run); the p-value of the variance-ratio test of the numerator (a
    // proportion: its component's; the residual's: the residual's t test). AD over environments:
    // N = A, B = N + D, NE = AE, BE = NE + DE.
    std::vector<analysis::PseudoSum> ratio(static_cast<std::size_t>(m) + 1), h2(4);
    {
      auto value = [&](int l, int i) { return c[i] * theta(0, i) > 0.0 ? c[i] * theta(l, i) : 0.0; };
      auto vp_of = [&](int l) {
        double D = 0;
        for (int i = 1; i <= m; ++i) D += value(l, i);
        return D;
      };
      auto add = [&](analysis::PseudoSum& sum, std::initializer_list<int> numerator) {
        auto N = [&](int l) {
          double x = 0;
          for (int i : numerator) x += value(l, i);
          return x;
        };
        std::vector<double> Ns, Ds;
        for (int l = 1; l <= g; ++l) Ns.push_back(N(l)), Ds.push_back(vp_of(l));
        for (double x : test_support::ratio_pseudo_values(N(0), vp_of(0), Ns, Ds)) sum.add(x);
      };
      for (int i = 1; i <= m; ++i) add(ratio[i], {i});
      add(h2[0], {1});
      add(h2[1], {1, 2});
      add(h2[2], {3});
      add(h2[3], {3, 4});
    }
    auto estimate = [&](int i) { return std::max(0.0, c[i] * theta(0, i)) / vp; };
    auto check = [&](const std::string& prefix, double value, const analysis::PseudoSum& sum, double ratio_test_p) {
      const ReportLine line = report_line(report, prefix, section);
      ASSERT_TRUE(line.found) << prefix;
      const double se = std::sqrt((sum.sumsq - sum.sum / g * sum.sum) / (g * (g - 1.0)));
      EXPECT_NEAR(line.value, value, 1e-5 * std::fabs(value) + 1e-7) << prefix;
      if (value <= 0) return;
      EXPECT_NEAR(line.se, se, 1e-4 * se) << prefix;
      const double p = ratio_test_p >= 0 ? ratio_test_p : t_upper_tail(g - 1, value / se);
      EXPECT_NEAR(line.p, p, 0.006 * p + 1e-9) << prefix;
      EXPECT_EQ(line.mark, mark_of(p)) << prefix;
    };
    const double residual_p = report_line(report, "(" + std::to_string(m) + "): " + labels[m] + " Var, ", section).p;
    for (int i = 1; i <= m; ++i)
      check("(" + std::to_string(i) + "): " + labels[i] + " Var/Vp, ", estimate(i), ratio[i],
            i < m ? ratio_p[t][static_cast<std::size_t>(i) - 1] : residual_p);
    check("(6): Heritability(N), ", estimate(1), h2[0], sum_p[0]);
    check("(7): Heritability(B), ", estimate(1) + estimate(2), h2[1], sum_p[1]);
    check("(8): Heritability(NE), ", estimate(3), h2[2], sum_p[2]);
    check("(9): Heritability(BE), ", estimate(3) + estimate(4), h2[3], sum_p[3]);
  }
}

TEST_F(DiallelRunTest, HeterosisComponentTableFollowsTheEstimateRecords) {
  example();
  parameters("data.txt", 0, 3, 1);
  must_run("gen_add_dom");
  must_run("fit_het_diallel_cell");
  // The estimate records stay in "MATRIX.UQ4": run-major, trait t of run l is record T l + t.
  const double c[] = {0, 2, 1, 2, 1, 1};
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "Residual"};
  const int m = 5, T = 2, g = 32;
  const std::vector<float> rec = read_floats(dir_ / "MATRIX.UQ4");
  ASSERT_EQ(rec.size(), static_cast<std::size_t>(T * (g + 1) * (m + 1)));
  const std::string report = read_file(dir_ / "data.PRE");
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const std::vector<std::vector<double>> ratio_p =
      dense_ratio_p(d, read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits));
  for (int t = 0; t < T; ++t) {
    const std::size_t section = report.find(t == 0 ? "Trait, Yield\n" : "Trait, Height\n");
    ASSERT_NE(section, std::string::npos);
    auto theta = [&](int l, int i) { return static_cast<double>(rec[static_cast<std::size_t>((T * l + t) * (m + 1) + i)]); };
    expect_component_lines(report, section, c, labels, m, g, theta, ratio_p[t]);
  }
}

TEST_F(DiallelRunTest, RawChainsPrintTheVarianceRatioTestOfADenseComputation) {
  // The raw chains (jackknife over blocks) of two genetic models: the p-value on every genetic
  // component's line of the variance and the heterosis report is the variance-ratio test of the
  // whole data, computed densely over the records of the data file as written (MINQUE(1), the
  // block a random factor whose line is not printed, the environments fixed).
  struct Case {
    const char* program;
    const char* report;
  };
  const Case programs[] = {{"fit_var_diallel_raw", "data.VAR"}, {"fit_het_diallel_raw", "data.PRE"}};
  const std::regex component_line(R"(\n\((\d+)\): ([^,\n]*) Var, [^,\n]*, [^,\n]*, ([^,\n]*), +(NS|S\*\*|S\*|S\+)(?![*+]))");
  for (const char* generator : {"gen_add_dom", "gen_add_dom_mat"}) {
    SCOPED_TRACE(generator);
    example();
    parameters("data.txt", 1, 1, 0);
    must_run(generator);
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    ASSERT_EQ(d.block_flag, 1);
    const std::vector<std::vector<double>> ratio_p =
        dense_ratio_p(d, data_values(read_file(dir_ / "data.txt"), d.traits));
    const int genetic = d.components - 1;  // the block last
    for (const Case& c : programs) {
      SCOPED_TRACE(c.program);
      must_run(c.program);
      const std::string report = read_file(dir_ / c.report);
      for (int t = 0; t < d.traits; ++t) {
        const std::size_t at = report.find(t == 0 ? "Diallel Analysis of Trait, Yield\n" : "Diallel Analysis of Trait, Height\n");
        ASSERT_NE(at, std::string::npos);
        const std::size_t table = report.find("\n Var Comp, ", at);
        ASSERT_NE(table, std::string::npos);
        const std::string lines = report.substr(table, report.find("\n\n", table) - table);
        int compared = 0;
        for (auto it = std::sregex_iterator(lines.begin(), lines.end(), component_line); it != std::sregex_iterator();
             ++it) {
          const int i = std::stoi((*it)[1].str());
          if ((*it)[2].str() == "Residual") continue;
          ASSERT_LE(i, genetic) << it->str();
          const double want = ratio_p[static_cast<std::size_t>(t)][static_cast<std::size_t>(i) - 1];
          const double printed = std::stod((*it)[3].str());
          EXPECT_NEAR(printed, want, test_support::printed_p_tolerance(printed, want)) << it->str();
          EXPECT_EQ((*it)[4].str(), mark_of(want)) << it->str();
          ++compared;
        }
        EXPECT_EQ(compared, genetic) << lines;
      }
    }
  }
}

TEST_F(DiallelRunTest, CovarianceStatisticsOfTheReportFollowFromTheHandOverRecords) {
  example();
  parameters("data.txt", 0, 4, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  must_run("fit_cov_diallel_cell");
  const double c[] = {0, 2, 1, 2, 1, 1};
  const char* labels[] = {"", "Additive", "Dominance", "Add. * Env.", "Dom. * Env.", "Residual"};
  const int m = 5, g = 24, k = g - 1;
  const std::vector<float> cov = read_floats(dir_ / "MATRIX.COV");
  const std::string report = read_file(dir_ / "data.COV");
  auto C = [&](int l, int i) { return static_cast<double>(cov[static_cast<std::size_t>(l * (m + 1) + i)]); };
  // The whole-data variances of the two traits: a covariance is 0 and not tested where either
  // trait's variance of the component is shown as 0 (negative).
  const std::vector<float> var = read_floats(dir_ / "MATVQX.var");
  auto V = [&](int t, int i) { return static_cast<double>(var[static_cast<std::size_t>(t * (m + 1) + i)]); };
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const auto traits = read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits);
  double total = 0;
  for (int i = 1; i <= m; ++i) {
    if (V(0, i) <= 0 || V(1, i) <= 0) {
      const std::size_t at = report.find("\n" + std::string(labels[i]) + " Cov, ");
      ASSERT_NE(at, std::string::npos) << labels[i];
      const std::string line = report.substr(at + 1, report.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(" Cov, 0, "), std::string::npos) << line;
      EXPECT_NE(line.find("not testable"), std::string::npos) << line;
      continue;
    }
    double s1 = 0, s2 = 0;
    for (int l = 1; l <= g; ++l) {
      const double e = g * c[i] * C(0, i) - k * c[i] * C(l, i);  // not clipped
      s1 += e;
      s2 += e * e;
    }
    const double value = c[i] * C(0, i);
    total += value;
    const double mean = s1 / g;
    const double J = (s2 - mean * s1) / (g * (g - 1.0));
    const double se = std::sqrt(J);  // the plain jackknife S.E., as for a variance component
    // The p-value: the covariance-ratio test of the whole data, two-tailed.
    const double p = dense_covariance_p(d, traits[0], traits[1], i - 1);
    const ReportLine line = report_line(report, std::string(labels[i]) + " Cov, ");
    ASSERT_TRUE(line.found) << labels[i];
    EXPECT_NEAR(line.value, value, 1e-5 * std::fabs(value));
    EXPECT_NEAR(line.se, se, 1e-4 * se);
    EXPECT_NEAR(line.p, p, 0.006 * p + 1e-9);
    std::string mark = line.mark;
    mark.erase(std::remove(mark.begin(), mark.end(), ' '), mark.end());
    EXPECT_EQ(mark, mark_of(p)) << labels[i];
  }
  // Total 2 is the phenotypic covariance, total 1 the same without the residual.
  EXPECT_NEAR(report_line(report, "Cov 2, ").value, total, 1e-5 * std::fabs(total));
  const double residual = V(0, m) <= 0 || V(1, m) <= 0 ? 0.0 : C(0, m);
  EXPECT_NEAR(report_line(report, "Cov 1, ").value, total - residual, 1e-5 * std::fabs(total));
}

TEST_F(DiallelRunTest, OneJackknifeSampleIsNotTestable) {
  example();
  parameters("data.txt", 0, 60, 1);  // 96 cells in groups of 60: one sample, no degrees of freedom
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  const std::string report = read_file(dir_ / "data.VAR");
  EXPECT_NE(report.find("Degree of freedom = , 0"), std::string::npos);
  EXPECT_NE(report.find("not testable"), std::string::npos);
  EXPECT_FALSE(has_non_finite(report));
  const std::size_t tables = report.find("Diallel Analysis of Trait");
  EXPECT_EQ(report.find(" S*", tables), std::string::npos);
  EXPECT_EQ(report.find(" NS", tables), std::string::npos);
}

TEST_F(DiallelRunTest, ATraitOfNegativeSumIsAnalysedThroughTheRawChain) {
  // A third trait, the negated yield: the variance and the heterosis program analyse it, and the
  // covariance program after both has its records.
  example_with_trait("Negative", [](const std::vector<std::string>& f) { return "-" + f[5]; });
  parameters("data.txt", 1, 1, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  must_run("fit_het_diallel_raw");
  EXPECT_NE(read_file(dir_ / "data.PRE").find("Heterosis Analysis of Trait, Negative"), std::string::npos);
  must_run("fit_cov_diallel_raw");
  const std::string cov = read_file(dir_ / "data.COV");
  const std::size_t section = cov.find("Between, Yield, , &, Negative:");
  ASSERT_NE(section, std::string::npos);
  // The correlation of a trait with its negative is -1 in every component with variance.
  EXPECT_NEAR(report_line(cov, "Residual Cor, ", section).value, -1.0, 1e-4);
}

TEST_F(DiallelRunTest, HeterosisOverAZeroMeanIsNotTestable) {
  // A third trait of +1 and -1 in turn (48 of each): every relative measure divides by its mean 0.
  int record = 0;
  example_with_trait("Zero", [&](const std::vector<std::string>&) { return std::string(record++ % 2 ? "-1" : "1"); });
  parameters("data.txt", 0, 8, 1);
  must_run("gen_add_dom");
  must_run("fit_het_diallel_cell");
  const std::string report = read_file(dir_ / "data.PRE");
  const std::size_t zero = report.find("Heterosis Analysis of Trait, Zero");
  ASSERT_NE(zero, std::string::npos);
  EXPECT_NE(report.find("not testable", zero), std::string::npos);
  EXPECT_FALSE(has_non_finite(report));
}

// ---- Bad inputs: a message, exit status 1, no report.

TEST_F(DiallelRunTest, MissingFilesEndWithAMessage) {
  struct Case {
    const char* program;
    const char* setup;  // "none", "params", "data", "design"
    const char* message;
    bool on_stdout;
  };
  const Case cases[] = {
      {"fit_var_diallel_raw", "none", "model1.txt", false},
      {"fit_var_diallel_cell", "params", "Can't Open This Data File. Quit Analysis!", false},
      {"fit_het_diallel_raw", "data", "Can't Open *.mat File. Quit Analysis!", false},
      {"fit_cov_diallel_raw", "design", "You Should Run This Program After Finishing  Can't Open Matrix File.", true},
      {"fit_cov_diallel_cell", "design", "Can't Open Var File. Quit Analysis!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string setup = c.setup;
    if (setup != "none") parameters("data.txt", 1, 1, 1);
    if (setup == "data" || setup == "design") example();
    if (setup == "design") must_run("gen_add_dom");
    const Result r = run(dir_, c.program);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((c.on_stdout ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "data.VAR"));
    EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
    EXPECT_FALSE(fs::exists(dir_ / "data.PRE"));
  }
}

TEST_F(DiallelRunTest, DamagedInputsEndWithAMessageAndNoReport) {
  // Each case starts from a generated design; `damage` then spoils one input the way a user might.
  struct Case {
    const char* name;
    const char* program;
    bool cell;
    std::function<void(const fs::path&)> damage;
    const char* message;
  };
  auto replace_first_yield = [](const fs::path& dir, const std::string& value) {
    std::string text = read_file(dir / "data.txt");
    text.replace(text.find("45.869"), 6, value);
    write_file(dir / "data.txt", text);
  };
  const Case cases[] = {
      {"nan trait value in the raw data", "fit_var_diallel_raw", false,
       [&](const fs::path& d) { replace_first_yield(d, "nan"); }, "line 2: field 6 is not a number: \"nan\""},
      {"trait value beyond the float range", "fit_var_diallel_raw", false,
       [&](const fs::path& d) { replace_first_yield(d, "1e39"); },
       "line 2: field 6 (\"1e39\") is too large for a trait value"},
      {"missing-value code -1e30", "fit_var_diallel_cell", true,
       [&](const fs::path& d) { replace_first_yield(d, "-1e30"); },
       "line 2: field 6 (\"-1e30\") is too large for a trait value"},
      {"a value of 40 digits", "fit_var_diallel_raw", false,
       [&](const fs::path& d) { replace_first_yield(d, "1234567890123456789012345678901234567890"); },
       "line 2: field 6 (\"1234567890123456789012345678901234567890\") is too large for a trait value"},
      {"NUL byte inside a trait value", "fit_var_diallel_raw", false,
       [&](const fs::path& d) { replace_first_yield(d, std::string("45") + '\0' + "869"); },
       "data.txt, line 2 holds a NUL byte"},
      {"jackknife number beyond an int", "fit_het_diallel_cell", true,
       [](const fs::path& d) {
         std::string text = read_file(d / "model1.txt");
         text.replace(text.find("\n2\n"), 3, "\n99999999999\n");
         write_file(d / "model1.txt", text);
       },
       "line 4 (jackknife number) is not a whole number: \"99999999999\""},
      {"prediction code 2 on line 5", "fit_var_diallel_cell", true,
       [](const fs::path& d) {
         std::istringstream in(read_file(d / "model1.txt"));
         std::string text, line;
         for (int n = 1; std::getline(in, line); ++n) text += (n == 5 ? std::string("2") : line) + "\n";
         write_file(d / "model1.txt", text);
       },
       "line 5 (prediction method) is 2; it must be 0 (AUP) or 1 (LUP)"},
      {"a junk line appended to the design file", "fit_var_diallel_cell", true,
       [](const fs::path& d) { write_file(d / "data.MAT", read_file(d / "data.MAT") + "1,2,\n"); },
       "(model lists)"},
      {"model code 99 in the design file", "fit_het_diallel_raw", false,
       [](const fs::path& d) {
         std::string text = read_file(d / "data.MAT");
         const std::size_t line2 = text.find('\n') + 1, end = text.find('\n', line2);
         const std::size_t code = text.rfind(',', text.rfind(',', end - 2) - 1) + 1;  // 7th value
         text.replace(code, text.find(',', code) - code, "99");
         write_file(d / "data.MAT", text);
       },
       "line 2 (sizes): model code 99"},
      {"nan in the trait file", "fit_het_diallel_raw", false,
       [](const fs::path& d) {
         std::string bytes = read_file(d / "data.DAT");
         const float nan = std::nanf("");
         std::memcpy(bytes.data() + 8, &nan, 4);
         write_file(d / "data.DAT", bytes);
       },
       "the value of trait 1 in record 2 is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    example();
    if (c.cell) parameters("data.txt", 0, 2, 1);
    else parameters("data.txt", 1, 1, 1);
    must_run("gen_add_dom");
    c.damage(dir_);
    const Result r = run(dir_, c.program);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.out << r.err;
    for (const char* report : {"data.VAR", "data.PRE", "data.COV"}) EXPECT_FALSE(fs::exists(dir_ / report)) << report;
  }
}

TEST_F(DiallelRunTest, ACellHandOverFileOfAnotherSizeIsNamedWithItsSizeAndLeavesNoWorkFiles) {
  example();
  parameters("data.txt", 0, 2, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  std::string bytes = read_file(dir_ / "MATVQX.var");
  const std::size_t size = bytes.size();
  bytes.pop_back();
  write_file(dir_ / "MATVQX.var", bytes);
  const Result r = run(dir_, "fit_cov_diallel_cell");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATVQX.var does not belong to this design (" + (dir_ / "data.MAT").string() + "): it holds " +
                       std::to_string(size - 1) + " bytes, " + std::to_string(size) + " expected"),
            std::string::npos)
      << r.err;
  for (const char* name : {"MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.DAT", "MATRIX.COV", "data.COV"})
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

TEST_F(DiallelRunTest, HandOverFilesOfAnotherDesignAreRefused) {
  example();
  parameters("data.txt", 1, 1, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  // The same data without its last record: another design in the same directory.
  std::string text = read_file(dir_ / "data.txt");
  text.erase(text.find_last_of('\n', text.size() - 2) + 1);
  write_file(dir_ / "data.txt", text);
  must_run("gen_add_dom");
  for (const char* program : {"fit_cov_diallel_raw", "fit_het_diallel_raw"}) {
    const Result r = run(dir_, program);
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_NE(r.err.find("MATRIX.VAR does not belong to this run: it was written for another design"),
              std::string::npos)
        << program << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
  EXPECT_FALSE(fs::exists(dir_ / "data.PRE"));
  // A cell-mean variance run with another jackknife number: its records do not fit.
  parameters("data.txt", 0, 2, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  parameters("data.txt", 0, 3, 1);
  const Result r = run(dir_, "fit_cov_diallel_cell");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATVQX.var does not belong"), std::string::npos) << r.err;
}

TEST_F(DiallelRunTest, DesignWithoutTraitsAndNoConsoleAnswerFails) {
  // The example without its two trait columns: a simulation set-up (T = 0).
  std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"));
  std::string line, text;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string w;
    for (int i = 0; i < 5 && fields >> w; ++i) text += w + " ";
    text += "\n";
  }
  write_file(dir_ / "data.txt", text);
  parameters("data.txt", 0, 3, 1);
  // The generator asks for the fixed effects and the priors of a simulation set-up.
  std::string answers;
  for (int i = 0; i < 40; ++i) answers += "1\n";
  const Result gen = run(dir_, "gen_add_dom", {}, answers);
  ASSERT_EQ(gen.status, 0) << gen.err;
  for (const char* program : {"fit_het_diallel_cell", "fit_cov_diallel_cell"}) {
    const Result r = run(dir_, program);
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_FALSE(r.err.empty()) << program;
  }
  // The variance programs have nothing to analyse: a message, and no report that looks valid.
  for (const char* program : {"fit_var_diallel_cell", "fit_var_diallel_raw", "fit_cov_diallel_raw"}) {
    const Result r = run(dir_, program);
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_NE(r.err.find("declares no trait"), std::string::npos) << program << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "data.VAR"));
    EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
  }
}

TEST_F(DiallelRunTest, RawProgramsNeedABlockComponent) {
  example();
  parameters("data.txt", 0, 1, 1);
  must_run("gen_add_dom");
  const Result r = run(dir_, "fit_var_diallel_raw");
  EXPECT_EQ(r.status, 1);
  // Read without a block effect: the message names the data file and the options to change.
  EXPECT_NE(r.err.find("Data file " + (dir_ / "data.txt").string() + " was read without a block effect"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--block-effect yes"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "data.VAR"));
}

// ---- Sex-linked layouts: component labels and the sex predictions.

// The levels of the predictor section of component w: the text after the short label up to the
// value, for every line under "(w): Random Effect is ..." up to the next section.
// The line of a section that holds `text` (such as "): Heritability(B), "), read from its start.
ReportLine line_holding(const std::string& section, const std::string& text) {
  const std::size_t at = section.find(text);
  if (at == std::string::npos) return {};
  const std::size_t newline = section.rfind('\n', at);
  if (newline == std::string::npos) return {};
  return report_line(section, section.substr(newline + 1, at + text.size() - newline - 1), newline);
}

// The A model has no dominance component: its broad-sense heritabilities are its narrow-sense
// ones, B = N = A / Vp and BE = NE = AE / Vp, computed here from the printed component lines, in
// several environments and in one (where its one genetic component prints as Genotype), in the
// cell-mean and the raw-data chains.
TEST_F(DiallelRunTest, TheAModelsBroadSenseHeritabilitiesAreItsNarrowSenseOnes) {
  struct Case {
    const char* name;
    bool one_environment;
    bool raw;  // with a block component, through the raw-data chain
  };
  const Case cases[] = {{"two environments, cells", false, false},
                        {"two environments, blocks", false, true},
                        {"one environment, cells", true, false},
                        {"one environment, blocks", true, true}};
  std::string answers;
  for (int i = 0; i < 40; ++i) answers += "1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"));
    std::string line, text;
    for (bool header = true; std::getline(in, line); header = false)
      if (header || !c.one_environment || line.rfind("1 ", 0) == 0) text += line + "\n";
    write_file(dir_ / "data.txt", text);
    parameters("data.txt", c.raw ? 1 : 0, 1, 0);
    const Result gen = run(dir_, "gen_add", {}, answers);
    ASSERT_EQ(gen.status, 0) << gen.out << gen.err;
    must_run(c.raw ? "fit_var_diallel_raw" : "fit_var_diallel_cell");
    const std::string report = read_file(dir_ / "data.VAR");
    for (const char* trait : {"Yield", "Height"}) {
      SCOPED_TRACE(trait);
      const std::string section = test_support::report_section(report, std::string("Diallel Analysis of Trait, ") + trait);
      ASSERT_FALSE(section.empty());
      const ReportLine genetic = line_holding(section, c.one_environment ? "): Genotype Var, " : "): Additive Var, ");
      const ReportLine vp = line_holding(section, "): Var(Pheno.), ");
      ASSERT_TRUE(genetic.found && vp.found);
      ASSERT_GT(vp.value, 0.0);
      const ReportLine N = line_holding(section, "): Heritability(N), ");
      const ReportLine B = line_holding(section, "): Heritability(B), ");
      ASSERT_TRUE(N.found && B.found);
      // Printed to six digits.
      EXPECT_NEAR(N.value, genetic.value / vp.value, 1e-5 * N.value + 1e-12);
      auto same_line = [](const ReportLine& broad, const ReportLine& narrow) {
        EXPECT_EQ(broad.value, narrow.value);
        EXPECT_EQ(broad.se, narrow.se);
        EXPECT_EQ(broad.p, narrow.p);
        EXPECT_EQ(broad.mark, narrow.mark);
      };
      same_line(B, N);
      const ReportLine NE = line_holding(section, "): Heritability(NE), ");
      const ReportLine BE = line_holding(section, "): Heritability(BE), ");
      if (c.one_environment) {
        EXPECT_FALSE(NE.found || BE.found);
        continue;
      }
      const ReportLine interaction = line_holding(section, "): Add. * Env. Var, ");
      ASSERT_TRUE(interaction.found && NE.found && BE.found);
      EXPECT_NEAR(NE.value, interaction.value / vp.value, 1e-5 * NE.value + 1e-12);
      same_line(BE, NE);
    }
  }
}

// A heritability is one quantity, the sum of the printed component lines it names, and is tested as
// that sum: a line printed 0 adds 0 to its test as to its value. On the shipped example the AD
// model prints Height's Dom. * Env. as 0, so that BE = (AE + DE)/Vp is NE = AE/Vp: the same value,
// S.E., p and mark, and the Add. * Env. line's p; the ADM model prints Height's Mat. * Env. as 0, so
// that NE = (AE + ME)/Vp prints the Add. * Env. line's p. Every heritability of several printed lines
// prints the p of a dense double variance-ratio test of their sum (multipliers as weights), computed
// here.
TEST_F(DiallelRunTest, AHeritabilityIsTestedAsTheSumOfItsPrintedLines) {
  struct Case {
    const char* generator;
    std::vector<const char*> labels;      // the components 1..m - 1 as the report names them
    std::vector<double> multipliers;      // of the same components
    std::vector<std::vector<int>> sums;   // N, B, NE, BE: the components they name
    const char* zero;                     // Height's component printed 0
    std::size_t alike;                    // the heritability that then prints the same test as NE
  };
  const Case cases[] = {
      {"gen_add_dom",
       {"Additive", "Dominance", "Add. * Env.", "Dom. * Env."},
       {2, 1, 2, 1},
       {{1}, {1, 2}, {3}, {3, 4}},
       "Dom. * Env.",
       3},
      {"gen_add_dom_mat",
       {"Additive", "Dominance", "Maternal", "Add. * Env.", "Dom. * Env.", "Mat. * Env."},
       {2, 1, 1, 2, 1, 1},
       {{1, 3}, {1, 3, 2}, {4, 6}, {4, 6, 5}},
       "Mat. * Env.",
       2},
  };
  const char* names[] = {"N", "B", "NE", "BE"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generator);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    example();
    parameters("data.txt", 0, 1, 0);
    must_run(c.generator);
    must_run("fit_var_diallel_cell");
    const std::string report = read_file(dir_ / "data.VAR");
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    const auto traits = read_trait_file((dir_ / "data.DAT").string(), d.records, d.traits);
    const test_support::DenseMinque minque = dense_design_minque(d);
    const int m = static_cast<int>(c.labels.size()) + 1;
    ASSERT_EQ(d.components, m - 1);
    for (int t = 0; t < 2; ++t) {
      const char* trait = t == 0 ? "Yield" : "Height";
      SCOPED_TRACE(trait);
      const std::string section = test_support::report_section(report, std::string("Diallel Analysis of Trait, ") + trait);
      ASSERT_FALSE(section.empty());
      // Each component line: printed above 0, printed 0 with a test (estimated below 0), or 0 and
      // not testable.
      std::vector<ReportLine> line(static_cast<std::size_t>(m));
      std::vector<char> shown(static_cast<std::size_t>(m), 0), below(static_cast<std::size_t>(m), 0);
      for (int i = 1; i < m; ++i) {
        const std::string label = std::string(c.labels[static_cast<std::size_t>(i) - 1]) + " Var, ";
        ASSERT_NE(section.find("(" + std::to_string(i) + "): " + label), std::string::npos) << label;
        line[static_cast<std::size_t>(i)] = line_holding(section, "(" + std::to_string(i) + "): " + label);
        shown[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(i)].found && line[static_cast<std::size_t>(i)].value > 0;
        below[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(i)].found && line[static_cast<std::size_t>(i)].value == 0;
      }
      std::vector<ReportLine> h;
      for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(names[k]);
        h.push_back(line_holding(section, std::string("): Heritability(") + names[k] + "), "));
        const ReportLine& here = h.back();
        // The lines its test takes: those printed above 0, else those printed 0 with a test.
        std::vector<int> tested;
        for (int i : c.sums[k])
          if (shown[static_cast<std::size_t>(i)]) tested.push_back(i);
        if (tested.empty())
          for (int i : c.sums[k])
            if (below[static_cast<std::size_t>(i)]) tested.push_back(i);
        if (tested.empty()) {
          EXPECT_FALSE(here.found);
          continue;
        }
        ASSERT_TRUE(here.found);
        if (tested.size() == 1) {
          EXPECT_EQ(here.p, line[static_cast<std::size_t>(tested[0])].p);
          EXPECT_EQ(here.mark, line[static_cast<std::size_t>(tested[0])].mark);
          continue;
        }
        std::vector<double> w(static_cast<std::size_t>(m), 0.0);
        for (int i : tested) w[static_cast<std::size_t>(i) - 1] = c.multipliers[static_cast<std::size_t>(i) - 1];
        const std::vector<double> y(traits[static_cast<std::size_t>(t)].begin(), traits[static_cast<std::size_t>(t)].end());
        const double p = test_support::ratio_p(minque.sum_ratio(y, w));
        EXPECT_NEAR(here.p, p, test_support::printed_p_tolerance(here.p, p));
        EXPECT_EQ(here.mark, mark_of(p));
      }
      if (t == 1) {
        // The case the example shows: that component of Height printed 0, and a heritability of
        // several components that adds it printing NE's line.
        const auto zero = std::find_if(c.labels.begin(), c.labels.end(),
                                       [&](const char* l) { return std::string(l) == c.zero; });
        const std::size_t z = static_cast<std::size_t>(zero - c.labels.begin()) + 1;
        ASSERT_FALSE(shown[z]);
        const ReportLine& ne = h[2];
        const ReportLine& other = h[c.alike];
        const ReportLine& ae = line[static_cast<std::size_t>(c.sums[2][0])];
        ASSERT_TRUE(ne.found && other.found && ae.found);
        EXPECT_EQ(ne.p, ae.p);
        EXPECT_EQ(other.value, ne.value);
        EXPECT_EQ(other.se, ne.se);
        EXPECT_EQ(other.p, ne.p);
        EXPECT_EQ(other.mark, ne.mark);
      }
    }
  }
}

std::vector<std::string> predictor_lines(const std::string& section, int w) {
  std::vector<std::string> lines;
  const std::string heading = "\n(" + std::to_string(w) + "): Random Effect is ";
  std::size_t at = section.find(heading);
  if (at == std::string::npos) return lines;
  at = section.find('\n', at + 1);
  std::stringstream s(section.substr(at + 1));
  std::string line;
  while (std::getline(s, line)) {
    if (line.find("): Random Effect is ") != std::string::npos) break;
    if (line.empty() || line.rfind("Fixed Effect", 0) == 0 || line.rfind(" Time Used", 0) == 0) continue;
    lines.push_back(line.substr(0, line.find(',')));
  }
  return lines;
}

TEST_F(DiallelRunTest, SexLinkedLayoutsLabelTheirComponentsAndSexPredictions) {
  struct Case {
    const char* generator;
    bool one_environment;  // the records of environment 1 only
    bool block;            // answer Y to the block question
    std::vector<std::string> labels;  // components 1..m; "" for the block, which has no line
    int sex_env;           // the sex-linked x environment component (0: none)
  };
  const std::vector<Case> cases = {
      {"gen_sexlinked", false, false,
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Residual"},
       7},
      {"gen_sexlinked_env", false, false,
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Env", "Residual"},
       7},
      {"gen_sexlinked_mat_env", false, true,
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Add. * Env.", "Dom. * Env.",
        "Sex-linked * Env.", "Mat. Add. * Env.", "Mat. Dom. * Env.", "Env", "", "Residual"},
       8},
      {"gen_sexlinked", true, false, {"Additive", "Dominance", "Sex-linked", "Maternal", "Residual"}, 0},
      {"gen_sexlinked_env", true, true, {"Additive", "Dominance", "Sex-linked", "Maternal", "", "Residual"}, 0},
      {"gen_sexlinked_mat_env", true, true,
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "", "Residual"}, 0},
  };
  // The shipped animal data (three parents, six dominance levels: as many as the sex-linked levels)
  // with one more trait, Weight plus an effect of the sex-linked level that differs between the
  // environments, so that both the sex-linked component and its interaction are positive.
  const std::string animal = read_file(fs::path(VERDANE_EXAMPLES_DIR) / "animal.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.generator) + (c.one_environment ? ", one environment" : ", two environments"));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::stringstream in(animal);
    std::string line, text;
    bool header = true;
    while (std::getline(in, line)) {
      if (line.empty() || line == "\r") continue;
      std::stringstream fields(line);
      std::vector<std::string> f;
      std::string w;
      while (fields >> w) f.push_back(w);
      if (header) {
        text += line + "  SexEnv\n";
        header = false;
        continue;
      }
      const int env = std::stoi(f[0]), female = std::stoi(f[1]), sex = std::stoi(f[5]);
      if (c.one_environment && env != 1) continue;
      const double value = std::stod(f[6]) + 3.0 * (((female + 2 * sex + env * (female + sex)) % 3) - 1);
      text += line + "  " + std::to_string(value) + "\n";
    }
    write_file(dir_ / "data.txt", text);
    parameters("data.txt", c.block ? 1 : 0, 8, 0);
    std::string answers = c.block ? "Y\n" : "N\n";
    for (int i = 0; i < 40; ++i) answers += "1\n";
    const Result gen = run(dir_, c.generator, {}, answers);
    ASSERT_EQ(gen.status, 0) << gen.out << gen.err;
    must_run("fit_var_diallel_cell");
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    const int m = static_cast<int>(c.labels.size());
    ASSERT_EQ(d.components + 1, m);
    ASSERT_EQ(d.block_flag, c.block ? 1 : 0);
    const std::string var = read_file(dir_ / "data.VAR");
    const std::size_t start = var.find("Diallel Analysis of Trait, SexEnv");
    ASSERT_NE(start, std::string::npos);
    const std::string section = var.substr(start);

    // The component table: every component under its own name; the block has no line.
    for (int i = 1; i <= m; ++i) {
      const std::string& label = c.labels[static_cast<std::size_t>(i - 1)];
      const std::string head = "\n(" + std::to_string(i) + "): ";
      if (label.empty()) {
        EXPECT_EQ(section.find(head + "Block Var"), std::string::npos);
        continue;
      }
      EXPECT_NE(section.find(head + label + " Var, "), std::string::npos) << label;
      if (i < m) {
        EXPECT_NE(section.find(head + "Random Effect is " + label + " Effects \n"), std::string::npos) << label;
      }
    }

    // The predictions: S (component 3) and S x E name the sex and (for S x E) the environment of
    // each level; no other component does. S has 2P levels, P = the additive levels, in the order
    // sex 1 of parents 1..P, sex 2 of parents 1..P; S x E repeats them once per environment.
    const int P = d.levels[0], LS = d.levels[2];
    ASSERT_EQ(LS, 2 * P);
    ASSERT_EQ(d.levels[1], LS) << "the dominance levels are as many as the sex-linked levels";
    std::vector<std::string> expected;
    for (int j = 1; j <= LS; ++j)
      expected.push_back("L" + std::to_string(j <= P ? j : j - P) + " for Sex" + (j <= P ? "1" : "2"));
    EXPECT_EQ(predictor_lines(section, 3), expected);
    if (c.sex_env > 0) {
      const int LSE = d.levels[static_cast<std::size_t>(c.sex_env - 1)];
      ASSERT_EQ(LSE, 2 * LS);
      expected.clear();
      for (int j = 1; j <= LSE; ++j) {
        const int level = (j - 1) % LS + 1, env = (j - 1) / LS + 1;
        expected.push_back("LE" + std::to_string(level <= P ? level : level - P) + " for Sex" +
                           (level <= P ? "1" : "2") + " in E" + std::to_string(env));
      }
      EXPECT_EQ(predictor_lines(section, c.sex_env), expected);
    }
    for (int w = 1; w <= d.components - d.block_flag; ++w) {
      if (w == 3 || w == c.sex_env) continue;
      for (const std::string& p : predictor_lines(section, w)) EXPECT_EQ(p.find("Sex"), std::string::npos) << w << p;
    }
  }
}

TEST_F(DiallelRunTest, DamsThatAreNeverSiresKeepTheSexLinkedLabels) {
  // Six dams (1..6), each mated to two of six sires (7..12), F1 records of both sexes in two
  // environments and two blocks. No record reaches the sex-1 level of a sire (the sex-1 offspring
  // of an F1 take the dam's) nor the homozygous dominance levels, so after dropping the sex-linked
  // component has 6 + 12 = 18 levels for 12 parents, and the maternal dominance of the SexM model
  // 6 levels against the 12 of the dominance.
  struct Case {
    const char* generator;
    std::vector<int> levels;          // components 1..R as the generator leaves them
    std::vector<std::string> labels;  // components 1..m; "" for the block, which has no line
    int sex_env;                      // the sex-linked x environment component
  };
  const std::vector<Case> cases = {
      {"gen_sexlinked",
       {12, 12, 18, 6, 24, 24, 36, 12, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "", "Residual"},
       7},
      {"gen_sexlinked_env",
       {12, 12, 18, 6, 24, 24, 36, 12, 2, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal", "Add. * Env.", "Dom. * Env.", "Sex-linked * Env.",
        "Mat. * Env.", "Env", "", "Residual"},
       7},
      {"gen_sexlinked_mat_env",
       {12, 12, 18, 6, 6, 24, 24, 36, 12, 12, 2, 4},
       {"Additive", "Dominance", "Sex-linked", "Maternal Additive", "Maternal Dominance", "Add. * Env.", "Dom. * Env.",
        "Sex-linked * Env.", "Mat. Add. * Env.", "Mat. Dom. * Env.", "Env", "", "Residual"},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generator);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(VERDANE_TEST_DATA) / "dams_and_sires.txt", dir_ / "data.txt");
    parameters("data.txt", 1, 1, 0);
    const Result gen = run(dir_, c.generator, {}, "Y\n");
    ASSERT_EQ(gen.status, 0) << gen.out << gen.err;
    must_run("fit_var_diallel_cell");
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    EXPECT_EQ(d.levels, c.levels);
    const std::string var = read_file(dir_ / "data.VAR");
    for (const char* trait : {"Weight", "Fat"}) {
      const std::size_t start = var.find(std::string("Diallel Analysis of Trait, ") + trait);
      ASSERT_NE(start, std::string::npos) << trait;
      const std::string section = var.substr(start);
      const int m = static_cast<int>(c.labels.size());
      for (int i = 1; i <= m; ++i) {
        const std::string& label = c.labels[static_cast<std::size_t>(i - 1)];
        const std::string head = "\n(" + std::to_string(i) + "): ";
        if (label.empty()) {
          EXPECT_EQ(section.find(head + "Block Var"), std::string::npos);
          continue;
        }
        EXPECT_NE(section.find(head + label + " Var, "), std::string::npos) << trait << " " << label;
        if (i < m)
          EXPECT_NE(section.find(head + "Random Effect is " + label + " Effects \n"), std::string::npos) << label;
      }
      for (const char* other : {"Paternal", "Pat. * Env."})
        EXPECT_EQ(section.find(other), std::string::npos) << trait << " " << other;
      // With levels dropped, the place of a sex-linked level no longer tells its sex and parent:
      // the levels of S and S x E are numbered (Weight carries both components, Fat neither).
      if (std::string(trait) != "Weight") continue;
      for (const auto& [w, prefix] : {std::pair<int, std::string>{3, "L"}, {c.sex_env, "LE"}}) {
        std::vector<std::string> expected;
        for (int j = 1; j <= c.levels[static_cast<std::size_t>(w - 1)]; ++j) expected.push_back(prefix + std::to_string(j));
        EXPECT_EQ(predictor_lines(section, w), expected) << trait << " " << w;
      }
    }
  }
}

// ---- Traits without variation, and traits of any sign.

// A mark of any kind, or a line of estimates.
bool has_mark(const std::string& text) {
  return test_support::has_significance_mark(text) || text.find(" NS") != std::string::npos ||
         text.find("Var, ") != std::string::npos || text.find("Cor, ") != std::string::npos;
}

TEST_F(DiallelRunTest, ATraitWithoutVariationBeyondTheEnvironmentsIsReportedInWordsInEveryProgram) {
  // "Flat" is 10 times the environment code plus 5: all of it is the fixed environment effect.
  example_with_trait("Flat", [](const std::vector<std::string>& f) { return std::to_string(10 * std::stoi(f[0]) + 5); });
  struct Chain {
    bool cell;
    std::vector<const char*> programs;
  };
  for (const Chain& chain : {Chain{false, {"fit_var_diallel_raw", "fit_het_diallel_raw", "fit_cov_diallel_raw"}},
                             Chain{true, {"fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"}}}) {
    if (chain.cell) parameters("data.txt", 0, 2, 1);
    else parameters("data.txt", 1, 1, 1);
    must_run("gen_add_dom");
    for (const char* program : chain.programs) {
      SCOPED_TRACE(program);
      const Result r = must_run(program);
      EXPECT_NE(r.err.find("Trait 3 is Flat: it does not vary beyond the environment means"), std::string::npos)
          << r.err;
      const std::string name = program;
      const std::string ext = name.find("_var_") != std::string::npos ? "data.VAR"
                              : name.find("_het_") != std::string::npos ? "data.PRE" : "data.COV";
      const std::string report = read_file(dir_ / ext);
      EXPECT_FALSE(has_non_finite(report));
      if (ext == "data.COV") {
        for (const char* other : {"Yield", "Height"}) {
          const std::string pair = test_support::report_section(report, std::string("Between, ") + other + ", , &, Flat:");
          ASSERT_FALSE(pair.empty()) << other;
          EXPECT_NE(pair.find("Trait Flat does not vary beyond the environment means"), std::string::npos) << pair;
          EXPECT_FALSE(has_mark(pair)) << pair;
        }
        // The pair of the two real traits is reported as before.
        EXPECT_TRUE(report_line(report, "Cor 1, ", report.find("Between, Yield, , &, Height:")).found);
      } else {
        const std::string flat = test_support::report_section(report, "Diallel Analysis of Trait, Flat");
        ASSERT_FALSE(flat.empty());
        EXPECT_NE(flat.find("The trait does not vary beyond the environment means"), std::string::npos) << flat;
        EXPECT_FALSE(has_mark(flat)) << flat;
        EXPECT_NE(report.find("Diallel Analysis of Trait, Height"), std::string::npos);
      }
    }
  }
}

TEST_F(DiallelRunTest, TraitsWithoutVariationRoundingNoiseAndExactCopiesCarryNoMarksInEveryProgram) {
  // Const is one value; Round is the 6-digit rounding of a constant; Blk is only the block code;
  // Copy is Yield itself and Lin is 3 + 2 Yield.
  write_file(dir_ / "data.txt", test_support::with_resolution_traits(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt")));
  for (bool cell : {false, true}) {
    SCOPED_TRACE(cell ? "cell means" : "raw data");
    if (cell) parameters("data.txt", 0, 2, 1);
    else parameters("data.txt", 1, 1, 1);
    must_run("gen_add_dom");
    for (const char* program : {cell ? "fit_var_diallel_cell" : "fit_var_diallel_raw",
                                cell ? "fit_het_diallel_cell" : "fit_het_diallel_raw",
                                cell ? "fit_cov_diallel_cell" : "fit_cov_diallel_raw"}) {
      SCOPED_TRACE(program);
      must_run(program);
      const std::string name = program;
      if (name.find("_cov_") == std::string::npos) {
        const std::string report = read_file(dir_ / (name.find("_var_") != std::string::npos ? "data.VAR" : "data.PRE"));
        for (const char* trait : {"Const", "Round", "Blk"}) {
          const std::string section = test_support::report_section(report, std::string("Trait, ") + trait + "\n");
          ASSERT_FALSE(section.empty()) << trait;
          EXPECT_NE(section.find("does not vary"), std::string::npos) << section;
          EXPECT_FALSE(has_mark(section)) << section;
        }
        continue;
      }
      const std::string report = read_file(dir_ / "data.COV");
      for (const char* trait : {"Const", "Round", "Blk"}) {
        const std::string pair = test_support::report_section(report, std::string("Between, Yield, , &, ") + trait + ":");
        ASSERT_FALSE(pair.empty()) << trait;
        EXPECT_FALSE(has_mark(pair)) << pair;
      }
      for (const char* trait : {"Copy", "Lin"}) {
        const std::string pair = test_support::report_section(report, std::string("Between, Yield, , &, ") + trait + ":");
        ASSERT_FALSE(pair.empty()) << trait;
        const std::vector<std::string> lines = correlation_lines(pair);
        ASSERT_GE(lines.size(), 3u) << pair;
        for (const std::string& l : lines) {
          if (l.find("not available") != std::string::npos) continue;
          EXPECT_NEAR(correlation_value(l), 1.0, 1e-6) << l;
        }
        // The phenotypic correlation is 1.
        for (const std::string& l : lines) {
          if (l.rfind("Cor 2, ", 0) == 0) {
            EXPECT_NEAR(correlation_value(l), 1.0, 1e-6) << l;
          }
        }
      }
    }
  }
}

TEST_F(DiallelRunTest, CentredAndNegativeTraitsAreAnalysedByEveryProgram) {
  // "Centred" is Yield less 48 (its sum is near 0), "Negative" is Yield negated. With the
  // environment means fixed, shifting a trait changes no variance component and negating it none
  // either: both must report the components of Yield, and correlate with it +1 and -1.
  std::stringstream in(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "diallel.txt"));
  std::string line, text;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) f.push_back(w);
    char extra[64];
    if (header) std::snprintf(extra, sizeof extra, "  Centred  Negative");
    else std::snprintf(extra, sizeof extra, "  %.3f  -%s", std::atof(f[5].c_str()) - 48.0, f[5].c_str());
    text += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + extra + "\n";
    header = false;
  }
  write_file(dir_ / "data.txt", text);
  for (bool cell : {false, true}) {
    SCOPED_TRACE(cell ? "cell means" : "raw data");
    if (cell) parameters("data.txt", 0, 2, 1);
    else parameters("data.txt", 1, 1, 1);
    must_run("gen_add_dom");
    must_run(cell ? "fit_var_diallel_cell" : "fit_var_diallel_raw");
    const std::string var = read_file(dir_ / "data.VAR");
    // With the block component (raw data) the residual is component 6, else 5.
    for (const char* component :
         {"(1): Additive Var, ", "(2): Dominance Var, ", cell ? "(5): Residual Var, " : "(6): Residual Var, "}) {
      const ReportLine yield = report_line(var, component, var.find("Trait, Yield"));
      ASSERT_TRUE(yield.found) << component;
      for (const char* trait : {"Trait, Centred", "Trait, Negative"}) {
        const ReportLine other = report_line(var, component, var.find(trait));
        ASSERT_TRUE(other.found) << trait << component;
        EXPECT_NEAR(other.value, yield.value, 1e-3 * std::fabs(yield.value) + 1e-4) << trait << component;
      }
    }
    must_run(cell ? "fit_het_diallel_cell" : "fit_het_diallel_raw");
    const std::string pre = read_file(dir_ / "data.PRE");
    EXPECT_NE(pre.find("Heterosis Analysis of Trait, Centred"), std::string::npos);
    EXPECT_NE(pre.find("Heterosis Analysis of Trait, Negative"), std::string::npos);
    must_run(cell ? "fit_cov_diallel_cell" : "fit_cov_diallel_raw");
    const std::string cov = read_file(dir_ / "data.COV");
    const std::size_t centred = cov.find("Between, Yield, , &, Centred:");
    const std::size_t negative = cov.find("Between, Yield, , &, Negative:");
    ASSERT_NE(centred, std::string::npos);
    ASSERT_NE(negative, std::string::npos);
    EXPECT_NEAR(report_line(cov, "Residual Cor, ", centred).value, 1.0, 1e-3);
    EXPECT_NEAR(report_line(cov, "Residual Cor, ", negative).value, -1.0, 1e-3);
    EXPECT_NE(cov.find("Between, Centred, , &, Negative:"), std::string::npos);
  }
}

// ---- Hand-over files carry what they were written for.

TEST_F(DiallelRunTest, AStaleHandOverFileOfTheRightSizeIsRefused) {
  // Height changed in the data after the variance program ran; the generator ran again.
  auto change_height = [&] {
    std::string text = read_file(dir_ / "data.txt");
    text.replace(text.find("132.757"), 7, "150.001");
    write_file(dir_ / "data.txt", text);
  };
  example();
  parameters("data.txt", 0, 2, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_cell");
  const std::string fresh_before = read_file(dir_ / "MATVQX.var");
  change_height();
  must_run("gen_add_dom");
  Result r = run(dir_, "fit_cov_diallel_cell");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATVQX.var does not belong to this run: it was written for other values of trait 2"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
  // Run afresh, the chain goes through, and its records are not the stale ones.
  must_run("fit_var_diallel_cell");
  EXPECT_NE(read_file(dir_ / "MATVQX.var"), fresh_before);
  must_run("fit_cov_diallel_cell");
  // Without its identification a file tells nothing of what it holds.
  fs::remove(dir_ / "MATVQX.var.id");
  r = run(dir_, "fit_cov_diallel_cell");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATVQX.var does not belong to this run: it has no identification"), std::string::npos)
      << r.err;

  // The raw chain: the set-ups and the variance records of the earlier trait values.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  example();
  parameters("data.txt", 1, 1, 1);
  must_run("gen_add_dom");
  must_run("fit_var_diallel_raw");
  change_height();
  must_run("gen_add_dom");
  for (const char* program : {"fit_cov_diallel_raw", "fit_het_diallel_raw"}) {
    r = run(dir_, program);
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_NE(r.err.find("MATRIX.VAR does not belong to this run: it was written for other values of trait 2"),
              std::string::npos)
        << program << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
  EXPECT_FALSE(fs::exists(dir_ / "data.PRE"));
  // A cell-mean heterosis run in between leaves an empty "MATRIX.VAR" of its own, which the raw
  // chain refuses; the raw chain's records put back with their identification serve again.
  must_run("fit_var_diallel_raw");
  const fs::path keep = dir_ / "keep";
  fs::create_directories(keep);
  for (const std::string& name : {std::string("MATRIX.VAR"), std::string("MATRIX.VAR.id")})
    fs::copy_file(dir_ / name, keep / name);
  parameters("data.txt", 1, 2, 1);
  must_run("fit_het_diallel_cell");
  parameters("data.txt", 1, 1, 1);
  r = run(dir_, "fit_cov_diallel_raw");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MATRIX.VAR"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "data.COV"));
  for (const auto& entry : fs::directory_iterator(keep))
    fs::copy_file(entry.path(), dir_ / entry.path().filename(), fs::copy_options::overwrite_existing);
  must_run("fit_cov_diallel_raw");
  EXPECT_TRUE(fs::exists(dir_ / "data.COV"));
}

TEST_F(DiallelRunTest, HandOverAndTraitValuesAreChecked) {
  auto poke = [](const fs::path& file, std::size_t value_index, float value) {
    std::string bytes = read_file(file);
    std::memcpy(bytes.data() + 4 * value_index, &value, 4);
    write_file(file, bytes);
  };
  struct Case {
    const char* name;
    bool cell;
    const char* file;
    std::size_t index;
    float value;
    const char* program;
    const char* message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"nan in the variance records", false, "MATRIX.VAR", 7, std::nanf(""), "fit_cov_diallel_raw",
       "MATRIX.VAR: value 7 is not a finite number"},
      {"infinity in the variance records", false, "MATRIX.VAR", 3, -inf, "fit_het_diallel_raw",
       "MATRIX.VAR: value 3 is not a finite number"},
      {"nan in the cell variances", true, "MATVQX.var", 2, std::nanf(""), "fit_cov_diallel_cell",
       "MATVQX.var: value 2 is not a finite number"},
      {"3.4e38 in the trait file", false, "data.DAT", 5, 3.4e38f, "fit_het_diallel_raw",
       "the values of trait 1 are too large"},
      {"3.4e38 in the trait file, cell means", true, "data.DAT", 5, 3.4e38f, "fit_het_diallel_cell",
       "the values of trait 1 are too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    example();
    if (c.cell) parameters("data.txt", 0, 2, 1);
    else parameters("data.txt", 1, 1, 1);
    must_run("gen_add_dom");
    must_run(c.cell ? "fit_var_diallel_cell" : "fit_var_diallel_raw");
    fs::remove(dir_ / "data.VAR");
    poke(dir_ / c.file, c.index, c.value);
    const Result r = run(dir_, c.program);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.out << r.err;
    for (const char* report : {"data.VAR", "data.PRE", "data.COV"}) EXPECT_FALSE(fs::exists(dir_ / report)) << report;
  }
}

// ---- Files that do not belong together.

TEST_F(DiallelRunTest, ADataFileNamedLikeAnOutputOfTheProgramIsRefusedAndKept) {
  struct Case {
    const char* program;
    bool cell;
    const char* data;  // the data file named on line 7
  };
  const Case cases[] = {
      {"fit_var_diallel_raw", false, "data.VAR"},   {"fit_var_diallel_cell", true, "data.VAR"},
      {"fit_het_diallel_raw", false, "data.PRE"},   {"fit_het_diallel_cell", true, "data.PRE"},
      {"fit_cov_diallel_raw", false, "data.COV"},   {"fit_cov_diallel_cell", true, "data.COV"},
      {"fit_var_diallel_cell", true, "data.DAT"},   {"fit_var_diallel_raw", false, "MATRIX.VAR"},
      {"fit_var_diallel_cell", true, "MATVQX.var"}, {"fit_cov_diallel_cell", true, "MATRIX.COV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.data);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    example();
    parameters("data.txt", c.cell ? 0 : 1, c.cell ? 2 : 1, 1);
    must_run("gen_add_dom");
    // The data copied under the output's name; model1.txt names it on line 7.
    fs::copy_file(dir_ / "data.txt", dir_ / c.data, fs::copy_options::overwrite_existing);
    const std::string before = read_file(dir_ / c.data);
    std::string params = read_file(dir_ / "model1.txt");
    const std::string line7 = (dir_ / "data.txt").string();
    params.replace(params.rfind(line7), line7.size(), (dir_ / c.data).string());
    write_file(dir_ / "model1.txt", params);
    const Result r = run(dir_, c.program);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has the name of a file that this program writes"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_ / c.data), before);
  }
}

TEST_F(DiallelRunTest, DataRecordsThatDoNotFitTheDesignFileAreRefused) {
  // Line numbers of the data file: 1 the header, 2.. the records; environment 1 holds lines 2-49.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
  };
  auto join = [](const std::vector<std::string>& v) {
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    return text;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {"records of two environments exchanged", [](std::vector<std::string>& v) { std::swap(v[2], v[v.size() - 1]); },
       "line 3: record 2 has environment code 2 where the design file has it in environment 1"},
      {"two crosses exchanged within an environment", [](std::vector<std::string>& v) { std::swap(v[2], v[3]); },
       "has the design codes of record"},
      {"a block code the environment does not have",
       [](std::vector<std::string>& v) { v[1].replace(v[1].find("0  1  "), 6, "0  9  "); },
       "line 2: block code 9 where environment 1 of the design file has blocks 1 to 3"},
      {"a design code that is no number",
       [](std::vector<std::string>& v) { v[1].replace(v[1].find("1  1  0"), 7, "1  x  0"); },
       "line 2: design code \"x\" of field 3 is not a whole number"},
      {"an extra field", [](std::vector<std::string>& v) { v[4] += "  7.5"; },
       "line 5: 8 fields where the design file"},
  };
  for (const char* program : {"fit_var_diallel_raw", "fit_var_diallel_cell"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      example();
      if (std::string(program).find("cell") != std::string::npos) parameters("data.txt", 0, 2, 1);
      else parameters("data.txt", 1, 1, 1);
      must_run("gen_add_dom");
      std::vector<std::string> v = lines(read_file(dir_ / "data.txt"));
      c.edit(v);
      write_file(dir_ / "data.txt", join(v));
      const Result r = run(dir_, program);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "data.VAR"));
    }
  }
}

}  // namespace
}  // namespace verdane
