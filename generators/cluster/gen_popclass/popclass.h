// Cluster data: variety-trial records (variety, year, location, block, traits) arranged for the
// cluster analysis of one factor (variety, year or location) against the environments formed by
// the other two.
//
// A cell is one (variety, year, location); it is missing when its first trait is 0 in the first
// block of its (year, location) (missing_cells.h), and present otherwise. Each record of a present
// cell gives one observation, also where the cell lacks a block its (year, location) has.
#pragma once

#include <string>

#include "generators/trial/trial_frame/data.h"

namespace verdane::gen {

struct ClusterFiles {
  std::string design;                      // "<stem>.MAT"
  std::vector<std::vector<float>> traits;  // design A's traits, then design B's, N values each
  std::string console;                     // the dropping lines
  std::vector<std::string> set_aside;      // per record of a missing cell: its place and why
};

// grouping: 1 variety, 2 year, 3 location. Fails, naming the file and line, on a second record of
// one (variety, year, location, block); fails when no cell is present. The records of missing
// cells are named in set_aside.
ClusterFiles build_cluster_files(const CodedData& data, int grouping);

int run_cluster_generator(int argc, char** argv);

}  // namespace verdane::gen
