// One way to fail: a message on the standard error stream, every output file that was not
// committed removed, exit status 1.
#pragma once

#include <string>
#include <string_view>

namespace verdane {

// Prints message followed by "\n" on stderr, removes uncommitted outputs and exits with status 1.
[[noreturn]] void fail(std::string_view message);

// Removes uncommitted outputs and exits with status 1; for callers that printed their own lines.
[[noreturn]] void exit_failure();
// Called by such a caller before it prints: the first thread to fail ends the process, and
// another that fails meanwhile waits here, so that one failure is told.
void begin_failure();

// Outputs in progress: removed by exit_failure() unless forgotten first (OutputFile does this).
void track_partial_output(const std::string& path);
void forget_partial_output(const std::string& path);

}  // namespace verdane
