/*
 * Writes and checks the small text identifications kept beside hand-over files and conditional
 * data files, which let a program tell whether such a file fits the present run. Digests come from
 * one running hash, fed with raw bytes or with the fields of a text file. A writer stores "key:
 * value" lines under a heading; a checker compares them one after another with the expected
 * identity and returns the first difference as a sentence, or an empty string when all agree.
 * Stopping the program is left to the caller. A separate search finds values in a row file that
 * exceed a limit.
 */
#include "analyses/common/handover.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::analysis {

namespace {

// Compared with the whole first line, so any change of the wording makes identifications already
// on disk count as absent.
constexpr const char* kHeading = "Verdane hand-over identification";

// The ": " belongs to the prefix, so "trait 1" does not match the line "trait 10: ...". A missing
// key and an empty value both give an empty string.
std::string line_value(const std::vector<std::string>& lines, const std::string& key) {
  const std::string prefix = key + ": ";
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

}  // namespace

// The state carries over between calls, so data added in pieces gives the same digest as in one
// call. With 0 bytes the pointer is never read, which lets values_fingerprint pass nullptr.
void Fingerprint::add(const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    hash_ ^= p[i];
    hash_ *= 1099511628211ULL;
  }
}

std::string Fingerprint::hex() const {
  // Room for 16 hexadecimal digits, padded with zeros, and the closing NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
  return text;
}

std::string fingerprint(const void* data, std::size_t bytes) {
  Fingerprint f;
  f.add(data, bytes);
  return f.hex();
}

// Spacing and blank lines do not count, but the division into fields does: "ab c" and "a bc"
// differ. An empty result means that there was no path or the file did not open; a file without
// fields still gives a digest.
std::string text_fields_fingerprint(const std::string& path) {
  LineReader reader;
  if (path.empty() || !reader.open(path)) return {};
  Fingerprint f;
  std::string line;
  while (reader.next(line)) {
    const std::vector<std::string> fields = split_whitespace(line);
    if (fields.empty()) continue;
    // Each field ends with a NUL and each line with a newline, neither of which a field holds.
    for (const std::string& field : fields) f.add(field.c_str(), field.size() + 1);
    f.add("\n", 1);
  }
  return f.hex();
}

// The digest covers the text that design_file_text makes from the design in memory, so the path of
// the design file has no part in it.
std::string design_fingerprint(const DesignFile& design) {
  const std::string text = design_file_text(design);
  return fingerprint(text.data(), text.size());
}

// Element 0 is unused and left out. The digest is over the bytes of the floats, so 0 and -0 count
// as different values.
std::string values_fingerprint(const std::vector<float>& values_from_1) {
  if (values_from_1.size() < 2) return fingerprint(nullptr, 0);
  return fingerprint(values_from_1.data() + 1, (values_from_1.size() - 1) * sizeof(float));
}

std::string identity_path(const std::string& handover) { return with_suffix(handover, ".id"); }

// The error code is dropped on purpose, since there may be no identification to remove.
void forget_identity(const std::string& handover) {
  std::error_code ignored;
  std::filesystem::remove(identity_path(handover), ignored);
}

// Each value must fit on one line: line_value returns only what stands before the line break.
void write_identity(const std::string& handover, const HandoverIdentity& identity) {
  std::string text = std::string(kHeading) + "\n";
  text += "content: " + identity.content + "\n";
  text += "design: " + identity.design + "\n";
  text += "jackknife: " + identity.jackknife + "\n";
  text += "traits: " + std::to_string(identity.traits.size()) + "\n";
  for (std::size_t t = 0; t < identity.traits.size(); ++t)
    text += "trait " + std::to_string(t + 1) + ": " + identity.traits[t] + "\n";
  write_text_file(identity_path(handover), text);
  // The records belong to a run that ends well: should the program fail after this (its report
  // cannot be written, say), the file and its identification go with it.
  track_partial_output(handover);
  track_partial_output(identity_path(handover));
}

