/*
 * Plans the samples of the jackknife over blocks, estimates the analysed traits on the whole data
 * and on each sample, and ties the variance records handed from program to program to the design
 * and trait values behind them. The plan comes first: its n and record width give the expected
 * file size, and n enters the identification, so writer and reader must use the same plan.
 * for_each_block_run makes the set-ups and calls back once per run; estimate_block_runs uses it to
 * fill a table by run and trait. Run 0 is the whole data, and it alone carries significance tests
 * and sets run.confounding.
 */
#include "analyses/diallel/raw.h"

#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <system_error>

#include "analyses/common/confounding.h"
#include "analyses/significance/variance_ratio.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/variance.h"
#include "analyses/diallel/texts.h"
#include "mixedmodel/threads.h"

namespace verdane::diallel {

// Both checks come before any sample is built, because the samples leave out one block each and
// need a block component to take a column from. record_width is m + 1 since element 0 of a record
// is its analysed or placeholder mark, ahead of the m components.
BlockPlan plan_block_jackknife(const DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  if (l.B != 1) analysis::refuse_block_jackknife(run.params.path, run.data_path, run.language);
  if (l.R < 1) fail_text(run.language, analysis::texts::no_block_component, run.design_path.c_str());
  BlockPlan plan;
  // The second argument is an output: the call sets plan.balanced while it returns the samples.
  plan.samples = analysis::block_samples(run.whole, plan.balanced);
  plan.n = static_cast<int>(plan.samples.size());
  plan.record_width = l.m + 1;
  return plan;
}

// Four bytes per float, for T traits, n + 1 runs (the whole data and n samples) and m + 1 values a
// record. With 2 traits, 6 blocks and m = 7 this is 4 * 2 * 7 * 8 = 448 bytes. The leading 4LL
// makes the whole product long long, so large designs do not overflow int.
long long raw_variance_size(const DiallelRun& run, const BlockPlan& plan) {
  return 4LL * run.T * (plan.n + 1) * (run.layout.m + 1);
}

namespace {

// Shared by the writer (certify_raw_handover) and the reader (check_raw_handover), so the two
// cannot drift apart. The number of blocks is part of the text: 6 blocks give "blocks 6".
analysis::HandoverIdentity raw_identity(const DiallelRun& run, const BlockPlan& plan) {
  return run_identity(run, "variance components of the jackknife over blocks", "blocks " + std::to_string(plan.n),
                      true);
}

}  // namespace

// The size is compared first because it is cheap and its message can give both byte counts. A file
// of the right size may still come from another design or other trait values, so the
// identification is checked next.
void check_raw_handover(const DiallelRun& run, const BlockPlan& plan, FloatRowFile& var) {
  const long long actual = var.size_in_bytes(), expected = raw_variance_size(run, plan);
  if (actual != expected)
    fail_text(run.language, texts::handover_mismatch, raw_variance_name, run.design_path.c_str(), actual, expected);
  check_handover(run, raw_variance_name, var, raw_identity(run, plan));
}

// Call this only after the last variance record is written: the identification is what lets a
// later program accept the file.
void certify_raw_handover(const DiallelRun& run, const BlockPlan& plan) {
  analysis::write_identity(raw_variance_name, raw_identity(run, plan));
  for (const char* name : raw_former_setup_names) {
    // The overload with an error code does not throw, so a set-up file that cannot be removed does
    // not stop the program.
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    analysis::forget_identity(name);
  }
}

// The fingerprints are taken in trait order from the float values in run.traits, not from the
// double values used for fitting. With traits = false the list stays empty and the identification
// does not depend on the data values.
analysis::HandoverIdentity run_identity(const DiallelRun& run, const std::string& content, const std::string& jackknife,
                                        bool traits) {
  analysis::HandoverIdentity id;
  id.content = content;
  id.design = analysis::design_fingerprint(run.file);
  id.jackknife = jackknife;
  if (traits)
    for (const std::vector<float>& y : run.traits) id.traits.push_back(analysis::values_fingerprint(y));
  return id;
}

// The group size is part of the text, so records made with groups of 2 cells are told apart from
// those made with groups of 3.
analysis::HandoverIdentity cell_variance_identity(const DiallelRun& run) {
  return run_identity(run, "variance components of the jackknife over cells",
                      "groups of " + std::to_string(run.params.jackknife_number) + " cells", true);
}

void check_handover(const DiallelRun& run, const std::string& name, FloatRowFile& file,
                    const analysis::HandoverIdentity& expected) {
  // An empty reason means that the identification matches; otherwise the reason goes into the
  // message. The values are scanned only after the match.
  if (const std::string why = analysis::identity_mismatch(name, expected); !why.empty())
    fail_text(run.language, analysis::texts::handover_foreign, name.c_str(), why.c_str());
  analysis::check_handover_values(run.language, name, file);
}

void for_each_block_run(
    const DiallelRun& run, const BlockPlan& plan, const Text* jac_line,
    const std::function<void(int r, MinqueSetup& setup, const SparseDesign& design, int removed_column,
                             const std::shared_ptr<analysis::CombinationRatioTests>& tests)>& body,
    const std::function<void(const MinqueSetup& setup)>& with_products) {
  // The environment of a sample by its code where the environments are fixed levels.
  auto environment = [&run](int e) { return run.layout.E > 1 ? run.lists.environment_code(e) : e; };
  // Only samples with a set-up of their own are announced, and all of them here, before the runs
  // start, so lines from several threads cannot mix.
  if (jac_line)
    for (const analysis::BlockSample& s : plan.samples)
      if (s.new_setup)
        std::cerr << format_text(std::string(run.tr(*jac_line)).c_str(), environment(s.environment), s.block);
  std::cerr << std::flush;
  const ColumnModel model = analysis::column_model(run.whole);
  const CrossProducts whole(model);
  const std::vector<double> priors = minque1_priors(model);
  // The tests' span products need the cross-products and priors only: they are made on a thread of
  // their own beside the set-ups. The whole data's set-up holds P, as large as the span's Gram
  // matrix, until its last readers are done: where the two would take more than the work memory,
  // the span is started once P is given up.
  const bool large = !whole.dense();
  const bool span_after_p = large && setup_bytes(model) > work_memory().budget();
  auto make_span = [&] {
    return std::async(std::launch::async, [&] { return analysis::span_products(whole, priors); });
  };
  // Declared after whole and priors, which its thread reads by reference: if an exception leaves
  // this function, the future's destructor waits for that thread before those two are destroyed.
  std::future<analysis::SpanProducts> span;
  if (!span_after_p) span = make_span();
  analysis::for_each_run_setup(
      whole, priors, analysis::block_sample_runs(run.whole.N, plan.samples),
      [&](int r, MinqueSetup& setup) {
        // The order within run 0 matters: with_products reads P, then a large set-up gives P up,
        // then a postponed span starts, and only then are the tests built.
        if (r == 0) {
          if (with_products) with_products(setup);
          if (large) {
            setup.release_column_products();
            return_free_memory();
          }
          if (span_after_p) span = make_span();
          // get() waits for the span's thread and rethrows any exception from it. It empties the
          // future, which is fine because run 0 comes once.
          auto tests = std::make_shared<analysis::CombinationRatioTests>(setup, span.get());
          return body(0, setup, run.whole, 0, tests);
        }
        // Run numbers are one ahead of the sample list: run 1 uses samples[0].
        const analysis::BlockSample& s = plan.samples[static_cast<std::size_t>(r) - 1];
        // A removed column is passed on only when the sample's design really has fewer columns. If
        // the whole design has 40 columns, a sample with 39 passes s.column and one with 40 passes
        // 0.
        body(r, setup, s.sample.design, s.sample.design.C() < run.whole.C() ? s.column : 0, nullptr);
      });
}

std::vector<std::vector<RunEstimate>> estimate_block_runs(DiallelRun& run, const BlockPlan& plan, const Text* jac_line,
                                                          const analysis::EstimationRule& rule,
                                                          const std::vector<char>& analysed) {
  // Sized in full before the runs start, so threads write to separate rows and no reference into
  // the table moves. Traits that are not analysed keep a default estimate.
  std::vector<std::vector<RunEstimate>> result(static_cast<std::size_t>(plan.n) + 1,
                                               std::vector<RunEstimate>(static_cast<std::size_t>(run.T)));
  // The whole data's fit of every analysed trait and the parts of its predicted effects' tests that
  // read P, made while the set-up holds P: on all the engine's threads, so that a large set-up
  // gives P up soon (the samples' set-ups beside it wait that long for a core).
  std::vector<TraitFit> whole_fits(static_cast<std::size_t>(run.T));
  std::vector<std::vector<analysis::ColumnProductPart>> whole_parts(static_cast<std::size_t>(run.T));
  auto with_products = [&](const MinqueSetup& setup) {
    const JobThreads own(engine_threads());
    for (int t = 0; t < run.T; ++t) {
      if (!analysed[static_cast<std::size_t>(t)]) continue;
      TraitFit& fit = whole_fits[static_cast<std::size_t>(t)];
      fit = setup.fit_trait(run.values[static_cast<std::size_t>(t)]);
      whole_parts[static_cast<std::size_t>(t)] = analysis::column_product_parts(setup, fit);
    }
  };
  for_each_block_run(run, plan, jac_line,
                     [&](int r, MinqueSetup& setup, const SparseDesign& design, int removed_column,
                         const std::shared_ptr<analysis::CombinationRatioTests>& tests) {
                       // These three stay empty for the samples, so the tests below are made for
                       // the whole data only.
                       std::optional<analysis::ComponentRatioTests> ratio;
                       std::optional<analysis::PredictionReference> predicted;
                       std::optional<analysis::SumRatioTests> sum_ratio;
                       if (tests) {
                         // Must be set before the next lines, which choose the components and sums
                         // to test from it. Only run 0 writes it, so the samples' threads do not
                         // compete for it.
                         run.confounding = diallel_confounding(run.layout, setup);
                         ratio.emplace(tests, analysis::printed_components(run.layout.c, run.confounding));
                         predicted.emplace(setup, *tests);
                         sum_ratio.emplace(tests, ratio_sums(run.layout, run.confounding));
                       }
                       // Collects the ratio tests of all analysed traits, so that they run
                       // together once the loop is done.
                       analysis::RatioTestBatch batch;
                       for (int t = 0; t < run.T; ++t) {
                         if (!analysed[static_cast<std::size_t>(t)]) continue;
                         const std::vector<double>& y = run.values[static_cast<std::size_t>(t)];
                         // Run 0 takes the fit made in with_products, since a large set-up has
                         // given P up by now. Moving it out is allowed because each trait is
                         // visited once in this run.
                         const TraitFit fit =
                             r == 0 ? std::move(whole_fits[static_cast<std::size_t>(t)]) : setup.fit_trait(y);
                         RunEstimate& e = result[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
                         e = analysis::estimate_with_rule(setup, fit, y, rule, design, removed_column);
                         if (ratio) ratio->add_to(batch, y, fit, e.ratio);
                         if (predicted)
                           e.prediction = analysis::column_prediction_tests(*predicted, fit,
                                                                            whole_parts[static_cast<std::size_t>(t)]);
                         // Has to follow estimate_with_rule, which fills the e.t that
                         // trait_ratio_sums reads.
                         if (sum_ratio) sum_ratio->add_to(batch, y, fit, e.sum_ratio, trait_ratio_sums(run, e.t, plan.n, t));
                       }
                       // Nothing reads P from here on: its memory goes to the ratio tests.
                       predicted.reset();
                       setup.release_column_products();
                       if (tests) return_free_memory();
                       batch.run();
                     },
                     with_products);
  return result;
}

}  // namespace verdane::diallel
