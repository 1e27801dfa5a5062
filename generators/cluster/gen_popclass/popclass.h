// Cluster data: variety-trial records (variety, year, location, block, traits) arranged for the
// cluster analysis of one factor (variety, year or location) against the environments formed by
// the other two.
//
// A cell is one (variety, year, location); it is present when it holds every block 1..B of its
// (year, location), B the largest block code there, and its first trait in block 1 is not 0 (a 0
// there marks a missing cell). Each present cell gives one observation per block.
#pragma once

#include <string>

#include "generators/trial/trial_frame/data.h"

namespace verdane::gen {

struct ClusterFiles {
  std::string design;                      // "<stem>.MAT"
  std::vector<std::vector<float>> traits;  // design A's traits, then design B's, N values each
  std::string console;                     // the dropping lines
};

// grouping: 1 variety, 2 year, 3 location. Fails, naming the file and line, on a second record of
// one (variety, year, location, block); fails when no cell is present.
ClusterFiles build_cluster_files(const CodedData& data, int grouping);

int run_cluster_generator(int argc, char** argv);

}  // namespace verdane::gen
