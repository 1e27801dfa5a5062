/*
 * Builds and checks a sparse design matrix. The levels of the factors are laid end to end as
 * numbered columns, with level counts in L and the last column of each factor in colEnd, while
 * fixed levels hold lists of observation numbers. Place 0 of these tables is a filler, so
 * numbering starts at 1. A factor has to be added before entries for its columns, and validate
 * checks the finished tables against each other and against N.
 */
#include "mixedmodel/sparse_design.h"

#include <algorithm>
#include <string>

#include "platform/fail.h"

namespace verdane {

int SparseDesign::M() const {
  int m = 0;
  for (std::size_t f = 1; f < L.size(); ++f) m = std::max(m, L[f]);
  return m;
}

int SparseDesign::factor_of(int k) const {
  // colEnd is non-decreasing: the first factor whose last column is at least k.
  const auto it = std::lower_bound(colEnd.begin() + 1, colEnd.end(), k);
  // With colEnd {0, 3, 5}, column 3 gives factor 1 and column 4 gives factor 2. A factor without
  // levels is passed over, and a column beyond the last yields one more than the last factor.
  return static_cast<int>(it - colEnd.begin());
}

int SparseDesign::add_factor(int levels) {
  if (levels < 0) fail("A factor cannot have a negative level count (" + std::to_string(levels) + ").");
  L.push_back(levels);
  colEnd.push_back(colEnd.back() + levels);
  // Existing columns keep their entries; the new levels get empty ones.
  columns.resize(static_cast<std::size_t>(colEnd.back()) + 1);
  return R();
}

void SparseDesign::add_entry(int k, int obs, float coef) {
  // Checks just the column; the observation number is checked in validate.
  if (k < 1 || k > C()) fail("Design column " + std::to_string(k) + " does not exist (C = " + std::to_string(C()) + ").");
  columns[static_cast<std::size_t>(k)].push_back(DesignEntry{obs, coef});
}

void SparseDesign::add_fixed_block(int count) {
  int start = 0;
  // The block continues after the observations counted so far: with one earlier level of 3, a
  // count of 2 gives observations 4 and 5.
  for (std::size_t j = 1; j < nE.size(); ++j) start += nE[j];
  std::vector<int> obs(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) obs[static_cast<std::size_t>(i)] = start + i + 1;
  nE.push_back(count);
  fixedObs.push_back(std::move(obs));
}

void SparseDesign::add_fixed_list(std::vector<int> observations) {
  nE.push_back(static_cast<int>(observations.size()));
  fixedObs.push_back(std::move(observations));
}

bool SparseDesign::fixed_levels_are_blocks() const {
  // Runs on across levels, so the lists joined together must read 1, 2, 3 and so on without gap or
  // repeat.
  int next = 1;
  for (int j = 1; j <= E(); ++j) {
    const auto& obs = fixedObs[static_cast<std::size_t>(j)];
    if (static_cast<int>(obs.size()) != nE[static_cast<std::size_t>(j)]) return false;
    for (int o : obs)
      if (o != next++) return false;
  }
  return true;
}

void SparseDesign::validate(std::string_view source) const {
  const std::string where = " in the design of " + std::string(source) + ".";
  if (N < 0) fail("Negative number of observations" + where);
  // Table sizes are checked before the loops below index into them.
  if (L.empty() || colEnd.size() != L.size() || L[0] != 0 || colEnd[0] != 0)
    fail("Inconsistent factor table" + where);
  for (int f = 1; f <= R(); ++f) {
    if (L[static_cast<std::size_t>(f)] < 0) fail("Negative level count of factor " + std::to_string(f) + where);
    if (colEnd[static_cast<std::size_t>(f)] != colEnd[static_cast<std::size_t>(f) - 1] + L[static_cast<std::size_t>(f)])
      fail("Column range of factor " + std::to_string(f) + " does not match its level count" + where);
  }
  if (static_cast<int>(columns.size()) != C() + 1) fail("Number of design columns does not match the factors" + where);
  for (int k = 1; k <= C(); ++k)
    for (const DesignEntry& e : columns[static_cast<std::size_t>(k)])
      if (e.obs < 1 || e.obs > N)
        fail("Observation " + std::to_string(e.obs) + " of design column " + std::to_string(k) +
             " lies outside 1.." + std::to_string(N) + where);
  if (nE.empty() || fixedObs.size() != nE.size()) fail("Inconsistent fixed-level table" + where);
  for (int j = 1; j <= E(); ++j) {
    const auto& obs = fixedObs[static_cast<std::size_t>(j)];
    if (static_cast<int>(obs.size()) != nE[static_cast<std::size_t>(j)])
      fail("Fixed level " + std::to_string(j) + " lists a wrong number of observations" + where);
    for (int o : obs)
      if (o < 1 || o > N)
        fail("Observation " + std::to_string(o) + " of fixed level " + std::to_string(j) + " lies outside 1.." +
             std::to_string(N) + where);
  }
}

}  // namespace verdane
