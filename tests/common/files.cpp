/*
 * Moves whole files in and out of byte strings and gives tests scratch directories tied to an
 * object's lifetime. Both read_floats and files_in go through read_file, so an unreadable file
 * shows up as empty contents, not as an exception. WorkingDirectory holds a TempDir, which gets
 * its path from make_temp_dir.
 */
#include "tests/common/files.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace verdane::test_support {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<float> read_floats(const fs::path& path) { return floats_of(read_file(path)); }

std::vector<float> floats_of(const std::string& bytes) {
  // Bytes after the last whole float are dropped: 10 bytes give 2 values.
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

fs::path make_temp_dir(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so the string returned below is the name it made.
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory " + pattern);
  return pattern;
}

TempDir::TempDir(const std::string& prefix) : path_(make_temp_dir(prefix)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::string& prefix) : previous_(fs::current_path()), dir_(prefix) {
  fs::current_path(dir_.path());
}

// The body runs before dir_ is destroyed, so the process has already left the directory when
// TempDir removes it.
WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace verdane::test_support
