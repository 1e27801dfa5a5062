/*
 * Brings trait data into an analysis run from two sources: the text data file, whose values are
 * kept both as floats and as doubles, and the binary trait file of float rows. One path reads the
 * text, compares its record codes with the design, checks conditional data against its
 * identification and tests the scale of each trait. The other reads the binary rows back and
 * recovers the doubles from the text where both agree. Float rows count records from 1, double
 * rows from 0. Code after a fail_text call relies on that call not returning.
 */
#include "analyses/common/data_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "analyses/common/conditional_data.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/common/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::analysis {

DataColumns read_data_columns(const std::string& data_path, const std::string& design_path, int D, int N, int T,
                              int language, bool values) {
  LineReader reader;
  if (!reader.open(data_path)) fail_text(language, texts::cannot_open_data);
  std::string line;
  std::vector<std::string> header;
  // Blank lines before the header are skipped. A file without any text leaves header empty, and
  // the counts tested below then refuse it.
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    header = split_whitespace(line);
    break;
  }
  // A conditional data file holds the columns of the pairs its program kept, which may be fewer
  // than the design's traits: its own header gives the count, and every record must match it.
  const bool conditional = is_conditional_file(data_path);
  if (conditional) {
    // At least one name must follow the design columns, so T is 1 or more after the subtraction.
    // With D = 5 and a header of 8 names, T becomes 3 whatever the caller passed.
    if (static_cast<int>(header.size()) <= D)
      fail_text(language, texts::trait_names_missing, data_path.c_str(), static_cast<int>(header.size()), D + 1);
    T = static_cast<int>(header.size()) - D;
  }
  // An ordinary header may hold more than D + T names: the extra ones are not copied into names. A
  // header with fewer is refused before the iterators below could run past its end.
  if (static_cast<int>(header.size()) < D + T)
    fail_text(language, texts::trait_names_missing, data_path.c_str(), static_cast<int>(header.size()), D + T);
  DataColumns data;
  data.names.assign(header.begin() + D, header.begin() + D + T);
  // Without values nothing after the header is read, so the records stay unchecked here and
  // traits, exact, rounding and codes come back empty.
  if (!values) return data;
  // Record 1 goes to traits[t][1] but to exact[t][0]. Element 0 of the float rows stays 0.
  data.traits.assign(static_cast<std::size_t>(T), std::vector<float>(static_cast<std::size_t>(N) + 1, 0.0f));
  data.exact.assign(static_cast<std::size_t>(T), std::vector<double>(static_cast<std::size_t>(N), 0.0));
  data.rounding.assign(static_cast<std::size_t>(T), 0.0);
  // plain[t] drops to 0 at the first value of trait t whose rounding is 0. The flag is needed
  // because later values go on refining data.rounding[t]; after the loop it puts the whole trait
  // back to 0.
  std::vector<char> plain(static_cast<std::size_t>(T), 1);
  data.codes.reserve(static_cast<std::size_t>(N));
  int record = 0;
  // The count is tested before a line is fetched, so after record N the next line is still unread
  // and is left for the search for extra records below.
  while (record < N && reader.next(line)) {
    if (is_blank(line)) continue;
    const std::vector<std::string> fields = split_whitespace(line);
    ++record;
    // The design columns: whole numbers, to be compared with the design file.
    RecordCodes rec;
    rec.line = reader.line_number();
    // A record with fewer than D fields passes this loop with fewer codes. It is refused
    // afterwards, when its trait fields turn out to be missing.
    for (int i = 0; i < D && i < static_cast<int>(fields.size()); ++i) {
      int code = 0;
      if (!parse_whole_number(fields[static_cast<std::size_t>(i)], code))
        fail_text(language, texts::data_codes_bad, data_path.c_str(), reader.line_number(),
                  fields[static_cast<std::size_t>(i)].c_str(), i + 1);
      rec.codes.push_back(code);
    }
    data.codes.push_back(std::move(rec));
    // A conditional record must have exactly D + T fields. For other data a surplus is refused by
    // the next test, while a shortage is left to the trait loop, which can name the position of
    // the first missing field.
    if (conditional && static_cast<int>(fields.size()) != D + T)
      fail_text(language, texts::record_fields, data_path.c_str(), reader.line_number(),
                static_cast<int>(fields.size()), D + T);
    if (static_cast<int>(fields.size()) > D + T)
      fail_text(language, texts::data_fields_count, data_path.c_str(), reader.line_number(),
                static_cast<int>(fields.size()), design_path.c_str(), D + T);
    for (int t = 0; t < T; ++t) {
      const int field = D + t;
      if (field >= static_cast<int>(fields.size()))
        fail_text(language, texts::trait_value_bad, data_path.c_str(), reader.line_number(), field + 1, "");
      const char* text = fields[static_cast<std::size_t>(field)].c_str();
      double v = 0.0;
      // nan and inf would pass into every estimate; a value that no trait can hold is refused where it
      // stands, and the scale of the trait is a rule of all its values (squares_fit_float).
      switch (read_trait_value(text, v)) {
        // Only this case goes on to the stores below. The other two have no break and depend on
        // fail_text ending the program.
        case TraitValueReading::number: break;
        case TraitValueReading::not_a_number:
          fail_text(language, texts::trait_value_bad, data_path.c_str(), reader.line_number(), field + 1, text);
        case TraitValueReading::too_large:
          fail_text(language, texts::trait_value_too_large, data_path.c_str(), reader.line_number(), field + 1, text);
      }
      data.traits[static_cast<std::size_t>(t)][static_cast<std::size_t>(record)] = trait_float(v);
      data.exact[static_cast<std::size_t>(t)][static_cast<std::size_t>(record) - 1] = v;
      const double rounding = decimal_rounding_squared(text);
      if (rounding == 0.0) plain[static_cast<std::size_t>(t)] = 0;
      double& finest = data.rounding[static_cast<std::size_t>(t)];
      finest = finer_step(finest, rounding);
    }
  }
  // record counts the records read, so record + 1 is the first one missing: with N = 40 and 37
  // records in the file, the message names record 38.
  if (record < N) fail_text(language, texts::trait_data_missing, data_path.c_str(), record + 1, N);
  for (int t = 0; t < T; ++t)
    if (!plain[static_cast<std::size_t>(t)]) data.rounding[static_cast<std::size_t>(t)] = 0.0;
  // Blank lines may follow record N, but the first line with any text stops the program, since the
  // design has no record for it.
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    fail_text(language, texts::trait_data_extra, data_path.c_str(), reader.line_number(), N, design_path.c_str());
  }
  return data;
}

