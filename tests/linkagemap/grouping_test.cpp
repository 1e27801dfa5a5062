// Linkage groups and marker orders on hand-made distance matrices.
#include <gtest/gtest.h>

#include <vector>

#include "tools/linkagemap/grouping.h"
#include "tools/linkagemap/report.h"

namespace verdane::linkagemap {
namespace {

constexpr float U = 7.35f;  // unlinked

FloatMatrix matrix_of(const std::vector<std::vector<float>>& rows) {
  const int n = static_cast<int>(rows.size());
  FloatMatrix d(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d.row[i][j] = rows[i][j];
  return d;
}

using Chains = std::vector<std::vector<int>>;

TEST(Grouping, ThreeMarkersFormOneChainFromTheirClosestPair) {
  const auto d = matrix_of({{0, 0.10f, 0.20f}, {0.10f, 0, 0.12f}, {0.20f, 0.12f, 0}});
  LinkageGroups groups;
  group_markers(d, 0.15f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2, 3}}));
}

TEST(Grouping, TiesGoToTheFirstPairAndToTheRightEnd) {
  // Pairs (1,2) and (3,4) both at 0.05: (1,2) is the seed. Marker 3 is 0.1 from both ends.
  const auto d = matrix_of({{0, 0.05f, 0.10f, 0.14f},
                            {0.05f, 0, 0.10f, 0.13f},
                            {0.10f, 0.10f, 0, 0.05f},
                            {0.14f, 0.13f, 0.05f, 0}});
  LinkageGroups groups;
  group_markers(d, 0.2f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2, 3, 4}}));
}

TEST(Grouping, MembersAreJoinedThroughAnyMemberWithinTheCutoff) {
  // 3 joins through 2 (0.20), 4 through 3 (0.10); 5 is unlinked and stands alone.
  const auto d = matrix_of({{0, 0.05f, 0.30f, U, U},
                            {0.05f, 0, 0.20f, U, U},
                            {0.30f, 0.20f, 0, 0.10f, U},
                            {U, U, 0.10f, 0, U},
                            {U, U, U, U, 0}});
  LinkageGroups groups;
  group_markers(d, 0.25f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2, 3, 4}, {5}}));
}

TEST(Grouping, LeftAttachmentsReadFromTheLastOne) {
  // Group {1, 2, 4, 3}; seed (1, 2); 4 is nearer the left end 1 (0.30 vs 0.40), then 3 nearer
  // the new left end 4 (0.02 vs 0.50): chain 3, 4, 1, 2.
  const auto d = matrix_of({{0, 0.01f, 0.60f, 0.30f},
                            {0.01f, 0, 0.50f, 0.40f},
                            {0.60f, 0.50f, 0, 0.02f},
                            {0.30f, 0.40f, 0.02f, 0}});
  LinkageGroups groups;
  group_markers(d, 0.3f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{3, 4, 1, 2}}));
  // At 0.25 marker 4 no longer joins through 1: {1, 2}, then {3, 4}.
  group_markers(d, 0.25f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2}, {3, 4}}));
}

TEST(Grouping, ChainIsCutAtItsFirstGapAndTheTailFormsALaterGroup) {
  // 4 joins the group through 2 (0.10), but after 1, 2, 3 are placed it is 0.5 from both ends;
  // it is attached at the right with a gap over the cutoff and cut off again.
  const auto d = matrix_of({{0, 0.05f, 0.15f, 0.50f},
                            {0.05f, 0, 0.10f, 0.10f},
                            {0.15f, 0.10f, 0, 0.50f},
                            {0.50f, 0.10f, 0.50f, 0}});
  LinkageGroups groups;
  group_markers(d, 0.25f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2, 3}, {4}}));
}

TEST(Grouping, GroupThatCannotBeSeededEndsWithItsFirstMember) {
  // A cutoff of 7.35 M or more joins unlinked markers; no pair lies below 7.35, so each marker
  // stands alone instead of being placed arbitrarily.
  const auto d = matrix_of({{0, U, U}, {U, 0, U}, {U, U, 0}});
  LinkageGroups groups;
  group_markers(d, 8.0f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1}, {2}, {3}}));
}

TEST(Grouping, ExtensionEndsWhenNoMemberIsNearEitherEnd) {
  // Cutoff 8: all four are one group. Seed (1,2); 3 and 4 are unlinked to both: the chain ends
  // at 1, 2 and the others form later groups.
  const auto d = matrix_of({{0, 0.1f, U, U}, {0.1f, 0, U, U}, {U, U, 0, 0.2f}, {U, U, 0.2f, 0}});
  LinkageGroups groups;
  group_markers(d, 8.0f, groups, nullptr);
  EXPECT_EQ(groups.chains, (Chains{{1, 2}, {3, 4}}));
}

TEST(Grouping, ConsoleShowsOneLinePerGroup) {
  const auto d = matrix_of({{0, U, U}, {U, 0, 0.1f}, {U, 0.1f, 0}});
  LinkageGroups groups;
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  group_markers(d, 0.2f, groups, console);
  std::rewind(console);
  char buffer[64] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, console);
  std::fclose(console);
  EXPECT_EQ(std::string(buffer, got), "\n1\n\n0\n");
}

TEST(SexLinkedOrder, SingleMarkerAndChainsThatKeepEveryPlacedEntry) {
  LinkageGroups groups;
  order_sex_linked_group(groups, matrix_of({{0}}), 0.3f);
  EXPECT_EQ(groups.sex_chain, std::vector<int>{1});

  // 1-2 seed, 3 to the right; 4 unlinked: two failures stop the extension, 1, 2, 3 stay.
  const auto d = matrix_of({{0, 0.05f, 0.15f, U},
                            {0.05f, 0, 0.10f, U},
                            {0.15f, 0.10f, 0, U},
                            {U, U, U, 0}});
  order_sex_linked_group(groups, d, 0.3f);
  EXPECT_EQ(groups.sex_chain, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(linked_marker_count(groups), 3);

  // No pair below the cutoff: no chain.
  order_sex_linked_group(groups, matrix_of({{0, U}, {U, 0}}), 0.3f);
  EXPECT_TRUE(groups.sex_chain.empty());
}

TEST(SexLinkedOrder, FailedStepExchangesTheEndPairOppositeTheLastAttachment) {
  // Seed (1,2) at 0.05; 3 attaches right of 2 (0.1, met before 4 at the same value). 4 is
  // 0.1 from 2 only, so nothing attaches to the ends 1 and 3. The failure exchanges the first
  // two entries (last side right): chain 2, 1, 3; 4 now attaches at the left end 2.
  const auto d = matrix_of({{0, 0.05f, 0.15f, U},
                            {0.05f, 0, 0.10f, 0.10f},
                            {0.15f, 0.10f, 0, U},
                            {U, 0.10f, U, 0}});
  LinkageGroups groups;
  order_sex_linked_group(groups, d, 0.3f);
  EXPECT_EQ(groups.sex_chain, (std::vector<int>{4, 2, 1, 3}));
}

TEST(LinkedCount, CountsOnlyMembersOfChainsOfTwoOrMore) {
  LinkageGroups groups;
  groups.chains = {{1, 2}, {3}, {4, 5, 6}};
  groups.sex_chain = {1};
  EXPECT_EQ(linked_marker_count(groups), 5);
}

}  // namespace
}  // namespace verdane::linkagemap
