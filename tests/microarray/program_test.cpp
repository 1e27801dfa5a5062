// The microarray program run as a whole, in a fresh working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <set>

#include <unistd.h>

#include "test_support.h"
#include "tests/common/run.h"

using namespace microarray_test;

namespace {

using ProgramRun = verdane::test_support::RunResult;

// Runs the program in the current directory.
ProgramRun run_program(const std::vector<std::string>& args = {}) {
  return verdane::test_support::run_program(MICROARRAY_BIN, args, fs::current_path());
}

std::set<std::string> files_here() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) names.insert(entry.path().filename());
  return names;
}

void copy_fixture(const std::string& name) {
  fs::copy_file(fs::path(MICROARRAY_DATA) / name, name, fs::copy_options::overwrite_existing);
}

void write_model(const std::string& data, int factors, int array_effect, int dye, int replication, int kind,
                 int number, const std::string& level, const std::string& interaction) {
  write_file("model1.txt", data + "\n" + std::to_string(factors) + "\n" + std::to_string(array_effect) + "\n" +
                               std::to_string(dye) + "\n" + std::to_string(replication) + "\n" +
                               std::to_string(kind) + "\n" + std::to_string(number) + "\n" + level + "\n" +
                               interaction + "\n");
}

using verdane::test_support::lines_of;

// The rows of the fixed-effect table: gene names after "mean".
std::vector<std::string> fixed_effect_genes(const std::string& report) {
  std::vector<std::string> genes;
  auto lines = lines_of(report);
  auto it = std::find(lines.begin(), lines.end(), "fixed effect : LSE method");
  EXPECT_NE(it, lines.end());
  for (it += 2; it != lines.end() && !it->empty(); ++it) genes.push_back(it->substr(0, it->find('\t')));
  return genes;
}

}  // namespace

TEST(MicroarrayProgram, FilterSelectsExactlyTheGenesWithLargeEffects) {
  WorkingDirectory dir;
  copy_fixture("one_factor.txt");
  write_model("one_factor.txt", 1, 1, 2, 1, 1, 1, "0.01", "0.05");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_here(), (std::set<std::string>{"model1.txt", "one_factor.txt", "name.txt", "tprob.txt",
                                                  "one_factor.mout", "one_factor.eft"}));
  // One p-value per gene; g03, g07 and g10 (and only they) at or below 0.01.
  auto p = lines_of(read_file("tprob.txt"));
  ASSERT_EQ(p.size(), 12u);
  std::vector<int> selected;
  for (int g = 0; g < 12; ++g)
    if (std::stod(p[g]) <= 0.01) selected.push_back(g + 1);
  EXPECT_EQ(selected, (std::vector<int>{3, 7, 10}));
  const std::string report = read_file("one_factor.mout");
  EXPECT_EQ(fixed_effect_genes(report), (std::vector<std::string>{"mean", "g03", "g07", "g10"}));
  EXPECT_NE(report.find("The total number of selected genes is 3\n"), std::string::npos);
  EXPECT_NE(run.out.find("\ntotal 12 genes\n"), std::string::npos);
  EXPECT_NE(run.out.find("The number of observations is: 72, now full model now is running\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Jackknife sampling (0/4)\n"), std::string::npos);
  EXPECT_NE(run.out.find("Total time used in program running: "), std::string::npos);

  // A second run starts "tprob.txt" afresh.
  ASSERT_EQ(run_program().status, 0);
  EXPECT_EQ(lines_of(read_file("tprob.txt")).size(), 12u);
}

