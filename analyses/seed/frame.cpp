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
#include "analyses/diallel/frame.h"
#include "analyses/diallel/texts.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/fatal.h"
#include "mixedmodel/minque.h"
#include "mixedmodel/tails.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::seed {

using diallel::fail_text;
using diallel::format_text;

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
     &texts::banner_contrib, &texts::jackknife_block},
    // Reads its values from the data file and leaves the trait file alone.
    {"fit_cov_seed_agro", Analysis::agronomy, Sampling::cells, ".COV", false, true, false, true, {true, false, true},
     &texts::banner_cell, &texts::jackknife_block},
};

// The trait names of the header and, when wanted, the values of the N records.
void read_data_file(SeedRun& run, bool values) {
  diallel::DataColumns data = diallel::read_data_columns(run.data_path, run.design_path, run.file.design_columns,
                                                         run.comp.N, run.T, run.language, values);
  run.T = static_cast<int>(data.names.size());
  run.trait_names = std::move(data.names);
  if (values) {
    run.traits = std::move(data.traits);
    run.fixed_cells = analysis::environment_block_codes(data.codes);
  } else {
    run.fixed_cells = diallel::fixed_cells_of(run.data_path, run.file.design_columns, run.comp.N);
  }
}

void check_trait_range(const SeedRun& run) {
  for (int t = 0; t < run.T; ++t)
    if (!squares_fit_float(run.traits[static_cast<std::size_t>(t)]))
      fail_text(run.language, texts::trait_values_too_large, run.data_path.c_str(),
                run.trait_names[static_cast<std::size_t>(t)].c_str());
}

}  // namespace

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

void SeedRun::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  report->write(text);
}

// The raw-data chain's record of a run: negative variances 0, a covariance of a zero variance 0
// and a residual of exactly 0 a twentieth of the sum of the others.
std::vector<float> seed_raw_zero_rules(std::vector<float> t, const SeedComponents& c) {
  const int m = c.m;
  double ruled = 0.0;
  for (int i = 1; i <= m; ++i) {
    float& v = t[static_cast<std::size_t>(i)];
    if (i <= c.F && v < 0.0f) v = 0.0f;
    if (c.is_covariance(i)) {
      const auto [a, b] = c.pair_of(i);
      if (t[static_cast<std::size_t>(a)] == 0.0f || t[static_cast<std::size_t>(b)] == 0.0f) v = 0.0f;
    }
    ruled += v;
  }
  if (t[static_cast<std::size_t>(m)] == 0.0f) t[static_cast<std::size_t>(m)] = static_cast<float>(ruled / 20.0);
  return t;
}

bool seed_trait_varies(const SeedRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return true;
  const std::vector<int> cells =
      run.fixed_cells.empty() ? analysis::environment_block_groups(run.whole, run.comp.B == 1) : run.fixed_cells;
  return analysis::varies_beyond_groups(run.traits[static_cast<std::size_t>(t)], cells);
}

double seed_trait_resolution(const SeedRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return 0.0;
  return analysis::trait_resolution(run.traits[static_cast<std::size_t>(t)], run.whole);
}

void SeedRun::line_mark(const analysis::TTest& test) {
  if (!test.testable) {
    out_text(texts::not_testable);
    return;
  }
  report->write(significance_line_mark(profile->line_marks, significance_of(test.pvalue())));
}

SeedParameters read_seed_parameters(const std::string& path, int language, bool with_seed_traits) {
  const diallel::ParameterLines lines(path, language);
  SeedParameters params;
  params.path = path;
  params.jackknife_number = lines.number(4, "jackknife number");
  params.lup = lines.number(5, "prediction method");
  params.covariance = lines.number(6, "seed-maternal covariance");
  params.data_path = lines.file(8, "data file");
  if (with_seed_traits) params.seed_traits = lines.number(9, "number of seed traits");
  return params;
}

