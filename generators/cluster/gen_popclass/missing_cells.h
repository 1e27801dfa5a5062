// Which records of cluster data stand for a missing cell. A cell is one (variety, year, location);
// a first trait of exactly 0 in the first block of its (year, location) (the lowest block code
// there) marks the whole cell missing, and every record of it is set aside. A cell that merely
// lacks a block keeps its other records.
//
// The rule is kept here alone: gen_popclass sets these records aside, and the front end, which
// splits the user's data file before the chain runs, moves them to the set-aside lines and counts
// them, so that the two agree. Header only: the front end does not link the generators.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace verdane::cluster_data {

struct CellRecord {
  long long variety = 0, year = 0, location = 0, block = 0;
  double first_trait = 0.0;
};

struct MissingCell {
  long long variety = 0, year = 0, location = 0;
  long long first_block = 0;      // the first block code of its (year, location)
  std::vector<std::size_t> records;  // indices into the records given, ascending
};

// The missing cells of records, in the order of their first record. The first block of a
// (year, location) is taken over the records kept: when a missing cell held the only records of
// that block, the next block is first, and the rule is applied again until it sets nothing more
// aside (so that the records kept hold no missing cell by the same rule).
inline std::vector<MissingCell> missing_cells(const std::vector<CellRecord>& records) {
  std::vector<bool> kept(records.size(), true);
  std::vector<MissingCell> out;
  for (bool again = true; again;) {
    again = false;
    std::map<std::pair<long long, long long>, long long> first_block;
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (!kept[r]) continue;
      const auto key = std::make_pair(records[r].year, records[r].location);
      const auto at = first_block.find(key);
      if (at == first_block.end() || records[r].block < at->second) first_block[key] = records[r].block;
    }
    std::map<std::array<long long, 3>, std::vector<std::size_t>> cells;
    std::map<std::array<long long, 3>, bool> marked;
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (!kept[r]) continue;
      const CellRecord& c = records[r];
      const std::array<long long, 3> key{c.variety, c.year, c.location};
      cells[key].push_back(r);
      if (c.block == first_block[{c.year, c.location}] && c.first_trait == 0.0) marked[key] = true;
    }
    for (const auto& [key, is_marked] : marked) {
      if (!is_marked) continue;
      MissingCell cell{key[0], key[1], key[2], first_block[{key[1], key[2]}], cells[key]};
      for (std::size_t r : cell.records) kept[r] = false;
      out.push_back(std::move(cell));
      again = true;
    }
  }
  std::sort(out.begin(), out.end(),
            [](const MissingCell& a, const MissingCell& b) { return a.records.front() < b.records.front(); });
  return out;
}

// Why the records of a missing cell are set aside.
inline std::string missing_cell_reason(const MissingCell& c) {
  return "variety " + std::to_string(c.variety) + ", year " + std::to_string(c.year) + ", location " +
         std::to_string(c.location) + " is a missing cell: its first trait is 0 in block " +
         std::to_string(c.first_block) + ", the first block of its year and location";
}

}  // namespace verdane::cluster_data
