// trial_covcomp: covariance components of every trait pair of a random-genotype trial on the
// whole data and on trial_varcomp's jackknife samples, combined with the variance components that
// trial_varcomp left in "MATVQX.var", and the report "<stem>.CRR" or "<stem>.CFR".
#include <filesystem>
#include <iostream>
#include <system_error>

#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/common/covariance_report.h"
#include "analyses/common/texts.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/random_frame.h"
#include "analyses/trial/texts.h"
#include "analyses/common/column_estimation.h"

namespace verdane::trial {

int run_trial_covcomp(int argc, char** argv) {
  RandomTrialRun trial = start_random_trial(TrialProgram::covariance, argc, argv);
  analysis::AnalysisRun& run = trial.run;
  const analysis::ComponentLayout& l = run.layout;
  const int T = run.T, n = trial.n, m = l.m;
  FloatRowFile var;
  if (!var.open("MATVQX.var", FloatRowFile::Mode::read)) analysis::fail_text(run.language, texts::handover_missing);
  check_handover(trial, var);
  analysis::write_report_header(run, n - 1);

  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b) pairs.emplace_back(a, b);
  const std::int64_t P = static_cast<std::int64_t>(pairs.size());

  auto read = [&](FloatRowFile& file, const char* name, std::int64_t index, std::vector<float>& record) {
    if (!analysis::read_record(file, index, m + 1, record))
      analysis::fail_text(run.language, analysis::texts::handover_short, name, static_cast<long long>(index));
  };
  // The runs of trial_varcomp: 0 the whole data, s the sample without (s-1)J+1 .. sJ; the
  // covariance record of every pair on every run.
  std::vector<std::vector<float>> covariances(static_cast<std::size_t>((n + 1) * P));
  // The whole data's covariance ratio tests of every pair, whose p-values the component lines print.
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio(static_cast<std::size_t>(P));
  if (P > 0)
    for_each_trial_run(trial, [&](int r, const MinqueSetup& setup) {
      std::vector<TraitFit> fits;
      for (int t = 0; t < T; ++t) fits.push_back(setup.fit_trait(trial.values[static_cast<std::size_t>(t)]));
      for (std::int64_t p = 0; p < P; ++p) {
        const auto [a, b] = pairs[static_cast<std::size_t>(p)];
        std::vector<double> c =
            analysis::covariance_estimates(setup, fits[static_cast<std::size_t>(a)], fits[static_cast<std::size_t>(b)]);
        clear_confounded(setup, c, nullptr);
        std::vector<float>& record = covariances[static_cast<std::size_t>(r * P + p)];
        record.assign(c.begin(), c.end());
        record[0] = 0.0f;
      }
      if (r == 0) {
        // The tests of every pair side by side: only those the pair's report prints, the totals
        // over the lines it adds up.
        const TrialPairTests tests(setup, l);
        analysis::RatioTestBatch batch;
        for (std::int64_t p = 0; p < P; ++p) {
          const auto [a, b] = pairs[static_cast<std::size_t>(p)];
          std::vector<float> whole_a, whole_b;
          read(var, "MATVQX.var", a, whole_a);
          read(var, "MATVQX.var", b, whole_b);
          const analysis::PrintedCovariances printed =
              printed_pair_lines(trial, whole_a, covariances[static_cast<std::size_t>(p)], whole_b, a, b);
          tests.add_to(batch, trial.values[static_cast<std::size_t>(a)], trial.values[static_cast<std::size_t>(b)],
                       fits[static_cast<std::size_t>(a)], fits[static_cast<std::size_t>(b)],
                       ratio[static_cast<std::size_t>(p)], printed.tests, printed.total_weights);
        }
        batch.run();
      }
    });

  show_confounded_as_sums(trial);

  std::vector<char> varies(static_cast<std::size_t>(T), 0);
  for (int t = 0; t < T; ++t) varies[static_cast<std::size_t>(t)] = analysis::trait_varies(run, t);
  std::vector<float> Va, Vb;
  for (std::int64_t p = 0; p < P; ++p) {
    const auto [a, b] = pairs[static_cast<std::size_t>(p)];
    std::cerr << analysis::format_text(std::string(run.tr(analysis::texts::cor_pair)).c_str(), a + 1, b + 1) << std::flush;
    analysis::CovarianceSums sums = analysis::make_covariance_sums(l);
    sums.ratio = ratio[static_cast<std::size_t>(p)];
    for (int s = 0; s <= n; ++s) {
      std::vector<float> Cv = covariances[static_cast<std::size_t>(s * P + p)];
      read(var, "MATVQX.var", static_cast<std::int64_t>(s) * T + a, Va);
      read(var, "MATVQX.var", static_cast<std::int64_t>(s) * T + b, Vb);
      for (std::vector<float>* record : {&Va, &Cv, &Vb}) fold_confounded(trial, *record);
      if (s == 0)
        analysis::rescale_cov_estimates(sums, l, Va, Cv, Vb, n);
      else
        analysis::jackknife_accumulate_cov(sums, l, Va, Cv, Vb, n - 1);
    }
    // A trait that does not vary beyond its fixed effects and blocks has no covariances.
    if (!varies[static_cast<std::size_t>(a)] || !varies[static_cast<std::size_t>(b)]) {
      analysis::write_pair_not_analysed(run, a, b, varies[static_cast<std::size_t>(a)] ? b : a);
    } else {
      analysis::write_covariance_report(run, sums, a, b, n);
      write_confounded_groups(trial, nullptr);
    }
  }
  var.close_and_remove();
  // Work files of earlier versions of the program.
  for (const char* name : {"MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.COV"}) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }
  return analysis::finish_run(run);
}

}  // namespace verdane::trial
