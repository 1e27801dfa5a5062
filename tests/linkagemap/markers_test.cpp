// Genotype tokens, marker types and the segregation test that sets sex-linked markers apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/linkagemap/markers.h"
#include "tests/linkagemap/support.h"

namespace verdane::linkagemap {
namespace {

// Checks the path from a genotype token to the split of markers into autosomal and sex-linked
// lists. Tokens become file codes, which are swapped in place into working codes; a marker's type
// is read off the codes seen in its column. The split takes codes, sex codes and types, so each
// split test calls classify_markers first.
TEST(GenotypeTokens, FileCodesOfTheTokenTable) {
  struct Case {
    const char* token;
    int file_code;
    bool known;
  };
  // An unlisted token still yields its leading integer, or 0 without one: "3x" gives 3 but is
  // unknown. "-99" gives the same code as ".", so only the flag tells them apart.
  const std::vector<Case> cases{
      {".", -99, true}, {"A", 1, true}, {"B", 2, true}, {"H", 3, true}, {"D", 4, true},
      {"C", 5, true},   {"1", 1, true}, {"2", 2, true}, {"3", 3, true}, {"4", 4, true},
      {"5", 5, true},   {"a", 0, false}, {"h", 0, false}, {"-", 0, false}, {"X", 0, false},
      {"7", 7, false},  {"3x", 3, false}, {"0", 0, false}, {"-99", -99, false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite value makes the check fail if the call leaves the flag unwritten.
    bool known = !c.known;
    EXPECT_EQ(file_code_of(c.token, known), c.file_code) << c.token;
    EXPECT_EQ(known, c.known) << c.token;
  }
}

TEST(GenotypeTokens, WorkingCodesExchangeBWithHAndCWithD) {
  IntMatrix codes(1, 7);
  const int file[7] = {1, 2, 3, 4, 5, -99, 0};
  const int working[7] = {1, 3, 2, 5, 4, -99, 0};
  for (int j = 0; j < 7; ++j) codes.row[0][j] = file[j];
  swap_genotype_codes(codes);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(codes.row[0][j], working[j]);
}

using test_support::codes_of;

TEST(MarkerTypes, ClassifiedByTheCodesThatOccur) {
  const IntMatrix codes = codes_of({"AHB", "ACC", "BDD", "ABA", "...", "AAA", "CCC"});
  IntVector types;
  classify_markers(codes, f2, types);
  // H gives type 1, C type 2, D type 3; columns with only A, B or missing scores give 0.
  const int expected[7] = {1, 2, 3, 0, 0, 0, 0};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(types.data[j], expected[j]) << j;
  classify_markers(codes, backcross, types);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(types.data[j], 1) << "backcross marker " << j;
}

TEST(SexLinkedSplit, SegregationTestsSetDistortedMarkersApart) {
  // 16 individuals, sex code 1 for the first 8.
  const IntMatrix codes = codes_of({
      "AAAAHHHHHHHHBBBB",  // 1:2:1, chi 0: autosomal
      "AAAAAAAAHHHHHHHH",  // 8 A, 8 H, no B: chi (4-8)^2/4 + (8-8)^2/8 + 16/4 = 8 < 12: autosomal
      "AAAAAAAAAAAAHHHH",  // 12 A, 4 H: chi 16 + 2 + 4 = 22 >= 12: sex-linked
      "ACCCCCCCAAAAAAAA",  // type 2, sex code 1: 1 A, 7 C: chi 0.5 + 0.1667: autosomal
      "AAAAAAACCCCCCCCC",  // type 2, sex code 1: 7 A, 1 C: chi 12.5 + 4.17 >= 7.88: sex-linked
      "ABABABABABABABAB",  // type 0: sex-linked without a test
      "CCCCCCCCCCAACCCC",  // type 2, sex code 1 all C: chi 4/2 + 4/6 < 7.88: autosomal
      "................",  // missing everywhere: type 0, sex-linked
  });
  IntVector sex(16);
  // Dominant markers are tested on sex code 1 alone. Over all 16, marker 3 (9 A, 7 C against 4:12)
  // would reach 8.33 and change lists.
  for (int i = 0; i < 16; ++i) sex.data[i] = i < 8 ? 1 : 2;
  IntVector types;
  classify_markers(codes, f2, types);
  MarkerLists lists;
  IntMatrix autosomal, sex_linked;
  const int s = split_sex_linked(codes, sex, types, lists, autosomal, sex_linked);
  EXPECT_EQ(lists.autosomal, (std::vector<int>{0, 1, 3, 6}));
  EXPECT_EQ(lists.sex_linked, (std::vector<int>{2, 4, 5, 7}));
  EXPECT_EQ(s, 4);
  EXPECT_EQ(autosomal.cols, 4);
  EXPECT_EQ(sex_linked.cols, 4);
  for (int i = 0; i < 16; ++i) {
    // Output columns follow list order: autosomal column 2 is marker 3.
    EXPECT_EQ(autosomal.row[i][2], codes.row[i][3]);
    EXPECT_EQ(sex_linked.row[i][1], codes.row[i][4]);
  }
}

TEST(SexLinkedSplit, DominantMarkerWithoutScoredSexCode1IndividualStaysAutosomal) {
  // Both scores belong to sex code 2, so the expected counts are 0 and chi-square is undefined.
  const IntMatrix codes = codes_of({"....AC"});
  IntVector sex(6);
  for (int i = 0; i < 6; ++i) sex.data[i] = i < 4 ? 1 : 2;
  IntVector types;
  classify_markers(codes, f2, types);
  MarkerLists lists;
  IntMatrix autosomal, sex_linked;
  EXPECT_EQ(split_sex_linked(codes, sex, types, lists, autosomal, sex_linked), 0);
  EXPECT_EQ(lists.autosomal, std::vector<int>{0});
}

}  // namespace
}  // namespace verdane::linkagemap
