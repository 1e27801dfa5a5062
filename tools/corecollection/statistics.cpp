/*
 * Computes mean, variance, range and C.V. per trait, tests the core against the whole collection
 * and condenses the outcome into percentages. The same column routine serves both sides, so their
 * records are directly comparable. compare_trait turns two records into an F and a t probability;
 * both go through BETAI, which rests on log_gamma and the continued fraction in BETACF.
 * core_percentages then expects the two sets of records and the tests in the same trait order.
 */
#include "tools/corecollection/statistics.h"

#include <cmath>

#include "platform/fail.h"
#include "tools/corecollection/texts.h"

namespace verdane::corecollection {

TraitStatistics column_statistics(const matcls<float>& data, int trait, const int* rows, int k) {
  auto value = [&](int i) { return data.row[rows ? rows[i] : i][trait]; };
  TraitStatistics s;
  float sum = 0;
  for (int i = 0; i < k; ++i) sum += value(i);
  // Checked before the division; with k = 0 the loop above has read nothing.
  if (k == 0) vector<float>::vector_error("Error:denominator is zero");
  s.mean = sum / static_cast<float>(k);
  float squares = 0;
  for (int i = 0; i < k; ++i) {
    const float deviation = value(i) - s.mean;
    squares += deviation * deviation;
  }
  if (k - 1 == 0) vector<float>::vector_error("Error:denominator is zero");
  s.variance = squares / static_cast<float>(k - 1);
  float smallest = value(0), largest = value(0);
  for (int i = 1; i < k; ++i) {
    if (value(i) < smallest) smallest = value(i);
    if (value(i) > largest) largest = value(i);
  }
  s.range = largest - smallest;
  if (s.range == 0.0f) {
    // Equal values: the float sum of k copies of 7.3 is not 7.3 k, and the rounding would leave
    // a variance of 1e-13 that the tests, the C.V. and the standardisation take for spread.
    s.mean = smallest;
    s.variance = 0;
  }
  // Must follow the correction for equal values, so that the C.V. uses the corrected mean and
  // variance. With mean 0 and variance 4 it becomes 2 / 1e-7 = 2e7, and a negative mean gives a
  // negative C.V.
  const float divisor = s.mean == 0.0f ? 1e-7f : s.mean;
  s.cv = std::sqrt(s.variance) / divisor;
  return s;
}

std::vector<TraitStatistics> trait_statistics(const matcls<float>& data) {
  std::vector<TraitStatistics> records;
  for (int t = 0; t < data.cols; ++t) records.push_back(column_statistics(data, t, nullptr, data.rows));
  return records;
}

std::vector<TraitStatistics> core_statistics(const matcls<float>& data, const vector<int>& core) {
  // column_statistics indexes the rows directly without a check, so bad entry numbers have to be
  // stopped here.
  for (int i = 0; i < core.size; ++i)
    if (core.data[i] < 0 || core.data[i] >= data.rows)
      vector<int>::vector_error("program stoped in function operator()(int)");
  std::vector<TraitStatistics> records;
  for (int t = 0; t < data.cols; ++t) records.push_back(column_statistics(data, t, core.data, core.size));
  return records;
}

// Lanczos approximation of ln Gamma for positive arguments. The constant 2.50662827465 is the
// square root of 2 pi.
double log_gamma(double xx) {
  static const double c[6] = {76.18009173, -86.50532033, 24.01409822,
                              -1.231739516, 0.120858003e-2, -0.536382e-5};
  double x = xx - 1.0;
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double ser = 1.0;
  for (int j = 0; j < 6; ++j) {
    x += 1.0;
    ser += c[j] / x;
  }
  return -tmp + std::log(2.50662827465 * ser);
}

// The continued fraction converges in O(sqrt(max(a, b))) terms; the cap leaves room for
// collections of many thousand entries.
constexpr int betacf_max_terms = 10000;

double BETACF(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double am = 1.0, bm = 1.0, az = 1.0;
  double bz = 1.0 - qab * x / qap;
  for (int m = 1; m <= betacf_max_terms; ++m) {
    const double em = m, tem = em + em;
    double d = em * (b - em) * x / ((qam + tem) * (a + tem));
    const double ap = az + d * am;
    const double bp = bz + d * bm;
    d = -(a + em) * (qab + em) * x / ((qap + tem) * (a + tem));
    const double app = ap + d * az;
    const double bpp = bp + d * bz;
    const double aold = az;
    // Dividing by bpp rescales the terms so that bz is 1 again, which keeps numerators and
    // denominators from growing out of range. The value of the fraction is unaffected, and az can
    // be compared directly with the previous round.
    am = ap / bpp;
    bm = bp / bpp;
    az = app / bpp;
    bz = 1.0;
    if (std::fabs(az - aold) < 3.0e-7 * std::fabs(az)) return az;
  }
  fail("a or b too big, or ITMAX too small in BETACF\nProgram is return");
}

double BETAI(double a, double b, double x) {
  // Written as a negated range test so that a NaN, for which every comparison is false, also ends
  // the run.
  if (!(x >= 0.0 && x <= 1.0)) fail("Bad x in routine BETAI\nProgram return");
  double bt = 0.0;
  if (x != 0.0 && x != 1.0)
    bt = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) + b * std::log(1.0 - x));
  // The fraction converges quickly only for x below this bound. Above it the symmetry I_x(a, b) =
  // 1 - I_(1-x)(b, a) moves the argument to the fast side. At x = 0 and x = 1, bt is 0 and the
  // results are exactly 0 and 1.
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * BETACF(a, b, x) / a;
  return 1.0 - bt * BETACF(b, a, 1.0 - x) / b;
}

