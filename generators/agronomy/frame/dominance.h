// Numbering of the dominance levels: the P homozygous levels (i, i), then the parent pairs.
//
// Cross-table numbering (every generator but gen_add_dom_env) takes every possible pair of the
// design: the factorial form when the female and male codes of the crosses lie in separate ranges
// (pairs numbered female-major over those ranges), else the diallel form (pairs i < j numbered row
// by row; reciprocal crosses share a level). First-appearance numbering (gen_add_dom_env) takes
// the distinct unordered pairs in the order in which they first occur, over the whole data and,
// for the interaction with environments, again within each environment.
//
// Nothing here is sized by the square of the parent count: pair numbers are computed, and the
// first-appearance lists hold only the pairs of the data.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace verdane::gen {

// Female and male code ranges over the records whose two parent codes differ.
struct CrossRange {
  bool any = false;
  int female_low = 0, female_high = 0, male_low = 0, male_high = 0;
  void add(int female, int male);
};

class DominanceLevels {
 public:
  enum class Form { parents_only, factorial, diallel, first_appearance };

  static DominanceLevels cross_table(int parents, const CrossRange& range);
  // pairs: (female, male, environment) of every record whose parent codes differ, in file order.
  static DominanceLevels first_appearance(int parents, const std::vector<std::array<int, 3>>& pairs);

  Form form() const { return form_; }
  // D, the number of levels that every environment owns.
  std::int64_t count() const { return count_; }
  // The level of the pair (f, m), f != m: P + c. environment 0 numbers over the whole data, e >= 1
  // within environment e (the same numbers but in the first-appearance numbering).
  std::int64_t pair_level(int female, int male, int environment) const;
  // The (female, male) of a level (homozygous levels give (i, i)).
  std::pair<int, int> level_pair(std::int64_t level, int environment) const;

 private:
  struct PairList {
    std::vector<std::pair<int, int>> pairs;  // (smaller, larger), in order of first appearance
    std::unordered_map<std::uint64_t, std::int64_t> number;  // key -> 1-based pair number
  };
  static std::uint64_t key(int a, int b);
  std::int64_t diallel_start(int i) const;  // pairs numbered before row i
  Form form_ = Form::parents_only;
  int parents_ = 0;
  std::int64_t count_ = 0;
  CrossRange range_;
  std::int64_t male_span_ = 0;
  PairList whole_;
  std::vector<PairList> per_environment_;  // index e-1
};

}  // namespace verdane::gen
