/*
 * Numbers the dominance levels and turns a number back into its parent pair. CrossRange gathers
 * the code ranges of the crosses; cross_table picks from them a form whose pair numbers are
 * computed, while first_appearance keeps the pairs it meets in lists. pair_level and level_pair
 * undo each other, apart from the order of the parents, but only when both get the same
 * environment.
 */
#include "generators/agronomy/frame/dominance.h"

#include <algorithm>
#include <cassert>

namespace verdane::gen {

void CrossRange::add(int female, int male) {
  if (!any) {
    any = true;
    female_low = female_high = female;
    male_low = male_high = male;
    return;
  }
  female_low = std::min(female_low, female);
  female_high = std::max(female_high, female);
  male_low = std::min(male_low, male);
  male_high = std::max(male_high, male);
}

// Both orders of a pair give one key: (3, 1) and (1, 3) have 1 in the upper 32 bits and 3 in the
// lower.
std::uint64_t DominanceLevels::key(int a, int b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

DominanceLevels DominanceLevels::cross_table(int parents, const CrossRange& range) {
  DominanceLevels d;
  d.parents_ = parents;
  d.range_ = range;
  d.count_ = parents;
  if (!range.any) {
    d.form_ = Form::parents_only;
  } else if (range.male_high < range.female_low || range.female_high < range.male_low) {
    // With females 1..2, males 3..5 and P = 5, the span is 3 and the count 5 + 2 * 3 = 11; pair
    // (2, 4) gets level 5 + 1 * 3 + 1 + 1 = 10.
    d.form_ = Form::factorial;
    d.male_span_ = static_cast<std::int64_t>(range.male_high) - range.male_low + 1;
    d.count_ += (static_cast<std::int64_t>(range.female_high) - range.female_low + 1) * d.male_span_;
  } else {
    d.form_ = Form::diallel;
    d.count_ += static_cast<std::int64_t>(parents) * (parents - 1) / 2;
  }
  return d;
}

DominanceLevels DominanceLevels::first_appearance(int parents, const std::vector<std::array<int, 3>>& pairs) {
  DominanceLevels d;
  d.form_ = Form::first_appearance;
  d.parents_ = parents;
  auto add = [](PairList& list, int a, int b) {
    // try_emplace leaves a known pair with its first number, so a repeat neither renumbers nor
    // lengthens the list.
    auto [it, fresh] = list.number.try_emplace(key(a, b), static_cast<std::int64_t>(list.pairs.size()) + 1);
    if (fresh) list.pairs.emplace_back(std::min(a, b), std::max(a, b));
  };
  for (const auto& [female, male, environment] : pairs) {
    add(d.whole_, female, male);
    if (static_cast<std::size_t>(environment) > d.per_environment_.size()) d.per_environment_.resize(environment);
    add(d.per_environment_[environment - 1], female, male);
  }
  d.count_ = parents + static_cast<std::int64_t>(d.whole_.pairs.size());
  return d;
}

std::int64_t DominanceLevels::diallel_start(int i) const {
  // For P = 4, rows 1 and 2 hold 3 and 2 pairs, so row 3 starts after 5; pair (2, 4) is level 4 +
  // 3 + 2 = 9.
  return static_cast<std::int64_t>(i - 1) * parents_ - static_cast<std::int64_t>(i - 1) * i / 2;
}

std::int64_t DominanceLevels::pair_level(int female, int male, int environment) const {
  assert(female != male);
  switch (form_) {
    case Form::factorial:
      return parents_ + static_cast<std::int64_t>(female - range_.female_low) * male_span_ +
             (male - range_.male_low) + 1;
    case Form::diallel: {
      int i = std::min(female, male), j = std::max(female, male);
      return parents_ + diallel_start(i) + (j - i);
    }
    case Form::first_appearance: {
      const PairList& list = environment == 0 ? whole_ : per_environment_.at(environment - 1);
      return parents_ + list.number.at(key(female, male));
    }
    case Form::parents_only: break;
  }
  assert(false && "no pair levels without cross records");
  return 0;
}

std::pair<int, int> DominanceLevels::level_pair(std::int64_t level, int environment) const {
  if (level <= parents_) return {static_cast<int>(level), static_cast<int>(level)};
  std::int64_t c = level - parents_;  // 1-based pair number
  switch (form_) {
    case Form::factorial:
      return {static_cast<int>(range_.female_low + (c - 1) / male_span_),
              static_cast<int>(range_.male_low + (c - 1) % male_span_)};
    case Form::diallel: {
      // The row i whose pairs (i, i+1) .. (i, P) hold number c.
      int low = 1, high = parents_ - 1;
      // Finds the last row that starts below c. With P = 4 and c = 5, row 2 starts at 3, so low =
      // 2; row 3 starts at 5, not below c, so high = 2, which gives (2, 4). mid is rounded up, or
      // low = mid would loop forever once high = low + 1.
      while (low < high) {
        int mid = low + (high - low + 1) / 2;
        if (diallel_start(mid) < c) low = mid;
        else high = mid - 1;
      }
      return {low, static_cast<int>(low + (c - diallel_start(low)))};
    }
    case Form::first_appearance: {
      const PairList& list = environment == 0 ? whole_ : per_environment_.at(environment - 1);
      return list.pairs.at(static_cast<std::size_t>(c - 1));
    }
    case Form::parents_only: break;
  }
  assert(false && "no pair levels without cross records");
  return {0, 0};
}

}  // namespace verdane::gen
