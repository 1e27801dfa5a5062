// What every analysis program's run holds and does alike: the program-table row, the parameter
// file, the component layout (dimensions, multipliers and labels), the run object with its report,
// the trait headings, the report header and the closing.
#pragma once

#include <array>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "mixedmodel/profile.h"
#include "mixedmodel/tails.h"
#include "analyses/common/confounding.h"
#include "analyses/common/jackknife.h"
#include "platform/language.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/output.h"

namespace verdane::analysis {

enum class AnalysisKind { variance, heterosis, covariance, contribution };
enum class Sampling { blocks, cells };

// One row of a program table: everything in which the programs of a family differ.
struct AnalysisProgram {
  std::string_view name;
  AnalysisKind analysis;
  Sampling sampling;
  std::string_view report_extension;  // ".VAR", ".PRE", ".COV"
  bool rewrites_trait_file;           // the variance programs write "<stem>.DAT" anew
  bool method_line;                   // the LUP/AUP line of the header
  bool lup_zeroes_nonpositive;        // LUP predictions of a component with estimate <= 0 are 0
  bool zero_residual_rule;            // a residual estimate of exactly 0 becomes sum / 20
  bool trait_mean;                    // the prediction vector keeps the trait mean after the columns
  const Text* banner;
  const Text* jackknife_line;
  const Text* count_block;
  const Text* total_size;     // the size line at start (null: none)
  bool total_size_to_stdout;  // else standard error
  bool time_to_stderr;        // the time used also goes to standard error
  bool asks_simulated_traits; // a design without traits asks for the number of simulated traits
};

// The lines of "c:\model1.txt" the programs use.
struct RunParameters {
  std::string path;            // where it was read
  int jackknife_number = 0;    // line 4
  int lup = 0;                 // line 5: 1 LUP, 0 AUP
  std::string data_path;       // line 7
  std::string source_path;     // line 1, the generator's data file ("" when the line is missing)
};

// The lines of a parameter file as the analysis programs read them: a missing file or line, or a
// number that does not parse, stops the program with a message naming the file and the line.
class ParameterLines {
 public:
  ParameterLines(std::string path, int language);
  const std::string& path() const { return path_; }
  int number(int line, const char* what) const;
  // A file name: the line without its surrounding blanks, not empty.
  std::string file(int line, const char* what) const;
  // The same, or "" when the line is missing.
  std::string optional_file(int line) const;

 private:
  const std::string& line(int number, const char* what) const;
  std::string path_;
  int language_ = 0;
  std::vector<std::string> lines_;
};

// Reads the parameter file; a missing file or line, or a number that does not parse, is fatal.
RunParameters read_run_parameters(const std::string& path, int language);

// The random components of a design: their dimensions, multipliers and labels, derived once from
// the design by the family's rules (the diallel's label rules, or a trial's component table).
struct ComponentLayout {
  int N = 0, E = 0, R = 0, C = 0, m = 0, B = 0, model_code = 0;
  std::vector<int> L;       // L[0] = 0, L[1..R]
  std::vector<int> colEnd;  // colEnd[0..R]
  std::vector<int> blocks;  // blocks[1..E] from section 3
  std::vector<int> env_records;  // observations of each environment, [1..E]
  bool env_interaction = false;
  int h = 0;  // first interaction component
  // The additive x additive flag of the diallel's label rules (diallel::assign_diallel_labels),
  // which the heritability sums read; other families leave it unset.
  bool add_add = false;
  std::vector<float> c;          // multipliers c[1..m]
  // The components each heritability adds up, [0] N, [1] B, [2] NE, [3] BE (NE and BE empty
  // without environment interactions), found by their kinds when the family's label rules name
  // the components (diallel::assign_diallel_labels); other families leave them empty.
  std::array<std::vector<int>, 4> heritability;
  std::vector<const Text*> long_label;   // [1..m], null: no label
  std::vector<std::string> short_label;  // [1..m]
  int level(int f) const { return f >= 1 && f < static_cast<int>(L.size()) ? L[f] : -1; }
  std::string label(int i, int language) const;
};

// One run of an analysis program: everything its frame read and keeps until the end.
struct AnalysisRun {
  const AnalysisProgram* program = nullptr;
  const Profile* profile = nullptr;
  int language = 0;
  RunParameters params;
  std::string data_path, design_path, trait_path, report_path;
  DesignFile file;
  SparseDesign whole;
  ComponentLayout layout;
  int T = 0;  // traits
  std::vector<std::string> trait_names;     // [0..T-1]
  std::vector<std::vector<float>> traits;   // traits[t][1..N] (element 0 unused), as the trait file holds them
  // The same values in double, values[t][0..N-1]: the data file's own values where the trait file
  // holds them, so that no digit the 4-byte file cuts off is lost to the estimates.
  std::vector<std::vector<double>> values;
  // Per trait, the square of the step of values[t] as the data file writes them (the finest
  // decimal_rounding_squared of its values; 0: the values are the trait file's floats, or
  // not decimal numbers).
  std::vector<double> rounding;
  // Per trait of a conditional data file, the rounding variance its sources leave in it
  // (conditional_rounding; -1 for a trait judged by its own digits).
  std::vector<double> derived_rounding;
  std::vector<int> fixed_cells;  // [1..N]: environment and block of each record, when read from the data
  // Set by a program that holds the values as read in double (printed_step): per trait
  // whether it varies and its resolution. Empty: the rules of the 4-byte values.
  std::vector<char> varying;
  std::vector<double> resolutions;
  // What the whole data cannot tell apart (set from the whole data's set-up before the reports).
  Confounding confounding;
  std::unique_ptr<OutputFile> report;
  // The trait file of a program that rewrites it, written aside: it goes in place with the report,
  // so that a run that fails leaves the one the chain had.
  std::unique_ptr<OutputFile> trait_file;
  std::chrono::steady_clock::time_point started;
  int n = 0;  // jackknife samples
  // The data records are checked against the design file in the diallel layout; a program whose
  // design file has another layout (the random-genotype trials) reads its design itself.
  bool check_records = true;