SeedRun start_seed_run(std::string_view name, int argc, char** argv) {
  SeedRun run;
  run.program = &seed_program(name);
  run.profile = &start_program(name, argc, argv);
  run.language = language_from_args(argc, argv);
  run.params = read_seed_parameters(fixed_path("c:\\model1.txt"), run.language,
                                    run.program->analysis == Analysis::agronomy);
  run.data_path = run.params.data_path;
  if (!readable(run.data_path)) fail_text(run.language, texts::cannot_open_data);
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  run.report_path = sibling(run.data_path, run.program->report_extension);
  if (!readable(run.design_path)) fail_text(run.language, texts::cannot_open_design);
  run.file = read_design_file(run.design_path);
  load_sparse_design(run.file, run.whole);
  // The contribution analysis estimates variances only, and the seed-agronomic program forms its
  // own covariance slots: line 6 concerns neither.
  const bool own_covariances =
      run.program->analysis == Analysis::contribution || run.program->analysis == Analysis::agronomy;
  run.comp = seed_components(run.file, own_covariances ? 0 : run.params.covariance, run.program->style, run.language,
                             run.design_path);
  run.T = run.file.traits;
  if (run.T < 1) fail_text(run.language, texts::no_traits, run.design_path.c_str());
  std::cout << format_text(std::string(run.tr(texts::total_size)).c_str(), run.comp.N, run.comp.E, run.comp.F)
            << std::flush;
  read_data_file(run, run.program->values_from_data);
  if (!run.program->values_from_data) run.traits = diallel::read_trait_rows(run.trait_path, run.comp.N, run.T, run.language);
  check_trait_range(run);
  if (run.program->rewrites_trait_file) diallel::write_trait_rows(run.trait_path, run.traits);
  std::cout << "\n\n" << std::flush;
  return run;
}

void write_seed_header(SeedRun& run, int degrees_of_freedom) {
  run.report = std::make_unique<OutputFile>();
  if (!run.report->open(run.report_path)) fail_text(run.language, texts::cannot_write_report, run.report_path.c_str());
  run.out(std::string(run.tr(texts::count_block)).c_str(), run.T, run.comp.m, degrees_of_freedom,
          run.report_path.c_str());
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
  run.out(std::string(run.tr(texts::date_line)).c_str(), when);
  run.out_text(*run.program->banner);
  if (run.program->method_line) run.out_text(run.params.lup == 1 ? texts::method_lup : texts::method_aup);
  run.out_text(*run.program->jackknife_line);
  run.out_text(texts::legend_1);
  run.out_text(texts::legend_2);
  run.started = std::chrono::steady_clock::now();
}

int finish_seed_run(SeedRun& run) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  run.out(std::string(run.tr(texts::time_used)).c_str(), seconds / 3600.0);
  run.report->commit();
  say(run, texts::completed, run.report_path.c_str());
  say(run, texts::close_screen);
  return 0;
}

CovariancePairTable seed_pair_table(const SeedComponents& comp) {
  CovariancePairTable table;
  for (int k = 1; k <= comp.C; ++k) table.add(comp.pairs[static_cast<std::size_t>(k)].first, comp.pairs[static_cast<std::size_t>(k)].second);
  return table;
}

MinqueEngine make_seed_engine(const SeedRun& run) {
  MinqueEngine eng(*run.profile, run.whole, seed_pair_table(run.comp));
  if (eng.m != run.comp.m) fail("internal error: the engine and the component set count different components");
  return eng;
}

void open_seed_slot(const SeedRun& run, MinqueEngine& eng, int slot, const std::string& path, FloatRowFile::Mode mode) {
  // A file made anew no longer holds what its identification says, should one be left over.
  if (mode == FloatRowFile::Mode::create) analysis::forget_identity(path);
  if (eng.files.open(slot, path, mode)) return;
  fail(std::string(run.tr(texts::cannot_open_matrix)) + " (" + path + ")");
}