std::string identity_mismatch(const std::string& handover, const HandoverIdentity& expected) {
  const std::string path = identity_path(handover);
  std::vector<std::string> lines;
  if (!read_lines(path, lines) || lines.empty() || lines[0] != kHeading)
    return "it has no identification " + path + " telling what it was written for";
  const std::string content = line_value(lines, "content");
  if (content != expected.content) return "it holds " + content + ", not " + expected.content;
  if (line_value(lines, "design") != expected.design) return "it was written for another design";
  const std::string jackknife = line_value(lines, "jackknife");
  if (jackknife != expected.jackknife)
    return "it was written for the jackknife over " + jackknife + ", not over " + expected.jackknife;
  const std::string traits = line_value(lines, "traits");
  // The count is compared before the values because the loop below runs over the expected traits
  // only. Without this test a file with additional traits would pass.
  if (traits != std::to_string(expected.traits.size()))
    return "it was written for " + traits + " traits, not " + std::to_string(expected.traits.size());
  for (std::size_t t = 0; t < expected.traits.size(); ++t)
    if (line_value(lines, "trait " + std::to_string(t + 1)) != expected.traits[t])
      return "it was written for other values of trait " + std::to_string(t + 1);
  return {};
}

namespace {

// Both kinds of identification use the suffix .id. The different headings make each checker refuse
// the other kind.
constexpr const char* kConditionalHeading = "Verdane conditional data identification 1";

// Pairs taken from a header were split at white space and hold none themselves, so a single space
// separates them without ambiguity.
std::string join_pairs(const std::vector<std::string>& pairs) {
  std::string text;
  for (const std::string& p : pairs) text += (text.empty() ? "" : " ") + p;
  return text;
}

}  // namespace

std::string records_fingerprint(const std::vector<std::vector<int>>& codes) {
  std::vector<std::int32_t> flat;
  for (const std::vector<int>& record : codes) {
    // The length goes in front of each record so that its limits count. Records {1,2},{3} become 2
    // 1 2 1 3, while {1},{2,3} become 1 1 2 2 3.
    flat.push_back(static_cast<std::int32_t>(record.size()));
    for (int c : record) flat.push_back(static_cast<std::int32_t>(c));
  }
  return fingerprint(flat.data(), flat.size() * sizeof(std::int32_t));
}

// Builds names such as "cdn_diallel_step". The result is compared letter by letter with the stored
// program line, so a new format would reject existing conditional files.
std::string conditional_writer(std::string_view family, std::string_view kind) {
  return "cdn_" + std::string(family) + "_" + std::string(kind);
}

// Code 4 without covariances gives "model code 4, without covariance components". This text too is
// stored and later compared as a whole.
std::string conditional_model(int model_code, bool covariances) {
  return "model code " + std::to_string(model_code) + (covariances ? ", with" : ", without") +
         " covariance components";
}

// The first non-blank line is the header and the others are records. Nothing is refused here: a
// file that does not open gives an empty result, and a field that is not a whole number ends the
// codes of its record, which then tells through the records digest.
ConditionalRecords read_conditional_records(const std::string& file, int D) {
  ConditionalRecords records;
  LineReader reader;
  if (!reader.open(file)) return records;
  std::string line;
  while (reader.next(line)) {
    const std::vector<std::string> fields = split_whitespace(line);
    if (fields.empty()) continue;
    if (records.header.empty()) {
      records.header = fields;
      continue;
    }
    std::vector<int> codes;
    for (int c = 0; c < D && c < static_cast<int>(fields.size()); ++c) {
      int code = 0;
      if (!parse_whole_number(fields[static_cast<std::size_t>(c)], code)) break;
      codes.push_back(code);
    }
    records.codes.push_back(std::move(codes));
  }
  return records;
}

// The file is read twice, once for header and codes and once for the digest of its fields. source
// is left empty, because it depends on another file.
ConditionalIdentity expected_conditional_identity(const std::string& file, const DesignFile& design,
                                                  std::string_view family, std::string_view kind,
                                                  const std::string& model) {
  const int D = design.design_columns;
  const ConditionalRecords records = read_conditional_records(file, D);
  ConditionalIdentity expected;
  expected.family = std::string(family);
  expected.kind = std::string(kind);
  expected.program = conditional_writer(family, kind);
  expected.model = model;
  expected.design = design_fingerprint(design);
  expected.records = records_fingerprint(records.codes);
  // With D = 3 and six header names, header[3] is the first trait and header[4] and header[5] are
  // the pairs. A header of D names or fewer leaves both empty.
  if (static_cast<int>(records.header.size()) > D) expected.first = records.header[static_cast<std::size_t>(D)];
  for (std::size_t c = static_cast<std::size_t>(D) + 1; c < records.header.size(); ++c)
    expected.pairs.push_back(records.header[c]);
  expected.values = text_fields_fingerprint(file);
  return expected;
}

