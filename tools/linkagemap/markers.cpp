/*
 * Turns the parameter file and the marker table into checked values and integer matrices, then
 * sorts the marker columns for the estimators. Both readers work line by line and hand input that
 * breaks a rule to fail, with its place in the message. Genotypes are first read as file codes and
 * then renumbered into working codes by swap_genotype_codes. Classification and the sex-linkage
 * test count by working code, so they must come after that step, and split_sex_linked also needs
 * the types that classify_markers derived from the same matrix.
 */
#include "tools/linkagemap/markers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/fail.h"
#include "platform/lines.h"
#include "tools/linkagemap/texts.h"

namespace verdane::linkagemap {
namespace {

// The whole token must be consumed, so "0.3x" is refused. strtod also accepts "inf" and "nan",
// which the finiteness test turns away. errno is cleared first because strtod sets it only on an
// error and an old ERANGE would otherwise count. On failure value stays as it was.
bool parse_float(const std::string& token, float& value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(token.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = static_cast<float>(parsed);
  return true;
}

// The numbers of the parameter file after the data path, each with its line number.
struct ParameterTokens {
  // Parallel to lines: tokens[i] stood on line lines[i].
  std::vector<std::string> tokens;
  std::vector<int> lines;
  std::string path;
  int last_line = 0;
  std::size_t next = 0;

  // The next value, or the end of the program when the file has no more.
  std::pair<std::string, int> take(const char* what) {
    // The message names the line after the last one read, where the missing value would have to be
    // added.
    if (next >= tokens.size()) fail(format(T::parameters_short, what, path.c_str(), last_line + 1));
    const std::size_t at = next++;
    return {tokens[at], lines[at]};
  }
  int take_int(const char* what) {
    auto [token, line] = take(what);
    int value = 0;
    if (!parse_whole_number(token, value))
      fail(format(T::parameter_not_number, what, token.c_str(), path.c_str(), line));
    return value;
  }
  // Reports the line of the token taken last, so it must follow its take directly, before another
  // value is taken.
  void check(bool ok, const char* what, int value, const char* allowed) {
    if (!ok)
      fail(format(T::parameter_invalid, what, std::to_string(value).c_str(), allowed,
                  path.c_str(), lines[next - 1]));
  }
};

}  // namespace

// After the path line, values are taken by order and not by line: population, crossover,
// criterion, then one value that depends on the criterion. "1 1 2 0.3" on a single line means F2,
// crossover in both sexes and a cutoff of 0.3 Morgans. Further tokens are ignored.
Parameters read_parameters(const std::string& path) {
  LineReader reader;
  if (!reader.open(path)) fail(std::string(T::cannot_open_parameters) + "\nfile " + path);
  ParameterTokens values;
  values.path = path;
  Parameters parameters;
  std::string line;
  bool have_path = false;
  while (reader.next(line)) {
    values.last_line = static_cast<int>(reader.line_number());
    if (!have_path) {
      // The data path is the whole first line, so a path may hold blanks.
      parameters.data_path = trim_blanks(line);
      have_path = true;
      continue;
    }
    for (auto& token : split_whitespace(line)) {
      values.tokens.push_back(token);
      values.lines.push_back(values.last_line);
    }
  }
  // Catches a file without any line as well as an empty first line.
  if (parameters.data_path.empty())
    fail(format(T::parameters_short, "data path", path.c_str(), 1));

  parameters.population = values.take_int("population code");
  values.check(parameters.population >= f2 && parameters.population <= recombinant_inbred,
               "population code", parameters.population, "it must be 1 (F2), 2 (BC), 3 (DH) or 4 (RI)");
  parameters.crossover = values.take_int("crossover code");
  values.check(parameters.crossover == both_sexes || parameters.crossover == none_in_one_sex,
               "crossover code", parameters.crossover,
               "it must be 1 (crossover in both sexes) or 2 (no crossover in one sex)");
  parameters.criterion = values.take_int("criterion code");
  values.check(parameters.criterion == probability_level || parameters.criterion == cutoff_distance,
               "criterion code", parameters.criterion,
               "it must be 1 (probability level) or 2 (Morgan distance)");
  if (parameters.criterion == probability_level) {
    parameters.p_index = values.take_int("P-level index");
    values.check(parameters.p_index >= 1 && parameters.p_index <= 9, "P-level index",
                 parameters.p_index, "it must be 1 to 9");
  } else {
    auto [token, token_line] = values.take("cutoff distance");
    if (!parse_float(token, parameters.cutoff))
      fail(format(T::parameter_not_number, "cutoff distance", token.c_str(), path.c_str(), token_line));
    // The upper bound equals unlinked_distance and is excluded: group_markers joins markers at
    // distances up to and including the cutoff, so 7.35 would link pairs taken as unlinked.
    if (!(parameters.cutoff >= 0 && parameters.cutoff < 7.35f))
      fail(format(T::parameter_invalid, "cutoff distance", token.c_str(), T::cutoff_range, path.c_str(),
                  token_line));
  }
  return parameters;
}

// Gives file codes, not working codes. known is true only for the single characters listed; other
// tokens still give a number: "3x" gives 3, "-7" gives -7 and "AB" gives 0.
int file_code_of(std::string_view token, bool& known) {
  known = true;
  if (token.size() == 1) {
    switch (token[0]) {
      case '.': return -99;
      case 'A': return 1;
      case 'B': return 2;
      case 'H': return 3;
      case 'D': return 4;
      case 'C': return 5;
      case '1': case '2': case '3': case '4': case '5': return token[0] - '0';
      default: break;
    }
  }
  known = false;
  // The leading integer of the token, as a formatted integer read would take it.
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  long value = 0;
  bool digits = false;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
    digits = true;
    // Further digits are dropped once value reaches 100000000, so it stays below 1000000000 and
    // fits an int: "12345678901" gives 123456789.
    if (value < 100000000) value = value * 10 + (token[i] - '0');
    ++i;
  }
  if (!digits) return 0;
  return static_cast<int>(negative ? -value : value);
}

MarkerTable read_marker_table(const std::string& path, int limit, ReadNotes& notes) {
  LineReader reader;
  if (!reader.open(path)) fail(std::string(T::cannot_open_data) + "\nfile " + path);
  MarkerTable table;
  std::string line;
  bool have_header = false;
  // Row after row in one flat list, because the number of individuals is known only at the end of
  // the file.
  std::vector<int> codes;
  std::vector<int> sex;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    auto fields = split_whitespace(line);
    if (!have_header) {
      have_header = true;
      // Individual and sex codes are numbers: a first line that starts with two is a record.
      if (fields.size() >= 2 && holds_numbers_only({fields[0], fields[1]}))
        fail(std::string(kHeaderMissing) + " (" + reader.where() + ").");
      // The first two header fields head the individual and sex columns, so five fields mean three
      // markers.
      const int count = static_cast<int>(fields.size()) - 2;
      if (count < 1) fail(format(T::no_marker_names, reader.where().c_str()));
      if (count > limit)
        fail(std::string(T::too_many_markers) + "\n" + reader.where() + ": " +
             std::to_string(count) + " markers, at most " + std::to_string(limit));
      table.M = count;
      table.names.assign(fields.begin() + 2, fields.end());
      continue;
    }
    const int expected = table.M + 2;
    if (static_cast<int>(fields.size()) != expected)
      fail(format(T::wrong_field_count, static_cast<int>(fields.size()), table.M, expected,
                  reader.where().c_str()));
    int number = 0, sex_code = 0;
    if (!parse_whole_number(fields[0], number))
      fail(format(T::lead_field_not_integer, "individual number", fields[0].c_str(), reader.where().c_str()));
    if (!parse_whole_number(fields[1], sex_code))
      fail(format(T::lead_field_not_integer, "sex code", fields[1].c_str(), reader.where().c_str()));
    sex.push_back(sex_code);
    for (int j = 0; j < table.M; ++j) {
      bool known = true;
      const int code = file_code_of(fields[2 + j], known);
      // An unfamiliar token does not stop the run. Its code is stored all the same: "3x" enters as
      // genotype 3, "AB" as 0, which is not a scored code.
      if (!known) {
        if (is_scored(code))
          ++notes.prefix_tokens;
        else
          ++notes.unknown_tokens;
      }
      codes.push_back(code);
    }
  }
  if (!have_header) fail(format(T::no_marker_names, ("file " + path).c_str()));
  if (sex.empty()) fail(format(T::no_records, path.c_str()));
  table.N = static_cast<int>(sex.size());
  table.sex.resize(table.N);
  table.file_codes.resize(table.N, table.M);
  for (int i = 0; i < table.N; ++i) {
    table.sex.data[i] = sex[static_cast<std::size_t>(i)];
    for (int j = 0; j < table.M; ++j)
      table.file_codes.row[i][j] = codes[static_cast<std::size_t>(i) * table.M + j];
  }
  table.codes = table.file_codes;
  swap_genotype_codes(table.codes);
  return table;
}

