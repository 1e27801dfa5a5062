/*
 * Carries a fixed-variety trial program from start to finish around one FixedTrialRun. The start
 * reads parameters, design and traits into it; the header step then opens the report, so it must
 * come before anything that writes there, and the finish commits it. The sections on means,
 * contrasts and stability work on records numbered from 1. Variances of linear combinations of
 * records come from a quadratic form over the random components, and the letter groups of the
 * means build on those variances through a sort and a table.
 */
#include "analyses/trial/fixed_frame.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "analyses/common/column_estimation.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::trial {

using analysis::fail_text;
using analysis::format_text;

void FixedTrialRun::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures the text. It works on a copy because vsnprintf uses up the
  // argument list it is given, and the second pass needs the original.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A failed measurement (negative size) leaves room for the terminator alone, so the result is an
  // empty text. The extra character for the terminator is cut off again before writing.
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(text.size() - 1);
  report->write(text);
}

namespace {

// Takes line `number` (from 1) as exactly one decimal integer. A missing line, an empty one, a
// second word or trailing characters such as "3x" stop the program with the line number and the
// parameter's name.
int parameter_int(const std::vector<std::string>& lines, int number, const char* what, const std::string& path,
                  int language) {
  const std::vector<std::string> words =
      static_cast<int>(lines.size()) >= number ? split_whitespace(lines[static_cast<std::size_t>(number - 1)])
                                               : std::vector<std::string>{};
  char* end = nullptr;
  errno = 0;
  const long v = words.size() == 1 ? std::strtol(words[0].c_str(), &end, 10) : 0;
  // The word count is tested first because `end` is still null when nothing was parsed. The
  // INT_MIN and INT_MAX tests matter where long is wider than int, as strtol then accepts values
  // that the cast would change.
  if (words.size() != 1 || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    fail_text(language, texts::parameter_line_bad, path.c_str(), number, what);
  return static_cast<int>(v);
}

void read_trait_names(FixedTrialRun& run) {
  LineReader reader;
  if (!reader.open(run.data_path)) fail_text(run.language, analysis::texts::cannot_open_data);
  const TrialDesign& d = run.design;
  // The header names four columns before the traits with one fixed factor and five with three;
  // start_fixed_trial passes the same numbers when it reads the data columns.
  const int skip = d.F == 1 ? 4 : 5;
  std::string line;
  std::vector<std::string> header;
  while (reader.next(line))
    if (!is_blank(line)) {
      header = split_whitespace(line);
      break;
    }
  if (static_cast<int>(header.size()) < skip + d.T)
    fail_text(run.language, analysis::texts::trait_names_missing, run.data_path.c_str(), static_cast<int>(header.size()),
              skip + d.T);
  run.trait_names.assign(header.begin() + skip, header.begin() + skip + d.T);
}

}  // namespace

// Fills the run in dependency order: the parameter file gives the data path, the data path gives
// the sibling paths, and the design gives the counts by which the traits are read. The returned
// run has no report yet, so write_fixed_header must follow before out or any section is called.
FixedTrialRun start_fixed_trial(const char* program, int argc, char** argv, const char* extension) {
  FixedTrialRun run;
  start_program(program, argc, argv);
  run.language = language_from_args(argc, argv);
  run.parameter_path = fixed_path("c:\\model1.txt");
  std::vector<std::string> lines;
  if (!read_lines(run.parameter_path, lines))
    fail_text(run.language, analysis::texts::cannot_open_parameters, run.parameter_path.c_str());
  // The data path is the whole first line: a name may hold blanks and tabs.
  run.data_path = lines.empty() ? std::string() : trim_blanks(lines[0]);
  if (run.data_path.empty())
    fail_text(run.language, analysis::texts::parameter_missing, run.parameter_path.c_str(), 1, "data file");
  run.ck = parameter_int(lines, 2, "CK transformation", run.parameter_path, run.language);
  run.K = parameter_int(lines, 3, "contrasts", run.parameter_path, run.language);
  if (run.K < 0) fail_text(run.language, texts::parameter_line_bad, run.parameter_path.c_str(), 3, "contrasts");
  if (!readable(run.data_path)) fail_text(run.language, analysis::texts::cannot_open_data);
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  run.report_path = sibling(run.data_path, extension);
  // The data file must not share a name with the report, its companion files or the matrix work
  // files, because writing or removing one of those later would hit the user's data. The test
  // therefore comes before any of them is used.
  analysis::refuse_data_named_like(
      run.data_path, {run.report_path, run.design_path, run.trait_path, "matrix.uq3", "matrix.uq4", "matrix.dat"},
      run.language);
  if (!readable(run.design_path)) fail_text(run.language, analysis::texts::cannot_open_design);
  if (!readable(run.trait_path)) fail_text(run.language, analysis::texts::cannot_open_traits);
  run.design = read_trial_design(run.design_path, run.language);
  if (run.design.T == 0) fail_text(run.language, texts::no_traits, run.design_path.c_str());
  if (run.design.mk == 0) fail_text(run.language, texts::no_random_factor, run.data_path.c_str(), run.design.nt);
  run.started = std::chrono::steady_clock::now();
  read_trait_names(run);
  run.traits = analysis::read_trait_rows(run.trait_path, run.design.nt, run.design.T, run.language);
  const TrialDesign& d = run.design;
  // The exact columns and their rounding may cover fewer traits than the design has, which is why
  // the loop below checks the sizes before indexing either of them.
  const analysis::DataColumns data =
      analysis::read_data_columns(run.data_path, run.design_path, d.F == 1 ? 4 : 5, d.nt, d.T, run.language, true);
  for (int t = 0; t < d.T; ++t) {
    const std::vector<double> y = analysis::exact_trait_records(
        run.traits[static_cast<std::size_t>(t)],
        static_cast<std::size_t>(t) < data.exact.size() ? data.exact[static_cast<std::size_t>(t)] : std::vector<double>{},
        d.nt);
    // Element 0 is padding, so that the observation numbers 1..nt of the design index the values
    // directly.
    std::vector<double> row(1, 0.0);
    row.insert(row.end(), y.begin(), y.end());
    const std::size_t k = static_cast<std::size_t>(t);
    // The rounding found in the data file applies only if the records used are identical to that
    // file's column; otherwise the step is worked out from the values themselves. The rounding is
    // kept on a squared scale, hence the root.
    const bool as_read = k < data.rounding.size() && data.rounding[k] > 0.0 && k < data.exact.size() && data.exact[k] == y;
    run.steps.push_back(as_read ? std::sqrt(data.rounding[k]) : analysis::printed_step(row));
    run.values.push_back(std::move(row));
  }
  // The full fixed fit: the varieties, treatments and their combinations with the blocks (which lie
  // within their year and location).
  const std::vector<std::vector<int>> fixed = analysis::fixed_effect_columns(d.whole, d.block_flag == 1);
  for (int t = 0; t < d.T; ++t) {
    const std::size_t k = static_cast<std::size_t>(t);
    run.varying.push_back(analysis::rules_about_fixed_fit(run.values[k], fixed, run.steps[k]).varies ? 1 : 0);
  }
  return run;
}

// Returns whether trait t (from 0) is worth analysing. If not, the reason goes both to the console
// and into the report, which must be open by then.
bool fixed_trait_analysed(FixedTrialRun& run, int t) {
  if (run.varying[static_cast<std::size_t>(t)] != 0) return true;
  analysis::say_trait_not_analysed(run.language, t, run.trait_names[static_cast<std::size_t>(t)]);
  run.report->write(run.tr(analysis::texts::trait_no_variation));
  return false;
}

// Opens the report and writes its head; run.out has nothing to write to before this. The date line
// is written for language 0 only, and the check variety is named when the traits are expressed as
// percentages of it.
void write_fixed_header(FixedTrialRun& run, bool check_percentages) {
  run.report = std::make_unique<OutputFile>();
  if (!run.report->open(run.report_path))
    fail_text(run.language, analysis::texts::cannot_write_report, run.report_path.c_str());
  run.out(std::string(run.tr(texts::count_block_single)).c_str(), run.design.T, run.design.ml, run.report_path.c_str());
  if (run.language == 0)
    run.out(std::string(run.tr(analysis::texts::date_line)).c_str(), analysis::report_time().c_str());
  run.out(std::string(run.tr(texts::banner_single)).c_str(), std::string(program_identity().profile->name).c_str());
  if (check_percentages)
    run.out(std::string(run.tr(texts::check_variety_line)).c_str(), run.design.variety_code(run.design.G()));
}

int finish_fixed_trial(FixedTrialRun& run) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  run.out(run.language == 1 ? "\n 电脑运行时间为 %f 小时\n" : "\n Time Used (Hour) = %f \n", seconds / 3600.0);
  // Commit comes after the last line of the report, and the completion message after the commit,
  // so the message is not shown for a report that is still being written.
  run.report->commit();
  std::cerr << format_text(std::string(run.tr(analysis::texts::completed)).c_str(),
                           std::string(file_name_of(run.report_path)).c_str())
            << std::flush;
  return 0;
}

