/*
 * Reads, checks and writes designs as comma-terminated text, and traits as binary rows of floats.
 * parse_design_file takes the lines in order through one DesignLines cursor and holds each section
 * against the counts read before it, so the sections cannot be read out of order. design_file_text
 * writes the same sections from the same DesignFile, and load_sparse_design turns a parsed one
 * into the engine's SparseDesign. The model lists stay raw text, which the list_ functions take
 * apart on demand. Bad input ends in fail, with the file and, for a design, mostly the line named.
 */
#include "mixedmodel/design_file.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mixedmodel/sparse_design.h"
#include "platform/binary_rows.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/output.h"

namespace verdane {
namespace {

// A 64-bit value takes at most 20 characters with its sign, so 32 bytes hold it with the closing
// NUL.
void append_int(std::string& text, long long value) {
  char buffer[32];
  int n = std::snprintf(buffer, sizeof buffer, "%lld", value);
  text.append(buffer, static_cast<std::size_t>(n));
}

// A coefficient as "%g" prints its single-precision value.
void append_coefficient(std::string& text, float value) {
  char buffer[64];
  // Six significant digits are kept, so the text is not exact: 1/3 is written 0.333333 and reads
  // back as a slightly different float.
  int n = std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  text.append(buffer, static_cast<std::size_t>(n));
}

// The last value gets its comma too, because DesignLines::fields refuses a value without one. No
// line feed is added, so that several calls can fill one line, as section 4 needs.
void append_values(std::string& text, const std::vector<int>& values) {
  for (int v : values) {
    append_int(text, v);
    text += ',';
  }
}

// Reads the comma-terminated values of one line of a design file.
class DesignLines {
 public:
  // Splits the whole text at once. Blank lines inside the text are kept, so that an index into
  // lines_ still matches the line in the file; a line feed at the very end opens no further line,
  // so "a\nb\n" gives two lines.
  DesignLines(const std::string& text, std::string name) : name_(std::move(name)) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Text that reaches the parser with CR LF line ends gives the same fields as text with LF
      // alone.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      start = end + 1;
    }
  }

  bool at_end() const { return next_ >= lines_.size(); }
  std::size_t line_number() const { return next_; }  // of the line last taken
  // Does not look for the end of the text: the caller must have seen at_end() false.
  const std::string& raw_line() { return take(); }

  // The comma-terminated fields of the next line.
  std::vector<std::string_view> fields(const char* what) {
    // The views returned point into this stored line. lines_ does not change after the
    // constructor, so they stay valid as long as the reader lives.
    const std::string& line = take_or_fail(what);
    std::vector<std::string_view> out;
    std::string_view rest(line);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    // An empty line gives no fields, which is how a column without entries is read. "1,,2," gives
    // an empty field in the middle, which to_int and to_float then refuse. Blanks are dropped
    // before a value but not between it and its comma, so "5 ," is refused as a number.
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      if (comma == std::string_view::npos) bad(what, "a value without its terminating \",\"");
      std::string_view field = rest.substr(0, comma);
      while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
      out.push_back(field);
      rest.remove_prefix(comma + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    }
    return out;
  }

  std::vector<int> ints(const char* what, std::size_t count) {
    auto f = fields(what);
    if (f.size() != count)
      bad(what, std::to_string(f.size()) + " values where " + std::to_string(count) + " belong");
    std::vector<int> values;
    values.reserve(count);
    for (auto field : f) values.push_back(to_int(field, what));
    return values;
  }

