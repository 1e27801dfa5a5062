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
  // A NUL byte would cut every field parsed through c_str() short without a word; a file of UTF-16
  // or UTF-32 text holds them in every line, and may begin with its byte-order mark alone.
  if (refuse_nul_) {
    const bool marked = line_number_ == 1 && line.size() >= 2 &&
                        ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'));
    if (marked || line.find('\0') != std::string::npos) {
      const std::string kind = file_non_text_kind(path_);
      if (!kind.empty() && kind != "binary data") fail(not_plain_text(path_, kind));
      fail(where() + " holds a NUL byte: this is not a text file. Save it as plain text (UTF-8) and start again.");
    }
  }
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

std::string non_text_kind(std::string_view head) {
  auto begins = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (begins("\xFF\xFE\0\0"sv)) return "UTF-32 (little-endian)";
  if (begins("\0\0\xFE\xFF"sv)) return "UTF-32 (big-endian)";
  if (begins("\xFF\xFE"sv)) return "UTF-16 (little-endian)";
  if (begins("\xFE\xFF"sv)) return "UTF-16 (big-endian)";
  if (head.find('\0') == std::string_view::npos) return "";
  // NUL bytes by their place in each group of two and of four bytes.
  std::size_t at2[2] = {0, 0}, at4[4] = {0, 0, 0, 0};
  const std::size_t n2 = head.size() - head.size() % 2, n4 = head.size() - head.size() % 4;
  for (std::size_t i = 0; i < n2; ++i)
    if (head[i] == '\0') {
      ++at2[i % 2];
      if (i < n4) ++at4[i % 4];
    }
  const std::size_t groups = n4 / 4;
  auto most = [&](std::size_t count, std::size_t of) { return of > 0 && count * 10 >= of * 9; };
  auto few = [&](std::size_t count, std::size_t of) { return count * 10 <= of; };
  if (most(at4[1], groups) && most(at4[2], groups) && most(at4[3], groups) && few(at4[0], groups))
    return "UTF-32 (little-endian)";
  if (most(at4[0], groups) && most(at4[1], groups) && most(at4[2], groups) && few(at4[3], groups))
    return "UTF-32 (big-endian)";
  const std::size_t pairs = n2 / 2;
  if (pairs > 0 && at2[1] * 10 >= pairs * 3 && few(at2[0], pairs)) return "UTF-16 (little-endian)";
  if (pairs > 0 && at2[0] * 10 >= pairs * 3 && few(at2[1], pairs)) return "UTF-16 (big-endian)";
  return "binary data";
}

std::string file_non_text_kind(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  std::string head(65536, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return non_text_kind(head);
}

std::string not_plain_text(const std::string& path, const std::string& kind) {
  const bool text = kind.compare(0, 3, "UTF") == 0;
  return path + " is not plain text: it looks like " + kind + (text ? " text" : "") +
         ". Save it as plain text (UTF-8), for instance with \"Save As\" and the encoding UTF-8 in the program "
         "that made it, and start again.";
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
