// fit_het_seed_raw and fit_het_seed_cell: heterosis of seed traits with the jackknife over blocks
// or over groups of cells, every run's set-up made once on the column-space core.
#include "analyses/common/handover.h"
#include "analyses/common/records.h"
#include "analyses/seed/heterosis.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/texts.h"

namespace verdane::seed {

namespace {

// Trait t's heterosis section from the estimates of its n + 1 runs.
void report_heterosis(SeedRun& run, const std::vector<std::vector<SeedEstimate>>& est, int t, int n) {
  const SeedComponents& c = run.comp;
  SeedHeterosisSums sums = make_seed_heterosis_sums(c);
  for (int r = 0; r <= n; ++r) {
    const SeedEstimate& e = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
    if (r == 0) {
      rescale_seed_het(sums, c, e.t, e.p, e.mean, n, seed_trait_resolution(run, t));
      sums.ratio = e.ratio;
      sums.prediction = e.prediction;
      sums.sum_ratio = e.sum_ratio;
    } else
      accumulate_seed_het(sums, c, e.t, e.p, e.mean, n - 1);
  }
  write_heterosis_report(run, sums, n, t);
}

}  // namespace

void run_heterosis_raw(SeedRun& run) {
  const SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  FloatRowFile var = create_handover(run, raw_var_name);
  write_seed_header(run, n - 1);
  announce_block_samples(run, plan);
  const std::vector<std::vector<SeedEstimate>> est =
      // Estimates as estimated for the jackknife; the hand-over records keep the raw-data zero rules.
      estimate_runs(run, block_runs(run, plan), SeedRule{true, run.params.lup != 1, true});
  write_component_records(run, var, est, true);
  for (int t = 0; t < run.T; ++t) {
    announce_trait(run, texts::trait_is_raw, t);
    report_heterosis(run, est, t, n);
  }
  var.close();
  analysis::write_identity(raw_var_name, block_variance_identity(run, plan));
}

void run_heterosis_cell(SeedRun& run) {
  const int g = seed_cell_samples(run);
  FloatRowFile var = create_handover(run, cell_var_name);
  write_seed_header(run, g - 1);
  announce_cell_groups(run, g);
  const std::vector<std::vector<SeedEstimate>> est =
      estimate_runs(run, cell_runs(run, g), SeedRule{true, run.params.lup != 1, true});
  write_component_records(run, var, est, false);
  for (int t = 0; t < run.T; ++t) report_heterosis(run, est, t, g);
  var.close();
  analysis::write_identity(cell_var_name, cell_variance_identity(run));
}

}  // namespace verdane::seed