  int to_int(std::string_view field, const char* what) const {
    std::string s(field);
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(s.c_str(), &end, 10);
    // The empty string needs its own test, since strtol stops at its NUL just as after a complete
    // number. The comparison with INT_MIN and INT_MAX matters where long is wider than int; ERANGE
    // covers what does not even fit a long.
    if (s.empty() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
      bad(what, "\"" + s + "\" is not a whole number");
    return static_cast<int>(value);
  }

  float to_float(std::string_view field, const char* what) const {
    std::string s(field);
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(s.c_str(), &end);
    // strtof accepts "nan" and "inf" without an error, so callers that need a finite value test
    // for it themselves.
    if (s.empty() || *end != '\0' || errno == ERANGE) bad(what, "\"" + s + "\" is not a number");
    return value;
  }

  [[noreturn]] void bad(const char* what, const std::string& problem) const { bad_line(next_, what, problem); }
  [[noreturn]] void bad_line(std::size_t line, const char* what, const std::string& problem) const {
    fail("Design file " + name_ + ", line " + std::to_string(line) + " (" + what + "): " + problem);
  }

 private:
  const std::string& take() { return lines_[next_++]; }
  const std::string& take_or_fail(const char* what) {
    if (at_end()) {
      ++next_;
      bad(what, "the file ends before this line");
    }
    return take();
  }
  std::string name_;
  std::vector<std::string> lines_;
  // The 0-based index of the next line, and so also the 1-based number of the line last taken,
  // which is what bad() reports.
  std::size_t next_ = 0;
};

// The model codes that the generators write: 0 and 2 the additive model (fixed or random
// environments), 4 to 7 the models with dominance and their maternal, paternal, sex-linked and
// cytoplasmic components.
bool known_model_code(int code) { return code == 0 || code == 2 || (code >= 4 && code <= 7); }

// The whole numbers of a model-list line, separated by commas and blanks. Strict: false at
// anything else; lenient: anything else is skipped character by character.
bool scan_list_integers(const std::string& line, std::vector<int>& values, bool strict) {
  values.clear();
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; };
  const char* p = line.c_str();
  while (*p) {
    if (separator(*p)) {
      ++p;
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // A number must end at a separator or at the end of the line, so "12x" and "12.5" do not count
    // as whole numbers in the strict reading.
    const bool number = end != p && errno != ERANGE && v >= INT_MIN && v <= INT_MAX && (!*end || separator(*end));
    if (!number) {
      if (strict) return false;
      // In the lenient reading, digits with something else behind them still give their value:
      // "12x" yields 12, and the scan goes on at the x, which is then skipped. Moving p by one
      // here is what keeps the loop from standing still on a character that starts no number.
      if (end == p) {
        ++p;  // not a number: skip the character
        continue;
      }
    }
    values.push_back(static_cast<int>(v));
    p = end;
  }
  return true;
}

// The model lists of section 9 against what the sizes declare: the main list names every level of
// its component (the additive one in the additive models, else the dominance one) by a pair; then,
// with several environments (fixed levels, or the levels of the random environment component that
// precedes the block), one line of (level pair, environment) triples per environment and, in the
// layouts that have them, one line of (parent, environment) pairs per environment, the environment
// named by its code, the codes ascending. Nothing else may follow: an extra line would shift every
// list after it.
void check_model_lists(const DesignLines& in, const DesignFile& d, std::size_t first_line) {
  const char* what = "model lists";
  const std::size_t lines = d.list_lines.size();
  // A design without lists is accepted; the checks below apply from the first list line on.
  if (lines == 0) return;
  std::vector<int> values;
  // Refills the shared `values` with list line i, so what the line before it held is gone after
  // the call. List line i is line first_line + i of the file.
  auto numbers = [&](std::size_t i) {
    if (!scan_list_integers(d.list_lines[i], values, true))
      in.bad_line(first_line + i, what, "the line holds something other than whole numbers");
  };
  numbers(0);
  // A 0-based component index: codes 0 and 2 take the first component, codes 4 to 7 the second.
  const int main_component = d.model_code < 4 ? 0 : 1;
  if (values.size() % 2 != 0) in.bad_line(first_line, what, "the level list does not hold pairs");
  if (main_component < d.components &&
      values.size() / 2 != static_cast<std::size_t>(d.levels[static_cast<std::size_t>(main_component)]))
    in.bad_line(first_line, what,
                std::to_string(values.size() / 2) + " level pairs where component " +
                    std::to_string(main_component + 1) + " has " +
                    std::to_string(d.levels[static_cast<std::size_t>(main_component)]) + " levels");
  const std::size_t rest = lines - 1;
  // One fixed environment: the random-environment layouts have more components than any layout of
  // one environment (the additive model at least 3 besides the block, the others more than 6), and
  // their environment component comes last before the block.
  int environments = d.environments;
  // The components without the block, which is the last one when the flag is set. With code 2, 4
  // components and a block this is 3, so the environments are counted by levels[2], the component
  // just before the block.
  const int genetic_and_environment = d.components - d.block_flag;
  if (environments == 1 && (d.model_code < 4 ? genetic_and_environment >= 3 : d.components > 6))
    environments = d.levels[static_cast<std::size_t>(genetic_and_environment) - 1];
  // With a single environment E is 0, and the main list must then stand alone.
  const std::size_t E = environments > 1 ? static_cast<std::size_t>(environments) : 0;
  if (rest != E && rest != 2 * E) {
    // The first line that the layout does not explain (or, when lines are missing, the end).
    const std::size_t explained = rest > 2 * E ? 2 * E : rest > E ? E : rest;
    // With E = 3 and 5 lines after the main one, the first 3 are explained as triples, and the
    // error names the fourth, where the pairs begin. With 2 such lines it names the place just
    // behind the last.
    in.bad_line(first_line + explained + 1, what,
                std::to_string(lines) + " list lines where " + std::to_string(E > 0 ? E : 1) +
                    " environment(s) of the design give " +
                    (E == 0 ? std::string("1") : std::to_string(1 + E) + " or " + std::to_string(1 + 2 * E)));
  }
  // Each line names one environment by its code; the codes ascend from line to line, and a line of
  // pairs names the environment of its line of triples.
  std::vector<int> line_code(rest + 1, 0);
  int last_code[2] = {0, 0};  // the code of the last line of triples, of pairs
  for (std::size_t l = 1; l <= rest; ++l) {
    numbers(l);
    const bool triples = l <= E;
    const std::size_t width = triples ? 3 : 2;
    if (values.size() % width != 0)
      in.bad_line(first_line + l, what, triples ? "the line does not hold triples" : "the line does not hold pairs");
    // The environment is the last number of its group, so the scan starts at index 2 for triples
    // (2, 5, 8, ...) and at 1 for pairs (1, 3, 5, ...).
    for (std::size_t i = width - 1; i < values.size(); i += width) {
      if (values[i] < 1) in.bad_line(first_line + l, what, "environment code " + std::to_string(values[i]) + " is not positive");
      // 0 can stand for "no code yet" because codes below 1 were refused just above. A line
      // without numbers keeps 0 and is left out of the order checks below.
      if (line_code[l] == 0) line_code[l] = values[i];
      if (values[i] != line_code[l])
        in.bad_line(first_line + l, what,
                    "environment " + std::to_string(values[i]) + " on the line of environment " +
                        std::to_string(line_code[l]));
    }
    // Triples and pairs keep separate last codes, since the pairs start again from the lowest
    // environment.
    int& last = last_code[triples ? 0 : 1];
    if (line_code[l] != 0) {
      if (line_code[l] <= last)
        in.bad_line(first_line + l, what,
                    "environment " + std::to_string(line_code[l]) + " follows environment " + std::to_string(last));
      last = line_code[l];
    }
    if (!triples && line_code[l] != 0 && line_code[l - E] != 0 && line_code[l - E] != line_code[l])
      in.bad_line(first_line + l, what,
                  "environment " + std::to_string(line_code[l]) + " where the line of triples " + std::to_string(l - E) +
                      " names environment " + std::to_string(line_code[l - E]));
  }
}

}  // namespace

