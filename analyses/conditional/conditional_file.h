// The conditional data file: the design columns of every record, the first trait's values and one
// column of conditional values per retained trait pair, named "<target>|<condition>". Five
// programs write it, each in its own spelling; one writer serves them all through the table of
// layouts below. The first trait's values are copied as the data file writes them and the
// conditional values are written with ten significant digits, so that the program that reads the
// file gets every digit of the data, whatever the traits' level (a yield of 100045.1234 keeps its
// decimals).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdane::conditional {

enum class Kind { step, final };

// The spelling of one writer.
struct ConditionalLayout {
  std::string_view extension;      // ".COS" or ".COF"
  std::string_view fixed_design;   // fixed design-column names ("" : the data file's names)
  std::string_view sixth_design;   // appended to the fixed names when there are more than 5 columns
  std::string_view design_name;    // printf format of one data-file design name
  std::string_view first_name;     // format of the first trait column's name
  std::string_view pair_name;      // format of a pair name (target, condition)
  std::string_view code;           // format of a design code
  std::string_view value;          // format of a value
  std::string_view text;           // format of a value copied as the data file writes it
  std::string_view line_end;
};

enum class Writer { seed_final, seed_step, diallel_step, diallel_final, qtl_step, qtl_final };
const ConditionalLayout& conditional_layout(Writer writer);

// One retained pair: its names and the conditional value of every record (0-based records).
struct ConditionalColumn {
  std::string target;
  std::string condition;
  std::vector<double> values;
};

struct ConditionalContent {
  std::vector<std::string> design_names;  // the data file's design names (used without fixed text)
  std::vector<std::vector<int>> codes;    // codes[record][0..D-1]
  std::string first_name;                 // the first trait column
  std::vector<double> first_values;       // its values, record by record
  std::vector<std::string> first_texts;   // the same as the data file writes them (written in their place)
  std::vector<ConditionalColumn> pairs;   // the retained pairs in order
};

// The whole file text in the writer's spelling.
std::string conditional_file_text(const ConditionalLayout& layout, const ConditionalContent& content);

}  // namespace verdane::conditional
