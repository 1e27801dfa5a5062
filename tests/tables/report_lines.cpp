/*
 * Turns the text of a printed report into a list of entries, each with a key, a section and the
 * numbers found, so that two reports can be compared figure by figure. Every number carries the
 * size of its last printed digit. Lines are taken in order, because a line naming a trait sets the
 * section and a header sets the column names for the lines that follow. A line holding a
 * significance mark is split into estimate and S.E. groups; other lines with numbers become a key
 * of their words.
 */
#include "tests/tables/report_lines.h"

#include <cmath>
#include <cstdlib>
#include <regex>

#include "tests/common/files.h"

namespace verdane::tables {
namespace {

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string without_spaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// A field as a mark, or "".
std::string mark_of(const std::string& field) {
  // "not testable" is compared before blanks are removed because it holds one itself; the other
  // marks may be printed with gaps, so "S *" reads as "S*".
  const std::string t = trim(field);
  if (t == "not testable") return t;
  const std::string s = without_spaces(t);
  for (const char* mark : {"NS", "S+", "S*", "S**", "*", "**", "***"})
    if (s == mark) return s;
  return "";
}

std::vector<std::string> fields_of(const std::string& line) {
  // Starts with one empty field, so a line always has at least one. Empty fields are kept ("a,,b"
  // gives three), since read_report relies on a field's position.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',' || c == '\t')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// One unit of the last digit of a number printed as text ("0.0250" -> 1e-4, "2.5e-05" -> 1e-6).
double unit_of(const std::string& text) {
  const auto e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const auto point = mantissa.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  return std::pow(10.0, exponent - decimals);
}

bool is_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char c = text[0];
  // strtod alone would also take leading blanks; 'n' and 'i' let nan and inf through to it, and
  // the end check then rejects ordinary words.
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'n' || c == 'i'))
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

}  // namespace

// Expects the spelling mark_of returns, without blanks; "NS", "not testable" and an empty mark all
// give false.
bool significant(const std::string& mark) {
  return mark == "S+" || mark == "S*" || mark == "S**" || mark == "*" || mark == "**" || mark == "***";
}

// Reads what follows the last '=', so "x = 0.45" gives 0.45 with unit 0.01. On failure `out` is
// left untouched.
bool parse_printed(const std::string& field, Printed& out) {
  std::string t = trim(field);
  const auto eq = t.rfind('=');
  if (eq != std::string::npos) t = trim(t.substr(eq + 1));
  double value = 0;
  if (!is_number(t, value)) return false;
  out.value = value;
  out.unit = std::isfinite(value) ? unit_of(t) : 0;
  out.present = true;
  return true;
}

