/*
 * Takes an analysis run from its parameter file to its committed report. ParameterLines loads the
 * file whole, and read_run_parameters picks numbered lines out of it, ending the program on the
 * first that is missing or bad. write_report_header creates run.report, through which the section
 * writers, the marks and out() write, so it has to run before them; it also starts the clock that
 * finish_run reads. trait_varies decides per trait whether there is anything to analyse, by
 * whichever form of the values the run holds. finish_run commits the report first and the
 * rewritten trait file, if there is one, after it.
 */
#include "analyses/common/run.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "analyses/common/data_checks.h"
#include "analyses/common/texts.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::analysis {

namespace {

// One whole number alone on the text, blanks around it allowed.
bool parse_int(const std::string& text, int& value) {
  // Counting the words first refuses a blank line, where words[0] does not exist, and a line such
  // as "4 5"; " 4 " gives 4.
  const std::vector<std::string> words = split_whitespace(text);
  return words.size() == 1 && parse_whole_number(words[0], value);
}

}  // namespace

// Returns quietly when the resolution can be carried and otherwise not at all, since fail_text
// ends the program. Callers may therefore go on without testing a result.
void refuse_trait_too_small(int language, const std::string& data_path, const std::string& name, double resolution) {
  if (!resolution_carried(resolution))
    fail_text(language, texts::trait_values_too_small, data_path.c_str(), name.c_str(), resolution, smallest_resolution);
}

void write_trait_heading(AnalysisRun& run, int t) {
  run.out(std::string(run.tr(texts::trait_heading)).c_str(), run.trait_names[static_cast<std::size_t>(t)].c_str());
}

// Tries the sources of the answer in a fixed order: flags the program set itself, the rounding
// variance of derived values, the digits of the data file, and last the 4-byte floats. Each of the
// first three is guarded by a size check, so a vector left empty falls through to the next. A
// trait number out of range counts as varying and skips the resolution check. A trait that varies
// may still end the program through refuse_trait_too_small.
bool trait_varies(const AnalysisRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return true;
  // Cells read from the data take precedence over those worked out from the design.
  const std::vector<int> cells = run.fixed_cells.empty()
                                     ? environment_block_groups(run.whole, run.layout.B == 1)
                                     : run.fixed_cells;
  const std::size_t k = static_cast<std::size_t>(t);
  bool varies = true;
  if (k < run.varying.size()) {
    varies = run.varying[k] != 0;
  } else if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size()) {
    varies = varies_beyond_rounding(run.values[k], cells, run.derived_rounding[k]);
  } else if (k < run.rounding.size() && run.rounding[k] > 0.0 && k < run.values.size()) {
    // Values read from the data file: judged as read, to the step of their own digits.
    std::vector<double> values(1, 0.0);
    // values[k] counts from 0 but the cells from 1; the leading 0.0 brings each value onto its own
    // cell.
    values.insert(values.end(), run.values[k].begin(), run.values[k].end());
    // rounding holds the square of the step, hence the root: 0.0001 stands for a step of 0.01.
    varies = varies_beyond_groups(values, cells, std::sqrt(run.rounding[k]));
  } else {
    varies = varies_beyond_groups(run.traits[k], cells);
  }
  if (varies) {
    refuse_trait_too_small(run.language, run.data_path, run.trait_names[k], trait_resolution(run, t));
    return true;
  }
  say_trait_not_analysed(run.language, t, run.trait_names[static_cast<std::size_t>(t)]);
  return false;
}

void say_trait_not_analysed(int language, int t, const std::string& name) {
  std::cerr << format_text(std::string(tr(texts::trait_not_analysed, language)).c_str(), t + 1, name.c_str())
            << std::flush;
}

