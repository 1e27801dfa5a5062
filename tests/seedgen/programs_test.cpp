// The seed generators as whole programs: console lines, templates, simulation set-ups, sibling
// names, and the table of bad inputs that end with a message, status 1 and no design or trait file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seed_support.h"

namespace verdane {
namespace {

using namespace seedtest;

const char* const kHeader = "Year Female Male Cross Block Weight Oil\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SeedPrograms, ParentAndF1DataLeaveEveryCrossWithoutItsMaternalLevel) {
  // Three parents, then generation code 1 only: such seed grows on a parent plant, so no mother
  // plant is itself an F1 and the maternal level of each cross has no record behind it. The
  // crosses (1, 3) and (3, 1) are both present, yet one line, F1(1*3), is expected for the pair.
  const std::string data = std::string(kHeader) +
                           "1 1 1 0 1 2.5 1\n1 2 2 0 1 2.5 1\n1 3 3 0 1 2.5 1\n"
                           "1 1 2 1 1 3 2\n1 1 3 1 1 3 2\n1 2 3 1 1 3 2\n1 3 1 1 1 3 2\n";
  struct Case {
    std::string program;
    // When false, the loop requires the lines to be absent; it does not skip the check.
    bool prints_lines;
  };
  const Case cases[] = {{"gen_seed_emb_end_cyt_mat", true},
                        {"gen_seed_triploid_cyt_mat", true},
                        {"gen_seed_diploid_cyt_mat", true},
                        {"gen_seed_emb_end_mat", true},
                        {"gen_seed_emb_end", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    write_file(dir.path() / "seed.bak", data);
    auto r = run_seed(c.program, dir.path(), (dir.path() / "seed.bak").string(), 0);
    ASSERT_EQ(r.status, 0) << r.err;
    // gen_seed_emb_end_mat prints these lines on standard output, the others on standard error.
    const std::string& checks = c.program == "gen_seed_emb_end_mat" ? r.out : r.err;
    for (const char* line : {" F1(1*2) need to be deleted\n", " F1(1*3) need to be deleted\n",
                             " F1(2*3) need to be deleted\n"})
      EXPECT_EQ(has(checks, line), c.prints_lines) << line;
    // A parent's own record (1, 1) is not a cross and must not be reported as one.
    EXPECT_FALSE(has(checks, " F1(1*1)"));
    // Section 9 still lists every parent and cross.
    EXPECT_TRUE(has(read_file(dir.path() / "seed.MAT"), "\n1,1,2,2,3,3,1,2,1,3,2,3,\n"));
  }
}

TEST(SeedPrograms, ConsoleLinesOfARun) {
  // Four records with parent codes 1, 2 and 4 and blocks 1 and 2. The gap at code 3 makes the
  // count before dropping (4, the highest code) differ from the count after it (3), while both
  // blocks are kept.
  const std::string data = std::string(kHeader) + "1 1 1 0 1 2.5 1\n1 2 2 0 2 2.5 1\n1 4 4 0 1 2.5 1\n"
                                                  "1 1 4 2 2 3 2\n";
  TempDir dir;
  write_file(dir.path() / "seed.bak", data);
  auto r = run_seed("gen_seed_emb_end_cyt_mat", dir.path(), (dir.path() / "seed.bak").string(), 1);
  ASSERT_EQ(r.status, 0) << r.err;
  // The spelling is matched as the program prints it, here and in the template question.
  EXPECT_TRUE(has(r.err, "\n File has been oppened ! \n"));
  // The five codes of the last record (environment 1, female 1, male 4, generation 2, block 2),
  // then the number of records read.
  EXPECT_TRUE(has(r.out, "\n Last Reading 1, 1, 4, 2, 2\n Total # is 4\n"));
  // Parent 3 never occurs: its additive columns are dropped.
  EXPECT_TRUE(has(r.out, "\n\n <1>: 4  to 3 ;")) << r.out;
  EXPECT_TRUE(has(r.out, " <8>: 2  to 2 ;\n\n")) << r.out;  // the block component, last
  // Matching the end of the stream also shows that nothing is printed after the closing lines.
  EXPECT_TRUE(r.err.ends_with("\n Analysis Is Completed.\n \n")) << r.err;
  EXPECT_EQ(r.err.find("Alt+F4"), std::string::npos);

  // gen_seed_emb_end_mat swaps the streams of the progress line; Chinese closing lines.
  auto zh = run_seed("gen_seed_emb_end_mat", dir.path(), (dir.path() / "seed.bak").string(), 1, "", {"c"});
  ASSERT_EQ(zh.status, 0) << zh.err;
  EXPECT_TRUE(has(zh.err, "\n Last Reading 1, 1, 4, 2, 2\n Total # is 4\n"));
  EXPECT_TRUE(zh.err.ends_with("\n 电脑运算已完毕. \n \n")) << zh.err;
  // The option is taken in either case. This program's closing text ends one line earlier than
  // that of gen_seed_emb_end_mat above, so the two expected endings differ.
  auto zh2 = run_seed("gen_seed_emb_end", dir.path(), (dir.path() / "seed.bak").string(), 1, "", {"C"});
  ASSERT_EQ(zh2.status, 0) << zh2.err;
  EXPECT_TRUE(zh2.err.ends_with("\n 电脑运算已完毕. \n")) << zh2.err;
  EXPECT_EQ(zh2.err.find("Alt"), std::string::npos);
}

TEST(SeedPrograms, CrossNumberingIsFactorialOrDiallelByTheCodeRanges) {
  struct Case {
    std::vector<std::pair<int, int>> crosses;
    // The text stops after the first count of component 2, its columns before any are dropped, so
    // the check rests on the numbering and not on which columns have data.
    std::string dominance_line;
  };
  // Separate female and male ranges give a factorial: females 1 to 5 and males 6 to 8 make 15
  // pairs. Overlapping ranges give a diallel: both run from 1 to 6, so 6 x 5 / 2 = 15 pairs.
  // Parents are counted from 1 up to the highest code, hence 104 in the last case although only
  // four codes occur.
  const Case cases[] = {
      {{{1, 6}, {5, 8}}, " <2>: 23 "},           // 8 parents + 5 x 3 factorial pairs
      {{{1, 6}, {6, 1}, {2, 5}}, " <2>: 21 "},   // 6 parents + 15 diallel pairs
      {{{101, 103}, {102, 104}}, " <2>: 108 "},  // codes above 100: 104 parents + 2 x 2 pairs
  };
  for (const Case& c : cases) {
    std::string data = kHeader;
    for (auto [f, m] : c.crosses) data += "1 " + std::to_string(f) + " " + std::to_string(m) + " 1 1 1 1\n";
    TempDir dir;
    write_file(dir.path() / "seed.bak", data);
    auto r = run_seed("gen_seed_emb_end", dir.path(), (dir.path() / "seed.bak").string(), 1);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, c.dominance_line)) << r.out;
  }
}

