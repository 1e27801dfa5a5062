// Running the trial, cluster and QTL generators in a private directory and reading what they wrote.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run.h"

namespace trialgen_test {

namespace fs = std::filesystem;
using verdane::test_support::floats_of;
using verdane::test_support::lines_of;
using verdane::test_support::read_file;
using verdane::test_support::RunResult;
using verdane::test_support::TempDir;
using verdane::test_support::write_file;

inline std::string program(const std::string& name) { return std::string(VERDANE_BIN_DIR) + "/" + name; }

// Writes the data file and "model1.txt" (data path, then the integer lines), runs the program.
inline RunResult run_generator(const TempDir& dir, const std::string& name, const std::string& data_name,
                               const std::string& data, const std::vector<int>& parameters,
                               const std::string& input = "") {
  const fs::path data_path = dir.path() / data_name;
  if (!data.empty()) write_file(data_path, data);
  std::string model = data_path.string() + "\n";
  for (int v : parameters) model += std::to_string(v) + "\n";
  write_file(dir.path() / "model1.txt", model);
  return verdane::test_support::run_program(program(name), {}, dir.path(), input);
}

// The comma-terminated integers of a design-file line.
inline std::vector<long long> ints_of(const std::string& line) {
  std::vector<long long> values;
  std::string field;
  for (char c : line) {
    if (c == ',') {
      values.push_back(std::stoll(field));
      field.clear();
    } else if (c != ' ') {
      field += c;
    }
  }
  return values;
}

}  // namespace trialgen_test
