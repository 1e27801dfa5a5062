/*
 * Carries a seed program from its command line to its finished report, around whatever analysis
 * the program runs in between. start_seed_run looks the program up in the table, reads the
 * parameters, the design and the data, and returns a SeedRun that the other functions work on.
 * write_seed_header must follow before anything is written through out or line_mark, since it
 * creates the report, and finish_seed_run puts the report and any rewritten trait file in place.
 * Between them stand the jackknife plans over blocks or cells, the tests of whether a trait varies
 * enough to analyse, and the identities by which one program recognises the hand-over files of
 * another.
 */
#include "analyses/seed/frame.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "analyses/common/data_checks.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/fatal.h"
#include "mixedmodel/tails.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::seed {

using analysis::fail_text;

namespace {

// name, analysis, sampling, report, rewrites traits, values from the data file, method line, keeps
// negatives, label style, banner, jackknife line
const SeedProgram programs[] = {
    {"fit_var_seed_raw", Analysis::variance, Sampling::blocks, ".VAR", true, true, true, false, {false, true, true},
     &texts::banner_var_raw, &texts::jackknife_block},
    {"fit_var_seed_cell", Analysis::variance, Sampling::cells, ".VAR", true, true, true, true, {true, true, false},
     &texts::banner_cell, &texts::jackknife_cell},
    {"fit_het_seed_raw", Analysis::heterosis, Sampling::blocks, ".PRE", false, false, true, false, {false, false, true},
     &texts::banner_het_raw, &texts::jackknife_block},
    {"fit_het_seed_cell", Analysis::heterosis, Sampling::cells, ".PRE", false, false, true, true, {true, false, true},
     &texts::banner_cell, &texts::jackknife_cell},
    {"fit_cov_seed_raw", Analysis::covariance, Sampling::blocks, ".COV", false, false, false, false,
     {false, true, false}, &texts::banner_cov_raw, &texts::jackknife_block},
    {"fit_cov_seed_cell", Analysis::covariance, Sampling::cells, ".COV", false, true, false, true, {true, true, false},
     &texts::banner_cell, &texts::jackknife_cell},
    // The contribution analysis of conditional data of the final kind (analyses/conditional).
    {"contrib_seed", Analysis::contribution, Sampling::cells, "C.VAR", true, true, true, false, {true, false, true},
     &texts::banner_contrib, &texts::jackknife_cell},
    // Reads its values from the data file and leaves the trait file alone.
    {"fit_cov_seed_agro", Analysis::agronomy, Sampling::cells, ".COV", false, true, false, true, {true, false, true},
     &texts::banner_cell, &texts::jackknife_cell},
};

// The trait names of the header and, when wanted, the values of the N records. Every program
// reads the whole file: the records must be the ones the design file was made from, in the same
// order, and conditional data what the conditional program of this design and model wrote, also
// where the values come from the trait file.
void read_data_file(SeedRun& run, bool values) {
  analysis::DataColumns data = analysis::read_data_columns(run.data_path, run.design_path, run.file.design_columns,
                                                         run.comp.N, run.T, run.language, true);
  // The record codes are compared with the design before any value is used, because values are
  // matched to design records by position alone.
  analysis::check_data_records(run.language, run.file, data.codes, run.data_path, run.design_path);
  const bool contribution = run.program->analysis == Analysis::contribution;
  // The expected kind depends on the program: the contribution analysis asks for another kind of
  // conditional data than the rest. Both conditional checks below use the same answer.
  const std::string_view kind = analysis::expected_conditional_kind(contribution, run.data_path);
  analysis::check_conditional_data(run.language, run.data_path, run.design_path, run.file, "seed", kind,
                                   analysis::conditional_model(run.file.model_code, run.params.covariance != 0));
  // The contribution program checks the source once it has read its conditions from it.
  if (!contribution)
    analysis::check_conditional_source(run.language, run.data_path, run.design_path, "seed", kind,
                                       run.params.source_path);
  // The count of names found in the data file replaces the one from the design file, so whatever
  // is sized by run.T has to come after this call.
  run.T = static_cast<int>(data.names.size());
  run.trait_names = std::move(data.names);
  run.fixed_cells = analysis::environment_block_codes(data.codes);
  // When values is false, the names and cells are still taken from the data file, and
  // start_seed_run fills traits, values and rounding from the trait file instead.
  if (values) {
    run.traits = std::move(data.traits);
    run.values = std::move(data.exact);
    run.rounding = std::move(data.rounding);
  }
}

// Every file a seed program reads beside its data or writes: the data file must be none of them.
std::vector<std::string> own_files(const SeedRun& run) {
  std::vector<std::string> files = {run.report_path, run.design_path, run.trait_path, fixed_path("c:\\latent.VDN")};
  // The set-up files of earlier versions are still removed by a chain, so they count too.
  std::vector<std::string> scratch = {raw_var_name, cell_var_name, "MATRIX.UQ2", "MATRIX.UQ5", "MATVQX.uq2",
                                      "MATVQX.uq3", "MATVQX.pre"};
  for (const char* name : {"MATRIX.cov", "MATAGR.uq2", "MATAGR.uq3", "MATVAR.con", "MATPRE.CON", "MATRIX.UQ3",
                           "MATRIX.UQ4"})
    scratch.emplace_back(name);
  // Each scratch name goes in twice, as itself and as the identity file that accompanies it, so a
  // data file named like either is caught.
  for (const std::string& name : scratch) {
    files.push_back(name);
    files.push_back(analysis::identity_path(name));
  }
  return files;
}

// Stops at the first trait whose squares would not fit a float, naming it. It reads run.values, so
// it must run after they are filled from either source.
void check_trait_range(const SeedRun& run) {
  for (int t = 0; t < run.T; ++t)
    if (!squares_fit_float(run.values[static_cast<std::size_t>(t)]))
      fail_text(run.language, analysis::texts::trait_values_too_large, run.data_path.c_str(),
                run.trait_names[static_cast<std::size_t>(t)].c_str());
}

}  // namespace