// Rescales trait t to percent of the mean of the check, which is the last variety level G. With
// check records 40 and 60 the mean is 50, the factor is 100 * 2 / 100 = 2, and a record of 75
// becomes 150. Element 0 stays 0.
std::vector<double> check_percentage(const FixedTrialRun& run, int t) {
  const TrialDesign& d = run.design;
  const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
  const std::vector<int>& check = d.whole.fixedObs[static_cast<std::size_t>(d.G())];
  double sum = 0.0;
  for (int o : check) sum += y[static_cast<std::size_t>(o)];
  // A check without records, or with a sum that is zero or not finite, gives no usable divisor and
  // stops the program.
  if (check.empty() || sum == 0.0 || !std::isfinite(sum))
    fail_text(run.language, texts::check_variety_bad, run.trait_names[static_cast<std::size_t>(t)].c_str(),
              d.variety_code(d.G()));
  const double f = 100.0 * static_cast<double>(check.size()) / sum;
  std::vector<double> out(y.size(), 0.0);
  for (std::size_t o = 1; o < y.size(); ++o) out[o] = y[o] * f;
  return out;
}

void announce_contrasts(const FixedTrialRun& run) {
  std::cerr << format_text(std::string(run.tr(texts::contrast_setting)).c_str(), run.design.G()) << std::flush;
  if (run.K > 0) show_question(run.tr(texts::contrast_input), stderr);
}

