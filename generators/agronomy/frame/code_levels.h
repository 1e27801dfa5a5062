// The breeder's codes of one design column as levels. Environment, year, location, variety and
// treatment codes are the breeder's own: any positive whole numbers, gaps allowed. A design is
// built on their levels, the distinct codes in ascending order (level 1 the smallest code), so it
// grows with the levels present, never with the largest code; reports name the levels by the codes.
#pragma once

#include <vector>

namespace verdane::gen {

class CodeLevels {
 public:
  CodeLevels() = default;
  // The codes of the records, in any order and repeated.
  explicit CodeLevels(std::vector<int> codes);

  int count() const { return static_cast<int>(codes_.size()); }
  // The level (1-based) of a code; 0 when no record has it.
  int level(int code) const;
  // The code of a level 1..count().
  int code(int level) const { return codes_[static_cast<std::size_t>(level) - 1]; }
  const std::vector<int>& codes() const { return codes_; }
  // Whether the codes are 1..count() (the levels are the codes).
  bool consecutive() const;

 private:
  std::vector<int> codes_;
};

}  // namespace verdane::gen
