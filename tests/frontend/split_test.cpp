// The split of a data file into accepted records ("<stem>.bak") and rejected lines ("<stem>.cgb").
#include <gtest/gtest.h>

#include "frontend/core/split.h"
#include "frontend/core/textfile.h"
#include "helpers.h"

#include <algorithm>
#include <sstream>

namespace verdane::frontend {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Dropped is for blank lines: they reach neither output file and neither count, though they still
// take a line number in the reasons.
constexpr auto A = LineVerdict::Accepted;
constexpr auto R = LineVerdict::Rejected;
constexpr auto D = LineVerdict::Dropped;

struct RuleCase {
  // Only labels a failure message. The rule that is applied is the next field.
  const char* rule_name;
  FieldRule rule;
  // How many fields a record must have, which the split takes from the data file's header. For QTL
  // rules the closing ";" is one of them.
  int header_fields;
  std::string line;
  LineVerdict verdict;
};

TEST(SplitRules, EachLineGetsTheVerdictOfItsGroupsRule) {
  // Far more digits than a double can hold, so the verdict has to come from the characters and not
  // from a converted value. The same digits with an "x" at the end must be rejected, which shows
  // that the check reads up to the last character.
  const std::string long_trait(1500, '7');
  // A trait is an optional sign, at least one digit, then optionally a point with or without
  // digits after it: "3." passes, ".5" does not. A design code is digits alone, so "01" passes
  // while "6.0" and "-1" do not. The Treat pair shows the limit of this: the fifth field, really a
  // trait, is read as a code, so 5.5 is rejected but 5 goes through. A QTL record may carry text
  // after its ";", which does not count as extra fields.
  const std::vector<RuleCase> cases = {
      // agronomy: five design codes, then signed trait values
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 12.5 -3", A},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 12.5", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 12.5 -3 9", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 . 3", R},
      {"agronomy", GenericRule(5), 7, "1 -1 3 6 1 2 3", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6.0 1 2 3", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 3. 4", A},
      // A lone sign is no number a program reads: "-" is a missing value, like ".".
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 3. -", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 + 4", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 .5 1", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 +.5 1", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 1e-3 1", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 1,5 1", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 NA 1", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 1.2.3 4", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 -- 4", R},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 4- 4", R},
      {"agronomy", GenericRule(5), 7, "01 2 3 6 1 007 -0.50", A},
      {"agronomy", GenericRule(5), 7, "1\t2\t3\t6\t1\t12.5\t-3", A},
      {"agronomy", GenericRule(5), 7, "  1 2 3 6 1 12.5 -3 \t", A},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 12.5 " + long_trait, A},
      {"agronomy", GenericRule(5), 7, "1 2 3 6 1 12.5 " + long_trait + "x", R},
      {"agronomy", GenericRule(5), 7, "", D},
      {"agronomy", GenericRule(5), 7, " \t  ", D},
      {"agronomy", GenericRule(5), 7, "x", R},
      // animal: the sixth design code is the sex
      {"animal", GenericRule(6), 7, "1 2 3 6 1 2 5.5", A},
      {"animal", GenericRule(6), 7, "1 2 3 6 1 1.5 5.5", R},
      // germplasm: one entry code
      {"germplasm", GenericRule(1), 3, "-1 2 3", R},
      {"germplasm", GenericRule(1), 3, "1.0 2 3", R},
      {"germplasm", GenericRule(1), 3, "1 -2 +3", A},
      // Treat (five codes) on Test data (four codes): the first trait is not a code
      {"treat", GenericRule(5), 6, "1 2 3 1 5.5 6", R},
      {"treat", GenericRule(5), 6, "1 2 3 1 5 6.5", A},
      // QTL with environment and block effects: three codes, the record ends with ";"
      {"qtl", QtlRule(3), 5, "12 3 2 4.5 ;", A},
      {"qtl", QtlRule(3), 5, "12 3 2.0 4.5 ;", R},
      {"qtl", QtlRule(3), 5, "12 3 2 4.5", R},
      {"qtl", QtlRule(3), 5, "12 3 2 4.5 ;x more", A},
      {"qtl", QtlRule(3), 5, "12 3 2 4.5 x", R},
      {"qtl", QtlRule(3), 5, "", D},
      // QTL without environment or block: one code
      {"qtl", QtlRule(1), 3, "-1 2.5 ;", R},
      {"qtl", QtlRule(1), 3, "1 -2.5 ;", A},
      {"qtl", QtlRule(1), 3, "1 2.5.1 ;", R},
      {"qtl", QtlRule(1), 3, "1 25. ;", A},
      {"qtl", QtlRule(1), 3, "1 .5 ;", R},
      {"qtl", QtlRule(1), 3, "1 2-5 ;", R},
      // cluster: four codes, unsigned traits
      {"cluster", ClusterRule(), 6, "1 2 3 4 5.5 6", A},
      {"cluster", ClusterRule(), 6, "1 2 3 4.0 5.5 6", R},
      {"cluster", ClusterRule(), 6, "1 2 3 4 -5 6", R},
      {"cluster", ClusterRule(), 6, "1 2 3 4 .5 6", R},
      {"cluster", ClusterRule(), 6, "1 2 3 4 5.5.5 6", R},
      {"cluster", ClusterRule(), 6, "1 2 3 4 5.5", R},
  };
  // The line is cut to 60 characters in the message because some cases hold a 1500-digit trait.
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyLine(c.line, c.header_fields, c.rule), c.verdict)
        << c.rule_name << " rule, " << c.header_fields << "-field header, line \"" << c.line.substr(0, 60) << "\"";
}

