/*
 * Maps raw block numbers and design codes to consecutive numbers from 1, and formats numbers for
 * the reports. Both mappings sort the distinct values and find each input by binary search, which
 * closes gaps and keeps the order.
 */
#include "tools/microarray/numerics.h"

#include <algorithm>
#include <cstdio>

namespace verdane::microarray {

namespace {

// Numbers the raw block numbers (>= 1) that occur in ascending order 1, 2, ...
JackknifeBlocks compress_blocks(const std::vector<int>& raw) {
  JackknifeBlocks blocks;
  std::vector<int> occurring = raw;
  std::sort(occurring.begin(), occurring.end());
  occurring.erase(std::unique(occurring.begin(), occurring.end()), occurring.end());
  // Raw blocks 2, 5, 5 give count 2, sizes {1, 2} and block_of {1, 2, 2}.
  blocks.count = static_cast<int>(occurring.size());
  blocks.sizes.assign(blocks.count, 0);
  blocks.block_of.resize(raw.size());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    int b = static_cast<int>(std::lower_bound(occurring.begin(), occurring.end(), raw[k]) - occurring.begin());
    blocks.block_of[k] = b + 1;
    ++blocks.sizes[b];
  }
  return blocks;
}

}  // namespace

JackknifeBlocks count_blocks(const std::vector<int>& ranks, int size) {
  std::vector<int> raw(ranks.size());
  // With size 3, ranks 1 to 3 fall in block 1 and rank 4 in block 2; size must not be 0.
  for (std::size_t k = 0; k < ranks.size(); ++k) raw[k] = (ranks[k] - 1) / size + 1;
  return compress_blocks(raw);
}

JackknifeBlocks count_levels(const std::vector<int>& values) { return compress_blocks(values); }

std::vector<int> recode_to_ranks(std::vector<int>& codes) {
  std::vector<int> distinct = codes;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // The codes are overwritten in place: 7, 3, 7 become 2, 1, 2, and {3, 7} is returned.
  for (int& code : codes)
    code = static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), code) - distinct.begin()) + 1;
  return distinct;
}

std::string format_g(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace verdane::microarray
