#include "analyses/diallel/frame.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

#include "analyses/common/conditional_data.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/diallel/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::diallel {

namespace {

const DiallelProgram programs[] = {
    {"fit_var_diallel_raw", Analysis::variance, Sampling::blocks, ".VAR", true, true, false, true, false,
     &texts::banner_var, &texts::jackknife_block, &texts::count_block_var, &texts::total_size, false,
     false, false},
    {"fit_var_diallel_cell", Analysis::variance, Sampling::cells, ".VAR", true, true, true, true, false,
     &texts::banner_var, &texts::jackknife_cell_groups, &texts::count_block_var, nullptr, false, false, false},
    {"fit_het_diallel_raw", Analysis::heterosis, Sampling::blocks, ".PRE", false, false, true, false, true,
     &texts::banner_var, &texts::jackknife_block, &texts::count_block_var, &texts::total_size, true,
     false, true},
    {"fit_het_diallel_cell", Analysis::heterosis, Sampling::cells, ".PRE", false, false, true, false, true,
     &texts::banner_var, &texts::jackknife_cell_het, &texts::count_block_var, &texts::total_size,
     true, false, true},
    {"fit_cov_diallel_raw", Analysis::covariance, Sampling::blocks, ".COV", false, false, false, false, false,
     &texts::banner_var, &texts::jackknife_block, &texts::count_block_var,
     &texts::total_size_cov_raw, true, false, false},
    {"fit_cov_diallel_cell", Analysis::covariance, Sampling::cells, ".COV", false, false, false, false, false,
     &texts::banner_cov_cell, &texts::jackknife_cell_cov, &texts::count_block_cov, &texts::total_size,
     true, true, true},
    // The contribution program on conditional data of the final kind (analyses/conditional).
    {"contrib_diallel", Analysis::contribution, Sampling::cells, "C.VAR", true, true, true, true, false,
     &texts::banner_contrib, &texts::jackknife_cell_groups, &texts::count_block_var, &texts::total_size,
     false, false, false},
};

// One whole number alone on the text, blanks around it allowed.
bool parse_int(const std::string& text, int& value) {
  const std::vector<std::string> words = split_whitespace(text);
  return words.size() == 1 && parse_whole_number(words[0], value);
}

}  // namespace

DataColumns read_data_columns(const std::string& data_path, const std::string& design_path, int D, int N, int T,
                              int language, bool values) {
  LineReader reader;
  if (!reader.open(data_path)) fail_text(language, texts::cannot_open_data);
  std::string line;
  std::vector<std::string> header;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    header = split_whitespace(line);
    break;
  }
  // A conditional data file holds the columns of the pairs its program kept, which may be fewer
  // than the design's traits: its own header gives the count, and every record must match it.
  const bool conditional = analysis::is_conditional_file(data_path);
  if (conditional) {
    if (static_cast<int>(header.size()) <= D)
      fail_text(language, texts::trait_names_missing, data_path.c_str(), static_cast<int>(header.size()), D + 1);
    T = static_cast<int>(header.size()) - D;
  }
  if (static_cast<int>(header.size()) < D + T)
    fail_text(language, texts::trait_names_missing, data_path.c_str(), static_cast<int>(header.size()), D + T);
  DataColumns data;
  data.names.assign(header.begin() + D, header.begin() + D + T);
  if (!values) return data;
  data.traits.assign(static_cast<std::size_t>(T), std::vector<float>(static_cast<std::size_t>(N) + 1, 0.0f));
  data.exact.assign(static_cast<std::size_t>(T), std::vector<double>(static_cast<std::size_t>(N), 0.0));
  data.rounding.assign(static_cast<std::size_t>(T), 0.0);
  std::vector<char> plain(static_cast<std::size_t>(T), 1);
  data.codes.reserve(static_cast<std::size_t>(N));
  int record = 0;
  while (record < N && reader.next(line)) {
    if (is_blank(line)) continue;
    const std::vector<std::string> fields = split_whitespace(line);
    ++record;
    // The design columns: whole numbers, to be compared with the design file.
    analysis::RecordCodes rec;
    rec.line = reader.line_number();
    for (int i = 0; i < D && i < static_cast<int>(fields.size()); ++i) {
      int code = 0;
      if (!parse_int(fields[static_cast<std::size_t>(i)], code))
        fail_text(language, texts::data_codes_bad, data_path.c_str(), reader.line_number(),
                  fields[static_cast<std::size_t>(i)].c_str(), i + 1);
      rec.codes.push_back(code);
    }
    data.codes.push_back(std::move(rec));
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
      char* end = nullptr;
      const double v = std::strtod(text, &end);
      // nan, inf and values beyond the float range would pass into every estimate.
      if (end == text || *end != '\0' || !std::isfinite(static_cast<float>(v)))
        fail_text(language, texts::trait_value_bad, data_path.c_str(), reader.line_number(), field + 1, text);
      data.traits[static_cast<std::size_t>(t)][static_cast<std::size_t>(record)] = static_cast<float>(v);
      data.exact[static_cast<std::size_t>(t)][static_cast<std::size_t>(record) - 1] = v;
      const double rounding = analysis::decimal_rounding_squared(text);
      if (rounding == 0.0) plain[static_cast<std::size_t>(t)] = 0;
      double& finest = data.rounding[static_cast<std::size_t>(t)];
      finest = analysis::finer_step(finest, rounding);
    }
  }
  if (record < N) fail_text(language, texts::trait_data_missing, data_path.c_str(), record + 1, N);
  for (int t = 0; t < T; ++t)
    if (!plain[static_cast<std::size_t>(t)]) data.rounding[static_cast<std::size_t>(t)] = 0.0;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    fail_text(language, texts::trait_data_extra, data_path.c_str(), reader.line_number(), N, design_path.c_str());
  }
  return data;
}

