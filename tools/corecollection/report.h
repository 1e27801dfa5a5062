// The report "<stem>.cor" and the core list "<stem>.cid".
#pragma once

#include <vector>

#include "platform/output.h"
#include "tools/corecollection/collection.h"
#include "tools/corecollection/statistics.h"

namespace verdane::corecollection {

// Writes the run settings, the core entries and the comparison of the core with the whole
// collection to report, and the standardised trait values of the core entries to core_list.
// language 1 selects the Chinese texts. The caller commits both files.
void write_core_report(int language, OutputFile& report, OutputFile& core_list, const CoreParameters& parameters,
                       const Collection& collection, const std::vector<TraitStatistics>& whole,
                       const vector<int>& core, const std::vector<TraitStatistics>& core_stats);

}  // namespace verdane::corecollection
