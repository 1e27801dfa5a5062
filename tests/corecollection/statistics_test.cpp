/*
 * Checks the trait statistics, the tail probabilities and the comparison of a core with its
 * collection against calculations made here in double precision. The t and F tails are integrated
 * from their densities, so they share nothing with the BETAI routine under test. compare_trait
 * takes the collection's record and size first and the core's after them; its pF decides which t
 * test gives pT, and core_percentages then counts both p-values over the traits. Tolerances allow
 * for float results, while EXPECT_EQ marks values that rounding must not touch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_support.h"
#include "tools/corecollection/statistics.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::ints;
using corecollection_test::matrix_of;

// Simpson's rule over [lo, hi] with an even number of intervals.
template <class F>
double simpson(F f, double lo, double hi, int intervals = 20000) {
  // Inner points weigh 4 at odd and 2 at even places, which needs an even number of intervals.
  // With two intervals on [0, 1] the result is (f(0) + 4 f(0.5) + f(1)) / 6.
  const double h = (hi - lo) / intervals;
  double sum = f(lo) + f(hi);
  for (int i = 1; i < intervals; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(lo + i * h);
  return sum * h / 3.0;
}

// Two-sided tail of Student's t by integrating its density.
double t_two_sided(double t, double df) {
  // The constant is formed from log gammas because the gamma function itself overflows at degrees
  // of freedom such as 3998.
  const double c = std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * M_PI);
  // The density is symmetric, so the area from 0 to |t| is doubled and taken from 1: the sign of t
  // does not matter, and t = 0 gives 1.
  const double centre = simpson([&](double x) { return c * std::pow(1 + x * x / df, -(df + 1) / 2); }, 0, std::fabs(t));
  return 1 - 2 * centre;
}

// Upper tail of F(d1, d2) by integrating its density (d1 >= 2 keeps the density finite at 0).
double f_upper(double F, double d1, double d2) {
  const double log_beta = std::lgamma(d1 / 2) + std::lgamma(d2 / 2) - std::lgamma((d1 + d2) / 2);
  auto density = [&](double x) {
    // The logarithms below have no finite value at x = 0, so the limit of the density is given
    // here: 1 for d1 = 2 and 0 for a larger d1.
    if (x == 0) return d1 == 2 ? 1.0 : 0.0;
    // Summed as logarithms, since powers with d1 = 1999 would overflow a double.
    return std::exp(0.5 * (d1 * std::log(d1 * x) + d2 * std::log(d2) - (d1 + d2) * std::log(d1 * x + d2)) -
                    std::log(x) - log_beta);
  };
  return 1 - simpson(density, 0, F);
}

TEST(TraitStatistics, RecordsFollowTheirFormulas) {
  std::mt19937 rng(3);
  std::normal_distribution<float> value(20.0f, 4.0f);
  std::vector<std::vector<float>> rows(30, std::vector<float>(3));
  for (auto& r : rows)
    for (auto& x : r) x = value(rng);
  const matcls<float> data = matrix_of(rows);
  const auto records = trait_statistics(data);
  ASSERT_EQ(records.size(), 3u);
  for (int t = 0; t < 3; ++t) {
    double sum = 0, lo = rows[0][t], hi = rows[0][t];
    for (auto& r : rows) {
      sum += r[t];
      lo = std::min<double>(lo, r[t]);
      hi = std::max<double>(hi, r[t]);
    }
    const double mean = sum / 30;
    double squares = 0;
    for (auto& r : rows) squares += (r[t] - mean) * (r[t] - mean);
    // The sample variance divides by n - 1 = 29, and the C.V. is a plain ratio, not a percentage.
    const double variance = squares / 29;
    EXPECT_NEAR(records[t].mean, mean, 1e-5 * mean);
    EXPECT_NEAR(records[t].variance, variance, 1e-4 * variance);
    EXPECT_NEAR(records[t].cv, std::sqrt(variance) / mean, 1e-5);
    EXPECT_NEAR(records[t].range, hi - lo, 1e-5);
  }
}

TEST(TraitStatistics, CoreStatisticsUseTheListedRows) {
  const matcls<float> data = matrix_of({{1}, {100}, {3}, {5}});
  // Rows 3, 0 and 2 hold 5, 1 and 3: mean 3, variance (4 + 4 + 0) / 2 = 4 and range 4. Taking in
  // the 100 of row 1 would upset all of them, and the list need not be ascending.
  const auto records = core_statistics(data, ints({3, 0, 2}));
  EXPECT_FLOAT_EQ(records[0].mean, 3.0f);
  EXPECT_FLOAT_EQ(records[0].variance, 4.0f);
  EXPECT_FLOAT_EQ(records[0].range, 4.0f);
  EXPECT_FLOAT_EQ(records[0].cv, 2.0f / 3.0f);
}

TEST(TraitStatistics, AZeroMeanCountsAsOneTenMillionthInTheCv) {
  const auto spread = trait_statistics(matrix_of({{-2}, {0}, {2}}));
  EXPECT_EQ(spread[0].mean, 0.0f);
  EXPECT_FLOAT_EQ(spread[0].variance, 4.0f);
  EXPECT_FLOAT_EQ(spread[0].cv, 2e7f);
  const auto zeros = trait_statistics(matrix_of({{0}, {0}, {0}}));
  EXPECT_EQ(zeros[0].mean, 0.0f);
  EXPECT_EQ(zeros[0].variance, 0.0f);
  // Here the C.V. is 0 / 1e-7 = 0, so a trait of zeros gives no NaN.
  EXPECT_EQ(zeros[0].cv, 0.0f);
  EXPECT_EQ(zeros[0].range, 0.0f);
}

TEST(TraitStatistics, EqualValuesHaveTheirValueAsMeanAndNoVariance) {
  // Float sums of k copies of these values are not k times the value; the spread of the rounding
  // must not count as variance (it would mark a constant trait "S**" against any core).
  struct Case {
    float value;
    int k;
  };
  for (const Case c : {Case{7.3f, 40}, Case{0.1f, 10}, Case{101.8f, 2000}, Case{-3.033f, 3}, Case{0.0f, 5}}) {
    const auto records = trait_statistics(matrix_of(std::vector<std::vector<float>>(c.k, {c.value, 1.0f})));
    // Compared exactly: a mean that is off in its last digit would bring back a small variance in
    // the next line.
    EXPECT_EQ(records[0].mean, c.value) << c.value << " x " << c.k;
    EXPECT_EQ(records[0].variance, 0.0f) << c.value << " x " << c.k;
    EXPECT_EQ(records[0].cv, 0.0f) << c.value << " x " << c.k;
    EXPECT_EQ(records[0].range, 0.0f) << c.value << " x " << c.k;
  }
  // A constant trait of the whole collection against a core of ten of its entries.
  const matcls<float> data = matrix_of(std::vector<std::vector<float>>(40, {7.3f}));
  const TraitTest test = compare_trait(trait_statistics(data)[0], 40, core_statistics(data, ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))[0], 10);
  // With no variance on either side and equal means there is nothing to test, so both p-values are
  // 1.
  EXPECT_EQ(test.pF, 1.0f);
  EXPECT_EQ(test.pT, 1.0f);
}

TEST(TraitStatisticsDeath, FewerThanTwoEntriesHaveNoVariance) {
  // A single entry leaves n - 1 = 0 as divisor, and the program ends with status 1 before
  // dividing.
  EXPECT_EXIT(trait_statistics(matrix_of({{1}})), ::testing::ExitedWithCode(1), "Error:denominator is zero");
}

TEST(Probabilities, EdgeValues) {
  for (float df : {1.0f, 5.0f, 30.0f}) EXPECT_NEAR(t_tail_p(0, df), 1.0f, 1e-6);
  // With equal degrees of freedom F and 1/F have the same distribution, so half of the area lies
  // above 1.
  for (int d : {1, 4, 25, 500}) EXPECT_NEAR(f_tail_p(1, d, d), 0.5f, 1e-5) << d;
  EXPECT_EQ(BETAI(2, 3, 0), 0.0f);
  EXPECT_EQ(BETAI(2, 3, 1), 1.0f);
  EXPECT_NEAR(BETAI(1, 1, 0.3f), 0.3f, 1e-6);  // I_x(1, 1) = x
  // Gamma(5) = 4! = 24 and Gamma(0.5) = sqrt(pi).
  EXPECT_NEAR(log_gamma(5), std::log(24.0), 1e-6);
  EXPECT_NEAR(log_gamma(0.5f), 0.5 * std::log(M_PI), 1e-6);
}

TEST(Probabilities, PublishedCriticalValues) {
  // 2.228139 cuts off 2.5% on each side, so t_tail_p counts both tails; f_tail_p below counts the
  // upper one alone.
  EXPECT_NEAR(t_tail_p(2.228139f, 10), 0.05, 1e-5);
  EXPECT_NEAR(t_tail_p(2.576f, 10000), 0.01, 2e-4);
  EXPECT_NEAR(f_tail_p(3.708265f, 3, 10), 0.05, 1e-5);
  EXPECT_NEAR(f_tail_p(4.0f, 1, 1000), 0.0458, 5e-4);  // t^2 with 1000 df near 2
}

TEST(Probabilities, TAndFTailsAgreeWithTheirDensities) {
  struct TCase { float t, df; };
  // The negative t checks that the sign is ignored, and 120.5 that degrees of freedom need not be
  // whole, as Welch's formula gives them.
  for (const TCase c : {TCase{0.5f, 3}, TCase{-1.7f, 8}, TCase{2.9f, 25}, TCase{1.1f, 3998}, TCase{3.5f, 120.5f}})
    EXPECT_NEAR(t_tail_p(c.t, c.df), t_two_sided(c.t, c.df), 2e-6) << c.t << " " << c.df;
  struct FCase { float F; int d1, d2; };
  for (const FCase c : {FCase{0.7f, 2, 3}, FCase{2.5f, 4, 10}, FCase{1.3f, 9, 30}, FCase{1.1f, 1999, 499}})
    EXPECT_NEAR(f_tail_p(c.F, c.d1, c.d2), f_upper(c.F, c.d1, c.d2), 2e-5) << c.F << " " << c.d1 << " " << c.d2;
}

TEST(ProbabilitiesDeath, XOutsideZeroToOne) {
  // x must lie within 0 to 1, ends included; beyond them the routine ends the program with this
  // message.
  EXPECT_EXIT(BETAI(1, 1, 1.5f), ::testing::ExitedWithCode(1), "Bad x in routine BETAI\nProgram return\n");
}

// Sets mean and variance alone, so tests that use these records must not rely on range or cv.
TraitStatistics stats(float mean, float variance) {
  TraitStatistics s;
  s.mean = mean;
  s.variance = variance;
  return s;
}

TEST(CompareTrait, AConstantCoreAgainstAVariableCollection) {
  const int n = 40, m = 6;
  const TraitTest test = compare_trait(stats(10, 4), n, stats(11, 0), m);
  EXPECT_EQ(test.pF, 0.0f);
  // The core adds no variance, so the standard error comes from the collection: sqrt(4 / 40) =
  // 0.316, t = -3.162 with 39 degrees of freedom.
  const double t = (10.0 - 11.0) / std::sqrt(4.0 / n);
  EXPECT_NEAR(test.pT, t_two_sided(t, n - 1), 1e-5);
}

TEST(CompareTrait, UnequalVariancesUseWelchDegreesOfFreedom) {
  const int n = 50, m = 10;
  const double vi = 100, vc = 1, mi = 5, mc = 2;
  const TraitTest test = compare_trait(stats(5, 100), n, stats(2, 1), m);
  EXPECT_NEAR(test.pF, f_upper(vi / vc, n - 1, m - 1), 1e-6);
  // Makes sure that the example really takes the branch for unequal variances, which starts below
  // 0.025.
  ASSERT_LT(test.pF, 0.025f);
  const double a = vi / n, b = vc / m;
  // With a = 2 and b = 0.1 this is 4.41 / (4 / 49 + 0.01 / 9) = 53.3, and t = 3 / sqrt(2.1) =
  // 2.07.
  const double df = (a + b) * (a + b) / (a * a / (n - 1) + b * b / (m - 1));
  const double t = (mi - mc) / std::sqrt(a + b);
  EXPECT_NEAR(test.pT, t_two_sided(t, df), 1e-5);
}

TEST(CompareTrait, SimilarVariancesUseThePooledTTest) {
  const int n = 20, m = 8;
  const double vi = 4, vc = 5, mi = 10, mc = 11;
  const TraitTest test = compare_trait(stats(10, 4), n, stats(11, 5), m);
  // The larger variance goes on top with its own degrees of freedom first: here the core's, 5 / 4
  // = 1.25 with 7 and 19.
  EXPECT_NEAR(test.pF, f_upper(vc / vi, m - 1, n - 1), 1e-5);
  ASSERT_GE(test.pF, 0.025f);
  // The pooled variance is (19 x 4 + 7 x 5) / 26 = 4.269.
  const double sp = std::sqrt(((n - 1) * vi + (m - 1) * vc) / (n + m - 2));
  const double t = (mi - mc) / (sp * std::sqrt(1.0 / n + 1.0 / m));
  EXPECT_NEAR(test.pT, t_two_sided(t, n + m - 2), 1e-5);
}

TEST(CompareTrait, EqualMeansAndConstantTraits) {
  const TraitTest same = compare_trait(stats(7, 3), 30, stats(7, 3.2f), 10);
  EXPECT_EQ(same.pT, 1.0f);
  const TraitTest constant = compare_trait(stats(0.1f, 0), 30, stats(0.1f, 0), 10);
  EXPECT_EQ(constant.pF, 1.0f);
  EXPECT_EQ(constant.pT, 1.0f);
  // Float sums of a constant trait may give means that differ in the last digit.
  const TraitTest rounded = compare_trait(stats(0.1f, 0), 30, stats(std::nextafter(0.1f, 1.0f), 0), 10);
  // With both variances 0 any difference would give an infinite t, so means one float step apart
  // must count as equal.
  EXPECT_EQ(rounded.pT, 1.0f);
}

TEST(CompareTrait, SignificanceMarks) {
  EXPECT_EQ(significance_mark(0.0099f), "S**");
  // The limits are strict: 0.01 itself no longer earns S**, nor 0.05 an S*.
  EXPECT_EQ(significance_mark(0.01f), "S*");
  EXPECT_EQ(significance_mark(0.0499f), "S*");
  EXPECT_EQ(significance_mark(0.05f), "NS");
}

TEST(CorePercentages, CountsAndRatiosOverTheTraits) {
  std::vector<TraitStatistics> whole(4), core(4);
  whole[0].range = 10; core[0].range = 5;  whole[0].cv = 0.5f; core[0].cv = 0.5f;
  whole[1].range = 4;  core[1].range = 4;  whole[1].cv = 0.2f; core[1].cv = 0.3f;
  whole[2].range = 0;  core[2].range = 0;  whole[2].cv = 0;    core[2].cv = 0;  // constant trait
  whole[3].range = 8;  core[3].range = 6;  whole[3].cv = 1;    core[3].cv = 1;
  // Each pair is {pT, pF}, in that order. Trait 3 puts pF exactly on the limit of 0.025, which
  // does not count.
  std::vector<TraitTest> tests = {{0.01f, 0.5f}, {0.2f, 0.02f}, {1, 1}, {0.049f, 0.025f}};
  const CorePercentages p = core_percentages(whole, core, tests);
  EXPECT_FLOAT_EQ(p.mean_difference, 50.0f);      // pT < 0.05: traits 0 and 3
  EXPECT_FLOAT_EQ(p.variance_difference, 25.0f);  // pF < 0.025: trait 1 only
  // The constant trait has no ratio, so the divisor is 3, where the two counts above divide by all
  // 4 traits. The ranges give 75 and the C.V.s 116.67: a core may vary more than its collection.
  EXPECT_NEAR(p.range_coincidence, 100.0 * (0.5 + 1 + 0.75) / 3, 1e-4);
  EXPECT_NEAR(p.cv_change, 100.0 * (1 + 1.5 + 1) / 3, 1e-4);
}

TEST(CorePercentages, EveryTraitConstantKeepsEverything) {
  // Relies on new records having range and cv 0. No trait is left to average, and 100 is reported
  // in place of 0 / 0.
  std::vector<TraitStatistics> whole(2), core(2);
  const CorePercentages p = core_percentages(whole, core, {{1, 1}, {1, 1}});
  EXPECT_EQ(p.range_coincidence, 100.0f);
  EXPECT_EQ(p.cv_change, 100.0f);
}

}  // namespace
