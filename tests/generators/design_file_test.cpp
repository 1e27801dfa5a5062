// The design-file writer and reader, the trait file and the engine's SparseDesign filled from them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include <cstring>
#include <filesystem>
#include <string>

#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "platform/output.h"
#include "tests/common/files.h"

namespace verdane {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The worked example of the design file (gen_add_dom, one environment, two parents, two blocks).
const char* const kWorkedExample =
    "5,1,\n"
    "8,1,3,7,3,4,4,1,\n"
    "0,2,\n"
    "2,0,3,0,2,0,0,\n"
    "8,8,\n"
    "6,6,2,2,4,4,4,\n"
    "1,2,3,4,5,6,7,8,\n"
    "1,2,3,1,4,1,5,2,7,1,8,1,\n"
    "2,2,3,1,4,1,6,2,7,1,8,1,\n"
    "1,1,5,1,\n"
    "2,1,6,1,\n"
    "3,1,4,1,7,1,8,1,\n"
    "1,1,2,1,3,1,4,1,\n"
    "5,1,6,1,7,1,8,1,\n"
    "1,1,2,2,1,2,\n";

TEST(DesignFile, ReadsEverySectionOfTheWorkedExample) {
  DesignFile d = parse_design_file(kWorkedExample, "example.MAT");
  EXPECT_EQ(d.design_columns, 5);
  EXPECT_EQ(d.traits, 1);
  EXPECT_EQ(d.records, 8);
  EXPECT_EQ(d.environments, 1);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.columns, 7);
  EXPECT_EQ(d.largest_level_count, 3);
  EXPECT_EQ(d.model_code, 4);
  EXPECT_EQ(d.block_flag, 1);
  EXPECT_EQ(d.blocks, std::vector<int>{2});
  EXPECT_EQ(d.levels, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(d.environment_records, std::vector<int>{8});
  EXPECT_EQ(d.column_entries(0), 6);
  EXPECT_EQ(d.entry_record[d.column_start[0] + 1], 3);
  EXPECT_FLOAT_EQ(d.entry_value[d.column_start[0]], 2.0f);
  ASSERT_EQ(d.list_lines.size(), 1u);
  EXPECT_EQ(list_integers(d.list_lines[0]), (std::vector<int>{1, 1, 2, 2, 1, 2}));
}

TEST(DesignFile, WriterReproducesWhatTheReaderRead) {
  DesignFile d = parse_design_file(kWorkedExample, "example.MAT");
  EXPECT_EQ(design_file_text(d), kWorkedExample);
}

TEST(DesignFile, CoefficientsPrintWithoutTrailingZeros) {
  DesignFile d;
  d.records = 4;
  d.components = 1;
  d.columns = 1;
  d.largest_level_count = 1;
  d.fixed_values = {0};
  d.blocks = {1};
  d.levels = {1};
  d.priors = {0};
  d.environment_records = {4};
  d.record_list = {1, 2, 3, 4};
  d.add_column({{1, 2.0f}, {2, 1.5f}, {3, 0.25f}, {4, 1.9375f}});
  std::string text = design_file_text(d);
  EXPECT_NE(text.find("\n1,2,2,1.5,3,0.25,4,1.9375,\n"), std::string::npos) << text;
}

TEST(DesignFile, ListIntegersReadsEverySeparatorStyle) {
  EXPECT_EQ(list_integers("1,2 3,2 "), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(list_integers("1,2, 3,4, "), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list_integers("1,3,2,"), (std::vector<int>{1, 3, 2}));
  EXPECT_TRUE(list_integers("").empty());
  EXPECT_EQ(list_pairs("1,1, 2,2, 1,2, "), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {1, 2}}));
  EXPECT_EQ(list_pairs("1,2 3,2 "), (std::vector<std::pair<int, int>>{{1, 2}, {3, 2}}));
  EXPECT_EQ(list_triples("1,1,2,1,3,2,"), (std::vector<std::array<int, 3>>{{1, 1, 2}, {1, 3, 2}}));
}

TEST(DesignFile, FillsTheEnginesSparseDesign) {
  DesignFile d = parse_design_file(kWorkedExample, "example.MAT");
  SparseDesign s;
  load_sparse_design(d, s);
  EXPECT_EQ(s.N, 8);
  EXPECT_EQ(s.R(), 3);
  EXPECT_EQ(s.C(), 7);
  EXPECT_EQ(s.E(), 1);
  EXPECT_EQ(s.M(), 3);
  EXPECT_EQ(s.first_col(2), 3);
  EXPECT_EQ(s.last_col(3), 7);
  EXPECT_TRUE(s.fixed_levels_are_blocks());
  // Column 3 is the dominance level (1,1): records 1 and 5 with coefficient 1.
  ASSERT_EQ(s.nnz(3), 2);
  EXPECT_EQ(s.columns[3][0].obs, 1);
  EXPECT_EQ(s.columns[3][1].obs, 5);
  EXPECT_FLOAT_EQ(s.columns[1][0].coef, 2.0f);
}

