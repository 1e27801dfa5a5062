// trial_varcomp: variance components of a random-genotype trial by MINQUE(1) on the whole data and
// on the jackknife samples, LUP or AUP predictions, the report "<stem>.VRR" or "<stem>.VFR" and
// the hand-over file "MATVQX.var" for trial_covcomp.
#include <cmath>
#include <iostream>

#include "analyses/common/estimation.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/raw.h"
#include "analyses/diallel/texts.h"
#include "analyses/diallel/variance.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/random_frame.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/minque.h"

namespace verdane::trial {

namespace {

using analysis::Tail;
using analysis::TTest;
using diallel::DiallelRun;

analysis::EstimationRule trial_rule(const DiallelRun& run) {
  analysis::EstimationRule rule;
  rule.solve = Precision::single;
  rule.zero_residual_rule = true;
  rule.lup_zeroes_nonpositive = true;
  rule.aup = run.params.lup != 1;
  return rule;
}

using analysis::component_record;

std::vector<float> prediction_record(const MinqueEngine& eng, int C, int R) {
  std::vector<float> record(static_cast<std::size_t>(C + R) + 1, 0.0f);
  for (int k = 1; k <= C; ++k) record[static_cast<std::size_t>(k)] = eng.p[k];
  return record;
}

// The block component of a single trial (one year, one location), where the blocks are the only
// design factor beyond the genotypes: its whole-data estimate and jackknife pseudo-values. It is
// reported with its test but stays out of the phenotypic variance (its weight is 0).
struct BlockSums {
  bool reported = false;
  int component = 0;
  double whole = 0.0;
  analysis::PseudoSum S;
};

// The component, phenotypic, proportion and predictor sections of one trait.
void write_trial_report(RandomTrialRun& trial, const diallel::VarianceSums& s, const BlockSums& block,
                        double resolution) {
  DiallelRun& run = trial.run;
  const diallel::Layout& l = run.layout;
  const int m = l.m, n = trial.n, df = n - 1;
  std::vector<double> v(static_cast<std::size_t>(m) + 1, 0.0);

  run.out_text(diallel::texts::var_header);
  const diallel::VarianceComponentTests rows = diallel::variance_component_tests(l, s, n, resolution);
  double Vp = 0.0;
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (block.reported && i == block.component) {
      // Shown like any component (0 at or below resolution, a negative estimate 0 with the test of
      // its unclipped pseudo-values), but outside the phenotypic variance.
      double e = block.whole;
      TTest test = analysis::jackknife_test(e, block.S, n, Tail::one);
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
    // A component without a multiplier (the block) is shown as 0 with S.E. 0.
    const TTest test = l.c[ui] == 0.0f ? analysis::untested(df) : rows.tests[ui];
    v[ui] = e;
    Vp += e;
    run.test_line(texts::component_line, texts::component_line_untestable, test, i, l.label(i, run.language).c_str(), e);
  }
  run.out("\n");
  {
    const TTest test =
        analysis::below_resolution(Vp, resolution) ? TTest{} : analysis::jackknife_test(Vp, s.S[0], n, Tail::one);
    run.test_line(diallel::texts::pheno_line, diallel::texts::pheno_line_untestable, test, m + 1, Vp);
  }
  if (Vp > 0.0) {
    run.out_text(texts::proportion_header);
    for (int i = 1; i <= m; ++i) {
      const std::size_t ui = static_cast<std::size_t>(i);
      if (l.c[ui] == 0.0f) continue;
      const double D = v[ui] / Vp;
      const double var = analysis::jackknife_variance(s.P[ui].sum, s.P[ui].sumsq, n);
      const TTest test = (var > 0.0 && D > 0.0) ? analysis::t_test(D, var, df, Tail::one) : analysis::untested(df);
      run.test_line(texts::proportion_line, texts::proportion_line_untestable, test, i, l.label(i, run.language).c_str(), D);
    }
  }
  run.out_text(diallel::texts::predictor_header);
  for (int f = 1; f <= l.R - l.B; ++f) {
    run.out(std::string(run.tr(diallel::texts::random_effect_line)).c_str(), f, l.label(f, run.language).c_str());
    if (v[static_cast<std::size_t>(f)] > 0.0) {
      for (int j = 1; j <= l.L[static_cast<std::size_t>(f)]; ++j) {
        const double D = s.Wp[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)] / static_cast<float>(n);
        const analysis::PseudoSum& ps = s.PS[static_cast<std::size_t>(f)][static_cast<std::size_t>(j)];
        const TTest test = analysis::t_test(D, analysis::scaled_jackknife_variance(D, ps.sum, ps.sumsq, n), df, Tail::two);
        run.out("%s%d %s", l.short_label[static_cast<std::size_t>(f)].c_str(), trial.design.level_name(f, j),
                combination_text(trial.design, f, j).c_str());
        run.test_line(texts::predictor_values, texts::predictor_values_untestable, test, D);
      }
    }
    run.out("\n");
  }
  run.out("\n\n");
}

// "Fixed Effect <e>, mean" over each fixed level's own observations.
void write_fixed_means(DiallelRun& run, const std::vector<float>& y) {
  for (int e = 1; e <= run.whole.E(); ++e) {
    const std::vector<int>& obs = run.whole.fixedObs[static_cast<std::size_t>(e)];
    if (obs.empty()) {
      run.out(std::string(run.tr(texts::fixed_effect_empty)).c_str(), e);
      continue;
    }
    float sum = 0.0f;
    for (int o : obs) sum += y[static_cast<std::size_t>(o)];
    run.out(std::string(run.tr(diallel::texts::fixed_effect_line)).c_str(), e,
            static_cast<double>(sum / static_cast<float>(obs.size())));
  }
}

}  // namespace