// The reference points into the constant table, so run.program stays valid for the whole program.
// An unknown name ends the program, so callers need not test the result.
const SeedProgram& seed_program(std::string_view name) {
  for (const SeedProgram& p : programs)
    if (p.name == name) return p;
  fail("unknown seed program " + std::string(name));
}

void say(const SeedRun& run, const Text& text, ...) {
  const std::string format(run.tr(text));
  va_list args;
  va_start(args, text);
  std::cerr << vformat_text(format.c_str(), args) << std::flush;
  va_end(args);
}

// Formats like printf and writes to the report, which exists only once write_seed_header has made
// it.
void SeedRun::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  report->write(text);
}

// Rule 3 alone.
static bool seed_trait_varies_at_all(const SeedRun& run, int t);

// Two different outcomes: a trait without variation gives false and the caller decides what to do,
// while one that varies but is too small for its resolution is handed to refuse_trait_too_small
// with its name. A trait number without a name skips that second test.
bool seed_trait_varies(const SeedRun& run, int t) {
  if (!seed_trait_varies_at_all(run, t)) return false;
  if (t >= 0 && t < static_cast<int>(run.trait_names.size()))
    analysis::refuse_trait_too_small(run.language, run.data_path, run.trait_names[static_cast<std::size_t>(t)],
                                     seed_trait_resolution(run, t));
  return true;
}

static bool seed_trait_varies_at_all(const SeedRun& run, int t) {
  // A number outside the stored traits counts as varying, as there are no values to judge it by.
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return true;
  const std::vector<int> cells =
      run.fixed_cells.empty() ? analysis::environment_block_groups(run.whole, run.comp.B == 1) : run.fixed_cells;
  // The sources are tried from the most specific to the most general: a derived rounding if one is
  // known (0 is valid, negative means none), then the step of the data file's digits if above 0,
  // and last the stored float values. seed_trait_resolution keeps the same order, and the two
  // should change together, or a trait would be judged by one precision and refused by another.
  const std::size_t k = static_cast<std::size_t>(t);
  if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size())
    return analysis::varies_beyond_rounding(run.values[k], cells, run.derived_rounding[k]);
  // Values read from the data file: judged as read, to the step of their own digits.
  if (k < run.rounding.size() && run.rounding[k] > 0.0 && k < run.values.size()) {
    // run.values counts records from 0, but varies_beyond_groups takes them from 1 as in
    // run.traits, so a 0 is put in front. The tolerance is the square root of the stored rounding:
    // 0.0001 gives 0.01.
    std::vector<double> values(1, 0.0);
    values.insert(values.end(), run.values[k].begin(), run.values[k].end());
    return analysis::varies_beyond_groups(values, cells, std::sqrt(run.rounding[k]));
  }
  return analysis::varies_beyond_groups(run.traits[k], cells);
}