// Appends one column to the compressed storage: its entries lie from column_start[c] up to
// column_start[c + 1], which needs a leading 0 in column_start. The counts in `columns` and
// `levels` are not touched; the caller keeps them in step.
void DesignFile::add_column(const std::vector<std::pair<int, float>>& entries) {
  for (const auto& [record, value] : entries) {
    entry_record.push_back(record);
    entry_value.push_back(value);
  }
  column_start.push_back(static_cast<std::int64_t>(entry_record.size()));
}

std::vector<int> list_integers(const std::string& line) {
  std::vector<int> values;
  scan_list_integers(line, values, false);
  return values;
}

std::vector<int> listed_environment_codes(const DesignFile& design) {
  std::vector<int> codes;
  for (std::size_t l = 1; l < design.list_lines.size(); ++l) {
    const std::vector<int> values = list_integers(design.list_lines[l]);
    if (!values.empty()) codes.push_back(values.back());
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// Takes the 1-based position e to the code written in the lists, and falls back to e itself where
// the list has none: with codes {2, 5}, e = 2 gives 5 and e = 3 gives 3.
int environment_code_of(const std::vector<int>& codes, int e) {
  return e >= 1 && e <= static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(e) - 1] : e;
}

std::vector<std::pair<int, int>> list_pairs(const std::string& line) {
  auto v = list_integers(line);
  std::vector<std::pair<int, int>> out;
  // Numbers left over at the end that do not fill a pair are dropped. The bound is written as i +
  // 1 < size because size - 1 would wrap around on an empty list.
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
  return out;
}

std::vector<std::array<int, 3>> list_triples(const std::string& line) {
  auto v = list_integers(line);
  std::vector<std::array<int, 3>> out;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) out.push_back({v[i], v[i + 1], v[i + 2]});
  return out;
}