int run_trial_varcomp(int argc, char** argv) {
  RandomTrialRun trial = start_random_trial(TrialProgram::variance, argc, argv);
  DiallelRun& run = trial.run;
  const diallel::Layout& l = run.layout;
  const int N = l.N, C = l.C, R = l.R, T = run.T, n = trial.n;
  MinqueEngine eng = diallel::make_engine(run);
  const char* names[] = {"MATRIX.UQ3", "MATRIX.UQ4", "MATVQX.var", "MATRIX.pre"};
  for (int slot = 2; slot <= 5; ++slot) diallel::open_slot(run, eng, slot, names[slot - 2], FloatRowFile::Mode::create);
  diallel::write_diallel_header(run, n - 1);
  FloatRowFile& var = *eng.files.file(4);
  FloatRowFile& pre = *eng.files.file(5);
  const analysis::EstimationRule rule = trial_rule(run);

  // Pass 0 the whole data, pass s the sample without observations (s-1)J+1 .. sJ.
  for (int r = 0; r <= n; ++r) {
    const analysis::Sample sample = diallel::setup_cell_run(run, eng, r, n);
    for (int t = 0; t < T; ++t) {
      const std::vector<float> ys = analysis::kept_values(run.traits[static_cast<std::size_t>(t)], sample.kept);
      if (r == 0)
        std::cerr << diallel::format_text(std::string(run.tr(diallel::texts::trait_is)).c_str(), t + 1,
                                          run.trait_names[static_cast<std::size_t>(t)].c_str())
                  << diallel::format_text(std::string(run.tr(diallel::texts::first_last_values)).c_str(), N,
                                          static_cast<double>(ys[1]), static_cast<double>(ys[static_cast<std::size_t>(N)]))
                  << std::flush;
      analysis::load_trait(eng.ws.y, ys, sample.design.N);
      analysis::estimate_and_predict(eng, {r == 0 ? 2 : 3, 0, -1, 0}, rule);
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      analysis::write_record(var, index, component_record(eng));
      analysis::write_record(pre, index, prediction_record(eng, C, R));
    }
  }
  eng.use_design(run.whole);
  const std::vector<float> fingerprint = handover_fingerprint(trial);
  var.write_at(handover_fingerprint_offset(trial), fingerprint.data(), fingerprint.size());

  std::vector<float> t_record, p_record;
  for (int t = 0; t < T; ++t) {
    diallel::VarianceSums sums = diallel::make_variance_sums(l);
    BlockSums block;
    block.reported = l.B == 1 && trial.design.years == 1 && trial.design.locations == 1;
    block.component = R;
    for (int r = 0; r <= n; ++r) {
      const std::int64_t index = static_cast<std::int64_t>(T) * r + t;
      if (!analysis::read_record(var, index, l.m + 1, t_record) || !analysis::read_record(pre, index, C + R + 1, p_record))
        diallel::fail_text(run.language, diallel::texts::handover_short, "MATVQX.var", static_cast<long long>(index));
      if (r == 0)
        diallel::rescale_var_estimates(sums, l, t_record, p_record, n);
      else
        diallel::jackknife_accumulate_var(sums, l, t_record, p_record, n - 1);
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
    diallel::write_trait_heading(run, t);
    if (diallel::trait_varies(run, t))
      write_trial_report(trial, sums, block, diallel::trait_resolution(run, t));
    else
      run.out_text(diallel::texts::trait_no_variation);
    write_fixed_means(run, run.traits[static_cast<std::size_t>(t)]);
  }
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(3);
  eng.files.close(4);
  eng.files.close_and_remove(5);
  return diallel::finish_diallel_run(run);
}

}  // namespace verdane::trial
