// trial_weighted: the traits of a fixed-variety trial combined into one weighted trait of their
// percentages of the check variety's mean; the variance and covariance components of every trait
// pair from the hand-over matrices that trial_single left (rebuilt when missing or from another
// design), and the means, letter groups, contrasts and stability of the weighted trait.
#include <iostream>

#include "analyses/common/estimation.h"
#include "analyses/diallel/frame.h"
#include "analyses/trial/fixed_frame.h"
#include "analyses/trial/handover.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/texts.h"
#include "platform/console.h"

namespace verdane::trial {

int run_trial_weighted(int argc, char** argv) {
  FixedTrialRun run = start_fixed_trial("trial_weighted", argc, argv, ".COV");
  const TrialDesign& d = run.design;
  const int N = d.nt, T = d.T, m = d.ml;
  MinqueEngine eng(profile_for("trial_weighted"), d.whole);
  const bool rebuild = open_handover(run, eng, false);
  write_fixed_header(run);

  std::vector<float> w(static_cast<std::size_t>(T) + 1, 0.0f);
  std::cerr << diallel::format_text(std::string(run.tr(texts::trait_weights)).c_str(), T) << std::flush;
  for (int i = 1; i <= T; ++i) {
    w[static_cast<std::size_t>(i)] =
        static_cast<float>(ask_double(diallel::format_text(std::string(run.tr(texts::trait_weight)).c_str(), i)));
    run.out("<W%d>: %g, ", i, static_cast<double>(w[static_cast<std::size_t>(i)]));
  }
  run.out("\n\n");
  announce_contrasts(run);
  if (rebuild) build_handover(run, eng);
  read_contrasts(run);

  std::vector<std::vector<float>> scaled;
  std::vector<float> yw(static_cast<std::size_t>(N) + 1, 0.0f);
  for (int i = 0; i < T; ++i) {
    scaled.push_back(check_percentage(run, i));
    for (int o = 1; o <= N; ++o)
      yw[static_cast<std::size_t>(o)] += w[static_cast<std::size_t>(i) + 1] * scaled.back()[static_cast<std::size_t>(o)];
  }

  // Components of every pair (i <= j) summed into the weighted trait's components A[1..m].
  std::vector<float> A(static_cast<std::size_t>(m) + 1, 0.0f);
  for (int i = 0; i < T; ++i)
    for (int j = i; j < T; ++j) {
      const std::string& a = run.trait_names[static_cast<std::size_t>(i)];
      const std::string& b = run.trait_names[static_cast<std::size_t>(j)];
      if (i == j)
        run.out("\n Estimated Var for <%s> \n", a.c_str());
      else
        run.out("\n Estimated Cov for <%s> & <%s>\n", a.c_str(), b.c_str());
      analysis::load_trait(eng.ws.y1, scaled[static_cast<std::size_t>(i)], N);
      analysis::load_trait(eng.ws.y2, scaled[static_cast<std::size_t>(j)], N);
      std::vector<float> theta = estimate_pair_from_handover(eng);
      const float cij = i == j ? 1.0f : 2.0f;
      for (int c = 1; c <= m; ++c) {
        float& e = theta[static_cast<std::size_t>(c)];
        if (i == j && e < 0.0f) e = 0.0f;
        // The label without its leading "Var": "(GY)".
        const std::string label = std::string(run.tr(*d.components[static_cast<std::size_t>(c)].label)).substr(3);
        run.out(i == j ? "Estimate for Var%s =, %g\n" : "Estimate for Cov%s =, %g\n", label.c_str(), static_cast<double>(e));
        A[static_cast<std::size_t>(c)] +=
            cij * w[static_cast<std::size_t>(i) + 1] * w[static_cast<std::size_t>(j) + 1] * e;
      }
    }
  run.out("\n\nAnalysis for multiple traits:\n");
  const VarianceForm form = [&](const std::vector<float>& x, double xx) { return variance_form(d, A, x, xx); };
  for (int k = 1; k <= d.F; ++k) {
    write_trial_means(run, yw, k, form, MeansRules{true});
    if (k == 1 && d.L > 1) write_stability_analysis<float>(run, yw, true);
  }
  close_handover(eng, true);
  return finish_fixed_trial(run);
}

}  // namespace verdane::trial
