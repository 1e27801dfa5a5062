// The programs built with the core library, by name: the identity the fatal exits and the
// reports read, and the spelling of each program's significance marks.
#pragma once

#include <string_view>
#include <vector>

namespace verdane {

// Mark texts of print_significance (mark followed by a comma).
enum class MarkSet { none, seed_het, diallel_het };
// Mark texts of print_significance_line (mark ending the line).
enum class LineMarkSet { none, spaced, plain, tight };

struct Profile {
  std::string_view name;
  MarkSet marks = MarkSet::none;
  LineMarkSet line_marks = LineMarkSet::none;
};

// The profile of a program of the suite; an unknown name is a programming error (fatal exit).
const Profile& profile_for(std::string_view program);
// Null when the name is not in the table.
const Profile* find_profile(std::string_view program);
// Every entry of the table.
const std::vector<Profile>& all_profiles();

}  // namespace verdane
