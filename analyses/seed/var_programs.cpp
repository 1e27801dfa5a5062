// fit_var_seed_raw and fit_var_seed_cell: variance and covariance components of seed traits with
// the jackknife over blocks (set-ups stored for every trait) or over groups of cells (set-ups in
// memory, every run kept in the hand-over files and replayed per trait).
#include <iostream>

#include "analyses/common/records.h"
#include "analyses/diallel/frame.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/texts.h"
#include "analyses/seed/variance.h"
#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "platform/fail.h"

namespace verdane::seed {

namespace {

void announce_trait(const SeedRun& run, const Text& text, int t, const std::vector<float>& y) {
  const int N = run.comp.N;
  say(run, text, t + 1, run.trait_names[static_cast<std::size_t>(t)].c_str(), static_cast<double>(y[1]), N,
      static_cast<double>(y[static_cast<std::size_t>(N)]));
}

}  // namespace

void run_variance_raw(SeedRun& run) {
  const SeedComponents& c = run.comp;
  SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  LatentLog latent(LatentLog::default_path());
  MinqueEngine eng = make_seed_engine(run);
  eng.latent = &latent;
  for (int slot = 2; slot <= 6; ++slot) {
    if (slot <= 5) say(run, texts::file_created, slot);
    open_seed_slot(run, eng, slot, raw_names[slot - 2], FloatRowFile::Mode::create);
  }
  write_seed_header(run, n - 1);
  make_block_setups(run, eng, plan, true);
  // The jackknife takes every estimate as estimated; the hand-over records for fit_cov_seed_raw
  // keep the zero rules of the raw-data chain.
  const SeedRule rule{true, run.params.lup != 1, false};
  FloatRowFile& var = *eng.files.file(6);
  for (int t = 0; t < run.T; ++t) {
    SeedVarianceSums sums = make_seed_variance_sums(c);
    for_each_block_run(run, eng, plan, rule, t, [&](int s, const std::vector<float>&) {
      const std::vector<float> record = component_record(eng);
      analysis::write_record(var, static_cast<std::int64_t>(t) * (n + 1) + s, seed_raw_zero_rules(record, c));
      const std::vector<float> p = prediction_record(eng, eng.C(), c.F);
      if (s == 0)
        rescale_seed_var(sums, c, record, p, n);
      else
        accumulate_seed_var(sums, c, record, p, n - 1);
    });
    write_seed_variance_report(run, sums, n, t);
  }
  for (int slot = 2; slot <= 6; ++slot) eng.files.close(slot);
  certify_block_handover(run, plan);
}

void run_variance_cell(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, C = c.ncols, F = c.F, T = run.T;
  const int g = seed_cell_samples(run);
  LatentLog latent(LatentLog::default_path());
  MinqueEngine eng = make_seed_engine(run);
  eng.latent = &latent;
  // Scratch names of their own, so that a cell-mean run never clobbers the raw chain's files.
  for (int slot = 2; slot <= 5; ++slot) open_seed_slot(run, eng, slot, cell_names[slot - 2], FloatRowFile::Mode::create);
  write_seed_header(run, g - 1);
  FloatRowFile& var = *eng.files.file(4);
  FloatRowFile& pre = *eng.files.file(5);
  const SeedRule rule{true, run.params.lup != 1, false};
  for_each_cell_run(run, eng, g, rule, [&](int r, int t, const std::vector<float>& ys) {
    if (r == 0) announce_trait(run, texts::trait_is_cell, t, ys);
    const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
    analysis::write_record(var, index, component_record(eng));
    analysis::write_record(pre, index, prediction_record(eng, C, F));
  });
  std::vector<float> t_record, p_record;
  for (int t = 0; t < T; ++t) {
    SeedVarianceSums sums = make_seed_variance_sums(c);
    for (int r = 0; r <= g; ++r) {
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      if (!analysis::read_record(var, index, m + 1, t_record) || !analysis::read_record(pre, index, C + F + 1, p_record))
        fail("internal error: a record of MATVQX.var or MATVQX.pre is missing");
      if (r == 0)
        rescale_seed_var(sums, c, t_record, p_record, g);
      else
        accumulate_seed_var(sums, c, t_record, p_record, g - 1);
    }
    write_seed_variance_report(run, sums, g, t);
  }
  close_cell_files(eng);
  analysis::write_identity(cell_names[2], cell_variance_identity(run));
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