// Collects the codes of every non-blank line after the header and derives the cells from them.
// Nothing here stops the program: a file that does not open, a design field that is not a whole
// number or a wrong number of records gives an empty result. Trait fields are not looked at.
std::vector<int> fixed_cells_of(const std::string& data_path, int D, int N) {
  LineReader reader;
  if (!reader.open(data_path)) return {};
  std::string line;
  bool header = true;
  std::vector<RecordCodes> codes;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string> fields = split_whitespace(line);
    RecordCodes rec;
    for (int i = 0; i < D && i < static_cast<int>(fields.size()); ++i) {
      int code = 0;
      if (!parse_whole_number(fields[static_cast<std::size_t>(i)], code)) return {};
      rec.codes.push_back(code);
    }
    codes.push_back(std::move(rec));
  }
  // Records that do not match the design in number tell nothing of its cells.
  if (static_cast<int>(codes.size()) != N) return {};
  return environment_block_codes(codes);
}

void check_data_records(int language, const DesignFile& design, const std::vector<RecordCodes>& records,
                        const std::string& data_path, const std::string& design_path) {
  // Records reordered, edited or exchanged after the generator ran would be analysed with the
  // design of other records: every estimate would change without a word.
  if (const std::string problem = records_mismatch(design, records); !problem.empty())
    fail_text(language, texts::data_design_mismatch, data_path.c_str(), problem.c_str(), design_path.c_str());
}

