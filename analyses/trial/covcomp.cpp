// trial_covcomp: covariance components of every trait pair of a random-genotype trial on the
// whole data and on trial_varcomp's jackknife samples, combined with the variance components that
// trial_varcomp left in "MATVQX.var", and the report "<stem>.CRR" or "<stem>.CFR".
#include <iostream>

#include "analyses/common/estimation.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/diallel/covariance.h"
#include "analyses/diallel/raw.h"
#include "analyses/diallel/texts.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/random_frame.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/minque.h"

namespace verdane::trial {

int run_trial_covcomp(int argc, char** argv) {
  RandomTrialRun trial = start_random_trial(TrialProgram::covariance, argc, argv);
  diallel::DiallelRun& run = trial.run;
  const diallel::Layout& l = run.layout;
  const int T = run.T, n = trial.n, m = l.m;
  MinqueEngine eng = diallel::make_engine(run);
  diallel::open_slot(run, eng, 2, "MATRIX.UQ3", FloatRowFile::Mode::create, nullptr, true);
  diallel::open_slot(run, eng, 3, "MATRIX.UQ4", FloatRowFile::Mode::create, nullptr, true);
  FloatRowFile var;
  if (!var.open("MATVQX.var", FloatRowFile::Mode::read)) diallel::fail_text(run.language, texts::handover_missing);
  check_handover(trial, var);
  diallel::open_slot(run, eng, 4, "MATRIX.COV", FloatRowFile::Mode::create, nullptr, true);
  FloatRowFile& cov = *eng.files.file(4);
  diallel::write_diallel_header(run, n - 1);

  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b) pairs.emplace_back(a, b);
  const std::int64_t P = static_cast<std::int64_t>(pairs.size());

  // The passes of trial_varcomp: 0 the whole data, s the sample without (s-1)J+1 .. sJ.
  if (P > 0) {
    for (int r = 0; r <= n; ++r) {
      const analysis::Sample sample = diallel::setup_cell_run(run, eng, r, n);
      for (std::int64_t p = 0; p < P; ++p) {
        const auto [a, b] = pairs[static_cast<std::size_t>(p)];
        analysis::load_trait(eng.ws.y1, analysis::kept_values(run.traits[static_cast<std::size_t>(a)], sample.kept),
                             sample.design.N);
        analysis::load_trait(eng.ws.y2, analysis::kept_values(run.traits[static_cast<std::size_t>(b)], sample.kept),
                             sample.design.N);
        std::vector<float> record = analysis::estimate_covariance(eng, {r == 0 ? 2 : 3, 0, -1, 0}, Precision::single);
        record[0] = 0.0f;
        analysis::write_record(cov, r * P + p, record);
      }
    }
    eng.use_design(run.whole);
  }

  auto read = [&](FloatRowFile& file, const char* name, std::int64_t index, std::vector<float>& record) {
    if (!analysis::read_record(file, index, m + 1, record))
      diallel::fail_text(run.language, diallel::texts::handover_short, name, static_cast<long long>(index));
  };
  std::vector<char> varies(static_cast<std::size_t>(T), 0);
  for (int t = 0; t < T; ++t) varies[static_cast<std::size_t>(t)] = diallel::trait_varies(run, t);
  std::vector<float> Va, Cv, Vb;
  for (std::int64_t p = 0; p < P; ++p) {
    const auto [a, b] = pairs[static_cast<std::size_t>(p)];
    std::cerr << diallel::format_text(std::string(run.tr(diallel::texts::cor_pair)).c_str(), a + 1, b + 1) << std::flush;
    diallel::CovarianceSums sums = diallel::make_covariance_sums(l);
    for (int s = 0; s <= n; ++s) {
      read(cov, "MATRIX.COV", s * P + p, Cv);
      read(var, "MATVQX.var", static_cast<std::int64_t>(s) * T + a, Va);
      read(var, "MATVQX.var", static_cast<std::int64_t>(s) * T + b, Vb);
      if (s == 0)
        diallel::rescale_cov_estimates(sums, l, Va, Cv, Vb, n);
      else
        diallel::jackknife_accumulate_cov(sums, l, Va, Cv, Vb, n - 1);
    }
    // A trait that does not vary beyond its fixed effects and blocks has no covariances.
    if (!varies[static_cast<std::size_t>(a)] || !varies[static_cast<std::size_t>(b)])
      diallel::write_pair_not_analysed(run, a, b, varies[static_cast<std::size_t>(a)] ? b : a);
    else
      diallel::write_covariance_report(run, sums, a, b, n);
  }
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(3);
  eng.files.close_and_remove(4);
  var.close_and_remove();
  return diallel::finish_diallel_run(run);
}

}  // namespace verdane::trial
