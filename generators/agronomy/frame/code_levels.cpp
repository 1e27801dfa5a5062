/*
 * Sorts the given codes once and drops repeats, so a code's level is its position.
 */
#include "generators/agronomy/frame/code_levels.h"

#include <algorithm>
#include <utility>

namespace verdane::gen {

CodeLevels::CodeLevels(std::vector<int> codes) : codes_(std::move(codes)) {
  std::sort(codes_.begin(), codes_.end());
  codes_.erase(std::unique(codes_.begin(), codes_.end()), codes_.end());
  codes_.shrink_to_fit();
}

int CodeLevels::level(int code) const {
  const auto at = std::lower_bound(codes_.begin(), codes_.end(), code);
  return at != codes_.end() && *at == code ? static_cast<int>(at - codes_.begin()) + 1 : 0;
}

bool CodeLevels::consecutive() const {
  // Distinct positive codes are 1..n exactly when the last is n: 1, 2, 4 fails, as 4 is not 3.
  return codes_.empty() || codes_.back() == count();
}

}  // namespace verdane::gen