// Neighbouring separators count as one, and those at either end make no empty field: "  a\t\tb  c
// " has 3 fields.
TEST(SplitRules, FieldsAreRunsOfCharactersOtherThanBlankAndTab) {
  EXPECT_EQ(CountFields("Env Female Male Cross Blk Yield Height"), 7);
  EXPECT_EQ(CountFields("  a\t\tb  c "), 3);
  EXPECT_EQ(CountFields(""), 0);
}

// The sentences are compared character for character, and the .cgb tests further down expect the
// same wording, so a change to the text has to be made in all these places. Zero has a sentence of
// its own rather than a plural.
TEST(SplitRules, TheClosingSentenceCountsTheRejectedLines) {
  EXPECT_EQ(RejectedSentence(0), "There is no observation deleted");
  EXPECT_EQ(RejectedSentence(1), "Thers is 1 observation containing missing data has been deleted");
  EXPECT_EQ(RejectedSentence(3), "Thers are 3 observations containing missing data have been deleted");
}

// RejectionReason takes the same three arguments as ClassifyLine. Its text has no full stop at the
// end; the .cgb file adds the "line N: " in front and the full stop behind.
TEST(SplitRules, ARejectedLineIsToldWhy) {
  struct Case {
    std::string line;
    FieldRule rule;
    int header_fields;
    std::string reason;
  };
  // The field count is judged before the content: "1 1 3 4.5" under a 5-field header is told about
  // its 4 fields, not about the absent ";". The line joined by commas is a single field, so it is
  // paired with a header count of 1 to get past that check and reach the reason for the field
  // itself. 1e-310 is below the normal range of a double, yet it must get the same reason as 1e-3,
  // so the text cannot depend on how a conversion turns out.
  const std::vector<Case> cases = {
      {"1 1 2 1 1 65,29", GenericRule(5), 6, "field 6 (65,29) is not a number: write decimals with a point, not a comma"},
      {"1,1,2,1,1,65.2", GenericRule(5), 1,
       "field 1 (1,1,2,1,1,65.2) is not a whole-number design code (fields are separated by blanks or tabs, not commas)"},
      {"1 1 2 1 1 .", GenericRule(5), 6, "field 6 (.) is a missing value"},
      {"1 1 2 1 1 NA 3", GenericRule(5), 7, "field 6 (NA) is a missing value"},
      {"1 1 2 1 1 3", GenericRule(5), 7, "it has 6 fields where the header has 7"},
      {"1 1 2.5 1 1 3", GenericRule(5), 6, "field 3 (2.5) is not a whole-number design code"},
      {"1 1 1 1 -3.5", ClusterRule(), 5, "field 5 (-3.5) has a sign, which this layout does not allow"},
      {"1 1 1 1 .5", ClusterRule(), 5, "field 5 (.5) is not a number (digits, one decimal point after a digit)"},
      {"1 1 3 4.5", QtlRule(3), 5, "it has 4 fields where the header has 5"},
      {"1 1 3 4.5 5", QtlRule(3), 5, "field 5 (5) should be the closing \";\" that the header ends with"},
      {"1 1 3 . ;", QtlRule(3), 5, "field 4 (.) is a missing value"},
      {"1 P1 2 1 1 3", GenericRule(5), 6, "field 2 (P1) is a letter code, not a whole-number design code"},
      {"1 1 2 1 1 high", GenericRule(5), 6, "field 6 (high) is a letter code, not a number"},
      {"1 1 2 1 1 1e-3", GenericRule(5), 6,
       "field 6 (1e-3) is a number written with an exponent, which the layout does not take: write it with digits and "
       "one decimal point"},
      {"1 1 2 1 1 1e-310", GenericRule(5), 6,
       "field 6 (1e-310) is a number written with an exponent, which the layout does not take: write it with digits "
       "and one decimal point"},
  };
  for (const auto& c : cases) {
    // ASSERT rather than EXPECT, because a reason means nothing for a line that was not rejected.
    // The test ends at the first such case.
    ASSERT_EQ(ClassifyLine(c.line, c.header_fields, c.rule), LineVerdict::Rejected) << c.line;
    EXPECT_EQ(RejectionReason(c.line, c.header_fields, c.rule), c.reason) << c.line;
  }
}

