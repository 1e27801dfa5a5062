// trial_weighted: the traits of a fixed-variety trial combined into one weighted trait of their
// percentages of the check variety's mean; the variance and covariance components of every trait
// pair by MINQUE(1), and the means, letter groups, contrasts and stability of the weighted trait.
#include <cmath>
#include <iostream>

#include "analyses/common/data_checks.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/trial/fixed_fit.h"
#include "analyses/trial/fixed_frame.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/texts.h"
#include "platform/console.h"

namespace verdane::trial {

int run_trial_weighted(int argc, char** argv) {
  FixedTrialRun run = start_fixed_trial("trial_weighted", argc, argv, ".COV");
  const TrialDesign& d = run.design;
  const int N = d.nt, T = d.T, m = d.ml;
  const FixedTrialFit fit(d);
  fit.refuse_nothing_estimable(run);
  write_fixed_header(run, true);

  std::vector<double> w(static_cast<std::size_t>(T) + 1, 0.0);
  show_question(run.language == 1 ? std::string(texts::trait_weights_zh) : analysis::format_text(texts::trait_weights_en, T),
                stderr);
  for (int i = 1; i <= T; ++i) {
    // The weight as typed, in float as the report echoes it.
    w[static_cast<std::size_t>(i)] =
        static_cast<float>(ask_double(analysis::format_text(std::string(run.tr(texts::trait_weight)).c_str(), i)));
    run.out("<W%d>: %g, ", i, w[static_cast<std::size_t>(i)]);
  }
  run.out("\n\n");
  announce_contrasts(run);
  read_contrasts(run);

  std::vector<std::vector<double>> scaled;
  std::vector<double> resolutions;  // of the percentages, about their general mean
  std::vector<TraitFit> fits;
  std::vector<double> yw(static_cast<std::size_t>(N) + 1, 0.0);
  // The weighted trait varies where a trait of non-zero weight does.
  bool weighted_varies = false;
  for (int i = 0; i < T; ++i) {
    const bool varies = run.varying[static_cast<std::size_t>(i)] != 0;
    if (!varies) analysis::say_trait_not_analysed(run.language, i, run.trait_names[static_cast<std::size_t>(i)]);
    weighted_varies = weighted_varies || (varies && w[static_cast<std::size_t>(i) + 1] != 0.0);
    scaled.push_back(check_percentage(run, i));
    resolutions.push_back(analysis::trait_resolution(scaled.back(), std::vector<int>(scaled.back().size(), 1),
                                                     analysis::printed_step(scaled.back())));
    fits.push_back(fit.fit(scaled.back()));
    for (int o = 1; o <= N; ++o)
      yw[static_cast<std::size_t>(o)] += w[static_cast<std::size_t>(i) + 1] * scaled.back()[static_cast<std::size_t>(o)];
  }

  // Components of every pair (i <= j) summed into the weighted trait's components A[1..m].
  std::vector<double> A(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 0; i < T; ++i)
    for (int j = i; j < T; ++j) {
      const std::string& a = run.trait_names[static_cast<std::size_t>(i)];
      const std::string& b = run.trait_names[static_cast<std::size_t>(j)];
      if (i == j)
        run.out("\n Estimated Var for <%s> \n", a.c_str());
      else
        run.out("\n Estimated Cov for <%s> & <%s>\n", a.c_str(), b.c_str());
      // A trait that does not vary has no components: what they would hold is rounding, and the
      // weighted trait's components take nothing of it.
      const bool varies_i = run.varying[static_cast<std::size_t>(i)] != 0;
      if (!varies_i || run.varying[static_cast<std::size_t>(j)] == 0) {
        if (i == j)
          run.report->write(run.tr(analysis::texts::trait_no_variation));
        else
          run.out(std::string(run.tr(analysis::texts::pair_no_variation)).c_str(), (varies_i ? b : a).c_str());
        continue;
      }
      std::vector<double> theta = fit.estimates(fits[static_cast<std::size_t>(i)], fits[static_cast<std::size_t>(j)]);
      const double cij = i == j ? 1.0 : 2.0;
      // An estimate at or below the resolution of the pair is rounding noise: printed as 0 (the
      // weighted trait's components keep it).
      const double resolution = i == j ? resolutions[static_cast<std::size_t>(i)]
                                       : analysis::pair_resolution(resolutions[static_cast<std::size_t>(i)],
                                                                   resolutions[static_cast<std::size_t>(j)]);
      // A variance's confounded group counts with its sum where that is positive, else as 0.
      std::vector<double> pooled = theta;
      if (i == j) pool_confounded_weights(fit, theta, pooled);
      for (int c = 1; c <= m; ++c) {
        double& e = theta[static_cast<std::size_t>(c)];
        // The label without its leading "Var": "(GY)".
        const std::string label = std::string(run.tr(*d.components[static_cast<std::size_t>(c)].label)).substr(3);
        if (fit.is_confounded(c)) {
          run.out(i == j ? "Estimate for Var%s =, confounded\n" : "Estimate for Cov%s =, confounded\n", label.c_str());
        } else {
          if (i == j && e < 0.0) e = 0.0;
          run.out(i == j ? "Estimate for Var%s =, %g\n" : "Estimate for Cov%s =, %g\n", label.c_str(),
                  std::fabs(e) > resolution ? e : 0.0);
        }
        A[static_cast<std::size_t>(c)] += cij * w[static_cast<std::size_t>(i) + 1] * w[static_cast<std::size_t>(j) + 1] *
                                          (fit.is_confounded(c) ? pooled[static_cast<std::size_t>(c)] : e);
      }
      write_confounded_section(run, fit, &theta);
    }
  run.out("\n\nAnalysis for multiple traits:\n");
  if (!weighted_varies) {
    run.report->write(run.tr(analysis::texts::trait_no_variation));
  } else {
    const VarianceForm form = [&](const std::vector<double>& x, double xx) { return variance_form(d, A, x, xx); };
    const double resolution = analysis::trait_resolution(yw, std::vector<int>(yw.size(), 1), analysis::printed_step(yw));
    for (int k = 1; k <= d.F; ++k) {
      write_trial_means(run, yw, k, form, MeansRules{true});
      if (k == 1 && d.L > 1) write_stability_analysis(run, yw, true, resolution);
    }
  }
  remove_former_handover();
  return finish_fixed_trial(run);
}

}  // namespace verdane::trial