struct BadDesign {
  const char* name;
  std::string text;
  const char* message;
};

TEST(DesignFile, MalformedFilesFailNamingTheLine) {
  std::string good = kWorkedExample;
  auto replace_line = [&](int line, const std::string& with) {
    std::string s = good;
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = s.find('\n', start) + 1;
    std::size_t end = s.find('\n', start);
    return s.replace(start, end - start, with);
  };
  const BadDesign cases[] = {
      {"short sizes", replace_line(2, "8,1,3,7,"), "line 2"},
      {"levels not adding to C", replace_line(4, "2,0,3,0,3,0,0,"), "line 4"},
      {"count and entries differ", replace_line(6, "6,6,2,2,4,4,5,"), "line 14"},
      {"not a number", replace_line(8, "1,x,3,1,4,1,5,2,7,1,8,1,"), "line 8"},
      {"record beyond N", replace_line(10, "1,1,9,1,"), "line 10"},
      {"environment counts differ", replace_line(5, "7,8,"), "line 5"},
      {"record list out of order", replace_line(7, "1,2,3,5,4,6,7,8,"), "line 7"},
      {"missing terminator", replace_line(5, "8,8"), "line 5"},
      {"cut short", good.substr(0, good.find("1,1,5,1,")), "line 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(parse_design_file(c.text, "bad.MAT"), ::testing::ExitedWithCode(1),
                std::string("bad\\.MAT, ") + c.message);
  }
}

// The worked example spread over two environments (records 1-4 and 5-8, one block each) with the
// per-environment model lists: triples of the D x E levels, then pairs of the A x E levels.
// The worked example spread over two environments (records 1-4 and 5-8, one block each), with
// the components A, D, A x E and D x E and the per-environment model lists: triples of the D x E
// levels, then pairs of the A x E levels (lines 24 to 28).
const char* const kTwoEnvironments =
    "5,1,\n"
    "8,2,4,15,6,5,4,0,\n"
    "0,1,\n"
    "0,1,\n"
    "2,0,3,0,4,0,6,0,0,\n"
    "4,4,4,4,\n"
    "6,6,2,2,4,3,3,3,3,1,1,2,1,1,2,\n"
    "1,2,3,4,5,6,7,8,\n"
    "1,2,3,1,4,1,5,2,7,1,8,1,\n"
    "2,2,3,1,4,1,6,2,7,1,8,1,\n"
    "1,1,5,1,\n"
    "2,1,6,1,\n"
    "3,1,4,1,7,1,8,1,\n"
    "1,2,3,1,4,1,\n"
    "2,2,3,1,4,1,\n"
    "5,2,7,1,8,1,\n"
    "6,2,7,1,8,1,\n"
    "1,1,\n"
    "2,1,\n"
    "3,1,4,1,\n"
    "5,1,\n"
    "6,1,\n"
    "7,1,8,1,\n"
    "1,1,2,2,1,2,\n"
    "1,1,1,2,2,1,1,2,1,\n"
    "1,1,2,2,2,2,1,2,2,\n"
    "1,1 2,1 \n"
    "1,2 2,2 \n";