// Follows the same order of sources as trait_varies, so that a trait is judged and resolved by the
// same kind of values; a source added to one belongs in the other. A trait number out of range
// gives 0.0.
double trait_resolution(const AnalysisRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return 0.0;
  if (static_cast<std::size_t>(t) < run.resolutions.size()) return run.resolutions[static_cast<std::size_t>(t)];
  const std::size_t k = static_cast<std::size_t>(t);
  if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size())
    return resolution_beyond_rounding(run.values[k], environment_block_groups(run.whole, false),
                                                run.derived_rounding[k]);
  // Values read from the data file resolve what their own digits do, whatever constant they carry.
  if (t < static_cast<int>(run.rounding.size()) && run.rounding[static_cast<std::size_t>(t)] > 0.0 &&
      t < static_cast<int>(run.values.size()))
    return trait_resolution_of_digits(run.values[static_cast<std::size_t>(t)],
                                                environment_block_groups(run.whole, false),
                                                run.rounding[static_cast<std::size_t>(t)]);
  // The overload for the trait file's floats, not a recursion.
  return trait_resolution(run.traits[static_cast<std::size_t>(t)], run.whole);
}

void write_trait_not_analysed(AnalysisRun& run, int t) {
  write_trait_heading(run, t);
  run.out_text(texts::trait_no_variation);
}