std::vector<int> fixed_cells_of(const std::string& data_path, int D, int N) {
  LineReader reader;
  if (!reader.open(data_path)) return {};
  std::string line;
  bool header = true;
  std::vector<analysis::RecordCodes> codes;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string> fields = split_whitespace(line);
    analysis::RecordCodes rec;
    for (int i = 0; i < D && i < static_cast<int>(fields.size()); ++i) {
      int code = 0;
      if (!parse_int(fields[static_cast<std::size_t>(i)], code)) return {};
      rec.codes.push_back(code);
    }
    codes.push_back(std::move(rec));
  }
  // Records that do not match the design in number tell nothing of its cells.
  if (static_cast<int>(codes.size()) != N) return {};
  return analysis::environment_block_codes(codes);
}

void check_data_records(int language, const DesignFile& design, const std::vector<analysis::RecordCodes>& records,
                        const std::string& data_path, const std::string& design_path) {
  // Records reordered, edited or exchanged after the generator ran would be analysed with the
  // design of other records: every estimate would change without a word.
  if (const std::string problem = analysis::records_mismatch(design, records); !problem.empty())
    fail_text(language, texts::data_design_mismatch, data_path.c_str(), problem.c_str(), design_path.c_str());
}

std::string_view expected_conditional_kind(bool contribution, const std::string& data_path) {
  return contribution ? "final" : analysis::conditional_kind(data_path);
}

void check_conditional_data(int language, const std::string& data_path, const std::string& design_path,
                            const DesignFile& design, std::string_view family, std::string_view kind,
                            const std::string& model) {
  if (kind.empty()) return;
  const analysis::ConditionalIdentity expected =
      analysis::expected_conditional_identity(data_path, design, family, kind, model);
  if (const std::string why = analysis::conditional_identity_mismatch(data_path, expected); !why.empty())
    fail_text(language, texts::conditional_foreign, data_path.c_str(),
              std::string(tr(kind == "step" ? texts::kind_step : texts::kind_final, language)).c_str(),
              expected.family.c_str(), design_path.c_str(), why.c_str());
  // The final kind conditions the first column's trait on each other trait.
  if (kind != "final") return;
  const std::string prefix = expected.first + "|";
  for (const std::string& name : expected.pairs)
    if (name.compare(0, prefix.size(), prefix) != 0)
      fail_text(language, texts::conditional_target, data_path.c_str(), name.c_str(), expected.first.c_str());
}

void read_data_file(DiallelRun& run, bool values) {
  DataColumns data = read_data_columns(run.data_path, run.design_path, run.file.design_columns, run.layout.N, run.T,
                                       run.language, values);
  run.T = static_cast<int>(data.names.size());
  run.trait_names = std::move(data.names);
  // Conditional data must be what the conditional program of this design wrote (the diallel
  // conditional programs estimate no covariance components).
  auto check_conditional = [&run] {
    check_conditional_data(run.language, run.data_path, run.design_path, run.file, "diallel",
                           expected_conditional_kind(run.program->analysis == Analysis::contribution, run.data_path),
                           analysis::conditional_model(run.file.model_code, false));
  };
  if (!values) {
    run.fixed_cells = fixed_cells_of(run.data_path, run.file.design_columns, run.layout.N);
    check_conditional();
    return;
  }
  run.traits = std::move(data.traits);
  run.values = std::move(data.exact);
  run.rounding = std::move(data.rounding);
  run.derived_rounding =
      derived_rounding(run.data_path, run.params.source_path, run.file.design_columns, run.trait_names, run.values);
  run.fixed_cells = analysis::environment_block_codes(data.codes);
  if (run.check_records) check_data_records(run.language, run.file, data.codes, run.data_path, run.design_path);
  check_conditional();
  // Float sums of squares beyond the float range would come out as nan estimates.
  for (int t = 0; t < run.T; ++t) {
    if (!squares_fit_float(run.traits[static_cast<std::size_t>(t)]))
      fail_text(run.language, texts::trait_values_too_large, run.data_path.c_str(),
                run.trait_names[static_cast<std::size_t>(t)].c_str());
  }
}

