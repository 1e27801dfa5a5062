// Binary files of 4-byte float rows addressed by byte offset (scratch rows, trait files).
// Every open, seek, read and write is checked: a short read is fatal, never a reused buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace verdane {

class FloatRowFile {
 public:
  enum class Mode { read, update, create };  // "rb", "r+b", "w+b"

  FloatRowFile() = default;
  FloatRowFile(const FloatRowFile&) = delete;
  FloatRowFile& operator=(const FloatRowFile&) = delete;
  FloatRowFile(FloatRowFile&& other) noexcept;
  FloatRowFile& operator=(FloatRowFile&& other) noexcept;
  ~FloatRowFile();

  // False when the file cannot be opened in that mode.
  bool open(const std::string& path, Mode mode);
  bool is_open() const { return file_ != nullptr; }
  void close();
  // Closes and deletes the file.
  void close_and_remove();

  void seek(std::int64_t byte_offset);
  void read(float* values, std::size_t count);    // at the current position
  void write(const float* values, std::size_t count);
  void read_at(std::int64_t byte_offset, float* values, std::size_t count);
  void write_at(std::int64_t byte_offset, const float* values, std::size_t count);
  void flush();
  std::int64_t size_in_bytes();

  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void io_failure(const char* what, std::size_t count) const;
  std::FILE* file_ = nullptr;
  std::string path_;
  void switch_direction(int direction);
  std::int64_t position_ = 0;
  int last_direction_ = 0;  // 1 read, 2 write: C streams need a seek between the two
};

}  // namespace verdane
