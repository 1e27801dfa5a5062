// The hand-over files of the analysis chains: opening them with the matrix-file failure, and the
// check of the values they hold.
#pragma once

#include <string>

#include "analyses/common/run.h"
#include "platform/binary_rows.h"

namespace verdane::analysis {

// Fails, naming the file and the value's number, when a value of the hand-over file `name` (open in
// `file`) is not finite or lies beyond what its writer produces (handover_value_limit).
void check_handover_values(int language, const std::string& name, FloatRowFile& file);

// Opens a hand-over file (e.g. "MATRIX.VAR") in the given mode, failing with the matrix-file
// message (and the extra line, if any); false only in update mode when the file is not there.
bool open_handover(const AnalysisRun& run, FloatRowFile& file, const std::string& path, FloatRowFile::Mode mode,
                   const Text* second_line = nullptr, bool to_stdout = false);

}  // namespace verdane::analysis