// Returns 0 for a trait number outside the stored traits. Its groups are formed from the design,
// not from run.fixed_cells as in the test of variation.
double seed_trait_resolution(const SeedRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return 0.0;
  const std::size_t k = static_cast<std::size_t>(t);
  if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size())
    return analysis::resolution_beyond_rounding(run.values[k], analysis::environment_block_groups(run.whole, false),
                                                run.derived_rounding[k]);
  // Values read from the data file resolve what their own digits do, whatever constant they carry.
  if (k < run.rounding.size() && run.rounding[k] > 0.0 && k < run.values.size())
    return analysis::trait_resolution_of_digits(run.values[k], analysis::environment_block_groups(run.whole, false),
                                                run.rounding[k]);
  return analysis::trait_resolution(run.traits[k], run.whole);
}

void SeedRun::line_mark(const analysis::TTest& test) {
  // A test that could not be made has no significance to grade, so a text takes the place of the
  // mark. The marks come from run.profile, which start_seed_run sets.
  if (!test.testable) {
    out_text(texts::not_testable);
    return;
  }
  report->write(significance_line_mark(profile->line_marks, analysis::reported_significance(test)));
}

SeedParameters read_seed_parameters(const std::string& path, int language, bool with_seed_traits) {
  const analysis::ParameterLines lines(path, language);
  SeedParameters params;
  params.path = path;
  // The numbers given to lines are positions in the parameter file, so its layout is fixed by
  // these calls.
  params.jackknife_number = lines.number(4, "jackknife number");
  params.lup = lines.number(5, "prediction method");
  params.covariance = lines.number(6, "seed-maternal covariance");
  params.data_path = lines.file(8, "data file");
  // The source path may be absent; start_seed_run then finds it empty and leaves it out of the
  // name check.
  params.source_path = lines.optional_file(1);
  if (with_seed_traits) params.seed_traits = lines.number(9, "number of seed traits");
  return params;
}

SeedRun start_seed_run(std::string_view name, int argc, char** argv) {
  SeedRun run;
  run.program = &seed_program(name);
  run.profile = &start_program(name, argc, argv);
  run.language = language_from_args(argc, argv);
  // The program entry must be set by now, since the analysis decides whether the number of seed
  // traits is read.
  run.params = read_seed_parameters(fixed_path("c:\\model1.txt"), run.language,
                                    run.program->analysis == Analysis::agronomy);
  run.data_path = run.params.data_path;
  if (!readable(run.data_path)) fail_text(run.language, analysis::texts::cannot_open_data);
  // The design, trait and report paths all derive from the data path and differ in their endings,
  // so one data file name settles the whole set.
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  run.report_path = sibling(run.data_path, run.program->report_extension);
  // Nor may the generator's data file of line 1 be (a conditional chain analyses another file).
  for (const std::string& data : {run.data_path, run.params.source_path})
    if (!data.empty()) analysis::refuse_data_named_like(data, own_files(run), run.language);
  // The names are checked before the design is read and long before the report is opened, so a
  // data file that shares a name with one of the program's own files is refused before anything is
  // written.
  if (!readable(run.design_path)) fail_text(run.language, analysis::texts::cannot_open_design);
  run.file = read_design_file(run.design_path);
  load_sparse_design(run.file, run.whole);
  // The contribution analysis estimates variances only, and the seed-agronomic program forms its
  // own covariance slots: line 6 concerns neither.
  const bool own_covariances =
      run.program->analysis == Analysis::contribution || run.program->analysis == Analysis::agronomy;
  run.comp = seed_components(run.file, own_covariances ? 0 : run.params.covariance, run.program->style, run.language,
                             run.design_path);
  // This count from the design is provisional: it lets the data file be read, and read_data_file
  // then sets the final one.
  run.T = run.file.traits;
  if (run.T < 1) fail_text(run.language, texts::no_traits, run.design_path.c_str());
  std::cout << format_text(std::string(run.tr(analysis::texts::total_size)).c_str(), run.comp.N, run.comp.E, run.comp.F)
            << std::flush;
  read_data_file(run, run.program->values_from_data);
  // These programs analyse the values in the trait file. It can be read only after read_data_file
  // has settled run.T, and exact_trait_values then supplies the doubles and their rounding from
  // the float rows.
  if (!run.program->values_from_data) {
    run.traits = analysis::read_trait_rows(run.trait_path, run.comp.N, run.T, run.language);
    run.values = analysis::exact_trait_values(run.traits, run.data_path, run.file.design_columns, &run.rounding);
  }
  // Needs the names and the values, so it follows both ways of filling them.
  run.derived_rounding = analysis::derived_rounding(run.data_path, run.params.source_path, run.file.design_columns,
                                                   run.trait_names, run.values);
  check_trait_range(run);
  // The new rows are set aside here and take the place of the trait file when finish_seed_run
  // commits them, so a program that stops earlier leaves the old file as it was.
  if (run.program->rewrites_trait_file) run.trait_file = analysis::trait_rows_aside(run.trait_path, run.traits);
  std::cout << "\n\n" << std::flush;
  return run;
}