// Asks for all coefficients first and only then writes the contrasts to the report. Of each answer
// just the sign counts: the second loop replaces the typed values by balanced ones. Contrasts and
// varieties are both indexed from 1.
void read_contrasts(FixedTrialRun& run) {
  const int G = run.design.G();
  run.contrasts.assign(static_cast<std::size_t>(run.K) + 1, std::vector<float>(static_cast<std::size_t>(G) + 1, 0.0f));
  for (int c = 1; c <= run.K; ++c) {
    show_question(format_text(std::string(run.tr(texts::contrast_number)).c_str(), c), stderr);
    for (int v = 1; v <= G; ++v) {
      const int code = run.design.variety_codes[static_cast<std::size_t>(v)];
      std::string prompt = run.language == 1 ? format_text(texts::contrast_variety_zh, code) : std::string();
      prompt += format_text(std::string(texts::contrast_variety.en).c_str(), code);
      run.contrasts[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] = static_cast<float>(ask_double(prompt));
    }
  }
  for (int c = 1; c <= run.K; ++c) {
    std::vector<float>& k = run.contrasts[static_cast<std::size_t>(c)];
    run.out("\n Contrast %d\n", c);
    int P = 0, Q = 0;
    for (int v = 1; v <= G; ++v) {
      const int code = run.design.variety_codes[static_cast<std::size_t>(v)];
      if (k[static_cast<std::size_t>(v)] > 0.0f) run.out(" +<%d> ", code), ++P;
      if (k[static_cast<std::size_t>(v)] < 0.0f) run.out(" -<%d> ", code), ++Q;
    }
    run.out("\n\n");
    // Each positive entry becomes the number of negative ones and each negative entry minus the
    // number of positive ones, so the coefficients add up to 0. Signs +, +, - give P = 2 and Q =
    // 1, hence 1, 1, -2. If only one sign occurs, the other count is 0 and the whole contrast
    // becomes 0.
    for (int v = 1; v <= G; ++v) {
      float& a = k[static_cast<std::size_t>(v)];
      a = a > 0.0f ? static_cast<float>(Q) : (a < 0.0f ? -static_cast<float>(P) : 0.0f);
    }
  }
}

// Variance of the linear combination x of the records: for each random component its weight times
// the sum of squared column totals of x, plus the residual weight times xx, the sum of squares of
// x. The caller passes xx because it usually knows it in closed form. For x = 1/4 on four records
// in two blocks of two, the block totals are 0.5 and 0.5; with block weight 2 and residual weight
// 4 the result is 2 * 0.5 + 4 * 0.25 = 2.
double variance_form(const TrialDesign& d, const std::vector<double>& weights, const std::vector<double>& x, double xx) {
  const SparseDesign& s = d.whole;
  double v = 0.0;
  for (int f = 1; f <= d.mk; ++f) {
    const double w = weights[static_cast<std::size_t>(f)];
    if (w == 0.0) continue;
    double sf = 0.0;
    for (int c = s.first_col(f); c <= s.last_col(f); ++c) {
      double sum = 0.0;
      // The entry's own value is not used, as the random columns of this design hold only 0 and 1.
      for (const DesignEntry& e : s.columns[static_cast<std::size_t>(c)]) sum += x[static_cast<std::size_t>(e.obs)];
      sf += sum * sum;
    }
    v += w * sf;
  }
  v += weights[static_cast<std::size_t>(d.ml)] * xx;
  return v;
}

