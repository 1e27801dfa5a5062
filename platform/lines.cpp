/*
 * Cuts text into lines, and lines into fields, numbers and paths. split_lines(), with_line_feeds()
 * and LineReader::next() call LineCutter::take() until a line is whole and then hand it to
 * finish(), so they agree on line ends and on the byte-order mark. The cutter carries state from
 * one piece to the next, so a new text needs a new cutter. Field parsers report bad input by
 * returning false, while LineReader ends the process on a read error or a refused NUL byte.
 */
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

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

std::size_t LineCutter::take(std::string_view text, std::string& line, bool& ended) {
  ended = false;
  std::size_t at = 0;
  // The pieces "a\r" and "\nb" give one line end: the first call ends the line "a", the second
  // skips the "\n" and appends "b". An empty piece leaves the flag set for the next one.
  if (after_cr_ && !text.empty()) {
    after_cr_ = false;
    if (text[0] == '\n') at = 1;
  }
  const std::size_t end = text.find_first_of("\r\n", at);
  // No line end yet: the text is kept in line and ended stays false, so the caller must pass the
  // same line with the next piece.
  if (end == std::string_view::npos) {
    line.append(text.substr(at));
    return text.size();
  }
  line.append(text.substr(at, end - at));
  ended = true;
  if (text[end] == '\n') return end + 1;
  // Both bytes of "\r\n" are used at once when both are here: "a\r\nb" uses 3 bytes, "a\rb" uses
  // 2.
  if (end + 1 < text.size()) return end + (text[end + 1] == '\n' ? 2 : 1);
  after_cr_ = true;  // the "\n" of a "\r\n" may open the next piece
  return end + 1;
}

bool LineCutter::finish(std::string& line, bool ended) {
  const bool first = first_line_;
  first_line_ = false;
  if (!first || line.compare(0, kUtf8Mark.size(), kUtf8Mark) != 0) return true;
  line.erase(0, kUtf8Mark.size());
  // A mark followed by a line end is an empty first line; a mark followed by the end of the text
  // is no line.
  return ended || !line.empty();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  LineCutter cutter;
  std::string line;
  bool ended = false;
  while (!text.empty()) {
    text.remove_prefix(cutter.take(text, line, ended));
    // text.empty() lets a last line without a line end through.
    if ((ended || text.empty()) && cutter.finish(line, ended)) lines.push_back(std::move(line));
    // The line may have been moved from or refused by finish(), so it is emptied before take()
    // appends to it again.
    if (ended || text.empty()) line.clear();
  }
  return lines;
}

std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  LineCutter cutter;
  std::string line;
  bool ended = false;
  while (!text.empty()) {
    text.remove_prefix(cutter.take(text, line, ended));
    if ((ended || text.empty()) && cutter.finish(line, ended)) out += line + (ended ? "\n" : "");
    if (ended || text.empty()) line.clear();
  }
  return out;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  path_ = path;
  line_number_ = 0;
  buffer_.clear();
  used_ = 0;
  // A "\r" pending from the file before must not swallow a "\n" here, and this file's first line
  // may carry a mark of its own.
  cutter_ = LineCutter{};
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
  bool ended = false, any = false;
  // A line longer than one piece grows over several turns; bytes left in the buffer after a line
  // end serve the next call.
  while (!ended) {
    if (used_ == buffer_.size()) {
      buffer_.resize(65536);
      const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      buffer_.resize(got);
      used_ = 0;
      if (got == 0) {
        if (std::ferror(file_)) fail("Can't read file " + path_ + ": " + std::strerror(errno));
        break;
      }
    }
    const std::size_t taken = cutter_.take(std::string_view(buffer_).substr(used_), line, ended);
    used_ += taken;
    // A "\n" that only completes the "\r\n" of the line before is no byte of this line.
    any = any || ended || !line.empty();
  }
  if (!any || !cutter_.finish(line, ended)) return false;
  ++line_number_;
  // A NUL byte would cut every field parsed through c_str() short without a word; a file of UTF-16
  // or UTF-32 text holds them in every line, and may begin with its byte-order mark alone.
  if (refuse_nul_) {
    const bool marked = line_number_ == 1 && line.size() >= 2 &&
                        ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'));
    if (marked || line.find('\0') != std::string::npos) {
      const std::string kind = file_non_text_kind(path_);
      // The kind is empty when the first 64 KiB hold no NUL byte or the file cannot be opened
      // again. That case and binary data get the message with the line number instead.
      if (!kind.empty() && kind != "binary data") fail(not_plain_text(path_, kind));
      fail(where() + " holds a NUL byte: this is not a text file. Save it as plain text (UTF-8) and start again.");
    }
  }
  return true;
}