// Every file a program of the family writes or rewrites: its report, the design and trait files
// beside the data, the hand-over and work files of the chains with their identifications, and the
// singular-value log.
std::vector<std::string> own_files(const DiallelRun& run) {
  std::vector<std::string> files = {run.report_path, run.design_path, run.trait_path, fixed_path("c:\\latent.VDN")};
  for (const char* name : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR", "MATVQX.var",
                           "MATRIX.pre", "MATRIX.DAT", "MATRIX.COV"}) {
    files.emplace_back(name);
    files.push_back(analysis::identity_path(name));
  }
  return files;
}

std::unique_ptr<OutputFile> trait_rows_aside(const std::string& path, const std::vector<std::vector<float>>& traits) {
  auto out = std::make_unique<OutputFile>(path, true);
  for (const std::vector<float>& y : traits) {
    std::vector<float> block = y;
    block[0] = 0.0f;
    out->write_bytes(block.data(), block.size() * sizeof(float));
  }
  return out;
}

void write_trait_rows(const std::string& path, const std::vector<std::vector<float>>& traits) {
  trait_rows_aside(path, traits)->commit();
}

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

void write_trait_values(const DiallelRun& run) { write_trait_rows(run.trait_path, run.traits); }

std::vector<std::vector<double>> exact_trait_values(const std::vector<std::vector<float>>& rows,
                                                    const std::string& data_path, int design_columns,
                                                    std::vector<double>* rounding) {
  std::vector<std::vector<double>> values;
  for (const std::vector<float>& y : rows) values.emplace_back(y.begin() + 1, y.end());
  if (rounding) rounding->assign(rows.size(), 0.0);
  LineReader reader;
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
    if (++record > N) return values;
    const std::vector<std::string> fields = split_whitespace(line);
    for (std::size_t t = 0; t < T; ++t) {
      const std::size_t field = static_cast<std::size_t>(design_columns) + t;
      if (!readable[t] || field >= fields.size()) {
        readable[t] = 0;
        continue;
      }
      const char* text = fields[field].c_str();
      char* end = nullptr;
      const double v = std::strtod(text, &end);
      if (end == text || *end != '\0' || !std::isfinite(v)) {
        readable[t] = 0;
        continue;
      }
      exact[t].push_back(v);
      const double unit = analysis::decimal_rounding_squared(text);
      digits[t] = unit == 0.0 || digits[t] < 0.0 ? -1.0 : analysis::finer_step(digits[t], unit);
    }
  }
  if (record != N) return values;
  for (std::size_t t = 0; t < T; ++t) {
    if (!readable[t] || exact[t].size() != N) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < N; ++i) same = static_cast<float>(exact[t][i]) == rows[t][i + 1];
    if (!same) continue;
    values[t] = std::move(exact[t]);
    if (rounding && digits[t] > 0.0) (*rounding)[t] = digits[t];
  }
  return values;
}

void load_trait_values(DiallelRun& run) {
  run.traits = read_trait_rows(run.trait_path, run.layout.N, run.T, run.language);
  for (std::size_t t = 0; t < run.traits.size(); ++t)
    if (!squares_fit_float(run.traits[t]))
      fail_text(run.language, texts::traits_file_too_large, run.trait_path.c_str(), static_cast<int>(t) + 1);
  run.values = exact_trait_values(run.traits, run.data_path, run.file.design_columns, &run.rounding);
  run.derived_rounding =
      derived_rounding(run.data_path, run.params.source_path, run.file.design_columns, run.trait_names, run.values);
}

std::vector<double> derived_rounding(const std::string& data_path, const std::string& source_path, int D,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::vector<double>>& values) {
  if (!analysis::is_conditional_file(data_path)) return {};
  return analysis::conditional_rounding(source_path, D, names, values);
}

const DiallelProgram& diallel_program(std::string_view name) {
  for (const DiallelProgram& p : programs)
    if (p.name == name) return p;
  fail("unknown diallel program " + std::string(name));
}