// Heapsort of a[1..n] into ascending order, moving b along with it; element 0 is not touched.
// Equal values may change their relative order. Fewer than two elements return at once, which the
// loop relies on.
template <class Value>
void sort_with_index(int n, std::vector<Value>& a, std::vector<int>& b) {
  if (n < 2) return;
  int l = n / 2 + 1, ir = n;
  for (;;) {
    Value ra;
    float rb;
    // While l is above 1 the heap is being built from the middle down to the root. After that each
    // round moves the largest value, a[1], to the end of the shrinking heap and sinks the value
    // displaced from there.
    if (l > 1) {
      --l;
      ra = a[static_cast<std::size_t>(l)];
      rb = static_cast<float>(b[static_cast<std::size_t>(l)]);
    } else {
      ra = a[static_cast<std::size_t>(ir)];
      rb = static_cast<float>(b[static_cast<std::size_t>(ir)]);
      a[static_cast<std::size_t>(ir)] = a[1];
      b[static_cast<std::size_t>(ir)] = b[1];
      if (--ir == 1) {
        a[1] = ra;
        b[1] = static_cast<int>(rb);
        return;
      }
    }
    // Sinks ra from position l: the children of i are 2i and 2i + 1, and the larger one moves up
    // as long as it exceeds ra. The test j < ir keeps j + 1 inside the heap.
    int i = l, j = 2 * l;
    while (j <= ir) {
      if (j < ir && a[static_cast<std::size_t>(j)] < a[static_cast<std::size_t>(j) + 1]) ++j;
      if (ra < a[static_cast<std::size_t>(j)]) {
        a[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(j)];
        b[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(j)];
        i = j;
        j *= 2;
      } else {
        // Puts j past the heap to end the loop, since ra belongs at position i.
        j = ir + 1;
      }
    }
    a[static_cast<std::size_t>(i)] = ra;
    b[static_cast<std::size_t>(i)] = static_cast<int>(rb);
  }
}

// The template is defined in this source file, so other sources can link only against the two
// instantiations made here.
template void sort_with_index<float>(int, std::vector<float>&, std::vector<int>&);
template void sort_with_index<double>(int, std::vector<double>&, std::vector<int>&);