TEST(MicroarrayProgram, MainReportAndEffectsTableOfTheOneFactorSet) {
  WorkingDirectory dir;
  copy_fixture("one_factor.txt");
  write_model("one_factor.txt", 1, 1, 2, 1, 1, 1, "0.01", "0.05");
  ASSERT_EQ(run_program().status, 0);
  const std::string report = read_file("one_factor.mout");
  auto lines = lines_of(report);
  ASSERT_GT(lines.size(), 40u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")));
  EXPECT_EQ(lines[1], "Jackknife sampling method: array sampling ");
  EXPECT_EQ(lines[2], "Prediction method: Adjusted linear unbiased prediction");
  EXPECT_EQ(lines[3], "The threshold for fiterring single gene is 0.01");
  // The legend names the levels the marks use: 0.05, 0.01 and 0.005 divided by the 3 selected genes.
  EXPECT_EQ(lines[4],
            "NS = Not significant; * = Significant at 0.05 level; ** = Significant at 0.01 level;*** = Significant at "
            "0.005 level. Each level is divided by the number of selected genes, 3: * = p <= 0.0166667, ** = p <= "
            "0.00333333, *** = p <= 0.00166667.");
  EXPECT_EQ(lines[6], "Variance components\tEstimate\tS. E.\tP-value for One-tail t-test");
  const char* labels[] = {"Array\t", "Treat\t", "Gene * Array\t", "Gene * Treat\t", "residual\t", "Pheno.\t"};
  double components = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[7 + i].rfind(labels[i], 0), 0u) << lines[7 + i];
    EXPECT_TRUE(std::regex_search(lines[7 + i], std::regex("\t(\\*\\*\\* |\\*\\*  |\\*   |NS  )\t$"))) << lines[7 + i];
    const double estimate = std::stod(lines[7 + i].substr(std::string(labels[i]).size()));
    // Pheno. is the sum of the component lines as printed.
    if (i < 5) components += estimate;
    else EXPECT_NEAR(estimate, components, 1e-5 * components);
  }
  // Proportions of the phenotypic variance add up to 1.
  double proportions = 0;
  for (int i = 0; i < 5; ++i) {
    const std::string& row = lines[15 + i];
    ASSERT_NE(row.find("  Var/Vp\t"), std::string::npos) << row;
    proportions += std::stod(row.substr(row.find("\t") + 1));
  }
  EXPECT_NEAR(proportions, 1.0, 1e-4);
  EXPECT_EQ(report.find("nan"), std::string::npos);
  EXPECT_NE(report.find("Random Effect is Gene * Treat effect\nGene * Treat[g03,ctl]\t"), std::string::npos);
  // Gene table: one column per Treat level, the cells of every selected gene present.
  EXPECT_NE(report.find("Gene\tGene effect\tGene*Treatctl\tGene*Treatlow\tGene*Treathigh\n"), std::string::npos);
  std::regex row("g03\t[-0-9.e]+\t(\\*\\*\\*|\\*\\* |\\*|NS )(\t[-0-9.e]+\t(\\*\\*\\*|\\*\\*|\\*|NS)){3}\n");
  EXPECT_TRUE(std::regex_search(report, row));
  EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
  // Effects table: the header and the three genes, whose Treat interactions are significant.
  auto eft = lines_of(read_file("one_factor.eft"));
  ASSERT_EQ(eft.size(), 6u);
  EXPECT_EQ(eft[0], "Gene\tGene*Treatctl\tGene*Treatlow\tGene*Treathigh");
  EXPECT_TRUE(std::regex_match(eft[1], std::regex("g03(\t[-0-9.e]+){3}")));
  EXPECT_EQ(eft[4], "");
}

TEST(MicroarrayProgram, TwoFactorDyeSwapReportUsesItsLayout) {
  WorkingDirectory dir;
  copy_fixture("two_factor_dye.txt");
  write_model("two_factor_dye.txt", 2, 1, 1, 1, 2, 1, "0.01", "0.05");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = read_file("two_factor_dye.mout");
  auto lines = lines_of(report);
  EXPECT_EQ(lines[1], "Jackknife sampling method:replication sampling ");
  EXPECT_NE(report.find("Treat * Time\t"), std::string::npos);
  EXPECT_NE(report.find("Gene * Treat * Time\t"), std::string::npos);
  EXPECT_NE(report.find("Gene * Dye\t"), std::string::npos);
  EXPECT_NE(report.find("Gene*Treat*TimeA,t0"), std::string::npos);
  EXPECT_EQ(report.find("nan"), std::string::npos);
  // Two factors: three p-values and an empty line per gene.
  auto p = lines_of(read_file("tprob.txt"));
  EXPECT_EQ(p.size(), 12u);
  EXPECT_EQ(p[1], "");
  EXPECT_TRUE(std::regex_match(p[0], std::regex("([-0-9.e]+ ){3}")));
}

TEST(MicroarrayProgram, NoSelectedGeneGivesADefinedReport) {
  WorkingDirectory dir;
  copy_fixture("one_factor.txt");
  write_model("one_factor.txt", 1, 1, 2, 1, 1, 1, "0", "0.05");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\ntotal 12 genes\n"), std::string::npos);
  const std::string report = read_file("one_factor.mout");
  EXPECT_NE(report.find("No gene is selected"), std::string::npos);
  EXPECT_NE(report.find("The total number of selected genes is 0\n"), std::string::npos);
  EXPECT_EQ(read_file("one_factor.eft"), "Gene\n\n\n");
  EXPECT_EQ(report.find("nan"), std::string::npos);
}