void write_seed_header(SeedRun& run, int degrees_of_freedom) {
  run.report = std::make_unique<OutputFile>();
  if (!run.report->open(run.report_path))
    fail_text(run.language, analysis::texts::cannot_write_report, run.report_path.c_str());
  // The first line tells the number of traits, components and degrees of freedom, so the caller
  // must have planned its jackknife before the header is written.
  run.out(std::string(run.tr(texts::count_block)).c_str(), run.T, run.comp.m, degrees_of_freedom,
          run.report_path.c_str());
  run.out(std::string(run.tr(analysis::texts::date_line)).c_str(), analysis::report_time().c_str());
  run.out(std::string(run.tr(*run.program->banner)).c_str(), std::string(run.profile->name).c_str());
  // A prediction method of 1 gives the LUP line and any other number the AUP line.
  if (run.program->method_line) run.out_text(run.params.lup == 1 ? texts::method_lup : texts::method_aup);
  run.out_text(*run.program->jackknife_line);
  run.out_text(analysis::texts::legend_1);
  run.out_text(analysis::texts::legend_2);
  // The clock starts after the header, so the time reported at the end leaves out the reading and
  // checking of the input.
  run.started = std::chrono::steady_clock::now();
}

int finish_seed_run(SeedRun& run) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  // The time is written in hours, so 90 seconds become 0.025. It must precede the commit, which
  // closes the report's content.
  run.out(std::string(run.tr(analysis::texts::time_used)).c_str(), seconds / 3600.0);
  run.report->commit();
  // Set only for programs whose table entry rewrites the trait file. The report is committed first
  // and stays tracked as partial output until the trait file has followed, so the two appear
  // together or not at all.
  if (run.trait_file) {
    // Should the trait file not go in place, the report goes too: it tells of values no file holds.
    track_partial_output(run.report_path);
    run.trait_file->commit();
    forget_partial_output(run.report_path);
  }
  say(run, analysis::texts::completed, std::string(file_name_of(run.report_path)).c_str());
  return 0;
}

CovariancePairTable seed_pair_table(const SeedComponents& comp) {
  CovariancePairTable table;
  // Here comp.C counts the covariance pairs, which are numbered from 1, and not the design columns
  // that estimate_seed calls C. With no pairs the table stays empty and the model has variances
  // alone.
  for (int k = 1; k <= comp.C; ++k) table.add(comp.pairs[static_cast<std::size_t>(k)].first, comp.pairs[static_cast<std::size_t>(k)].second);
  return table;
}