// Marks runs of positions 1..n, sorted by mean, that do not differ from their first position:
// table[r][i] holds the number of the group starting at i if r belongs to it, else 0. Returns how
// many columns were scanned, which can exceed the number of groups. With four means where only the
// pairs 1-4 and 2-4 differ, column 1 gets group 1 in rows 1 to 3, column 2 stays empty, column 3
// gets group 2 in rows 3 and 4, and the result is 3.
int assign_letter_groups(int n, const std::function<double(int, int)>& z, double threshold,
                         std::vector<std::vector<int>>& table) {
  table.assign(static_cast<std::size_t>(n) + 1, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  if (n < 2) return 1;
  int prev_end = 1, end = 2, letter = 0;
  for (int i = 1; i <= n - 1; ++i) {
    int cnt = 0;
    for (int j = i + 1; j <= n; ++j) {
      // The run ends at the first position that differs; positions behind it are not looked at,
      // even if their own z is below the threshold.
      if (z(i, j) > threshold) break;
      ++cnt;
      end = j;
    }
    // A new letter is needed only if the run reaches further than that of the previous position;
    // otherwise it would repeat a group already marked. A position that differs from its successor
    // starts no group.
    if (end > prev_end && cnt > 0) {
      ++letter;
      for (int r = i; r <= i + cnt; ++r) table[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] = letter;
    }
    prev_end = end;
    // Once a run reaches the last position, no later start can reach further.
    if (end == n) return i;
  }
  return n;
}

// Counts in letters without a zero digit: 1 is "a", 26 is "z", 27 is "aa" and 28 is "ab" when
// `first` is 'a'. A number of 0 gives an empty string.
std::string group_letters(int g, char first) {
  std::string s;
  for (int v = g; v > 0; v = (v - 1) / 26) s.insert(s.begin(), static_cast<char>(first + (v - 1) % 26));
  return s;
}

// Writes the means of fixed factor k with standard errors, then the ranked means with letter
// groups and, for the varieties (k = 1), the contrasts. The variances come from `form`, called
// with coefficients x over the records and their sum of squares; read_contrasts must have filled
// run.contrasts if K is positive.
void write_trial_means(FixedTrialRun& run, const std::vector<double>& y, int k, const VarianceForm& form,
                       const MeansRules& rules) {
  const TrialDesign& d = run.design;
  const int N = d.nt, first = d.first_level(k), n = d.fixed_counts[static_cast<std::size_t>(k)];
  const char* name = fixed_factor_name(k);
  if (rules.weighted) run.out("\n Combined Variety Mean:\n");
  run.out("\n Mean of %s:,    Mean,   S.E.\n", name);
  // Scratch coefficients shared by all calls of `form`. Each use fills only the records it needs
  // and sets them back to 0, since a leftover coefficient would enter the next variance.
  std::vector<double> x(static_cast<std::size_t>(N) + 1, 0.0);
  auto level_obs = [&](int i) -> const std::vector<int>& { return d.whole.fixedObs[static_cast<std::size_t>(first + i - 1)]; };
  auto set = [&](int i, double value) {
    for (int o : level_obs(i)) x[static_cast<std::size_t>(o)] = value;
  };
  std::vector<double> mean(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<int> present;  // positions with observations
  for (int i = 1; i <= n; ++i) {
    std::string head = k == 3 ? format_text("Mean of %s %d * %d =, ", name, d.variety_code(d.gt[static_cast<std::size_t>(i)].first),
                                            d.treatment_code(d.gt[static_cast<std::size_t>(i)].second))
                              : format_text("Mean of %s %d =, ", name, k == 1 ? d.variety_code(i) : d.treatment_code(i));
    const std::vector<int>& obs = level_obs(i);
    // A level without records is printed with a dot and stays out of `present`, so no comparison
    // divides by its zero count.
    if (obs.empty()) {
      run.out("%s., .\n", head.c_str());
      continue;
    }
    present.push_back(i);
    const double inv = 1.0 / static_cast<double>(obs.size());
    double sum = 0.0;
    for (int o : obs) sum += y[static_cast<std::size_t>(o)];
    mean[static_cast<std::size_t>(i)] = sum * inv;
    set(i, inv);
    // The mean has coefficient 1/n on n records, so the sum of squares is n * (1/n)^2 = 1/n, the
    // same number as the coefficient.
    const double V = form(x, inv);
    set(i, 0.0);
    if (V > 0.0)
      run.out("%s%g, %g\n", head.c_str(), mean[static_cast<std::size_t>(i)], std::sqrt(V));
    else
      run.out("%s%g, NA\n", head.c_str(), mean[static_cast<std::size_t>(i)]);
  }
  // Standardized differences of the levels with observations; without a positive variance a
  // pair counts as not different.
  std::vector<std::vector<double>> z(static_cast<std::size_t>(n) + 1, std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0));
  for (std::size_t a = 0; a < present.size(); ++a)
    for (std::size_t b = a + 1; b < present.size(); ++b) {
      const int i = present[a], j = present[b];
      const double ni = 1.0 / static_cast<double>(level_obs(i).size()), nj = 1.0 / static_cast<double>(level_obs(j).size());
      set(i, ni);
      set(j, -nj);
      // Coefficients 1/ni and -1/nj on the two levels' records have the sum of squares 1/ni +
      // 1/nj: with 4 and 2 records it is 0.25 + 0.5 = 0.75.
      const double V = form(x, ni + nj);
      set(i, 0.0);
      set(j, 0.0);
      const double diff = std::fabs(mean[static_cast<std::size_t>(i)] - mean[static_cast<std::size_t>(j)]);
      // Stored in both directions because the lookup after sorting goes by rank, and the order of
      // the means need not follow the order of the levels.
      z[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = z[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
          V > 0.0 ? diff / std::sqrt(V) : (rules.weighted ? 0.0 : 1e-5);
    }
  run.out("\n\n");
  const int m = static_cast<int>(present.size());
  std::vector<double> sorted(static_cast<std::size_t>(m) + 1, 0.0);
  std::vector<int> idx(static_cast<std::size_t>(m) + 1, 0);
  for (int r = 1; r <= m; ++r) {
    idx[static_cast<std::size_t>(r)] = present[static_cast<std::size_t>(r) - 1];
    sorted[static_cast<std::size_t>(r)] = mean[static_cast<std::size_t>(idx[static_cast<std::size_t>(r)])];
  }
  // Ascending, with idx carrying the level of each mean. From here on r is a rank and idx[r] the
  // level; assign_letter_groups needs this order for its runs.
  sort_with_index(m, sorted, idx);
  auto zz = [&](int a, int b) {
    return z[static_cast<std::size_t>(idx[static_cast<std::size_t>(a)])][static_cast<std::size_t>(idx[static_cast<std::size_t>(b)])];
  };
  std::vector<std::vector<int>> lower, upper;
  // 1.96 and 2.576 are the two-sided 5% and 1% points of the normal distribution; lower-case
  // letters show the groups at the first, capitals those at the second.
  const int nlower = assign_letter_groups(m, zz, 1.96, lower);
  const int nupper = assign_letter_groups(m, zz, 2.576, upper);
  // Column widths: the widest letter a column holds (one character at least).
  auto widths = [&](const std::vector<std::vector<int>>& table, int columns, char base) {
    // The minimum of 1 keeps a column in which no group starts as a blank, so the letters of
    // different rows stay aligned.
    std::vector<std::size_t> w(static_cast<std::size_t>(columns) + 1, 1);
    for (int c = 1; c <= columns; ++c)
      for (int r = 1; r <= m; ++r)
        if (table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] > 0)
          w[static_cast<std::size_t>(c)] = std::max(w[static_cast<std::size_t>(c)],
                                                    group_letters(table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)], base).size());
    return w;
  };
  const auto wl = widths(lower, nlower, 'a'), wu = widths(upper, nupper, 'A');
  auto letters = [&](const std::vector<std::vector<int>>& table, int r, int columns, const std::vector<std::size_t>& w,
                     char base) {
    std::string s;
    for (int c = 1; c <= columns; ++c) {
      const int g = table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      std::string cell = g > 0 ? group_letters(g, base) : std::string();
      cell.resize(w[static_cast<std::size_t>(c)], ' ');
      s += cell;
    }
    return s;
  };
  for (int r = 1; r <= m; ++r) {
    const int level = idx[static_cast<std::size_t>(r)];
    // The rows run from the smallest mean to the largest, so the printed rank counts down and the
    // largest mean is number 1.
    run.out(" (%2d), ", m - r + 1);
    if (k == 1) run.out(" G%2d , ", d.variety_code(level));
    if (k == 2) run.out(" T%2d, ", d.treatment_code(level));
    if (k == 3)
      run.out("GT%2d *%2d, ", d.variety_code(d.gt[static_cast<std::size_t>(level)].first),
              d.treatment_code(d.gt[static_cast<std::size_t>(level)].second));
    run.out(" %s, ", six_digits(sorted[static_cast<std::size_t>(r)], 4).c_str());
    run.out("%s   %s\n", letters(lower, r, nlower, wl, 'a').c_str(), letters(upper, r, nupper, wu, 'A').c_str());
  }
  run.out("\n");
  // Contrasts are defined over varieties only, so the other factors end here.
  if (k != 1) return;
  run.report->write(run.tr(texts::contrast_header));
  const int G = d.G();
  for (int c = 1; c <= run.K; ++c) {
    const std::vector<float>& coef = run.contrasts[static_cast<std::size_t>(c)];
    run.out(" (%d) This Linear Constrat Test Is for Varietyies:\n", c);
    for (int v = 1; v <= G; ++v)
      if (coef[static_cast<std::size_t>(v)] > 0.0f) run.out("G%d, ", d.variety_code(v));
    run.out("\n VS \n");
    for (int v = 1; v <= G; ++v)
      if (coef[static_cast<std::size_t>(v)] < 0.0f) run.out("G%d, ", d.variety_code(v));
    run.out("\n");
    double C = 0.0, xx = 0.0;
    bool defined = true;
    for (int v = 1; v <= G; ++v) {
      const float kv = coef[static_cast<std::size_t>(v)];
      if (kv == 0.0f) continue;
      const std::vector<int>& obs = d.whole.fixedObs[static_cast<std::size_t>(v)];
      if (obs.empty()) {
        defined = false;  // a variety of the contrast without observations has no mean
        continue;
      }
      // Spreading the coefficient over the variety's records makes C the sum of coefficient times
      // variety mean. Coefficients 1, 1, -2 with two records each become 0.5, 0.5 and -1 per
      // record, and xx is 0.5 + 0.5 + 2 = 3.
      const double a = kv / static_cast<double>(obs.size());
      for (int o : obs) {
        x[static_cast<std::size_t>(o)] = a;
        C += y[static_cast<std::size_t>(o)] * a;
        xx += a * a;
      }
    }
    const double V = defined ? form(x, xx) : 0.0;
    // Clears the whole vector, including what a contrast with a missing variety had already filled
    // in, before the next contrast.
    std::fill(x.begin(), x.end(), 0.0);
    const char* label = rules.weighted ? "Cont." : "Contrast";
    if (!defined)
      run.out("%s %d,  NA,  NA,  NA\n", label, c);
    else if (V > 0.0)
      run.out("%s %d,  %s,  %s,  %f\n", label, c, six_digits(C).c_str(), six_digits(std::sqrt(V)).c_str(),
              std::fabs(C) / std::sqrt(V));
    else
      run.out("%s %d,  %s,  NA,  NA\n", label, c, six_digits(C).c_str());
  }
}