// Trusts the counts in `d`: its vectors must hold at least as many values as records,
// environments, components and columns call for, as nothing is checked here.
std::string design_file_text(const DesignFile& d) {
  std::string text;
  // Section 1.
  append_values(text, {d.design_columns, d.traits});
  text += '\n';
  // Section 2.
  append_values(text, {d.records, d.environments, d.components, d.columns, d.largest_level_count,
                       d.components + 1, d.model_code, d.block_flag});
  text += '\n';
  // Section 3.
  for (int e = 0; e < d.environments; ++e) {
    append_values(text, {d.fixed_values[e], d.blocks[e]});
    text += '\n';
  }
  // Section 4.
  for (int k = 0; k < d.components; ++k) append_values(text, {d.levels[k], d.priors[k]});
  // The residual closes the line with a prior but no level count, so the line has 2R + 1 values:
  // levels 3 and 4 with priors of 1 give "3,1,4,1,1,".
  append_values(text, {d.residual_prior});
  text += '\n';
  // Section 5.
  for (int e = 0; e < d.environments; ++e) append_values(text, {d.environment_records[e], d.environment_records[e]});
  text += '\n';
  // Section 6.
  for (int c = 0; c < d.columns; ++c) {
    append_int(text, d.column_entries(c));
    text += ',';
  }
  text += '\n';
  // Section 7.
  append_values(text, d.record_list);
  text += '\n';
  // Section 8.
  for (int c = 0; c < d.columns; ++c) {
    for (std::int64_t i = d.column_start[c]; i < d.column_start[c + 1]; ++i) {
      append_int(text, d.entry_record[i]);
      text += ',';
      append_coefficient(text, d.entry_value[i]);
      text += ',';
    }
    // A column without entries still gets its line, empty, since the parser takes one line per
    // column.
    text += '\n';
  }
  // Section 9.
  for (const auto& line : d.list_lines) {
    text += line;
    text += '\n';
  }
  return text;
}

void write_design_file(OutputFile& out, const DesignFile& design) { out.write(design_file_text(design)); }

