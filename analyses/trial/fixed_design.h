// The design file of the fixed-variety trial models (Test, and Treat with model code 2) as
// trial_single and trial_weighted read it, the component labels and the environment component.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analyses/trial/random_design.h"

namespace verdane::trial {

struct TrialDesign {
  std::string path;
  int T = 0, F = 0, Y = 0, L = 0;
  int nt = 0, nx = 0, mk = 0, mt = 0, mh = 0, ml = 0, model_code = 0, block_flag = 0;
  std::vector<int> fixed_counts;  // [1..F]: varieties G, treatments J, combinations G*J
  SparseDesign whole;             // random columns (0/1) and the nx fixed levels as lists
  std::vector<int> variety;       // [1..nt]: variety of each observation
  std::vector<std::pair<int, int>> gt;  // [1..G*J]: (variety, treatment) of a combination level
  // [1..G] and [1..J]: the user's codes of the variety and treatment levels (1..n when the design
  // file names none). Reports label the levels with them.
  std::vector<int> variety_codes, treatment_codes;
  int environment = 0;            // the component whose columns are the environments
  std::vector<TrialComponent> components;  // [1..ml]

  int G() const { return fixed_counts[1]; }
  int variety_code(int level) const { return variety_codes[static_cast<std::size_t>(level)]; }
  int treatment_code(int level) const { return treatment_codes[static_cast<std::size_t>(level)]; }
  // First and last fixed level of fixed factor k.
  int first_level(int k) const;
  int last_level(int k) const { return first_level(k) + fixed_counts[static_cast<std::size_t>(k)] - 1; }
};

// Reads the design file; a short or inconsistent file, a factor count that does not fit the
// component table, or a variety number out of range stops the program naming the file.
TrialDesign read_trial_design(const std::string& path, int language);

// The names of the fixed factors in the report lines: "Variety", "Treat", " GT interaction".
const char* fixed_factor_name(int k);

}  // namespace verdane::trial
