// The comma-terminated integers of the trial design files, read one after another whatever the
// line breaks, with the line of each value for the messages.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/trial/texts.h"

namespace verdane::trial {

// Reads a whole design file; a file that cannot be read stops the program with the design-file
// message.
std::string read_design_text(const std::string& path, int language);

// The comma-terminated values of a design file, one after another, with their line numbers.
class ValueStream {
 public:
  ValueStream(std::string text, std::string path, int language)
      : text_(std::move(text)), path_(std::move(path)), language_(language) {}

  int next_int(const char* what) {
    const std::string field = next_field(what);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
      bad(what, "\"" + field + "\" is not a whole number");
    return static_cast<int>(v);
  }
  void next_real(const char* what) {
    const std::string field = next_field(what);
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    if (field.empty() || *end != '\0' || !std::isfinite(v)) bad(what, "\"" + field + "\" is not a number");
  }
  // A count that must lie in lo..hi.
  int next_count(const char* what, int lo, int hi) {
    const int v = next_int(what);
    if (v < lo || v > hi) bad(what, std::to_string(v) + " lies outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
  }
  // Whether only white space is left.
  bool at_end() const {
    for (std::size_t i = pos_; i < text_.size(); ++i)
      if (text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\r' && text_[i] != '\n') return false;
    return true;
  }
  // The codes of `count` levels when the file names them (ascending positive codes), else 1..count;
  // [0] unused.
  std::vector<int> level_codes(const char* what, int count) {
    std::vector<int> codes(1, 0);
    for (int i = 1; i <= count; ++i) codes.push_back(i);
    if (at_end()) return codes;
    for (int i = 1; i <= count; ++i) {
      codes[static_cast<std::size_t>(i)] = next_count(what, 1, INT_MAX);
      if (i > 1 && codes[static_cast<std::size_t>(i)] <= codes[static_cast<std::size_t>(i) - 1])
        bad(what, "the codes of the levels are not ascending");
    }
    return codes;
  }
  [[noreturn]] void bad(const char* what, const std::string& problem) const {
    analysis::fail_text(language_, texts::design_bad, path_.c_str(), line_, what, problem.c_str());
  }

 private:
  std::string next_field(const char* what) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size()) bad(what, "the file ends before this value");
    const std::size_t comma = text_.find(',', pos_);
    const std::size_t newline = text_.find('\n', pos_);
    if (comma == std::string::npos || (newline != std::string::npos && newline < comma))
      bad(what, "a value without its terminating \",\"");
    std::string field = text_.substr(pos_, comma - pos_);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
    pos_ = comma + 1;
    return field;
  }

  std::string text_;
  std::string path_;
  int language_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace verdane::trial
