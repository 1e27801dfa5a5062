// The component set of a seed design: which random components the design has, the covariance
// components estimated with them, the multiplier of every component, the covariance pairs, the
// labels of the reports and the level lists that name the crosses.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "analyses/common/confounding.h"
#include "mixedmodel/design_file.h"

namespace verdane::seed {

// A long label in both languages.
struct Label {
  std::string en;
  std::string zh;
  const std::string& in(int language) const { return language == 1 ? zh : en; }
};

// How a program spells its labels.
struct LabelStyle {
  bool cell_interactions = false;   // "Embryo Add.×Env." instead of "Embryo Add. X Env."
  bool blank_env_covariances = false;  // " AoE.AeE": three-part covariances by environment
  bool total_type = true;           // the heterosis types start with "Total"
};

struct SeedComponents {
  int N = 0, E = 0, F = 0, B = 0, ncols = 0;
  int g = 0;                 // genetic components, F - B
  int code = 0;              // model code after the embryo-endosperm relabel (0 or 1)
  bool embryo_endosperm = false;  // the design carried model code 2
  bool three_part = false;   // embryo, endosperm and maternal components
  bool sex_linked = false;   // component 3 has more levels than component 1
  int triploid = 0;          // 0, or 1/2: component 1/3 carries triploid coefficients
  int C = 0;                 // covariance components
  int m = 0;                 // F + C + 1, residual last
  int K = 0;                 // levels of the last component (the blocks)
  int largest = 0;           // first component with the strictly largest level count
  std::vector<int> L;        // L[0] = 0, L[1..F]
  std::vector<int> colEnd;   // colEnd[0..F]
  std::vector<float> s;      // multipliers s[1..m]
  std::vector<std::pair<int, int>> pairs;  // pairs[1..C]; [0] unused
  std::vector<Label> label;  // [1..m]
  std::vector<std::string> short_name;  // [1..m]
  std::vector<char> dominance;          // [1..m]: a dominance component (D, Do, De, Dm and by environment)
  std::vector<std::string> heterosis_types;
  std::vector<std::pair<int, int>> crosses;  // (female, male) per level of component 2, by the user's codes
  // The parent codes the cross list names, ascending: parent level i (the additive and homozygous
  // dominance levels) has code parent_codes[i-1].
  std::vector<int> parent_codes;
  // The level of a parent code (the code itself when the list names no such parent).
  int parent_level(int code) const;
  // The code of parent level `level` when the list names every parent level, else the level.
  int parent_code(int level) const;
  std::vector<std::array<int, 3>> ge_entries;  // (female, male, environment) per level of `largest`
  std::vector<int> environment_codes;           // the environment codes the lists name, ascending
  // The code of environment e (1-based) when the lists name it, else e itself.
  int environment_code(int e) const { return environment_code_of(environment_codes, e); }

  // What the design cannot tell apart, set from the whole data's MINQUE before any estimate; a
  // group's share of the phenotypic variance is the sum of s_i times the estimate, covariances twice.
  analysis::Confounding confounding;

  bool is_covariance(int i) const { return i > F && i < m; }
  bool is_confounded(int i) const { return confounding.is_confounded(i); }
  // The weight of a component's value (its multiplier already in it) in the phenotypic variance.
  double share_weight(int i) const { return is_covariance(i) ? 2.0 : 1.0; }
  // The weight of component i in the phenotypic variance: its multiplier, covariances twice.
  double phenotype_weight(int i) const { return static_cast<double>(s[static_cast<std::size_t>(i)]) * (is_covariance(i) ? 2.0 : 1.0); }
  bool is_dominance(int i) const { return i >= 1 && i <= m && dominance[static_cast<std::size_t>(i)] != 0; }
  // Genetic factor i closes an additive/dominance pair: a dominance factor after a non-dominance one.
  bool closes_pair(int i) const { return i > 1 && i <= g && is_dominance(i) && !is_dominance(i - 1); }
  std::pair<int, int> pair_of(int i) const { return pairs[static_cast<std::size_t>(i - F)]; }
  int first_col(int f) const { return colEnd[static_cast<std::size_t>(f - 1)] + 1; }
  int last_col(int f) const { return colEnd[static_cast<std::size_t>(f)]; }
};

// Derives the component set; covariance_flag is line 6 of the parameter file. A design that the
// rules cannot serve (no genetic component, covariance partners with different level counts,
// short level lists) fails with a message naming `source`.
SeedComponents seed_components(const DesignFile& file, int covariance_flag, const LabelStyle& style, int language,
                               const std::string& source);

}  // namespace verdane::seed
