/*
 * Builds the column model, cross products and set-up of a fixed-variety design once, then fits
 * traits on them and derives variance or covariance components from those fits. The members are
 * made in that order because each needs what precedes it. The set-up counts components from 0 and
 * the programs count from 1, so the methods shift indices between the two.
 */
#include "analyses/trial/fixed_fit.h"

#include <filesystem>
#include <system_error>

#include "analyses/common/column_estimation.h"
#include "analyses/trial/estimable.h"

namespace verdane::trial {

FixedTrialFit::FixedTrialFit(const TrialDesign& d) : model_(analysis::column_model(d.whole)) {
  products_ = std::make_unique<CrossProducts>(model_);
  setup_ = std::make_unique<MinqueSetup>(*products_, minque1_priors(model_));
}

TraitFit FixedTrialFit::fit(const std::vector<double>& y) const {
  return setup_->fit_trait(std::vector<double>(y.begin() + 1, y.end()));
}

std::vector<double> FixedTrialFit::estimates(const TraitFit& a, const TraitFit& b) const {
  std::vector<double> theta = analysis::covariance_estimates(*setup_, a, b);
  for (const ConfoundedGroup& g : setup_->confounded())
    if (!g.sum_estimable)
      for (int c : g.components) theta[static_cast<std::size_t>(c) + 1] = 0.0;
  return theta;
}

void FixedTrialFit::refuse_nothing_estimable(const FixedTrialRun& run) const {
  trial::refuse_nothing_estimable(degrees_beyond_fixed_fit(*products_), setup_.get(), run.data_path,
                                  setup_->records(), run.language);
}

bool FixedTrialFit::is_confounded(int c) const { return !setup_->estimable(c - 1); }

void pool_confounded_weights(const FixedTrialFit& fit, const std::vector<double>& theta, std::vector<double>& weights) {
  for (const ConfoundedGroup& g : fit.confounded()) {
    // Only the group's sum is tested, so a member can keep a negative weight: with an estimable
    // sum, estimates 3 and -1 both stay, whereas 1 and -3 both become 0.
    double sum = 0.0;
    for (int c : g.components) sum += theta[static_cast<std::size_t>(c) + 1];
    for (int c : g.components)
      weights[static_cast<std::size_t>(c) + 1] = g.sum_estimable && sum > 0.0 ? theta[static_cast<std::size_t>(c) + 1] : 0.0;
  }
}

void write_confounded_section(FixedTrialRun& run, const FixedTrialFit& fit, const std::vector<double>* estimates) {
  const TrialDesign& d = run.design;
  run.report->write(confounded_section(
      fit.confounded(),
      [&](int c) { return std::string(run.tr(*d.components[static_cast<std::size_t>(c)].label)); }, estimates,
      run.language));
}

void remove_former_handover() {
  for (const char* name : {"matrix.uq3", "matrix.uq4"}) {
    // With an error code, remove does not throw on a file system error, and a missing file is no
    // failure.
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }
}

}  // namespace verdane::trial
