// The trial generators on complete small trials whose design-file sizes are known by hand, the
// variety-trial template, simulation set-ups and file naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace trialgen_test {
namespace {

// Every variety x year x location x treatment x block once; traits from a running number.
std::string complete_trial(int V, int Y, int L, int T, int B, int traits) {
  std::string text = "Var Year Loca Trt Blk";
  for (int t = 1; t <= traits; ++t) text += " Trait" + std::to_string(t);
  text += '\n';
  int k = 0;
  for (int v = 1; v <= V; ++v)
    for (int y = 1; y <= Y; ++y)
      for (int l = 1; l <= L; ++l)
        for (int t = 1; t <= T; ++t)
          for (int b = 1; b <= B; ++b) {
            ++k;
            text += std::to_string(v) + " " + std::to_string(y) + " " + std::to_string(l) + " " + std::to_string(t) +
                    " " + std::to_string(b);
            for (int i = 1; i <= traits; ++i) text += " " + std::to_string(k * i) + ".5";
            text += '\n';
          }
  return text;
}

// Kept level counts of the components (line 4 of a Treat design file, after V, T, V*T).
std::vector<long long> treat_kept_levels(const std::vector<std::string>& lines) {
  const auto l = ints_of(lines.at(3));
  std::vector<long long> kept;
  for (std::size_t i = 3; i + 1 < l.size(); i += 2) kept.push_back(l[i]);
  return kept;
}

TEST(TreatExamples, OneYearTwoLocationsTwoBlocksGiveLocationComponentsGtlAndBlock) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial", "t.txt", complete_trial(3, 1, 2, 2, 2, 2), {0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  EXPECT_EQ(lines[0], "2,3,1,2,");
  EXPECT_EQ(lines[1], "24,11,5,28,12,6,2,1,");
  EXPECT_EQ(treat_kept_levels(lines), (std::vector<long long>{2, 6, 4, 12, 4}));
  EXPECT_EQ(lines[3].substr(0, 6), "3,2,6,");
  // Fixed values (11 zeros), then per year its largest block code.
  EXPECT_EQ(lines[2], "0,0,0,0,0,0,0,0,0,0,0,2,");
  EXPECT_NE(run.err.find("\n Last Reading V=3, Y=1, L=2, T=2, B=2\n Total # is 24\n"), std::string::npos);
  EXPECT_NE(run.out.find(" <4>: 12 "), std::string::npos);
  EXPECT_NE(run.err.find(" to 12 ;"), std::string::npos);
}

TEST(TreatRandomExamples, GenotypeFixedTwoYearsTwoLocationsTwoBlocks) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial_rand", "t.txt", complete_trial(3, 2, 2, 2, 2, 2), {1, 1, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  EXPECT_EQ(lines[0], "5,2,");
  EXPECT_EQ(lines[1], "48,11,12,80,12,13,2,1,");
}

TEST(TreatRandomExamples, GenotypeRandomTwoYearsTwoLocationsOneBlock) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial_rand", "t.txt", complete_trial(3, 2, 2, 2, 1, 1), {0, 1, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  EXPECT_EQ(lines[1], "24,1,14,83,12,15,2,0,");
  EXPECT_EQ(lines[2], "0,24,");
  EXPECT_EQ(lines[3], "3,0,2,0,6,0,2,0,2,0,4,0,6,0,6,0,4,0,4,0,12,0,8,0,12,0,12,0,0,");
  // Tail: V, T, Y, L, then the level tables GT, YL, GY, TY, GL, TL, GYL, TYL, GTY, GTL.
  const std::size_t tail = lines.size() - 11;
  EXPECT_EQ(lines[tail], "3,2,2,2,");
  EXPECT_EQ(lines[tail + 1], "6,1,1,1,2,2,1,2,2,3,1,3,2,");
  EXPECT_EQ(lines[tail + 2], "4,1,1,1,2,2,1,2,2,");
  EXPECT_EQ(lines[tail + 8], "8,1,1,1,1,1,2,1,2,1,1,2,2,2,1,1,2,1,2,2,2,1,2,2,2,");
  EXPECT_NE(run.err.find("GT = 6\nYL = 4\nGY = 6\nTY = 4\nGL = 6\nTL = 4\nGYL = 12\nTYL = 8\nGTY = 12\nGTL = 12\n"),
            std::string::npos);
}

// A single trial (one year, one location) with blocks: the block is its random component.
TEST(TreatExamples, OneYearOneLocationHasTheBlockAsItsRandomComponent) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial", "t.txt", complete_trial(2, 1, 1, 2, 2, 1), {0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_file(dir.path() / "t.MAT");
  const auto lines = lines_of(text);
  EXPECT_EQ(lines[1], "8,8,1,2,2,2,2,1,");
  EXPECT_EQ(lines[3], "2,2,4,2,0,0,");
  EXPECT_EQ(lines[5], "4,4,");
  ASSERT_EQ(lines.size(), 9u);  // the block's line, then the variety codes
  EXPECT_EQ(treat_kept_levels(lines), (std::vector<long long>{2}));
  EXPECT_EQ(lines[8], "1,1,1,1,2,2,2,2,");
  EXPECT_NE(text.back(), '\n');
}