DesignFile parse_design_file(const std::string& text, const std::string& name, DesignModels models) {
  const bool diallel = models == DesignModels::diallel;
  DesignLines in(text, name);
  DesignFile d;

  auto s1 = in.ints("design columns and traits", 2);
  d.design_columns = s1[0];
  d.traits = s1[1];
  if (d.traits < 0) in.bad("design columns and traits", "a negative number of traits");
  if (diallel && d.design_columns != 5 && d.design_columns != 6)
    in.bad("design columns and traits", std::to_string(d.design_columns) + " design columns, not 5 or 6");

  auto s2 = in.ints("sizes", 8);
  d.records = s2[0];
  d.environments = s2[1];
  d.components = s2[2];
  d.columns = s2[3];
  d.largest_level_count = s2[4];
  d.model_code = s2[6];
  d.block_flag = s2[7];
  if (d.records < 1) in.bad("sizes", "no record");
  if (d.environments < 1) in.bad("sizes", "no environment");
  if (d.components < 0 || d.columns < 0) in.bad("sizes", "a negative count");
  // The sixth size repeats the component count with the residual added. It is checked and not
  // stored; the writer works it out again.
  if (s2[5] != d.components + 1) in.bad("sizes", "the component count with the residual is not R+1");
  if (d.block_flag != 0 && d.block_flag != 1) in.bad("sizes", "the block flag is neither 0 nor 1");
  if (diallel && !known_model_code(d.model_code))
    in.bad("sizes", "model code " + std::to_string(d.model_code) + " is not one of 0, 2, 4, 5, 6, 7");
  if (d.block_flag == 1 && d.components < 1) in.bad("sizes", "a block component is declared but no component");

  // One line per environment, so the line numbers of the later sections depend on the number of
  // environments.
  for (int e = 0; e < d.environments; ++e) {
    auto s3 = in.ints("environment fixed value and blocks", 2);
    d.fixed_values.push_back(s3[0]);
    d.blocks.push_back(s3[1]);
  }

  // The priors are whole numbers in the diallel layouts and may be written as reals ("%g") in the
  // seed layout. Every analysis starts its MINQUE from priors of 1, so a real prior is only checked
  // to be a number and kept rounded.
  auto s4 = in.fields("level counts and priors");
  // One level count and one prior per component, then the residual's prior. This must hold before
  // the loop below indexes s4.
  if (s4.size() != 2 * static_cast<std::size_t>(d.components) + 1)
    in.bad("level counts and priors", std::to_string(s4.size()) + " values where " +
                                          std::to_string(2 * d.components + 1) + " belong");
  auto prior = [&](std::string_view field) {
    const float value = in.to_float(field, "level counts and priors");
    // The bound of 2e9 lies inside the range of int (about 2.147e9), so the rounded prior fits the
    // cast below.
    if (!std::isfinite(value) || std::fabs(value) > 2e9f) in.bad("level counts and priors", "a prior out of range");
    return static_cast<int>(std::lround(value));
  };
  // Wider than int, so that a file with huge level counts cannot overflow the sum before it is
  // compared with C.
  long long column_sum = 0;
  int largest = 0;
  for (int k = 0; k < d.components; ++k) {
    int levels = in.to_int(s4[2 * static_cast<std::size_t>(k)], "level counts and priors");
    if (levels < 0) in.bad("level counts and priors", "a negative level count");
    d.levels.push_back(levels);
    d.priors.push_back(prior(s4[2 * static_cast<std::size_t>(k) + 1]));
    column_sum += levels;
    largest = std::max(largest, levels);
  }
  d.residual_prior = prior(s4.back());
  if (column_sum != d.columns) in.bad("level counts and priors", "the level counts do not add up to C");
  if (largest != d.largest_level_count)
    in.bad("level counts and priors", "the largest level count differs from M of line 2");

  auto s5 = in.ints("records per environment", 2 * static_cast<std::size_t>(d.environments));
  long long record_sum = 0;
  for (int e = 0; e < d.environments; ++e) {
    // The record count stands twice for each environment, as the writer puts it, and the two must
    // agree.
    int n = s5[2 * e + 1];
    if (n < 0) in.bad("records per environment", "a negative record count");
    if (s5[2 * e] != n) in.bad("records per environment", "the two counts of an environment differ");
    d.environment_records.push_back(n);
    record_sum += n;
  }
  if (record_sum != d.records) in.bad("records per environment", "the counts do not add up to N");

  auto s6 = in.ints("entries per column", static_cast<std::size_t>(d.columns));
  auto s7 = in.ints("records of the environments", static_cast<std::size_t>(d.records));
  // The environments take consecutive records (the fixed levels are read as blocks of records).
  for (int i = 0; i < d.records; ++i)
    if (s7[i] != i + 1) in.bad("records of the environments", "the record list is not 1, 2, ..., N");
  // The list holds nothing beyond 1..N by now. load_sparse_design relies on this order: it passes
  // the engine the number of records per environment and no record numbers.
  d.record_list = s7;

  for (int c = 0; c < d.columns; ++c) {
    // Tested before the count is cast to an unsigned size below, where a negative one would turn
    // into a huge number.
    if (s6[c] < 0) in.bad("entries per column", "a negative count");
    auto f = in.fields("column entries");
    if (f.size() != 2 * static_cast<std::size_t>(s6[c]))
      in.bad("column entries", std::to_string(f.size() / 2) + " entries where line " +
                                   std::to_string(d.environments + 5) + " says " + std::to_string(s6[c]));
    // Starts again at 0 in each column. As every record must be larger than the one before, a
    // record cannot appear twice in a column, though it may appear in several columns.
    int previous = 0;
    for (std::size_t i = 0; i < f.size(); i += 2) {
      int record = in.to_int(f[i], "column entries");
      if (record < 1 || record > d.records) in.bad("column entries", "record number out of 1..N");
      if (record <= previous) in.bad("column entries", "the record numbers are not in increasing order");
      previous = record;
      const float value = in.to_float(f[i + 1], "column entries");
      // Written as !(value > 0) so that zero and negative values are refused alike: an absent
      // entry is left out of the file, not stored as 0.
      if (!std::isfinite(value) || !(value > 0.0f))
        in.bad("column entries", "coefficient \"" + std::string(f[i + 1]) + "\" of record " + std::to_string(record) +
                                     " is not a positive number");
      d.entry_record.push_back(record);
      d.entry_value.push_back(value);
    }
    // Closes the column. One without entries repeats the previous start, which gives an empty
    // range.
    d.column_start.push_back(static_cast<std::int64_t>(d.entry_record.size()));
  }
  const std::size_t first_list_line = in.line_number() + 1;
  while (!in.at_end()) d.list_lines.push_back(in.raw_line());
  // Blank lines at the end are no list.
  while (!d.list_lines.empty() && d.list_lines.back().find_first_not_of(" \t\r") == std::string::npos)
    d.list_lines.pop_back();
  if (diallel) check_model_lists(in, d, first_list_line);
  return d;
}