// Exchanges 2 with 3 and 4 with 5, so the file order A B H D C becomes A H B C D. Other values,
// such as -99, stay. The exchange is its own inverse: a second call on the same matrix would bring
// the file codes back.
void swap_genotype_codes(IntMatrix& codes) {
  for (int i = 0; i < codes.rows; ++i)
    for (int j = 0; j < codes.cols; ++j) {
      int& code = codes.row[i][j];
      if (code == 2) code = 3;
      else if (code == 3) code = 2;
      else if (code == 4) code = 5;
      else if (code == 5) code = 4;
    }
}

void classify_markers(const IntMatrix& codes, int population, IntVector& types) {
  types.resize(codes.cols);
  for (int j = 0; j < codes.cols; ++j) {
    int count[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < codes.rows; ++i)
      if (is_scored(codes.row[i][j])) ++count[codes.row[i][j]];
    int type = 0;
    // A single H decides for type 1, whatever else is scored. Columns with only A and B, or only
    // one code other than H, keep type 0.
    if (count[code_h] > 0) type = 1;
    else if (count[code_a] > 0 && count[code_c] > 0) type = 2;
    else if (count[code_b] > 0 && count[code_d] > 0) type = 3;
    // Applies even to a column without scores.
    if (population == backcross) type = 1;
    types.data[j] = type;
  }
}

