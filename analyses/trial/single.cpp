// trial_single: every trait of a fixed-variety trial on its own: components by MINQUE(1), the
// means, letter groups and contrasts of the fixed factors and, over several locations, stability.
#include <iostream>

#include "analyses/common/data_checks.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/trial/fixed_fit.h"
#include "analyses/trial/fixed_frame.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/texts.h"

namespace verdane::trial {

int run_trial_single(int argc, char** argv) {
  FixedTrialRun run = start_fixed_trial("trial_single", argc, argv, ".VAR");
  const TrialDesign& d = run.design;
  const int m = d.ml;
  const FixedTrialFit fit(d);
  fit.refuse_nothing_estimable(run);
  write_fixed_header(run, run.ck != 0);
  announce_contrasts(run);
  // trial_weighted makes its set-up itself: the matrices that earlier versions handed on go.
  remove_former_handover();
  read_contrasts(run);

  for (int t = 0; t < d.T; ++t) {
    const std::string& name = run.trait_names[static_cast<std::size_t>(t)];
    std::cerr << analysis::format_text(" (%d): ", t + 1);
    run.out(std::string(run.tr(texts::trait_report)).c_str(), name.c_str());
    std::cerr << analysis::format_text(std::string(run.tr(texts::trait_console)).c_str(), name.c_str()) << std::flush;
    if (!fixed_trait_analysed(run, t)) continue;
    const std::vector<double> y = run.ck != 0 ? check_percentage(run, t) : run.values[static_cast<std::size_t>(t)];
    // Components at or below the trait's resolution are rounding noise: printed as 0 (the S.E.s of
    // the means keep them). The fixed levels are the varieties and treatments whose means the report
    // compares, so the resolution is taken about the general mean.
    const double resolution = analysis::trait_resolution(
        y, std::vector<int>(y.size(), 1), run.ck != 0 ? analysis::printed_step(y) : run.steps[static_cast<std::size_t>(t)]);
    const TraitFit f = fit.fit(y);
    const std::vector<double> theta = fit.estimates(f, f);
    // Every component that is not positive is used as 0; a confounded one is not estimated and
    // counts with its group's sum where that is estimable and positive.
    std::vector<double> weights(static_cast<std::size_t>(m) + 1, 0.0);
    for (int c = 1; c <= m; ++c) {
      const std::string label(run.tr(*d.components[static_cast<std::size_t>(c)].label));
      if (fit.is_confounded(c)) {
        run.out(std::string(run.tr(texts::estimate_confounded)).c_str(), label.c_str());
        continue;
      }
      const double estimate = theta[static_cast<std::size_t>(c)];
      weights[static_cast<std::size_t>(c)] = estimate > 0.0 ? estimate : 0.0;
      run.out(std::string(run.tr(texts::estimate_line)).c_str(), label.c_str(), estimate > resolution ? estimate : 0.0);
    }
    write_confounded_section(run, fit, &theta);
    pool_confounded_weights(fit, theta, weights);
    run.out("\n\n");
    const VarianceForm form = [&](const std::vector<double>& x, double xx) { return variance_form(d, weights, x, xx); };
    for (int k = 1; k <= d.F; ++k) {
      write_trial_means(run, y, k, form, MeansRules{false});
      if (k == 1 && d.L > 1) write_stability_analysis(run, y, false, resolution);
    }
  }
  return finish_fixed_trial(run);
}

}  // namespace verdane::trial
