// Files and temporary directories of the tests: whole files read and written as bytes, the
// four-byte floats of a binary file, the lines of a text, and fresh directories under the
// system's temporary directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace verdane::test_support {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with the bytes of text.
void write_file(const std::filesystem::path& path, const std::string& text);

// The four-byte floats of a binary file (trait files, hand-over records), and of its bytes.
std::vector<float> read_floats(const std::filesystem::path& path);
std::vector<float> floats_of(const std::string& bytes);

// The lines of a text, without their ends.
std::vector<std::string> lines_of(const std::string& text);

// The name and the bytes of every file of a directory (its subdirectories left out).
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);

// A fresh empty directory "<temporary directory>/<prefix>XXXXXX"; throws when none can be made.
std::filesystem::path make_temp_dir(const std::string& prefix);

// A fresh empty directory, removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "verdane-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh empty directory that is the working directory while the object lives; the previous
// working directory is restored and the new one removed when it goes.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& prefix = "verdane-work-");
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path previous_;
  TempDir dir_;
};

}  // namespace verdane::test_support
