// The frame shared by the seed analysis programs: the program table, the parameter file, the names
// and opening of the files, the design and its component set, the trait names and values, the
// report header and the closing; and the estimation step with the seed zero rules.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/common/handover.h"
#include "analyses/common/jackknife.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/seed/components.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "mixedmodel/profile.h"
#include "platform/language.h"
#include "platform/output.h"

namespace verdane::seed {

enum class Analysis { variance, heterosis, covariance, agronomy, contribution };
enum class Sampling { blocks, cells };

// One row of the program table: everything in which the seed programs differ.
struct SeedProgram {
  std::string_view name;
  Analysis analysis;
  Sampling sampling;
  std::string_view report_extension;  // ".VAR", ".PRE", ".COV"
  bool rewrites_trait_file;           // the variance programs write "<stem>.DAT" from the data file
  bool values_from_data;              // the trait values come from the data file, else from "<stem>.DAT"
  bool method_line;                   // the LUP/AUP line of the report header
  bool keeps_negatives;               // the cell-mean estimates keep negative variances
  LabelStyle style;
  const Text* banner;
  const Text* jackknife_line;
};

const SeedProgram& seed_program(std::string_view name);

// The lines of "c:\model1.txt" the seed programs use.
struct SeedParameters {
  std::string path;
  int jackknife_number = 0;  // line 4
  int lup = 0;               // line 5: 1 LUP, else AUP
  int covariance = 0;        // line 6
  std::string data_path;     // line 8
  std::string source_path;   // line 1, the generator's data file ("" when the line is missing)
  int seed_traits = 0;       // line 9 (read only when asked for)
};

SeedParameters read_seed_parameters(const std::string& path, int language, bool with_seed_traits);

struct SeedRun {
  const SeedProgram* program = nullptr;
  const Profile* profile = nullptr;
  int language = 0;
  SeedParameters params;
  std::string data_path, design_path, trait_path, report_path;
  DesignFile file;
  SparseDesign whole;
  SeedComponents comp;
  int T = 0;
  std::vector<std::string> trait_names;    // [0..T-1]
  std::vector<std::vector<float>> traits;  // traits[t][1..N]
  std::vector<std::vector<double>> values;  // the same in double, values[t][0..N-1]: what is estimated
  // Per trait, what the digits of the data file's values resolve (0: not known, the float rule holds).
  std::vector<double> rounding;
  std::vector<double> derived_rounding;  // per trait of a conditional data file (analysis::derived_rounding)
  std::vector<int> fixed_cells;  // [1..N]: environment and block of each record, when read from the data
  std::unique_ptr<OutputFile> report;
  // The trait file rewritten from the data file, put in place with the report: a run that fails
  // leaves the one it found.
  std::unique_ptr<OutputFile> trait_file;
  std::chrono::steady_clock::time_point started;

  std::string_view tr(const Text& text) const { return verdane::tr(text, language); }
  [[gnu::format(printf, 2, 3)]] void out(const char* format, ...);
  void out_text(const Text& text) { report->write(tr(text)); }
  // The mark ending a report line, or "not testable".
  void line_mark(const analysis::TTest& test);
};

// Language, profile, parameters, data file, design, component set, trait names and values (the
// variance programs also rewrite the trait file); not the report.
SeedRun start_seed_run(std::string_view program, int argc, char** argv);

// True when trait t varies beyond its environment and block means (analysis::varies_beyond_groups:
// the values as read from the data file to the step of their digits, else the trait file's floats);
// else its components are rounding noise and it is not analysed. A trait that varies but whose
// resolution lies below what the programs carry is refused by name (analysis::refuse_trait_too_small).
bool seed_trait_varies(const SeedRun& run, int t);
// The numerical resolution of trait t's estimates (analysis::trait_resolution).
double seed_trait_resolution(const SeedRun& run, int t);

// Opens the report beside the data file and writes its header; starts the clock.
void write_seed_header(SeedRun& run, int degrees_of_freedom);

// Time used, commits the report and the rewritten trait file, the completion lines; returns the
// exit status 0.
int finish_seed_run(SeedRun& run);

// The covariance pairs of the component set, for the column model.
CovariancePairTable seed_pair_table(const SeedComponents& comp);

// The zero rules of one estimation (negative variances to 0 unless keep_negatives; a covariance
// of a zero variance is 0; a residual of exactly 0 becomes a twentieth of the sum of the
// estimates, after the rules or before them with keep_negatives), the AUP scaling of the genetic
// predictions (LUP: raw predictions) and whether the trait mean follows the predictions.
struct SeedRule {
  bool keep_negatives = false;
  bool aup = false;
  bool trait_mean = false;
};

// The jackknife over blocks: the samples (one per block, in environment and block order).
struct SeedBlockPlan {
  std::vector<analysis::BlockSample> samples;
  int n = 0;
};
SeedBlockPlan plan_seed_blocks(const SeedRun& run);

// The jackknife over groups of cells: floor(N / J) samples, at least 2.
int seed_cell_samples(const SeedRun& run);

// The hand-over files of the component records: the raw-data chain's and the cell-mean programs'.
inline constexpr const char* raw_var_name = "MATRIX.VAR";
inline constexpr const char* cell_var_name = "MATVQX.var";

// The block and cell announcements of the jackknife runs, in run order.
void announce_block_samples(const SeedRun& run, const SeedBlockPlan& plan);
void announce_cell_groups(const SeedRun& run, int g);

// The identification of a hand-over file of the seed chains: what it holds (with the number of
// components, which the covariance flag changes), the design, the jackknife and, when `traits`,
// the values of every trait.
analysis::HandoverIdentity seed_identity(const SeedRun& run, const std::string& content, const std::string& jackknife,
                                         bool traits);
std::string block_jackknife(const SeedBlockPlan& plan);
std::string cell_jackknife(const SeedRun& run);
// What "MATRIX.VAR" holds.
analysis::HandoverIdentity block_variance_identity(const SeedRun& run, const SeedBlockPlan& plan);
// What "MATVQX.var" holds.
analysis::HandoverIdentity cell_variance_identity(const SeedRun& run);
// Stops with a clear message unless the hand-over file `name` (open in `file`) has `bytes` bytes,
// was written for `expected` and holds finite values only.
void check_seed_handover(const SeedRun& run, const std::string& name, FloatRowFile& file, long long bytes,
                         const analysis::HandoverIdentity& expected);

// printf of a text in the run's language, to standard error.
void say(const SeedRun& run, const Text& text, ...);

}  // namespace verdane::seed