SeedBlockPlan plan_seed_blocks(const SeedRun& run) {
  const SeedComponents& c = run.comp;
  if (c.B != 1) analysis::refuse_block_jackknife(run.params.path, run.data_path, run.language);
  // The blocks listed per environment must add up to the design's block count: two environments
  // with 3 blocks each need K = 6. A mismatch ends the program before samples are formed from it.
  int blocks = 0;
  for (int b : run.file.blocks) blocks += b;
  if (blocks != c.K) fail_text(run.language, texts::blocks_disagree, run.design_path.c_str(), blocks, c.K);
  // Leaving out the sole block would leave no records to estimate from, so at least two are
  // required.
  if (c.K < 2) fail_text(run.language, texts::too_few_blocks, run.design_path.c_str(), c.K);
  SeedBlockPlan plan;
  bool balanced = false;
  plan.samples = analysis::block_samples(run.whole, balanced);
  plan.n = static_cast<int>(plan.samples.size());
  return plan;
}

void announce_block_samples(const SeedRun& run, const SeedBlockPlan& plan) {
  // The environment of a sample by its code where the environments are fixed levels.
  for (const analysis::BlockSample& s : plan.samples)
    say(run, texts::jac_location_block, run.comp.E > 1 ? run.comp.environment_code(s.environment) : s.environment,
        s.block);
}

void announce_cell_groups(const SeedRun& run, int g) {
  for (int r = 1; r <= g; ++r) analysis::jackknife_progress(run.language, r, g);
}

analysis::HandoverIdentity seed_identity(const SeedRun& run, const std::string& content, const std::string& jackknife,
                                         bool traits) {
  analysis::HandoverIdentity id;
  // The component count is part of the content text, so records made under a model with another
  // number of components do not match, even for the same design.
  id.content = content + " of " + std::to_string(run.comp.m) + " seed components";
  id.design = analysis::design_fingerprint(run.file);
  id.jackknife = jackknife;
  // With traits set, every trait adds a fingerprint of its values, so records made before the
  // values changed can be told from current ones. It reads run.traits, which must be filled
  // already.
  if (traits)
    for (const std::vector<float>& y : run.traits) id.traits.push_back(analysis::values_fingerprint(y));
  return id;
}

std::string block_jackknife(const SeedBlockPlan& plan) { return "blocks " + std::to_string(plan.n); }

std::string cell_jackknife(const SeedRun& run) {
  return "groups of " + std::to_string(run.params.jackknife_number) + " cells";
}

analysis::HandoverIdentity block_variance_identity(const SeedRun& run, const SeedBlockPlan& plan) {
  // The content text names the kind of jackknife and the second text its size, so block records
  // and cell records of one design stay distinct.
  return seed_identity(run, "component records of the jackknife over blocks", block_jackknife(plan), true);
}

analysis::HandoverIdentity cell_variance_identity(const SeedRun& run) {
  return seed_identity(run, "component records of the jackknife over cells", cell_jackknife(run), true);
}

void check_seed_handover(const SeedRun& run, const std::string& name, FloatRowFile& file, long long bytes,
                         const analysis::HandoverIdentity& expected) {
  // The size is compared first, since a file of another length cannot hold the expected rows. The
  // identity follows, where an empty answer means a match, and the values are checked last, once
  // the file is known to belong to this run.
  if (file.size_in_bytes() != bytes)
    fail_text(run.language, texts::handover_mismatch, name.c_str(), run.design_path.c_str(),
              static_cast<long long>(file.size_in_bytes()), bytes);
  if (const std::string why = analysis::identity_mismatch(name, expected); !why.empty())
    fail_text(run.language, analysis::texts::handover_foreign, name.c_str(), why.c_str());
  analysis::check_handover_values(run.language, name, file);
}

int seed_cell_samples(const SeedRun& run) {
  const int N = run.comp.N, J = run.params.jackknife_number;
  // The jackknife number is checked before the group count is formed from it, because groups of
  // fewer than one cell make no sense.
  if (J < 1) fail_text(run.language, analysis::texts::jackknife_number_bad, run.params.path.c_str(), J);
  const int g = analysis::cell_group_count(N, J);
  // A jackknife compares samples with one another, so fewer than two groups end the program;
  // callers can rely on a result of at least 2.
  if (g < 2) fail_text(run.language, texts::too_few_samples, run.design_path.c_str(), N, J, g);
  return g;
}

}  // namespace verdane::seed
