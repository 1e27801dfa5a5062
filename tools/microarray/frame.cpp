/*
 * Turns the run's parameter file and the microarray data file into the in-memory design, the level
 * codes and the working files that hold values and replication numbers. The parameters pick one of
 * four designs, whose name columns then tell the reader which data fields to code as levels.
 * Codes, values and replication numbers share one record index, so a record is either rejected
 * before anything is stored or stored in all of them. Fitting the design afterwards uses those
 * codes, and may drop the dye column or the array effect and rewrite the name file.
 */
#include "tools/microarray/frame.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "analyses/common/data_checks.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tools/microarray/texts.h"

namespace verdane::microarray {

namespace {

// The whole text must be consumed, so "12x" and "2.0" are refused. errno is cleared first because
// strtol sets it on overflow but never resets it.
bool parse_int(const std::string& text, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

// A value must also fit in a float: 1e39 is finite as a double but is refused. Infinities and NaN
// fail the same tests, while errno is not consulted, so a value that underflows is accepted as
// strtod returns it.
bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

}  // namespace

MicroarrayParameters read_parameters(const std::string& path) {
  LineReader reader;
  if (!reader.open(path)) fail(std::string(texts::cant_open) + path);
  // The first non-blank line is the data path, read whole (it may hold blanks); the values follow.
  std::vector<std::string> tokens;
  std::string line;
  // An empty token list means the path has not been read yet. Values found behind the path on its
  // own line are queued before those of later lines, which keeps the file order.
  while (reader.next(line)) {
    if (tokens.empty()) {
      if (is_blank(line)) continue;
      std::vector<std::string> values;
      tokens.push_back(path_at_line_head(line, values));
      for (auto& value : values) tokens.push_back(std::move(value));
      continue;
    }
    for (auto& token : split_whitespace(line)) tokens.push_back(std::move(token));
  }

  static const char* const field_names[9] = {"the data path", "factors", "array effect",
                                             "dye-swap", "replication", "jackknife kind",
                                             "jackknife number", "single-gene level",
                                             "interaction level"};
  // The token count is also the index of the first absent value: with five tokens the message
  // names field 5, "jackknife kind". Tokens beyond the ninth are ignored.
  if (tokens.size() < 9)
    fail(std::string(texts::parameter_file) + path + std::string(texts::parameter_missing) +
         field_names[tokens.size()]);
  auto bad = [&](int field) {
    fail(std::string(texts::parameter_file) + path + std::string(texts::parameter_bad) + field_names[field] +
         ": " + tokens[field]);
  };
  MicroarrayParameters p;
  p.data_path = fixed_path(tokens[0]);
  // The order must match tokens 1 to 6 and the field names above, since all three are indexed
  // together.
  int* ints[6] = {&p.factors, &p.array_effect, &p.dye_swap, &p.replication, &p.jackknife_kind,
                  &p.jackknife_number};
  for (int i = 0; i < 6; ++i) {
    long value = 0;
    if (!parse_int(tokens[1 + i], value)) bad(1 + i);
    const bool one_or_two = i < 5;
    // The first five integers are switches that take 1 or 2; the sixth, the jackknife number, may
    // be anything from 1 to the largest int, so the narrowing cast loses nothing.
    if (one_or_two ? (value != 1 && value != 2) : (value < 1 || value > std::numeric_limits<int>::max())) bad(1 + i);
    *ints[i] = static_cast<int>(value);
  }
  float* levels[2] = {&p.single_gene_level, &p.interaction_level};
  for (int i = 0; i < 2; ++i) {
    double value = 0;
    if (!parse_number(tokens[7 + i], value) || value < 0 || value > 1) bad(7 + i);
    *levels[i] = static_cast<float>(value);
  }
  // Deleting by replication needs a replicated experiment, a rule between two values that the
  // range checks above cannot see.
  if (p.replication == 2 && p.jackknife_kind == 2) fail(texts::no_replication);
  return p;
}

void refuse_own_files(const std::string& data_path) {
  const std::string own[] = {std::string(texts::name_file),
                             std::string(texts::tprob_file),
                             std::string(texts::trait_file),
                             std::string(texts::rep_file),
                             std::string(texts::level_file),
                             sibling(data_path, texts::main_report_extension),
                             sibling(data_path, texts::effects_table_extension)};
  // Equal names are caught without touching the disk; equivalent() also catches another spelling
  // of or a link to the same file. When it fails, as for an output that does not exist yet, it
  // returns false and the name passes.
  for (const auto& name : own) {
    std::error_code ignored;
    if (name == data_path || std::filesystem::equivalent(name, data_path, ignored))
      fail(std::string(texts::own_file_head) + data_path + std::string(texts::own_file_tail) + " (" + name + ")");
  }
}

Design design_for(const MicroarrayParameters& parameters) {
  Design d;
  const bool dye = parameters.dye_swap == 1;
  // The number has to be set before two_factors() is called below, which reads it.
  d.number = parameters.factors == 1 ? (dye ? 2 : 1) : (dye ? 4 : 3);
  d.columns = {Column::array, Column::f1};
  d.name_columns = {1, 2, 3};
  if (d.two_factors()) {
    d.columns.push_back(Column::f2);
    d.columns.push_back(Column::f1xf2);
    d.name_columns.push_back(4);
  }
  if (dye) {
    d.columns.push_back(Column::dye);
    d.name_columns.push_back(5);
  }
  d.array_effect = parameters.array_effect == 1;
  const int k = static_cast<int>(d.columns.size());
  // The residual adds one component, and without an array effect the array column gives one up.
  // Two factors with dye have five columns, so m is 6 with the array effect and 5 without.
  d.m = d.array_effect ? k + 1 : k;
  return d;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  auto separator = [](char c) { return c == '\t' || c == ' ' || c == ',' || c == ':' || c == ';'; };
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

MicroarrayData read_design(const MicroarrayParameters& parameters, const Design& design) {
  const std::string& path = parameters.data_path;
  LineReader reader;
  if (!reader.open(path)) fail(std::string(texts::cant_open) + path);
  MicroarrayData data;
  std::string line;
  reader.next(line);
  data.header = split_fields(line);
  // The replication and expression columns of a record hold numbers (the design columns may hold
  // names): a first line whose fields there read as numbers is a record.
  const bool record = data.header.size() >= 7 ? holds_numbers_only({data.header[5], data.header[6]})
                                               : holds_numbers_only(data.header);
  if (record) fail(std::string(kHeaderMissing) + " (" + reader.where() + ").");
  // Name columns are ascending, so the last is the highest. The header must reach it because the
  // name file takes its titles from there: design 2 names columns 1, 2, 3 and 5 and so needs five
  // header fields.
  const int highest = design.name_columns.back();
  if (static_cast<int>(data.header.size()) < highest)
    fail(reader.where() + std::string(texts::short_header) + std::to_string(highest) + ")");

  const std::size_t k = design.name_columns.size();
  data.names.resize(k);
  data.codes.resize(k);
  std::vector<std::unordered_map<std::string, int>> index(k);
  data.trait = std::make_unique<WorkFile>(std::string(texts::trait_file), static_cast<int>(sizeof(double)));
  data.rep = std::make_unique<WorkFile>(std::string(texts::rep_file));
  std::string first_not_number;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    auto fields = split_whitespace(line);
    if (fields.size() != 7)
      fail(reader.where() + std::string(texts::short_record) + std::to_string(fields.size()));
    // Missing values are matched as text, so "99999" without the decimals is kept as a number.
    // Skipping here, before the coding, keeps a name that occurs only in such records from
    // becoming a level.
    if (fields[0] == "EMPTY" || fields[6] == "." || fields[6] == "99999.000") continue;
    double value = 0;
    if (!parse_number(fields[6], value)) {
      if (data.not_numbers++ == 0) first_not_number = reader.where();
      continue;
    }
    long replication = 0;
    if (!parse_int(fields[5], replication) || replication < 1 || replication > 2147483647L) {
      if (parameters.jackknife_kind == 2) fail(reader.where() + std::string(texts::bad_replication) + fields[5]);
      replication = 0;  // never read with the jackknife by array
    }
    for (std::size_t c = 0; c < k; ++c) {
      const std::string& name = fields[design.name_columns[c] - 1];
      // Levels are numbered from 1 in order of first appearance: genes A, B, A get codes 1, 2, 1.
      // The map finds the code again, and the names list gives the name back at code - 1.
      auto [it, added] = index[c].try_emplace(name, static_cast<int>(data.names[c].size()) + 1);
      if (added) data.names[c].push_back(name);
      data.codes[c].push_back(it->second);
    }
    const std::size_t gene = static_cast<std::size_t>(data.codes[0].back()) - 1;
    if (gene >= data.gene_steps.size()) data.gene_steps.resize(gene + 1, 0.0);
    const double step = std::sqrt(analysis::decimal_rounding_squared(fields[6].c_str()));
    double& finest = data.gene_steps[gene];
    // Zero means that no step has been recorded for the gene, so it has to be tested apart; as a
    // plain minimum it would never be replaced.
    if (step > 0.0 && (finest == 0.0 || step < finest)) finest = step;
    const std::int32_t rep = static_cast<std::int32_t>(replication);
    data.trait->append(&value, 1);
    data.rep->append(&rep, 1);
    ++data.records;
  }
  if (data.records == 0) fail(path + std::string(texts::no_record));
  if (data.not_numbers > 0)
    std::fprintf(stderr, "%.*s%ld%.*s%s)\n", static_cast<int>(texts::not_number_warning_head.size()),
                 texts::not_number_warning_head.data(), data.not_numbers,
                 static_cast<int>(texts::not_number_warning_tail.size()), texts::not_number_warning_tail.data(),
                 first_not_number.c_str());
  write_name_file(data, design, std::string(texts::name_file));
  return data;
}

void fit_design_to_data(MicroarrayParameters& parameters, Design& design, MicroarrayData& data) {
  std::vector<std::string> notes = design.notes;
  // The dye, when the design has it, is the last name column, so removing it leaves the positions
  // of the others unchanged.
  if (design.dye_swap() && data.level_count(static_cast<int>(data.names.size()) - 1) == 1) {
    notes.push_back(std::string(texts::one_dye_head) + data.names.back().front() + std::string(texts::one_dye_tail));
    data.names.pop_back();
    data.codes.pop_back();
    parameters.dye_swap = 2;
  }
  if (design.array_effect) {
    std::unordered_set<long long> seen;
    const long long arrays = data.level_count(1);
    bool one_per_array = true;
    // Array codes run from 1 to the array count, so each gene and array pair gets its own key:
    // with 3 arrays, gene 1 on array 3 gives 6 and gene 2 on array 1 gives 7. The first repeated
    // pair ends the search and keeps the array effect.
    for (long r = 0; r < data.records && one_per_array; ++r)
      one_per_array = seen.insert(static_cast<long long>(data.codes[0][r]) * arrays + data.codes[1][r]).second;
    if (one_per_array) {
      notes.push_back(std::string(texts::one_value_per_array));
      parameters.array_effect = 2;
    }
  }
  if (notes.size() == design.notes.size()) return;
  // The rebuilt design starts without notes, which is why they were gathered in a copy. It must be
  // in place before the name file is written, since titles are looked up through its name columns
  // in step with the data's names.
  design = design_for(parameters);
  design.notes = std::move(notes);
  write_name_file(data, design, std::string(texts::name_file));
}

void write_name_file(const MicroarrayData& data, const Design& design, const std::string& path) {
  OutputFile out;
  if (!out.open(path)) fail("Can't open name.txt");
  for (std::size_t c = 0; c < data.names.size(); ++c) {
    out.write(data.header[design.name_columns[c] - 1]);
    out.write("(");
    out.write(std::to_string(data.names[c].size()));
    out.write(c == 0 ? "):\n" : "): \n");
    for (const auto& name : data.names[c]) out.write(name + " ");
    // The last names line ends with a newline in design 1 only; the other designs leave it open.
    if (design.number == 1 || c + 1 < data.names.size()) out.write("\n");
  }
  out.commit();
}

}  // namespace verdane::microarray
