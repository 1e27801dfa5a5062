// The map report ("<stem>.map"), the criterion lines and the reordered data file ("<stem>.new").
#pragma once

#include <string>

#include "tools/linkagemap/grouping.h"
#include "tools/linkagemap/markers.h"

namespace verdane::linkagemap {

// Everything a finished run hands to the report writers.
struct MapResult {
  const MarkerTable& table;
  const MarkerLists& lists;
  const FloatMatrix& autosomal_distances;
  const FloatMatrix& sex_distances;
  const LinkageGroups& groups;
  bool sex_linked_run = false;  // sex-linked run with at least one sex-linked marker
};

// The criterion lines at the top of the report (probability level for criterion 1, then cutoff).
std::string criterion_report_lines(const Parameters& parameters);
// The same lines for the console.
std::string criterion_console_lines(const Parameters& parameters);

std::string map_report_text(const MapResult& result);
std::string reordered_data_text(const MapResult& result);

// Members of chains with two or more markers (autosomal and sex-linked).
int linked_marker_count(const LinkageGroups& groups);

}  // namespace verdane::linkagemap
