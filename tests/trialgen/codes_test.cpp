// The breeder's own design codes: any positive whole numbers, gaps and huge codes included. The
// design grows with the levels present: a data set with huge or gapped codes gives the design of
// the same data recoded to 1..n (what a generator that numbers levels from 1 writes), plus one
// line that names the codes, and small files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace trialgen_test {
namespace {

struct CodeCase {
  const char* what;
  const char* program;
  std::vector<int> parameters;
  int design_columns;
  std::vector<std::vector<long long>> codes;  // per design column the codes used, level order
};

// A full factorial of the codes' levels (blocks innermost), two traits; `recoded` writes levels.
std::string factorial_data(const CodeCase& c, bool recoded) {
  std::ostringstream out;
  out << (c.design_columns == 5 ? "V Y L T B X Z\n" : "V Y L B X Z\n");
  std::vector<std::size_t> at(c.codes.size(), 0);
  int k = 0;
  for (;;) {
    ++k;
    for (std::size_t j = 0; j < c.codes.size(); ++j)
      out << (recoded ? static_cast<long long>(at[j] + 1) : c.codes[j][at[j]]) << ' ';
    // Values that vary with every level, the same for both spellings of the codes.
    out << 50 + 3 * static_cast<int>(at[0]) + (k % 7) * 0.5 << ' ' << 100 + (k % 5) * 1.25 + static_cast<int>(at[1])
        << '\n';
    std::size_t j = c.codes.size();
    while (j > 0 && ++at[j - 1] == c.codes[j - 1].size()) at[--j] = 0;
    if (j == 0) break;
  }
  return out.str();
}

TEST(UserCodes, LargeAndGappedCodesGiveTheDesignOfTheirLevels) {
  const long long big = 2147483647, two_e9 = 2000000000;
  const std::vector<CodeCase> cases = {
      {"Treat, year code 2147483647", "gen_trial_factorial", {0, 0}, 5, {{1, 2, 3}, {1, big}, {1, 2}, {1, 2}, {1, 2}}},
      {"Treat, gapped treatments 1 and 255", "gen_trial_factorial", {0, 0}, 5, {{101, 102, 103}, {1, 2}, {1, 2}, {1, 255}, {1, 2}}},
      {"TreatR random, year code 2147483647", "gen_trial_factorial_rand", {0, 1, 0}, 5,
       {{1, 2, 3}, {2011, big}, {3, 7}, {1, 255}, {1, 2}}},
      {"TreatR fixed, variety codes 2e9", "gen_trial_factorial_rand", {1, 1, 0}, 5,
       {{1, two_e9}, {1, 2}, {1, 2}, {1, 2}, {1, 2}}},
      {"TreatR, block codes 10 and 2e9", "gen_trial_factorial_rand", {0, 1, 0}, 5,
       {{1, 2, 3}, {1, 2}, {1, 2}, {1, 2}, {10, two_e9}}},
      {"cluster by variety, variety 2e9", "gen_popclass", {1, 0, 0}, 4, {{1, 2, two_e9}, {1, 2}, {1, 2}, {1, 2}}},
      {"cluster by year, year and block 2e9", "gen_popclass", {2, 0, 0}, 4, {{1, 2}, {5, 9, two_e9}, {1, 2}, {1, two_e9}}},
      {"cluster by location, location 2e9", "gen_popclass", {3, 0, 0}, 4, {{1, 2}, {1, 2}, {4, 8, two_e9}, {1, 2}}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir coded, plain;
    const auto run = run_generator(coded, c.program, "d.txt", factorial_data(c, false), c.parameters);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto reference = run_generator(plain, c.program, "d.txt", factorial_data(c, true), c.parameters);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string design = read_file(coded.path() / "d.MAT");
    const std::string levels = read_file(plain.path() / "d.MAT");
    // Small files: the design of a few dozen records stays within a few kilobytes.
    EXPECT_LT(design.size(), 16384u);
    // The same trait file, and the same design up to the lines that name codes.
    EXPECT_EQ(read_file(coded.path() / "d.DAT"), read_file(plain.path() / "d.DAT"));
    const std::vector<std::string> a = lines_of(design), b = lines_of(levels);
    const std::string name = c.program;
    // The lines that carry no code: Treat all but the code line; TreatR up to the level counts;
    // the cluster designs up to the cell list.
    std::size_t same = name == "gen_trial_factorial" ? b.size() : 0;
    if (name == "gen_trial_factorial_rand")
      for (std::size_t i = 0; i < b.size(); ++i)
        if (ints_of(b[i]).size() == 4 && i > 2) {  // "V,T,Y,L," follows the incidence
          same = i + 1;
          break;
        }
    if (name == "gen_popclass") {
      // The cell list: the lines of five values at the end.
      same = b.size();
      while (same > 0 && ints_of(b[same - 1]).size() == 5) --same;
    }
    ASSERT_GE(a.size(), same);
    for (std::size_t i = 0; i < same; ++i) EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
    // A last line names the codes of the levels.
    std::vector<long long> named;
    if (name == "gen_popclass") {
      const int grouping = c.parameters[0];
      named = c.codes[static_cast<std::size_t>(grouping - 1)];
      EXPECT_EQ(ints_of(a.back()), named);
    } else if (c.codes[4].front() != 1) {
      // Only the block codes differ: blocks are numbered within their cell, no line names them.
      EXPECT_EQ(a, b);
    } else {
      for (std::size_t j : {0u, 3u}) named.insert(named.end(), c.codes[j].begin(), c.codes[j].end());
      if (name == "gen_trial_factorial_rand")
        for (std::size_t j : {1u, 2u}) named.insert(named.end(), c.codes[j].begin(), c.codes[j].end());
      EXPECT_EQ(ints_of(a.back()), named);
    }
  }
}

// A design larger than a design file or the machine can hold is refused with a message before
// anything is written: 30000 varieties crossed with 30000 treatments give 9e8 fixed levels.
TEST(UserCodes, ADesignTooLargeToHoldIsRefusedBeforeAnythingIsWritten) {
  std::string data = "V Y L T B X\n";
  for (int i = 1; i <= 30000; ++i) data += std::to_string(i) + " 1 1 " + std::to_string(i) + " 1 " + std::to_string(i % 7) + "\n";
  TempDir dir;
  const auto run = run_generator(dir, "gen_trial_factorial", "d.txt", data, {0, 0});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("30000 varieties and 30000 treatments give more fixed levels than a design file can hold"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "d.MAT"));
  EXPECT_FALSE(fs::exists(dir.path() / "d.DAT"));
}

// QTL records without the closing ";" under a header without it are taken as they stand; the
// cleaned copy closes every record (and its header) with ";" as the QTL analyses read it.
TEST(UserCodes, QtlRecordsWithoutTheClosingFieldUnderAHeaderWithoutIt) {
  TempDir open, closed;
  const auto run = run_generator(open, "gen_qtl", "q.txt", "E G X Y\n1 4 2.5 3\n1 9 . 1\n2 4 3.5 4\n", {1, 0});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto reference =
      run_generator(closed, "gen_qtl", "q.txt", "E G X Y ;\n1 4 2.5 3 ;\n1 9 . 1 ;\n2 4 3.5 4 ;\n", {1, 0});
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(read_file(open.path() / "q.QTL"), "E\tG\tX\tY\t;\t\n1\t4\t2.5\t3\t ;\n2\t4\t3.5\t4\t ;\n");
  EXPECT_EQ(read_file(open.path() / "q.QTL"), read_file(closed.path() / "q.QTL"));
  EXPECT_EQ(read_file(open.path() / "q.MAT"), read_file(closed.path() / "q.MAT"));
}

// QTL environments are the breeder's codes too: environments 2019 and 2021 (a gap, and the only complete record
// of 2020 dropped for its missing value) give the design of the same data coded 1 and 2, whose cell list names
// (genotype, environment code); the cleaned copy keeps the codes.
TEST(UserCodes, QtlEnvironmentCodesWithGapsGiveTheDesignOfTheirLevels) {
  const std::string head = "E B G X ;\n";
  const std::string coded = head + "2019 1 1 2.5 ;\n2019 1 2 3.5 ;\n2019 2 1 2.0 ;\n2019 2 2 4.0 ;\n2020 1 1 . ;\n"
                                   "2021 1 1 3.0 ;\n2021 1 2 4.5 ;\n2021 2 1 2.5 ;\n2021 2 2 5.0 ;\n";
  const std::string levels = head + "1 1 1 2.5 ;\n1 1 2 3.5 ;\n1 2 1 2.0 ;\n1 2 2 4.0 ;\n"
                                    "2 1 1 3.0 ;\n2 1 2 4.5 ;\n2 2 1 2.5 ;\n2 2 2 5.0 ;\n";
  TempDir a, b;
  const auto run = run_generator(a, "gen_qtl", "q.txt", coded, {1, 1});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto reference = run_generator(b, "gen_qtl", "q.txt", levels, {1, 1});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::vector<std::string> x = lines_of(read_file(a.path() / "q.MAT")), y = lines_of(read_file(b.path() / "q.MAT"));
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i + 1 < y.size(); ++i) EXPECT_EQ(x[i], y[i]) << "line " << i + 1;
  EXPECT_EQ(x.back(), "1,2019,2,2019,1,2021,2,2021,");
  EXPECT_EQ(y.back(), "1,1,2,1,1,2,2,2,");
  const std::vector<std::string> copy = lines_of(read_file(a.path() / "q.QTL"));
  ASSERT_EQ(copy.size(), 9u);
  EXPECT_EQ(copy[5].substr(0, 5), "2021\t");
}

}  // namespace
}  // namespace trialgen_test
