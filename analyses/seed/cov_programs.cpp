// fit_cov_seed_raw and fit_cov_seed_cell: covariance components and correlations of every pair of
// seed traits, combined with the component records that the variance (or heterosis) program left
// in its hand-over file: the stored set-ups of the jackknife over blocks, or set-ups over groups of
// cells made here, one per run, serving every pair.
#include <iostream>

#include "analyses/common/covariance.h"
#include "analyses/common/records.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/texts.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/minque.h"
#include "platform/fail.h"

namespace verdane::seed {

using analysis::CovarianceLine;
using analysis::CovarianceRules;
using analysis::CovarianceSums;
using diallel::fail_text;
using diallel::format_text;

namespace {

// The raw-data form sets negative whole-data factor variances to 0 before the pseudo-values; both
// keep the traits' variance pseudo-values as they are, need 1e-8 of them for a correlation, count a
// correlation's mean over the samples that give one, and test nothing without a jackknife variance.
const CovarianceRules raw_rules{true, false, 1e-8, false, true, true};
const CovarianceRules cell_rules{false, false, 1e-8, false, true, true};

std::vector<float> read_or_fail(const SeedRun& run, FloatRowFile& file, const char* name, std::int64_t index, int width) {
  std::vector<float> record;
  if (!analysis::read_record(file, index, width, record))
    fail_text(run.language, texts::handover_short, name, static_cast<long long>(index));
  return record;
}

void say_pair(const SeedRun& run, std::ostream& out, int a, int b) {
  out << format_text(std::string(run.tr(texts::cor_pair)).c_str(), a + 1, b + 1) << std::flush;
}

// The covariance estimates of the pair y1, y2 on a set-up, as a record [0..m] with element 0 = 0.
std::vector<float> pair_estimates(MinqueEngine& eng, const analysis::SetupPlace& place, const std::vector<float>& y1,
                                  const std::vector<float>& y2, const std::vector<int>& kept) {
  analysis::load_trait(eng.ws.y1, analysis::kept_values(y1, kept), eng.N());
  analysis::load_trait(eng.ws.y2, analysis::kept_values(y2, kept), eng.N());
  std::vector<float> record = analysis::estimate_covariance(eng, place, Precision::dual);
  record[0] = 0.0f;
  return record;
}

}  // namespace

analysis::CovarianceModel seed_covariance_model(const SeedComponents& c) {
  analysis::CovarianceModel model;
  model.m = c.m;
  model.F = c.F;
  model.c.assign(static_cast<std::size_t>(c.m) + 1, 0.0f);
  for (int i = 1; i <= c.m; ++i) model.c[static_cast<std::size_t>(i)] = c.s[static_cast<std::size_t>(i)];
  for (int k = 1; k <= c.C; ++k) model.pairs.push_back(c.pairs[static_cast<std::size_t>(k)]);
  return model;
}

void write_seed_covariance_report(SeedRun& run, CovarianceSums& sums, bool raw, int a, int b, int n) {
  const SeedComponents& c = run.comp;
  const analysis::CovarianceTables tables =
      analysis::covariance_tables(sums, seed_covariance_model(c), raw ? raw_rules : cell_rules, n,
                                  seed_trait_resolution(run, a), seed_trait_resolution(run, b));
  auto fmt = [&](const Text& text) { return std::string(run.tr(text)); };
  auto label = [&](int i) { return c.label[static_cast<std::size_t>(i)].in(run.language).c_str(); };
  run.out(fmt(texts::cov_pair_heading).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  // A trait that does not vary beyond its environment and block means has no covariances.
  for (int t : {a, b})
    if (!seed_trait_varies(run, t)) {
      run.out(fmt(diallel::texts::pair_no_variation).c_str(), run.trait_names[static_cast<std::size_t>(t)].c_str());
      return;
    }
  // One line: the key (label or total number), the estimate, and S.E. and p or "not testable".
  // A correlation without a variance above resolution says "not available".
  auto line = [&](const CovarianceLine& x, const Text& tested, const Text& plain, auto key, auto... extra) {
    if (x.test.testable)
      run.out(fmt(tested).c_str(), key, x.estimate, x.test.se, x.test.p, extra...);
    else
      run.out(fmt(plain).c_str(), key, x.estimate, extra...);
    if (x.available)
      run.line_mark(x.test);
    else
      run.out_text(diallel::texts::correlation_not_available);
  };
  run.out_text(texts::cov_header);
  for (const CovarianceLine& x : tables.covariances)
    line(x, texts::cov_line, texts::cov_line_untestable, label(x.index),
         static_cast<double>(c.s[static_cast<std::size_t>(x.index)]));
  run.out_text(texts::cov_total_header);
  for (const CovarianceLine& x : tables.totals) line(x, texts::cov_total_line, texts::cov_total_line_untestable, x.index);
  run.out_text(texts::cor_header);
  for (const CovarianceLine& x : tables.correlations)
    line(x, texts::cor_line, texts::cor_line_untestable, label(x.index));
  run.out_text(texts::cor_total_header);
  for (const CovarianceLine& x : tables.total_correlations)
    line(x, texts::cor_total_line, texts::cor_total_line_untestable, x.index);
}

void run_covariance_raw(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, T = run.T;
  const SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  const analysis::CovarianceModel model = seed_covariance_model(c);
  MinqueEngine eng = make_seed_engine(run);
  // The stored set-ups and component records of the variance (or heterosis) run of this design.
  for (int slot = 2; slot <= 5; ++slot)
    if (!eng.files.open(slot, raw_names[slot - 2], FloatRowFile::Mode::read)) {
      std::cout << run.tr(texts::cannot_open_matrix) << " (" << raw_names[slot - 2] << ")" << std::endl;
      exit_failure();
    }
  if (!eng.files.open(6, raw_names[4], FloatRowFile::Mode::read)) fail_text(run.language, texts::cannot_open_var);
  const std::vector<long long> sizes = block_handover_sizes(run, plan);
  for (int i = 0; i < 5; ++i)
    check_seed_handover(run, raw_names[i], *eng.files.file(i + 2), sizes[static_cast<std::size_t>(i)],
                        block_handover_identity(run, plan, i));
  write_seed_header(run, n - 1);
  FloatRowFile& var = *eng.files.file(6);
  const std::vector<int> everything = analysis::whole_sample(run.whole).kept;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b) {
      const std::vector<float>& y1 = run.traits[static_cast<std::size_t>(a)];
      const std::vector<float>& y2 = run.traits[static_cast<std::size_t>(b)];
      const std::int64_t ra = static_cast<std::int64_t>(a) * (n + 1), rb = static_cast<std::int64_t>(b) * (n + 1);
      CovarianceSums sums = analysis::make_covariance_sums(model);
      eng.use_design(run.whole);
      std::vector<float> Cv = pair_estimates(eng, {2, 0, 4, 0}, y1, y2, everything);
      analysis::rescale_cov_estimates(sums, model, raw_rules, read_or_fail(run, var, raw_names[4], ra, m + 1),
                                      Cv, read_or_fail(run, var, raw_names[4], rb, m + 1), n);
      for (int i = 0; i < n; ++i) {
        const analysis::BlockSample& s = plan.samples[static_cast<std::size_t>(i)];
        eng.use_design(s.sample.design);
        Cv = pair_estimates(eng, {3, plan.layout.row_origin(s.setup), 5, plan.layout.block_origin(s.setup)}, y1, y2,
                            s.sample.kept);
        analysis::jackknife_accumulate_cov(sums, model, raw_rules,
                                           read_or_fail(run, var, raw_names[4], ra + 1 + i, m + 1), Cv,
                                           read_or_fail(run, var, raw_names[4], rb + 1 + i, m + 1), n - 1);
      }
      eng.use_design(run.whole);
      write_seed_covariance_report(run, sums, true, a, b, n);
      say_pair(run, std::cout, a, b);
    }
  // The set-ups are used up; the component records stay for the front end to delete.
  for (int slot = 2; slot <= 5; ++slot) {
    eng.files.close_and_remove(slot);
    analysis::forget_identity(raw_names[slot - 2]);
  }
  eng.files.close(6);
}

void run_covariance_cell(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, T = run.T;
  const int g = seed_cell_samples(run);
  const analysis::CovarianceModel model = seed_covariance_model(c);
  MinqueEngine eng = make_seed_engine(run);
  // The hand-over file is checked before any work file is made: a refused run leaves none behind.
  if (!eng.files.open(4, cell_names[2], FloatRowFile::Mode::read)) fail_text(run.language, texts::cannot_open_var);
  FloatRowFile& var = *eng.files.file(4);
  check_seed_handover(run, cell_names[2], var, 4LL * T * (g + 1) * (m + 1), cell_variance_identity(run));
  open_seed_slot(run, eng, 2, cell_names[0], FloatRowFile::Mode::create);
  open_seed_slot(run, eng, 3, cell_names[1], FloatRowFile::Mode::create);
  open_seed_slot(run, eng, 5, "MATRIX.cov", FloatRowFile::Mode::create);
  FloatRowFile& cov = *eng.files.file(5);
  write_seed_header(run, g - 1);
  const std::int64_t P = static_cast<std::int64_t>(T) * (T - 1) / 2;
  // One set-up per run serves every pair; the pairs' estimates go to "MATRIX.cov", run after run.
  for (int r = 0; r <= g; ++r) {
    const analysis::Sample sample = setup_seed_cell_run(run, eng, r, g);
    std::int64_t p = 0;
    for (int a = 0; a < T; ++a)
      for (int b = a + 1; b < T; ++b, ++p)
        analysis::write_record(cov, P * r + p,
                               pair_estimates(eng, {r == 0 ? 2 : 3, 0, -1, 0}, run.traits[static_cast<std::size_t>(a)],
                                              run.traits[static_cast<std::size_t>(b)], sample.kept));
  }
  eng.use_design(run.whole);
  std::int64_t p = 0;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b, ++p) {
      CovarianceSums sums = analysis::make_covariance_sums(model);
      for (int r = 0; r <= g; ++r) {
        const std::vector<float> Cv = read_or_fail(run, cov, "MATRIX.cov", P * r + p, m + 1);
        const std::vector<float> Va = read_or_fail(run, var, cell_names[2], static_cast<std::int64_t>(T) * r + a, m + 1);
        const std::vector<float> Vb = read_or_fail(run, var, cell_names[2], static_cast<std::int64_t>(T) * r + b, m + 1);
        if (r == 0)
          analysis::rescale_cov_estimates(sums, model, cell_rules, Va, Cv, Vb, g);
        else
          analysis::jackknife_accumulate_cov(sums, model, cell_rules, Va, Cv, Vb, g - 1);
      }
      write_seed_covariance_report(run, sums, false, a, b, g);
      say_pair(run, std::cerr, a, b);
    }
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(3);
  eng.files.close(4);
  eng.files.close_and_remove(5);
}

}  // namespace verdane::seed