TEST(SplitDataFile, AcceptedAndRejectedLinesGoToTheirFilesWithCrLfEndsRemoved) {
  TempDir dir;
  // Seven fields, as the header has, with a last trait of 3000 digits. The line must come out
  // whole, neither cut nor broken into pieces.
  const std::string long_record = "1 1 2 3 1 4.5 " + std::string(3000, '9');
  WriteFile(dir / "trial.txt",
            "Env Female Male Cross Blk Yield Height\r\n"
            "1 2 3 6 1 12.5 -3\r\n"
            "\r\n"
            "1 2 3 6 1 12.5\r\n" +
                long_record + "\r\n" +
                "1 2 3 6 1 . 4\r\n"
                "  \t\r\n"
                "1 2 3 6 2 3. -4\r\n");
  SplitCounts counts = SplitDataLines(dir / "trial.txt", dir / "trial.bak", dir / "trial.cgb", GenericRule(5));
  EXPECT_EQ(counts.accepted, 3);
  EXPECT_EQ(counts.rejected, 2);
  // The header is copied as the first line of the .bak but is not part of the accepted count. The
  // CR of each input line is gone.
  EXPECT_EQ(ReadFile(dir / "trial.bak"), "Env Female Male Cross Blk Yield Height\n"
                                         "1 2 3 6 1 12.5 -3\n" +
                                             long_record + "\n" + "1 2 3 6 2 3. -4\n");
  // The .cgb has three parts in a fixed order: the rejected lines as they stood, one reason for
  // each with its line number in the input, then the closing counts. A record that is too short
  // and one with "." both count as missing data, hence 2.
  EXPECT_EQ(ReadFile(dir / "trial.cgb"),
            "1 2 3 6 1 12.5\n1 2 3 6 1 . 4\nline 4: it has 6 fields where the header has 7.\n"
            "line 6: field 6 (.) is a missing value.\nThers are 2 observations containing missing data have been deleted\n");
}

