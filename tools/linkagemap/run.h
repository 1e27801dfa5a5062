// The phases of one Tessary run.
#pragma once

#include <string>

namespace verdane::linkagemap {

// Reads the parameter file and the marker data file, estimates every pair, groups and orders the
// markers and writes "<stem>.map" and "<stem>.new" beside the data file. Returns 0; every failure
// ends the program with a message and status 1 before any output is created.
int run_linkage_map(const std::string& parameter_path);

}  // namespace verdane::linkagemap
