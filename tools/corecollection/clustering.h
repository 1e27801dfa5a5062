// Agglomerative clustering of the entries in play with eight linkage rules (Lance-Williams
// updates of squared distances).
#pragma once

#include <vector>

#include "tools/corecollection/collection.h"

namespace verdane::corecollection {

enum LinkageRule { single_linkage = 0, complete_linkage = 1, median_method = 2, centroid_method = 3,
                   upgma = 4, variable_group_average = 5, flexible_method = 6, ward_method = 7 };

// Squared distance between the cluster made of k and l (sizes n_k, n_l before the merge) and a
// third cluster j of size n_j, from the squared distances a = (k, j), b = (l, j) and d = (k, l).
// A negative result (rules 2, 3, 5 and 6 can give one) is taken as 0.
float update_linkage(int rule, float beta, float a, float b, float d, int n_k, int n_l, int n_j);

// What the merge history keeps: every merge's members, or only the merges of two single entries
// (the others left empty), which is all the sampling reads; the full lists of a chaining rule
// grow with the square of the number of entries.
enum class MergeHistory { members, single_pairs };

// Runs the R - 1 merges over the R entries of remaining, from the distance matrix D of
// genetic_distance (which it overwrites). clusters receives R - 1 vectors: element j holds the
// members of the cluster formed by merge j, those of the left cluster first (with single_pairs,
// only when merge j joins two single entries). The closest pair is the first smallest distance in
// row-major order of the cluster list.
void cluster_entries(matcls<float>& D, const vector<int>& remaining, int rule, float beta,
                     std::vector<vector<int>>& clusters, MergeHistory kept = MergeHistory::members);

}  // namespace verdane::corecollection
