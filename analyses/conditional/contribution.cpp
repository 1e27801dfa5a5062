#include "analyses/conditional/contribution.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "analyses/common/estimation.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/conditional/texts.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/raw.h"
#include "analyses/diallel/texts.h"
#include "analyses/diallel/variance.h"
#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "platform/fail.h"

namespace verdane::conditional {

using analysis::Tail;
using analysis::TTest;
using diallel::DiallelRun;
using diallel::Layout;

void accumulate_contribution(ContributionSums& sums, const std::vector<float>& c, const std::vector<float>& t,
                             const std::vector<float>& ts, const std::vector<float>& u, const std::vector<float>& us,
                             int n) {
  const int m = static_cast<int>(c.size()) - 1;
  const double b = n - 1;
  double own_total = 0.0, unconditional_total = 0.0;
  for (int j = 1; j <= m; ++j) {
    const std::size_t uj = static_cast<std::size_t>(j);
    if (c[uj] == 0.0f) continue;
    // Pseudo-values of the component in this sample; a negative variance counts as none.
    const double d = std::max(0.0, n * static_cast<double>(c[uj]) * t[uj] - b * c[uj] * ts[uj]);
    const double h = n * static_cast<double>(c[uj]) * u[uj] - b * c[uj] * us[uj];
    own_total += d;
    if (h <= 0.0) continue;
    unconditional_total += h;
    sums.ratio[uj].add(d / h);
    sums.contribution[uj].add(1.0 - d / h);
  }
  if (unconditional_total > 0.0) {
    sums.ratio[0].add(own_total / unconditional_total);
    sums.contribution[0].add(1.0 - own_total / unconditional_total);
  }
}

namespace {

struct RunRecords {
  std::vector<std::vector<std::vector<float>>> estimates;    // [run][trait][0..m]
  std::vector<std::vector<std::vector<float>>> predictions;  // [run][trait][0..C+R]
};

// The difference of the unconditional trait's predictions and the trait's, column by column: the
// genetic effect that the conditioning trait contributes.
std::vector<float> contributed(const std::vector<float>& unconditional, const std::vector<float>& own) {
  std::vector<float> d(own.size(), 0.0f);
  for (std::size_t k = 1; k < own.size(); ++k) d[k] = unconditional[k] - own[k];
  return d;
}

void contribution_line(DiallelRun& run, int index, const std::string& label, bool defined, double x,
                       const CountedSum& s, bool total) {
  const int df = s.count - 1;
  double se2 = -1.0;
  if (defined && s.count >= 2 && std::isfinite(x)) {
    const double var = s.variance();
    const double mean = s.mean();
    if (total) {
      // The total keeps its own rule: the variance is scaled by f^2 or 1/f^2, f = |x / mean|.
      const double f = mean != 0.0 ? std::fabs(x / mean) : 0.0;
      se2 = f == 0.0 ? -1.0 : (f <= 1.0 ? var * f * f : var / (f * f));
    } else {
      se2 = mean != 0.0 ? var * (x / mean) * (x / mean) : -1.0;
    }
  }
  if (!(se2 > 0.0) || !std::isfinite(se2)) {
    if (total) {
      run.out(std::string(run.tr(texts::contribution_total_na)).c_str(), index);
    } else {
      run.out(std::string(run.tr(texts::contribution_na)).c_str(), index, label.c_str());
    }
    return;
  }
  const TTest test = analysis::t_test(x, se2, df, Tail::one);
  if (total) {
    run.test_line(diallel::texts::pheno_line, diallel::texts::pheno_line_untestable, test, index, x);
  } else {
    run.test_line(texts::contribution_line, texts::contribution_line_untested, test, index, label.c_str(), x);
  }
}

// The two contribution sections of trait i: A and B hold n c_j theta_j of the trait and of the
// unconditional trait on the whole data (A clipped at 0), index 0 their sums.
void write_contributions(DiallelRun& run, const ContributionSums& sums, const std::vector<double>& A,
                         const std::vector<double>& B) {
  const Layout& l = run.layout;
  const int m = l.m;
  for (int other = 0; other <= 1; ++other) {
    run.out_text(other == 0 ? texts::contribution_header : texts::other_contribution_header);
    for (int j = 1; j <= m; ++j) {
      const std::size_t uj = static_cast<std::size_t>(j);
      if (l.c[uj] == 0.0f) continue;
      const bool defined = B[uj] > 0.0;
      const double ratio = defined ? A[uj] / B[uj] : 0.0;
      contribution_line(run, j, l.label(j, run.language), defined, other == 0 ? 1.0 - ratio : ratio,
                        other == 0 ? sums.contribution[uj] : sums.ratio[uj], false);
    }
    run.out("\n");
    const bool defined = B[0] > 0.0;
    const double ratio = defined ? A[0] / B[0] : 0.0;
    contribution_line(run, m + 1, "", defined, other == 0 ? 1.0 - ratio : ratio,
                      other == 0 ? sums.contribution[0] : sums.ratio[0], true);
  }
}

// contrib_diallel reads no contrast weights: each factor's contrast is 0 without a standard error.
void write_contrast_line(DiallelRun& run, int f) {
  const Layout& l = run.layout;
  int most = 1;
  for (int g = 1; g <= l.R; ++g)
    if (l.level(g) > l.level(most)) most = g;
  const bool heterosis = l.level(f) == l.level(2) || f == most;
  const TTest test = analysis::untested(run.n - 1);
  run.out(std::string(run.tr(heterosis ? texts::heterosis_contrast : texts::linear_contrast)).c_str(), 0.0, test.se,
          test.p);
  run.line_mark(test);
}

}  // namespace

int run_contribution_program(std::string_view name, int argc, char** argv) {
  DiallelRun run = diallel::start_diallel_run(name, argc, argv);
  const Layout& l = run.layout;
  const int N = l.N, T = run.T, m = l.m, C = l.C, R = l.R;
  if (T == 0) diallel::fail_text(run.language, texts::no_traits, run.design_path.c_str());
  const int J = run.params.jackknife_number;
  if (J < 1 || J > N / 2) diallel::fail_text(run.language, texts::contribution_jackknife, run.params.path.c_str(), J, N / 2);
  const int n = N / J;
  run.n = n;

  LatentLog latent(LatentLog::default_path());
  MinqueEngine eng = diallel::make_engine(run);
  eng.latent = &latent;
  diallel::open_slot(run, eng, 2, "MATRIX.UQ3", FloatRowFile::Mode::create, nullptr, true);
  track_partial_output("MATRIX.UQ3");
  diallel::open_slot(run, eng, 3, "MATRIX.UQ4", FloatRowFile::Mode::create, nullptr, true);
  track_partial_output("MATRIX.UQ4");
  // The estimate and prediction records of every run stay for inspection.
  diallel::open_slot(run, eng, 4, "MATVAR.con", FloatRowFile::Mode::create, nullptr, true);
  diallel::open_slot(run, eng, 5, "MATPRE.CON", FloatRowFile::Mode::create, nullptr, true);
  diallel::write_diallel_header(run, n - 1);

  analysis::EstimationRule rule;
  rule.solve = run.program->solve;
  rule.zero_residual_rule = run.program->zero_residual_rule;
  rule.lup_zeroes_nonpositive = run.program->lup_zeroes_nonpositive;
  rule.aup = run.params.lup != 1;

  RunRecords records;
  records.estimates.assign(static_cast<std::size_t>(n) + 1, {});
  records.predictions.assign(static_cast<std::size_t>(n) + 1, {});
  for (int r = 0; r <= n; ++r) {
    const analysis::Sample sample = diallel::setup_cell_run(run, eng, r, n);
    const analysis::SetupPlace place{r == 0 ? 2 : 3, 0, -1, 0};
    for (int t = 0; t < T; ++t) {
      const std::vector<float>& whole = run.traits[static_cast<std::size_t>(t)];
      if (r == 0) {
        std::cerr << diallel::format_text(std::string(run.tr(diallel::texts::trait_is)).c_str(), t + 1,
                                          run.trait_names[static_cast<std::size_t>(t)].c_str())
                  << diallel::format_text(std::string(run.tr(diallel::texts::first_last_values)).c_str(), N,
                                          static_cast<double>(whole[1]),
                                          static_cast<double>(whole[static_cast<std::size_t>(N)]))
                  << std::flush;
      }
      const std::vector<float> y = analysis::kept_values(whole, sample.kept);
      analysis::load_trait(eng.ws.y, y, eng.N());
      analysis::estimate_and_predict(eng, place, rule);
      std::vector<float> t_record(static_cast<std::size_t>(m) + 1, 0.0f);
      for (int i = 1; i <= m; ++i) t_record[static_cast<std::size_t>(i)] = eng.t[i];
      std::vector<float> p_record(static_cast<std::size_t>(C + R) + 1, 0.0f);
      for (int k = 1; k <= C + R; ++k) p_record[static_cast<std::size_t>(k)] = eng.p[k];
      const std::int64_t index = static_cast<std::int64_t>(r) * T + t;
      analysis::write_record(*eng.files.file(4), index, t_record);
      analysis::write_record(*eng.files.file(5), index, p_record);
      records.estimates[static_cast<std::size_t>(r)].push_back(std::move(t_record));
      records.predictions[static_cast<std::size_t>(r)].push_back(std::move(p_record));
    }
  }

  for (int i = 0; i < T; ++i) {
    // A trait without variation has no components to estimate (they would be rounding noise).
    if (!diallel::trait_varies(run, i)) {
      diallel::write_trait_not_analysed(run, i);
      continue;
    }
    diallel::write_trait_heading(run, i);
    if (i > 0) {
      const auto& whole_t = records.estimates[0][static_cast<std::size_t>(i)];
      const auto& whole_u = records.estimates[0][0];
      diallel::VarianceSums sums = diallel::make_variance_sums(l);
      diallel::rescale_var_estimates(
          sums, l, whole_t,
          contributed(records.predictions[0][0], records.predictions[0][static_cast<std::size_t>(i)]), n);
      ContributionSums contribution;
      contribution.contribution.assign(static_cast<std::size_t>(m) + 1, {});
      contribution.ratio.assign(static_cast<std::size_t>(m) + 1, {});
      for (int s = 1; s <= n; ++s) {
        const auto& sample_t = records.estimates[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)];
        const auto& sample_u = records.estimates[static_cast<std::size_t>(s)][0];
        diallel::jackknife_accumulate_var(
            sums, l, sample_t,
            contributed(records.predictions[static_cast<std::size_t>(s)][0],
                        records.predictions[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)]),
            n - 1);
        accumulate_contribution(contribution, l.c, whole_t, sample_t, whole_u, sample_u, n);
      }
      const std::vector<float> printed = diallel::write_variance_tables(run, sums, n);
      std::vector<double> A(static_cast<std::size_t>(m) + 1, 0.0), B(static_cast<std::size_t>(m) + 1, 0.0);
      for (int j = 1; j <= m; ++j) {
        const std::size_t uj = static_cast<std::size_t>(j);
        A[uj] = std::max(0.0, static_cast<double>(n) * l.c[uj] * whole_t[uj]);
        B[uj] = static_cast<double>(n) * l.c[uj] * whole_u[uj];
        A[0] += A[uj];
        B[0] += B[uj];
      }
      write_contributions(run, contribution, A, B);
      diallel::write_predictor_tables(run, sums, n, printed,
                                      diallel::PredictorTexts{&texts::contributed_header, &texts::contributed_effect},
                                      [&](int f) { write_contrast_line(run, f); });
    }
    diallel::write_fixed_effects(run, run.traits[static_cast<std::size_t>(i)]);
  }

  for (int slot : {2, 3}) {
    const std::string path = eng.files.file(slot)->path();
    eng.files.close_and_remove(slot);
    forget_partial_output(path);
  }
  eng.files.close(4);
  eng.files.close(5);
  return diallel::finish_diallel_run(run);
}

}  // namespace verdane::conditional
