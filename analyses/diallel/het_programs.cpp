// fit_het_diallel_raw and fit_het_diallel_cell: variance components and the heterosis measures
// of every cross, with the jackknife over blocks or over groups of cells.
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "analyses/common/confounding.h"
#include "analyses/common/column_estimation.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/heterosis.h"
#include "analyses/diallel/programs.h"
#include "analyses/diallel/raw.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/variance.h"
#include "analyses/diallel/texts.h"

namespace verdane::diallel {

namespace {

// Both programs estimate under this one rule, so a raw run and a cell run treat their components
// alike. The aup switch is on for every lup parameter except 1.
analysis::EstimationRule het_rule(const DiallelRun& run) {
  analysis::EstimationRule rule;
  rule.lup_zeroes_nonpositive = true;
  rule.aup = run.params.lup != 1;
  rule.trait_mean = true;
  return rule;
}

// A run's results as the engine left them (the sample's block columns are not carried over).
HeterosisRun take_run(const DiallelRun& run, const RunEstimate& e) {
  const ComponentLayout& l = run.layout;
  HeterosisRun r;
  // Slot 0 stays unused, as components and columns count from 1; hence the m + 1 and C + 1 sizes.
  r.est.assign(static_cast<std::size_t>(l.m) + 1, 0.0);
  for (int i = 1; i <= l.m; ++i) r.est[static_cast<std::size_t>(i)] = e.t[static_cast<std::size_t>(i)];
  r.pred.assign(static_cast<std::size_t>(l.C) + 1, 0.0);
  // The genetic factors are the first R - B, so the end of factor R - B is the last column to
  // copy. The columns after it stay 0 in pred.
  const int genetic = l.colEnd[static_cast<std::size_t>(l.R - l.B)];
  for (int k = 1; k <= genetic; ++k) r.pred[static_cast<std::size_t>(k)] = e.p[static_cast<std::size_t>(k)];
  // The trait mean stands one place after the run's own columns. The index uses e.C and not l.C,
  // because a sample's column count can differ from the whole design's.
  r.mean = e.p[static_cast<std::size_t>(e.C) + 1];
  return r;
}


}  // namespace

// All block runs are estimated first, for all traits at once; the jackknife sums, the variance
// records and the report then follow trait by trait. The hand-over file is opened and checked
// before the report header is written.
void run_heterosis_raw(DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  const int N = l.N, m = l.m;
  ask_simulation_traits(run, texts::simulation_prompt_het);
  analysis::load_trait_values(run);
  const CrossLayout cl = cross_layout(run);
  BlockPlan plan = plan_block_jackknife(run);
  const int n = plan.n;
  // The variance records of an earlier fit_var_diallel_raw run are kept when they belong to this
  // design (the set-ups are made afresh either way).
  FloatRowFile var;
  bool reuse = true;
  // A file that cannot be opened for update is created instead. That clears reuse, which later
  // skips the check, fills in placeholder records and certifies the new file.
  if (open_handover(run, var, raw_variance_name, FloatRowFile::Mode::update)) {
    std::cerr << format_text(std::string(run.tr(texts::file_opened_w)).c_str(), 6);
  } else {
    std::cerr << format_text(std::string(run.tr(texts::file_created)).c_str(), 6);
    open_handover(run, var, raw_variance_name, FloatRowFile::Mode::create);
    reuse = false;
  }
  if (reuse) check_raw_handover(run, plan, var);
  analysis::write_report_header(run, n - 1);
  std::vector<char> analysed(static_cast<std::size_t>(run.T), 0);
  for (int t = 0; t < run.T; ++t) analysed[static_cast<std::size_t>(t)] = trait_varies(run, t);
  const std::vector<std::vector<RunEstimate>> runs =
      estimate_block_runs(run, plan, &texts::jac_location_block, het_rule(run), analysed);
  for (int t = 0; t < run.T; ++t) {
    const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
    // A trait owns n + 1 consecutive records, the whole data first. With n = 4, trait t = 2 starts
    // at record 10 and its samples 1 to 4 take records 11 to 14.
    const std::int64_t first_record = static_cast<std::int64_t>(t) * (n + 1);
    if (!analysed[static_cast<std::size_t>(t)]) {
      // The variance program left placeholders for such a trait; new files get them here.
      if (!reuse) {
        std::vector<float> placeholder(static_cast<std::size_t>(m) + 1, 0.0f);
        placeholder[0] = record_placeholder;
        // All n + 1 places are filled, so that the records of later traits keep the positions
        // computed from t.
        for (int s = 0; s <= n; ++s) analysis::write_record(var, first_record + s, placeholder);
      }
      write_trait_not_analysed(run, t);
      continue;
    }
    std::cerr << format_text(std::string(run.tr(analysis::texts::trait_is)).c_str(), t + 1,
                             run.trait_names[static_cast<std::size_t>(t)].c_str())
              << format_text(std::string(run.tr(analysis::texts::first_last_values)).c_str(), N, y.front(), y.back());
    HeterosisSums sums = make_heterosis_sums(run, cl);
    // Run 0 has to come first: rescale_het_estimates stores the whole-data values from which
    // jackknife_accumulate_het forms its pseudo-values.
    for (int r = 0; r <= n; ++r) {
      const HeterosisRun result = take_run(run, runs[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)]);
      analysis::write_record(var, first_record + r, float_record(result.est));
      if (r == 0) {
        rescale_het_estimates(sums, run, cl, result, n, trait_resolution(run, t));
        sums.ratio = runs[0][static_cast<std::size_t>(t)].ratio;
        sums.sum_ratio = runs[0][static_cast<std::size_t>(t)].sum_ratio;
      } else
        jackknife_accumulate_het(sums, run, cl, result, n - 1);
    }
    write_trait_heading(run, t);
    write_diallel_heterosis_report(run, cl, sums, t, n);
  }
  var.close();
  // Only records written from the start by this run are certified, and only after the file is
  // closed.
  if (!reuse) certify_raw_handover(run, plan);
}

