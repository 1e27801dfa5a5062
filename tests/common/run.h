// A built program run as the tests run it: in a given working directory, with an argument vector
// (no shell), its whole standard input given, both output streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verdane::test_support {

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs program (a path) with args in directory dir; stdin_text is its whole standard input, then
// end of input. The streams are kept outside dir, so the program finds there only what the test
// put there, and nothing of the run's own is left behind.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::string& stdin_text = "");

}  // namespace verdane::test_support
