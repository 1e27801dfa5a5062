// Counting of the microarray program's jackknife blocks, ranks of design codes and the number
// format of its reports. The estimation and the probabilities come from the suite's engine
// (mixedmodel/column_space.h, mixedmodel/tails.h).
#pragma once

#include <string>
#include <vector>

namespace verdane::microarray {

// Jackknife blocks: only blocks that delete something count. block_of[k] is the sample number
// (1..count) of observation k; sizes[b - 1] the number of observations sample b deletes.
struct JackknifeBlocks {
  int count = 0;
  std::vector<int> sizes;
  std::vector<int> block_of;
};

// Observation k with array rank r belongs to block (r - 1) / size + 1.
JackknifeBlocks count_blocks(const std::vector<int>& ranks, int size);
// Observation k belongs to the block of its value (values >= 1); absent values make no block.
JackknifeBlocks count_levels(const std::vector<int>& values);

// Recodes codes to ranks among their distinct values (1 = smallest); returns the sorted distinct
// codes.
std::vector<int> recode_to_ranks(std::vector<int>& codes);

// General number format with six significant digits ("%g").
std::string format_g(double value);

}  // namespace verdane::microarray