  std::string_view tr(const Text& text) const { return verdane::tr(text, language); }
  // printf into the report.
  [[gnu::format(printf, 2, 3)]] void out(const char* format, ...);
  void out_text(const Text& text) { report->write(tr(text)); }
  // The significance mark ending a report line, or "not testable".
  void line_mark(const TTest& test);
  // The mark followed by a comma (heterosis report).
  void comma_mark(const TTest& test);
  // One tested line: `tested` with args..., S.E. and |p|, or `plain` with args... and "not
  // testable"; then the mark ending the line.
  template <class... Args>
  void test_line(const Text& tested, const Text& plain, const TTest& test, Args... args) {
    if (test.testable)
      out(std::string(tr(tested)).c_str(), args..., test.se, test.p < 0 ? -test.p : test.p);
    else
      out(std::string(tr(plain)).c_str(), args...);
    line_mark(test);
  }
};

// The report's own writer of that section: a group's sum tested as a component line is.
// group_ratio: the variance-ratio tests of the groups' sums (group_ratio_tests), or none.
// `variances`: the sums are variances (a negative one prints 0), else covariances.
void write_confounded_section(AnalysisRun& run, const std::vector<double>& values,
                              const std::vector<PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<NullRatioTest>>* group_ratio, bool variances);
// The same for the groups `confounding` with the components named names[1..m].
void write_confounded_section(AnalysisRun& run, const Confounding& confounding,
                              const std::vector<std::string>& names, const std::vector<double>& values,
                              const std::vector<PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<NullRatioTest>>* group_ratio, bool variances);

// The heading of trait t's section of the report: "Diallel Analysis of Trait, <name>" (the diallel
// and trial reports print the same heading).
void write_trait_heading(AnalysisRun& run, int t);

// True when trait t varies beyond the environment and block means (varies_beyond_groups:
// the values as read from the data file to the step of their digits, else the trait file's floats);
// otherwise says on standard error that the trait is not analysed (its variance components would be
// rounding noise). A trait that varies but whose resolution lies below what the programs carry is
// refused by name (refuse_trait_too_small).
bool trait_varies(const AnalysisRun& run, int t);
// Says on standard error that trait t (from 0) does not vary beyond the environment and block means
// and is not analysed.
void say_trait_not_analysed(int language, int t, const std::string& name);
// The numerical resolution of trait t's estimates: what the digits of its values in the data file
// resolve (trait_resolution_of_digits), else trait_resolution of the trait file.
double trait_resolution(const AnalysisRun& run, int t);
// Fails, naming the data file and the trait, when the trait's resolution (the smallest estimate a
// report prints of it) lies below what the programs pass between them (resolution_carried).
void refuse_trait_too_small(int language, const std::string& data_path, const std::string& name, double resolution);
// The report section of trait t when it is not analysed: its heading and why.
void write_trait_not_analysed(AnalysisRun& run, int t);
// The report section of the pair (a, b) when trait `constant` of it is not analysed.
void write_pair_not_analysed(AnalysisRun& run, int a, int b, int constant);

// printf-style formatting of a system text.
using verdane::format_text;
// A fatal message in the run's language.
template <class... Args>
[[noreturn]] void fail_text(int language, const Text& text, Args... args) {
  const std::string format(verdane::tr(text, language));
  if constexpr (sizeof...(Args) == 0) {
    fail(format);
  } else {
    fail(format_text(format.c_str(), args...));
  }
}

// The refusal of a jackknife over blocks on a design without a block component, in the terms of the
// data and the options: the data were read without a block effect (line 2 of the parameter file
// 0), or every record is of block 1 (the generators make a block component of two or more blocks).
[[noreturn]] void refuse_block_jackknife(const std::string& parameter_path, const std::string& data_path,
                                         int language);

// The time of a report's date line: the 24-character form of asctime, ending with a newline (the
// day of the month padded by a blank).
std::string report_time();

// Opens the report beside the data file and writes its header; starts the clock.
void write_report_header(AnalysisRun& run, int degrees_of_freedom);

// Time used, commits the report, the completion lines; returns the exit status 0.
int finish_run(AnalysisRun& run);

// "Jac r / g" on the standard error stream: one line per jackknife sample (rewritten in place on a
// terminal), flushed at once.
void jackknife_progress(int language, int r, int g);

}  // namespace verdane::analysis