// 95% interval of a correlation on the atanh scale, where the standard error is se / (1 - r^2);
// transforming back keeps both limits between -1 and 1. For r = 0.6 and se = 0.1 the half width is
// 0.196 / 0.64 = 0.306 and the limits are about 0.37 and 0.76. If se is not positive or r is not
// inside (-1, 1), both limits are r.
std::pair<double, double> correlation_interval(double r, double se) {
  if (!(se > 0.0) || !(std::fabs(r) < 1.0)) return {r, r};
  const double z = std::atanh(r), h = 1.96 * se / (1.0 - r * r);
  return {std::tanh(z - h), std::tanh(z + h)};
}

// Regresses each variety's cell means on an environment index and jackknifes over the environments
// to get standard errors for intercept a, slope b and correlation r. `resolution` is on the scale
// of a squared trait value, as it is compared with mean squares. Varieties whose slope cannot be
// estimated get a message and are missing from the closing list.
void write_stability_analysis(FixedTrialRun& run, const std::vector<double>& y, bool weighted, double resolution) {
  using Acc = double;
  const TrialDesign& d = run.design;
  const SparseDesign& s = d.whole;
  const int G = d.G(), E = d.environment, nE = s.L[static_cast<std::size_t>(E)];
  // Cell sums and counts; a cell is present when it has observations.
  std::vector<std::vector<double>> S(static_cast<std::size_t>(nE) + 1, std::vector<double>(static_cast<std::size_t>(G) + 1, 0.0));
  std::vector<std::vector<double>> C = S;
  for (int e = 1; e <= nE; ++e)
    for (const DesignEntry& entry : s.columns[static_cast<std::size_t>(s.first_col(E) + e - 1)]) {
      const int v = d.variety[static_cast<std::size_t>(entry.obs)];
      S[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] += y[static_cast<std::size_t>(entry.obs)];
      C[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] += 1.0;
    }
  std::vector<double> index(static_cast<std::size_t>(nE) + 1, 0.0);
  // The index of an environment is the plain mean of its cell means, not of its records: a cell of
  // one record at 4 and a cell of three records averaging 8 give 6, not 7. Varieties without a
  // cell there are left out.
  for (int e = 1; e <= nE; ++e) {
    double sum = 0.0;
    int count = 0;
    for (int v = 1; v <= G; ++v)
      if (C[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] > 0.0) {
        sum += S[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] / C[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)];
        ++count;
      }
    index[static_cast<std::size_t>(e)] = count > 0 ? sum / count : 0.0;
  }
  run.report->write(run.tr(texts::stability_header));

  struct Fit {
    Acc a = 0, b = 0, r = 0;
    bool slope = false, correlation = false;
  };
  // Regression of the cell means on the index over the cells, without `skip` (-1: none). The sums of squares and
  // products are taken about the means, so that a trait's level (yields of 1e4 with a spread of a few units) does
  // not cancel the digits of the slope. A sum of squares whose mean square is at or below the trait's resolution
  // is rounding: an index of such a spread gives no slope; cell means of such a spread have slope 0 and no
  // correlation. The same data at any scale give the same verdict.
  auto fit = [&](const std::vector<std::pair<Acc, Acc>>& cells, int skip) {
    Acc Sx = 0, Sy = 0;
    Acc k = 0;
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
      if (i == skip) continue;
      Sx += cells[static_cast<std::size_t>(i)].first, Sy += cells[static_cast<std::size_t>(i)].second, k += 1;
    }
    const Acc mx = Sx / k, my = Sy / k;
    Acc sxx = 0, sxy = 0, syy = 0;
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
      if (i == skip) continue;
      const Acc dx = cells[static_cast<std::size_t>(i)].first - mx, dy = cells[static_cast<std::size_t>(i)].second - my;
      sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
    }
    // The resolution is a bound per degree of freedom, so it is multiplied by k - 1 before it is
    // compared with a sum of squares.
    const Acc rounding = (k - 1) * Acc(resolution);
    // sxy is cleared together with syy, so that the slope comes out as exactly 0 instead of a
    // quotient of rounding errors.
    if (syy <= rounding) syy = 0, sxy = 0;
    Fit f;
    if (sxx > rounding && sxx > 0) {
      f.slope = true;
      f.b = sxy / sxx;
      f.a = my - f.b * mx;
    }
    const bool positive = f.slope && (weighted ? syy * sxx > 0 : (syy > 0 && std::sqrt(syy) * std::sqrt(sxx) > 0));
    if (positive) {
      f.correlation = true;
      f.r = sxy / std::sqrt(syy * sxx);
    }
    return f;
  };
  std::vector<double> bhat(static_cast<std::size_t>(G) + 1, 0.0), ahat = bhat, rhat = bhat;
  std::vector<int> estimable;
  for (int v = 1; v <= G; ++v) {
    run.out("\n Stability Analysis for Variety %d:\n", d.variety_code(v));
    std::vector<std::pair<Acc, Acc>> cells;
    for (int e = 1; e <= nE; ++e)
      if (C[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] > 0.0)
        cells.emplace_back(index[static_cast<std::size_t>(e)],
                           S[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)] / C[static_cast<std::size_t>(e)][static_cast<std::size_t>(v)]);
    const int n = static_cast<int>(cells.size());
    // At least three environments are needed, and the slope must exist in the full fit and in each
    // fit that leaves one environment out, since the pseudo-values use them all. Testing n first
    // also keeps the fit from dividing by a count of 0.
    bool ok = n >= 3 && fit(cells, -1).slope;
    for (int i = 0; ok && i < n; ++i) ok = fit(cells, i).slope;
    if (!ok) {
      run.report->write(run.tr(texts::stability_not_estimable));
      continue;
    }
    const Fit full = fit(cells, -1);
    std::vector<Acc> pa, pb, pr;  // the pseudo-values
    for (int i = 0; i < n; ++i) {
      const Fit f = fit(cells, i);
      // A pseudo-value is n times the full estimate less n - 1 times the one without environment
      // i: with n = 4, a full slope of 1.0 and 0.9 without i, it is 4.0 - 2.7 = 1.3.
      pa.push_back(n * full.a - (n - 1) * f.a);
      pb.push_back(n * full.b - (n - 1) * f.b);
      pr.push_back(f.correlation ? n * full.r - (n - 1) * f.r : Acc(0));
    }
    // The mean pseudo-value and its jackknife S.E., the squares taken about the mean (an intercept follows the
    // trait's level).
    auto mean = [n](const std::vector<Acc>& p) {
      Acc sum = 0;
      for (Acc v : p) sum += v;
      return sum / n;
    };
    // Root of the sum of squares over n(n - 1): pseudo-values 1, 2 and 3 have mean 2 and sum of
    // squares 2, giving the root of 2/6, about 0.58.
    auto se = [n](const std::vector<Acc>& p, Acc m) {
      Acc ss = 0;
      for (Acc v : p) ss += (v - m) * (v - m);
      const Acc v = ss / (Acc(n) * (n - 1));
      return v > 0 ? std::sqrt(v) : Acc(0);
    };
    // The whole data's fit, with the jackknife S.E.s of its pseudo-values.
    const Acc A = full.a, B = full.b, R = full.correlation ? full.r : Acc(0);
    // An intercept's S.E. (in the trait's unit) whose square is at or below the resolution is rounding: 0.
    const Acc sa_raw = se(pa, mean(pa)), sa = sa_raw * sa_raw <= Acc(resolution) ? Acc(0) : sa_raw;
    const Acc sb = se(pb, mean(pb)), sr = se(pr, mean(pr));
    run.out(std::string(run.tr(texts::stability_a)).c_str(), double(A), double(sa), double(A - 1.96 * sa), double(A + 1.96 * sa));
    run.out(std::string(run.tr(texts::stability_b)).c_str(), double(B), double(sb), double(B - 1.96 * sb), double(B + 1.96 * sb));
    // The correlation gets the transformed interval, because estimate plus or minus 1.96 standard
    // errors, as used for a and b, could leave the range -1 to 1.
    const std::pair<double, double> ri = correlation_interval(double(R), double(sr));
    run.out(std::string(run.tr(texts::stability_r)).c_str(), double(R), double(sr), ri.first, ri.second);
    ahat[static_cast<std::size_t>(v)] = A;
    bhat[static_cast<std::size_t>(v)] = B;
    rhat[static_cast<std::size_t>(v)] = R;
    estimable.push_back(v);
  }
  const int m = static_cast<int>(estimable.size());
  std::vector<double> sorted(static_cast<std::size_t>(m) + 1, 0.0);
  std::vector<int> idx(static_cast<std::size_t>(m) + 1, 0);
  for (int r = 1; r <= m; ++r) {
    idx[static_cast<std::size_t>(r)] = estimable[static_cast<std::size_t>(r) - 1];
    sorted[static_cast<std::size_t>(r)] = bhat[static_cast<std::size_t>(idx[static_cast<std::size_t>(r)])];
  }
  // Sorts the varieties by slope in ascending order; idx keeps the variety level, through which a
  // and r are looked up. The printed order counts down, so the steepest slope is number 1.
  sort_with_index(m, sorted, idx);
  run.out("\nStability in Order for Variety\n");
  for (int r = 1; r <= m; ++r) {
    const int v = idx[static_cast<std::size_t>(r)];
    run.out(weighted ? "Order of b (%2d), " : "Order by b (%2d), ", m - r + 1);
    run.out(" G%2d , ", d.variety_code(v));
    run.out(" a = %s , ", six_digits(ahat[static_cast<std::size_t>(v)], 4).c_str());
    run.out(" b = %2.4f , ", sorted[static_cast<std::size_t>(r)]);
    run.out(" r = %2.4f\n", rhat[static_cast<std::size_t>(v)]);
  }
  run.out("\n\n\n");
}


}  // namespace verdane::trial
