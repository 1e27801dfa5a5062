/*
 * Keeps fixed-size values in one binary stream, appended at the end and read back by record. Both
 * operations track the stream's offset and direction, and seek only when either must change.
 * Errors end in a fatal message naming the path.
 */
#include "tools/microarray/workfile.h"

#include <cerrno>
#include <cstring>

#include <sys/types.h>

#include "platform/fail.h"

namespace verdane::microarray {

WorkFile::WorkFile(std::string path, int value_bytes) : path_(std::move(path)), value_bytes_(value_bytes) {
  file_ = std::fopen(path_.c_str(), "w+b");
  if (!file_) failure("create");
  track_partial_output(path_);
  position_ = 0;
}

WorkFile::~WorkFile() { remove(); }

void WorkFile::remove() {
  // A null file_ makes repeat calls do nothing, as when the destructor follows an explicit
  // remove().
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(path_.c_str());
  forget_partial_output(path_);
}

void WorkFile::failure(const char* what) const {
  std::string reason = errno ? std::strerror(errno) : "unexpected end of file";
  fail(std::string("Can't ") + what + " working file " + path_ + ": " + reason);
}

void WorkFile::append(const void* values, std::size_t count) {
  errno = 0;
  if (!file_) failure("write");
  // C stdio requires repositioning between a read and a write on an update stream, even at a
  // matching offset.
  if (position_ != end_ || !writing_) {
    if (::fseeko(file_, static_cast<off_t>(end_), SEEK_SET) != 0) failure("seek in");
    position_ = end_;
    writing_ = true;
  }
  if (std::fwrite(values, static_cast<std::size_t>(value_bytes_), count, file_) != count) failure("write");
  end_ += value_bytes_ * static_cast<std::int64_t>(count);
  position_ = end_;
}

void WorkFile::read(std::int64_t record, int width, void* values, std::size_t count) {
  errno = 0;
  if (!file_) failure("read");
  // The stride comes from width, not count: with 4-byte values, record 3 of width 10 starts at
  // byte 120.
  const std::int64_t offset = value_bytes_ * static_cast<std::int64_t>(width) * record;
  const std::int64_t bytes = value_bytes_ * static_cast<std::int64_t>(count);
  if (offset + bytes > end_) failure("read past the end of");
  if (position_ != offset || writing_) {
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) failure("seek in");
    writing_ = false;
  }
  if (std::fread(values, static_cast<std::size_t>(value_bytes_), count, file_) != count) failure("read");
  position_ = offset + bytes;
}

}  // namespace verdane::microarray
