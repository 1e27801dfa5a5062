/*
 * Reads and writes runs of floats at byte offsets of a binary file through C stdio, in the
 * machine's own float layout. position_ follows the stream's offset, so failures can name the byte
 * and switches between reading and writing can seek to the same place. A failed open is told by
 * its result, while failed reads, writes, seeks and closes go to fail.
 */
#include "platform/binary_rows.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/types.h>

#include "platform/fail.h"

namespace verdane {

FloatRowFile::FloatRowFile(FloatRowFile&& other) noexcept
    : file_(other.file_), path_(std::move(other.path_)), position_(other.position_) {
  other.file_ = nullptr;
}

FloatRowFile& FloatRowFile::operator=(FloatRowFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, or its handle would be lost.
    close();
    file_ = other.file_;
    path_ = std::move(other.path_);
    position_ = other.position_;
    other.file_ = nullptr;
  }
  return *this;
}

FloatRowFile::~FloatRowFile() { close(); }

bool FloatRowFile::open(const std::string& path, Mode mode) {
  close();
  path_ = path;
  position_ = 0;
  last_direction_ = 0;
  const char* how = mode == Mode::read ? "rb" : mode == Mode::update ? "r+b" : "w+b";
  file_ = std::fopen(path.c_str(), how);
  return file_ != nullptr;
}

void FloatRowFile::close() {
  if (file_ && std::fclose(file_) != 0) {
    // Cleared before fail, so that a later close does not close the same handle twice.
    file_ = nullptr;
    fail("Can't finish writing file " + path_ + ": " + std::strerror(errno));
  }
  file_ = nullptr;
}

void FloatRowFile::close_and_remove() {
  close();
  // close keeps path_, so the file can still be removed by name.
  if (!path_.empty()) std::remove(path_.c_str());
}

void FloatRowFile::io_failure(const char* what, std::size_t count) const {
  // Callers set errno to 0 first, so a zero here means that the read simply ran out of data.
  std::string reason = errno ? std::strerror(errno) : "unexpected end of file";
  fail("Can't " + std::string(what) + " " + std::to_string(count) + " values at byte " +
       std::to_string(position_) + " of file " + path_ + ": " + reason);
}

void FloatRowFile::seek(std::int64_t byte_offset) {
  errno = 0;
  if (!file_ || byte_offset < 0 || ::fseeko(file_, static_cast<off_t>(byte_offset), SEEK_SET) != 0) {
    position_ = byte_offset;
    io_failure("seek to", 0);
  }
  position_ = byte_offset;
  last_direction_ = 0;
}

void FloatRowFile::switch_direction(int direction) {
  // C requires a reposition between reading and writing on one update stream; seeking to the
  // current position satisfies that.
  if (last_direction_ != 0 && last_direction_ != direction && file_) seek(position_);
  last_direction_ = direction;
}

void FloatRowFile::read(float* values, std::size_t count) {
  switch_direction(1);
  errno = 0;
  if (!file_ || std::fread(values, sizeof(float), count, file_) != count) io_failure("read", count);
  position_ += static_cast<std::int64_t>(count * sizeof(float));
}

void FloatRowFile::write(const float* values, std::size_t count) {
  switch_direction(2);
  errno = 0;
  if (!file_ || std::fwrite(values, sizeof(float), count, file_) != count) io_failure("write", count);
  position_ += static_cast<std::int64_t>(count * sizeof(float));
}

void FloatRowFile::read_at(std::int64_t byte_offset, float* values, std::size_t count) {
  seek(byte_offset);
  read(values, count);
}

void FloatRowFile::write_at(std::int64_t byte_offset, const float* values, std::size_t count) {
  seek(byte_offset);
  write(values, count);
}

void FloatRowFile::flush() {
  errno = 0;
  if (!file_ || std::fflush(file_) != 0) io_failure("flush", 0);
}

std::int64_t FloatRowFile::size_in_bytes() {
  errno = 0;
  if (!file_ || ::fseeko(file_, 0, SEEK_END) != 0) io_failure("seek to end", 0);
  off_t end = ::ftello(file_);
  if (end < 0) io_failure("measure", 0);
  // Measuring left the stream at the end, so it goes back to where the caller was.
  seek(position_);
  return static_cast<std::int64_t>(end);
}

}  // namespace verdane
