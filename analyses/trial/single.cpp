// trial_single: every trait of a fixed-variety trial on its own: components by MINQUE(1) from the
// hand-over matrices "matrix.uq3" and "matrix.uq4" (built here and left for trial_weighted), the
// means, letter groups and contrasts of the fixed factors and, over several locations, stability.
#include <iostream>

#include "analyses/common/estimation.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/raw.h"
#include "analyses/trial/fixed_frame.h"
#include "analyses/trial/handover.h"
#include "analyses/trial/programs.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/minque.h"

namespace verdane::trial {

int run_trial_single(int argc, char** argv) {
  FixedTrialRun run = start_fixed_trial("trial_single", argc, argv, ".VAR");
  const TrialDesign& d = run.design;
  const int m = d.ml;
  MinqueEngine eng(profile_for("trial_single"), d.whole);
  open_handover(run, eng, true);
  write_fixed_header(run);
  announce_contrasts(run);
  build_handover(run, eng);
  read_contrasts(run);

  for (int t = 0; t < d.T; ++t) {
    const std::string& name = run.trait_names[static_cast<std::size_t>(t)];
    std::cerr << diallel::format_text(" (%d): ", t + 1);
    run.out(std::string(run.tr(texts::trait_report)).c_str(), name.c_str());
    std::cerr << diallel::format_text(std::string(run.tr(texts::trait_console)).c_str(), name.c_str()) << std::flush;
    const std::vector<float> y = run.ck != 0 ? check_percentage(run, t) : run.traits[static_cast<std::size_t>(t)];
    analysis::load_trait(eng.ws.y, y, d.nt);
    const std::vector<float> theta = estimate_from_handover(eng);
    std::vector<float> weights(static_cast<std::size_t>(m) + 1, 0.0f);
    for (int c = 1; c <= m; ++c) {
      weights[static_cast<std::size_t>(c)] = theta[static_cast<std::size_t>(c)] > 0.0f ? theta[static_cast<std::size_t>(c)] : 0.0f;
      run.out(std::string(run.tr(texts::estimate_line)).c_str(),
              std::string(run.tr(*d.components[static_cast<std::size_t>(c)].label)).c_str(),
              static_cast<double>(weights[static_cast<std::size_t>(c)]));
    }
    run.out("\n\n");
    const VarianceForm form = [&](const std::vector<float>& x, double xx) { return variance_form(d, weights, x, xx); };
    for (int k = 1; k <= d.F; ++k) {
      write_trial_means(run, y, k, form, MeansRules{false});
      if (k == 1 && d.L > 1) write_stability_analysis<double>(run, y, false);
    }
  }
  close_handover(eng, false);
  return finish_fixed_trial(run);
}

}  // namespace verdane::trial