void write_trait_heading(DiallelRun& run, int t) {
  run.out(std::string(run.tr(texts::trait_heading)).c_str(), run.trait_names[static_cast<std::size_t>(t)].c_str());
}

bool trait_varies(const DiallelRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return true;
  const std::vector<int> cells = run.fixed_cells.empty()
                                     ? analysis::environment_block_groups(run.whole, run.layout.B == 1)
                                     : run.fixed_cells;
  const std::size_t k = static_cast<std::size_t>(t);
  bool varies = true;
  if (k < run.varying.size()) {
    varies = run.varying[k] != 0;
  } else if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size()) {
    varies = analysis::varies_beyond_rounding(run.values[k], cells, run.derived_rounding[k]);
  } else if (k < run.rounding.size() && run.rounding[k] > 0.0 && k < run.values.size()) {
    // Values read from the data file: judged as read, to the step of their own digits.
    std::vector<double> values(1, 0.0);
    values.insert(values.end(), run.values[k].begin(), run.values[k].end());
    varies = analysis::varies_beyond_groups(values, cells, std::sqrt(run.rounding[k]));
  } else {
    varies = analysis::varies_beyond_groups(run.traits[k], cells);
  }
  if (varies) return true;
  std::cerr << format_text(std::string(run.tr(texts::trait_not_analysed)).c_str(), t + 1,
                           run.trait_names[static_cast<std::size_t>(t)].c_str())
            << std::flush;
  return false;
}

double trait_resolution(const DiallelRun& run, int t) {
  if (t < 0 || t >= static_cast<int>(run.traits.size())) return 0.0;
  if (static_cast<std::size_t>(t) < run.resolutions.size()) return run.resolutions[static_cast<std::size_t>(t)];
  const std::size_t k = static_cast<std::size_t>(t);
  if (k < run.derived_rounding.size() && run.derived_rounding[k] >= 0.0 && k < run.values.size())
    return analysis::resolution_beyond_rounding(run.values[k], analysis::environment_block_groups(run.whole, false),
                                                run.derived_rounding[k]);
  // Values read from the data file resolve what their own digits do, whatever constant they carry.
  if (t < static_cast<int>(run.rounding.size()) && run.rounding[static_cast<std::size_t>(t)] > 0.0 &&
      t < static_cast<int>(run.values.size()))
    return analysis::trait_resolution_of_digits(run.values[static_cast<std::size_t>(t)],
                                                analysis::environment_block_groups(run.whole, false),
                                                run.rounding[static_cast<std::size_t>(t)]);
  return analysis::trait_resolution(run.traits[static_cast<std::size_t>(t)], run.whole);
}

void write_trait_not_analysed(DiallelRun& run, int t) {
  write_trait_heading(run, t);
  run.out_text(texts::trait_no_variation);
}