TEST(MicroarrayProgram, BadInputEndsWithAMessageAndLeavesNoFiles) {
  struct Case {
    std::string name, model, data, message;
  };
  const std::string header = "Gene Array Trt F2 Dye Rep Expr\n";
  const std::string good = header + "g1 a1 x 1 1 1 2\ng1 a2 y 1 1 2 3\n";
  const Case cases[] = {
      {"no parameter file", "", good, "Can't open the filemodel1.txt"},
      {"short parameter file", "data.txt 1 1 2 1\n", good, "missing the value of jackknife kind"},
      {"jackknife number 0", "data.txt 1 1 2 1 1 0 0.01 0.05\n", good, "bad value of jackknife number"},
      {"no replication", "data.txt 1 1 2 2 2 1 0.01 0.05\n", good, "could not jacknife by replication"},
      {"missing data file", "nothere.txt 1 1 2 1 1 1 0.01 0.05\n", good, "Can't open the filenothere.txt"},
      {"short record", "data.txt 1 1 2 1 1 1 0.01 0.05\n", good + "g2 a1 x 1 1 1\n", "line 4: a record needs 7"},
      {"replication 0", "data.txt 1 1 2 1 2 1 0.01 0.05\n", good + "g2 a1 x 1 1 0 1\n",
       "line 4: the replication number"},
      {"NUL byte in a value", "data.txt 1 1 2 1 1 1 0.01 0.05\n", good + "g2 a1 x 1 1 1 2" + std::string(1, '\0') + "5\n",
       "line 4 holds a NUL byte"},
  };
  for (const auto& c : cases) {
    WorkingDirectory dir;
    if (!c.model.empty()) write_file("model1.txt", c.model);
    write_file("data.txt", c.data);
    const auto before = files_here();
    ProgramRun run = run_program();
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(files_here(), before) << c.name;
  }
}

TEST(MicroarrayProgram, ADataFileTheRunWouldOverwriteIsRefusedAndKept) {
  const std::string data = "Gene Array Trt F2 Dye Rep Expr\ng1 a1 x 1 1 1 2\ng1 a2 y 1 1 2 3\n";
  for (const char* name : {"name.txt", "tprob.txt", "trait.tmp", "rep.tmp", "fixID.tmp", "data.mout", "data.eft"}) {
    WorkingDirectory dir;
    write_file(name, data);
    write_model(name, 1, 1, 2, 1, 1, 1, "0.01", "0.05");
    const auto before = files_here();
    ProgramRun run = run_program();
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.err.find(std::string("Error: the data file ") + name + " is also a file the program writes"),
              std::string::npos)
        << name << ": " << run.err;
    EXPECT_EQ(read_file(name), data) << name;
    EXPECT_EQ(files_here(), before) << name;
  }
}

TEST(MicroarrayProgram, BlocksThatDeleteNothingAreNoSamples) {
  // Replication numbers 1 and 3 only: two jackknife samples, not three (the two replications give
  // g1 different treatment contrasts). Gene g2 lies on one array: with the jackknife by array it
  // has one block, its p-value is 1.
  WorkingDirectory dir;
  std::string data = "Gene Array Trt F2 Dye Rep Expr\n";
  const double y[2][2][3] = {{{1.0, 1.4, 0.9}, {5.2, 4.9, 5.5}}, {{2.1, 2.0, 2.6}, {6.0, 6.4, 5.8}}};
  for (int g = 0; g < 2; ++g)
    for (int a = 0; a < 3; ++a)
      for (int t = 0; t < 2; ++t)
        for (int r : {1, 3})
          data += "g" + std::to_string(g + 1) + " a" + std::to_string(g == 1 ? 1 : a + 1) + " " + (t ? "y" : "x") +
                  " 1 1 " + std::to_string(r) + " " + std::to_string(y[g][t][a] + 0.1 * ((7 * a + 3 * r + 5 * t + a * r) % 4)) + "\n";
  write_file("data.txt", data);
  write_model("data.txt", 1, 2, 2, 1, 2, 1, "0.5", "0.5");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Jackknife sampling (0/2)\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Jackknife sampling (3/"), std::string::npos);

  write_model("data.txt", 1, 2, 2, 1, 1, 1, "0.5", "0.5");
  run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  auto p = lines_of(read_file("tprob.txt"));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1], "1");
  EXPECT_EQ(read_file("data.mout").find("nan"), std::string::npos);
}

