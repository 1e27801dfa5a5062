/*
 * Turns option text and data files into numbers, fields and codes, and numbers back into answer
 * text. Parsers meant for the user's own input report failure as a message and success as an empty
 * string, while NumbersAsRead simply stops at the first text that is no number. ReadFieldRows and
 * HeaderFields share one field splitter, so both see the same header, and CountCodes compares
 * codes in the form CodeAsRead gives them.
 */
#include "frontend/core/answers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "frontend/core/textfile.h"
#include "platform/lines.h"

namespace verdane::frontend {
namespace {

// A comma separates numbers here but not in split_fields, where it stays part of the field.
bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

// Runs of separators collapse, so "1,,2" gives 1 and 2 with no gap. After a bad item the numbers
// before it remain in the vector; test the message before using them.
std::string ParseNumberList(const std::string& text, std::vector<double>& numbers) {
  numbers.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    if (end == at) break;
    const std::string item = text.substr(at, end - at);
    char* stop = nullptr;
    const double value = std::strtod(item.c_str(), &stop);
    // The item must be used up to its end, which refuses "1.5x". strtod also accepts "inf" and
    // "nan", hence the finite test.
    if (stop == item.c_str() || *stop != '\0' || !std::isfinite(value) || std::fabs(value) > 1e30)
      return "\"" + item + "\" is not a number";
    numbers.push_back(value);
    at = end;
  }
  if (numbers.empty()) return "no number is given";
  return "";
}

std::string ReadNumberRows(const std::string& path, std::vector<std::vector<double>>& rows) {
  std::string text;
  try {
    text = ReadWholeFile(path);
  } catch (const RunError& e) {
    return e.what();
  }
  // A file saved as UTF-16 holds its numbers between NUL bytes: named by its encoding, not cut at them.
  if (std::string why = NotPlainTextFile(path); !why.empty()) return why;
  // Cleared only once the file has passed both checks, so an earlier failure leaves the caller's
  // rows alone.
  rows.clear();
  int number = 0;
  for (std::string& line : split_lines(text)) {
    // Blank and comment lines count too, so the number in a message matches the line in the file.
    ++number;
    // Cut before the blank test, or a line holding just a comment would be refused for having no
    // number.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(", \t\r") == std::string::npos) continue;
    std::vector<double> row;
    if (std::string error = ParseNumberList(line, row); !error.empty())
      return path + ", line " + std::to_string(number) + ": " + error;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return path + " holds no line of numbers";
  return "";
}

namespace {

std::string answer_text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

}  // namespace

std::string AnswerLines(const std::vector<double>& numbers) {
  std::string text;
  for (double v : numbers) text += answer_text(v) + "\n";
  return text;
}

std::string NumberListText(const std::vector<double>& numbers) {
  std::string text;
  for (double v : numbers) text += (text.empty() ? "" : ", ") + answer_text(v);
  return text;
}

std::vector<double> NumbersAsRead(const std::string& input) {
  std::vector<double> numbers;
  const char* at = input.c_str();
  for (;;) {
    while (*at != '\0' && std::isspace(static_cast<unsigned char>(*at))) ++at;
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    if (end == at) break;
    numbers.push_back(value);
    at = end;
  }
  return numbers;
}

std::vector<std::vector<std::string>> ReadFieldRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split_lines(ReadWholeFile(path))) {
    std::vector<std::string> fields = split_fields(line);
    if (!fields.empty()) rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<std::string> HeaderFields(std::string_view text) {
  for (const std::string& line : split_lines(text))
    if (std::vector<std::string> fields = split_fields(line); !fields.empty()) return fields;
  return {};
}

std::string CodeAsRead(const std::string& field) {
  int value = 0;
  return parse_whole_number(field, value) ? std::to_string(value) : field;
}

// All the columns feed one set: records (1, 2) and (2, 3) over two columns give 3 codes, not 4.
// The loop starts at 1 to pass the header, and a column that a short record lacks is skipped.
CodeCount CountCodes(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& columns) {
  std::set<std::string> seen;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (int c : columns) {
      if (c < 0 || static_cast<std::size_t>(c) >= rows[r].size()) continue;
      seen.insert(CodeAsRead(rows[r][static_cast<std::size_t>(c)]));
    }
  }
  CodeCount count;
  count.distinct = static_cast<int>(seen.size());
  return count;
}

}  // namespace verdane::frontend
