// Numbering of the dominance levels: factorial and diallel cross tables, first appearance.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "generators/agronomy/frame/dominance.h"

namespace verdane::gen {
namespace {

CrossRange range_of(std::initializer_list<std::pair<int, int>> crosses) {
  CrossRange r;
  for (auto [f, m] : crosses) r.add(f, m);
  return r;
}

// A dense P x P table numbered as a breeder would lay it out: pairs i < j row by row.
std::map<std::pair<int, int>, long long> dense_diallel_table(int P) {
  std::map<std::pair<int, int>, long long> table;
  long long next = 0;
  for (int i = 1; i < P; ++i)
    for (int j = i + 1; j <= P; ++j) {
      ++next;
      table[{i, j}] = table[{j, i}] = next;
    }
  return table;
}

TEST(DominanceLevels, TwoParentsWithReciprocalCrossesGiveThreeLevels) {
  auto d = DominanceLevels::cross_table(2, range_of({{1, 2}, {2, 1}}));
  EXPECT_EQ(d.form(), DominanceLevels::Form::diallel);
  EXPECT_EQ(d.count(), 3);
  EXPECT_EQ(d.pair_level(1, 2, 0), 3);  // column 2P + 1 of the design
  EXPECT_EQ(d.pair_level(2, 1, 0), 3);  // reciprocal crosses share their level
  EXPECT_EQ(d.level_pair(1, 0), std::make_pair(1, 1));
  EXPECT_EQ(d.level_pair(2, 0), std::make_pair(2, 2));
  EXPECT_EQ(d.level_pair(3, 0), std::make_pair(1, 2));
}

TEST(DominanceLevels, SeparateFemaleAndMaleRangesGiveTheFactorialForm) {
  // Females 1..3 crossed with males 4..5: D = 5 + 3 x 2 = 11.
  auto d = DominanceLevels::cross_table(5, range_of({{1, 4}, {3, 5}, {2, 4}}));
  EXPECT_EQ(d.form(), DominanceLevels::Form::factorial);
  EXPECT_EQ(d.count(), 11);
  long long expected = 5;
  for (int f = 1; f <= 3; ++f)
    for (int m = 4; m <= 5; ++m) {
      EXPECT_EQ(d.pair_level(f, m, 0), ++expected) << f << "x" << m;
      EXPECT_EQ(d.level_pair(expected, 0), std::make_pair(f, m));
    }
}

TEST(DominanceLevels, FactorialFormWithMalesBelowFemales) {
  auto d = DominanceLevels::cross_table(5, range_of({{4, 1}, {5, 3}}));
  EXPECT_EQ(d.form(), DominanceLevels::Form::factorial);
  EXPECT_EQ(d.count(), 5 + 2 * 3);
  EXPECT_EQ(d.pair_level(4, 1, 0), 6);
  EXPECT_EQ(d.pair_level(4, 3, 0), 8);
  EXPECT_EQ(d.pair_level(5, 1, 0), 9);
  EXPECT_EQ(d.level_pair(11, 0), std::make_pair(5, 3));
}

TEST(DominanceLevels, OverlappingRangesGiveTheDiallelFormNumberedRowByRow) {
  for (int P : {2, 3, 6, 11}) {
    auto d = DominanceLevels::cross_table(P, range_of({{1, P}, {P, 1}}));
    ASSERT_EQ(d.form(), DominanceLevels::Form::diallel);
    EXPECT_EQ(d.count(), P + P * (P - 1) / 2);
    for (const auto& [pair, number] : dense_diallel_table(P)) {
      EXPECT_EQ(d.pair_level(pair.first, pair.second, 0), P + number);
      auto [i, j] = d.level_pair(P + number, 0);
      EXPECT_EQ(std::make_pair(i, j), std::make_pair(std::min(pair.first, pair.second), std::max(pair.first, pair.second)));
    }
  }
}

TEST(DominanceLevels, CodesAboveOneHundredKeepTheFactorialForm) {
  // Females 150..160 and males 120..130 lie in separate ranges: factorial, whatever the code size.
  auto d = DominanceLevels::cross_table(160, range_of({{150, 120}, {160, 130}}));
  EXPECT_EQ(d.form(), DominanceLevels::Form::factorial);
  EXPECT_EQ(d.count(), 160 + 11 * 11);
  EXPECT_EQ(d.pair_level(150, 120, 0), 161);
  EXPECT_EQ(d.level_pair(160 + 11 * 11, 0), std::make_pair(160, 130));
}

TEST(DominanceLevels, LargeParentCodesNeedNoSquareTable) {
  // Parent codes near the int range: the pair numbers are computed, nothing of size P x P exists.
  const int P = 2000000000;
  auto d = DominanceLevels::cross_table(P, range_of({{1, P}, {P, 7}}));
  EXPECT_EQ(d.form(), DominanceLevels::Form::diallel);
  long long level = d.pair_level(P - 1, P, 0);
  EXPECT_EQ(level, d.count());
  EXPECT_EQ(d.level_pair(level, 0), std::make_pair(P - 1, P));
  EXPECT_EQ(d.level_pair(d.pair_level(7, 12345, 0), 0), std::make_pair(7, 12345));
}

TEST(DominanceLevels, NoCrossGivesOnlyTheHomozygousLevels) {
  auto d = DominanceLevels::cross_table(4, CrossRange{});
  EXPECT_EQ(d.form(), DominanceLevels::Form::parents_only);
  EXPECT_EQ(d.count(), 4);
}

TEST(DominanceLevels, FirstAppearanceNumbersPairsInTheOrderTheyOccur) {
  // Crosses appearing as (3,1), then (1,2): the heterozygous levels are (1,3) then (1,2).
  auto d = DominanceLevels::first_appearance(3, {{3, 1, 1}, {1, 2, 1}, {1, 3, 1}});
  EXPECT_EQ(d.count(), 5);
  EXPECT_EQ(d.level_pair(4, 0), std::make_pair(1, 3));
  EXPECT_EQ(d.level_pair(5, 0), std::make_pair(1, 2));
  EXPECT_EQ(d.pair_level(1, 3, 0), 4);
  EXPECT_EQ(d.pair_level(3, 1, 0), 4);
}

TEST(DominanceLevels, FirstAppearanceNumbersEachEnvironmentOnItsOwn) {
  // Environment 1 sees (1,2) then (2,3); environment 2 only (2,3).
  auto d = DominanceLevels::first_appearance(3, {{1, 2, 1}, {2, 3, 1}, {3, 2, 2}});
  EXPECT_EQ(d.count(), 5);
  EXPECT_EQ(d.pair_level(2, 3, 0), 5);
  EXPECT_EQ(d.pair_level(2, 3, 1), 5);
  EXPECT_EQ(d.pair_level(2, 3, 2), 4);  // the first pair of environment 2
  EXPECT_EQ(d.level_pair(4, 2), std::make_pair(2, 3));
}

}  // namespace
}  // namespace verdane::gen