// Any number of environments, and a first record with two-digit codes: the trait count comes from
// the header.
TEST(SeedPrograms, TwelveEnvironmentsAndTwoDigitCodes) {
  std::string data = kHeader;
  // Two records per environment, 24 in all. Parent 11 occurs only as the female of the cross, so
  // the lists checked below hold (12, 12) and (11, 12) but no (11, 11).
  for (int e = 1; e <= 12; ++e) data += std::to_string(e) + " 11 12 1 1 1.5 2\n" + std::to_string(e) + " 12 12 0 2 3 4\n";
  TempDir dir;
  write_file(dir.path() / "seed.bak", data);
  auto r = run_seed("gen_seed_emb_end_cyt_mat", dir.path(), (dir.path() / "seed.bak").string(), 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nLocation or Year < 12 >:\n"));
  const std::string mat = read_file(dir.path() / "seed.MAT");
  // Five codes, two traits, then 24 records in 12 environments.
  EXPECT_TRUE(mat.starts_with("5,2,\n24,12,15,")) << mat.substr(0, 40);
  // Section 9: parent 12, the cross (11, 12); section 10: the same in every environment.
  EXPECT_TRUE(has(mat, "\n12,12,11,12,\n12,12,1,11,12,1,\n12,12,2,11,12,2,\n")) << mat;
  // Each entry here is a pair followed by its environment. Environment 12 comes last, so its
  // entries (12, 12) and (11, 12) close the file.
  EXPECT_TRUE(mat.ends_with("\n12,12,12,11,12,12,\n")) << mat;
}

TEST(SeedPrograms, OutputsAreNamedByTheLastDotOfTheFileName) {
  TempDir dir;
  fs::create_directories(dir.path() / "trials.old");
  // Dots in the directory and twice in the file name: only ".bak" may be replaced, and the outputs
  // belong beside the data, not in the working directory.
  const fs::path data = dir.path() / "trials.old" / "seed.2024.bak";
  write_file(data, std::string(kHeader) + "1 1 2 1 1 1 1\n");
  auto r = run_seed("gen_seed_diploid_cyt_mat", dir.path(), data.string(), 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "trials.old" / "seed.2024.MAT"));
  EXPECT_TRUE(fs::exists(dir.path() / "trials.old" / "seed.2024.DAT"));
}