TEST(MicroarrayProgram, AbsentInteractionCellsAreDots) {
  // Gene g1 is measured at level x only; at level 1 every gene is selected and admitted. Gene g3,
  // at both levels, keeps the treatment apart from the gene x treatment interaction (with g1 and
  // g2 alone the two components have the same columns once the gene means are taken out).
  WorkingDirectory dir;
  std::string data = "Gene Array Trt F2 Dye Rep Expr\n";
  for (int a = 1; a <= 3; ++a)
    for (int r = 1; r <= 2; ++r) {
      data += "g1 a" + std::to_string(a) + " x 1 1 " + std::to_string(r) + " " + std::to_string(3 + 0.1 * a * r) + "\n";
      for (const char* t : {"x", "y"})
        data += std::string("g2 a") + std::to_string(a) + " " + t + " 1 1 " + std::to_string(r) + " " +
                std::to_string((t[0] == 'x' ? 1 : 6) + 0.2 * ((a + 2 * r) % 3)) + "\n";
      for (const char* t : {"x", "y"})
        data += std::string("g3 a") + std::to_string(a) + " " + t + " 1 1 " + std::to_string(r) + " " +
                std::to_string((t[0] == 'x' ? 4 : 2) + 0.3 * ((2 * a + r) % 3)) + "\n";
    }
  write_file("data.txt", data);
  write_model("data.txt", 1, 1, 2, 1, 1, 1, "1", "1");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = read_file("data.mout");
  EXPECT_TRUE(std::regex_search(report, std::regex("\ng1\t[-0-9.e]+\t[^\t]+\t[-0-9.e]+\t[^\t]+\t\\.\t\\.\n")))
      << report;
  auto eft = lines_of(read_file("data.eft"));
  ASSERT_GE(eft.size(), 3u);
  EXPECT_EQ(eft[0], "Gene\tGene*Trtx\tGene*Trty");
  EXPECT_TRUE(std::regex_match(eft[1], std::regex("g1\t[-0-9.e]+\t\\."))) << eft[1];
  EXPECT_TRUE(std::regex_match(eft[2], std::regex("g2\t[-0-9.e]+\t[-0-9.e]+"))) << eft[2];
}

TEST(MicroarrayProgram, OneDyeDataRunWithTheDyeSwapAndArrayEffectChoicesLeftOut) {
  // Single-channel arrays: every array holds one value of each gene and the dye column one dye.
  // Array a carries treatment a mod 3; gene g1 has large treatment effects.
  WorkingDirectory dir;
  std::string data = "Gene Array Treat F2 Dye Rep Expr\n";
  const double effect[3] = {-3, 0, 3};
  const double noise[12] = {0.3, -0.2, 0.1, 0.4, -0.5, 0.2, -0.1, 0.3, -0.4, 0.2, 0.1, -0.3};
  for (int g = 1; g <= 4; ++g)
    for (int a = 0; a < 12; ++a) {
      const double y = 8 + (g == 1 ? effect[a % 3] : 0) + noise[(a * g + g) % 12];
      data += "g" + std::to_string(g) + " arr" + std::to_string(a + 1) + " t" + std::to_string(a % 3 + 1) +
              " 1 Cy5 " + std::to_string(a / 3 + 1) + " " + std::to_string(y) + "\n";
    }
  write_file("onedye.txt", data);
  write_model("onedye.txt", 1, 1, 1, 1, 1, 1, "0.05", "0.05");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string dye_note =
      "Note: the data hold a single dye (Cy5), so the dye is no factor of the model: it runs as a design without "
      "dye-swap.";
  const std::string array_note =
      "Note: every array holds at most one value of each gene, so a gene's array effect cannot be told from its "
      "residual: the model runs without an array effect (the array main effect of the full model remains).";
  const std::string report = read_file("onedye.mout");
  for (const std::string& text : {run.out, report}) {
    EXPECT_NE(text.find(dye_note + "\n"), std::string::npos);
    EXPECT_NE(text.find(array_note + "\n"), std::string::npos);
  }
  // The model of one factor without an array effect: A, Treat, Gene * Treat and the residual.
  EXPECT_EQ(report.find("Dye"), std::string::npos);
  EXPECT_EQ(report.find("Gene * Array"), std::string::npos);
  EXPECT_NE(report.find("Gene * Treat"), std::string::npos);
  EXPECT_EQ(fixed_effect_genes(report), (std::vector<std::string>{"mean", "g1"}));
  // name.txt names the gene, array and treatment columns only.
  EXPECT_EQ(lines_of(read_file("name.txt")).size(), 6u);
}

