/*
 * Turns the parameter file and the coded data file into checked structures and supplies the small
 * output helpers of the generators. The reader stores codes record by record in one flat vector
 * and trait values trait by trait, with the file line of each record kept for messages. Bad input
 * ends the run through fail, so a caller that gets a result has a complete one.
 */
#include "generators/trial/trial_frame/data.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "generators/agronomy/frame/texts.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/language.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::gen {

namespace {
constexpr const char* kParameterFile = "c:\\model1.txt";

[[noreturn]] void bad_line(const LineReader& in, const std::string& problem) {
  fail(problem + " (" + in.where() + ").");
}
}  // namespace

// The integers follow the path line directly, so value i stands on line i + 2; a blank line among
// them is an error, not skipped.
TrialParameters read_trial_parameters(int integers) {
  const std::string path = fixed_path(kParameterFile);
  LineReader in;
  if (!in.open(path)) fail("Can't open the parameter file " + path + ": " + std::strerror(errno));
  TrialParameters p;
  std::string line;
  if (!in.next(line) || is_blank(line)) fail("Parameter file " + path + ", line 1: the data file path is missing.");
  // Trims blanks and tabs at the two ends; those inside the path stay.
  const auto first = line.find_first_not_of(" \t");
  const auto last = line.find_last_not_of(" \t");
  p.data_path = line.substr(first, last - first + 1);
  for (int i = 0; i < integers; ++i) {
    const std::string where = "Parameter file " + path + ", line " + std::to_string(i + 2);
    if (!in.next(line)) fail(where + ": the line is missing.");
    auto fields = split_whitespace(line);
    int value = 0;
    if (fields.size() != 1 || !parse_whole_number(fields[0], value))
      fail(where + ": \"" + line + "\" is not a whole number.");
    p.values.push_back(value);
  }
  return p;
}

// The search starts at 1, which is also the answer for data without records.
int CodedData::largest(int j) const {
  int best = 1;
  for (int r = 0; r < records(); ++r) best = std::max(best, code(r, j));
  return best;
}

CodeLevels column_levels(const CodedData& data, int j) {
  std::vector<int> codes;
  codes.reserve(static_cast<std::size_t>(data.records()));
  for (int r = 0; r < data.records(); ++r) codes.push_back(data.code(r, j));
  return CodeLevels(std::move(codes));
}

std::string record_place(const CodedData& data, int record) {
  return "file " + data.path + ", line " + std::to_string(data.lines[static_cast<std::size_t>(record)]);
}

// The probe is closed again on return. The errno test must directly follow the failed open, before
// another call can change it.
bool data_file_exists(const std::string& path) {
  LineReader probe;
  if (probe.open(path)) return true;
  // A file that exists but can't be read holds someone's data: it is never replaced by a template.
  if (errno != ENOENT) fail("Can't open data file " + path + ": " + std::strerror(errno));
  return false;
}

