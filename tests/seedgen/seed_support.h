// Helpers of the seed generator tests: running a generator on a data file in a fresh directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane::seedtest {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

inline std::string program_path(const std::string& name) { return std::string(VERDANE_SEED_BIN_DIR) + "/" + name; }

// Writes the parameter file (seed layout) naming data_path and runs the program in dir.
inline RunResult run_seed(const std::string& program, const fs::path& dir, const std::string& data_path,
                          int block_effect, const std::string& stdin_text = "",
                          const std::vector<std::string>& args = {}) {
  write_file(dir / "model1.txt", data_path + "\n" + std::to_string(block_effect) + "\n1\n1\n0\n0\n1\n" +
                                         data_path + "\n0\n1\n");
  return test_support::run_program(program_path(program), args, dir, stdin_text);
}

inline const std::vector<std::string>& seed_programs() {
  static const std::vector<std::string> names = {"gen_seed_emb_end", "gen_seed_emb_end_mat",
                                                 "gen_seed_emb_end_cyt_mat", "gen_seed_triploid_cyt_mat",
                                                 "gen_seed_diploid_cyt_mat"};
  return names;
}

}  // namespace verdane::seedtest
