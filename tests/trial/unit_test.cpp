// Facts about the routines of the trial frame: the heap sort's order of ties, the letter groups
// and their names, and the component table.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "analyses/trial/fixed_frame.h"
#include "analyses/trial/random_design.h"

namespace verdane::trial {
namespace {

TEST(TrialSort, TiesFollowTheSortSteps) {
  struct Case {
    std::vector<float> a;
    std::vector<int> order;
  };
  const Case cases[] = {{{0, 5, 5}, {0, 2, 1}}, {{0, 7, 7, 7}, {0, 2, 3, 1}}, {{0, 3, 1, 2}, {0, 2, 3, 1}}, {{0, 4}, {0, 1}}};
  for (const Case& c : cases) {
    std::vector<float> a = c.a;
    std::vector<int> b(a.size());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int>(i);
    sort_with_index(static_cast<int>(a.size()) - 1, a, b);
    EXPECT_EQ(b, c.order);
    EXPECT_TRUE(std::is_sorted(a.begin() + 1, a.end()));
  }
}

TEST(TrialStability, TheIntervalOfACorrelationIsFishersAndStaysWithinTheBounds) {
  // The bounds lo, hi solve atanh(lo) = atanh(r) - h and atanh(hi) = atanh(r) + h with
  // h = 1.96 se / (1 - r^2); atanh in its logarithmic form.
  auto z = [](double x) { return 0.5 * std::log((1.0 + x) / (1.0 - x)); };
  struct Case {
    double r, se;
  };
  for (const Case& c : {Case{0.5, 0.1}, Case{0.9017, 0.0515}, Case{-0.95, 0.2}, Case{0.0, 0.3}, Case{0.2, 5.0}}) {
    const auto [lo, hi] = correlation_interval(c.r, c.se);
    const double h = 1.96 * c.se / (1.0 - c.r * c.r);
    EXPECT_GT(lo, -1.0) << c.r;
    EXPECT_LT(hi, 1.0) << c.r;
    EXPECT_LT(lo, c.r);
    EXPECT_GT(hi, c.r);
    if (hi < 1.0 - 1e-9 && lo > -1.0 + 1e-9) {
      EXPECT_NEAR(z(lo), z(c.r) - h, 1e-9 * (1.0 + h)) << c.r;
      EXPECT_NEAR(z(hi), z(c.r) + h, 1e-9 * (1.0 + h)) << c.r;
    }
    // A correlation of the other sign has the mirrored interval.
    const auto [mlo, mhi] = correlation_interval(-c.r, c.se);
    EXPECT_NEAR(mlo, -hi, 1e-12);
    EXPECT_NEAR(mhi, -lo, 1e-12);
  }
  // Without spread, or on a bound, the interval is r itself.
  for (const Case& c : {Case{0.4, 0.0}, Case{1.0, 0.0}, Case{-1.0, 0.0}, Case{1.0, 0.2}})
    EXPECT_EQ(correlation_interval(c.r, c.se), std::make_pair(c.r, c.r)) << c.r << " " << c.se;
  // A hand case: r = 0.5, S.E. 0.1: z = 0.549306, h = 0.261333: tanh(0.287973) and tanh(0.810640).
  const auto [lo, hi] = correlation_interval(0.5, 0.1);
  EXPECT_NEAR(lo, 0.280268, 1e-5);
  EXPECT_NEAR(hi, 0.669943, 1e-5);
}

TEST(TrialLetters, ARunGetsALetterOnlyWhenItReachesFurther) {
  // Three ranked means: only the first two do not differ at 1.96.
  const double z[4][4] = {{0, 0, 0, 0}, {0, 0, 1.0, 3.0}, {0, 1.0, 0, 3.0}, {0, 3.0, 3.0, 0}};
  std::vector<std::vector<int>> table;
  const int columns = assign_letter_groups(3, [&](int i, int j) { return z[i][j]; }, 1.96, table);
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(table[1][1], 1);
  EXPECT_EQ(table[2][1], 1);
  EXPECT_EQ(table[3][1], 0);
  EXPECT_EQ(table[3][2], 0);
  EXPECT_EQ(assign_letter_groups(1, [](int, int) { return 0.0; }, 1.96, table), 1);
}

TEST(TrialLetters, GroupsPastTheAlphabetContinueWithTwoLetters) {
  EXPECT_EQ(group_letters(1, 'a'), "a");
  EXPECT_EQ(group_letters(26, 'a'), "z");
  EXPECT_EQ(group_letters(27, 'a'), "aa");
  EXPECT_EQ(group_letters(28, 'A'), "AB");
  EXPECT_EQ(group_letters(53, 'a'), "ba");
}

TEST(TrialLetters, FortyRankedLevelsInAChainGetThirtyNineGroups) {
  // Neighbours in the ranking do not differ, levels two apart do: every neighbouring pair is a
  // group of its own, so the table needs a column and a letter per pair.
  std::vector<std::vector<int>> table;
  const int columns = assign_letter_groups(40, [](int i, int j) { return j - i > 1 ? 3.0 : 1.0; }, 1.96, table);
  ASSERT_EQ(columns, 39);
  for (int c = 1; c <= 39; ++c)
    for (int r = 1; r <= 40; ++r) EXPECT_EQ(table[r][c], r == c || r == c + 1 ? c : 0) << r << ", " << c;
  EXPECT_EQ(group_letters(table[40][39], 'a'), "am");
  EXPECT_EQ(group_letters(table[38][37], 'A'), "AK");
}

TEST(TrialComponents, RowsFollowTheDesign) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(component_row(2, 1, 3, 1, 0), (V{"G", "T", "GT", "Y", "GY", "TY"}));
  EXPECT_EQ(component_row(1, 1, 2, 3, 1), (V{"G", "Y", "L", "YL", "GY", "GL", "GYL"}));
  EXPECT_EQ(component_row(1, 5, 2, 3, 0), (V{"Y", "L", "YL", "GY", "GL"}));
  EXPECT_EQ(component_row(2, 6, 1, 4, 0), (V{"L", "GL", "TL"}));
  // With blocks the one-year (one-location) treatment designs keep GTL (GTY) before the block.
  EXPECT_EQ(component_row(2, 6, 1, 4, 1), (V{"L", "GL", "TL", "GTL"}));
  EXPECT_EQ(component_row(2, 1, 3, 1, 1), (V{"G", "T", "GT", "Y", "GY", "TY", "GTY"}));
}

}  // namespace
}  // namespace verdane::trial
