// The figures of a report as a breeder reads them: one entry per estimate, with its S.E. and its significance mark
// where the report prints them, in the order of the report. Every report of the suite is read by the one parser: its
// lines are fields separated by commas or tabs, a result is a label, an estimate, an S.E., a P-value and a mark ("NS",
// "S+", "S*", "S**", "S **", "*", "**", "***", "not testable"), several of them on one line where a header names the
// columns; any other line with numbers is kept as a label and its numbers.
#pragma once

#include <string>
#include <vector>

namespace verdane::tables {

// A number as printed: its value and one unit of its last printed digit.
struct Printed {
  double value = 0;
  double unit = 0;
  bool present = false;  // false for an empty field or "N/A"
};

struct Entry {
  int line = 0;                  // 1-based line of the report
  std::string section;           // the last line that names traits ("Trait, ...", "Between, ...")
  std::string key;               // label, and the column's name for the later results of a line
  std::vector<Printed> numbers;  // a result: estimate, S.E.; any other line:
                                 // every number in order
  std::string mark;              // the significance mark as printed, spaces removed; "" when none
  std::string text;              // the line's other words (rank letters, N/A), compared as they are
  bool result = false;           // a label, an estimate, an S.E. and a mark
};

// The marks that say that an estimate differs from zero.
bool significant(const std::string& mark);

// A printed number ("12.5", "-3e-05", "nan"), or one after "name =" or "name=".
bool parse_printed(const std::string& field, Printed& out);

// The entries of a report. Lines that tell when or where the report was written are left out.
std::vector<Entry> read_report(const std::string& text);

}  // namespace verdane::tables
