// Linkage groups by single linkage at the cutoff distance, and the order of the markers in each
// group (greedy nearest-end extension from the closest pair, cut at the first gap over the cutoff).
#pragma once

#include <cstdio>
#include <vector>

#include "tools/linkagemap/types.h"

namespace verdane::linkagemap {

struct LinkageGroups {
  // Autosomal chains 1 to G in order of formation, single-marker groups included; each holds
  // 1-based positions in the autosomal list, in map order.
  std::vector<std::vector<int>> chains;
  // The sex-linked chain (number G + 1): 1-based positions in the sex-linked list; empty in a
  // plain run or when no two sex-linked markers lie within the cutoff.
  std::vector<int> sex_chain;

  int group_count() const { return static_cast<int>(chains.size()); }
};

// Groups and orders the autosomal markers of distance matrix d. Writes an empty line and "1"
// (markers left) or "0" (none left) on console after each group; console may be null.
void group_markers(const FloatMatrix& d, float cutoff, LinkageGroups& groups, std::FILE* console);

// Replaces members (0-based positions, in discovery order) by their chain and marks every member
// that is not in the chain unassigned (state 1) again.
void order_group(const FloatMatrix& d, float cutoff, IntVector& state, std::vector<int>& members);

// Lays the sex-linked markers of distance matrix d out as one chain whose attachments lie below
// the cutoff; sets groups.sex_chain.
void order_sex_linked_group(LinkageGroups& groups, const FloatMatrix& d, float cutoff);

}  // namespace verdane::linkagemap