namespace {

// Segregation test of one marker: true when it is distorted enough to be sex-linked.
bool is_sex_linked(const IntMatrix& codes, const IntVector& sex, int j, int type) {
  if (type == 0) return true;
  float n[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < codes.rows; ++i) {
    const int code = codes.row[i][j];
    if (!is_scored(code)) continue;
    // Dominant markers are tested on individuals of sex code 1 only, the same ones the dominant
    // sex-linked pair rules count.
    if (type != 1 && sex.data[i] != 1) continue;
    n[code] += 1;
  }
  if (type == 1) {
    const float total = n[code_a] + n[code_h] + n[code_b];
    // Without scores the expected counts would be zero divisors; the marker counts as autosomal.
    if (total == 0) return false;
    const float quarter = total / 4, half = total / 2;
    // Chi-square against 1:2:1. Counts A 20, H 20, B 0 expect 10, 20, 10 and give 10 + 0 + 10 =
    // 20, which is over the limit.
    const float chi = (quarter - n[code_a]) * (quarter - n[code_a]) / quarter +
                      (half - n[code_h]) * (half - n[code_h]) / half +
                      (quarter - n[code_b]) * (quarter - n[code_b]) / quarter;
    return chi >= 12.0f;
  }
  const float homozygous = type == 2 ? n[code_a] : n[code_b];
  const float dominant = type == 2 ? n[code_c] : n[code_d];
  const float total = homozygous + dominant;
  if (total == 0) return false;
  const float quarter = total / 4, three_quarters = 3 * total / 4;
  // Chi-square against 1:3. With 20 homozygous and 20 dominant, 10 and 30 are expected: 100/10 +
  // 100/30 is about 13.3, so the marker is sex-linked.
  const float chi = (quarter - homozygous) * (quarter - homozygous) / quarter +
                    (three_quarters - dominant) * (three_quarters - dominant) / three_quarters;
  return chi >= 7.88f;
}

}  // namespace

// Each column lands in exactly one list, in column order. Column k of a result matrix is column
// lists[k] of codes, so the lists are needed to trace a position back to its marker.
int split_sex_linked(const IntMatrix& codes, const IntVector& sex, const IntVector& types,
                     MarkerLists& lists, IntMatrix& autosomal, IntMatrix& sex_linked) {
  lists.autosomal.clear();
  lists.sex_linked.clear();
  for (int j = 0; j < codes.cols; ++j)
    (is_sex_linked(codes, sex, j, types.data[j]) ? lists.sex_linked : lists.autosomal).push_back(j);
  autosomal = select_columns(codes, lists.autosomal);
  sex_linked = select_columns(codes, lists.sex_linked);
  return static_cast<int>(lists.sex_linked.size());
}

// Result columns follow the order of the list; an empty list gives a matrix with no columns.
// Entries must be 0-based and below codes.cols.
IntMatrix select_columns(const IntMatrix& codes, const std::vector<int>& columns) {
  IntMatrix selected(codes.rows, static_cast<int>(columns.size()));
  for (int i = 0; i < codes.rows; ++i)
    for (std::size_t k = 0; k < columns.size(); ++k)
      selected.row[i][k] = codes.row[i][columns[k]];
  return selected;
}

}  // namespace verdane::linkagemap
