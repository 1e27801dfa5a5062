#include "platform/lines.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/types.h>

#include "platform/fail.h"

namespace verdane {

LineReader::~LineReader() {
  close();
  std::free(buffer_);
}

bool LineReader::open(const std::string& path) {
  close();
  path_ = path;
  line_number_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

void LineReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool LineReader::next(std::string& line) {
  line.clear();
  if (!file_) return false;
  errno = 0;
  ssize_t length = ::getline(&buffer_, &capacity_, file_);
  if (length < 0) {
    if (std::ferror(file_)) fail("Can't read file " + path_ + ": " + std::strerror(errno));
    return false;
  }
  line.assign(buffer_, static_cast<std::size_t>(length));
  ++line_number_;
  // A NUL byte would cut every field parsed through c_str() short without a word.
  if (refuse_nul_ && line.find('\0') != std::string::npos) fail(where() + " holds a NUL byte: this is not a text file.");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string LineReader::where() const {
  return "file " + path_ + ", line " + std::to_string(line_number_);
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
  LineReader reader;
  if (!reader.open(path)) return false;
  lines.clear();
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  return true;
}

std::vector<std::string> split_whitespace(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

bool parse_whole_number(const std::string& field, int& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(field.c_str(), &end, 10);
  if (field.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool parse_real_number(const std::string& field, float& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtof(field.c_str(), &end);
  return !field.empty() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool parse_real_number(const std::string& field, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(field.c_str(), &end);
  return !field.empty() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string path_at_line_head(std::string_view line, std::vector<std::string>& values) {
  values.clear();
  std::string whole = trim_blanks(line);
  std::vector<std::string> fields = split_whitespace(whole);
  if (fields.size() < 2) return whole;
  std::error_code ec;
  if (std::filesystem::exists(whole, ec)) return whole;
  char* end = nullptr;
  std::strtod(fields[1].c_str(), &end);
  if (end == fields[1].c_str() || *end != '\0') return whole;
  values.assign(fields.begin() + 1, fields.end());
  return fields[0];
}

std::string trim_blanks(std::string_view line) {
  auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = line.find_last_not_of(" \t");
  return std::string(line.substr(first, last - first + 1));
}

}  // namespace verdane