DesignFile read_design_file(const std::string& path, DesignModels models) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) fail("Can't open design file " + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, so the error flag decides, and it
  // must be read before fclose.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) fail("Can't read design file " + path);
  // The number conversions work on C strings, which stop at a NUL: "12", a NUL and more text would
  // pass as 12. So the whole text is searched before it is parsed.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    fail("Design file " + path + ", line " + std::to_string(std::count(text.begin(), text.begin() + nul, '\n') + 1) +
         " holds a NUL byte: this is not a design file.");
  return parse_design_file(with_line_feeds(text), path, models);
}

void load_sparse_design(const DesignFile& design, SparseDesign& sparse) {
  sparse = SparseDesign{};
  sparse.N = design.records;
  // Runs on over the components without a reset, since the design numbers its columns in one
  // sequence: with levels 3 and 4 the second component starts at column 3, while first + i is the
  // column in the engine.
  int column = 0;
  for (int k = 0; k < design.components; ++k) {
    const int first = sparse.first_col(sparse.add_factor(design.levels[k]));
    for (int i = 0; i < design.levels[k]; ++i, ++column)
      for (std::int64_t e = design.column_start[column]; e < design.column_start[column + 1]; ++e)
        sparse.add_entry(first + i, design.entry_record[e], design.entry_value[e]);
  }
  for (int e = 0; e < design.environments; ++e) sparse.add_fixed_block(design.environment_records[e]);
  // Comes last, when the factors, entries and fixed blocks are in place.
  sparse.validate("the design file");
}

void write_trait_file(OutputFile& out, const std::vector<std::vector<float>>& traits) {
  for (const auto& values : traits) {
    // The value at index 0 is a filler of 0, so that record r stands at index r: 3 records take 4
    // floats, or 16 bytes.
    std::vector<float> block(values.size() + 1, 0.0f);
    std::copy(values.begin(), values.end(), block.begin() + 1);
    out.write_bytes(block.data(), block.size() * sizeof(float));
  }
}