void estimate_seed(MinqueEngine& eng, const analysis::SetupPlace& place, const SeedComponents& comp,
                   const SeedRule& rule) {
  analysis::EstimationRule base;
  base.solve = Precision::dual;
  base.trait_mean = rule.trait_mean;
  const std::vector<double> q = analysis::estimate_and_predict(eng, place, base);
  const int m = eng.m, F = comp.F;
  double unruled = 0.0;
  for (int i = 1; i <= m; ++i) unruled += eng.t[i];
  double ruled = 0.0;
  for (int i = 1; i <= m; ++i) {
    if (i <= F && !rule.keep_negatives && eng.t[i] < 0.0f) eng.t[i] = 0.0f;
    if (comp.is_covariance(i)) {
      const auto [a, b] = comp.pair_of(i);
      if (eng.t[a] == 0.0f || eng.t[b] == 0.0f) eng.t[i] = 0.0f;
    }
    ruled += eng.t[i];
  }
  if (eng.t[m] == 0.0f) eng.t[m] = static_cast<float>((rule.keep_negatives ? unruled : ruled) / 20.0);
  if (!rule.aup) return;
  const SparseDesign& d = eng.design;
  for (int f = 1; f <= comp.g; ++f) {
    const double qf = q[static_cast<std::size_t>(f)];
    const float v = std::max(eng.t[f], 0.0f);
    const int L = d.L[static_cast<std::size_t>(f)];
    // A factor whose raw predictions are all 0 (q_f = 0) keeps them 0.
    const float scale = qf > 0.0 ? static_cast<float>(std::sqrt(static_cast<double>(v / static_cast<float>(qf) *
                                                                                     static_cast<float>(L - 1))))
                                 : 0.0f;
    for (int k = d.first_col(f); k <= d.last_col(f); ++k) eng.p[k] *= scale;
  }
}

SeedBlockPlan plan_seed_blocks(const SeedRun& run) {
  const SeedComponents& c = run.comp;
  if (c.B != 1) fail_text(run.language, texts::no_block_component, run.design_path.c_str());
  int blocks = 0;
  for (int b : run.file.blocks) blocks += b;
  if (blocks != c.K) fail_text(run.language, texts::blocks_disagree, run.design_path.c_str(), blocks, c.K);
  if (c.K < 2) fail_text(run.language, texts::too_few_blocks, run.design_path.c_str(), c.K);
  SeedBlockPlan plan;
  bool balanced = false;
  plan.samples = analysis::block_samples(run.whole, balanced);
  plan.n = static_cast<int>(plan.samples.size());
  for (const analysis::BlockSample& s : plan.samples)
    if (s.new_setup) plan.layout.add({s.sample.design.N, s.sample.design.C(), c.m});
  return plan;
}

void make_block_setups(const SeedRun& run, MinqueEngine& eng, const SeedBlockPlan& plan, bool compute) {
  if (compute) {
    eng.use_design(run.whole);
    eng.t.set_priors(1.0f);
    minque_setup(eng, 2, 4, 0, 0);
  }
  for (const analysis::BlockSample& s : plan.samples) {
    say(run, texts::jac_location_block, s.environment, s.block);
    if (!compute || !s.new_setup) continue;
    eng.use_design(s.sample.design);
    eng.t.set_priors(1.0f);
    minque_setup(eng, 3, 5, plan.layout.row_origin(s.setup), plan.layout.block_origin(s.setup));
  }
  eng.use_design(run.whole);
}

void for_each_block_run(const SeedRun& run, MinqueEngine& eng, const SeedBlockPlan& plan, const SeedRule& rule, int t,
                        const std::function<void(int, const std::vector<float>&)>& keep) {
  const int N = run.comp.N;
  const std::vector<float>& y = run.traits[static_cast<std::size_t>(t)];
  say(run, texts::trait_is_raw, t + 1, run.trait_names[static_cast<std::size_t>(t)].c_str(), static_cast<double>(y[1]), N,
      static_cast<double>(y[static_cast<std::size_t>(N)]));
  eng.use_design(run.whole);
  analysis::load_trait(eng.ws.y, y, N);
  estimate_seed(eng, {2, 0, 4, 0}, run.comp, rule);
  keep(0, y);
  for (int i = 0; i < plan.n; ++i) {
    const analysis::BlockSample& s = plan.samples[static_cast<std::size_t>(i)];
    const std::vector<float> ys = analysis::kept_values(y, s.sample.kept);
    eng.use_design(s.sample.design);
    analysis::load_trait(eng.ws.y, ys, s.sample.design.N);
    estimate_seed(eng, {3, plan.layout.row_origin(s.setup), 5, plan.layout.block_origin(s.setup)}, run.comp, rule);
    keep(i + 1, ys);
  }
  eng.use_design(run.whole);
}

analysis::Sample setup_seed_cell_run(const SeedRun& run, MinqueEngine& eng, int r, int g) {
  analysis::Sample sample = analysis::cell_run_sample(run.whole, run.params.jackknife_number, r);
  if (r > 0) say(run, texts::jac_group, r, g);
  eng.use_design(sample.design);
  eng.t.set_priors(1.0f);
  minque1_setup(eng, r == 0 ? 2 : 3, 0);
  return sample;
}

