/*
 * Strips from a run's predictions the effects of factors that do not enter its heterosis, working
 * on a copy.
 */
#include "analyses/common/heterosis_effects.h"

namespace verdane::analysis {

std::vector<double> heterosis_effects(const std::vector<double>& p, const std::vector<FactorColumns>& columns,
                                      const std::vector<double>& estimate, double resolution) {
  std::vector<double> out = p;
  for (std::size_t f = 1; f < columns.size(); ++f) {
    // A factor without an estimate is zeroed too. Index 0 is never examined, and the default range
    // 1..0 clears nothing.
    if (f < estimate.size() && enters_heterosis(estimate[f], resolution)) continue;
    for (int j = columns[f].first; j <= columns[f].last; ++j)
      if (j >= 0 && static_cast<std::size_t>(j) < out.size()) out[static_cast<std::size_t>(j)] = 0.0;
  }
  return out;
}

}  // namespace verdane::analysis
