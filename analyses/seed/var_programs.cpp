// fit_var_seed_raw and fit_var_seed_cell: variance and covariance components of seed traits with
// the jackknife over blocks or over groups of cells. Every run's set-up is made once on the
// column-space core and serves every trait; the component records of every run are left in the
// hand-over file for the covariance program.
#include <iostream>

#include "analyses/common/handover.h"
#include "analyses/common/records.h"
#include "analyses/common/texts.h"
#include "analyses/seed/fit.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/texts.h"
#include "analyses/seed/variance.h"
#include "mixedmodel/latent_log.h"
#include "platform/fail.h"

namespace verdane::seed {

void announce_trait(const SeedRun& run, const Text& text, int t) {
  const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
  const int N = run.comp.N;
  say(run, text, t + 1, run.trait_names[static_cast<std::size_t>(t)].c_str(), N > 0 ? y.front() : 0.0, N,
      N > 0 ? y.back() : 0.0);
}

// Creates a hand-over file of component records (its identification goes first).
FloatRowFile create_handover(const SeedRun& run, const char* name) {
  analysis::forget_identity(name);
  FloatRowFile file;
  if (!file.open(name, FloatRowFile::Mode::create))
    fail(std::string(run.tr(analysis::texts::cannot_open_matrix)) + " (" + name + ")");
  return file;
}

// The component records of every run of every trait, trait-major (record t (n + 1) + r) in the
// raw chain, run-major (record T r + t) in the cell-mean one. The raw chain hands over its
// estimates under its zero rules (SeedEstimate::ruled), the cell-mean one as estimated.
void write_component_records(const SeedRun& run, FloatRowFile& file,
                             const std::vector<std::vector<SeedEstimate>>& est, bool trait_major) {
  const std::int64_t runs = static_cast<std::int64_t>(est.size()), T = run.T;
  for (std::int64_t r = 0; r < runs; ++r)
    for (std::int64_t t = 0; t < T; ++t) {
      const SeedEstimate& e = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      analysis::write_record(file, trait_major ? t * runs + r : T * r + t, float_record(trait_major ? e.ruled : e.t));
    }
}

namespace {

// Trait t's variance section from the estimates of its n + 1 runs.
void report_variances(SeedRun& run, const std::vector<std::vector<SeedEstimate>>& est, int t, int n) {
  const SeedComponents& c = run.comp;
  SeedVarianceSums sums = make_seed_variance_sums(c);
  for (int r = 0; r <= n; ++r) {
    const SeedEstimate& e = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
    if (r == 0) {
      rescale_seed_var(sums, c, e.t, e.p, n);
      sums.ratio = e.ratio;
      sums.prediction = e.prediction;
      sums.sum_ratio = e.sum_ratio;
    } else
      accumulate_seed_var(sums, c, e.t, e.p, n - 1);
  }
  write_seed_variance_report(run, sums, n, t);
}

}  // namespace

void run_variance_raw(SeedRun& run) {
  const SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  const LatentLog latent(LatentLog::default_path());
  FloatRowFile var = create_handover(run, raw_var_name);
  write_seed_header(run, n - 1);
  announce_block_samples(run, plan);
  const std::vector<std::vector<SeedEstimate>> est =
      // The jackknife takes every estimate as estimated; the hand-over records for fit_cov_seed_raw
      // keep the zero rules of the raw-data chain.
      estimate_runs(run, block_runs(run, plan), SeedRule{true, run.params.lup != 1, false});
  write_component_records(run, var, est, true);
  for (int t = 0; t < run.T; ++t) {
    announce_trait(run, texts::trait_is_raw, t);
    report_variances(run, est, t, n);
  }
  var.close();
  analysis::write_identity(raw_var_name, block_variance_identity(run, plan));
}

void run_variance_cell(SeedRun& run) {
  const int g = seed_cell_samples(run);
  const LatentLog latent(LatentLog::default_path());
  FloatRowFile var = create_handover(run, cell_var_name);
  write_seed_header(run, g - 1);
  announce_cell_groups(run, g);
  const std::vector<std::vector<SeedEstimate>> est =
      estimate_runs(run, cell_runs(run, g), SeedRule{true, run.params.lup != 1, false});
  write_component_records(run, var, est, false);
  for (int t = 0; t < run.T; ++t) {
    announce_trait(run, texts::trait_is_cell, t);
    report_variances(run, est, t, g);
  }
  var.close();
  analysis::write_identity(cell_var_name, cell_variance_identity(run));
}

int run_seed_program(std::string_view name, int argc, char** argv) {
  SeedRun run = start_seed_run(name, argc, argv);
  const SeedProgram& p = *run.program;
  switch (p.analysis) {
    case Analysis::variance:
      (p.sampling == Sampling::blocks ? run_variance_raw : run_variance_cell)(run);
      break;
    case Analysis::heterosis:
      (p.sampling == Sampling::blocks ? run_heterosis_raw : run_heterosis_cell)(run);
      break;
    case Analysis::covariance:
      (p.sampling == Sampling::blocks ? run_covariance_raw : run_covariance_cell)(run);
      break;
    default:
      fail("internal error: " + std::string(name) + " is not built yet");
  }
  return finish_seed_run(run);
}

}  // namespace verdane::seed
