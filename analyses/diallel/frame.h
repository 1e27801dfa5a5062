// The frame shared by the six diallel analysis programs: the program table, the parameter file,
// the names and opening of the files, the design read into the engine's design, the layout flags,
// component multipliers and labels, the trait file, the report header and the closing.
#pragma once

#include <array>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "mixedmodel/profile.h"
#include "mixedmodel/tails.h"
#include "analyses/common/column_estimation.h"
#include "analyses/common/confounding.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/jackknife.h"
#include "analyses/common/samples.h"
#include "platform/binary_rows.h"
#include "platform/language.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/output.h"

namespace verdane::diallel {

enum class Analysis { variance, heterosis, covariance, contribution };
enum class Sampling { blocks, cells };

// One row of the program table: everything in which the six programs differ.
struct DiallelProgram {
  std::string_view name;
  Analysis analysis;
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

const DiallelProgram& diallel_program(std::string_view name);

// The lines of "c:\model1.txt" the programs use.
struct Parameters {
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
Parameters read_diallel_parameters(const std::string& path, int language);

// The level lists of the design file that name the levels of the predictions.
// The lists name parents and environments by the user's codes (any positive whole numbers); the
// additive columns of the parents follow their codes in ascending order, the environments theirs.
struct LevelLists {
  std::vector<std::pair<int, int>> dominance;            // (female, male)
  std::vector<std::array<int, 3>> environment_dominance;  // (female, male, environment)
  std::vector<std::pair<int, int>> environment_additive;  // (parent, environment)
  std::vector<int> parent_codes;  // the codes the main (first) list names, ascending
  std::vector<int> environment_codes;  // the environment codes the lists name, ascending
  // The 1-based place of a parent code among parent_codes; 0 when it is not there.
  int parent_index(int code) const;
  // The code of the parent of additive level j when the main list names every parent level
  // (parents = the additive level count), else j itself.
  int parent_code(int j, int parents) const;
  // The code of environment e (1-based) when the lists name it, else e itself.
  int environment_code(int e) const { return environment_code_of(environment_codes, e); }
  // Fills parent_codes from the dominance list (every code it names, ascending).
  void name_parents();
};
LevelLists parse_level_lists(const DesignFile& file);

// Flags, multipliers and labels derived once from the design.
struct Layout {
  int N = 0, E = 0, R = 0, C = 0, m = 0, B = 0, model_code = 0;
  std::vector<int> L;       // L[0] = 0, L[1..R]
  std::vector<int> colEnd;  // colEnd[0..R]
  std::vector<int> blocks;  // blocks[1..E] from section 3
  std::vector<int> env_records;  // observations of each environment, [1..E]
  bool env_interaction = false;
  int h = 0;  // first interaction component
  bool triploid = false, sex_linked = false, maternal_split = false, add_add = false;
  // Sex-linked layouts over environments: the sex-linked x environment component (0: none); it
  // follows the additive and dominance interactions, h + 2.
  int sex_env = 0;
  // The dominance x environment component, whose levels the environment dominance list names:
  // h + 1 in the sex-linked layouts over environments, else the model code.
  int dominance_env = 0;
  std::vector<float> c;          // multipliers c[1..m]
  std::vector<const Text*> long_label;   // [1..m], null: no label
  std::vector<std::string> short_label;  // [1..m]
  int level(int f) const { return f >= 1 && f < static_cast<int>(L.size()) ? L[f] : -1; }
  std::string label(int i, int language) const;
};

// The flag, multiplier and label rules. The same rules serve all six programs.
Layout assign_diallel_labels(const DesignFile& file);

// One run of a diallel program: everything the frame read and keeps until the end.
struct DiallelRun {
  const DiallelProgram* program = nullptr;
  const Profile* profile = nullptr;
  int language = 0;
  Parameters params;
  std::string data_path, design_path, trait_path, report_path;
  DesignFile file;
  SparseDesign whole;
  Layout layout;
  LevelLists lists;
  int T = 0;  // traits
  std::vector<std::string> trait_names;     // [0..T-1]
  std::vector<std::vector<float>> traits;   // traits[t][1..N] (element 0 unused), as the trait file holds them
  // The same values in double, values[t][0..N-1]: the data file's own values where the trait file
  // holds them, so that no digit the 4-byte file cuts off is lost to the estimates.
  std::vector<std::vector<double>> values;
  // Per trait, the square of the step of values[t] as the data file writes them (the finest
  // analysis::decimal_rounding_squared of its values; 0: the values are the trait file's floats, or
  // not decimal numbers).
  std::vector<double> rounding;
  // Per trait of a conditional data file, the rounding variance its sources leave in it
  // (analysis::conditional_rounding; -1 for a trait judged by its own digits).
  std::vector<double> derived_rounding;
  std::vector<int> fixed_cells;  // [1..N]: environment and block of each record, when read from the data
  // Set by a program that holds the values as read in double (analysis::printed_step): per trait
  // whether it varies and its resolution. Empty: the rules of the 4-byte values.
  std::vector<char> varying;
  std::vector<double> resolutions;
  // What the whole data cannot tell apart (set from the whole data's set-up before the reports).
  analysis::Confounding confounding;
  std::unique_ptr<OutputFile> report;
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
  void line_mark(const analysis::TTest& test);
  // The mark followed by a comma (heterosis report).
  void comma_mark(const analysis::TTest& test);
  // One tested line: `tested` with args..., S.E. and |p|, or `plain` with args... and "not
  // testable"; then the mark ending the line.
  template <class... Args>
  void test_line(const Text& tested, const Text& plain, const analysis::TTest& test, Args... args) {
    if (test.testable)
      out(std::string(tr(tested)).c_str(), args..., test.se, test.p < 0 ? -test.p : test.p);
    else
      out(std::string(tr(plain)).c_str(), args...);
    line_mark(test);
  }
};

// The components' weights in the phenotypic variance (their multipliers c[1..m]), and what the
// whole data's set-up cannot tell apart of them.
std::vector<double> phenotype_weights(const Layout& layout);
analysis::Confounding diallel_confounding(const Layout& layout, const MinqueSetup& whole);
// The report's own writer of that section: a group's sum tested as a component line is.
// group_ratio: the variance-ratio tests of the groups' sums (diallel::group_ratio_tests), or none.
void write_confounded_section(DiallelRun& run, const std::vector<double>& values,
                              const std::vector<analysis::PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio = nullptr);
// The same for the groups `confounding` with the components named names[1..m].
void write_confounded_section(DiallelRun& run, const analysis::Confounding& confounding,
                              const std::vector<std::string>& names, const std::vector<double>& values,
                              const std::vector<analysis::PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio);

// The heading of trait t's section of the report: "Diallel Analysis of Trait, <name>".
void write_trait_heading(DiallelRun& run, int t);

// True when trait t varies beyond the environment and block means (analysis::varies_beyond_groups:
// the values as read from the data file to the step of their digits, else the trait file's floats);
// otherwise says on standard error that the trait is not analysed (its variance components would be
// rounding noise).
bool trait_varies(const DiallelRun& run, int t);
// The numerical resolution of trait t's estimates: what the digits of its values in the data file
// resolve (analysis::trait_resolution_of_digits), else analysis::trait_resolution of the trait file.
double trait_resolution(const DiallelRun& run, int t);
// The report section of trait t when it is not analysed: its heading and why.
void write_trait_not_analysed(DiallelRun& run, int t);
// The report section of the pair (a, b) when trait `constant` of it is not analysed.
void write_pair_not_analysed(DiallelRun& run, int a, int b, int constant);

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

// Fails, in the language given, when the data file is one of `files` (the outputs, work files and
// inputs beside the data of a program), before anything is written: the data must stay as it is.
void refuse_data_named_like(const std::string& data_path, const std::vector<std::string>& files, int language);

// Fails, naming the file and the value's number, when a value of the hand-over file `name` (open in
// `file`) is not finite or lies beyond what its writer produces (analysis::handover_value_limit).
void check_handover_values(int language, const std::string& name, FloatRowFile& file);

// Fails, naming the data file, its line and the design file, unless the records (with the design
// codes as read) are the ones the design file was made from, in the same order
// (analysis::records_mismatch).
void check_data_records(int language, const DesignFile& design, const std::vector<analysis::RecordCodes>& records,
                        const std::string& data_path, const std::string& design_path);

// The kind of conditional data a program reads from `data_path`: "final" for a contribution
// program whatever the name, else what the name says ("step", "final", "" for other data).
std::string_view expected_conditional_kind(bool contribution, const std::string& data_path);

// Fails, naming the file and what differs, unless the conditional data file `data_path` is what
// the conditional program of `family` data and `kind` wrote for `design` under `model`
// (analysis::conditional_model), with its records and trait columns as they were written; and,
// for the final kind, unless every column after the first is conditioned for the first column's
// trait. Nothing to check when kind is "".
void check_conditional_data(int language, const std::string& data_path, const std::string& design_path,
                            const DesignFile& design, std::string_view family, std::string_view kind,
                            const std::string& model);

// The start of every program: language, profile, parameters, data file, design, labels, trait
// names (and values), but not the report, which starts with write_diallel_header.
DiallelRun start_diallel_run(std::string_view program, int argc, char** argv);

// What a data file holds after its D design columns: the trait names of the header and, when
// wanted, the N records' values (traits[t][1..N]) and design codes. T traits are read, or as many as
// a conditional data file's own header names. Every missing, extra or bad field stops the program.
struct DataColumns {
  std::vector<std::string> names;
  std::vector<std::vector<float>> traits;
  std::vector<std::vector<double>> exact;  // the same values as read, in double: exact[t][0..N-1]
  // Per trait, the square of its step: the finest decimal place its values are written with
  // (analysis::decimal_step; 0 when a value is not a decimal number).
  std::vector<double> rounding;
  std::vector<analysis::RecordCodes> codes;
};
// The environment and block of every record of a data file (analysis::environment_block_codes),
// read without checking the values; empty when the file cannot tell them for N records.
std::vector<int> fixed_cells_of(const std::string& data_path, int D, int N);

DataColumns read_data_columns(const std::string& data_path, const std::string& design_path, int D, int N, int T,
                              int language, bool values);

// Trait names from the data file's header (after run.file.design_columns design names) and, when
// wanted, the run.layout.N records of values, checked against the design file; every missing or bad
// value stops the program.
void read_data_file(DiallelRun& run, bool values);

// The trait file "<stem>.DAT" from trait rows (records 1..N, element 0 unused), written anew; and
// its T traits of N records read back as such rows (a missing file stops the program).
void write_trait_rows(const std::string& path, const std::vector<std::vector<float>>& traits);
// The same written aside: the file stays as it was until the result is committed.
std::unique_ptr<OutputFile> trait_rows_aside(const std::string& path, const std::vector<std::vector<float>>& traits);
std::vector<std::vector<float>> read_trait_rows(const std::string& path, int N, int T, int language);

// Writes run.traits to the trait file anew, element 0 of every record 0.
void write_trait_values(const DiallelRun& run);

// The values of trait rows read from the trait file (4-byte floats, rows[t][1..N]) in double
// (values[t][0..N-1]): a trait takes the data file's own values where every one of them is what the
// trait file holds, else the trait file's. A data file that cannot be read that far changes nothing.
// `rounding`, when given, receives what the digits of each trait's values resolve (0 for a trait
// that keeps the trait file's values).
std::vector<std::vector<double>> exact_trait_values(const std::vector<std::vector<float>>& rows,
                                                    const std::string& data_path, int design_columns,
                                                    std::vector<double>* rounding = nullptr);

// Reads the values of every trait from the trait file (the programs that do not rewrite it).
void load_trait_values(DiallelRun& run);
// The rounding variance of every trait of a conditional data file from the data file of parameter
// line 1 (analysis::conditional_rounding); empty for other data files.
std::vector<double> derived_rounding(const std::string& data_path, const std::string& source_path, int D,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::vector<double>>& values);

// Asks for the number of simulated traits when the design declares none (the programs that do).
void ask_simulation_traits(DiallelRun& run, const Text& prompt);

// Opens the report beside the data file and writes its header; starts the clock.
void write_diallel_header(DiallelRun& run, int degrees_of_freedom);

// Time used, commits the report, the completion lines; returns the exit status 0.
int finish_diallel_run(DiallelRun& run);

// Sum of the trait values in float, as the programs test it.
float float_sum(const std::vector<float>& y, int N);

// The jackknife over groups of J cells (line 4 of the parameter file): the number of samples,
// floor(N / J); a J below 1 or fewer cells than J stop the program.
int cell_sample_count(const DiallelRun& run);

// The whole data of a cell-mean program as a column model, its cross-products and the traits in
// double. for_each(g, body) calls body(r, setup) for every run r = 0..g: 0 the whole data, l the
// sample without cell group l, whose set-up is made from the whole data's cross-products less the
// group's records. The runs go side by side on the engine's threads (body writes only what
// belongs to its run); every finished sample is announced on standard error ("Jac k / g").
class CellRuns {
 public:
  explicit CellRuns(const DiallelRun& run);
  void for_each(int g, const std::function<void(int r, const MinqueSetup& setup)>& body) const;
  const std::vector<double>& trait(int t) const { return traits_[static_cast<std::size_t>(t)]; }

 private:
  const DiallelRun& run_;
  std::unique_ptr<ColumnModel> model_;
  std::unique_ptr<CrossProducts> whole_;
  std::vector<std::vector<double>> traits_;
};

// A hand-over record in its 4-byte layout from values in double, element 0 record_analysed (0).
std::vector<float> float_record(const std::vector<double>& values);

// "Jac r / g" on the standard error stream: one line per jackknife sample (rewritten in place on a
// terminal), flushed at once.
void jackknife_progress(int language, int r, int g);

}  // namespace verdane::diallel