void write_pair_not_analysed(DiallelRun& run, int a, int b, int constant) {
  run.out(std::string(run.tr(texts::pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  run.out(std::string(run.tr(texts::pair_no_variation)).c_str(),
          run.trait_names[static_cast<std::size_t>(constant)].c_str());
}

void DiallelRun::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  report->write(text);
}

void DiallelRun::line_mark(const analysis::TTest& test) {
  if (!test.testable) {
    out_text(texts::not_testable);
    return;
  }
  report->write(significance_line_mark(profile->line_marks, analysis::reported_significance(test)));
}

void DiallelRun::comma_mark(const analysis::TTest& test) {
  if (!test.testable) {
    report->write(" not testable, ");
    return;
  }
  report->write(significance_mark(profile->marks, analysis::reported_significance(test)));
}

ParameterLines::ParameterLines(std::string path, int language) : path_(std::move(path)), language_(language) {
  if (!read_lines(path_, lines_)) fail_text(language_, texts::cannot_open_parameters, path_.c_str());
}

const std::string& ParameterLines::line(int number, const char* what) const {
  if (static_cast<int>(lines_.size()) < number)
    fail_text(language_, texts::parameter_missing, path_.c_str(), number, what);
  return lines_[static_cast<std::size_t>(number - 1)];
}

int ParameterLines::number(int n, const char* what) const {
  int value = 0;
  const std::string& text = line(n, what);
  if (!parse_int(text, value)) fail_text(language_, texts::parameter_bad, path_.c_str(), n, what, text.c_str());
  return value;
}

std::string ParameterLines::file(int n, const char* what) const {
  std::string name = trim_blanks(line(n, what));
  if (name.empty()) fail_text(language_, texts::parameter_missing, path_.c_str(), n, what);
  return name;
}

std::string ParameterLines::optional_file(int n) const {
  return static_cast<int>(lines_.size()) < n ? std::string() : trim_blanks(lines_[static_cast<std::size_t>(n - 1)]);
}

Parameters read_diallel_parameters(const std::string& path, int language) {
  const ParameterLines lines(path, language);
  Parameters params;
  params.path = path;
  params.jackknife_number = lines.number(4, "jackknife number");
  params.lup = lines.number(5, "prediction method");
  // 1 LUP, 0 AUP; any other code would silently be taken as AUP.
  if (params.lup != 0 && params.lup != 1)
    fail_text(language, texts::parameter_range, path.c_str(), 5, "prediction method", params.lup, "0 (AUP) or 1 (LUP)");
  params.data_path = lines.file(7, "data file");
  params.source_path = lines.optional_file(1);
  return params;
}

int LevelLists::parent_index(int code) const {
  const auto at = std::lower_bound(parent_codes.begin(), parent_codes.end(), code);
  return at != parent_codes.end() && *at == code ? static_cast<int>(at - parent_codes.begin()) + 1 : 0;
}

int LevelLists::parent_code(int j, int parents) const {
  if (static_cast<int>(parent_codes.size()) != parents || j < 1 || j > parents) return j;
  return parent_codes[static_cast<std::size_t>(j) - 1];
}


void LevelLists::name_parents() {
  parent_codes.clear();
  for (const auto& [female, male] : dominance) {
    parent_codes.push_back(female);
    parent_codes.push_back(male);
  }
  std::sort(parent_codes.begin(), parent_codes.end());
  parent_codes.erase(std::unique(parent_codes.begin(), parent_codes.end()), parent_codes.end());
}

LevelLists parse_level_lists(const DesignFile& file) {
  LevelLists lists;
  if (file.list_lines.empty()) return lists;
  const std::vector<int> dom = list_integers(file.list_lines[0]);
  for (std::size_t i = 0; i + 1 < dom.size(); i += 2) lists.dominance.emplace_back(dom[i], dom[i + 1]);
  lists.name_parents();
  lists.environment_codes = listed_environment_codes(file);
  const std::size_t rest = file.list_lines.size() - 1;
  // The sex-linked layouts (six design columns) and the A model write only the triples; the
  // others the triples, then the pairs.
  const bool triples_only = file.design_columns == 6 || file.model_code < 4;
  const std::size_t triple_lines = triples_only ? rest : (rest + 1) / 2;
  for (std::size_t l = 1; l <= rest; ++l) {
    const std::vector<int> v = list_integers(file.list_lines[l]);
    if (l <= triple_lines) {
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) lists.environment_dominance.push_back({v[i], v[i + 1], v[i + 2]});
    } else {
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) lists.environment_additive.emplace_back(v[i], v[i + 1]);
    }
  }
  return lists;
}

std::string Layout::label(int i, int language) const {
  const Text* text = long_label[static_cast<std::size_t>(i)];
  return text ? std::string(verdane::tr(*text, language)) : std::string();
}

