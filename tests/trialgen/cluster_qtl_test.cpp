// gen_popclass and gen_qtl on hand cases: the whole design file written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace trialgen_test {
namespace {

// Three varieties, one year, two locations, two blocks; variety 2 at location 2 is missing
// (its first trait is 0 in block 1).
std::string cluster_hand_data() {
  std::string text = "Var Year Loca Blk Yield\n";
  for (int v = 1; v <= 3; ++v)
    for (int l = 1; l <= 2; ++l)
      for (int b = 1; b <= 2; ++b) {
        const std::string value = (v == 2 && l == 2 && b == 1) ? "0" : std::to_string(10 * v + l) + "." + std::to_string(b);
        text += std::to_string(v) + " 1 " + std::to_string(l) + " " + std::to_string(b) + " " + value + "\n";
      }
  return text;
}

TEST(ClusterDesign, HandCaseWithAMissingCell) {
  TempDir dir;
  const auto run = run_generator(dir, "gen_popclass", "c.txt", cluster_hand_data(), {1, 0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  // Design A: environments (1,1) and (1,2); observations v1 v2 v3 in environment 1, v1 v3 in 2,
  // two blocks each. Design B: varieties fixed, the two locations and location x variety random.
  const std::string expected =
      "1,2,1,3,2,5,12, Yield\n"
      "2,2,Year\nLoca\n"
      "12,2,2,8,5,3,\n3,5,\n6,4,\n4,2,4,2,2,2,2,2,\n1,1,1,\n1,0,1,\n"
      "1,3,Var\n"
      "12,3,2,7,5,3,\n2,5,\n4,2,4,\n6,4,2,2,2,2,2,\n1,1,\n1,0,\n1,1,\n"
      "1,1,1,1,2,\n1,1,1,2,2,\n1,1,1,3,2,\n2,1,2,1,2,\n2,1,2,3,2,\n";
  EXPECT_EQ(read_file(dir.path() / "c.MAT"), expected);
  const auto f = floats_of(read_file(dir.path() / "c.DAT"));
  ASSERT_EQ(f.size(), 26u);
  const std::vector<float> a{0, 11.1f, 11.2f, 21.1f, 21.2f, 31.1f, 31.2f, 12.1f, 12.2f, 32.1f, 32.2f, 0, 0};
  const std::vector<float> b{0, 11.1f, 11.2f, 12.1f, 12.2f, 21.1f, 21.2f, 31.1f, 31.2f, 32.1f, 32.2f, 0, 0};
  EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 13), a);
  EXPECT_EQ(std::vector<float>(f.begin() + 13, f.end()), b);
  EXPECT_EQ(run.out, " <1>: 3  to 3 ; <2>: 6  to 5 ;\n\n <1>: 2  to 2 ; <2>: 6  to 5 ;\n\n");
  // Both records of the missing cell (lines 8 and 9) are named with the reason.
  for (const char* line : {"c.txt, line 8: set aside: variety 2, year 1, location 2 is a missing cell",
                           "c.txt, line 9: set aside: variety 2, year 1, location 2 is a missing cell"})
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
}

TEST(ClusterDesign, CompleteThreeByTwoByTwoTrialKeepsEveryColumn) {
  std::string data = "Var Year Loca Blk Y1 Y2\n";
  for (int v = 1; v <= 3; ++v)
    for (int y = 1; y <= 2; ++y)
      for (int l = 1; l <= 2; ++l)
        for (int b = 1; b <= 2; ++b)
          data += std::to_string(v) + " " + std::to_string(y) + " " + std::to_string(l) + " " + std::to_string(b) + " " +
                  std::to_string(v + y + l + b) + " 1\n";
  TempDir dir;
  ASSERT_EQ(run_generator(dir, "gen_popclass", "c.txt", data, {1, 1, 0}).status, 0);
  const auto lines = lines_of(read_file(dir.path() / "c.MAT"));
  EXPECT_EQ(lines[0], "2,4,1,3,2,12,24, Y1");
  EXPECT_EQ(lines[4], "24,4,2,15,12,3,");
  EXPECT_EQ(lines[5], "3,12,");
  for (int e = 0; e < 4; ++e) EXPECT_EQ(lines[static_cast<std::size_t>(8 + e)], "1,1,1,");
  EXPECT_EQ(lines[12], "1,3,Var");
  EXPECT_EQ(lines[14], "4,12,");
  EXPECT_EQ(lines.size(), 20u + 12u);  // two sections, then the 12 cells
}

TEST(ClusterDesign, GroupingByYearWithTwoYearsWritesTheYearLineAndOneDesign) {
  std::string data = "Var Year Loca Blk Y1\n";
  for (int v = 1; v <= 3; ++v)
    for (int y = 1; y <= 2; ++y) data += std::to_string(v) + " " + std::to_string(y) + " 1 1 5\n";
  TempDir dir;
  ASSERT_EQ(run_generator(dir, "gen_popclass", "c.txt", data, {2, 0, 0}).status, 0);
  const std::string text = read_file(dir.path() / "c.MAT");
  // Grouping 2 puts an empty line after the trait names; location x variety environments.
  EXPECT_EQ(text.find("1,3,1,2,1,6,6, Y1\n\n2,3,Loca\nVar\n"), 0u);
  EXPECT_NE(text.find("\n1,2, Year\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "c.DAT").size(), 4u * 7u);
}

TEST(ClusterDesign, AnEnvironmentExistsWhenItHasAPresentCellEvenIfItsValuesSumToZero) {
  const std::string data = "Var Year Loca Blk Y1\n1 1 1 1 3\n2 1 1 1 4\n3 1 1 1 5\n1 1 2 1 2.5\n2 1 2 1 -2.5\n";
  TempDir dir;
  ASSERT_EQ(run_generator(dir, "gen_popclass", "c.txt", data, {1, 0, 0}).status, 0);
  const auto lines = lines_of(read_file(dir.path() / "c.MAT"));
  EXPECT_EQ(lines[0], "1,2,1,3,1,5,5, Y1");
}

TEST(ClusterDesign, ACellLackingABlockOfItsYearLocationEntersWithTheRecordItHas) {
  // (1,1) has blocks 1 and 2; variety 3 has block 1 only there. Its one record is an observation of
  // both designs; a cell of one record has no column of cells (its cell effect and its residual are
  // one), and the cell list gives each cell its number of records.
  const std::string data =
      "Var Year Loca Blk Y1\n1 1 1 1 3\n1 1 1 2 3\n2 1 1 2 4\n2 1 1 1 4\n3 1 1 1 5\n1 1 2 1 6\n2 1 2 1 7\n3 1 2 1 8\n";
  TempDir dir;
  const auto run = run_generator(dir, "gen_popclass", "c.txt", data, {1, 0, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  // Design A: environments (1,1) and (1,2); varieties 1, 2 (two records) and 3 (one) in the
  // first, one record each in the second; columns of cells for (1,1) x variety 1 and 2 only.
  // Design B: varieties fixed; the two locations and the cells of variety 1 and 2 at (1,1).
  const std::string expected =
      "1,2,1,3,2,6,8, Y1\n"
      "2,2,Year\nLoca\n"
      "8,2,2,5,3,3,\n3,2,\n5,3,\n3,3,2,2,2,\n1,1,1,\n1,1,1,\n"
      "1,3,Var\n"
      "8,3,2,4,2,3,\n2,2,\n3,3,2,\n5,3,2,2,\n1,1,\n1,1,\n1,1,\n"
      "1,1,1,1,2,\n1,1,1,2,2,\n1,1,1,3,1,\n2,1,2,1,1,\n2,1,2,2,1,\n2,1,2,3,1,\n";
  EXPECT_EQ(read_file(dir.path() / "c.MAT"), expected);
  // Records of variety 2 at (1,1) stand in block order 2, 1 in the file: observations follow blocks.
  const auto f = floats_of(read_file(dir.path() / "c.DAT"));
  ASSERT_EQ(f.size(), 18u);
  EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 9), (std::vector<float>{0, 3, 3, 4, 4, 5, 6, 7, 8}));
  EXPECT_EQ(std::vector<float>(f.begin() + 9, f.end()), (std::vector<float>{0, 3, 3, 6, 4, 4, 7, 5, 8}));
  EXPECT_EQ(run.err.find("set aside"), std::string::npos) << run.err;
}

TEST(QtlDesign, EnvironmentBlockAndAMissingValue) {
  TempDir dir;
  const std::string data = "Env Blk Geno T1 T2 ;\n1 1 3 4.2 5.1 ;\n1 2 3 . 5.0 ;\n2 1 4 3.9 4.8 ;\n";
  const auto run = run_generator(dir, "gen_qtl", "q.txt", data, {1, 1, 1});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path() / "q.QTL"), "Env\tBlk\tGeno\tT1\tT2\t;\t\n1\t1\t3\t4.2\t5.1\t ;\n2\t1\t4\t3.9\t4.8\t ;\n");
  // G (codes 3, 4), GE (pairs 3 and 8 of 8), E (2), B: the dropped record's block 2 does not count,
  // so every environment has one block and no block column is set.
  EXPECT_EQ(read_file(dir.path() / "q.MAT"),
            "3,2,\n2,1,4,6,2,5,2,1,\n1,1,\n2,0,2,0,2,0,0,0,0,\n2,2,\n1,1,1,1,1,1,\n1,2,\n"
            "1,1,\n2,1,\n1,1,\n2,1,\n1,1,\n2,1,\n3,4,\n8\n3,1,4,2,\n");
}

TEST(QtlDesign, GenotypeOnlyWithGapsInTheCodes) {
  TempDir dir;
  const std::string data = "Geno Yield ;\n5 1.5 ;\n1 2.5 ;\n2 3 ;\n1 4 ;\n";
  ASSERT_EQ(run_generator(dir, "gen_qtl", "q.txt", data, {0, 0, 1}).status, 0);
  EXPECT_EQ(read_file(dir.path() / "q.MAT"),
            "1,1,\n4,1,1,3,3,2,1,0,\n1,1,\n3,0,0,\n4,4,\n2,1,1,\n1,2,3,4,\n2,1,4,1,\n3,1,\n1,1,\n1,2,5,\n5\n");
}

TEST(QtlDesign, BlocksAreNumberedAcrossEnvironmentsByTheirOwnCodes) {
  TempDir dir;
  // Environment 1 with blocks 1..3, environment 2 with blocks 1..2; records not grouped.
  const std::string data =
      "E B G X ;\n2 1 1 1 ;\n1 1 1 2 ;\n1 2 1 3 ;\n2 2 2 4 ;\n1 3 2 5 ;\n";
  ASSERT_EQ(run_generator(dir, "gen_qtl", "q.txt", data, {1, 1, 1}).status, 0);
  const auto lines = lines_of(read_file(dir.path() / "q.MAT"));
  EXPECT_EQ(lines[1], "5,1,4,13,5,5,2,1,");
  EXPECT_EQ(lines[2], "3,3,");
  EXPECT_EQ(lines[3], "2,0,4,0,2,0,5,0,0,");
  // G: 2 columns, GE: pairs (1,1), (1,2), (2,1), (2,2) in index order, E: 2, B: 3 + 2 columns.
  EXPECT_EQ(lines[5], "3,2,2,1,1,1,3,2,1,1,1,1,1,");
  EXPECT_EQ(lines[11], "1,1,");      // GE of genotype 1 in environment 2: record 1
  EXPECT_EQ(lines[14], "1,1,4,1,");  // environment 2
  EXPECT_EQ(lines[18], "1,1,");      // block column 3 + 1: environment 2, block 1
  EXPECT_EQ(lines[19], "4,1,");      // block column 3 + 2: environment 2, block 2
  EXPECT_EQ(lines[20], "1,2,");
  EXPECT_EQ(lines[21], "4");
  EXPECT_EQ(lines[22], "1,1,2,1,1,2,2,2,");
}

}  // namespace
}  // namespace trialgen_test