std::string LineReader::where() const {
  return "file " + path_ + ", line " + std::to_string(line_number_);
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
  LineReader reader;
  if (!reader.open(path)) return false;
  lines.clear();
  // Cleared after a successful open, so a file that cannot be opened leaves the caller's lines as
  // they were.
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  return true;
}

std::string non_text_kind(std::string_view head) {
  auto begins = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  // A UTF-8 mark that an editor put before other text: what follows it tells the kind.
  if (begins("\xEF\xBB\xBF"sv)) return non_text_kind(head.substr(3));
  // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 one, so it has to be
  // tested first.
  if (begins("\xFF\xFE\0\0"sv)) return "UTF-32 (little-endian)";
  if (begins("\0\0\xFE\xFF"sv)) return "UTF-32 (big-endian)";
  if (begins("\xFF\xFE"sv)) return "UTF-16 (little-endian)";
  if (begins("\xFE\xFF"sv)) return "UTF-16 (big-endian)";
  if (head.find('\0') == std::string_view::npos) return "";
  // NUL bytes by their place in each group of two and of four bytes.
  std::size_t at2[2] = {0, 0}, at4[4] = {0, 0, 0, 0};
  // Incomplete groups at the end are left out, so that counts and group totals match.
  const std::size_t n2 = head.size() - head.size() % 2, n4 = head.size() - head.size() % 4;
  for (std::size_t i = 0; i < n2; ++i)
    if (head[i] == '\0') {
      ++at2[i % 2];
      if (i < n4) ++at4[i % 4];
    }
  const std::size_t groups = n4 / 4;
  // "most" is at least nine tenths of the groups and "few" at most one tenth, which tolerates
  // stray bytes. An "A" in little-endian UTF-32 is 41 00 00 00: NUL at places 1, 2 and 3, not at
  // 0.
  auto most = [&](std::size_t count, std::size_t of) { return of > 0 && count * 10 >= of * 9; };
  auto few = [&](std::size_t count, std::size_t of) { return count * 10 <= of; };
  if (most(at4[1], groups) && most(at4[2], groups) && most(at4[3], groups) && few(at4[0], groups))
    return "UTF-32 (little-endian)";
  if (most(at4[0], groups) && most(at4[1], groups) && most(at4[2], groups) && few(at4[3], groups))
    return "UTF-32 (big-endian)";
  const std::size_t pairs = n2 / 2;
  // Three tenths are enough here, because characters outside Latin-1 have a high byte other than
  // NUL. Of 10 pairs, 3 NULs in second place and at most 1 in first place mean little-endian.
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
    // Blanks at the end of the line leave start at its end, which must not add an empty field.
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

bool parse_whole_number(const std::string& field, int& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  long v = std::strtol(field.c_str(), &end, 10);
  // The INT limits matter where long is wider than int: 3000000000 then converts without ERANGE
  // but does not fit.
  if (field.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool parse_real_number(const std::string& field, float& value) {
  char* end = nullptr;
  errno = 0;
  // value is overwritten even when the result is false, unlike in parse_whole_number().
  value = std::strtof(field.c_str(), &end);
  return !field.empty() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool parse_real_number(const std::string& field, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(field.c_str(), &end);
  // strtod also accepts "inf" and "nan", which the finite test turns away.
  return !field.empty() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool holds_numbers_only(const std::vector<std::string>& fields) {
  bool numbers = false;
  for (const auto& field : fields) {
    // The closing field of QTL records and the marks of a missing value name no column.
    if (field == ";" || field == "." || field == "-" || field == "*" || field == "NA" || field == "na") continue;
    double ignored = 0;
    if (!parse_real_number(field, ignored)) return false;
    numbers = true;
  }
  // A line of missing-value marks alone gives false: "1 2.5 ;" is numbers only, ". NA ;" and "id
  // 3" are not.
  return numbers;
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
  // The whole line is tried as a file first, so an existing "run 12" is not split. With ec an
  // error does not throw and counts as no such file.
  if (std::filesystem::exists(whole, ec)) return whole;
  char* end = nullptr;
  std::strtod(fields[1].c_str(), &end);
  // The second field must be a number to its last character. If no file has the whole name,
  // "traits.dat 5 2" gives the path "traits.dat" and the values "5" and "2"; "traits.dat 5x" stays
  // whole.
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