TEST(DesignFile, DiallelDesignsAreCheckedAgainstWhatTheyDeclare) {
  auto replace_line = [](std::string s, int line, const std::string& with) {
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = s.find('\n', start) + 1;
    std::size_t end = s.find('\n', start);
    return s.replace(start, end - start, with);
  };
  // Both fixtures are sound: they read without complaint.
  EXPECT_EQ(parse_design_file(kWorkedExample, "w.MAT", DesignModels::diallel).list_lines.size(), 1u);
  EXPECT_EQ(parse_design_file(kTwoEnvironments, "t.MAT", DesignModels::diallel).list_lines.size(), 5u);
  // The lists name the environments by the breeder's codes, ascending (here 2019 and 2021).
  std::string coded = kTwoEnvironments;
  coded = replace_line(replace_line(coded, 25, "1,1,2019,2,2,2019,1,2,2019,"), 26, "1,1,2021,2,2,2021,1,2,2021,");
  coded = replace_line(replace_line(coded, 27, "1,2019 2,2019 "), 28, "1,2021 2,2021 ");
  EXPECT_EQ(listed_environment_codes(parse_design_file(coded, "c.MAT", DesignModels::diallel)),
            (std::vector<int>{2019, 2021}));
  const std::string one = kWorkedExample, two = kTwoEnvironments;
  const BadDesign cases[] = {
      {"a junk line after the level list", one + "1,2,\n", "line 16 \\(model lists\\)"},
      {"a junk line after the environment lists", two + "3,4 \n", "line 29 \\(model lists\\)"},
      {"an environment list missing", two.substr(0, two.rfind("1,2 2,2 ")), "line 27 \\(model lists\\)"},
      {"a triple of another environment", replace_line(two, 26, "1,1,2,2,2,2,1,2,1,"), "line 26 \\(model lists\\)"},
      {"environment codes that do not ascend", replace_line(replace_line(two, 25, "1,1,9,2,2,9,1,2,9,"), 26,
                                                           "1,1,7,2,2,7,1,2,7,"),
       "line 26 \\(model lists\\): environment 7 follows environment 9"},
      {"pairs of another environment than their triples",
       replace_line(replace_line(two, 25, "1,1,9,2,2,9,1,2,9,"), 26, "1,1,12,2,2,12,1,2,12,"),
       "line 27 \\(model lists\\): environment 1 where the line of triples 1 names environment 9"},
      {"a level list shorter than the dominance levels", replace_line(one, 15, "1,1,2,2,"), "line 15 .*3 levels"},
      {"words in a level list", replace_line(one, 15, "1,1,2,2,1,x,"), "line 15 \\(model lists\\)"},
      {"unknown model code", replace_line(one, 2, "8,1,3,7,3,4,99,1,"), "line 2 .*model code 99"},
      {"seven design columns", replace_line(one, 1, "7,1,"), "line 1 "},
      {"negative coefficient", replace_line(one, 10, "1,-1,5,1,"), "line 10 .*\"-1\" of record 1 is not a positive"},
      {"zero coefficient", replace_line(one, 10, "1,0,5,1,"), "line 10 .*not a positive"},
      {"nan coefficient", replace_line(one, 10, "1,nan,5,1,"), "line 10 .*\"nan\""},
      {"infinite coefficient", replace_line(one, 10, "1,inf,5,1,"), "line 10 .*\"inf\""},
      {"records out of order", replace_line(one, 10, "5,1,1,1,"), "line 10 .*increasing order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(parse_design_file(c.text, "bad.MAT", DesignModels::diallel), ::testing::ExitedWithCode(1),
                std::string("bad\\.MAT, ") + c.message);
  }
  // Other model families keep their own codes and lists: only the common checks apply.
  const DesignFile other =
      parse_design_file(replace_line(one, 2, "8,1,3,7,3,4,1,1,") + "3,1,2,3,\n", "o.MAT", DesignModels::any);
  EXPECT_EQ(other.model_code, 1);
  EXPECT_EXIT(parse_design_file(replace_line(one, 10, "1,nan,5,1,"), "bad.MAT"), ::testing::ExitedWithCode(1),
              "bad\\.MAT, line 10");
}

TEST(TraitFile, BlocksOfNPlusOneFloatsPerTrait) {
  TempDir dir;
  std::string path = (dir.path() / "t.DAT").string();
  {
    OutputFile out(path, true);
    write_trait_file(out, {{1.5f, 2.5f, -3.0f}, {10.0f, 20.0f, 30.0f}});
    out.commit();
  }
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 4u * 2 * (3 + 1));
  float values[8];
  std::memcpy(values, bytes.data(), sizeof values);
  const float expected[8] = {0, 1.5f, 2.5f, -3.0f, 0, 10, 20, 30};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  auto back = read_trait_file(path, 3, 2);
  EXPECT_EQ(back, (std::vector<std::vector<float>>{{1.5f, 2.5f, -3.0f}, {10, 20, 30}}));
  EXPECT_EXIT(read_trait_file(path, 4, 2), ::testing::ExitedWithCode(1), "t\\.DAT");
}

TEST(DesignFileText, ANulByteIsRefusedWithItsLine) {
  TempDir dir;
  const std::string path = (dir.path() / "d.MAT").string();
  write_file(path, std::string("5 1\n3 1 2 4 2 1 0\n") + '\0' + std::string(7, '\0'));
  EXPECT_EXIT(read_design_file(path), ::testing::ExitedWithCode(1), "d\\.MAT, line 3 holds a NUL byte");
}

