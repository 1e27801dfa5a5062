// The frame of trial_single and trial_weighted: parameters, design, trait names and values, the
// report, the contrast coefficients, the means with standard errors, letter groups and contrasts
// of the fixed factors, and the stability analysis over the environments.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyses/trial/fixed_design.h"
#include "platform/language.h"
#include "platform/output.h"

namespace verdane::trial {

struct FixedTrialRun {
  int language = 0;
  int ck = 0;  // line 2 of the parameter file
  int K = 0;   // line 3: contrasts
  std::string parameter_path, data_path, design_path, trait_path, report_path;
  TrialDesign design;
  std::vector<std::string> trait_names;
  std::vector<std::vector<float>> traits;  // traits[t][1..N]
  // The same in double: the data file's values as read where the trait file holds them (as 4-byte
  // floats), else the trait file's; values[t][1..N].
  std::vector<std::vector<double>> values;
  // Per trait, the step of values[t] (analysis::decimal_step of the data file's text where the values
  // are its own, else analysis::printed_step).
  std::vector<double> steps;
  // Per trait, whether values[t] vary beyond the fixed effects and the blocks (analysis::
  // rules_about_fixed_fit to the step of its digits); a trait that does not is not analysed.
  std::vector<char> varying;
  std::unique_ptr<OutputFile> report;
  std::chrono::steady_clock::time_point started;
  std::vector<std::vector<float>> contrasts;  // [1..K][1..G], rescaled

  std::string_view tr(const Text& text) const { return verdane::tr(text, language); }
  [[gnu::format(printf, 2, 3)]] void out(const char* format, ...);
};

// Language, parameters, design, trait names and values; the report path with `extension`.
FixedTrialRun start_fixed_trial(const char* program, int argc, char** argv, const char* extension);

// Opens the report and writes the header of both programs; with `check_percentages` (the CK
// transformation) it names the check variety by its code.
void write_fixed_header(FixedTrialRun& run, bool check_percentages);

// Closing lines: time used, commit, the completion lines; returns 0.
int finish_fixed_trial(FixedTrialRun& run);

// The trait as a percentage of the check variety's mean (the last variety, the one with the highest
// code), [1..N]; a check variety without observations or with a sum of 0 stops the program naming
// the trait and the variety's code.
std::vector<double> check_percentage(const FixedTrialRun& run, int t);

// Whether trait t is analysed: when it does not vary, says so on standard error and in the report
// (after its heading) and returns false.
bool fixed_trait_analysed(FixedTrialRun& run, int t);

// Contrast entry, steps 1-2 (before the set-up) and 3-5 (after it).
void announce_contrasts(const FixedTrialRun& run);
void read_contrasts(FixedTrialRun& run);

// The variance of x'y under the fitted model; x[1..N] a coefficient vector, xx = x'x.
using VarianceForm = std::function<double(const std::vector<double>& x, double xx)>;

// Sum over the random components f of weights[f] * s_f(x) + weights[ml] * xx, with s_f(x) the sum
// over f's columns of (sum of x over the column's observations)^2.
double variance_form(const TrialDesign& d, const std::vector<double>& weights, const std::vector<double>& x, double xx);

struct MeansRules {
  bool weighted = false;  // the combined-mean line and the "Cont." label
};

// Means, ranked letter groups and (variety factor) contrasts of fixed factor k of y.
void write_trial_means(FixedTrialRun& run, const std::vector<double>& y, int k, const VarianceForm& form,
                       const MeansRules& rules);

// The 0.95 interval of a correlation r with standard error se: Fisher's z = atanh(r) +- 1.96 se / (1 - r^2)
// (the S.E. carried to the z scale), taken back by tanh, so that it lies within -1 and 1 and is wider
// on the side away from the nearer bound. With se 0 or |r| = 1 it is r itself.
std::pair<double, double> correlation_interval(double r, double se);

// The stability section of y (regression of the varieties' environment means on the environment
// index, jackknifed over the environments), in double. `resolution` is y's (analysis::
// trait_resolution): a spread of the index, or of a variety's cell means, whose mean square is at or
// below it is rounding, not a spread: a regression on such an index is not estimable, and a variety
// whose cell means spread no more has slope 0 and no correlation.
void write_stability_analysis(FixedTrialRun& run, const std::vector<double>& y, bool weighted, double resolution);

// Heap sort of a[1..n] ascending with b moved along (the order of ties follows the sort's steps);
// for float and double tables.
template <class Value>
void sort_with_index(int n, std::vector<Value>& a, std::vector<int>& b);

// Letter groups of the sorted positions 1..n at the threshold; table[r][c] the group number
// (0 none); returns the number of columns to print.
int assign_letter_groups(int n, const std::function<double(int, int)>& z, double threshold,
                         std::vector<std::vector<int>>& table);

// The letters of group g: "a".."z", then "aa", "ab", ... (upper case with 'A').
std::string group_letters(int g, char first);

}  // namespace verdane::trial