void run_heterosis_cell(DiallelRun& run) {
  ask_simulation_traits(run, texts::simulation_prompt_het);
  analysis::load_trait_values(run);
  const int T = run.T;
  const CrossLayout cl = cross_layout(run);
  const int g = cell_sample_count(run);
  // The estimate records go to "MATRIX.UQ4" as before; "MATRIX.VAR" is made empty: this chain's
  // variance records are not the raw chain's.
  for (const char* name : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ5"}) {
    // The error_code overload keeps a file that cannot be removed from throwing.
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    analysis::forget_identity(name);
  }
  FloatRowFile est_file, var_file;
  open_handover(run, est_file, "MATRIX.UQ4", FloatRowFile::Mode::create);
  open_handover(run, var_file, "MATRIX.VAR", FloatRowFile::Mode::create);
  analysis::write_report_header(run, g - 1);
  const analysis::EstimationRule rule = het_rule(run);
  std::vector<char> analysed(static_cast<std::size_t>(T), 0);
  for (int t = 0; t < T; ++t) analysed[static_cast<std::size_t>(t)] = trait_varies(run, t);
  // The runs go side by side; the jackknife sums of every trait then follow them in double (run 0,
  // the whole data, first).
  for (int t = 0; t < T; ++t)
    if (analysed[static_cast<std::size_t>(t)])
      std::cout << format_text(std::string(run.tr(texts::trait_is_cell_het)).c_str(), t + 1,
                               run.trait_names[static_cast<std::size_t>(t)].c_str());
  std::vector<HeterosisSums> sums(static_cast<std::size_t>(T));
  // The table has its full size before the runs start. A run writes only its own row r, so the
  // threads need no lock and references into the table stay valid.
  std::vector<std::vector<RunEstimate>> estimates(static_cast<std::size_t>(g) + 1,
                                                  std::vector<RunEstimate>(static_cast<std::size_t>(T)));
  const CellRuns cells(run);
  cells.for_each(g, [&](int r, const MinqueSetup& setup) {
    std::optional<analysis::ComponentRatioTests> ratio;
    std::optional<analysis::SumRatioTests> sum_ratio;
    // Ratio tests belong to the whole data only. Run 0 alone sets run.confounding; the other runs
    // do not read it in this body, and the sums below use it after for_each has returned.
    if (r == 0) {
      run.confounding = diallel_confounding(run.layout, setup);
      // Both kinds of test share this one object, built from the whole data's set-up.
      const auto span = std::make_shared<analysis::CombinationRatioTests>(setup);
      ratio.emplace(span, analysis::printed_components(run.layout.c, run.confounding));
      sum_ratio.emplace(span, ratio_sums(run.layout, run.confounding));
    }
    analysis::RatioTestBatch batch;
    for (int t = 0; t < T; ++t) {
      if (!analysed[static_cast<std::size_t>(t)]) continue;
      const std::vector<double>& y = cells.trait(t);
      const TraitFit fit = setup.fit_trait(y);
      RunEstimate& e = estimates[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      e = analysis::estimate_with_rule(setup, fit, y, rule, run.whole, 0);
      if (r == 0) {
        ratio->add_to(batch, y, fit, e.ratio);
        sum_ratio->add_to(batch, y, fit, e.sum_ratio);
      }
    }
    // The tests of all traits are collected first and worked out together here; for the samples
    // the batch is empty.
    batch.run();
  });
  for (int r = 0; r <= g; ++r)
    for (int t = 0; t < T; ++t) {
      if (!analysed[static_cast<std::size_t>(t)]) continue;
      RunEstimate& e = estimates[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
      HeterosisSums& s = sums[static_cast<std::size_t>(t)];
      // Records go by run and then by trait, unlike the raw program's order. With T = 3, run 2 of
      // trait t = 1 is record 7. A trait that is not analysed leaves its number unused.
      analysis::write_record(est_file, static_cast<std::int64_t>(T) * r + t, float_record(e.t));
      const HeterosisRun result = take_run(run, e);
      if (r == 0) {
        // The fresh sums replace the whole object, so this has to precede the ratio results and
        // the whole-data values stored in it.
        s = make_heterosis_sums(run, cl);
        s.ratio = std::move(e.ratio);
        s.sum_ratio = std::move(e.sum_ratio);
        rescale_het_estimates(s, run, cl, result, g, trait_resolution(run, t));
      } else
        jackknife_accumulate_het(s, run, cl, result, g - 1);
      // The estimate is no longer needed once its sums are taken, so its memory is released run by
      // run.
      e = {};
    }
  for (int t = 0; t < T; ++t) {
    if (!analysed[static_cast<std::size_t>(t)]) {
      write_trait_not_analysed(run, t);
      continue;
    }
    write_trait_heading(run, t);
    write_diallel_heterosis_report(run, cl, sums[static_cast<std::size_t>(t)], t, g);
  }
  est_file.close();
  var_file.close();
}

}  // namespace verdane::diallel