void write_pair_not_analysed(AnalysisRun& run, int a, int b, int constant) {
  run.out(std::string(run.tr(texts::pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  run.out(std::string(run.tr(texts::pair_no_variation)).c_str(),
          run.trait_names[static_cast<std::size_t>(constant)].c_str());
}

// Needs an open report. Translated texts arrive here as formats, so the versions of a text in each
// language must take the same arguments in the same order; the compiler can check only literal
// formats.
void AnalysisRun::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  report->write(text);
}

void AnalysisRun::line_mark(const TTest& test) {
  if (!test.testable) {
    out_text(texts::not_testable);
    return;
  }
  report->write(significance_line_mark(profile->line_marks, reported_significance(test)));
}

// Takes its marks from profile->marks, where line_mark uses profile->line_marks; the row goes on
// after the comma.
void AnalysisRun::comma_mark(const TTest& test) {
  if (!test.testable) {
    report->write(" not testable, ");
    return;
  }
  report->write(significance_mark(profile->marks, reported_significance(test)));
}

// The argument has been moved from by the time the body runs, so the reading and the message use
// path_.
ParameterLines::ParameterLines(std::string path, int language) : path_(std::move(path)), language_(language) {
  if (!read_lines(path_, lines_)) fail_text(language_, texts::cannot_open_parameters, path_.c_str());
}

const std::string& ParameterLines::line(int number, const char* what) const {
  if (static_cast<int>(lines_.size()) < number)
    fail_text(language_, texts::parameter_missing, path_.c_str(), number, what);
  return lines_[static_cast<std::size_t>(number - 1)];
}

int ParameterLines::number(int n, const char* what) const {
  int value = 0;
  const std::string& text = line(n, what);
  if (!parse_int(text, value)) fail_text(language_, texts::parameter_bad, path_.c_str(), n, what, text.c_str());
  return value;
}

// A line holding nothing but blanks is reported as missing, just like one past the end of the
// file.
std::string ParameterLines::file(int n, const char* what) const {
  std::string name = trim_blanks(line(n, what));
  if (name.empty()) fail_text(language_, texts::parameter_missing, path_.c_str(), n, what);
  return name;
}

// A missing line and a blank one both give "", so the caller cannot tell them apart.
std::string ParameterLines::optional_file(int n) const {
  return static_cast<int>(lines_.size()) < n ? std::string() : trim_blanks(lines_[static_cast<std::size_t>(n - 1)]);
}

void refuse_block_jackknife(const std::string& parameter_path, const std::string& data_path, int language) {
  const ParameterLines lines(parameter_path, language);
  const bool block_effect = lines.number(2, "block effect") == 1;
  fail_text(language, block_effect ? texts::one_block : texts::read_without_blocks, data_path.c_str());
}

RunParameters read_run_parameters(const std::string& path, int language) {
  const ParameterLines lines(path, language);
  RunParameters params;
  params.path = path;
  params.jackknife_number = lines.number(4, "jackknife number");
  params.lup = lines.number(5, "prediction method");
  // 1 LUP, 0 AUP; any other code would silently be taken as AUP.
  if (params.lup != 0 && params.lup != 1)
    fail_text(language, texts::parameter_range, path.c_str(), 5, "prediction method", params.lup, "0 (AUP) or 1 (LUP)");
  params.data_path = lines.file(7, "data file");
  params.source_path = lines.optional_file(1);
  return params;
}

// i must lie in 1..m, as the index is not checked; a component without a label gives "".
std::string ComponentLayout::label(int i, int language) const {
  const Text* text = long_label[static_cast<std::size_t>(i)];
  return text ? std::string(verdane::tr(*text, language)) : std::string();
}

// With three-letter day and month names the text takes 25 characters including its newline, well
// within the buffer. localtime_r fills the local tm, not one shared by the whole process.
std::string report_time() {
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
  return when;
}

// The program row, profile, parameters, T and layout must be filled before this call, as the
// header prints from them. The clock starts last, so the time used leaves out the reading of the
// input.
void write_report_header(AnalysisRun& run, int degrees_of_freedom) {
  run.report = std::make_unique<OutputFile>();
  if (!run.report->open(run.report_path)) fail_text(run.language, texts::cannot_write_report, run.report_path.c_str());
  const AnalysisProgram& p = *run.program;
  run.out(std::string(run.tr(*p.count_block)).c_str(), run.T, run.layout.m, degrees_of_freedom,
          run.report_path.c_str());
  run.out(std::string(run.tr(texts::date_line)).c_str(), report_time().c_str());
  run.out(std::string(run.tr(*p.banner)).c_str(), std::string(run.profile->name).c_str());
  run.out_text(*p.jackknife_line);
  if (p.method_line) run.out_text(run.params.lup == 1 ? texts::method_lup : texts::method_aup);
  run.out_text(texts::legend_1);
  run.out_text(texts::legend_2);
  run.started = std::chrono::steady_clock::now();
}

int finish_run(AnalysisRun& run) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  // Must come before the commit, being the report's last line. The time is given in hours: 90
  // seconds are passed as 0.025.
  run.out(std::string(run.tr(texts::time_used)).c_str(), seconds / 3600.0);
  if (run.program->time_to_stderr)
    std::cerr << format_text(std::string(texts::time_used.en).c_str(), seconds / 3600.0);
  run.report->commit();
  if (run.trait_file) {
    // Should the trait file not go in place, the report goes too: it tells of values no file holds.
    track_partial_output(run.report_path);
    run.trait_file->commit();
    // Reached once the trait file's commit has returned; from here on a later failure must not
    // take the report away.
    forget_partial_output(run.report_path);
  }
  std::cerr << format_text(std::string(run.tr(texts::completed)).c_str(), std::string(file_name_of(run.report_path)).c_str())
            << std::flush;
  return 0;
}

void jackknife_progress(int language, int r, int g) {
  progress_line(format_text(tr_c(texts::jac_group, language), r, g), r == g);
}

// Hands the run's own confounding and short labels to the overload below.
void write_confounded_section(AnalysisRun& run, const std::vector<double>& values,
                              const std::vector<PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<NullRatioTest>>* group_ratio, bool variances) {
  write_confounded_section(run, run.confounding, run.layout.short_label, values, group_sums, n, resolution, group_ratio,
                           variances);
}

void write_confounded_section(AnalysisRun& run, const Confounding& confounding,
                              const std::vector<std::string>& names, const std::vector<double>& values,
                              const std::vector<PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<NullRatioTest>>* group_ratio, bool variances) {
  ConfoundedWriter writer;
  writer.variances = variances;
  writer.text = [&](const std::string& text) { run.report->write(text); };
  // Without a test only the label and the sum are printed; line_mark then completes the line with
  // either the mark or the "not testable" text.
  writer.sum_row = [&](const std::string& label, double value, const TTest& test) {
    if (test.testable)
      run.out("%s, %g, %g, %.3g, ", label.c_str(), value, test.se, test.p);
    else
      run.out("%s, %g, ", label.c_str(), value);
    run.line_mark(test);
  };
  // The values carry their multipliers: each counts once in its group's sum.
  const std::vector<double> ones(static_cast<std::size_t>(run.layout.m) + 1, 1.0);
  write_confounded_groups(confounding, names, ones, values, group_sums, n,
                                    run.language, writer, resolution, group_ratio);
}

}  // namespace verdane::analysis
