// Tail probabilities of the F and t distributions by the finite series, and the significance
// marks of the reports.
#pragma once

#include <functional>
#include <string_view>

#include "mixedmodel/profile.h"
#include "platform/output.h"

namespace verdane {

// A p-value, or "not testable" when the degrees of freedom are below 1 or the statistic is not
// finite: such a test has no p-value and no mark.
struct PValue {
  double value = 0.0;
  bool testable = false;

  static PValue of(double p) { return {p, true}; }
  static PValue not_testable() { return {0.0, false}; }
};

// P(F(m, n) > f) with x = n / (n + m f); n, m >= 1 and 0 <= x <= 1, else not testable. The
// finite series gives the value; where it falls below 1e-4 (the far tail, where its terms cancel)
// the regularized incomplete beta I_x(n/2, m/2) gives it instead. Always within [0, 1].
PValue tf_probability(int n, int m, double x);
// The finite series alone (may lose every digit, or turn negative, in the far tail).
double tf_series(int n, int m, double x);
// The regularized incomplete beta function I_x(a, b), a, b > 0 (0 for x <= 0, 1 for x >= 1).
double regularized_beta(double x, double a, double b);

// A bracket [lo, hi] of the root of a rising function f, given f(lo) <= 0 < f(hi), narrowed by regula
// falsi in the Illinois form (halving where an end's value is at +-1e299 or beyond, which stands for
// a value out of reach) until it is at most `width` wide.
struct Bracket {
  double lo, hi;
};
Bracket rising_root(const std::function<double(double)>& f, Bracket b, double flo, double fhi, double width);

// The points of F(a, b) whose upper tail (f_upper_point) or lower tail (f_lower_point) is alpha,
// 0 < alpha < 1, a, b > 0; b infinite gives the points of chi-square(a) / a. Each tail is read on its
// own side, so a point keeps its relative accuracy however small alpha is (down to about 1e-300).
double f_upper_point(double alpha, double a, double b);
double f_lower_point(double alpha, double a, double b);

// P(T(df) > t); df >= 1 and t finite, else not testable.
PValue one_tail_t_pvalue(int df, double t);
// P(|T(df)| > |t|) = twice the one-tailed value of |t|.
PValue two_tail_t_pvalue(int df, double t);

enum class Significance { not_testable, none, plus, star, double_star };

// p > 0.10: none; 0.05 < p <= 0.10: plus; 0.01 < p <= 0.05: star; p <= 0.01: double_star.
Significance significance_of(PValue p);

// The mark text with its trailing comma (print_significance) and the mark ending the line
// (print_significance_line), in the program's spelling.
std::string_view significance_mark(MarkSet set, Significance s);
std::string_view significance_line_mark(LineMarkSet set, Significance s);

// Write the mark to the report; the profile picks the spelling. A test that is not testable
// writes the set's "not testable" text (" NT" in the place of the mark), never a mark.
void print_significance(OutputFile& report, const Profile& profile, PValue p);
void print_significance_line(OutputFile& report, const Profile& profile, PValue p);

}  // namespace verdane