// QTL records close with ";" when the header names that closing field; under a header without it
// the records without it are the layout (and a record that adds ";" has a field too many).
TEST(SplitDataFile, QtlRecordsCloseWithTheFieldTheHeaderNames) {
  struct Case {
    std::string header;
    int accepted, rejected;
  };
  // QtlRule(3) is the same in all three cases; only the header differs. With ";" it has 5 fields
  // and the first record fits; without it there are 4 fields and the second record fits. In the
  // last case blanks and a CR follow the ";" and must not hide it.
  for (const Case& c : {Case{"Env Blk Geno Yield ;", 1, 1}, Case{"Env Blk Geno Yield", 1, 1},
                        Case{"Env Blk Geno Yield ;  \r", 1, 1}}) {
    TempDir dir;
    const bool closing = c.header.find(';') != std::string::npos;
    WriteFile(dir / "q.txt", c.header + "\n1 1 3 4.5 ;\n1 2 3 4.5\n");
    SplitCounts counts = SplitDataLines(dir / "q.txt", dir / "q.bak", dir / "q.cgb", QtlRule(3));
    EXPECT_EQ(counts.accepted, c.accepted) << c.header;
    EXPECT_EQ(counts.rejected, c.rejected) << c.header;
    // The counts are 1 and 1 under each header, so they cannot show which record was kept. Looking
    // for the record itself does.
    EXPECT_NE(ReadFile(dir / "q.bak").find(closing ? "1 1 3 4.5 ;\n" : "1 2 3 4.5\n"), std::string::npos) << c.header;
  }
}

TEST(SplitDataFile, TheSetAsideLinesSayWhyEachWasSetAsideAndCountEachReason) {
  TempDir dir;
  WriteFile(dir / "t.txt",
            "Env Female Male Cross Blk Yield\n"
            "1 1 2 1 1 12,5\n"    // 2: decimal comma
            "1 1 2 1 1 .\n"       // 3: missing
            "1 1 2 1 1 12.5\n"    // 4: accepted
            "1 A 2 1 1 12.5\n"    // 5: letter code
            "1 1 2 1 1 13,0\n"    // 6: decimal comma
            "1 1 2 1 1 3 4\n");   // 7: a field too many
  SplitCounts counts = SplitDataLines(dir / "t.txt", dir / "t.bak", dir / "t.cgb", GenericRule(5));
  EXPECT_EQ(counts.accepted, 1);
  EXPECT_EQ(counts.rejected, 5);
  // Each kind of reason gets its own sentence, in singular or plural, and kinds that did not occur
  // get none. The missing-data sentence comes first although a decimal comma is met earlier in the
  // file, so the sentences do not follow the order of first appearance.
  EXPECT_EQ(ReadFile(dir / "t.cgb"),
            "1 1 2 1 1 12,5\n1 1 2 1 1 .\n1 A 2 1 1 12.5\n1 1 2 1 1 13,0\n1 1 2 1 1 3 4\n"
            "line 2: field 6 (12,5) is not a number: write decimals with a point, not a comma.\n"
            "line 3: field 6 (.) is a missing value.\n"
            "line 5: field 2 (A) is a letter code, not a whole-number design code.\n"
            "line 6: field 6 (13,0) is not a number: write decimals with a point, not a comma.\n"
            "line 7: it has 7 fields where the header has 6.\n"
            "Thers is 1 observation containing missing data has been deleted\n"
            "Thers are 2 observations with a decimal comma have been deleted\n"
            "Thers is 1 observation with a letter code has been deleted\n"
            "Thers is 1 observation with more fields than the header has been deleted\n");
}

TEST(SplitDataFile, TheRecordsOfAMissingClusterCellAreSetAsideNamedAndCounted) {
  // Variety 2 at year 1, location 2 has a first trait of 0 in block 1 (the first block there): the
  // cell is missing, and both its records go with the rejected line, in file order. Variety 1 at
  // year 1, location 1 lacks block 2 and is kept; a 0 in block 2 is a value.
  TempDir dir;
  WriteFile(dir / "c.txt",
            "Var Year Loc Blk Yield Height\n"
            "1 1 1 1 5.5 30\n"    // 2
            "2 1 1 1 6.0 31\n"    // 3
            "2 1 1 2 0 32\n"      // 4: a value
            "2 1 2 1 0 33\n"      // 5: marks the cell missing
            "1 1 2 1 4.5 -34\n"   // 6: a sign
            "2 1 2 2 7.0 35\n"    // 7: the missing cell's other record
            "1 1 2 2 4.0 36\n");  // 8
  // The last argument adds the check across records to the check of each line. Calls without it
  // judge each line by itself.
  SplitCounts counts =
      SplitDataLines(dir / "c.txt", dir / "c.bak", dir / "c.cgb", ClusterRule(), ClusterMissingCells);
  EXPECT_EQ(counts.accepted, 4);
  EXPECT_EQ(counts.rejected, 3);
  EXPECT_EQ(counts.kept_lines, (std::vector<long>{1, 2, 3, 4, 8}));
  EXPECT_EQ(ReadFile(dir / "c.bak"),
            "Var Year Loc Blk Yield Height\n1 1 1 1 5.5 30\n2 1 1 1 6.0 31\n2 1 1 2 0 32\n1 1 2 2 4.0 36\n");
  const std::string missing = "variety 2, year 1, location 2 is a missing cell: its first trait is 0 in block 1, "
                              "the first block of its year and location.\n";
  EXPECT_EQ(ReadFile(dir / "c.cgb"),
            "2 1 2 1 0 33\n1 1 2 1 4.5 -34\n2 1 2 2 7.0 35\n"
            "line 5: " + missing +
            "line 6: field 6 (-34) has a sign, which this layout does not allow.\n"
            "line 7: " + missing +
            "Thers are 2 observations containing missing data have been deleted\n"
            "Thers is 1 observation with a sign where none is allowed has been deleted\n");
}