Layout assign_diallel_labels(const DesignFile& file) {
  Layout l;
  l.N = file.records;
  l.E = file.environments;
  l.R = file.components;
  l.C = file.columns;
  l.m = l.R + 1;
  l.B = file.block_flag;
  l.model_code = file.model_code;
  l.L.assign(1, 0);
  l.colEnd.assign(1, 0);
  for (int f = 1; f <= l.R; ++f) {
    l.L.push_back(file.levels[static_cast<std::size_t>(f - 1)]);
    l.colEnd.push_back(l.colEnd.back() + l.L.back());
  }
  l.blocks.assign(1, 0);
  l.blocks.insert(l.blocks.end(), file.blocks.begin(), file.blocks.end());
  l.env_records.assign(1, 0);
  l.env_records.insert(l.env_records.end(), file.environment_records.begin(), file.environment_records.end());

  const int R = l.R, B = l.B, RB = l.R - l.B, code = l.model_code;
  auto L = [&](int f) { return l.level(f); };
  // Environment interactions: several environments, or the random-environment layouts, which
  // write one environment and have at least 7 components (one environment without them has at
  // most 6: the sex-linked model with the maternal split and a block). The A-model layouts
  // (codes below 4: A, then A x E, then the random environment) have one genetic component.
  const bool additive_model = code < 4;
  if (additive_model)
    l.env_interaction = l.E != 1 || RB >= 3;
  else
    l.env_interaction = l.E != 1 || R > 6;
  l.h = RB / 2 + 1;
  // Coefficients of component f's columns.
  auto entries_of = [&](int f, auto&& visit) {
    if (f < 1 || f > R) return;
    for (int k = l.colEnd[static_cast<std::size_t>(f - 1)]; k < l.colEnd[static_cast<std::size_t>(f)]; ++k)
      for (std::int64_t e = file.column_start[static_cast<std::size_t>(k)];
           e < file.column_start[static_cast<std::size_t>(k) + 1]; ++e)
        visit(file.entry_record[static_cast<std::size_t>(e)], file.entry_value[static_cast<std::size_t>(e)], e ==
              file.column_start[static_cast<std::size_t>(k)]);
  };
  double first_obs_sum = 0.0;
  entries_of(1, [&](int record, float value, bool first) {
    if (first && record == 1) first_obs_sum += value;
  });
  l.triploid = first_obs_sum >= 3.0;
  l.sex_linked = code == 6 && R >= 3 && L(3) == 2 * L(1);
  // The maternal split belongs to the layout of five genetic components (A, D, L, Am, Dm); in the
  // four-component layout over environments component 5 is A x E, whose level count may equal
  // the dominance count by coincidence (three parents in two environments).
  const int genetic_components = l.env_interaction ? RB / 2 : RB;
  l.maternal_split = l.sex_linked && R >= 5 && L(2) == L(5) && genetic_components == 5;
  int above_one = 0;
  entries_of(3, [&](int, float value, bool) {
    if (value > 1.0f) ++above_one;
  });
  // Component 3 is the additive x additive component only in the AD+AA layout (model code 5
  // with dominance-like levels whose coefficients are products of additive ones).
  l.add_add = code == 5 && R >= 3 && L(2) == L(3) && RB >= 3 && above_one > 1;
  if (l.sex_linked && l.env_interaction) l.sex_env = l.h + 2;
  l.dominance_env = l.sex_linked && l.env_interaction ? l.h + 1 : code;

  const int m = l.m;
  l.c.assign(static_cast<std::size_t>(m) + 1, 1.0f);
  l.c[0] = 0.0f;
  l.c[1] = 2.0f;
  if (l.triploid) {
    l.c[1] = 4.5f;
    if (m > 2) l.c[2] = 3.0f;
  }
  if (l.add_add) l.c[3] = 4.0f;
  auto set_c = [&](int i, float v) {
    if (i >= 1 && i <= m) l.c[static_cast<std::size_t>(i)] = v;
  };
  if (l.env_interaction) {
    set_c(l.h, 2.0f);
    if (l.triploid) {
      set_c(l.h, 4.5f);
      set_c(l.h + 1, 3.0f);
    }
    if (l.add_add) set_c(l.h + 2, 4.0f);
  }
  if (B == 1) set_c(R, 0.0f);
  if (!l.env_interaction && RB == 1) set_c(1, 1.0f);
  if (l.env_interaction && R - 1 - B == 2 && !additive_model) {
    set_c(1, 1.0f);
    set_c(2, 1.0f);
  }

  l.long_label.assign(static_cast<std::size_t>(m) + 1, nullptr);
  l.short_label.assign(static_cast<std::size_t>(m) + 1, std::string());
  auto label = [&](int i, const Text& text, const char* short_label) {
    if (i < 1 || i > m) return;
    l.long_label[static_cast<std::size_t>(i)] = &text;
    l.short_label[static_cast<std::size_t>(i)] = short_label;
  };
  using namespace texts;
  label(1, label_additive, "A");
  if (additive_model) {
    if (l.env_interaction) label(2, label_add_env, "AE");
  } else {
    label(2, label_dominance, "D");
  }
  if (l.add_add) {
    label(3, label_add_add, "AA");
    if (l.env_interaction) {
      label(4, label_add_env, "AE");
      label(5, label_dom_env, "DE");
      label(6, label_aa_env, "AAE");
    }
  } else if (!additive_model) {
    if (code > 4 && l.sex_linked) {
      label(3, label_sex_linked, "L");
      if (l.maternal_split) {
        label(4, label_maternal_additive, "Am");
        label(5, label_maternal_dominance, "Dm");
      } else {
        label(4, label_maternal, "M");
      }
    } else if (code == 7) {
      label(3, label_cytoplasm, "C");
      label(4, label_maternal, "M");
    } else if (code == 6) {
      label(3, label_maternal_blank, "M");
      label(4, label_paternal, "P");
    } else if (code == 5) {
      label(3, label_maternal, "M");
    }
    if (l.env_interaction) {
      if (code == 4) {
        label(3, label_add_env, "AE");
        label(4, label_dom_env, "DE");
      } else if (code == 7) {
        label(5, label_add_env, "AE");
        label(6, label_dom_env, "DE");
        label(7, label_cyt_env, "CE");
        label(8, label_mat_env, "ME");
      } else if (l.sex_linked) {
        // A, D, L, M (or Am, Dm), then each of them by environment in the same order.
        label(l.h, label_add_env, "AE");
        label(l.h + 1, label_dom_env, "DE");
        label(l.h + 2, label_sex_env, "LE");
        if (l.maternal_split) {
          label(l.h + 3, label_mat_add_env, "AmE");
          label(l.h + 4, label_mat_dom_env, "DmE");
        } else {
          label(l.h + 3, label_mat_env, "ME");
        }
      } else if (code == 6) {
        label(5, label_add_env, "AE");
        label(6, label_dom_env, "DE");
        label(7, label_mat_env, "ME");
        label(8, label_pat_env, "PE");
      } else {
        label(4, label_add_env, "AE");
        label(5, label_dom_env, "DE");
        label(6, label_mat_env, "ME");
      }
    }
  }
  label(m, label_residual, "");
  if (B == 1) label(R, label_block, "B");
  if (!l.env_interaction && RB == 1) label(1, label_genotype_single, "G");
  if (l.env_interaction && R - 1 - B == 2 && !additive_model) {
    label(1, label_genotype, "G");
    label(2, label_genotype_env, "GE");
  }
  if (l.E == 1 && l.env_interaction) label(RB, label_env, "Env");
  return l;
}