// A contribution program gets "final" even when the file name says nothing of the kind. An empty
// kind would make both conditional checks return at once, and the file would go in unchecked.
std::string_view expected_conditional_kind(bool contribution, const std::string& data_path) {
  return contribution ? "final" : conditional_kind(data_path);
}

void check_conditional_data(int language, const std::string& data_path, const std::string& design_path,
                            const DesignFile& design, std::string_view family, std::string_view kind,
                            const std::string& model) {
  if (kind.empty()) return;
  // The expected identity is computed from the data file as it stands now, so a change made after
  // writing shows up against the stored identification. Its source field stays empty and is not
  // compared here; check_conditional_source deals with that one.
  const ConditionalIdentity expected =
      expected_conditional_identity(data_path, design, family, kind, model);
  // The std::string built around tr() lives until the call is over, which keeps its c_str() valid
  // for the message.
  if (const std::string why = conditional_identity_mismatch(data_path, expected); !why.empty())
    fail_text(language, texts::conditional_foreign, data_path.c_str(),
              std::string(tr(kind == "step" ? texts::kind_step : texts::kind_final, language)).c_str(),
              expected.family.c_str(), design_path.c_str(), why.c_str());
  // The final kind conditions the first column's trait on each other trait.
  if (kind != "final") return;
  // With the first column named A, each later name must begin with "A|", as "A|B" does. The bar
  // belongs to the prefix so that "AB|C", conditioned for another trait, does not pass for A.
  const std::string prefix = expected.first + "|";
  for (const std::string& name : expected.pairs)
    if (name.compare(0, prefix.size(), prefix) != 0)
      fail_text(language, texts::conditional_target, data_path.c_str(), name.c_str(), expected.first.c_str());
}

// Rereads the source file for a fresh digest but not the conditional file itself, of which only
// the identification is consulted. Changes to the conditional values are found by
// check_conditional_data instead.
void check_conditional_source(int language, const std::string& data_path, const std::string& design_path,
                              std::string_view family, std::string_view kind, const std::string& source_path) {
  if (kind.empty()) return;
  if (const std::string why = conditional_source_mismatch(data_path, source_path); !why.empty())
    fail_text(language, texts::conditional_foreign, data_path.c_str(),
              std::string(tr(kind == "step" ? texts::kind_step : texts::kind_final, language)).c_str(),
              std::string(family).c_str(), design_path.c_str(), why.c_str());
}

