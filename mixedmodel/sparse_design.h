// The design of an analysis as the programs build it from a design file: observations 1..N,
// random factors whose columns hold (observation, coefficient) entries, fixed levels as lists of
// observations, and the covariance pairs of factors. analyses/common/column_estimation.h turns it
// into the column model of the MINQUE core (mixedmodel/column_space.h).
//
// Index conventions: observations 1..N, design columns 1..C in factor order, factors 1..R,
// fixed levels 1..E; element 0 of every table is unused.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace verdane {

struct DesignEntry {
  int obs = 0;       // observation number 1..N
  float coef = 0.f;  // coefficient of the observation in the column
};

struct SparseDesign {
  int N = 0;                                         // observations
  std::vector<int> L{0};                             // L[0] = 0, L[f] = level count of factor f
  std::vector<int> colEnd{0};                        // colEnd[f] = colEnd[f-1] + L[f]
  std::vector<std::vector<DesignEntry>> columns{{}};  // columns[1..C]; [0] unused
  std::vector<int> nE{0};                            // nE[1..E] observations per fixed level
  std::vector<std::vector<int>> fixedObs{{}};        // fixedObs[1..E] observations of each level

  int R() const { return static_cast<int>(L.size()) - 1; }
  int C() const { return colEnd.back(); }
  int E() const { return static_cast<int>(nE.size()) - 1; }
  // Largest level count of a factor (0 without factors).
  int M() const;
  int first_col(int f) const { return colEnd[f - 1] + 1; }
  int last_col(int f) const { return colEnd[f]; }
  // The factor that owns column k.
  int factor_of(int k) const;
  int nnz(int k) const { return static_cast<int>(columns[k].size()); }

  // Filling: factors in design order, then their entries; fixed levels in order.
  // Appends a factor with `levels` empty columns; returns its number f.
  int add_factor(int levels);
  // Appends the entry (obs, coef) to column k (entries keep the order in which they are added).
  void add_entry(int k, int obs, float coef);
  // Appends a fixed level covering the `count` observations after those of the earlier levels.
  void add_fixed_block(int count);
  // Appends a fixed level with the given observations.
  void add_fixed_list(std::vector<int> observations);
  // Whether level j covers the nE[j] observations after those of levels 1..j-1, for every j.
  bool fixed_levels_are_blocks() const;

  // Ends through the fatal exit, naming `source`, when an observation number lies outside 1..N,
  // the sizes disagree (colEnd, columns, nE, fixedObs) or a level count is negative.
  void validate(std::string_view source) const;
};

// The pairs (a_k, b_k), k = 1..K, of factors whose covariance is component R + k. Level i of a_k
// pairs with level i of b_k; both factors have the same level count.
struct CovariancePairTable {
  std::vector<std::pair<int, int>> pairs{{0, 0}};  // pairs[1..K]; [0] unused

  int K() const { return static_cast<int>(pairs.size()) - 1; }
  void add(int a, int b) { pairs.emplace_back(a, b); }
  int a(int k) const { return pairs[k].first; }
  int b(int k) const { return pairs[k].second; }
};

}  // namespace verdane
