// Checked text output of the front end: written to a temporary beside the target and renamed on
// commit(); any failure throws RunError naming the file, so a caller never sees a half-written file.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace verdane::frontend {

// A run that cannot go on: the message says what and which file.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TextOut {
 public:
  explicit TextOut(std::string path);
  ~TextOut();  // without commit() the temporary is removed and the target left alone
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void write(std::string_view text);
  void line(std::string_view text) {
    write(text);
    write("\n");
  }
  void commit();
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void failed(const char* what);
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

// The whole text at once.
void WriteTextFile(const std::string& path, std::string_view text);
// The whole file as it stands; throws RunError when it cannot be read or is no regular file (a
// device or a pipe would be read for ever or wait for a writer).
std::string ReadWholeFile(const std::string& path);

// "" when path holds plain text (or cannot be read), else what: "<what><path> is not plain text: it
// looks like UTF-16 (little-endian) text. Save it as plain text (UTF-8) ..." (by non_text_kind of
// its first bytes: UTF-16 and UTF-32 text, binary data).
std::string NotPlainTextFile(const std::string& path, const std::string& what = "");

// "" when path names a regular file (or a link to one), else why it cannot be read as one: "it is
// a folder, not a file", "it is a device, not a file", "No such file or directory".
std::string NotARegularFile(const std::string& path);

// Lower-case copy (ASCII), for comparing file names without regard to case.
std::string lower_ascii(std::string_view text);

// The path of the file in path's directory whose name equals path's name without regard to case
// (the exact name first); empty when there is none.
std::string find_case_blind(const std::string& path);

// Every file in path's directory whose name equals path's name without regard to case.
std::vector<std::string> find_all_case_blind(const std::string& path);

// Removes every file in path's directory whose name equals path's name without regard to case.
void remove_case_blind(const std::string& path);

}  // namespace verdane::frontend