TEST(SplitDataFile, OneRejectedLineGivesTheSingularSentence) {
  TempDir dir;
  WriteFile(dir / "t.txt", "Env Female Male Cross Blk Yield Height\n1 2 3 6 1 12.5\n1 2 3 6 1 1 2\n");
  SplitCounts counts = SplitDataLines(dir / "t.txt", dir / "t.bak", dir / "t.cgb", GenericRule(5));
  EXPECT_EQ(counts.accepted, 1);
  EXPECT_EQ(counts.rejected, 1);
  EXPECT_EQ(ReadFile(dir / "t.cgb"), "1 2 3 6 1 12.5\nline 2: it has 6 fields where the header has 7.\n"
                                     "Thers is 1 observation containing missing data has been deleted\n");
}

TEST(SplitDataFile, AHeaderAloneLeavesNoRejectedFileAndRemovesAStaleOne) {
  TempDir dir;
  // The header has no line end, yet the .bak must give it one.
  WriteFile(dir / "t.txt", "Env Female Male Cross Blk Yield");
  // Left as if by an earlier run. With nothing rejected, this file has to be gone afterwards, or
  // its old lines would pass for the result of this run.
  WriteFile(dir / "t.cgb", "stale\n");
  SplitCounts counts = SplitDataLines(dir / "t.txt", dir / "t.bak", dir / "t.cgb", GenericRule(5));
  EXPECT_EQ(counts.accepted, 0);
  EXPECT_EQ(counts.rejected, 0);
  EXPECT_EQ(ReadFile(dir / "t.bak"), "Env Female Male Cross Blk Yield\n");
  EXPECT_FALSE(testing::fs::exists(dir / "t.cgb"));
}

TEST(SplitDataFile, AFileThatCannotBeOpenedOrHasNoHeaderStopsTheRun) {
  TempDir dir;
  EXPECT_THROW(SplitDataLines(dir / "missing.txt", dir / "m.bak", dir / "m.cgb", GenericRule(5)), RunError);
  // A file of zero bytes has no header and is an error, unlike a file with a header and no
  // records, which gives two zero counts.
  WriteFile(dir / "empty.txt", "");
  EXPECT_THROW(SplitDataLines(dir / "empty.txt", dir / "e.bak", dir / "e.cgb", GenericRule(5)), RunError);
  // A refused input must not leave a .bak behind, since a later step could take it for a finished
  // split.
  EXPECT_FALSE(testing::fs::exists(dir / "m.bak"));
  EXPECT_FALSE(testing::fs::exists(dir / "e.bak"));
}