CodedData read_coded_data(const std::string& path, int design, const char* const* column_names) {
  LineReader in;
  if (!in.open(path)) fail("Can't open data file " + path + ": " + std::strerror(errno));
  CodedData data;
  data.path = path;
  data.design = design;
  std::string line;
  bool have_header = false;
  while (!have_header && in.next(line)) {
    if (is_blank(line)) continue;
    data.names = split_whitespace(line);
    // A header with exactly the design columns passes and gives zero traits, which the trial
    // generator takes as a simulation set-up.
    if (static_cast<int>(data.names.size()) < design)
      bad_line(in, "The header line names " + std::to_string(data.names.size()) + " columns; a record starts with " +
                       std::to_string(design) + " design columns");
    if (holds_numbers_only(data.names)) bad_line(in, kHeaderMissing);
    have_header = true;
  }
  if (!have_header) fail("Data file " + path + " holds no header line and no record.");
  data.traits = static_cast<int>(data.names.size()) - design;
  data.values.resize(static_cast<std::size_t>(data.traits));
  // One running check per trait: add takes each value as it is read, and fit_float gives the
  // verdict after the last record.
  std::vector<TraitSquares> squares(static_cast<std::size_t>(data.traits));
  const std::size_t fields_wanted = data.names.size();
  while (in.next(line)) {
    if (is_blank(line)) continue;
    auto fields = split_whitespace(line);
    if (fields.size() != fields_wanted)
      bad_line(in, "A record has " + std::to_string(fields.size()) + " fields where the header names " +
                       std::to_string(fields_wanted));
    // Codes are appended in column order for each record, which keeps code j of record r at r *
    // design + j.
    for (int j = 0; j < design; ++j) {
      int value = 0;
      if (!parse_whole_number(fields[j], value))
        bad_line(in, std::string(column_names[j]) + " code \"" + fields[j] + "\" is not a whole number");
      if (value <= 0) bad_line(in, std::string(column_names[j]) + " code " + std::to_string(value) + " is not positive");
      data.codes.push_back(value);
    }
    for (int t = 0; t < data.traits; ++t) {
      double value = 0;
      const std::string& text = fields[design + t];
      // The two error cases need no break because bad_line does not return. Field numbers count
      // from 1 over the whole record: with 5 design columns the first trait is field 6.
      switch (read_trait_value(text.c_str(), value)) {
        case TraitValueReading::number: break;
        case TraitValueReading::not_a_number: bad_line(in, "Trait value \"" + text + "\" is not a number");
        case TraitValueReading::too_large:
          bad_line(in, "Trait value \"" + text + "\" of field " + std::to_string(design + t + 1) + " " +
                           kTraitValueTooLarge);
      }
      data.values[t].push_back(squares[static_cast<std::size_t>(t)].add(value));
    }
    // Keeps the record count well inside int, the type that records() returns.
    if (data.lines.size() >= static_cast<std::size_t>(INT_MAX) / 2) bad_line(in, "Too many records for a design file");
    data.lines.push_back(in.line_number());
  }
  if (data.lines.empty()) fail("Data file " + path + " holds no record.");
  for (int t = 0; t < data.traits; ++t)
    if (!squares[static_cast<std::size_t>(t)].fit_float())
      fail(trait_scale_refusal(path, data.names[static_cast<std::size_t>(design + t)]));
  return data;
}

// Half the physical memory is the limit. When the size is unknown (0), 4 GB is assumed, so designs
// estimated above 2 GB are refused.
void refuse_oversized_design(const std::string& data_path, long double bytes, const std::string& what) {
  const unsigned long long physical = physical_memory_bytes();
  const long double memory = physical > 0 ? static_cast<long double>(physical) : 4.0L * (1LL << 30);
  if (bytes <= memory / 2) return;
  char size[64];
  std::snprintf(size, sizeof size, "%.0Lf MB", bytes / (1024.0L * 1024.0L));
  fail("Data file " + data_path + ": " + what + " would need about " + size +
       ", more than this machine can hold; the design is not written.");
}

void append_value(std::string& text, long long value) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%lld,", value);
  text.append(buffer, static_cast<std::size_t>(n));
}

// Returns only with the file open. The system's reason is printed first, since both exits take
// just the fixed message.
void open_output(OutputFile& out, const std::string& path, bool binary, const char* message, bool short_exit) {
  if (out.open(path, binary)) return;
  std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
  if (short_exit) fatal_exit(message);
  fatal_error_exit(message);
}

void print_completed(int language, const std::string& path) {
  std::string closing(tr(texts::completed_results, language));
  // The name is put in by replacement, not through printf, so a percent sign in a file name is
  // printed as it stands.
  const auto at = closing.find("%s");
  if (at != std::string::npos) closing.replace(at, 2, file_name_of(path));
  std::fputs(closing.c_str(), stderr);
  texts::end_closing_line(closing);
}

}  // namespace verdane::gen
