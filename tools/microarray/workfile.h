// Binary working files of fixed-size values (4-byte ints, 8-byte doubles) in the working
// directory. Records are appended once and read back by position; every operation is checked. The file is removed when the object
// is destroyed and, through the fatal exit, when the program fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace verdane::microarray {

class WorkFile {
 public:
  // Created empty ("w+b") for values of `value_bytes` bytes; fatal when it cannot be.
  explicit WorkFile(std::string path, int value_bytes = 4);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  void append(const void* values, std::size_t count);  // count values at the end
  // count values of record `record` (0-based) of `width` values.
  void read(std::int64_t record, int width, void* values, std::size_t count);
  void remove();  // close and delete now
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void failure(const char* what) const;
  std::string path_;
  std::int64_t value_bytes_ = 4;
  std::FILE* file_ = nullptr;
  std::int64_t end_ = 0;       // bytes written
  std::int64_t position_ = -1; // current position, -1 unknown
  bool writing_ = false;
};

}  // namespace verdane::microarray
