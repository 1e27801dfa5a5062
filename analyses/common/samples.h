// Jackknife samples of a design: the observations a sample leaves out, the sample's design with
// the kept observations renumbered in their order, and the kept values of a trait.
#pragma once

#include <vector>

#include "mixedmodel/sparse_design.h"

namespace verdane::analysis {

// A design without some observations. kept[i] is the whole-data number of the sample's
// observation i (kept[0] = 0).
struct Sample {
  SparseDesign design;
  std::vector<int> kept;
};

// Leaves out the observations with dropped[o] != 0 (o = 1..N). Every column keeps its place and
// level, also when it loses all its entries, except `removed_column` (0: none), which must belong
// to the last factor and is taken out of the design (its factor loses that level). Each fixed
// level keeps its remaining observations (as a block when the levels are blocks, else as a list).
Sample drop_observations(const SparseDesign& whole, const std::vector<char>& dropped, int removed_column = 0);

// Groups of J consecutive cells: floor(N / J) samples; sample l (1..g) leaves out (l-1)J+1 .. lJ.
int cell_group_count(int N, int J);
std::vector<char> cell_group(int N, int J, int l);
// The observations of one design column.
std::vector<char> column_observations(const SparseDesign& design, int column);

// One sample of the jackknife over blocks: block b of environment e, its design column, the
// sample without that block, and the number of the set-up that serves it.
struct BlockSample {
  int environment = 0;
  int block = 0;
  int column = 0;
  int setup = 0;           // set-up number (0, 1, ...) among the sample set-ups
  bool new_setup = false;  // this sample makes its set-up (the others reuse one)
  Sample sample;
};

// The samples over the blocks: one per column of the last factor, in column order (environment
// order and block order within an environment). A block's environment is the fixed level of its
// first observation, and blocks are counted within their environment. When every block column has
// the same number of observations (balanced), the set-up made for block 1 of an environment also
// serves its other blocks, but only those whose sample design is identical to block 1's: a block
// of equal size but another layout gets a set-up of its own, which in turn serves the later blocks
// of that environment with its layout (the blocks of the several field environments that a
// random-environment design counts in its one fixed level).
std::vector<BlockSample> block_samples(const SparseDesign& whole, bool& balanced);

// Whether two designs have the same observations, columns, entries and fixed levels.
bool same_design(const SparseDesign& a, const SparseDesign& b);

// y[1..N] restricted to the kept observations, renumbered (element 0 unused).
std::vector<float> kept_values(const std::vector<float>& y, const std::vector<int>& kept);

}  // namespace verdane::analysis
