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

// The hand-over files of the raw-data chain, slots 2 to 6.
constexpr const char* raw_names[] = {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR"};

void announce_trait(const SeedRun& run, const Text& text, int t, const std::vector<float>& y) {
  const int N = run.comp.N;
  say(run, text, t + 1, run.trait_names[static_cast<std::size_t>(t)].c_str(), static_cast<double>(y[1]), N,
      static_cast<double>(y[static_cast<std::size_t>(N)]));
}

}  // namespace

void run_variance_raw(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int N = c.N;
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

  eng.use_design(run.whole);
  eng.t.set_priors(1.0f);
  minque_setup(eng, 2, 4, 0, 0);
  for (const analysis::BlockSample& s : plan.samples) {
    say(run, texts::jac_location_block, s.environment, s.block);
    if (!s.new_setup) continue;
    eng.use_design(s.sample.design);
    eng.t.set_priors(1.0f);
    minque_setup(eng, 3, 5, plan.layout.row_origin(s.setup), plan.layout.block_origin(s.setup));
  }

  const SeedRule rule{false, run.params.lup != 1, false};
  FloatRowFile& var = *eng.files.file(6);
  for (int t = 0; t < run.T; ++t) {
    const std::vector<float>& y = run.traits[static_cast<std::size_t>(t)];
    const std::int64_t first_record = static_cast<std::int64_t>(t) * (n + 1);
    announce_trait(run, texts::trait_is_raw, t, y);
    SeedVarianceSums sums = make_seed_variance_sums(c);
    eng.use_design(run.whole);
    analysis::load_trait(eng.ws.y, y, N);
    estimate_seed(eng, {2, 0, 4, 0}, c, rule);
    std::vector<float> record = component_record(eng);
    analysis::write_record(var, first_record, record);
    rescale_seed_var(sums, c, record, prediction_record(eng, c.ncols, c.F), n, false);
    for (int i = 0; i < n; ++i) {
      const analysis::BlockSample& s = plan.samples[static_cast<std::size_t>(i)];
      const std::vector<float> ys = analysis::kept_values(y, s.sample.kept);
      eng.use_design(s.sample.design);
      analysis::load_trait(eng.ws.y, ys, s.sample.design.N);
      estimate_seed(eng, {3, plan.layout.row_origin(s.setup), 5, plan.layout.block_origin(s.setup)}, c, rule);
      record = component_record(eng);
      analysis::write_record(var, first_record + 1 + i, record);
      accumulate_seed_var(sums, c, record, prediction_record(eng, eng.C(), c.F), n - 1, false);
    }
    eng.use_design(run.whole);
    write_seed_variance_report(run, sums, n, t);
  }
  for (int slot = 2; slot <= 6; ++slot) eng.files.close(slot);
}

void run_variance_cell(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int N = c.N, m = c.m, C = c.ncols, F = c.F, T = run.T;
  const int g = seed_cell_samples(run);
  LatentLog latent(LatentLog::default_path());
  MinqueEngine eng = make_seed_engine(run);
  eng.latent = &latent;
  // Scratch names of their own, so that a cell-mean run never clobbers the raw chain's files.
  const char* names[] = {"MATVQX.uq2", "MATVQX.uq3", "MATVQX.var", "MATVQX.pre"};
  for (int slot = 2; slot <= 5; ++slot) open_seed_slot(run, eng, slot, names[slot - 2], FloatRowFile::Mode::create);
  write_seed_header(run, g - 1);
  FloatRowFile& var = *eng.files.file(4);
  FloatRowFile& pre = *eng.files.file(5);
  const SeedRule rule{true, run.params.lup != 1, false};

  for (int r = 0; r <= g; ++r) {
    analysis::Sample sample;
    if (r == 0) {
      sample.design = run.whole;
      sample.kept.resize(static_cast<std::size_t>(N) + 1);
      for (int o = 0; o <= N; ++o) sample.kept[static_cast<std::size_t>(o)] = o;
    } else {
      sample = analysis::drop_observations(run.whole, analysis::cell_group(N, run.params.jackknife_number, r));
      say(run, texts::jac_group, r, g);
    }
    eng.use_design(sample.design);
    eng.t.set_priors(1.0f);
    minque1_setup(eng, r == 0 ? 2 : 3, 0);
    for (int t = 0; t < T; ++t) {
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      const std::vector<float> ys = analysis::kept_values(run.traits[static_cast<std::size_t>(t)], sample.kept);
      if (r == 0) announce_trait(run, texts::trait_is_cell, t, ys);
      analysis::load_trait(eng.ws.y, ys, sample.design.N);
      estimate_seed(eng, {r == 0 ? 2 : 3, 0, -1, 0}, c, rule);
      analysis::write_record(var, index, component_record(eng));
      analysis::write_record(pre, index, prediction_record(eng, C, F));
    }
  }
  eng.use_design(run.whole);

  std::vector<float> t_record, p_record;
  for (int t = 0; t < T; ++t) {
    SeedVarianceSums sums = make_seed_variance_sums(c);
    for (int r = 0; r <= g; ++r) {
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      if (!analysis::read_record(var, index, m + 1, t_record) || !analysis::read_record(pre, index, C + F + 1, p_record))
        fail("internal error: a record of MATVQX.var or MATVQX.pre is missing");
      if (r == 0)
        rescale_seed_var(sums, c, t_record, p_record, g, true);
      else
        accumulate_seed_var(sums, c, t_record, p_record, g - 1, true);
    }
    write_seed_variance_report(run, sums, g, t);
  }
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(3);
  eng.files.close(4);
  eng.files.close_and_remove(5);
}

int run_seed_program(std::string_view name, int argc, char** argv) {
  SeedRun run = start_seed_run(name, argc, argv);
  const SeedProgram& p = *run.program;
  switch (p.analysis) {
    case Analysis::variance:
      (p.sampling == Sampling::blocks ? run_variance_raw : run_variance_cell)(run);
      break;
    default:
      fail("internal error: " + std::string(name) + " is not built yet");
  }
  return finish_seed_run(run);
}

}  // namespace verdane::seed