// Blocks are numbered within their (year, location) in the order of their codes: blocks 1 and 3
// of one cell are its two block levels.
TEST(TreatExamples, BlocksOneAndThreeAreTheTwoBlockLevelsOfTheirCell) {
  TempDir dir;
  const std::string data = "V Y L T B X\n1 1 1 1 1 2.0\n2 1 1 1 3 4.0\n1 1 2 1 1 5.0\n2 1 2 1 1 6.0\n";
  const auto run = run_generator(dir, "gen_trial_factorial", "t.txt", data, {0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  // L, GL, TL, GTL, block: the block component declares and keeps 2 levels.
  EXPECT_EQ(treat_kept_levels(lines), (std::vector<long long>{2, 4, 2, 4, 2}));
  EXPECT_NE(run.out.find(" <5>: 2 "), std::string::npos);
  EXPECT_EQ(lines[11], "1,2,");
}

// Variety codes 1, 2 and 4 are three levels: the code 3 without records is no level; the design
// file then names the codes of the variety and treatment levels on a last line.
TEST(TreatExamples, AVarietyCodeWithoutRecordsIsNoLevel) {
  TempDir dir;
  const std::string data = "V Y L T B X\n1 1 1 1 1 2\n2 1 1 1 1 4\n4 1 1 1 1 5\n1 1 2 1 1 6\n2 1 2 1 1 7\n4 1 2 1 1 8\n";
  const auto run = run_generator(dir, "gen_trial_factorial", "t.txt", data, {0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  // K = 3 + 1 + 3 fixed columns.
  EXPECT_EQ(lines[4], "2,2,2,6,2,2,2,");
  EXPECT_EQ(treat_kept_levels(lines), (std::vector<long long>{2, 6, 2}));
  EXPECT_EQ(lines[lines.size() - 2], "1,2,3,1,2,3,");  // every record's variety level
  EXPECT_EQ(lines.back(), "1,2,4,1,");
}

TEST(TrialSimulation, ADataFileWithoutTraitsAsksForFixedValuesAndPriors) {
  TempDir dir;
  const std::string data = "V Y L T B\n1 1 1 1 1\n2 1 1 1 1\n1 1 2 1 1\n2 1 2 1 1\n";
  // K = 2 + 1 + 2 = 5 fixed values, 3 components (L, GL, TL), the residual.
  const auto run = run_generator(dir, "gen_trial_factorial", "t.txt", data, {0, 0}, "1 2 3 4 5\n6 7 8\n9\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(read_file(dir.path() / "t.MAT"));
  EXPECT_EQ(lines[0], "0,3,1,2,");
  EXPECT_EQ(lines[2], "1,2,3,4,5,1,");
  EXPECT_EQ(lines[3], "2,1,2,2,6,4,7,2,8,9,");
  EXPECT_EQ(read_file(dir.path() / "t.DAT"), "");
  EXPECT_NE(run.err.find("Fix Effect Value (Genotype): 5   "), std::string::npos);
  EXPECT_NE(run.err.find(" Var <ml> =  "), std::string::npos);
  // End of input at a prompt is a failure and leaves no design file.
  TempDir dir2;
  const auto cut = run_generator(dir2, "gen_trial_factorial", "t.txt", data, {0, 0}, "1 2 3\n");
  EXPECT_EQ(cut.status, 1);
  EXPECT_FALSE(fs::exists(dir2.path() / "t.MAT"));
  EXPECT_FALSE(fs::exists(dir2.path() / "t.DAT"));
}

TEST(TrialTemplate, TheClusterTemplateHasFourDesignColumnsAndRunningNumbers) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_popclass", "new.txt", "", {1, 0, 0}, "y\n2\n1\n1\n2\n");
  EXPECT_EQ(read_file(dir.path() / "new.txt"),
            "Var Year Loca Blk Trait\n1 1 1 1 1\n1 1 1 2 2\n2 1 1 1 3\n2 1 1 2 4\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n Input Numbers for Variety.  "), std::string::npos);
  // Two varieties: no second design, the line of the grouping instead.
  EXPECT_NE(read_file(dir.path() / "new.MAT").find("1,2,  Variety\n"), std::string::npos);
}

TEST(TrialTemplate, TheTreatTemplateHasATreatmentColumnAndIsReadBack) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial", "new.txt", "", {0, 0}, "Y\n2\n1\n1\n2\n2\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path() / "new.txt"),
            "Var Year Loca Trt Blk Trait\n1 1 1 1 1 1\n1 1 1 1 2 2\n1 1 1 2 1 3\n1 1 1 2 2 4\n"
            "2 1 1 1 1 5\n2 1 1 1 2 6\n2 1 1 2 1 7\n2 1 1 2 2 8\n");
  EXPECT_NE(run.err.find("\n File can't be oppened! \n Creat a new one? Y/N  "), std::string::npos);
  EXPECT_EQ(lines_of(read_file(dir.path() / "new.MAT"))[0], "1,3,1,1,");
}