namespace {

// Loop design of 8 two-channel arrays and 4 treatments, 10 genes, 4 of them with treatment
// effects; values on a grid of 1/64, so that they and the same values plus 1e5 are exact floats.
std::string grid_loop_data(double shift) {
  std::string text = "Gene Array Treat F2 Dye Rep Expr\n";
  unsigned state = 12345;
  auto uniform = [&] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xffff) / 65536.0;
  };
  for (int g = 1; g <= 10; ++g)
    for (int a = 0; a < 8; ++a) {
      const double array = uniform() - 0.5;
      for (int c = 0; c < 2; ++c) {
        const int t = (a + c) % 4;
        const double effect = g <= 4 ? 2.0 * (t - 1.5) * (g % 2 ? 1 : -1) : 0.0;
        const double y = std::round((8 + array + effect + 2 * (uniform() - 0.5)) * 64) / 64 + shift;
        char value[64];
        std::snprintf(value, sizeof value, "%.6f", y);
        text += "g" + std::to_string(g) + " arr" + std::to_string(a + 1) + " t" + std::to_string(t + 1) + " 1 " +
                std::to_string(c + 1) + " 1 " + value + "\n";
      }
    }
  return text;
}

// The report's lines split into tab-separated fields.
std::vector<std::vector<std::string>> report_fields(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(report)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

bool number_field(const std::string& field, double& value) {
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  return !field.empty() && end && *end == '\0';
}

}  // namespace

