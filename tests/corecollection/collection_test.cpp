/*
 * Checks how a run's input is read and vetted: the parameter file, the result names derived from
 * the data path, the data file, the size of the core and the report language. The file tests write
 * literal text into a TempDir, call the reader on it and compare the returned fields. Bad input is
 * covered by death tests, because the readers end the process with status 1 instead of returning
 * an error. The trailing integer argument of the readers picks the message language, 1 being
 * Chinese.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/corecollection/collection.h"
#include "tools/corecollection/run.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::TempDir;

// The result is returned by value, and the file is read while dir is still in scope, so callers
// need no directory of their own.
CoreParameters parameters_from(const std::string& text) {
  TempDir dir;
  dir.write("model1.txt", text);
  return read_parameters(dir.file("model1.txt"), 0);
}

TEST(CoreParameters, TheFrontEndLayoutIsReadInOrder) {
  const CoreParameters p = parameters_from("/d/rice.bak\n0.25\n2\n1\n6\n-0.5\n");
  EXPECT_EQ(p.data_path, "/d/rice.bak");
  EXPECT_FLOAT_EQ(p.proportion, 0.25f);
  EXPECT_EQ(p.method, 2);
  EXPECT_EQ(p.distance, 1);
  EXPECT_EQ(p.rule, 6);
  EXPECT_FLOAT_EQ(p.beta, -0.5f);
}

TEST(CoreParameters, TheDataPathIsTheWholeFirstLineBlanksIncluded) {
  const CoreParameters p = parameters_from("/d/my rice/rice 40.bak\n0.25\n2\n1\n6\n-0.5\n");
  EXPECT_EQ(p.data_path, "/d/my rice/rice 40.bak");
  EXPECT_FLOAT_EQ(p.proportion, 0.25f);
  EXPECT_EQ(p.rule, 6);
  // Blanks and tabs around the path are trimmed while the blank inside it stays. The method check
  // shows that the values after the path did not shift.
  const CoreParameters q = parameters_from("  /d/rice 1.bak \t\n0.3\n1\n0\n5\n-0.75\n");
  EXPECT_EQ(q.data_path, "/d/rice 1.bak");
  EXPECT_EQ(q.method, 1);
}

TEST(CoreParameters, LineBreaksCarryNoMeaningAndCrLfIsAccepted) {
  // Here the proportion shares the path's line. If 0.3 were kept as part of the path, the values
  // would move up by one and the method would come out as 0 instead of 1.
  const CoreParameters p = parameters_from("rice.bak 0.3\r\n1 0\r\n5\r\n-0.75\r\n");
  EXPECT_EQ(p.method, 1);
  EXPECT_EQ(p.rule, 5);
  EXPECT_FLOAT_EQ(p.beta, -0.75f);
}

TEST(CoreParameters, OptionalValuesFollowTheMethodAndRule) {
  struct Case {
    const char* text;
    int method, distance, rule;
    float beta;
  };
  // A beta of -0.25 is the default expected whenever none is read; only rules 5 and 6 read one. In
  // the first row the distance 1 and rule 7 are present in the text but must come back as 0, since
  // method 3 stops the reading.
  const Case cases[] = {
      {"x.bak 0.5 3 1 7 -0.9", 3, 0, 0, -0.25f},  // complete random: nothing more is read
      {"x.bak 0.5 0 0 7 -0.9", 0, 0, 7, -0.25f},  // rule 7: no beta
      {"x.bak 0.5 9 0 0", 0, 0, 0, -0.25f},       // unknown method counts as random sampling
      {"x.bak 0.5 -1 0 0", 0, 0, 0, -0.25f},
      {"x.bak 0.5 1 2 0", 1, 0, 0, -0.25f},       // only 1 selects Mahalanobis
      {"x.bak 0.5 1 1 8", 1, 1, 0, -0.25f},       // unknown rule counts as single linkage
      {"x.bak 0.5 2 0 5 -1", 2, 0, 5, -1.0f},
  };
  for (const Case& c : cases) {
    const CoreParameters p = parameters_from(c.text);
    EXPECT_EQ(p.method, c.method) << c.text;
    EXPECT_EQ(p.distance, c.distance) << c.text;
    EXPECT_EQ(p.rule, c.rule) << c.text;
    EXPECT_FLOAT_EQ(p.beta, c.beta) << c.text;
  }
}

TEST(CoreParametersDeath, MissingOrBadValuesEndTheRunWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The reported line is that of the bad value itself. A method of 0.5 is refused because the
  // codes are whole numbers, and nan is refused although common float parsers accept it. Rule 6
  // without a sixth value fails, as that rule requires a beta.
  const Case cases[] = {
      {"", "ends before the data file name"},
      {"x.bak\n0.25\n", "ends before the sampling method"},
      {"x.bak\n0.25\n0\n0\n", "ends before the linkage rule"},
      {"x.bak\n0.25\n0\n0\n6\n", "ends before the beta"},
      {"x.bak\nquarter\n0\n0\n0\n", "line 2: the sampling proportion \"quarter\" is not a number"},
      {"x.bak\n0.25\n0.5\n0\n0\n", "line 3: the sampling method \"0.5\" is not a number"},
      {"x.bak\n0.25\n0\n0\n5\nnan\n", "line 6: the beta \"nan\" is not a number"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(parameters_from(c.text), ::testing::ExitedWithCode(1), c.message) << c.text;
}

TEST(CoreParametersDeath, AMissingParameterFileIsNamed) {
  EXPECT_EXIT(read_parameters("/nonexistent/model1.txt", 0), ::testing::ExitedWithCode(1),
              "Can't open the parameter file /nonexistent/model1.txt");
}

TEST(ResultNames, TheExtensionIsCutFromTheFileNameOnly) {
  struct Case {
    const char* data, *report, *list;
  };
  // Only a dot after the last slash starts an extension: /my.data/rice keeps its directory name
  // and just gains the suffix. With several dots the last one counts, so a.b.bak becomes a.b.cor.
  const Case cases[] = {
      {"/d/rice.bak", "/d/rice.cor", "/d/rice.cid"},
      {"rice.bak", "rice.cor", "rice.cid"},
      {"/my.data/rice", "/my.data/rice.cor", "/my.data/rice.cid"},
      {"rice", "rice.cor", "rice.cid"},
      {"a.b.bak", "a.b.cor", "a.b.cid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_name(c.data), c.report);
    EXPECT_EQ(core_list_name(c.data), c.list);
  }
}

TEST(DataHeader, TokensAreCutAtTabsBlanksCommasColonsAndSemicolons) {
  // The parentheses around the vector keep the commas inside its braces from splitting the macro
  // arguments.
  EXPECT_EQ(header_tokens("Entry\tYield\tHeight"), (std::vector<std::string>{"Entry", "Yield", "Height"}));
  // A run of separators such as ", " yields no empty token, and the dot in "No." is not a
  // separator.
  EXPECT_EQ(header_tokens("  No., Yield; Height:Weight "),
            (std::vector<std::string>{"No.", "Yield", "Height", "Weight"}));
}

TEST(DataFile, EntriesAreReadLineByLineAndBlankLinesSkipped) {
  TempDir dir;
  // The text mixes CRLF and LF endings, tabs and blanks, an empty line and a line of blanks only.
  // The first header column labels the entries, so it must not appear among the trait names.
  dir.write("rice.bak", "Entry\tYield\tHeight\r\n\n101\t5.5\t-80\r\n  \n102 6e1 81.25\n\n");
  const Collection c = read_collection(dir.file("rice.bak"), 0);
  EXPECT_EQ(c.trait_names, (std::vector<std::string>{"Yield", "Height"}));
  EXPECT_EQ(c.entry_names, (std::vector<std::string>{"101", "102"}));
  ASSERT_EQ(c.entries(), 2);
  ASSERT_EQ(c.traits(), 2);
  // Exact comparison works because 5.5, -80, 60 and 81.25 all have exact float representations.
  EXPECT_EQ(c.data.row[0][0], 5.5f);
  EXPECT_EQ(c.data.row[0][1], -80.0f);
  EXPECT_EQ(c.data.row[1][0], 60.0f);
  EXPECT_EQ(c.data.row[1][1], 81.25f);
}

TEST(DataFile, LongNamesAndLinesAreKeptWhole) {
  TempDir dir;
  // The two entry names differ only in their last character, so cutting a name at a fixed length
  // would make them equal and fail the test.
  const std::string trait(300, 'T'), entry(500, 'e');
  dir.write("long.txt", "Entry " + trait + "\n" + entry + " 1\n" + entry + "x 2\n");
  const Collection c = read_collection(dir.file("long.txt"), 0);
  EXPECT_EQ(c.trait_names[0], trait);
  EXPECT_EQ(c.entry_names[1], entry + "x");
}

TEST(DataFileDeath, BadLinesEndTheRunWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Entry Yield Height\n1 2 3\n2,4,5\n", "line 3: 1 field\\(s\\) found, 3 expected"},
      {"Entry Yield Height\n1 2 3\n\n2 4\n", "line 4: 2 field\\(s\\) found, 3 expected"},
      {"Entry Yield Height\n1 2 3 4\n", "line 2: 4 field\\(s\\) found"},
      {"Entry Yield Height\n1 2 3\n2 4 x5\n", "line 3: the value \"x5\" of trait Height is not a number"},
      {"Entry Yield\n1 inf\n", "line 2: the value \"inf\" of trait Yield"},
      {"Entry\n1\n", "line 1: the header names no trait"},
      {"\n\n", "has no header line"},
      // Without its header line the first accession would be taken for the trait names.
      {"1\t54.39\t113.30\n2\t42.68\t97.94\n",
       "The first line holds numbers only: a data file starts with a header line of column names \\(file .*d.txt, "
       "line 1\\)"},
      {"\xEF\xBB\xBF" "1 54.39 113.30\n2 42.68 97.94\n", "The first line holds numbers only.*d.txt, line 1\\)"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          TempDir dir;
          dir.write("d.txt", c.text);
          read_collection(dir.file("d.txt"), 0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

TEST(DataFileDeath, ChineseMessagesAreUtf8) {
  EXPECT_EXIT(read_collection("/nonexistent/rice.bak", 1), ::testing::ExitedWithCode(1),
              "无法打开数据文件 /nonexistent/rice.bak");
}

// For 10 and 0.7f the double product is about 6.9999999 and truncates to 6. A float product would
// round to 7 first and give a core one entry larger.
TEST(TargetSize, TheProductIsFormedInDoubleAndTruncated) {
  struct Case {
    int n;
    float proportion;
    int m;
  };
  // 0.7f and 0.35f lie slightly below 0.7 and 0.35.
  const Case cases[] = {{10, 0.7f, 6}, {20, 0.35f, 6}, {100, 0.25f, 25}, {10, 1.0f, 10}, {7, 0.1f, 0}};
  for (const Case& c : cases) EXPECT_EQ(target_size(c.n, c.proportion), c.m) << c.n << " x " << c.proportion;
}

TEST(TargetCheckDeath, TargetsOutsideTwoToAllEntriesAreRefused) {
  struct Case {
    int n;
    float proportion;
    const char* message;
  };
  // The counts come from truncation: 10 x 0.05f is 0.5 and gives 0. A single entry gets its own
  // message about the collection, not the one about the core's size.
  const Case cases[] = {
      {10, 0.1f, "The core would hold 1 of 10 entries"},
      {10, 0.05f, "The core would hold 0 of 10 entries"},
      {10, 1.5f, "The core would hold 15 of 10 entries"},
      {10, -0.5f, "The core would hold -5 of 10 entries"},
      {1, 1.0f, "holds 1 entr\\(ies\\); at least 2 are needed"},
  };
  for (const Case& c : cases) {
    Collection collection;
    // Only the matrix size is set; no names or values are filled in, so the check has to rest on
    // the counts.
    collection.data.resize(c.n, 1);
    EXPECT_EXIT(check_target(collection, "d.txt", c.proportion, 0), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST(TargetCheck, TwoAndAllEntriesAreAccepted) {
  Collection collection;
  collection.data.resize(10, 1);
  // These are the two ends of the accepted range, 2 of 10 and 10 of 10. A refusal would end the
  // process, so reaching SUCCEED is the actual check.
  check_target(collection, "d.txt", 0.2f, 0);
  check_target(collection, "d.txt", 1.0f, 0);
  SUCCEED();
}

TEST(Language, TheFirstCharacterOfTheArgumentChooses) {
  // Writable arrays are used because argv has type char*[], to which string literals do not
  // convert.
  char name[] = "core", c[] = "c", C[] = "Chinese", e[] = "e";
  char* chinese[] = {name, c};
  char* chinese_long[] = {name, C};
  char* english[] = {name, e};
  char* none[] = {name};
  EXPECT_EQ(report_language(2, chinese), 1);
  EXPECT_EQ(report_language(2, chinese_long), 1);
  EXPECT_EQ(report_language(2, english), 0);
  // With a count of 1 the array has no second element, so the count must be looked at before the
  // argument.
  EXPECT_EQ(report_language(1, none), 0);
}

}  // namespace
