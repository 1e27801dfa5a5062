// One run of the core-collection program.
#pragma once

#include "tools/corecollection/collection.h"

namespace verdane::corecollection {

// 1 (Chinese texts) when the first argument starts with "c" or "C", else 0 (English).
int report_language(int argc, char** argv);

// Ends the run with a message unless the collection has at least 2 entries and the core target
// trunc(n x proportion) lies in 2 .. n.
void check_target(const Collection& collection, const std::string& data_path, float proportion, int language);

// Reads "model1.txt" of the working directory and the data file, builds the core and writes
// "<stem>.cor" and "<stem>.cid"; both appear only after a successful run. Returns 0.
int run_core(int argc, char** argv);

}  // namespace verdane::corecollection