// A field left empty still gets its line, but the checkers treat an empty program, model, values
// or source as missing and refuse the file.
void write_conditional_identity(const std::string& file, const ConditionalIdentity& identity) {
  std::string text = std::string(kConditionalHeading) + "\n";
  text += "family: " + identity.family + "\n";
  text += "kind: " + identity.kind + "\n";
  text += "program: " + identity.program + "\n";
  text += "model: " + identity.model + "\n";
  text += "design: " + identity.design + "\n";
  text += "records: " + identity.records + "\n";
  text += "first: " + identity.first + "\n";
  text += "pairs: " + join_pairs(identity.pairs) + "\n";
  text += "values: " + identity.values + "\n";
  text += "source: " + identity.source + "\n";
  write_text_file(identity_path(file), text);
}

// The checks run from the general to the particular, so the message names the broadest difference.
// The last one can quote program because it has already been found equal to the expected name.
std::string conditional_identity_mismatch(const std::string& file, const ConditionalIdentity& expected) {
  const std::string path = identity_path(file);
  std::vector<std::string> lines;
  if (!read_lines(path, lines) || lines.empty() || lines[0] != kConditionalHeading)
    return "it has no identification " + path + " telling what it was written for";
  const std::string family = line_value(lines, "family");
  if (family != expected.family) return "it holds conditional data of " + family + " data, not of " + expected.family + " data";
  const std::string kind = line_value(lines, "kind");
  if (kind != expected.kind) return "it holds conditional data of the " + kind + " kind, not of the " + expected.kind + " kind";
  // Older identifications name neither the program nor the model: nothing vouches for them.
  const std::string program = line_value(lines, "program");
  if (program.empty()) return "its identification " + path + " does not name the program that made it";
  if (program != expected.program) return "it was made by " + program + ", not by " + expected.program;
  const std::string model = line_value(lines, "model");
  if (model.empty()) return "its identification " + path + " does not name the model it was made under";
  if (model != expected.model) return "it was made under " + model + ", not under " + expected.model;
  if (line_value(lines, "design") != expected.design) return "it was made with another design file";
  if (line_value(lines, "records") != expected.records)
    return "its records are not the ones it was written with, in the same order";
  if (line_value(lines, "first") != expected.first || line_value(lines, "pairs") != join_pairs(expected.pairs))
    return "its trait columns are not the ones it was written with";
  // The same records and columns with other values: edited, or another chain's file in its place.
  const std::string values = line_value(lines, "values");
  if (values.empty()) return "its identification " + path + " holds no digest of the values it was written with";
  if (values != expected.values)
    return "its values are not the ones " + program + " wrote (the file was edited or replaced by another)";
  return {};
}

std::string conditional_source_mismatch(const std::string& file, const std::string& source_path) {
  const std::string path = identity_path(file);
  std::vector<std::string> lines;
  if (!read_lines(path, lines) || lines.empty() || lines[0] != kConditionalHeading)
    return "it has no identification " + path + " telling what it was written for";
  const std::string source = line_value(lines, "source");
  if (source.empty()) return "its identification " + path + " holds no digest of the data it was made from";
  if (source_path.empty()) return "line 1 of the parameter file names no data file that it was made from";
  const std::string now = text_fields_fingerprint(source_path);
  // A file that opens gives 16 digits even when it holds no fields, so an empty digest here can
  // only mean that the source could not be opened.
  if (now.empty()) return "the data file " + source_path + " that it was made from cannot be read";
  if (now != source) return "it was made from other data than those of " + source_path;
  return {};
}

// The whole name is compared, including its case, so a name with a directory in front does not
// match. Any other name gets FLT_MAX, which leaves only nan and infinite values to be found.
float handover_value_limit(const std::string& name) {
  for (const char* setup : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "matrix.uq3", "matrix.uq4"})
    if (name == setup) return kSetupValueLimit;
  return FLT_MAX;
}

// Returns the position of the value counted in floats from 0, not in bytes, or -1 when all are
// within the limit. Bytes after the last full group of four are not looked at.
std::int64_t first_value_outside(FloatRowFile& file, float limit) {
  const std::int64_t count = file.size_in_bytes() / 4;
  std::vector<float> chunk(65536);
  for (std::int64_t start = 0; start < count; start += static_cast<std::int64_t>(chunk.size())) {
    // The last chunk is cut to what remains: of 70000 values the second chunk reads 4464, and a
    // bad value at its index 10 is reported as 65546.
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count - start, static_cast<std::int64_t>(chunk.size())));
    file.read_at(start * 4, chunk.data(), n);
    // nan needs the isfinite test, because a comparison of nan with the limit is false and would
    // let it through.
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isfinite(chunk[i]) || std::fabs(chunk[i]) > limit) return start + static_cast<std::int64_t>(i);
  }
  return -1;
}

}  // namespace verdane::analysis