void read_data_file(AnalysisRun& run, bool values) {
  DataColumns data = read_data_columns(run.data_path, run.design_path, run.file.design_columns, run.layout.N, run.T,
                                       run.language, values);
  // run.T goes in as the number of traits wanted and comes out as the number found, which can
  // differ for conditional data. It has to be set before the loops that index the trait vectors by
  // it.
  run.T = static_cast<int>(data.names.size());
  run.trait_names = std::move(data.names);
  // Conditional data must be what the conditional program of this design wrote (the diallel
  // conditional programs estimate no covariance components).
  // The contribution program checks the source once it has read its conditions from it, naming
  // first a record that does not match.
  auto check_conditional = [&run] {
    const bool contribution = run.program->analysis == AnalysisKind::contribution;
    // For data that is not conditional the kind is empty and both checks below return without
    // doing anything.
    const std::string_view kind = expected_conditional_kind(contribution, run.data_path);
    check_conditional_data(run.language, run.data_path, run.design_path, run.file, "diallel", kind,
                           conditional_model(run.file.model_code, false));
    if (!contribution)
      check_conditional_source(run.language, run.data_path, run.design_path, "diallel", kind, run.params.source_path);
  };
  // With names only, no codes were collected, so the cells come from a second pass that tolerates
  // bad fields. Conditional data is still checked in full, because its identity is worked out from
  // the file and not from the values in run.
  if (!values) {
    run.fixed_cells = fixed_cells_of(run.data_path, run.file.design_columns, run.layout.N);
    check_conditional();
    return;
  }
  run.traits = std::move(data.traits);
  run.values = std::move(data.exact);
  run.rounding = std::move(data.rounding);
  // Has to follow the moves above: the names and values are now in run, and data.names and
  // data.exact no longer hold them.
  run.derived_rounding =
      derived_rounding(run.data_path, run.params.source_path, run.file.design_columns, run.trait_names, run.values);
  // data.codes is not moved away, because it serves twice: here for the cells and below for the
  // comparison with the design.
  run.fixed_cells = environment_block_codes(data.codes);
  if (run.check_records) check_data_records(run.language, run.file, data.codes, run.data_path, run.design_path);
  check_conditional();
  // This test takes all values of a trait together, so it can refuse a trait whose values each
  // passed on their own in read_data_columns.
  for (int t = 0; t < run.T; ++t) {
    if (!squares_fit_float(run.values[static_cast<std::size_t>(t)]))
      fail_text(run.language, texts::trait_values_too_large, run.data_path.c_str(),
                run.trait_names[static_cast<std::size_t>(t)].c_str());
  }
}

// Each trait becomes one block of its full row, element 0 included, and the blocks follow each
// other with no header. Two traits of 40 records take 2 * 41 * 4 = 328 bytes. The result is
// returned uncommitted, and the caller must call commit() for it to replace the file.
std::unique_ptr<OutputFile> trait_rows_aside(const std::string& path, const std::vector<std::vector<float>>& traits) {
  auto out = std::make_unique<OutputFile>(path, true);
  for (const std::vector<float>& y : traits) {
    // The row is copied so that element 0 can be written as 0 without changing the caller's data.
    // A row must have at least that element.
    std::vector<float> block = y;
    block[0] = 0.0f;
    out->write_bytes(block.data(), block.size() * sizeof(float));
  }
  return out;
}

void write_trait_rows(const std::string& path, const std::vector<std::vector<float>>& traits) {
  trait_rows_aside(path, traits)->commit();
}

// read_trait_file returns rows that count from 0. Each is copied one place up into a row with an
// extra leading 0, which restores the 1..N indexing of run.traits. The test for a readable file
// comes first so that a missing one is reported in the user's language.
std::vector<std::vector<float>> read_trait_rows(const std::string& path, int N, int T, int language) {
  if (!readable(path)) fail_text(language, texts::cannot_open_traits);
  std::vector<std::vector<float>> rows;
  for (const std::vector<float>& v : read_trait_file(path, N, T)) {
    std::vector<float> y(v.size() + 1, 0.0f);
    std::copy(v.begin(), v.end(), y.begin() + 1);
    rows.push_back(std::move(y));
  }
  return rows;
}

void write_trait_values(const AnalysisRun& run) { write_trait_rows(run.trait_path, run.traits); }

