// fit_het_seed_raw and fit_het_seed_cell: heterosis of seed traits with the jackknife over blocks
// or over groups of cells.
#include <filesystem>
#include <iostream>

#include "analyses/common/records.h"
#include "analyses/seed/heterosis.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/minque.h"
#include "platform/fail.h"

namespace verdane::seed {

namespace {

float mean_of(const std::vector<float>& y, int N) {
  double sum = 0.0;
  for (int i = 1; i <= N; ++i) sum += y[static_cast<std::size_t>(i)];
  return N > 0 ? static_cast<float>(sum / N) : 0.0f;
}

// Whether the set-ups left in the working directory by an earlier program of the chain belong to
// this design: all four files there with exactly the sizes this design's set-ups take, and
// identified as the set-ups of this design and jackknife.
bool stored_setups_fit(const SeedRun& run, const SeedBlockPlan& plan) {
  const std::vector<long long> sizes = block_handover_sizes(run, plan);
  for (int i = 0; i < 4; ++i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(raw_names[i], error);
    if (error || static_cast<long long>(size) != sizes[static_cast<std::size_t>(i)]) return false;
    if (!analysis::identity_mismatch(raw_names[i], block_handover_identity(run, plan, i)).empty()) return false;
  }
  return true;
}

}  // namespace

void run_heterosis_raw(SeedRun& run) {
  const SeedComponents& c = run.comp;
  SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  MinqueEngine eng = make_seed_engine(run);
  const bool reuse = stored_setups_fit(run, plan);
  for (int slot = 2; slot <= 5; ++slot) {
    say(run, reuse ? texts::file_opened_w : texts::file_created, slot);
    open_seed_slot(run, eng, slot, raw_names[slot - 2], reuse ? FloatRowFile::Mode::update : FloatRowFile::Mode::create);
  }
  open_seed_slot(run, eng, 6, raw_names[4], FloatRowFile::Mode::create);
  write_seed_header(run, n - 1);
  make_block_setups(run, eng, plan, !reuse);
  // Estimates as estimated for the jackknife; the hand-over records keep the raw-data zero rules.
  const SeedRule rule{true, run.params.lup != 1, false};
  FloatRowFile& var = *eng.files.file(6);
  for (int t = 0; t < run.T; ++t) {
    SeedHeterosisSums sums = make_seed_heterosis_sums(c);
    for_each_block_run(run, eng, plan, rule, t, [&](int s, const std::vector<float>& ys) {
      const std::vector<float> record = component_record(eng);
      analysis::write_record(var, static_cast<std::int64_t>(t) * (n + 1) + s, seed_raw_zero_rules(record, c));
      const std::vector<float> p = prediction_record(eng, eng.C(), c.F);
      const float mean = mean_of(ys, eng.N());
      if (s == 0)
        rescale_seed_het(sums, c, record, p, mean, n);
      else
        accumulate_seed_het(sums, c, record, p, mean, n - 1);
    });
    write_heterosis_report(run, sums, n, t);
  }
  for (int slot = 2; slot <= 6; ++slot) eng.files.close(slot);
  certify_block_handover(run, plan);
}

void run_heterosis_cell(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, C = c.ncols, F = c.F, T = run.T;
  const int g = seed_cell_samples(run);
  MinqueEngine eng = make_seed_engine(run);
  for (int slot = 2; slot <= 5; ++slot) open_seed_slot(run, eng, slot, cell_names[slot - 2], FloatRowFile::Mode::create);
  write_seed_header(run, g - 1);
  FloatRowFile& var = *eng.files.file(4);
  FloatRowFile& pre = *eng.files.file(5);
  const SeedRule rule{true, run.params.lup != 1, false};
  // The prediction records carry the run's trait mean after the columns and factors.
  const int width = C + F + 1;
  for_each_cell_run(run, eng, g, rule, [&](int r, int t, const std::vector<float>& ys) {
    const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
    analysis::write_record(var, index, component_record(eng));
    std::vector<float> p = prediction_record(eng, C, F);
    p.push_back(mean_of(ys, eng.N()));
    analysis::write_record(pre, index, p);
  });
  std::vector<float> t_record, p_record;
  for (int t = 0; t < T; ++t) {
    SeedHeterosisSums sums = make_seed_heterosis_sums(c);
    for (int r = 0; r <= g; ++r) {
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      if (!analysis::read_record(var, index, m + 1, t_record) || !analysis::read_record(pre, index, width + 1, p_record))
        fail("internal error: a record of MATVQX.var or MATVQX.pre is missing");
      const float mean = p_record[static_cast<std::size_t>(width)];
      if (r == 0)
        rescale_seed_het(sums, c, t_record, p_record, mean, g);
      else
        accumulate_seed_het(sums, c, t_record, p_record, mean, g - 1);
    }
    write_heterosis_report(run, sums, g, t);
  }
  close_cell_files(eng);
  analysis::write_identity(cell_names[2], cell_variance_identity(run));
}

}  // namespace verdane::seed
