// Temporary working directories and file helpers of the microarray tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/common/files.h"

namespace microarray_test {

namespace fs = std::filesystem;

using verdane::test_support::WorkingDirectory;
using verdane::test_support::read_file;
using verdane::test_support::write_file;

}  // namespace microarray_test