// Starts from the floats widened to double and replaces a trait only if the text gives N finite
// numbers that narrow to the same floats. A value written 0.1 is about 0.1000000015 as a float;
// when its trait matches, the double nearest to 0.1 is returned instead.
std::vector<std::vector<double>> exact_trait_values(const std::vector<std::vector<float>>& rows,
                                                    const std::string& data_path, int design_columns,
                                                    std::vector<double>* rounding) {
  std::vector<std::vector<double>> values;
  for (const std::vector<float>& y : rows) values.emplace_back(y.begin() + 1, y.end());
  if (rounding) rounding->assign(rows.size(), 0.0);
  LineReader reader;
  // N is taken from the first row, so all rows must have the same length.
  if (values.empty() || !reader.open(data_path)) return values;
  const std::size_t T = values.size(), N = values[0].size();
  // The data file's values, trait by trait; a trait whose values cannot all be read keeps the
  // trait file's.
  std::vector<std::vector<double>> exact(T);
  std::vector<char> readable(T, 1);
  std::vector<double> digits(T, 0.0);
  std::string line;
  bool header = true;
  std::size_t record = 0;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    if (header) {
      header = false;
      continue;
    }
    // With more than N records the text cannot be paired with the rows, so every trait keeps its
    // floats and a rounding of 0. Too few records end the same way after the loop.
    if (++record > N) return values;
    const std::vector<std::string> fields = split_whitespace(line);
    for (std::size_t t = 0; t < T; ++t) {
      const std::size_t field = static_cast<std::size_t>(design_columns) + t;
      // Once a trait has failed at one record it is skipped for the rest, while the other traits
      // go on being read.
      if (!readable[t] || field >= fields.size()) {
        readable[t] = 0;
        continue;
      }
      const char* text = fields[field].c_str();
      char* end = nullptr;
      const double v = std::strtod(text, &end);
      // end == text means that no number was found, and a character left at end means trailing
      // text, as in "1.5x". strtod accepts nan and inf, so these need the separate test.
      if (end == text || *end != '\0' || !std::isfinite(v)) {
        readable[t] = 0;
        continue;
      }
      exact[t].push_back(v);
      const double unit = decimal_rounding_squared(text);
      // digits[t] is 0 before the first value, then the finest squared step so far, and -1 once a
      // value has a rounding of 0. The test for a negative value keeps -1 in place, so later
      // values cannot undo it.
      digits[t] = unit == 0.0 || digits[t] < 0.0 ? -1.0 : finer_step(digits[t], unit);
    }
  }
  if (record != N) return values;
  for (std::size_t t = 0; t < T; ++t) {
    if (!readable[t] || exact[t].size() != N) continue;
    bool same = true;
    // The comparison is exact, and exact[t][i] belongs to rows[t][i + 1]. A single differing
    // record leaves the whole trait with the trait file's floats, so a trait never mixes values
    // from both files.
    for (std::size_t i = 0; same && i < N; ++i) same = static_cast<float>(exact[t][i]) == rows[t][i + 1];
    if (!same) continue;
    values[t] = std::move(exact[t]);
    if (rounding && digits[t] > 0.0) (*rounding)[t] = digits[t];
  }
  return values;
}

// run.T, run.trait_names and the design must be set before this call. The floats are read first,
// since the doubles are recovered against them, and derived_rounding comes last because it works
// on those doubles.
void load_trait_values(AnalysisRun& run) {
  run.traits = read_trait_rows(run.trait_path, run.layout.N, run.T, run.language);
  run.values = exact_trait_values(run.traits, run.data_path, run.file.design_columns, &run.rounding);
  for (std::size_t t = 0; t < run.values.size(); ++t)
    if (!squares_fit_float(run.values[t]))
      fail_text(run.language, texts::traits_file_too_large, run.trait_path.c_str(), static_cast<int>(t) + 1);
  run.derived_rounding =
      derived_rounding(run.data_path, run.params.source_path, run.file.design_columns, run.trait_names, run.values);
}

std::vector<double> derived_rounding(const std::string& data_path, const std::string& source_path, int D,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::vector<double>>& values) {
  // Other data gives an empty vector, not one of zeros, so callers must check its size before
  // indexing by trait.
  if (!is_conditional_file(data_path)) return {};
  return conditional_rounding(source_path, D, names, values);
}

void refuse_data_named_like(const std::string& data_path, const std::vector<std::string>& files, int language) {
  if (const std::string output = output_overwriting(data_path, files); !output.empty())
    fail_text(language, texts::data_is_output, data_path.c_str(), output.c_str());
}

}  // namespace verdane::analysis
