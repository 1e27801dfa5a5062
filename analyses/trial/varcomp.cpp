// trial_varcomp: variance components of a random-genotype trial by MINQUE(1) on the whole data and
// on the jackknife samples, LUP or AUP predictions, the report "<stem>.VRR" or "<stem>.VFR" and
// the hand-over file "MATVQX.var" for trial_covcomp.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "analyses/common/confounding.h"
#include "analyses/common/column_estimation.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/common/texts.h"
#include "analyses/common/variance_sums.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/random_frame.h"
#include "analyses/trial/texts.h"
#include "platform/format.h"

namespace verdane::trial {

namespace {

// The float records of one run that MATVQX.var holds: the estimates (element 0 unused) and the
// predictions of the C + R random columns.
std::vector<float> estimate_record(const analysis::ColumnRunEstimate& e) {
  std::vector<float> record(e.t.begin(), e.t.end());
  record[0] = 0.0f;
  return record;
}

std::vector<float> prediction_record(const analysis::ColumnRunEstimate& e, int C, int R) {
  std::vector<float> record(static_cast<std::size_t>(C + R) + 1, 0.0f);
  for (int k = 1; k <= C + R && k < static_cast<int>(e.p.size()); ++k)
    record[static_cast<std::size_t>(k)] = static_cast<float>(e.p[static_cast<std::size_t>(k)]);
  return record;
}


using analysis::Tail;
using analysis::TTest;
using analysis::AnalysisRun;

analysis::EstimationRule trial_rule(const AnalysisRun& run) {
  analysis::EstimationRule rule;
  rule.zero_residual_rule = true;
  rule.lup_zeroes_nonpositive = true;
  rule.aup = run.params.lup != 1;
  return rule;
}

// The block component (the last factor, where the design has blocks): its whole-data estimate and
// jackknife pseudo-values. Its line prints its own estimate and test; its weight 0 keeps it out of
// the phenotypic variance and the proportions.
struct BlockSums {
  bool reported = false;
  int component = 0;
  double whole = 0.0;
  analysis::PseudoSum S;
};

bool reports_block(const RandomTrialRun& trial) { return trial.run.layout.B == 1; }

// The sums of the confounded groups of one trait: their jackknife pseudo-value sums and the
// whole data's variance-ratio tests of them.
struct GroupSums {
  std::vector<analysis::PseudoSum> S;
  std::vector<std::optional<analysis::NullRatioTest>> ratio;
};

// The component, phenotypic, proportion and predictor sections of one trait.
void write_trial_report(RandomTrialRun& trial, analysis::VarianceSums& s, const BlockSums& block,
                        const GroupSums& groups, double resolution) {
  AnalysisRun& run = trial.run;
  const analysis::ComponentLayout& l = run.layout;
  const int m = l.m, n = trial.n, df = n - 1;
  std::vector<double> v(static_cast<std::size_t>(m) + 1, 0.0);

  run.out_text(analysis::texts::var_ratio_header);
  const analysis::VarianceComponentTests rows = analysis::variance_component_tests(l, s, n, resolution);
  double Vp = 0.0;
  // The components that Vp adds up: those printed, each with its pseudo-values as they are.
  std::vector<double> in_vp(static_cast<std::size_t>(m) + 1, 0.0);
  // Components the design cannot tell apart keep their values only for their group's sum.
  std::vector<double> confounded(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (trial.is_confounded(i)) {
      confounded[ui] = s.W[ui] / static_cast<double>(n);
      run.out(std::string(run.tr(texts::component_confounded)).c_str(), i, l.label(i, run.language).c_str());
      continue;
    }
    if (block.reported && i == block.component) {
      // Shown like any component (0 at or below resolution, a negative estimate 0 with the test of
      // its unclipped pseudo-values), but outside the phenotypic variance.
      double e = block.whole;
      TTest test = analysis::with_ratio_p(analysis::jackknife_test(e, block.S, n, Tail::one),
                                          block.component < static_cast<int>(s.ratio.size())
                                              ? s.ratio[static_cast<std::size_t>(block.component)]
                                              : std::nullopt);
      if (analysis::below_resolution(e, resolution)) {
        e = 0.0;
        test = TTest{};
      } else if (e < 0.0) {
        e = 0.0;
      }
      run.test_line(texts::component_line, texts::component_line_untestable, test, i, l.label(i, run.language).c_str(),
                    e);
      continue;
    }
    const double e = rows.printed[ui];
    // A component without a multiplier (the block) is shown as 0, not tested.
    const TTest test = l.c[ui] == 0.0f ? TTest{} : rows.tests[ui];
    v[ui] = e;
    Vp += e;
    if (e != 0.0) in_vp[ui] = 1.0;
    run.test_line(texts::component_line, texts::component_line_untestable, test, i, l.label(i, run.language).c_str(), e);
  }
  const analysis::Confounding confounding = trial_confounding(trial);
  if (!trial.confounded.empty())
    analysis::write_confounded_section(run, confounding, component_labels(trial), confounded, groups.S, n, resolution,
                                       &groups.ratio, true);
  // A group's estimable sum counts in the phenotypic variance as it is printed (0 when negative).
  const std::vector<double> ones(static_cast<std::size_t>(m) + 1, 1.0);
  Vp += analysis::printed_group_sums(confounding, ones, confounded, resolution, in_vp);
  run.out("\n");
  {
    const TTest test = analysis::below_resolution(Vp, resolution)
                           ? TTest{}
                           : analysis::jackknife_test(Vp, s.components.of(in_vp), n, Tail::one);
    run.test_line(analysis::texts::pheno_line, analysis::texts::pheno_line_untestable, test, m + 1, Vp);
  }
  analysis::printed_ratio_sums(s, l, in_vp, n);
  if (Vp > 0.0) {
    run.out_text(texts::proportion_header);
    for (int i = 1; i <= m; ++i) {
      const std::size_t ui = static_cast<std::size_t>(i);
      if (l.c[ui] == 0.0f || trial.is_confounded(i)) continue;
      const double D = v[ui] / Vp;
      const double var = analysis::jackknife_variance(s.P[ui].sum, s.P[ui].sumsq, n);
      // A proportion is 0 exactly when its component is: its line prints the component's test
      // beside the jackknife S.E. of the proportion.
      const TTest test = analysis::with_item_p(rows.tests[ui], var);
      run.test_line(texts::proportion_line, texts::proportion_line_untestable, test, i, l.label(i, run.language).c_str(), D);
    }
  }
  run.out_text(analysis::texts::predictor_header);
  for (int f = 1; f <= l.R - l.B; ++f) {
    run.out(std::string(run.tr(analysis::texts::random_effect_line)).c_str(), f, l.label(f, run.language).c_str());
    if (v[static_cast<std::size_t>(f)] > 0.0) {
      for (int j = 1; j <= l.L[static_cast<std::size_t>(f)]; ++j) {
        const double D = s.Wp[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] / static_cast<float>(n);
        const analysis::PseudoSum& ps = s.PS[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)];
        TTest test = analysis::t_test(D, analysis::jackknife_variance(ps.sum, ps.sumsq, n), df, Tail::two);
        const std::size_t column = static_cast<std::size_t>(l.colEnd[static_cast<std::size_t>(f) - 1] + j);
        if (column < s.prediction.size()) test = analysis::with_prediction_p(test, s.prediction[column]);
        run.out("%s%d %s", l.short_label[static_cast<std::size_t>(f)].c_str(), trial.design.level_name(f, j),
                combination_text(trial.design, f, j).c_str());
        if (test.testable)
          run.out(std::string(run.tr(texts::predictor_values)).c_str(), six_digits(D).c_str(), six_digits(test.se).c_str(),
                  std::fabs(test.p));
        else
          run.out(std::string(run.tr(texts::predictor_values_untestable)).c_str(), six_digits(D).c_str());
        run.line_mark(test);
      }
    }
    run.out("\n");
  }
  run.out("\n\n");
}

// "Fixed Effect <e>, mean" over each fixed level's own observations.
void write_fixed_means(AnalysisRun& run, const std::vector<float>& y) {
  for (int e = 1; e <= run.whole.E(); ++e) {
    const std::vector<int>& obs = run.whole.fixedObs[static_cast<std::size_t>(e)];
    if (obs.empty()) {
      run.out(std::string(run.tr(texts::fixed_effect_empty)).c_str(), e);
      continue;
    }
    float sum = 0.0f;
    for (int o : obs) sum += y[static_cast<std::size_t>(o)];
    run.out(std::string(run.tr(analysis::texts::fixed_effect_line)).c_str(), e,
            static_cast<double>(sum / static_cast<float>(obs.size())));
  }
}

}  // namespace