void refuse_data_named_like(const std::string& data_path, const std::vector<std::string>& files, int language) {
  if (const std::string output = output_overwriting(data_path, files); !output.empty())
    fail_text(language, texts::data_is_output, data_path.c_str(), output.c_str());
}

void check_handover_values(int language, const std::string& name, FloatRowFile& file) {
  const std::int64_t bad = analysis::first_value_outside(file, analysis::handover_value_limit(name));
  if (bad < 0) return;
  float value = 0.0f;
  file.read_at(bad * 4, &value, 1);
  if (!std::isfinite(value)) fail_text(language, texts::handover_not_finite, name.c_str(), static_cast<long long>(bad));
  fail_text(language, texts::handover_out_of_range, name.c_str(), static_cast<long long>(bad), static_cast<double>(value));
}

DiallelRun start_diallel_run(std::string_view name, int argc, char** argv) {
  DiallelRun run;
  run.program = &diallel_program(name);
  run.profile = &start_program(name, argc, argv);
  run.language = language_from_args(argc, argv);
  run.params = read_diallel_parameters(fixed_path("c:\\model1.txt"), run.language);
  run.data_path = run.params.data_path;
  if (!readable(run.data_path)) fail_text(run.language, texts::cannot_open_data);
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  run.report_path = sibling(run.data_path, run.program->report_extension);
  // Nor may the generator's data file of line 1 be (a conditional chain analyses another file).
  for (const std::string& data : {run.data_path, run.params.source_path})
    if (!data.empty()) refuse_data_named_like(data, own_files(run), run.language);
  if (!readable(run.design_path)) fail_text(run.language, texts::cannot_open_design);
  run.file = read_design_file(run.design_path, DesignModels::diallel);
  if (run.file.traits == 0 && !run.program->asks_simulated_traits)
    fail_text(run.language, texts::design_no_traits, run.design_path.c_str());
  load_sparse_design(run.file, run.whole);
  run.layout = assign_diallel_labels(run.file);
  run.lists = parse_level_lists(run.file);
  run.T = run.file.traits;
  const Layout& l = run.layout;
  if (run.program->total_size) {
    const std::string text = format_text(std::string(tr(*run.program->total_size, run.language)).c_str(), l.N, l.E, l.R);
    (run.program->total_size_to_stdout ? std::cout : std::cerr) << text << std::flush;
  }
  read_data_file(run, run.program->rewrites_trait_file);
  if (run.program->rewrites_trait_file) {
    write_trait_values(run);
    // fit_var_diallel_raw ends its console lines on standard error, the cell-mean program on
    // standard output.
    (run.program->sampling == Sampling::blocks ? std::cerr : std::cout) << "\n\n" << std::flush;
  } else {
    std::cout << "\n\n" << std::flush;
  }
  return run;
}

void ask_simulation_traits(DiallelRun& run, const Text& prompt) {
  if (run.T != 0) return;
  const int T = ask_int(run.tr(prompt));
  run.T = T < 0 ? 0 : T;
  run.trait_names.clear();
  for (int t = 1; t <= run.T; ++t) run.trait_names.push_back("Y" + std::to_string(t));
}

