// The design file of the random-genotype trial models (TestR, and TreatR with model code 2) as
// the variance and covariance programs read it: comma-terminated values, read one after another
// (the line breaks carry nothing), with the random columns as 0/1 incidence lists, the level counts
// of the tail line and the combination lists that name the interaction levels.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/column_space.h"
#include "mixedmodel/sparse_design.h"
#include "platform/language.h"

namespace verdane::trial {

// One row of the component table.
struct TrialComponent {
  std::string short_name;  // "G", "GT", "TYL", "Block"; empty for the residual
  const Text* label = nullptr;
  float weight = 1.0f;  // 0 for the block component
};

struct RandomTrialDesign {
  std::string path;
  int D = 0, T = 0;
  int N = 0, E = 0, R = 0, C = 0, M = 0, m = 0, model_code = 0, B = 0;
  int genotypes = 0, treatments = 0, years = 0, locations = 0;
  SparseDesign whole;      // 0/1 columns; fixed levels as observation lists
  std::vector<int> levels;  // [1..R]
  // The level numbers of every entry of a combination list, by its short name ("GY" ...).
  std::map<std::string, std::vector<std::vector<int>>, std::less<>> combinations;
  std::vector<TrialComponent> components;  // [1..m]; [0] unused
  // [1..n]: the user's codes of the genotype, treatment, year and location levels (1..n when the
  // design file names none).
  std::vector<int> genotype_codes, treatment_codes, year_codes, location_codes;

  // The number that names level `level` of component `component` on a predictor line: the user's
  // code for the G, T, Y and L components, else the level itself.
  int level_name(int component, int level) const;

  bool treatment_model() const { return model_code == 2; }
};

// The random components of a design in design-file order, before the block and the residual.
std::vector<std::string_view> component_row(int model_code, int E, int years, int locations, int B);

// The label "Var(GY)" of a short name "GY" (null for a name outside the table).
const Text* component_label(std::string_view short_name);

// Reads the design file; a missing, short or inconsistent value, or a factor count that does not
// fit the design's row of the component table, stops the program naming the file.
RandomTrialDesign read_random_trial_design(const std::string& path, int language);

// The report section naming the components that a design cannot tell apart (groups of the core,
// components numbered from 0): the groups with the labels label(1..m) and, with `estimates`
// ([0..m], the whole-data estimates), the sum of each group where it is estimable. "" without
// groups.
std::string confounded_section(const std::vector<ConfoundedGroup>& groups, const std::function<std::string(int)>& label,
                               const std::vector<double>* estimates, int language);

// The text that follows "<short name><level> " on a predictor line: "(G2*Y1) " and the like, or
// nothing.
std::string combination_text(const RandomTrialDesign& design, int component, int level);

}  // namespace verdane::trial