int run_trial_varcomp(int argc, char** argv) {
  RandomTrialRun trial = start_random_trial(TrialProgram::variance, argc, argv);
  AnalysisRun& run = trial.run;
  const analysis::ComponentLayout& l = run.layout;
  const int N = l.N, C = l.C, R = l.R, T = run.T, n = trial.n;
  FloatRowFile var;
  analysis::open_handover(run, var, "MATVQX.var", FloatRowFile::Mode::create);
  analysis::write_report_header(run, n - 1);
  const analysis::EstimationRule rule = trial_rule(run);

  // Run 0 the whole data, run s the sample without observations (s-1)J+1 .. sJ: the records of
  // every trait (estimates, predictions) of every run.
  std::vector<std::vector<float>> estimates(static_cast<std::size_t>(n + 1) * T), predictions(estimates.size());
  // The whole data's variance-ratio tests of every trait's components.
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio(static_cast<std::size_t>(T));
  // And the model-based tests of their predicted effects.
  std::vector<std::vector<TTest>> predicted(static_cast<std::size_t>(T));
  // And the variance-ratio tests of the confounded groups' sums.
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> group_ratio(static_cast<std::size_t>(T));
  for_each_trial_run(trial, [&](int r, const MinqueSetup& setup) {
    std::optional<analysis::ComponentRatioTests> tests;
    std::optional<analysis::PredictionReference> reference;
    std::optional<analysis::SumRatioTests> group_tests;
    if (r == 0) {
      const auto span = std::make_shared<analysis::CombinationRatioTests>(setup);
      // The block (multiplier 0) prints a test only where it is reported; a confounded component
      // has none (the set-up cannot estimate it).
      std::vector<char> printed = analysis::printed_components(l.c, {});
      if (reports_block(trial)) printed[static_cast<std::size_t>(R)] = 1;
      tests.emplace(span, printed);
      reference.emplace(setup, *span);
      group_tests.emplace(span, group_sum_weights(setup.confounded(), l.m));
    }
    analysis::RatioTestBatch batch;
    for (int t = 0; t < T; ++t) {
      const std::vector<double>& y = trial.values[static_cast<std::size_t>(t)];
      const TraitFit fit = setup.fit_trait(y);
      if (tests) tests->add_to(batch, y, fit, ratio[static_cast<std::size_t>(t)]);
      if (group_tests) group_tests->add_to(batch, y, fit, group_ratio[static_cast<std::size_t>(t)]);
      if (reference) predicted[static_cast<std::size_t>(t)] = analysis::column_prediction_tests(*reference, fit);
      analysis::ColumnRunEstimate e = analysis::estimate_with_rule(setup, fit, y, rule, run.whole, 0);
      clear_confounded(setup, e.t, &e.p);
      const std::size_t index = static_cast<std::size_t>(T) * r + t;
      estimates[index] = estimate_record(e);
      predictions[index] = prediction_record(e, C, R);
    }
    batch.run();
  });
  for (int t = 0; t < T; ++t) {
    const std::vector<float>& y = run.traits[static_cast<std::size_t>(t)];
    std::cerr << analysis::format_text(std::string(run.tr(analysis::texts::trait_is)).c_str(), t + 1,
                                      run.trait_names[static_cast<std::size_t>(t)].c_str())
              << analysis::format_text(std::string(run.tr(analysis::texts::first_last_values)).c_str(), N,
                                      static_cast<double>(y[1]), static_cast<double>(y[static_cast<std::size_t>(N)]))
              << std::flush;
  }
  for (std::size_t index = 0; index < estimates.size(); ++index)
    analysis::write_record(var, static_cast<std::int64_t>(index), estimates[index]);
  const std::vector<float> fingerprint = handover_fingerprint(trial);
  var.write_at(handover_fingerprint_offset(trial), fingerprint.data(), fingerprint.size());
  var.close();
  // Work files of earlier versions of the program.
  for (const char* name : {"MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.pre"}) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }

  for (int t = 0; t < T; ++t) {
    analysis::VarianceSums sums = analysis::make_variance_sums(l);
    sums.ratio = ratio[static_cast<std::size_t>(t)];
    sums.prediction = predicted[static_cast<std::size_t>(t)];
    BlockSums block;
    block.reported = reports_block(trial);
    block.component = R;
    GroupSums groups;
    groups.ratio = group_ratio[static_cast<std::size_t>(t)];
    groups.S.resize(trial.confounded.size());
    std::vector<double> group_whole(trial.confounded.size(), 0.0);
    for (int r = 0; r <= n; ++r) {
      const std::size_t index = static_cast<std::size_t>(T) * r + t;
      const std::vector<float>& t_record = estimates[index];
      const std::vector<float>& p_record = predictions[index];
      if (r == 0)
        analysis::rescale_var_estimates(sums, l, t_record, p_record, n);
      else
        analysis::jackknife_accumulate_var(sums, l, t_record, p_record, n - 1);
      for (std::size_t g = 0; g < trial.confounded.size(); ++g) {
        double sum = 0.0;
        for (int c : trial.confounded[g].components) sum += t_record[static_cast<std::size_t>(c) + 1];
        if (r == 0)
          group_whole[g] = sum;
        else
          groups.S[g].add(static_cast<double>(n) * group_whole[g] - static_cast<double>(n - 1) * sum);
      }
      if (block.reported) {
        const double theta = t_record[static_cast<std::size_t>(R)];
        if (r == 0) {
          block.whole = theta;
        } else {
          const double pseudo = static_cast<double>(n) * block.whole - static_cast<double>(n - 1) * theta;
          block.S.add(pseudo);
        }
      }
    }
    analysis::write_trait_heading(run, t);
    if (analysis::trait_varies(run, t))
      write_trial_report(trial, sums, block, groups, analysis::trait_resolution(run, t));
    else
      run.out_text(analysis::texts::trait_no_variation);
    write_fixed_means(run, run.traits[static_cast<std::size_t>(t)]);
  }
  return analysis::finish_run(run);
}

}  // namespace verdane::trial