float t_tail_p(float t, float df) {
  // t enters only as its square, so the sign has no effect. t = 0 gives x = 1 and probability 1; t
  // = 2.228 with 10 degrees of freedom gives x of about 0.668 and a probability of about 0.05.
  const double x = static_cast<double>(df) / (static_cast<double>(df) + static_cast<double>(t) * t);
  return static_cast<float>(BETAI(0.5 * df, 0.5, x));
}

float f_tail_p(float F, int df1, int df2) {
  const double x = static_cast<double>(df2) / (static_cast<double>(df2) + static_cast<double>(df1) * F);
  return static_cast<float>(BETAI(0.5 * df2, 0.5 * df1, x));
}

TraitTest compare_trait(const TraitStatistics& whole, int n, const TraitStatistics& core, int m) {
  const float vi = whole.variance, vc = core.variance, mi = whole.mean, mc = core.mean;
  const float fn = static_cast<float>(n), fm = static_cast<float>(m);
  TraitTest test;
  // The larger variance goes on top and its degrees of freedom come first, so F is at least 1 and
  // only the upper tail is needed. The limit 0.025 on that one tail corresponds to a two-sided
  // test at 5 %.
  if (vi > vc)
    test.pF = vc == 0.0f ? 0.0f : f_tail_p(vi / vc, n - 1, m - 1);
  else
    test.pF = vi == 0.0f ? 1.0f : f_tail_p(vc / vi, m - 1, n - 1);

  if (test.pF < 0.025f) {  // unequal variances
    const float t = (mi - mc) / std::sqrt(vi / fn + vc / fm);
    if (vc == 0.0f) {
      test.pT = t_tail_p(t, fn - 1.0f);
    } else {
      const float r = vi / vc;
      const float top = r / fn + 1.0f / fm;
      // Welch's degrees of freedom, with both variances divided by vc. For r = 5 and n = m = 10,
      // top is 0.6 and df = 0.36 / (0.25 / 9 + 0.01 / 9), about 12.5 instead of the pooled 18.
      const float df = top * top / ((r / fn) * (r / fn) / (fn - 1.0f) + 1.0f / (fm * fm * (fm - 1.0f)));
      test.pT = t_tail_p(t, df);
    }
  } else if (mi == mc) {
    test.pT = 1.0f;
  } else {  // pooled variance
    // Each variance is weighted by its degrees of freedom: with n = 11, m = 6 and variances 4 and
    // 2, the pooled variance is (40 + 10) / 15, about 3.33.
    const float sp = std::sqrt(((fn - 1.0f) * vi + (fm - 1.0f) * vc) / (fn + fm - 2.0f));
    if (sp == 0.0f) {
      // Both variances 0: the trait is constant, the means differ only by rounding.
      test.pT = 1.0f;
    } else {
      const float t = (mi - mc) / (sp * std::sqrt(1.0f / fn + 1.0f / fm));
      test.pT = t_tail_p(t, fn + fm - 2.0f);
    }
  }
  return test;
}

std::string_view significance_mark(float p) {
  if (p < 0.01f) return texts::mark_1pct;
  if (p < 0.05f) return texts::mark_5pct;
  return texts::mark_none;
}

CorePercentages core_percentages(const std::vector<TraitStatistics>& whole,
                                 const std::vector<TraitStatistics>& core,
                                 const std::vector<TraitTest>& tests) {
  CorePercentages p;
  const std::size_t traits = whole.size();
  if (traits == 0) return p;
  float mean_count = 0, variance_count = 0, range_sum = 0, range_count = 0, cv_sum = 0, cv_count = 0;
  for (std::size_t t = 0; t < traits; ++t) {
    if (tests[t].pT < 0.05f) mean_count += 1.0f;
    if (tests[t].pF < 0.025f) variance_count += 1.0f;
    // Constant traits are left out of both the sum and the divisor, since their ratio is
    // undefined. Core ranges of 8 and 9 against whole ranges of 10 and 10 give 85 %.
    if (whole[t].range != 0.0f) {
      range_sum += core[t].range / whole[t].range;
      range_count += 1.0f;
    }
    if (whole[t].cv != 0.0f) {
      cv_sum += core[t].cv / whole[t].cv;
      cv_count += 1.0f;
    }
  }
  const float count = static_cast<float>(traits);
  p.mean_difference = 100.0f * mean_count / count;
  p.variance_difference = 100.0f * variance_count / count;
  // A trait constant over the whole collection is constant over the core too: when every trait
  // is, the core keeps every range and every C.V. exactly.
  p.range_coincidence = range_count == 0.0f ? 100.0f : 100.0f * range_sum / range_count;
  p.cv_change = cv_count == 0.0f ? 100.0f : 100.0f * cv_sum / cv_count;
  return p;
}

}  // namespace verdane::corecollection