TEST(MicroarrayProgram, AddingAConstantToEveryValueChangesNoEstimateAndNoMark) {
  WorkingDirectory dir;
  std::string reports[2], tprob[2];
  for (int run = 0; run < 2; ++run) {
    write_file("grid.txt", grid_loop_data(run == 0 ? 0.0 : 1e5));
    write_model("grid.txt", 1, 1, 2, 1, 1, 1, "0.01", "0.05");
    ProgramRun result = run_program();
    ASSERT_EQ(result.status, 0) << result.err;
    reports[run] = read_file("grid.mout");
    tprob[run] = read_file("tprob.txt");
  }
  // The same genes pass the filter with the same p-values.
  const auto p0 = lines_of(tprob[0]), p1 = lines_of(tprob[1]);
  ASSERT_EQ(p0.size(), p1.size());
  for (std::size_t g = 0; g < p0.size(); ++g)
    EXPECT_NEAR(std::stod(p1[g]), std::stod(p0[g]), 1e-4 * std::stod(p0[g]) + 1e-12) << "gene " << g + 1;
  const auto a = report_fields(reports[0]), b = report_fields(reports[1]);
  ASSERT_EQ(a.size(), b.size());
  // The largest variance component (Pheno. is their sum).
  double largest = 0;
  for (const auto& row : a)
    if (row[0] == "Pheno.") number_field(row[1], largest);
  ASSERT_GT(largest, 0);
  int compared = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {  // line 0 is the time of the run
    ASSERT_EQ(a[i].size(), b[i].size()) << "line " << i + 1;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      double x = 0, y = 0;
      if (!number_field(a[i][j], x) || !number_field(b[i][j], y)) {
        EXPECT_EQ(a[i][j], b[i][j]) << "line " << i + 1;  // names and marks
        continue;
      }
      if (a[i][0] == "mean" && j == 1) {  // the overall mean moves with the values, printed to 6 digits
        EXPECT_NEAR(y - 1e5, x, 1.0) << "line " << i + 1;
        continue;
      }
      EXPECT_NEAR(y, x, 1e-6 * largest + 1e-4 * std::fabs(x)) << "line " << i + 1 << " field " << j + 1;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
}

TEST(MicroarrayProgram, ComponentsTheDesignCannotTellApartAreNamedNotEstimated) {
  // Every array carries a treatment of its own: the array and treatment components (and their
  // gene interactions) have the same columns. The report says so and gives their sums.
  WorkingDirectory dir;
  std::string data = "Gene Array Trt F2 Dye Rep Expr\n";
  for (int g = 1; g <= 3; ++g)
    for (int a = 1; a <= 4; ++a)
      for (int r = 1; r <= 2; ++r)
        data += "g" + std::to_string(g) + " a" + std::to_string(a) + " t" + std::to_string(a) + " 1 1 " +
                std::to_string(r) + " " + std::to_string(5 + g + 0.7 * ((a * 3 + g) % 4) + 0.13 * ((a + r * g) % 3)) +
                "\n";
  write_file("data.txt", data);
  write_model("data.txt", 1, 1, 2, 1, 1, 1, "1", "1");
  ProgramRun run = run_program();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = read_file("data.mout");
  EXPECT_TRUE(std::regex_search(report, std::regex("\nArray\tconfounded\t\t\t\n"))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\nTrt\tconfounded\t\t\t\n"))) << report;
  EXPECT_NE(report.find("Components That Cannot Be Told Apart In This Design (No Separate Estimates):\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\nConfounded Group [0-9]: Array \\+ Trt\n"))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\nSum\\(Array\\+Trt\\)\t[-0-9.e]+\t"))) << report;
  EXPECT_NE(report.find("Not Predicted: Confounded Component."), std::string::npos) << report;
  EXPECT_EQ(report.find("nan"), std::string::npos) << report;
}

TEST(MicroarrayProgram, PredictionsEverySampleRepeatsAreNotTestableInAnyRecordOrder) {
  // Six dye-swapped arrays, two treatment levels and two dyes. The adjusted prediction of a
  // two-level component is +-sqrt(V / 2) in the whole data and in every jackknife sample (V the
  // component's estimate, the raw predictions +-u scaled by sqrt((2 - 1) V / 2u^2)), so its
  // jackknife spread is rounding: each such line prints its value and "not testable", and the
  // report holds the same lines whatever the order of the records.
  WorkingDirectory dir;
  std::vector<std::string> records = lines_of(read_file(fs::path(MICROARRAY_DATA) / "two_level_dye.txt"));
  const std::string header = records.front();
  records.erase(records.begin());
  std::mt19937 shuffle_rng(5);
  std::vector<std::string> shuffled = records;
  std::shuffle(shuffled.begin(), shuffled.end(), shuffle_rng);
  std::vector<std::string> reports[2];
  for (int run = 0; run < 2; ++run) {
    std::string text = header + "\n";
    for (const std::string& record : run == 0 ? records : shuffled) text += record + "\n";
    write_file("dye.txt", text);
    write_model("dye.txt", 1, 1, 1, 1, 1, 1, "0.001", "0.001");
    ProgramRun result = run_program();
    ASSERT_EQ(result.status, 0) << result.err;
    reports[run] = lines_of(read_file("dye.mout"));
    ASSERT_GT(reports[run].size(), 10u);
    reports[run].erase(reports[run].begin());  // the time of the run
  }
  const std::string report = [&] {
    std::string text;
    for (const std::string& line : reports[0]) text += line + "\n";
    return text;
  }();
  for (const char* factor : {"Treat", "Dye"}) {
    SCOPED_TRACE(factor);
    // The component as printed: "Treat\t<V>\t<S.E.>\t<p>..."
    const auto at = report.find(std::string("\n") + factor + "\t");
    ASSERT_NE(at, std::string::npos) << report;
    const double V = std::stod(report.substr(at + std::strlen(factor) + 2));
    ASSERT_GT(V, 0.0);
    const std::string section = "Random Effect is " + std::string(factor) + " effect\n";
    const auto start = report.find(section);
    ASSERT_NE(start, std::string::npos) << report;
    const auto lines = lines_of(report.substr(start + section.size()));
    for (int level = 0; level < 2; ++level) {
      const std::string& line = lines[static_cast<std::size_t>(level)];
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, std::regex(std::string(factor) + "\\[\\w+\\]\t(-?[0-9.e+-]+)\t\tnot testable\t")))
          << line;
      EXPECT_NEAR(std::fabs(std::stod(m[1])), std::sqrt(V / 2), 1e-5 * std::sqrt(V / 2)) << line;
    }
  }
  // Up to the gene table (whose columns follow the order in which the levels first appear), the
  // same lines in either order of the records.
  for (auto& lines : reports) {
    lines.erase(std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("The total number of selected genes", 0) == 0; }),
                lines.end());
    std::sort(lines.begin(), lines.end());
  }
  EXPECT_GT(reports[0].size(), 40u);
  EXPECT_EQ(reports[0], reports[1]);
}
