// Splitting a data file into the records the console programs can read ("<stem>.bak") and every
// other non-empty line ("<stem>.cgb"), with the counts that go into the run summary.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace verdane::frontend {

// The field rule of one group's splitter.
struct FieldRule {
  int leading_integers = 5;          // L: fields made of digits only
  bool signed_traits = true;         // a trait field may begin with "+" or "-"
  bool semicolon_terminated = false; // QTL: the header's last field position must begin with ";"
};

FieldRule GenericRule(int leading_integers);  // agronomy 5, animal 6, seed 5, germplasm 1, trial 4/5
FieldRule ClusterRule();                      // four codes, unsigned traits
FieldRule QtlRule(int leading_integers);      // 1 + environment + block codes, records end with ";"

enum class LineVerdict { Accepted, Rejected, Dropped };

// The number of fields (runs of characters other than blank and tab) of a line.
int CountFields(std::string_view line);

// The verdict on one record under a header of header_fields fields.
LineVerdict ClassifyLine(std::string_view line, int header_fields, const FieldRule& rule);

// The kinds of reasons for setting a line aside, in the order the closing lines of "<stem>.cgb"
// count them. A line with fewer fields than the header lacks values: missing data.
enum class SetAsideKind {
  missing_data, decimal_comma, letter_code, extra_fields, no_closing_field, sign, design_code, not_a_number
};
inline constexpr int kSetAsideKinds = 8;

struct SetAsideReason {
  SetAsideKind kind = SetAsideKind::not_a_number;
  std::string text;  // "it has 6 fields where the header has 7", "field 6 (65,29) is not a number ..."
};

// Why a line that ClassifyLine rejects is set aside.
SetAsideReason WhySetAside(std::string_view line, int header_fields, const FieldRule& rule);
// Its text alone, for a message.
std::string RejectionReason(std::string_view line, int header_fields, const FieldRule& rule);

struct SplitCounts {
  int accepted = 0;
  int rejected = 0;
  std::string first_rejection;   // "line N: " and its RejectionReason; "" when no line was rejected
  std::vector<long> kept_lines;  // the data file's line number of each line of the copy, header first
};

// The closing line of "<stem>.cgb" when every line was set aside for missing data (or none was).
std::string RejectedSentence(int rejected);
// The closing line that counts the lines set aside for one kind of reason.
std::string RejectedSentence(SetAsideKind kind, int count);

// A group's own rule over the records the field rule accepts (each record's fields, in file
// order): the records it sets aside too (their index among those given) and why. Empty: none.
struct RecordSetAside {
  std::size_t record = 0;
  SetAsideReason why;
};
using RecordRule = std::function<std::vector<RecordSetAside>(const std::vector<std::vector<std::string>>&)>;

// Throws RunError, naming the likely encoding, when the data file is not plain text (UTF-16 or UTF-32
// text, binary data: non_text_kind of its first bytes); the programs read plain text only.
void RefuseNonTextData(const std::string& data_path);

// Splits data_path into bak_path and cgb_path (cgb_path is removed when nothing was rejected).
// The records that `records` sets aside go to cgb_path with the rejected lines, in file order.
// Throws RunError when the data file cannot be opened, is empty or is not plain text (a NUL byte in
// any line), or a file cannot be written.
SplitCounts SplitDataLines(const std::string& data_path, const std::string& bak_path,
                           const std::string& cgb_path, const FieldRule& rule, const RecordRule& records = {});

// The cluster group's records rule: the records of missing cells (a first trait of 0 in the first
// block of the cell's year and location), as gen_popclass sets them aside.
std::vector<RecordSetAside> ClusterMissingCells(const std::vector<std::vector<std::string>>& records);

// The header check: the design columns of a group's layout and the header names that say which
// column a field of the header line is. A header may give the columns the user's own names; a name
// that says it is another design column of the layout than the one in its place tells that a
// column is missing or out of place, and the file is refused before anything runs.
enum class DesignRole {
  variety, year, location, environment, treatment, block, female, male, generation, dam, sire, sex,
  entry, individual, genotype, gene, array, factor, dye, replication
};

struct DesignColumn {
  std::string name;  // as the layout shows it: "Blk"
  DesignRole role;
};

struct HeaderLayout {
  std::string group;                 // the messages point to "verdane-run GROUP --help"
  std::string model;                 // "Treat"; "" when the group has one layout
  std::vector<DesignColumn> design;  // empty: the group's header is not checked
  bool closing_field = false;        // a last header field beginning with ";" names no column
  std::string further = "Trait1 Trait2 ...";  // the columns after the design columns, as the layout shows them
  std::string value = "trait";                 // what each of those columns holds
  std::vector<DesignRole> absent = {};  // design columns of the group's other layouts that this one lacks
};

// What a column of the role holds, for messages: "block", "female parent".
std::string_view RoleText(DesignRole role);
// Whether a header name names a column of the role (without regard to case and to a closing "."
// or ":"); single letters name no column, as traits are often named so (colour a, b).
bool NamesRole(std::string_view name, DesignRole role);
// The names that tell a column of the role, as the help lists them: "Blk, Block, Rep, ...".
std::string RoleNamesText(DesignRole role);

// "" when the header's fields fit the layout, else the message (what does not fit, which column,
// and where the layout is described).
std::string CheckHeaderFields(const std::string& data_path, const std::vector<std::string>& header,
                              const HeaderLayout& layout);
// The same for the data file's header line (its first line, as the split reads it), in every group
// first the header itself: a first line of numbers only is a record, and the file lacks its header.
// "" as well when the file cannot be read, which the split refuses with its own message.
std::string CheckDataHeader(const std::string& data_path, const HeaderLayout& layout);

// A byte-for-byte copy (the linkage-map group); throws RunError.
void CopyDataFile(const std::string& from, const std::string& to);

// The number of non-blank lines after the header (the microarray line count); throws RunError
// when the file cannot be opened.
int CountLinesAfterHeader(const std::string& data_path);

}  // namespace verdane::frontend
