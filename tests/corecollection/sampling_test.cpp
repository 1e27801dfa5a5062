/*
 * Checks the random generator, the sort and the sampling methods by working out their results from
 * the same seeds. TextbookGenerator is a second implementation the real generator must match draw
 * for draw; first_draws then repeats the draws of a run seeded with -8, from which the tests
 * predict the entries that are dropped. build wraps construct_core and supplies the
 * whole-collection statistics. Runs get a new SamplingState because the predictions assume a
 * generator at its start, and where ties may be broken by the clock the tests set clock_seconds to
 * a fixed value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "test_support.h"
#include "tools/corecollection/sampling.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::as_std;
using corecollection_test::ints;
using corecollection_test::matrix_of;

// The subtractive generator as usually printed (1-based table, long arithmetic).
class TextbookGenerator {
 public:
  // A negative idum rebuilds the table, and so does the first call whatever the sign. The largest
  // mj, 999999999, becomes 1.0f after float rounding, which is why the range checks below accept 1
  // itself.
  double next(long& idum) {
    const long MBIG = 1000000000, MSEED = 161803398;
    if (idum < 0 || iff == 0) {
      iff = 1;
      long mj = MSEED - (idum < 0 ? -idum : idum);
      mj %= MBIG;
      ma[55] = mj;
      long mk = 1;
      for (int i = 1; i <= 54; i++) {
        // 21 and 55 share no factor, so ii takes each value from 1 to 54 once; slot 55 was filled
        // before the loop.
        const int ii = (21 * i) % 55;
        ma[ii] = mk;
        mk = mj - mk;
        if (mk < 0) mk += MBIG;
        mj = ma[ii];
      }
      for (int k = 1; k <= 4; k++)
        for (int i = 1; i <= 55; i++) {
          // Slot i loses the value 31 places further round the table: slot 1 that of slot 32, slot
          // 25 that of slot 1.
          ma[i] -= ma[1 + (i + 30) % 55];
          if (ma[i] < 0) ma[i] += MBIG;
        }
      inext = 0;
      // Both indices step before use, so the first draw is ma[1] - ma[32]; the gap of 31 survives
      // the wrap from 55 to 1.
      inextp = 31;
      idum = 1;
    }
    if (++inext == 56) inext = 1;
    if (++inextp == 56) inextp = 1;
    long mj = ma[inext] - ma[inextp];
    if (mj < 0) mj += MBIG;
    // The difference replaces the slot just used, so later passes over the table give new numbers.
    ma[inext] = mj;
    return static_cast<float>(mj) * 1e-9f;
  }

 private:
  long ma[56] = {};
  int inext = 0, inextp = 0, iff = 0;
};

TEST(SubtractiveRandom, FollowsTheTextbookSequence) {
  for (int start : {-8, -1, 12345}) {
    SubtractiveRandom generator;
    TextbookGenerator textbook;
    int seed = start;
    long idum = start;
    for (int i = 0; i < 300; ++i) {
      const float u = generator.subtractive_random(seed);
      EXPECT_EQ(u, static_cast<float>(textbook.next(idum))) << start << " draw " << i;
      EXPECT_GE(u, 0.0f);
      EXPECT_LE(u, 1.0f);
    }
    // The rebuild leaves 1 in the caller's variable. Without that, a negative seed would restart
    // the table at each draw and repeat one number.
    EXPECT_EQ(seed, 1);
  }
}

TEST(SubtractiveRandom, ANonNegativeSeedContinuesAndANegativeOneRestarts) {
  SubtractiveRandom a, b;
  int seed_a = -8, seed_b = -8;
  const float first = a.subtractive_random(seed_a);
  b.subtractive_random(seed_b);
  int other = 999;  // a positive seed does not rebuild an existing table
  // Both generators have made one draw from -8, so their second draws must agree although a is
  // given 999.
  EXPECT_EQ(a.subtractive_random(other), b.subtractive_random(seed_b));
  int again = -8;
  EXPECT_EQ(a.subtractive_random(again), first);
}

TEST(SubtractiveRandom, ClockSeedsStayInRange) {
  SubtractiveRandom generator;
  // The seed is subtracted from 161803398, so this one starts the table from a negative number,
  // and the draws must still lie between 0 and 1.
  int seed = 1765000000;  // larger than MSEED, as every calendar time is
  for (int i = 0; i < 1000; ++i) {
    const float u = generator.subtractive_random(seed);
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
}

TEST(ShellSort, SortsAscending) {
  std::mt19937 rng(2);
  for (int k : {0, 1, 2, 3, 8, 13, 100}) {
    vector<int> v(k);
    for (int i = 0; i < k; ++i) v(i) = static_cast<int>(rng() % 50);
    // Copied before shell_sort changes v in place. Values below 50 make duplicates certain for k =
    // 100, and k = 0 and 1 leave nothing to sort.
    std::vector<int> expected = as_std(v);
    std::sort(expected.begin(), expected.end());
    shell_sort(v);
    EXPECT_EQ(as_std(v), expected) << k;
  }
}

std::vector<TraitStatistics> whole_of(const matcls<float>& data) { return trait_statistics(data); }

// The statistics come from the very matrix that is sampled, so the two cannot disagree.
vector<int> build(SamplingState& state, int method, float proportion, const matcls<float>& data, int rule = 0,
                  int distance = 0, float beta = -0.25f) {
  return construct_core(state, method, proportion, data, whole_of(data), rule, distance, beta);
}

// Draws of a fresh run's generator (seed -8).
std::vector<float> first_draws(int count) {
  // The first draw sets seed to 1, so the loop walks along one sequence instead of restarting it.
  SubtractiveRandom generator;
  int seed = -8;
  std::vector<float> u;
  for (int i = 0; i < count; ++i) u.push_back(generator.subtractive_random(seed));
  return u;
}

TEST(CompleteRandomSampling, DrawsDistinctEntriesAndListsThemAscending) {
  const matcls<float> data = matrix_of({{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}});
  SamplingState state;
  const std::vector<int> core = as_std(build(state, complete_random_method, 0.5f, data));
  std::vector<int> expected;
  for (float u : first_draws(100)) {
    // A draw of 0.37 names entry 3. A draw that names an entry already taken is passed over, so
    // five entries may need more than five draws.
    const int entry = static_cast<int>(u * 10.0f);
    if (std::find(expected.begin(), expected.end(), entry) == expected.end()) expected.push_back(entry);
    if (expected.size() == 5) break;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(core, expected);

  SamplingState fresh;
  EXPECT_EQ(as_std(build(fresh, complete_random_method, 1.0f, data)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Four pairs far apart: 0 / 0.1, 10 / 10.2, 20 / 20.3, 30 / 30.4. The pairs join in that order,
// so keeping half of the entries drops one member of each.
const matcls<float> four_pairs = matrix_of({{0}, {0.1f}, {10}, {10.2f}, {20}, {20.3f}, {30}, {30.4f}});

TEST(RandomSampling, DropsOneMemberOfEachPairByTheSeededDraws) {
  std::vector<int> expected;
  const std::vector<float> u = first_draws(4);
  // The pairs join in order of their gaps, so draw number pair decides that pair: above 0.5 the
  // first member stays, otherwise the second. The pairs lie so far apart that the linkage rule
  // makes no difference.
  for (int pair = 0; pair < 4; ++pair) expected.push_back(2 * pair + (u[pair] > 0.5f ? 0 : 1));
  for (int rule = 0; rule < 8; ++rule) {
    SamplingState state;
    EXPECT_EQ(as_std(build(state, random_sampling_method, 0.5f, four_pairs, rule)), expected) << rule;
  }
}

TEST(DeviationSampling, KeepsTheMemberFartherFromTheMeans) {
  // Mean 15.125: 0, 10, 20.3 and 30.4 lie farther from it than their partners.
  for (int distance : {0, 1}) {
    SamplingState state;
    // In the pair 20 and 20.3 the distances to the mean are 4.875 and 5.175, so entry 5 stays. No
    // pair ties; the fixed clock keeps the time of day out of the test.
    state.clock_seconds = [] { return 0; };
    EXPECT_EQ(as_std(build(state, deviation_sampling_method, 0.5f, four_pairs, 0, distance)),
              (std::vector<int>{0, 2, 5, 7}));
  }
}

TEST(DeviationSampling, TiesAreBrokenByTheClockSeed) {
  // -0.5 and 0.5 join first and lie equally far from the mean 0.
  const matcls<float> data = matrix_of({{-0.5f}, {0.5f}, {-10}, {10}});
  for (int clock : {12345, 777, 4242}) {
    SubtractiveRandom generator;
    int seed = clock;
    // As in random sampling, a draw above 0.5 drops the second member. The target is 4 x 0.75 = 3,
    // so this one join settles the result.
    const int dropped = generator.subtractive_random(seed) > 0.5f ? 1 : 0;
    std::vector<int> expected = {0, 1, 2, 3};
    expected.erase(expected.begin() + dropped);
    SamplingState state;
    state.clock_seconds = [clock] { return clock; };
    EXPECT_EQ(as_std(build(state, deviation_sampling_method, 0.75f, data)), expected) << clock;
  }
}

TEST(DeviationSampling, ATraitOfZeroVarianceAddsNothing) {
  const matcls<float> data = matrix_of({{1, 5}, {3, 5}, {4, 5}});
  const auto whole = whole_of(data);
  // Trait 2 would add 0 / 0 and is left out. Trait 1 has mean 8/3 and variance 7/3, so entry 0
  // gives 2.7778 / 2.3333 = 1.1905.
  EXPECT_FLOAT_EQ(deviation_sum(data, whole, 0), (1 - 8.0f / 3) * (1 - 8.0f / 3) / whole[0].variance);
}

// Entry 0 is the largest of trait 1 and the smallest of trait 2; entry 1 the largest of trait 2,
// entry 2 the smallest of trait 1. Entries 3 and 4 lie close together, 5 apart.
const matcls<float> extremes = matrix_of({{9, 0}, {5, 9}, {0, 5}, {4, 4}, {4.1f, 4.1f}, {2, 7}});

TEST(PreferredSampling, AFewReservedEntriesAreDroppedAtRandom) {
  // Reserved: 0, 1, 2 (entry 0 once). Target trunc(6 x 0.34) = 2: one reserved entry goes.
  std::vector<int> expected = {0, 1, 2};
  // The draw times 3 is a position among the three reserved entries; a draw of 0.5 would drop
  // entry 1.
  for (float u : first_draws(1)) expected.erase(expected.begin() + static_cast<int>(u * 3.0f));
  SamplingState state;
  EXPECT_EQ(as_std(build(state, preferred_sampling_method, 0.34f, extremes)), expected);
}

TEST(PreferredSampling, TheReservedEntriesComeFirstThenTheSampledOnes) {
  // Target 5: the reserved 0, 1, 2, then two of 3, 4, 5; the pair 3, 4 joins first.
  const float u = first_draws(1)[0];
  // Three places are reserved, so one of the other three entries must go. No draw was spent on the
  // reserved ones, so the first draw decides between 3 and 4.
  const std::vector<int> expected = {0, 1, 2, u > 0.5f ? 3 : 4, 5};
  SamplingState state;
  EXPECT_EQ(as_std(build(state, preferred_sampling_method, 0.84f, extremes)), expected);
}

TEST(PreferredSampling, AllEntriesWhenTheTargetIsTheWholeCollection) {
  // One entry is left after the reserved ones: no clustering pass is needed.
  const matcls<float> five = matrix_of({{9, 0}, {5, 9}, {0, 5}, {4, 4}, {2, 7}});
  SamplingState state;
  // The target of 5 takes entries 3 and 4 beside the three reserved ones, so nothing is dropped.
  EXPECT_EQ(as_std(build(state, preferred_sampling_method, 1.0f, five)), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(StepwiseSampling, ManyPassesEndAtTheTargetAndRepeat) {
  std::mt19937 rng(5);
  std::normal_distribution<float> value(0, 1);
  std::vector<std::vector<float>> rows(100, std::vector<float>(3));
  for (auto& r : rows)
    for (auto& x : r) x = value(rng);
  const matcls<float> data = matrix_of(rows);
  for (int method : {0, 1, 2})
    for (int rule = 0; rule < 8; ++rule)
      for (int distance : {0, 1}) {
        // Two states with the same clock must give the same core. Going from 100 entries to 25
        // takes more than one pass, since dropping one member of each pair at most halves the
        // collection.
        SamplingState first, second;
        first.clock_seconds = second.clock_seconds = [] { return 99; };
        const std::vector<int> a = as_std(build(first, method, 0.25f, data, rule, distance, -0.5f));
        const std::vector<int> b = as_std(build(second, method, 0.25f, data, rule, distance, -0.5f));
        ASSERT_EQ(a.size(), 25u);
        // The set holds 25 entries only if none was chosen twice.
        EXPECT_EQ(std::set<int>(a.begin(), a.end()).size(), 25u);
        for (int e : a) EXPECT_TRUE(e >= 0 && e < 100);
        EXPECT_EQ(a, b) << method << " " << rule << " " << distance;
        // Preferred sampling lists its reserved entries first, so its list need not be ascending.
        if (method != preferred_sampling_method) {
          EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
        }
      }
}

TEST(StepwiseSampling, AWholeCollectionTargetKeepsEveryEntry) {
  for (int method : {0, 2}) {
    SamplingState state;
    EXPECT_EQ(as_std(build(state, method, 1.0f, four_pairs)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(ConstructCoreDeath, ATargetBelowTwoEnds) {
  SamplingState state;
  // trunc(8 x 0.1) = 0 is below two entries, so the run must end with status 1 instead of
  // returning an empty core. EXPECT_EXIT makes the call in a child process, so the test program
  // itself goes on.
  EXPECT_EXIT(build(state, 0, 0.1f, four_pairs), ::testing::ExitedWithCode(1), "core size");
}

}  // namespace