TEST(TraitFile, ANanOrInfiniteValueIsRefusedWithItsTraitAndRecord) {
  TempDir dir;
  const std::string path = (dir.path() / "t.DAT").string();
  struct Case {
    float value;
    const char* where;
  };
  const Case cases[] = {{std::nanf(""), "trait 2 in record 3"}, {HUGE_VALF, "trait 2 in record 3"}};
  for (const Case& c : cases) {
    {
      OutputFile out(path, true);
      write_trait_file(out, {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, c.value}});
      out.commit();
    }
    EXPECT_EXIT(read_trait_file(path, 3, 2), ::testing::ExitedWithCode(1), c.where);
  }
}

TEST(TraitFile, ATraitIsHeldWhileTheSumOfItsSquaresLiesInTheFloatRange) {
  // One rule at both ends: the sum of the squares of the values between FLT_MIN and FLT_MAX, or every value 0.
  struct Case {
    std::vector<double> values;
    bool held;
  };
  const double root_min = std::sqrt(static_cast<double>(FLT_MIN)), root_max = std::sqrt(static_cast<double>(FLT_MAX));
  const Case cases[] = {
      {{0.0, 0.0}, true},                          // nothing to analyse, a rule of its own
      {{45.869e-15, 47.619e-15}, true},            // squares about 2e-27
      {{45.869e15, 47.619e15}, true},              // squares about 2e33
      {{root_min, 0.0}, true},                     // the sum is FLT_MIN
      {{0.9 * root_min, 0.0}, false},              // below it
      {{0.6 * root_max, 0.6 * root_max}, true},    // 0.72 FLT_MAX
      {{0.8 * root_max, 0.8 * root_max}, false},   // 1.28 FLT_MAX
      {{6e-29, 5e-29}, false},                     // squares about 6e-57: variances underflow a float
      {{1e-300, 2e-300}, false},                   // squares underflow even a double
      {{1e300, 2e300}, false},                     // and overflow it
      {{1e-300, 45.869}, true},                    // a value tiny beside the others is 0 at the trait's scale
  };
  for (const Case& c : cases) {
    TraitSquares squares;
    for (double v : c.values) squares.add(v);
    EXPECT_EQ(squares.fit_float(), c.held) << c.values[0] << ", " << c.values[1];
    EXPECT_EQ(squares_fit_float(c.values), c.held) << c.values[0] << ", " << c.values[1];
  }
}

TEST(TraitFile, AValueIsReadAsANumberUnlessNoTraitCanHoldIt) {
  // A value whose square alone leaves the float range is no trait's; a value too small for the float range, or for
  // a double, is a number, left to the trait's rule (beside values of its trait's scale it counts as 0).
  struct Case {
    const char* text;
    TraitValueReading reading;
    double value;
  };
  const double root_max = std::sqrt(static_cast<double>(FLT_MAX));
  const Case cases[] = {
      {"45.869", TraitValueReading::number, 45.869},
      {"-0.000045869", TraitValueReading::number, -0.000045869},
      {"1e-310", TraitValueReading::number, 1e-310},
      {"1e-400", TraitValueReading::number, 0.0},
      {"18000000000000000000", TraitValueReading::number, 1.8e19},  // below the root of FLT_MAX, 1.8447e19
      {"18500000000000000000", TraitValueReading::too_large, 0.0},
      {"1234567890123456789012345678901234567890", TraitValueReading::too_large, 0.0},
      {"-1e30", TraitValueReading::too_large, 0.0},
      {"1e400", TraitValueReading::too_large, 0.0},
      {"-1e400", TraitValueReading::too_large, 0.0},
      {"nan", TraitValueReading::not_a_number, 0.0},
      {"inf", TraitValueReading::not_a_number, 0.0},
      {"45,869", TraitValueReading::not_a_number, 0.0},
      {"", TraitValueReading::not_a_number, 0.0},
  };
  for (const Case& c : cases) {
    double value = -1.0;
    EXPECT_EQ(read_trait_value(c.text, value), c.reading) << c.text;
    if (c.reading == TraitValueReading::number) EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_LE(1.8e19, root_max);
  EXPECT_GT(18500000000000000000.0, root_max);
}

TEST(TraitFile, ATraitOutsideTheFloatRangeIsRefusedNamingIt) {
  TempDir dir;
  const std::string path = (dir.path() / "t.DAT").string();
  for (float tiny : {1e-25f, 1e-40f}) {
    {
      OutputFile out(path, true);
      write_trait_file(out, {{1.0f, 2.0f, 3.0f}, {tiny, -tiny, tiny}});
      out.commit();
    }
    EXPECT_EXIT(read_trait_file(path, 3, 2), ::testing::ExitedWithCode(1),
                "the values of trait 2 are too large or too small");
  }
}

}  // namespace
}  // namespace verdane