// Text of Latin letters and digits in UTF-16, with or without its byte-order mark.
std::string Utf16(const std::string& text, bool little_endian, bool mark) {
  std::string out = mark ? (little_endian ? "\xFF\xFE" : "\xFE\xFF") : "";
  // The braces matter: std::string{c, '\0'} is a string of two characters, while parentheses would
  // ask for c copies of NUL. Each character gets a zero byte as its high half, so "E" becomes 45
  // 00 in little-endian order and 00 45 in big-endian. This holds for ASCII text, which is all the
  // test passes in.
  for (char c : text) out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

TEST(SplitDataFile, AFileThatIsNotPlainTextIsRefusedNamingItsEncodingAndWhatToDo) {
  TempDir dir;
  const std::string text = "Env Female Male Cross Blk Yield\r\n1 1 2 1 1 12.5\r\n1 2 1 1 1 13\r\n";
  struct Case {
    std::string name, bytes, message;
  };
  const std::vector<Case> cases = {
      {"UTF-16 little-endian with its mark", Utf16(text, true, true), "it looks like UTF-16 (little-endian) text"},
      {"UTF-16 little-endian without a mark", Utf16(text, true, false), "it looks like UTF-16 (little-endian) text"},
      {"UTF-16 big-endian with its mark", Utf16(text, false, true), "it looks like UTF-16 (big-endian) text"},
      {"UTF-16 big-endian without a mark", Utf16(text, false, false), "it looks like UTF-16 (big-endian) text"},
      {"binary data", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03\0\x01\x02\0\0", 15), "it looks like binary data"},
      // A NUL byte past what the encoding is told from: the line that holds it.
      {"a NUL byte in a line", text + std::string(70000, '\n') + "1 1 2 1 1 1" + std::string(1, '\0') + "2\n",
       "line 70004 holds a NUL byte: this is not plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "w.txt", c.bytes);
    // A try block instead of EXPECT_THROW, because the wording of the error is checked too.
    // ADD_FAILURE is reached only when the split did not throw.
    try {
      SplitDataLines(dir / "w.txt", dir / "w.bak", dir / "w.cgb", GenericRule(5));
      ADD_FAILURE() << "split";
    } catch (const RunError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("The data file " + (dir / "w.txt")), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find("Save it as plain text (UTF-8)"), std::string::npos) << message;
    }
    // This also holds for the late NUL byte, where acceptable records come before the line that
    // stops the run.
    EXPECT_FALSE(testing::fs::exists(dir / "w.bak"));
    EXPECT_FALSE(testing::fs::exists(dir / "w.cgb"));
    // Copying and counting must refuse the same encodings as the split. The late NUL byte is left
    // out, so nothing is laid down here about how these two treat it.
    if (c.name != "a NUL byte in a line") {
      EXPECT_THROW(CopyDataFile(dir / "w.txt", dir / "w.bak"), RunError);
      EXPECT_THROW(CountLinesAfterHeader(dir / "w.txt"), RunError);
    }
  }
}

TEST(SplitDataFile, AnOutputThatCannotBeWrittenStopsTheRun) {
  TempDir dir;
  WriteFile(dir / "t.txt", "A B\n1 2\n");
  // The data line fits the header and the rule, so the missing output directory is the only cause
  // left for the error.
  EXPECT_THROW(SplitDataLines(dir / "t.txt", dir / "no-such-dir/t.bak", dir / "t.cgb", GenericRule(1)), RunError);
}

// The header check: a design column named in another column's place, or too few columns, is
// refused naming the column and the group's help; the user's own names in their places pass.
struct HeaderCase {
  std::string header;
  HeaderLayout layout;
  std::string refused;  // a part of the message; "" when the header fits
};

HeaderLayout TreatLayout() {
  // The first string is the group, used in the --help hint; the second is the layout's name in
  // messages. The columns are listed in the order the header must have them, and the short names
  // are quoted in messages, as in "its treatment column (Trt)".
  return {"trial", "Treat",
          {{"Var", DesignRole::variety}, {"Year", DesignRole::year}, {"Loca", DesignRole::location},
           {"Trt", DesignRole::treatment}, {"Blk", DesignRole::block}}};
}

HeaderLayout AgronomyLayout() {
  // With an empty layout name, messages use the group name instead, as "the qtl layout" shows in
  // the cases below.
  return {"agronomy", "",
          {{"Env", DesignRole::environment}, {"Female", DesignRole::female}, {"Male", DesignRole::male},
           {"Generation", DesignRole::generation}, {"Block", DesignRole::block}}};
}

HeaderLayout QtlLayout() {
  // The final true says that the header closes with ";". That field is not a column: "Env Blk Geno
  // ;" is reported as 3 columns.
  return {"qtl", "", {{"Env", DesignRole::environment}, {"Blk", DesignRole::block}, {"Geno", DesignRole::genotype}}, true};
}

TEST(HeaderCheck, ADesignColumnMissingOrOutOfPlaceIsRefusedAndTheUsersOwnNamesPass) {
  // A column is refused when its name is known for another role, not when it is unknown, so
  // "Cultivar Season Site" passes. Case and punctuation do not matter ("LOC:", "yr."). The first
  // misplaced column is the one reported: in "Var Loca Year" that is column 2. A design name among
  // the traits is refused only if its own place holds something else, so a trailing Block passes
  // after Blk in column 5 but not after Yield there. At least one trait must follow the design
  // columns. The Test layout's last list names a role it must not contain.
  const std::vector<HeaderCase> cases = {
      {"Var Year Loca Trt Blk Yield Height", TreatLayout(), ""},
      {"Cultivar Season Site Treatment Rep Yield", TreatLayout(), ""},
      {"V Y L T B y", TreatLayout(), ""},
      {"Genotype yr. LOC: trt BLOCK b", TreatLayout(), ""},  // a trait named b is no block column
      {"Var Year Loca Trt Blk Yield Block", TreatLayout(), ""},  // the block column stands in its place
      {"Var Year Loca Blk Yield Height", TreatLayout(),
       "column 4 is named Blk, the block column, which the Treat layout has in column 5; column 4 is its treatment "
       "column (Trt)"},
      {"Var Loca Year Trt Blk Yield", TreatLayout(), "column 2 is named Loca, the location column"},
      {"Var Year Loca Trt Yield Blk", TreatLayout(), "column 6 is named Blk, like the block column, which the Treat "
                                                     "layout has in column 5 (named Yield here), but it stands among "
                                                     "the trait columns"},
      {"Var Year Loca Trt Blk", TreatLayout(), "it names 5 columns (Var Year Loca Trt Blk), but the Treat layout has "
                                               "5 design columns"},
      {"Env Female Male Generation Block Yield", AgronomyLayout(), ""},
      {"Year Mother Father Cross Rep Yield", AgronomyLayout(), ""},
      {"Env Male Female Generation Block Yield", AgronomyLayout(), "column 2 is named Male, the male parent column"},
      {"Env Female Male Block Yield", AgronomyLayout(), "column 4 is named Block, the block column"},
      {"Var Year Loca Trt Yield",
       {"trial", "Test",
        {{"Var", DesignRole::variety}, {"Year", DesignRole::year}, {"Loca", DesignRole::location}, {"Blk", DesignRole::block}},
        false, "Trait1 Trait2 ...", "trait", {DesignRole::treatment}},
       "column 4 is named Trt, the treatment column, which the Test layout does not have (as the options stand)"},
      {"Env Blk Geno Yield Height ;", QtlLayout(), ""},
      {"Env Blk Geno Yield ;", QtlLayout(), ""},
      {"Env Blk Geno ;", QtlLayout(), "it names 3 columns (Env Blk Geno), but the qtl layout has 3 design columns"},
      {"Env Geno Blk Yield ;", QtlLayout(), "column 2 is named Geno, the genotype column"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> header;
    std::istringstream in(c.header);
    for (std::string field; in >> field;) header.push_back(field);
    const std::string message = CheckHeaderFields("/d/data.txt", header, c.layout);
    // An empty expected text needs its own branch: searching for "" succeeds in any string, so the
    // checks below could not show that the header was accepted.
    if (c.refused.empty()) {
      EXPECT_EQ(message, "") << c.header;
      continue;
    }
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the file and line.
    EXPECT_EQ(message.rfind("Data file /d/data.txt, line 1 (the header): ", 0), 0u) << message;
    EXPECT_NE(message.find(c.refused), std::string::npos) << c.header << "\n" << message;
    EXPECT_NE(message.find("see verdane-run " + c.layout.group + " --help."), std::string::npos) << message;
  }
}

// A header saved with a UTF-8 byte-order mark, or lines ended by CR alone, are the header and the
// records of the same file saved plainly: a trait named like the first design column still runs, the
// QTL example is no layout out of place, and the split keeps the same records.
TEST(HeaderCheck, AByteOrderMarkAndCrLineEndsLeaveTheHeaderAndTheRecordsAsTheyAre) {
  struct Case {
    std::string header;
    HeaderLayout layout;
    FieldRule rule;
    std::string records;
  };
  // The first and last cases repeat the first column's name as a trait. If the mark stayed
  // attached to the first "Var", that column would no longer be recognised, and the trait Var
  // would look like a misplaced variety column. The first QTL record holds ".", so the rejected
  // counts are compared with a number other than zero as well.
  const std::vector<Case> cases = {
      {"Var Year Loca Trt Blk Yield Var", TreatLayout(), GenericRule(5), "1 1 1 1 1 2.5 3\n01 1 1 2 1 2.75 4\n"},
      {"Env Blk Geno Yield Height ;", QtlLayout(), QtlRule(3), "1 1 1 . 88.18 ;\n1 1 2 41.32 92.28 ;\n"},
      {"Env Female Male Generation Block Env", AgronomyLayout(), GenericRule(5), "1 1 2 1 1 12.5\n"},
  };
  const std::string mark = "\xEF\xBB\xBF";
  for (const Case& c : cases) {
    const std::string plain = c.header + "\n" + c.records;
    std::string cr = plain;
    // Every LF is replaced, so the file has no LF left and a reader that splits at LF alone would
    // see one long header.
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    TempDir dir;
    WriteFile(dir / "plain.txt", plain);
    const SplitCounts plain_counts = SplitDataLines(dir / "plain.txt", dir / "plain.bak", dir / "plain.cgb", c.rule);
    // Without this the comparisons below could hold with nothing accepted on either side.
    EXPECT_GT(plain_counts.accepted, 0);
    for (const std::string& written : {mark + plain, cr, mark + cr}) {
      SCOPED_TRACE(c.header + (written.front() == '\xEF' ? " with a mark" : "") +
                   (written.find('\n') == std::string::npos ? " in CR lines" : ""));
      WriteFile(dir / "d.txt", written);
      EXPECT_EQ(CheckDataHeader(dir / "d.txt", c.layout), "");
      const SplitCounts counts = SplitDataLines(dir / "d.txt", dir / "d.bak", dir / "d.cgb", c.rule);
      EXPECT_EQ(counts.accepted, plain_counts.accepted);
      EXPECT_EQ(counts.rejected, plain_counts.rejected);
      // The .bak must match byte for byte, so the mark is not carried over and CR ends become LF.
      EXPECT_EQ(ReadFile(dir / "d.bak"), ReadFile(dir / "plain.bak"));
    }
  }
}

TEST(CopyDataFile, TheLinkageMapCopyIsByteForByte) {
  TempDir dir;
  // Mixed line ends, an empty line and a long last line without an end: a copy made line by line,
  // as the split does, would change some of these bytes.
  const std::string text = "any\tshape\r\nof lines;\n\n" + std::string(5000, 'x');
  WriteFile(dir / "m.txt", text);
  // An existing target is replaced in full, not appended to.
  WriteFile(dir / "m.bak", "old copy");
  CopyDataFile(dir / "m.txt", dir / "m.bak");
  EXPECT_EQ(ReadFile(dir / "m.bak"), text);
  EXPECT_THROW(CopyDataFile(dir / "none.txt", dir / "n.bak"), RunError);
}

TEST(CountLinesAfterHeader, CountsTheNonBlankLinesAfterTheHeader) {
  TempDir dir;
  WriteFile(dir / "a.txt", "header\n");
  EXPECT_EQ(CountLinesAfterHeader(dir / "a.txt"), 0);
  // The blank line is not counted, and the last record is, although no line end follows it: 2 in
  // all.
  WriteFile(dir / "b.txt", "header\r\ng1 a1 1 1 1 1 2.5\r\n\r\ng2 a1 1 1 1 1 2.5");
  EXPECT_EQ(CountLinesAfterHeader(dir / "b.txt"), 2);
  EXPECT_THROW(CountLinesAfterHeader(dir / "none.txt"), RunError);
}

}  // namespace
}  // namespace verdane::frontend