TEST(TrialFiles, PathsWithBlanksAndDotsNameTheOutputsAfterTheLastDotOfTheFileName) {
  TempDir dir;
  fs::create_directory(dir.path() / "trial data.v2");
  const std::string name = "trial data.v2/my trial.2026.txt";
  const auto run = run_generator(dir, "gen_trial_factorial_rand", name, complete_trial(2, 1, 2, 1, 1, 1), {1, 1, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.path() / "trial data.v2/my trial.2026.MAT"));
  EXPECT_TRUE(fs::exists(dir.path() / "trial data.v2/my trial.2026.DAT"));
  EXPECT_NE(run.err.find("Results Are Stored In File my trial.2026.DAT.\n"), std::string::npos) << run.err;
}

TEST(TrialRecords, RecordsInAnyOrderGiveTheSameColumnsByTheirCodes) {
  TempDir a, b;
  const std::string sorted = "V Y L T B X\n1 1 1 1 1 1\n1 2 1 1 1 2\n2 1 1 1 1 3\n2 2 1 1 1 4\n";
  const std::string shuffled = "V Y L T B X\n2 2 1 1 1 4\n1 1 1 1 1 1\n2 1 1 1 1 3\n1 2 1 1 1 2\n";
  ASSERT_EQ(run_generator(a, "gen_trial_factorial_rand", "t.txt", sorted, {0, 1, 0}).status, 0);
  ASSERT_EQ(run_generator(b, "gen_trial_factorial_rand", "t.txt", shuffled, {0, 1, 0}).status, 0);
  const auto la = lines_of(read_file(a.path() / "t.MAT")), lb = lines_of(read_file(b.path() / "t.MAT"));
  // Components G, T, GT, Y, GY, TY; year 2 holds records 2 and 4, resp. 1 and 4.
  ASSERT_EQ(la.size(), lb.size());
  EXPECT_EQ(la[1], lb[1]);
  EXPECT_EQ(la[3], lb[3]);
  EXPECT_EQ(la[13], "2,1,4,1,");  // year 2 in the sorted file
  EXPECT_EQ(lb[13], "1,1,4,1,");  // and in the shuffled one
}

}  // namespace
}  // namespace trialgen_test

namespace trialgen_test {
namespace {

// The shipped examples: each program runs on its example (copied into a private directory).
TEST(ShippedExamples, EveryProgramRunsOnItsExample) {
  struct Example {
    const char* program;
    const char* file;
    std::vector<int> parameters;
    std::vector<const char*> outputs;
  };
  const std::vector<Example> examples = {
      {"gen_trial_factorial", "trial.txt", {0, 0}, {"trial.MAT", "trial.DAT"}},
      {"gen_trial_factorial_rand", "trial.txt", {0, 1, 0}, {"trial.MAT", "trial.DAT"}},
      {"gen_trial_factorial_rand", "trial.txt", {1, 1, 0}, {"trial.MAT", "trial.DAT"}},
      {"gen_popclass", "cluster.txt", {1, 0, 0}, {"cluster.MAT", "cluster.DAT"}},
      {"gen_popclass", "cluster.txt", {3, 0, 0}, {"cluster.MAT", "cluster.DAT"}},
      {"gen_qtl", "qtl.txt", {1, 1}, {"qtl.MAT", "qtl.QTL"}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(std::string(e.program) + " " + e.file);
    TempDir dir;
    const auto run = run_generator(dir, e.program, e.file, read_file(fs::path(VERDANE_EXAMPLES_DIR) / e.file), e.parameters);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* output : e.outputs) EXPECT_TRUE(fs::exists(dir.path() / output)) << output;
  }
  // The QTL example holds records with missing values: they are not copied.
  TempDir dir;
  ASSERT_EQ(run_generator(dir, "gen_qtl", "qtl.txt", read_file(fs::path(VERDANE_EXAMPLES_DIR) / "qtl.txt"), {1, 1}).status, 0);
  const auto data = lines_of(read_file(fs::path(VERDANE_EXAMPLES_DIR) / "qtl.txt"));
  int complete = 0;
  for (std::size_t i = 1; i < data.size(); ++i) complete += data[i].find(" . ") == std::string::npos;
  EXPECT_EQ(lines_of(read_file(dir.path() / "qtl.QTL")).size(), static_cast<std::size_t>(complete + 1));
  EXPECT_EQ(ints_of(lines_of(read_file(dir.path() / "qtl.MAT"))[1])[0], complete);
}

}  // namespace
}  // namespace trialgen_test