void write_diallel_header(DiallelRun& run, int degrees_of_freedom) {
  run.report = std::make_unique<OutputFile>();
  if (!run.report->open(run.report_path)) fail_text(run.language, texts::cannot_write_report, run.report_path.c_str());
  const DiallelProgram& p = *run.program;
  run.out(std::string(run.tr(*p.count_block)).c_str(), run.T, run.layout.m, degrees_of_freedom,
          run.report_path.c_str());
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::tm local{};
  localtime_r(&now, &local);
  // The 24-character form of asctime, ending with a newline (day of the month padded by a blank).
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
  run.out(std::string(run.tr(texts::date_line)).c_str(), when);
  run.out(std::string(run.tr(*p.banner)).c_str(), std::string(run.profile->name).c_str());
  run.out_text(*p.jackknife_line);
  if (p.method_line) run.out_text(run.params.lup == 1 ? texts::method_lup : texts::method_aup);
  run.out_text(texts::legend_1);
  run.out_text(texts::legend_2);
  run.started = std::chrono::steady_clock::now();
}

int finish_diallel_run(DiallelRun& run) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  run.out(std::string(run.tr(texts::time_used)).c_str(), seconds / 3600.0);
  if (run.program->time_to_stderr)
    std::cerr << format_text(std::string(texts::time_used.en).c_str(), seconds / 3600.0);
  run.report->commit();
  std::cerr << format_text(std::string(run.tr(texts::completed)).c_str(), std::string(file_name_of(run.report_path)).c_str())
            << std::flush;
  return 0;
}

float float_sum(const std::vector<float>& y, int N) {
  float sum = 0.0f;
  for (int i = 1; i <= N; ++i) sum += y[static_cast<std::size_t>(i)];
  return sum;
}

int cell_sample_count(const DiallelRun& run) {
  const int N = run.layout.N, J = run.params.jackknife_number;
  if (J < 1) fail_text(run.language, texts::jackknife_number_bad, run.params.path.c_str(), J);
  const int g = analysis::cell_group_count(N, J);
  if (g < 1) fail_text(run.language, texts::too_few_samples, run.design_path.c_str(), N, J);
  return g;
}

void jackknife_progress(int language, int r, int g) {
  progress_line(format_text(tr_c(texts::jac_group, language), r, g), r == g);
}

CellRuns::CellRuns(const DiallelRun& run) : run_(run) {
  model_ = std::make_unique<ColumnModel>(analysis::column_model(run.whole));
  whole_ = std::make_unique<CrossProducts>(*model_);
  traits_ = run.values;
}

void CellRuns::for_each(int g, const std::function<void(int r, const MinqueSetup& setup)>& body) const {
  std::mutex progress;
  int finished = 0;
  analysis::for_each_run_setup(*whole_, minque1_priors(*model_),
                               analysis::cell_group_runs(run_.params.jackknife_number, g),
                               [&](int r, const MinqueSetup& setup) {
                                 body(r, setup);
                                 if (r == 0) return;
                                 std::lock_guard<std::mutex> lock(progress);
                                 jackknife_progress(run_.language, ++finished, g);
                               });
}

std::vector<double> phenotype_weights(const Layout& l) {
  return std::vector<double>(l.c.begin(), l.c.end());
}

analysis::Confounding diallel_confounding(const Layout& l, const MinqueSetup& whole) {
  return analysis::find_confounding(whole, phenotype_weights(l));
}

void write_confounded_section(DiallelRun& run, const std::vector<double>& values,
                              const std::vector<analysis::PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio) {
  write_confounded_section(run, run.confounding, run.layout.short_label, values, group_sums, n, resolution, group_ratio);
}

void write_confounded_section(DiallelRun& run, const analysis::Confounding& confounding,
                              const std::vector<std::string>& names, const std::vector<double>& values,
                              const std::vector<analysis::PseudoSum>& group_sums, int n, double resolution,
                              const std::vector<std::optional<analysis::NullRatioTest>>* group_ratio) {
  analysis::ConfoundedWriter writer;
  writer.text = [&](const std::string& text) { run.report->write(text); };
  writer.sum_row = [&](const std::string& label, double value, const analysis::TTest& test) {
    if (test.testable)
      run.out("%s, %g, %g, %.3g, ", label.c_str(), value, test.se, test.p);
    else
      run.out("%s, %g, ", label.c_str(), value);
    run.line_mark(test);
  };
  // The values carry their multipliers: each counts once in its group's sum.
  const std::vector<double> ones(static_cast<std::size_t>(run.layout.m) + 1, 1.0);
  analysis::write_confounded_groups(confounding, names, ones, values, group_sums, n,
                                    run.language, writer, resolution, group_ratio);
}

std::vector<float> float_record(const std::vector<double>& values) {
  std::vector<float> record(values.begin(), values.end());
  if (!record.empty()) record[0] = 0.0f;
  return record;
}

}  // namespace verdane::diallel
