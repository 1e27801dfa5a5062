// fit_var_diallel_raw and fit_var_diallel_cell: variance components with the jackknife over
// blocks (set-ups stored for every trait) or over groups of cells (set-ups in memory).
#include <filesystem>
#include <optional>
#include <iostream>
#include <system_error>

#include "analyses/common/confounding.h"
#include "analyses/common/column_estimation.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/programs.h"
#include "analyses/diallel/raw.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/variance.h"
#include "analyses/diallel/texts.h"
#include "mixedmodel/latent_log.h"

namespace verdane::diallel {

namespace {

// Gathers the program's fixed settings and the run's lup parameter into one rule, so that the
// whole data and the samples are estimated in the same way. Any lup value other than 1 turns aup
// on.
analysis::EstimationRule estimation_rule(const DiallelRun& run) {
  analysis::EstimationRule rule;
  rule.zero_residual_rule = run.program->zero_residual_rule;
  rule.lup_zeroes_nonpositive = run.program->lup_zeroes_nonpositive;
  rule.aup = run.params.lup != 1;
  rule.trait_mean = run.program->trait_mean;
  return rule;
}

// Builds the record that stands in for a trait that was not analysed: the marker in element 0 and
// zeros after it. The width must be at least 1, because element 0 is written unconditionally; the
// callers pass m + 1.
std::vector<float> placeholder(int width) {
  std::vector<float> record(static_cast<std::size_t>(width), 0.0f);
  record[0] = record_placeholder;
  return record;
}

// Writes progress to standard error, apart from the report. The trait index counts from 0 and is
// printed from 1; a trait without values shows 0 for its first and last value.
void announce_trait(const DiallelRun& run, int t, const std::vector<double>& y) {
  std::cerr << format_text(std::string(run.tr(analysis::texts::trait_is)).c_str(), t + 1,
                           run.trait_names[static_cast<std::size_t>(t)].c_str())
            << format_text(std::string(run.tr(analysis::texts::first_last_values)).c_str(), static_cast<int>(y.size()),
                           y.empty() ? 0.0 : y.front(), y.empty() ? 0.0 : y.back())
            << std::flush;
}

}  // namespace

// Estimates all traits over the block runs first, then goes trait by trait: stores the records,
// builds the jackknife sums and writes the trait's report section. Run 0 is the whole data and
// runs 1 to n are the samples.
void run_variance_raw(DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  const int m = l.m;
  BlockPlan plan = plan_block_jackknife(run);
  const int n = plan.n;
  LatentLog latent(LatentLog::default_path());
  FloatRowFile var;
  open_handover(run, var, raw_variance_name, FloatRowFile::Mode::create);
  std::cerr << format_text(std::string(run.tr(texts::file_opened_rw)).c_str(), 6);
  analysis::write_report_header(run, n - 1);
  std::vector<char> analysed(static_cast<std::size_t>(run.T), 0);
  for (int t = 0; t < run.T; ++t) analysed[static_cast<std::size_t>(t)] = trait_varies(run, t);
  // Every trait is estimated on each run's set-up; the report follows per trait.
  const std::vector<std::vector<RunEstimate>> runs =
      estimate_block_runs(run, plan, &texts::jac_environment_block, estimation_rule(run), analysed);
  for (int t = 0; t < run.T; ++t) {
    const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
    // Records lie trait by trait, n + 1 for each. With n = 10, trait 0 takes records 0 to 10 and
    // trait 1 starts at 11.
    const std::int64_t first_record = static_cast<std::int64_t>(t) * (n + 1);
    if (!analysed[static_cast<std::size_t>(t)]) {
      // A skipped trait still fills its n + 1 places, so the records of later traits keep their
      // computed positions.
      for (int s = 0; s <= n; ++s) analysis::write_record(var, first_record + s, placeholder(m + 1));
      write_trait_not_analysed(run, t);
      continue;
    }
    announce_trait(run, t, y);
    VarianceSums sums = make_variance_sums(l, run.confounding);
    for (int r = 0; r <= n; ++r) {
      const RunEstimate& e = runs[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      analysis::write_record(var, first_record + r, float_record(e.t));
      // Run 0 has to come first, since it fills the sums to which the samples are then added. The
      // ratio and prediction tests are taken from the whole data alone.
      if (r == 0) {
        rescale_var_estimates(sums, l, e.t, e.p, n);
        sums.ratio = e.ratio;
        sums.prediction = e.prediction;
        sums.sum_ratio = e.sum_ratio;
      } else
        jackknife_accumulate_var(sums, l, e.t, e.p, n - 1);
    }
    write_trait_heading(run, t);
    write_variance_report(run, sums, n, trait_resolution(run, t));
    write_fixed_effects(run, y);
  }
  // Closing comes before certifying, so that the records have left the stream by the time the
  // hand-over is certified.
  var.close();
  certify_raw_handover(run, plan);
}

// Works in three stages: the runs fill a table of estimates, a serial pass turns the table into
// records and jackknife sums, and a last loop writes the report by trait. The middle stage is kept
// apart because the runs may finish in any order while the sums need run 0 first.
void run_variance_cell(DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  const int m = l.m, T = run.T;
  const int g = cell_sample_count(run);
  LatentLog latent(LatentLog::default_path());
  FloatRowFile var;
  open_handover(run, var, "MATVQX.var", FloatRowFile::Mode::create);
  analysis::write_report_header(run, g - 1);
  const analysis::EstimationRule rule = estimation_rule(run);
  std::vector<char> analysed(static_cast<std::size_t>(T), 0);
  for (int t = 0; t < T; ++t)
    analysed[static_cast<std::size_t>(t)] = trait_varies(run, t);

  // Runs: 0 the whole data, l the sample without cell group l; every trait of a run in turn. The
  // runs go side by side; the jackknife sums then follow the estimates in double, in run order, and
  // the records go to "MATVQX.var" for the covariance program.
  for (int t = 0; t < T; ++t)
    if (analysed[static_cast<std::size_t>(t)]) announce_trait(run, t, run.values[static_cast<std::size_t>(t)]);
  std::vector<VarianceSums> sums(static_cast<std::size_t>(T));
  // The table has its full size, g + 1 runs by T traits, before the runs start. Each run writes
  // only its own row, so runs going side by side neither resize it nor share an element.
  std::vector<std::vector<analysis::ColumnRunEstimate>> estimates(
      static_cast<std::size_t>(g) + 1, std::vector<analysis::ColumnRunEstimate>(static_cast<std::size_t>(T)));
  const CellRuns cells(run);
  cells.for_each(g, [&](int r, const MinqueSetup& setup) {
    std::optional<analysis::ComponentRatioTests> ratio;
    std::optional<analysis::PredictionReference> predicted;
    std::optional<analysis::SumRatioTests> sum_ratio;
    // Only run 0 sets run.confounding and builds the test objects. The confounding must be known
    // before them, as it decides which components and sums they cover; the other runs leave these
    // optionals empty and must not use them.
    if (r == 0) {
      run.confounding = diallel_confounding(l, setup);
      const auto span = std::make_shared<analysis::CombinationRatioTests>(setup);
      ratio.emplace(span, analysis::printed_components(l.c, run.confounding));
      predicted.emplace(setup, *span);
      sum_ratio.emplace(span, ratio_sums(l, run.confounding));
    }
    analysis::RatioTestBatch batch;
    for (int t = 0; t < T; ++t) {
      if (!analysed[static_cast<std::size_t>(t)]) continue;
      const std::vector<double>& y = cells.trait(t);
      const TraitFit fit = setup.fit_trait(y);
      analysis::ColumnRunEstimate& e = estimates[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      e = analysis::estimate_with_rule(setup, fit, y, rule, run.whole, 0);
      if (r == 0) {
        ratio->add_to(batch, y, fit, e.ratio);
        e.prediction = analysis::column_prediction_tests(*predicted, fit);
        // The choice of sums to test depends on the estimates in e.t, so this step has to follow
        // estimate_with_rule.
        sum_ratio->add_to(batch, y, fit, e.sum_ratio, trait_ratio_sums(run, e.t, g, t));
      }
    }
    // The tests added for the traits are run together after the loop. Outside run 0 nothing was
    // added, and the batch is empty.
    batch.run();
  });
  for (int r = 0; r <= g; ++r)
    for (int t = 0; t < T; ++t) {
      // Here records lie run by run, unlike the raw program's trait by trait. With T = 3, run 2 of
      // trait 1 goes to record 2 * 3 + 1 = 7.
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      if (!analysed[static_cast<std::size_t>(t)]) {
        analysis::write_record(var, index, placeholder(m + 1));
        continue;
      }
      analysis::ColumnRunEstimate& e = estimates[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      VarianceSums& s = sums[static_cast<std::size_t>(t)];
      analysis::write_record(var, index, float_record(e.t));
      if (r == 0) {
        // The sums need the confounding found by run 0, so they can only be made once the runs are
        // over.
        s = make_variance_sums(l, run.confounding);
        rescale_var_estimates(s, l, e.t, e.p, g);
        s.ratio = std::move(e.ratio);
        s.prediction = std::move(e.prediction);
        s.sum_ratio = std::move(e.sum_ratio);
      } else
        jackknife_accumulate_var(s, l, e.t, e.p, g - 1);
      // Frees the estimate's storage as soon as its record and sums are done, so the table shrinks
      // as the pass goes on.
      e = {};
    }

  for (int t = 0; t < T; ++t) {
    if (!analysed[static_cast<std::size_t>(t)]) {
      write_trait_not_analysed(run, t);
      continue;
    }
    write_trait_heading(run, t);
    write_variance_report(run, sums[static_cast<std::size_t>(t)], g, trait_resolution(run, t));
    write_fixed_effects(run, run.values[static_cast<std::size_t>(t)]);
  }
  var.close();
  // Removal is best effort: a file that is absent or cannot be deleted does not stop the program.
  // The identity is written last, after the record file is closed.
  std::error_code ignored;
  for (const char* name : {"MATRIX.pre", "MATRIX.UQ3", "MATRIX.UQ4"}) std::filesystem::remove(name, ignored);
  analysis::write_identity("MATVQX.var", cell_variance_identity(run));
}

// Picks one of six analyses from the program's table entry. Whatever is neither variance nor
// heterosis runs as covariance, and whatever does not sample by blocks runs on cells, so a new
// kind needs its own branch here.
int run_diallel_program(std::string_view name, int argc, char** argv) {
  DiallelRun run = start_diallel_run(name, argc, argv);
  const AnalysisProgram& p = *run.program;
  if (p.analysis == AnalysisKind::variance)
    (p.sampling == Sampling::blocks ? run_variance_raw : run_variance_cell)(run);
  else if (p.analysis == AnalysisKind::heterosis)
    (p.sampling == Sampling::blocks ? run_heterosis_raw : run_heterosis_cell)(run);
  else
    (p.sampling == Sampling::blocks ? run_covariance_raw : run_covariance_cell)(run);
  return analysis::finish_run(run);
}

}  // namespace verdane::diallel