std::vector<std::vector<float>> read_trait_file(const std::string& path, int records, int traits) {
  FloatRowFile file;
  if (!file.open(path, FloatRowFile::Mode::read)) fail("Can't open trait file " + path);
  // Worked out in 64 bits, as large files pass the range of int. The 1 is the filler before the
  // records: 2 traits of 100 records take 4 * 2 * 101 = 808 bytes.
  std::int64_t expected = 4LL * traits * (records + 1LL);
  std::int64_t size = file.size_in_bytes();
  if (size != expected)
    fail("Trait file " + path + " holds " + std::to_string(size) + " bytes where " + std::to_string(traits) +
         " traits of " + std::to_string(records) + " records take " + std::to_string(expected));
  std::vector<std::vector<float>> values(static_cast<std::size_t>(traits));
  std::vector<float> block(static_cast<std::size_t>(records) + 1);
  for (int t = 0; t < traits; ++t) {
    // The byte offset of trait t, its filler included: with 100 records the second trait starts at
    // byte 404.
    file.read_at(4LL * t * (records + 1LL), block.data(), block.size());
    check_trait_values(path, "trait " + std::to_string(t + 1), block);
    // Drops the filler, so the result is 0-based: record r is at values[t][r - 1].
    values[t].assign(block.begin() + 1, block.end());
  }
  return values;
}

void check_trait_values(const std::string& path, const std::string& what, const std::vector<float>& values_from_1) {
  TraitSquares squares;
  // Starts at 1: index 0 is the filler, whose content is not looked at, and r is then the record
  // number for the message.
  for (std::size_t r = 1; r < values_from_1.size(); ++r) {
    const float v = values_from_1[r];
    if (!std::isfinite(v))
      fail("Trait file " + path + ": the value of " + what + " in record " + std::to_string(r) +
           " is not a finite number.");
    squares.add(v);
  }
  if (!squares.fit_float())
    fail("Trait file " + path + ": the values of " + what +
         " are too large or too small: the sum of their squares leaves the range of a float (1.2e-38 to 3.4e38). "
         "Quit Analysis! ");
}

// With `nonzero` unset the sum is not tested, so a trait of zeros passes although its sum lies
// below FLT_MIN. A sum that is NaN fails both comparisons and is refused.
bool TraitSquares::fit_float() const { return !nonzero || (sum >= FLT_MIN && sum <= FLT_MAX); }

bool squares_fit_float(const std::vector<float>& values) {
  TraitSquares squares;
  for (float v : values) squares.add(v);
  return squares.fit_float();
}

TraitValueReading read_trait_value(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  // Tells a number that is too big from a written "inf": "1e999" also comes back infinite, but
  // with ERANGE, and goes on to be reported as too_large.
  const bool out_of_range = errno == ERANGE;
  // Refuses empty text, and text with anything behind the number, a blank included. `value` has
  // been overwritten by then, so callers must go by the result returned.
  if (end == text || *end != '\0') return TraitValueReading::not_a_number;
  // "nan" and "inf" as written are no measurement; a number written beyond the double range is one.
  if (!std::isfinite(value) && !out_of_range) return TraitValueReading::not_a_number;
  // The limit is about 1.84e19, the largest value whose square alone still fits a float: 2e19
  // would square to 4e38, beyond 3.4e38. Sums over several values are left to squares_fit_float.
  if (!(std::fabs(value) <= std::sqrt(static_cast<double>(FLT_MAX)))) return TraitValueReading::too_large;
  return TraitValueReading::number;
}

std::string trait_scale_refusal(const std::string& path, const std::string& trait) {
  return "Data file " + path + ": the values of trait " + trait +
         " are too large or too small: the sum of their squares leaves the range of a float (1.2e-38 to 3.4e38).";
}

bool squares_fit_float(const std::vector<double>& values) {
  TraitSquares squares;
  for (double v : values) squares.add(v);
  return squares.fit_float();
}

}  // namespace verdane
