// Output files that never look valid when the program fails: the text goes to a temporary beside
// the target and replaces the target only on commit(). Every write is checked.
#pragma once

#include <cstdio>
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace verdane {

class OutputFile {
 public:
  OutputFile() = default;
  // Opens the temporary for path; fails (message naming path, exit 1) when it cannot be created.
  explicit OutputFile(std::string path, bool binary = false);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Without commit() the temporary is removed and the target is left as it was.
  ~OutputFile();

  // Like open by constructor, but returns false instead of failing.
  bool open(std::string path, bool binary = false);
  bool is_open() const { return file_ != nullptr; }

  void write(std::string_view text);
  void write_bytes(const void* data, std::size_t size);
  [[gnu::format(printf, 2, 3)]] void printf(const char* format, ...);

  // Flushes, closes and renames the temporary onto the target; any failure is fatal.
  void commit();
  // Drops what was written; the target is left as it was.
  void discard();

  const std::string& path() const { return path_; }
  std::FILE* stream() { return file_; }

 private:
  void check(bool ok, const char* what);
  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
};

// The result files of a run, named after its data file (the data path with each extension in
// place of its own): fails when one of them would replace the data file, and from then on removes
// them if the run fails, so that results of an earlier run never pass for this one's.
std::vector<std::string> claim_outputs(const std::string& data_path, std::initializer_list<std::string_view> extensions);
// After the run's outputs are committed: they stay when the program ends.
void release_outputs(const std::vector<std::string>& paths);

// Writes a whole text file at once (temporary + rename); fatal on failure.
void write_text_file(const std::string& path, std::string_view text);

// The machine's physical memory in bytes (0 when it cannot be told); the generators refuse a
// design that would not fit before they write anything.
unsigned long long physical_memory_bytes();

}  // namespace verdane