std::vector<Entry> read_report(const std::string& text) {
  // Tested first, since clock and path lines contain digits that would otherwise become entries.
  static const std::regex when(
      "Date and Time|Time Used|File name is|CLUSTERING ANALYSIS FOR| Time = "
      "|^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) ");
  static const std::regex names_traits("\\b[Tt]rait\\b|Between");
  static const std::regex number("[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?|nan|-?inf");
  std::vector<Entry> entries;
  std::string section;
  std::vector<std::string> columns;  // the names of a header's results, left to right
  const std::vector<std::string> lines = test_support::lines_of(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (std::regex_search(line, when)) continue;
    if (std::regex_search(line, names_traits)) {
      section = trim(line);
      continue;
    }
    const std::vector<std::string> fields = fields_of(line);
    bool marked = false;
    for (const auto& f : fields) marked = marked || !mark_of(f).empty();
    // A header: the names in front of each "S.E." field.
    bool header = false;
    std::vector<std::string> names;
    // Starts at 1 because the name is the field before. "Effect, Yield, S.E., P, , Oil, S.E."
    // gives Yield and Oil, which stay in force until the next header, even across sections.
    for (std::size_t i = 1; i < fields.size(); ++i)
      if (without_spaces(trim(fields[i])) == "S.E.") {
        header = true;
        names.push_back(trim(fields[i - 1]));
      }
    if (header && !marked) {
      columns = names;
      continue;
    }
    if (marked) {
      // Results: groups of fields that each end in a mark.
      std::string label;
      std::size_t i = 0;
      Printed probe;
      // Stops on the first number or mark without consuming it; the group loop reads that field
      // again, so `probe` is thrown away.
      for (; i < fields.size() && !parse_printed(fields[i], probe) && mark_of(fields[i]).empty(); ++i)
        label += (label.empty() ? "" : " ") + trim(fields[i]);
      std::vector<Entry> group_entries;
      Entry current;
      int seen = 0;
      for (; i < fields.size(); ++i) {
        const std::string mark = mark_of(fields[i]);
        // A mark closes its group, so fields after the last mark are dropped. Under the header
        // above, "A1, 2.50, 0.30, 0.010, S*, 1.20, 0.10, 0.200, NS" gives "A1 | Yield" with 2.50
        // and 0.30, and "A1 | Oil" with 1.20 and 0.10.
        if (!mark.empty()) {
          current.mark = mark;
          current.result = true;
          group_entries.push_back(current);
          current = Entry{};
          seen = 0;
          continue;
        }
        Printed p;
        const bool numeric = parse_printed(fields[i], p);
        // The estimate is the group's first number, the S.E. the field after it (empty when the report prints none);
        // the P-value and any divisor that follow are not kept.
        if (seen == 0 && numeric) {
          current.numbers.push_back(p);
          seen = 1;
        } else if (seen == 1) {
          current.numbers.push_back(numeric ? p : Printed{});
          seen = 2;
        } else if (seen == 0 && !trim(fields[i]).empty()) {
          current.text += (current.text.empty() ? "" : " ") + trim(fields[i]);
        }
      }
      for (std::size_t g = 0; g < group_entries.size(); ++g) {
        Entry e = group_entries[g];
        e.line = static_cast<int>(n + 1);
        e.section = section;
        e.key = label;
        if (!e.text.empty()) e.key += " " + e.text;
        if (group_entries.size() > 1 && g < columns.size()) e.key += " | " + columns[g];
        // Pads a group whose mark came early, so a result entry has both an estimate and an S.E.
        // slot.
        if (e.numbers.size() < 2) e.numbers.resize(2);
        entries.push_back(e);
      }
      continue;
    }
    // Any other line with numbers: its words as the key (numbers as "#"), its numbers in order.
    Entry e;
    e.line = static_cast<int>(n + 1);
    e.section = section;
    std::string rest = line;
    std::smatch m;
    std::string key;
    while (std::regex_search(rest, m, number)) {
      const std::size_t at = static_cast<std::size_t>(m.position(0));
      // Digits right after a letter or underscore belong to a name and stay in the key: "G3 mean
      // 4.50" gives the key "G3 mean #" and the single number 4.50.
      const bool inside_word =
          at > 0 && (std::isalpha(static_cast<unsigned char>(rest[at - 1])) || rest[at - 1] == '_');
      key += rest.substr(0, at);
      if (inside_word) {
        key += m.str(0);
      } else {
        Printed p;
        p.present = true;
        p.value = std::strtod(m.str(0).c_str(), nullptr);
        p.unit = std::isfinite(p.value) ? unit_of(m.str(0)) : 0;
        e.numbers.push_back(p);
        key += "#";
      }
      // Must come last in the loop, as the match refers to the characters of `rest`.
      rest = m.suffix();
    }
    key += rest;
    if (e.numbers.empty()) continue;
    // Spaces and commas collapsed, so that a wider number leaves the key as it was.
    std::string collapsed;
    for (char c : key) {
      if (c == ' ' || c == '\t') {
        if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
      } else {
        collapsed += c;
      }
    }
    e.key = trim(collapsed);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace verdane::tables