// A missing data file: the template of cross data from the console, then the simulation set-up.
TEST(SeedPrograms, TemplateAndSimulationSetUpFromTheConsole) {
  TempDir dir;
  // The space in the name checks that the path is read as a whole line of the parameter file.
  const fs::path data = dir.path() / "new seed.txt";
  // 1 environment, parents 1..3 both ways (diallel), 1 generation, 2 blocks; the fixed value, then
  // five components (four and the block) and the residual.
  auto r = run_seed("gen_seed_emb_end", dir.path(), data.string(), 1,
                    "y\n1\n1,3\n1,3\n1\n2\n7\n1\n2\n3\n4\n5\n6\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "\n File can't be oppened! \n Creat a new one? Y/N  "));
  // The template has no trait columns. Parents come first with generation 0, then the crosses with
  // generation 1, and the block runs fastest.
  std::string want = "Year  Female  Male  Cross  Block\n";
  for (int f = 1; f <= 3; ++f)
    for (int b = 1; b <= 2; ++b) want += "1  " + std::to_string(f) + "  " + std::to_string(f) + "  0  " + std::to_string(b) + "\n";
  for (int f = 1; f <= 3; ++f)
    for (int m = 1; m <= 3; ++m)
      if (m != f)
        for (int b = 1; b <= 2; ++b)
          want += "1  " + std::to_string(f) + "  " + std::to_string(m) + "  1  " + std::to_string(b) + "\n";
  EXPECT_EQ(read_file(data), want);
  EXPECT_TRUE(has(r.out, "Fix Effect Value (Env.): 1   "));
  EXPECT_TRUE(has(r.out, "Input Value for 6  Variances. \n Var <1> =  "));
  EXPECT_TRUE(has(r.out, " Var <Error> =  "));
  const std::string mat = read_file(dir.path() / "new seed.MAT");
  // No traits, and 18 records: 3 parents and 6 ordered crosses, each in 2 blocks. One environment
  // and five components follow.
  EXPECT_TRUE(mat.starts_with("5,0,\n18,1,5,")) << mat;
  // The line opens with the fixed value 7. On the next, each component's column count precedes the
  // value typed for it: 3 parents with 1, 3 parents + 3 diallel pairs = 6 with 2, the same two
  // counts with 3 and 4, and 2 blocks with 5. The residual's 6 stands alone at the end.
  EXPECT_TRUE(has(mat, "\n7,2,\n3,1,6,2,3,3,6,4,2,5,6,\n")) << mat;
  // Without trait columns there are no values to write.
  EXPECT_EQ(read_file(dir.path() / "new seed.DAT"), "");
}

// One failing run. Empty data leaves the file missing, so the program asks its questions and
// stdin_text holds the answers; an empty line turns off the check for a file name and line number.
struct BadInput {
  std::string name;
  std::string data;      // empty: no data file
  std::string stdin_text;
  std::string message;   // part of the message
  std::string line;      // ", line N" when the message names a line
};

TEST(SeedPrograms, BadInputsEndWithAMessageAndLeaveNoDesignOrTraitFile) {
  const std::string h = kHeader;
  const BadInput cases[] = {
      {"environment 0", h + "0 1 1 0 1 1 1\n", "", "Environment code 0 is not positive", "line 2"},
      {"negative parent", h + "1 -2 1 1 1 1 1\n", "", "Female parent code -2 is not positive", "line 2"},
      {"male 0", h + "1 2 0 1 1 1 1\n", "", "Male parent code 0 is not positive", "line 2"},
      {"block 0", h + "1 1 2 1 0 1 1\n", "", "Block code 0 is not positive", "line 2"},
      {"year codes out of order", h + "2019 1 2 1 1 1 1\n2017 1 2 1 1 1 1\n", "",
       "environment 2017 follows environment 2019", "line 3"},
      {"unsorted environments", h + "1 1 2 1 1 1 1\n2 1 2 1 1 1 1\n1 1 2 1 1 1 1\n", "", "ascending order",
       "line 4"},
      {"cross of a parent with itself", h + "1 1 2 1 1 1 1\n1 3 3 2 1 1 1\n", "", "equal parent codes", "line 3"},
      {"generation code 13", h + "1 1 2 13 1 1 1\n", "", "No such case. exit program.", "line 2"},
      {"generation code -1", h + "1 1 2 -1 1 1 1\n", "", "No such case. exit program.", "line 2"},
      {"word for a block", h + "1 1 2 1 one 1 1\n", "", "\"one\" is not a whole number", "line 2"},
      {"decimal code", h + "1 1.5 2 1 1 1 1\n", "", "\"1.5\" is not a whole number", "line 2"},
      {"word for a trait", h + "1 1 2 1 1 x 1\n", "", "\"x\" is not a number", "line 2"},
      {"short record", h + "1 1 2 1 1 1 1\n\n1 1 2 1 1 1\n", "", "6 fields where the header names 7", "line 4"},
      {"long record", h + "1 1 2 1 1 1 1 9\n", "", "8 fields where the header names 7", "line 2"},
      {"header only", h, "", "holds no record", ""},
      {"header of numbers", "1 1 2 1 1 1 1\n", "", "header line", "line 1"},
      {"no answer at the question", "", "", "End of input", ""},
      {"answer no", "", "n\n", "Exit this program and input correct file name again.", ""},
      {"end of input in the template", "", "y\n1\n1,3\n", "End of input", ""},
      {"end of input at a prior", "", "y\n1\n1,2\n1,2\n1\n1\n0\n1\n", "End of input", ""},
  };
  for (const std::string& program : {std::string("gen_seed_emb_end"), std::string("gen_seed_emb_end_cyt_mat")}) {
    for (const BadInput& c : cases) {
      SCOPED_TRACE(program + ": " + c.name);
      TempDir dir;
      const fs::path data = dir.path() / "seed.bak";
      if (!c.data.empty()) write_file(data, c.data);
      // Files of an earlier run must not pass for results of this one.
      write_file(dir.path() / "seed.MAT", "old");
      write_file(dir.path() / "seed.DAT", "old");
      auto r = run_seed(program, dir.path(), data.string(), 1, c.stdin_text);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(has(r.err, c.message)) << r.err;
      // A message that names a line must also name the data file it belongs to.
      if (!c.line.empty()) {
        EXPECT_TRUE(has(r.err, data.string())) << r.err;
        EXPECT_TRUE(has(r.err, c.line)) << r.err;
      }
      // The old files have to be gone, not merely left unchanged.
      EXPECT_FALSE(fs::exists(dir.path() / "seed.MAT"));
      EXPECT_FALSE(fs::exists(dir.path() / "seed.DAT"));
      // Nor may a partly written output stay behind under a name containing ".part", wherever the
      // run stopped.
      for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().find(".part") != std::string::npos) << entry.path();
    }
  }
}

TEST(SeedPrograms, TheSeedExampleRunsThroughEveryProgram) {
  for (const std::string& program : seed_programs()) {
    SCOPED_TRACE(program);
    TempDir dir;
    // The example is copied because outputs are written beside the data file; each program then
    // starts from a directory without another's results.
    fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt", dir.path() / "seed.txt");
    auto r = run_seed(program, dir.path(), (dir.path() / "seed.txt").string(), 1);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string mat = read_file(dir.path() / "seed.MAT");
    EXPECT_TRUE(mat.starts_with("5,2,\n")) << mat.substr(0, 40);
    // The example has two traits, so unlike the template run this one must write trait values.
    EXPECT_GT(fs::file_size(dir.path() / "seed.DAT"), 0u);
  }
}

}  // namespace
}  // namespace verdane