void for_each_cell_run(const SeedRun& run, MinqueEngine& eng, int g, const SeedRule& rule,
                       const std::function<void(int, int, const std::vector<float>&)>& keep) {
  for (int r = 0; r <= g; ++r) {
    const analysis::Sample sample = setup_seed_cell_run(run, eng, r, g);
    for (int t = 0; t < run.T; ++t) {
      const std::vector<float> ys = analysis::kept_values(run.traits[static_cast<std::size_t>(t)], sample.kept);
      analysis::load_trait(eng.ws.y, ys, sample.design.N);
      estimate_seed(eng, {r == 0 ? 2 : 3, 0, -1, 0}, run.comp, rule);
      keep(r, t, ys);
    }
  }
  eng.use_design(run.whole);
}

void close_cell_files(MinqueEngine& eng) {
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(3);
  eng.files.close(4);
  eng.files.close_and_remove(5);
}

analysis::HandoverIdentity seed_identity(const SeedRun& run, const std::string& content, const std::string& jackknife,
                                         bool traits) {
  analysis::HandoverIdentity id;
  id.content = content + " of " + std::to_string(run.comp.m) + " seed components";
  id.design = analysis::design_fingerprint(run.file);
  id.jackknife = jackknife;
  if (traits)
    for (const std::vector<float>& y : run.traits) id.traits.push_back(analysis::values_fingerprint(y));
  return id;
}

std::string block_jackknife(const SeedBlockPlan& plan) { return "blocks " + std::to_string(plan.n); }

std::string cell_jackknife(const SeedRun& run) {
  return "groups of " + std::to_string(run.params.jackknife_number) + " cells";
}

analysis::HandoverIdentity block_handover_identity(const SeedRun& run, const SeedBlockPlan& plan, int file) {
  // The set-ups do not depend on the traits; the component records do.
  const bool records = file == 4;
  return seed_identity(run, records ? "component records of the jackknife over blocks" : "MINQUE set-ups",
                       block_jackknife(plan), records);
}

analysis::HandoverIdentity cell_variance_identity(const SeedRun& run) {
  return seed_identity(run, "component records of the jackknife over cells", cell_jackknife(run), true);
}

std::vector<long long> block_handover_sizes(const SeedRun& run, const SeedBlockPlan& plan) {
  const long long N = run.comp.N, C = run.comp.ncols, m = run.comp.m;
  return {4 * C * (N + 1), 4 * static_cast<long long>(plan.layout.row_origin(plan.layout.count())),
          4 * static_cast<long long>(block_elements(run.comp.N, run.comp.m)),
          4 * static_cast<long long>(plan.layout.block_origin(plan.layout.count())),
          4LL * run.T * (plan.n + 1) * (m + 1)};
}

void certify_block_handover(const SeedRun& run, const SeedBlockPlan& plan) {
  for (int i = 0; i < 5; ++i) analysis::write_identity(raw_names[i], block_handover_identity(run, plan, i));
}

void check_seed_handover(const SeedRun& run, const std::string& name, FloatRowFile& file, long long bytes,
                         const analysis::HandoverIdentity& expected) {
  if (file.size_in_bytes() != bytes)
    fail_text(run.language, texts::handover_mismatch, name.c_str(), run.design_path.c_str(),
              static_cast<long long>(file.size_in_bytes()), bytes);
  if (const std::string why = analysis::identity_mismatch(name, expected); !why.empty())
    fail_text(run.language, texts::handover_foreign, name.c_str(), why.c_str());
  if (const std::int64_t bad = analysis::first_non_finite(file); bad >= 0)
    fail_text(run.language, texts::handover_not_finite, name.c_str(), static_cast<long long>(bad));
}

int seed_cell_samples(const SeedRun& run) {
  const int N = run.comp.N, J = run.params.jackknife_number;
  if (J < 1) fail_text(run.language, texts::jackknife_number_bad, run.params.path.c_str(), J);
  const int g = analysis::cell_group_count(N, J);
  if (g < 2) fail_text(run.language, texts::too_few_samples, run.design_path.c_str(), N, J, g);
  return g;
}

}  // namespace verdane::seed
