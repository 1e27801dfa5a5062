/*
 * Checks hierarchical clustering at two levels: the formula that gives a merged cluster's new
 * distances, and the order in which clusters join. Both work on one matrix layout, with squared
 * distances below the diagonal for the update and plain distances above it for the search. Small
 * cases have hand-worked answers; larger random ones are compared with a slow reference loop that
 * calls the same update_linkage, so that comparison tests search and bookkeeping rather than the
 * formulas. history_of turns a run into plain vectors that can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>

#include "test_support.h"
#include "tools/corecollection/clustering.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::all_entries;
using corecollection_test::as_std;
using corecollection_test::ints;
using History = std::vector<std::vector<int>>;

// D of points on a line: squared distance below the diagonal, distance above.
matcls<float> line_distances(const std::vector<float>& x) {
  // The diagonal is not written here, so code reading this matrix must not rely on it. For points
  // 0 and 3, row[1][0] is 9 and row[0][1] is 3.
  const int R = static_cast<int>(x.size());
  matcls<float> D(R, R);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < i; ++j) {
      D.row[i][j] = (x[i] - x[j]) * (x[i] - x[j]);
      D.row[j][i] = std::sqrt(D.row[i][j]);
    }
  return D;
}

// D is taken by value, so whatever the clustering does to the matrix stays in this copy and
// callers can reuse theirs for the next rule. The result holds one member list per merge, in merge
// order.
History history_of(matcls<float> D, const vector<int>& remaining, int rule, float beta = -0.25f) {
  std::vector<vector<int>> clusters;
  cluster_entries(D, remaining, rule, beta, clusters);
  History h;
  for (const auto& c : clusters) h.push_back(as_std(c));
  return h;
}

TEST(UpdateLinkage, EachRuleOnTheFirstMergeOfFourPointsOnALine) {
  // Points 0, 1, 3, 5.5: merging 0 and 1 (d = 1); a and b are the squared distances of 0 and 1
  // to the point at 3 (9 and 4).
  struct Case {
    int rule;
    float expected;
  };
  const Case cases[] = {
      {single_linkage, 4},                    // the smaller
      {complete_linkage, 9},                  // the larger
      {median_method, 6.25f},                 // 6.5 - 1/4
      {centroid_method, 6.25f},               // 4.5 + 2 - 0.25: the midpoint 0.5 is 2.5 from 3
      {upgma, 6.5f},                          // mean of 9 and 4
      {variable_group_average, 7.875f},       // 1.25 x 6.5 - 0.25
      {flexible_method, 7.875f},              // 13 x 1.25 / 2 - 0.25
      {ward_method, 25.0f / 3.0f},            // (2 x 9 + 2 x 4 - 1) / 3
  };
  // After rule and beta come the squared distances from the two merging clusters to the third, the
  // squared distance between the two, then the three sizes in the same order. Beta matters to two
  // of the rules here: variable_group_average gives (1 + 0.25) x 6.5 - 0.25 x 1 = 7.875.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(update_linkage(c.rule, -0.25f, 9, 4, 1, 1, 1, 1), c.expected) << c.rule;
}

// With single entries the Ward value is (2 x 4 + 2 x 16 - 4) / 3 = 12.
TEST(UpdateLinkage, WardWithUnequalSquaredDistances) {
  EXPECT_FLOAT_EQ(update_linkage(ward_method, -0.25f, 4, 16, 4, 1, 1, 1), 12.0f);
}

TEST(UpdateLinkage, ClusterSizesWeighTheCentroidAndWard) {
  // Cluster of 3 merged with one of 1: w = 0.75.
  EXPECT_FLOAT_EQ(update_linkage(centroid_method, 0, 8, 4, 2, 3, 1, 2), 0.75f * 8 + 0.25f * 4 - 0.1875f * 2);
  EXPECT_FLOAT_EQ(update_linkage(upgma, 0, 8, 4, 2, 3, 1, 2), 7.0f);
  // Ward weighs by sizes that include the third cluster: 3 + 2 = 5, 1 + 2 = 3, and 2 for the
  // pair's own distance, over 6 in total, giving 48 / 6 = 8.
  EXPECT_FLOAT_EQ(update_linkage(ward_method, 0, 8, 4, 2, 3, 1, 2), (5 * 8 + 3 * 4 - 2 * 2) / 6.0f);
}

// Results are later passed to sqrt. A negative one would give NaN, which compares false with
// everything and would upset the search for the smallest distance.
TEST(UpdateLinkage, NegativeSquaredDistancesAreTakenAsZero) {
  EXPECT_EQ(update_linkage(median_method, 0, 0, 0, 4, 1, 1, 1), 0.0f);                  // 0 - 1
  EXPECT_EQ(update_linkage(flexible_method, -0.9f, 0.1f, 0.1f, 10, 1, 1, 1), 0.0f);     // 0.19 - 9
  EXPECT_EQ(update_linkage(variable_group_average, -0.9f, 0.1f, 0.1f, 10, 1, 1, 1), 0.0f);
  EXPECT_EQ(update_linkage(centroid_method, 0, 0, 0, 4, 1, 1, 1), 0.0f);
}

TEST(ClusterEntries, MergeOrderOfEveryRuleOnFourPointsOnALine) {
  // After {0,1}: the point at 3 is 2.5 from the point at 5.5. Single linkage puts {0,1} at 2 from
  // it; median and centroid at exactly 2.5, a tie that the earlier row (the merged cluster) wins;
  // the other rules put it farther, so 3 and 5.5 join next.
  const History near = {{0, 1}, {0, 1, 2}, {0, 1, 2, 3}};
  const History apart = {{0, 1}, {2, 3}, {0, 1, 2, 3}};
  struct Case {
    int rule;
    const History* expected;
  };
  const Case cases[] = {{single_linkage, &near},  {complete_linkage, &apart},       {median_method, &near},
                        {centroid_method, &near}, {upgma, &apart},                  {variable_group_average, &apart},
                        {flexible_method, &apart}, {ward_method, &apart}};
  // The second merge compares the distance from {0,1} to 3 with 2.5. For upgma it is sqrt(6.5),
  // about 2.55, so 3 and 5.5 join; for centroid it is sqrt(6.25), exactly 2.5, so the tie is real
  // in float too.
  for (const Case& c : cases)
    EXPECT_EQ(history_of(line_distances({0, 1, 3, 5.5f}), all_entries(4), c.rule), *c.expected) << c.rule;
}

TEST(ClusterEntries, TiesGoToTheFirstPairInRowMajorOrder) {
  // Distances d(0,1) = 1, d(0,2) = 1, d(1,2) = 2; entries 4, 7 and 9 in play.
  matcls<float> D(3, 3);
  const float sq[3][3] = {{0, 1, 1}, {1, 0, 4}, {1, 4, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) {
      D.row[i][j] = sq[i][j];
      D.row[j][i] = std::sqrt(sq[i][j]);
    }
  // The labels 4, 7 and 9 differ from the row numbers 0, 1 and 2, so a history that reported rows
  // instead of entries would fail.
  for (int rule = 0; rule < 8; ++rule)
    EXPECT_EQ(history_of(D, ints({4, 7, 9}), rule), (History{{4, 7}, {4, 7, 9}})) << rule;
}

TEST(ClusterEntries, MembersOfTheLeftClusterComeFirst) {
  // Points 0, 5, 2, 7: the distance 2 occurs at (0,2) and (1,3); (0,2) comes first. Then {1,3}
  // (distance 2) joins before {0,2} reaches either.
  const History h = history_of(line_distances({0, 5, 2, 7}), all_entries(4), single_linkage);
  EXPECT_EQ(h, (History{{0, 2}, {1, 3}, {0, 2, 1, 3}}));
}

TEST(ClusterEntries, OneEntryHasNoMerge) {
  EXPECT_TRUE(history_of(line_distances({1}), all_entries(1), 0).empty());
}

// The clustering as a plain loop over a shrinking matrix: scan row-major for the first smallest
// distance, merge, update row and column k, remove row and column l.
History shrinking_matrix_clustering(matcls<float> D, const vector<int>& remaining, int rule, float beta) {
  int c = remaining.size;
  std::vector<std::vector<int>> list;
  for (int p = 0; p < c; ++p) list.push_back({remaining(p)});
  History history;
  // Squared distance between two different clusters in either order; the larger index must be the
  // row to land below the diagonal.
  auto sq = [&](int i, int j) { return i > j ? D.row[i][j] : D.row[j][i]; };
  while (c > 1) {
    int k = 0, l = 1;
    for (int i = 0; i < c; ++i)
      for (int j = i + 1; j < c; ++j)
        if (D.row[i][j] < D.row[k][l]) {
          k = i;
          l = j;
        }
    const int n_k = static_cast<int>(list[k].size()), n_l = static_cast<int>(list[l].size());
    std::vector<float> updated(c);
    for (int j = 0; j < c; ++j)
      if (j != k && j != l)
        updated[j] = update_linkage(rule, beta, sq(k, j), sq(l, j), sq(k, l), n_k, n_l,
                                    static_cast<int>(list[j].size()));
    for (int j = 0; j < c; ++j)
      if (j != k && j != l) {
        // Writes both halves so the layout survives the merge: square at the larger row, root at
        // the mirrored place above the diagonal.
        const int a = std::max(k, j), b = std::min(k, j);
        D.row[a][b] = updated[j];
        D.row[b][a] = std::sqrt(updated[j]);
      }
    // The members of k go first, and because l > k, erasing l leaves k's position valid for the
    // push into the history.
    list[k].insert(list[k].end(), list[l].begin(), list[l].end());
    list.erase(list.begin() + l);
    history.push_back(list[k]);
    // Rows keep their relative order, so ties are still resolved as before and list positions keep
    // matching matrix rows. With c = 4 and l = 1, old rows 0, 2, 3 become 0, 1, 2.
    matcls<float> smaller(c - 1, c - 1);
    for (int i = 0, si = 0; i < c; ++i) {
      if (i == l) continue;
      for (int j = 0, sj = 0; j < c; ++j) {
        if (j == l) continue;
        smaller.row[si][sj++] = D.row[i][j];
      }
      ++si;
    }
    D = smaller;
    --c;
  }
  return history;
}

TEST(ClusterEntries, AgreesWithTheShrinkingMatrixOnGridsFullOfTies) {
  std::mt19937 rng(17);
  // Coordinates are whole numbers from 0 to 4, so squared distances are exact and repeat often.
  // The grid has 25 places, so the sizes above 25 (R goes up to 39) must contain coincident points
  // at distance zero.
  std::uniform_int_distribution<int> coordinate(0, 4);
  for (int trial = 0; trial < 12; ++trial) {
    const int R = 6 + 3 * trial;
    std::vector<std::array<float, 2>> points(R);
    for (auto& p : points) p = {static_cast<float>(coordinate(rng)), static_cast<float>(coordinate(rng))};
    matcls<float> D(R, R);
    for (int i = 0; i < R; ++i)
      for (int j = 0; j < i; ++j) {
        const float dx = points[i][0] - points[j][0], dy = points[i][1] - points[j][1];
        D.row[i][j] = dx * dx + dy * dy;
        D.row[j][i] = std::sqrt(D.row[i][j]);
      }
    vector<int> remaining(R);
    for (int i = 0; i < R; ++i) remaining(i) = 3 * i + 1;
    for (int rule = 0; rule < 8; ++rule)
      for (float beta : {-0.25f, -0.9f, 0.0f}) {
        // The other rules are run with one beta only, as the value makes no difference to them.
        if (beta != -0.25f && rule != variable_group_average && rule != flexible_method) continue;
        const History expected = shrinking_matrix_clustering(D, remaining, rule, beta);
        const History got = history_of(D, remaining, rule, beta);
        // Stops the test on a wrong count, since back() on an empty history is undefined.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(R - 1));
        EXPECT_EQ(got.back().size(), static_cast<std::size_t>(R));
        EXPECT_EQ(got, expected) << "R " << R << " rule " << rule << " beta " << beta;
      }
  }
}

TEST(UpdateLinkage, SingleAndCompleteLinkageAreTheExactMinimumAndMaximum) {
  // (a + b)/2 -/+ |a - b|/2 rounds in float: 3 and 1e-8 would give 0 for the minimum.
  EXPECT_EQ(update_linkage(single_linkage, 0, 3.0f, 1e-8f, 1, 1, 1, 1), 1e-8f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    // Scaling by 2^-30 to 2^30 makes the two values differ by far more than a float's 24 bits of
    // precision, where a sum-and-difference formula loses the smaller one. The checks are exact
    // because a tolerance would hide such rounding.
    const float a = std::ldexp(value(rng), exponent(rng)), b = std::ldexp(value(rng), exponent(rng));
    ASSERT_EQ(update_linkage(single_linkage, 0, a, b, 1, 1, 1, 1), std::min(a, b)) << a << " " << b;
    ASSERT_EQ(update_linkage(complete_linkage, 0, a, b, 1, 1, 1, 1), std::max(a, b)) << a << " " << b;
  }
}

TEST(ClusterEntries, SinglePairHistoryKeepsExactlyTheMergesOfTwoSingleEntries) {
  std::mt19937 rng(23);
  std::normal_distribution<float> coordinate(0.0f, 1.0f);
  const int R = 150;
  std::vector<std::array<float, 2>> points(R);
  for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
  matcls<float> D(R, R);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < i; ++j) {
      const float dx = points[i][0] - points[j][0], dy = points[i][1] - points[j][1];
      D.row[i][j] = dx * dx + dy * dy;
      D.row[j][i] = std::sqrt(D.row[i][j]);
    }
  const vector<int> remaining = all_entries(R);
  for (int rule = 0; rule < 8; ++rule) {
    const History full = history_of(D, remaining, rule);
    // A fresh copy per rule, as D is needed again for the next one.
    matcls<float> work = D;
    std::vector<vector<int>> pairs;
    cluster_entries(work, remaining, rule, -0.25f, pairs, MergeHistory::single_pairs);
    ASSERT_EQ(pairs.size(), full.size());
    std::size_t kept = 0, elements = 0;
    for (std::size_t f = 0; f < full.size(); ++f) {
      // A merged cluster of size 2 can only come from two single entries. Later merges still take
      // a slot, left empty, so index f means the same merge in both histories.
      const std::vector<int> expected = full[f].size() == 2 ? full[f] : std::vector<int>{};
      EXPECT_EQ(as_std(pairs[f]), expected) << "rule " << rule << " merge " << f;
      kept += pairs[f].size == 2;
      elements += static_cast<std::size_t>(pairs[f].size);
    }
    // The first merge always joins two single entries, so zero here would mean that nothing was
    // recorded.
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(elements, 2 * kept);  // no member list beyond the pairs
  }
}

}  // namespace
