/*
 * Writes each output under a temporary name and renames it to its final path in commit(), so an
 * unfinished file does not take the place of an earlier one. The temporary name is on the list of
 * partial outputs from open() until commit() or discard(), and fail() deletes what is listed.
 * Destroying, reopening or assigning over an uncommitted OutputFile discards its text.
 * claim_outputs() puts final paths on the same list until release_outputs() takes them off.
 */
#include "platform/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "platform/fail.h"
#include "platform/paths.h"

namespace verdane {

OutputFile::OutputFile(std::string path, bool binary) {
  if (!open(path, binary))
    fail("Can't create file " + path + ": " + std::strerror(errno));
}

bool OutputFile::open(std::string path, bool binary) {
  // Has to come before the paths change, since discard() deletes the file named by temp_path_.
  discard();
  path_ = std::move(path);
  // The process number keeps two programs that write the same output from sharing a temporary
  // file.
  temp_path_ = with_suffix(path_, ".part" + std::to_string(::getpid()));
  file_ = std::fopen(temp_path_.c_str(), binary ? "wb" : "w");
  if (!file_) return false;
  track_partial_output(temp_path_);
  return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), temp_path_(std::move(other.temp_path_)), file_(other.file_) {
  // A null file_ means there is nothing to close or delete, so the destructor of the moved-from
  // object leaves the new owner's file alone.
  other.file_ = nullptr;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

// what completes the sentence: "write" gives "Can't write file <path>: <reason>". fail() does not
// return, so the code after a check can rely on its condition.
void OutputFile::check(bool ok, const char* what) {
  if (ok) return;
  std::string message = std::string("Can't ") + what + " file " + path_ + ": " + std::strerror(errno);
  fail(message);
}

void OutputFile::write(std::string_view text) { write_bytes(text.data(), text.size()); }

void OutputFile::write_bytes(const void* data, std::size_t size) {
  check(file_ != nullptr, "write to unopened");
  if (size == 0) return;
  check(std::fwrite(data, 1, size, file_) == size, "write");
}

void OutputFile::printf(const char* format, ...) {
  check(file_ != nullptr, "write to unopened");
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(file_, format, args);
  va_end(args);
  check(written >= 0, "write");
}

void OutputFile::commit() {
  check(file_ != nullptr, "commit unopened");
  bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  // Closed even when flushing failed, and file_ is cleared before the checks, so the stream is not
  // closed twice.
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  check(flushed && closed, "finish writing");
  check(std::rename(temp_path_.c_str(), path_.c_str()) == 0, "replace");
  // Comes after the rename: if that fails, the temporary file is still listed and fail() deletes
  // it.
  forget_partial_output(temp_path_);
}

void OutputFile::discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(temp_path_.c_str());
  forget_partial_output(temp_path_);
}

void write_text_file(const std::string& path, std::string_view text) {
  OutputFile out(path);
  out.write(text);
  out.commit();
}

std::vector<std::string> claim_outputs(const std::string& data_path, std::initializer_list<std::string_view> extensions) {
  std::vector<std::string> paths;
  for (std::string_view extension : extensions) {
    paths.push_back(sibling(data_path, extension));
    if (!output_overwriting(data_path, {paths.back()}).empty())
      fail("The data file " + data_path + " has the name of the " + std::string(extension) +
           " file it would be replaced by.");
  }
  // Listed only after the whole loop has passed. fail() deletes listed paths, so listing one
  // earlier could delete the data file when a name clashes.
  for (const auto& path : paths) track_partial_output(path);
  return paths;
}

void release_outputs(const std::vector<std::string>& paths) {
  for (const auto& path : paths) forget_partial_output(path);
}

unsigned long long physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which becomes 0 here. Both factors are widened first,
  // because 2000000 pages of 4096 bytes exceed a 32-bit long.
  return pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page) : 0;
}

}  // namespace verdane
