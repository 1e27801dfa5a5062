/*
 * Runs a conditional program from its parameter file to its finished output: for each pair of a
 * target and a condition trait it removes from the target what the condition predicts through the
 * estimated variance and covariance components. run_conditional_program reads parameters, design
 * and data in that order, since the design fixes how many columns and records the data must have.
 * One MINQUE set-up is shared by the pairs; each pair is then fitted, cleaned by pair_pass,
 * align_pair_passes and guard_residual, and turned into values by conditional_values. A pair that
 * cannot be estimated is reported and left out, while bad input ends the run. Component vectors
 * are numbered from 1 here but from 0 in the set-up and in record vectors.
 */
#include "analyses/conditional/frame.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "analyses/common/column_estimation.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/common/jackknife.h"
#include "analyses/conditional/qtl_ratios.h"
#include "analyses/conditional/texts.h"
#include "analyses/common/data_files.h"
#include "analyses/common/run.h"
#include "analyses/diallel/frame.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/estimability.h"
#include "mixedmodel/fatal.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::conditional {

namespace {

const ConditionalProgram programs[] = {
    {"cdn_seed_step", Kind::step, Writer::seed_step, PairRule::seed, false, 7, false, false, 6, true},
    {"cdn_seed_final", Kind::final, Writer::seed_final, PairRule::seed, false, 0, false, false, 6, true},
    {"cdn_diallel_step", Kind::step, Writer::diallel_step, PairRule::diallel, false, 6, false, false, 0, false},
    {"cdn_diallel_final", Kind::final, Writer::diallel_final, PairRule::diallel, false, 0, false, false, 0, false},
    {"cdn_qtl_step", Kind::step, Writer::qtl_step, PairRule::qtl, true, 4, false, true, 0, false},
    {"cdn_qtl_final", Kind::final, Writer::qtl_final, PairRule::qtl, true, 0, true, true, 0, false},
};

// A text without arguments is returned as it stands and never passes through format_text, so its
// characters are not read as format directives.
template <class... Args>
std::string format(const Text& text, int language, Args... args) {
  const std::string fmt(tr(text, language));
  if constexpr (sizeof...(Args) == 0) {
    return fmt;
  } else {
    return format_text(fmt.c_str(), args...);
  }
}

// Does not return, which lets callers carry on without an else branch or a break after it.
template <class... Args>
[[noreturn]] void fail_text(int language, const Text& text, Args... args) {
  fail(format(text, language, args...));
}

// The defaults stand where the program table names no line: step stays 0 for the final kind and
// covariances stays false outside the seed programs.
struct Parameters {
  std::string data_path;  // line 1, read whole (a path may hold blanks)
  int step = 0;
  bool covariances = false;  // the covariance flag (seed data)
};

// Fields are found by position, so an inserted or deleted line shifts the later ones. A line that
// is missing or not a whole number ends the run with its number and its role in the message.
Parameters read_parameters(const ConditionalProgram& program, int language) {
  const std::string path = fixed_path("c:\\model1.txt");
  std::vector<std::string> lines;
  if (!read_lines(path, lines)) fail_text(language, texts::cannot_open_parameters, path.c_str());
  // Takes the line number counted from 1; `what` serves only to name the field in the message.
  auto line = [&](int number, const char* what) -> std::string {
    if (static_cast<int>(lines.size()) < number) fail_text(language, texts::parameter_missing, path.c_str(), number, what);
    return trim_blanks(lines[static_cast<std::size_t>(number - 1)]);
  };
  Parameters params;
  params.data_path = line(1, "data file");
  // A line that exists but holds only blanks is trimmed to nothing, and counts as missing too.
  if (params.data_path.empty()) fail_text(language, texts::parameter_missing, path.c_str(), 1, "data file");
  if (program.step_line > 0) {
    const std::string text = line(program.step_line, "step number");
    // Only the form of the number is checked here. Its range 1..T-1 depends on the number of
    // traits, which run_conditional_program knows once the design is read.
    if (!parse_whole_number(text, params.step))
      fail_text(language, texts::parameter_bad, path.c_str(), program.step_line, "step number", text.c_str());
  }
  if (program.covariance_line > 0) {
    const std::string text = line(program.covariance_line, "covariance flag");
    int flag = 0;
    if (!parse_whole_number(text, flag))
      fail_text(language, texts::parameter_bad, path.c_str(), program.covariance_line, "covariance flag", text.c_str());
    // A whole number other than 0, a negative one included, turns the covariances on.
    params.covariances = flag != 0;
  }
  return params;
}

// The records of each environment must be the consecutive block the design gives them, and one
// environment code must hold a block (the trait file is written in data-file order).
void check_environment_blocks(const DataTable& table, const DesignFile& design, const std::string& path,
                              const std::string& design_path, int language) {
  // With a single environment there are no block borders to compare, so the first code column is
  // not looked at.
  if (design.environments <= 1) return;
  int start = 0;
  // The start value lies outside ordinary codes, so the first block is not taken for a
  // continuation of an earlier one.
  int previous_code = INT_MIN;
  for (int e = 0; e < design.environments; ++e) {
    const int count = design.environment_records[static_cast<std::size_t>(e)];
    const int code = table.codes[static_cast<std::size_t>(start)][0];
    for (int r = start; r < start + count; ++r) {
      const int own = table.codes[static_cast<std::size_t>(r)][0];
      // Line numbers count the header as line 1 (blank lines aside).
      if (own != code || code == previous_code)
        fail_text(language, texts::environment_codes, path.c_str(), r + 2, e + 1, design_path.c_str());
    }
    previous_code = code;
    start += count;
  }
}

}  // namespace

// The reference points into the static table and stays valid for the whole run. The name must
// match exactly; an unknown one ends the program.
const ConditionalProgram& conditional_program(std::string_view name) {
  for (const ConditionalProgram& p : programs)
    if (p.name == name) return p;
  fatal_exit("Unknown conditional program: " + std::string(name));
}

// Takes the first non-blank line as the header and then exactly N records, each with D
// whole-number codes followed by T trait values. Any departure ends the run, so a returned table
// is complete and callers may index it by the design's counts. text_trait counts from 0 and
// selects the one trait whose fields are also kept as typed.
DataTable read_data_table(const std::string& path, const std::string& design_path, const DesignFile& design, bool qtl,
                          int language, int text_trait) {
  const int D = design.design_columns, T = design.traits, N = design.records;
  LineReader reader;
  if (!reader.open(path)) fail_text(language, texts::cannot_open_data);
  DataTable table;
  std::string line;
  std::vector<std::string> header;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    header = split_whitespace(line);
    break;
  }
  // A closing semicolon standing as a field of its own is dropped before the count: "1 2 3.5 ;"
  // has 3 fields, not 4. For the other data it counts as a field and fails the check.
  if (qtl && !header.empty() && header.back() == ";") header.pop_back();
  if (static_cast<int>(header.size()) != D + T)
    fail_text(language, texts::header_short, path.c_str(), static_cast<int>(reader.line_number()),
              static_cast<int>(header.size()), design_path.c_str(), D, T);
  table.design_names.assign(header.begin(), header.begin() + D);
  table.trait_names.assign(header.begin() + D, header.end());
  // Two copies with different numbering: traits holds records 1..N with place 0 unused, values
  // holds records 0..N-1 in double precision.
  table.traits.assign(static_cast<std::size_t>(T), std::vector<float>(static_cast<std::size_t>(N) + 1, 0.0f));
  table.values.assign(static_cast<std::size_t>(T), std::vector<double>(static_cast<std::size_t>(N), 0.0));
  int record = 0;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    std::vector<std::string> fields = split_whitespace(line);
    if (qtl && !fields.empty() && fields.back() == ";") fields.pop_back();
    const int line_no = static_cast<int>(reader.line_number());
    if (static_cast<int>(fields.size()) != D + T)
      fail_text(language, texts::record_fields, path.c_str(), line_no, static_cast<int>(fields.size()), D + T);
    // Tested before the count goes up, so that record never exceeds N and the writes below stay
    // inside the N + 1 places of a traits column.
    if (record == N) fail_text(language, texts::records_extra, path.c_str(), line_no, N, design_path.c_str());
    ++record;
    std::vector<int> codes(static_cast<std::size_t>(D));
    for (int c = 0; c < D; ++c) {
      if (!parse_whole_number(fields[static_cast<std::size_t>(c)], codes[static_cast<std::size_t>(c)]))
        fail_text(language, texts::code_bad, path.c_str(), line_no, c + 1, fields[static_cast<std::size_t>(c)].c_str());
    }
    table.codes.push_back(std::move(codes));
    for (int t = 0; t < T; ++t) {
      const std::string& text = fields[static_cast<std::size_t>(D + t)];
      double v = 0.0;
      // The two failing cases need no break, since fail_text does not return.
      switch (read_trait_value(text.c_str(), v)) {
        case TraitValueReading::number: break;
        case TraitValueReading::not_a_number:
          fail_text(language, texts::value_bad, path.c_str(), line_no, D + t + 1, text.c_str());
        case TraitValueReading::too_large:
          fail_text(language, texts::value_too_large, path.c_str(), line_no, D + t + 1, text.c_str());
      }
      // The single-precision copy goes to the trait file; the estimation works on the double one.
      // The index is record in the first and record - 1 in the second.
      table.traits[static_cast<std::size_t>(t)][static_cast<std::size_t>(record)] = trait_float(v);
      table.values[static_cast<std::size_t>(t)][static_cast<std::size_t>(record - 1)] = v;
      if (t == text_trait) table.texts.push_back(text);
    }
  }
  if (record < N) fail_text(language, texts::records_missing, path.c_str(), record, design_path.c_str(), N);
  // This check needs whole columns, so it waits until the last record is in; a value that was
  // acceptable by itself can still end the run here.
  for (int t = 0; t < T; ++t) {
    if (!squares_fit_float(table.values[static_cast<std::size_t>(t)]))
      fail_text(language, texts::values_too_large, path.c_str(), table.trait_names[static_cast<std::size_t>(t)].c_str());
  }
  return table;
}

// Numbers traits from 1. For the step kind with T = 5 and h = 2 the pairs are (3,1), (4,2), (5,3):
// each target is conditioned on the trait h columns before it. For the final kind with T = 4 they
// are (4,1), (4,2), (4,3). The caller ensures h lies in 1..T-1.
std::vector<TraitPair> trait_pairs(Kind kind, int T, int h) {
  std::vector<TraitPair> pairs;
  if (kind == Kind::step) {
    for (int k = 1; k <= T - h; ++k) pairs.push_back({h + k, k});
  } else {
    for (int k = 1; k <= T - 1; ++k) pairs.push_back({T, k});
  }
  return pairs;
}

// Turns estimates numbered from 0 into components numbered from 1, place 0 staying 0. The variance
// pass sets negative components to 0 within the limits of the rule, whereas the covariance pass
// keeps signs, because a covariance may well be negative. A component that is not estimable is
// passed on unchanged.
std::vector<double> pair_pass(const std::vector<double>& estimates, const MinqueSetup& setup, int R, PairRule rule,
                              bool variance_pass) {
  const int m = static_cast<int>(estimates.size());
  std::vector<double> theta(static_cast<std::size_t>(m) + 1, 0.0);
  double running = 0.0;
  for (int i = 1; i <= m; ++i) {
    double value = estimates[static_cast<std::size_t>(i - 1)];
    if (setup.estimable(i - 1)) {
      // The seed variance pass keeps the sign of the last factor (the block when there is one),
      // of the covariance components and of the residual.
      const bool clipped = rule == PairRule::seed ? i < R : true;
      if (variance_pass && clipped && value < 0.0) value = 0.0;
      // Follows the clipping, so a negative diallel residual of the variance pass is 0 by now and
      // is replaced as well. running then holds the sum of the components before it: estimates 4,
      // -1, -2, all estimable, become 4, 0 and 0.05 * 4 = 0.2.
      if (rule == PairRule::diallel && i == m && value == 0.0) value = 0.05 * running;
    }
    theta[static_cast<std::size_t>(i)] = value;
    running += value;
  }
  return theta;
}

// Replaces a residual of 0 or less by a small share of the factors' sum, covariance components not
// counted: factors adding up to 50 give 0.005. Returns false when the result is still not
// positive, as with factors that are all 0, or when the residual is not a number; the caller then
// skips the pair. The vector is changed in place.
bool guard_residual(std::vector<double>& theta, int m, int R) {
  double& residual = theta[static_cast<std::size_t>(m)];
  if (residual <= 0.0) {
    double sum = 0.0;
    for (int f = 1; f <= R; ++f) sum += theta[static_cast<std::size_t>(f)];
    residual = 0.0001 * sum;
  }
  return residual > 0.0;
}

TraitDigits trait_digits(const std::vector<double>& values, const std::vector<int>& cells,
                         const std::vector<int>& environments, double rounding) {
  // A rounding of 0 or more is taken as given for both measures; a negative one means that the
  // step is derived from the values themselves.
  if (rounding >= 0.0)
    return {analysis::varies_beyond_rounding(values, cells, rounding),
            analysis::resolution_beyond_rounding(values, environments, rounding)};
  // The rules number the records from 1.
  std::vector<double> y(values.size() + 1, 0.0);
  // Shifts the values by one place, leaving y[0] as the unused 0.
  std::copy(values.begin(), values.end(), y.begin() + 1);
  const double step = analysis::printed_step(y);
  return {analysis::varies_beyond_groups(y, cells, step), analysis::trait_resolution(y, environments, step)};
}

// The groups of records whose means count as fixed, against which a trait must vary to be usable.
// QTL data take them from the design, the other data from the codes read with each record.
std::vector<int> fixed_cells(const DataTable& data, const SparseDesign& design, bool qtl, bool last_factor_is_block) {
  if (qtl) return analysis::environment_block_groups(design, last_factor_is_block);
  std::vector<analysis::RecordCodes> records(data.codes.size());
  for (std::size_t r = 0; r < data.codes.size(); ++r) records[r].codes = data.codes[r];
  return analysis::environment_block_codes(records);
}

// Keeps the two passes consistent: a factor for which the condition shows no variance cannot share
// a covariance with the target, so its covariance is cleared too. The residual is not touched.
// Both vectors are numbered from 1, with covariance pair j at R + j.
void align_pair_passes(std::vector<double>& variance, std::vector<double>& covariance, int R,
                       const CovariancePairTable& pairs, double resolution) {
  for (int f = 1; f <= R; ++f) {
    double& v = variance[static_cast<std::size_t>(f)];
    if (analysis::below_resolution(v, resolution)) v = 0.0;
    if (v == 0.0) covariance[static_cast<std::size_t>(f)] = 0.0;
  }
  // Comes after the factor loop because it relies on the zeros set there. With R = 3 and pair 1
  // joining factors 1 and 2, a variance of 0 for factor 2 clears component 4 in both passes.
  for (int j = 1; j <= pairs.K(); ++j) {
    if (variance[static_cast<std::size_t>(pairs.a(j))] != 0.0 && variance[static_cast<std::size_t>(pairs.b(j))] != 0.0)
      continue;
    variance[static_cast<std::size_t>(R + j)] = 0.0;
    covariance[static_cast<std::size_t>(R + j)] = 0.0;
  }
}

// Lists which factors are paired, numbered from 1, and is empty when covariances are off. The
// block factor is excluded from the count that chooses between the full and the short list. Model
// code 2 shifts the factor numbers like code 0.
CovariancePairTable seed_covariance_pairs(const SparseDesign& design, int model_code, int block_flag,
                                          bool with_covariances, const std::string& design_path, int language) {
  CovariancePairTable table;
  if (!with_covariances) return table;
  const int R = design.R(), genetic = R - block_flag, code = model_code == 2 ? 0 : model_code;
  const bool one_environment = design.E() == 1;
  // For example, one environment with R = 7 including a block leaves 6 genetic factors and gives
  // the full list; R = 5 without a block gives the short one.
  const bool full = genetic >= (one_environment ? 6 : 12);
  const int count = full ? (one_environment ? 6 : 12) : (one_environment ? 2 : 4);
  if (full) {
    // With one environment only the first six rows are used. For code 0 these are (1,3), (2,4),
    // (1,5), (2,6), (3,5), (4,6); the last six rows repeat the pattern 6 factors further on, (7,9)
    // to (10,12).
    const std::pair<int, int> rows[12] = {{1, 3},
                                          {2, 4},
                                          {1, code + 5},
                                          {2, code + 6},
                                          {3, code + 5},
                                          {4, code + 6},
                                          {code + 7, code + 9},
                                          {code + 8, code + 10},
                                          {code + 7, 2 * code + 11},
                                          {code + 8, 2 * code + 12},
                                          {code + 9, 2 * code + 11},
                                          {code + 10, 2 * code + 12}};
    for (int j = 0; j < count; ++j) table.add(rows[j].first, rows[j].second);
  } else {
    table.add(1, code + 3);
    table.add(2, code + 4);
    if (count == 4) {
      // The second half starts after R / 2 factors, and the integer division drops a block factor:
      // R = 9 and code 0 give (1,3), (2,4), then (5,7), (6,8).
      table.add(R / 2 + 1, R / 2 + code + 3);
      table.add(R / 2 + 2, R / 2 + code + 4);
    }
  }
  for (int j = 1; j <= table.K(); ++j) {
    const int a = table.a(j), b = table.b(j);
    // The range tests must stand first, as they guard the two look-ups in L. Paired factors need
    // equal level counts; a design that does not fit the list ends the run here, before the column
    // model is built.
    if (a < 1 || b < 1 || a > R || b > R || design.L[static_cast<std::size_t>(a)] != design.L[static_cast<std::size_t>(b)])
      fail_text(language, texts::covariance_pairs, design_path.c_str(), j, a, b, R);
  }
  return table;
}

// Returns target - C V^-1 (condition - environment mean), with V built from theta and C from phi.
// Were the residual the only component, theta 4 and phi 2 would take 2/4 of the centred condition
// from the target: a record 2 above its environment mean loses 1. The target is not centred and so
// keeps its own means. An empty result means that V could not be inverted.
std::vector<double> conditional_values(const CrossProducts& products, const SparseDesign& d,
                                       const std::vector<double>& theta, const std::vector<double>& phi,
                                       const std::vector<double>& condition, const std::vector<double>& target) {
  const int N = d.N;
  // y_k centred within the environments.
  std::vector<double> centred(static_cast<std::size_t>(N), 0.0);
  // start walks through the environments as consecutive blocks, so the records must be in design
  // order. Condition values 2, 4, 6 of one environment become -2, 0, 2.
  int start = 0;
  for (int e = 1; e <= d.E(); ++e) {
    const int count = d.nE[static_cast<std::size_t>(e)];
    double sum = 0.0;
    for (int i = start; i < start + count; ++i) sum += condition[static_cast<std::size_t>(i)];
    const double mean = count > 0 ? sum / count : 0.0;
    for (int i = start; i < start + count; ++i)
      centred[static_cast<std::size_t>(i)] = condition[static_cast<std::size_t>(i)] - mean;
    start += count;
  }
  // Place 0 of theta, and of phi below, is unused and must be left off, because the solver numbers
  // components from 0.
  const VarianceInverse v(products, std::vector<double>(theta.begin() + 1, theta.end()));
  if (!v.ok()) return {};
  const std::vector<double> x = v.apply(centred);
  const std::vector<double> cx = variance_times(products, std::vector<double>(phi.begin() + 1, phi.end()), x);
  std::vector<double> values(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) values[static_cast<std::size_t>(i)] = target[static_cast<std::size_t>(i)] - cx[static_cast<std::size_t>(i)];
  return values;
}

// Gives one name per component in the set-up's order: factors, covariance pairs, residual last.
// Each factor starts with a numbered name, which stays in place when the label list does not fit
// the model's factor count.
std::vector<std::string> component_names(const ConditionalProgram& program, const DesignFile& design,
                                         const ColumnModel& model, int language) {
  const int R = model.factors(), m = model.components();
  std::vector<std::string> names(static_cast<std::size_t>(m));
  const std::string factor(tr(texts::factor_name, language));
  for (int f = 0; f < R; ++f) names[static_cast<std::size_t>(f)] = format_text(factor.c_str(), f + 1);
  if (program.qtl_data) {
    const std::vector<QtlFactor> factors = qtl_factors(design.block_flag, design.model_code);
    if (static_cast<int>(factors.size()) == R)
      for (int f = 0; f < R; ++f) names[static_cast<std::size_t>(f)] = std::string("V(") + qtl_factor_label(factors[static_cast<std::size_t>(f)]) + ")";
  } else if (program.rule == PairRule::diallel) {
    const analysis::ComponentLayout layout = diallel::assign_diallel_labels(design);
    if (layout.R == R && static_cast<int>(layout.long_label.size()) > R)
      for (int f = 0; f < R; ++f) {
        // Trailing blanks are cut, since the names are set inside longer ones such as "C(a, b)"; a
        // label with nothing left keeps the numbered name.
        std::string label = layout.label(f + 1, language);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        if (!label.empty()) names[static_cast<std::size_t>(f)] = label;
      }
  }
  // Must follow the labels above, as each pair's name is put together from the final names of its
  // two factors.
  for (int k = 0; k < model.pairs(); ++k)
    names[static_cast<std::size_t>(R + k)] = "C(" + names[static_cast<std::size_t>(model.pair_a(k))] + ", " +
                                            names[static_cast<std::size_t>(model.pair_b(k))] + ")";
  names[static_cast<std::size_t>(m - 1)] = program.qtl_data ? std::string("V(Er)") : std::string(tr(texts::residual_name, language));
  return names;
}

// Prints one message for each group of components that the design cannot tell apart, the names
// joined by " + ". The run goes on afterwards.
void report_confounding(const MinqueSetup& setup, const std::vector<std::string>& names, int language) {
  for (const std::string& group : analysis::confounded_group_names(setup, names, " + "))
    std::cout << format(texts::confounded_components, language, group.c_str()) << std::flush;
}

// Step and final writers of one kind of data share a family name. The empty result after the
// switch is reached only by a value that no case lists.
std::string_view conditional_family(Writer writer) {
  switch (writer) {
    case Writer::seed_final:
    case Writer::seed_step:
      return "seed";
    case Writer::diallel_step:
    case Writer::diallel_final:
      return "diallel";
    case Writer::qtl_step:
    case Writer::qtl_final:
      return "qtl";
  }
  return "";
}

// Fills in what is known from the design and the content. The fingerprints values and source are
// left to the caller, because the first can be taken only from the finished file. pairs lists just
// the pairs that received values, each as "target|condition".
analysis::ConditionalIdentity conditional_identity(const ConditionalProgram& program, const DesignFile& design,
                                                   bool covariances, const ConditionalContent& content) {
  analysis::ConditionalIdentity id;
  id.family = std::string(conditional_family(program.writer));
  id.kind = program.kind == Kind::step ? "step" : "final";
  id.program = std::string(program.name);
  id.model = analysis::conditional_model(design.model_code, covariances);
  id.design = analysis::design_fingerprint(design);
  id.records = analysis::records_fingerprint(content.codes);
  id.first = content.first_name;
  for (const ConditionalColumn& pair : content.pairs) id.pairs.push_back(pair.target + "|" + pair.condition);
  return id;
}

// Returns 0 on success; failures leave through the fail routines instead of a status. Nothing is
// committed until all pairs are done, so the order of the closing steps matters.
int run_conditional_program(std::string_view name, int argc, char** argv) {
  const ConditionalProgram& program = conditional_program(name);
  start_program(name, argc, argv);
  const int language = program_identity().language_flag;
  if (program.data_rules) std::cerr << tr(texts::data_rules, language) << std::flush;
  const Parameters params = read_parameters(program, language);

  const std::string data_path = program.qtl_data ? sibling(params.data_path, ".QTL") : params.data_path;
  const std::string design_path = sibling(data_path, ".MAT");
  const std::string trait_path = sibling(data_path, ".DAT");
  const ConditionalLayout& layout = conditional_layout(program.writer);
  const std::string output_path = sibling(data_path, layout.extension);
  {
    // Both inputs are opened once before any output is claimed, so a missing file ends the run
    // before the outputs are touched.
    LineReader probe;
    if (!probe.open(data_path)) fail_text(language, texts::cannot_open_data);
    LineReader design_probe;
    if (!design_probe.open(design_path)) fail_text(language, texts::cannot_open_design);
  }
  // Neither the user's data file nor the file read in its place may be one that the run writes;
  // the conditional file, its identification and the trait file are kept only when the whole run
  // succeeds (an identification left from an earlier run would vouch for no file).
  for (const std::string& data : {params.data_path, data_path})
    analysis::refuse_data_named_like(data, {output_path, trait_path, design_path}, language);
  std::vector<std::string> outputs = claim_outputs(data_path, {layout.extension, ".DAT"});
  // The identification joins the list so that release_outputs covers it along with the two claimed
  // files; it is tracked separately because it is not among the extensions claimed above.
  outputs.push_back(analysis::identity_path(output_path));
  track_partial_output(outputs.back());

  const DesignFile design = read_design_file(design_path);
  SparseDesign whole;
  load_sparse_design(design, whole);
  if (program.last_entry_line) {
    const bool any = !design.entry_record.empty();
    std::cerr << format(texts::last_entry, language, any ? design.entry_record.back() : 0,
                        any ? static_cast<double>(design.entry_value.back()) : 0.0)
              << std::flush;
  }
  if (program.total_size_line)
    std::cout << format(texts::total_size, language, whole.N, whole.E(), whole.R()) << std::flush;
  const int T = design.traits;
  // No trait at all points to the design file, a single trait to the data file; a pair needs two.
  if (T == 0) fail_text(language, texts::no_traits, design_path.c_str());
  if (T < 2) fail_text(language, texts::too_few_traits, data_path.c_str(), T);
  if (program.kind == Kind::step && (params.step < 1 || params.step > T - 1))
    fail_text(language, texts::step_bad, params.step, T - 1);

  // The trait written in front of the conditional ones: trait 1 for the step kind, the target T
  // for the final kind. It counts from 1, hence first - 1 for the reader and the look-ups below.
  const int first = program.kind == Kind::step ? 1 : T;
  const DataTable data = read_data_table(data_path, design_path, design, program.qtl_data, language, first - 1);
  if (!program.qtl_data) check_environment_blocks(data, design, data_path, design_path, language);
  OutputFile trait_file(trait_path, true);
  {
    std::vector<std::vector<float>> values;
    // Skips the unused place 0, so the trait file starts with record 1.
    for (const std::vector<float>& y : data.traits) values.emplace_back(y.begin() + 1, y.end());
    write_trait_file(trait_file, values);
  }
  if (program.qtl_data) std::cout << "\n\n" << std::flush;

  CovariancePairTable covariance_pairs = seed_covariance_pairs(whole, design.model_code, design.block_flag,
                                                               params.covariances, design_path, language);
  // One MINQUE(1) set-up of the design (the covariance components left out of V) serves every pair.
  const ColumnModel model = analysis::column_model(whole, covariance_pairs);
  const CrossProducts products(model);
  const MinqueSetup setup(products, variance_priors(model));
  const int R = whole.R(), m = model.components();
  report_confounding(setup, component_names(program, design, model, language), language);

  ConditionalContent content;
  content.design_names = data.design_names;
  content.codes = data.codes;
  content.first_name = data.trait_names[static_cast<std::size_t>(first - 1)];
  content.first_values = data.values[static_cast<std::size_t>(first - 1)];
  content.first_texts = data.texts;

  // What the digits of every trait resolve.
  const std::vector<int> cells = fixed_cells(data, whole, program.qtl_data, design.block_flag == 1);
  const std::vector<int> environments = analysis::environment_block_groups(whole, false);
  // Worked out once per trait, because a trait can occur in several pairs; the final kind uses
  // trait T in each of them.
  std::vector<TraitDigits> digits;
  for (const std::vector<double>& x : data.values) digits.push_back(trait_digits(x, cells, environments));

  const std::vector<TraitPair> pairs = trait_pairs(program.kind, T, params.step);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const TraitPair& pair = pairs[p];
    const std::string& target_name = data.trait_names[static_cast<std::size_t>(pair.target - 1)];
    const std::string& condition_name = data.trait_names[static_cast<std::size_t>(pair.condition - 1)];
    const TraitDigits& condition = digits[static_cast<std::size_t>(pair.condition - 1)];
    const int k = static_cast<int>(p) + 1;
    // A condition without variation offers nothing to condition on. The pair gets no column in the
    // file, and later pairs keep their numbers k in the messages.
    if (!condition.varies) {
      std::cout << format(texts::pair_degenerate, language, k, target_name.c_str(), condition_name.c_str(),
                          condition_name.c_str())
                << std::flush;
      continue;
    }
    const std::vector<double>& x1 = data.values[static_cast<std::size_t>(pair.condition - 1)];
    const std::vector<double>& xT = data.values[static_cast<std::size_t>(pair.target - 1)];
    // A target without variation beyond its fixed cells shares none with the condition (what an
    // estimate would give is rounding noise, or a block effect the model leaves to the residual):
    // its conditional values are its own.
    if (!digits[static_cast<std::size_t>(pair.target - 1)].varies) {
      content.pairs.push_back({target_name, condition_name, xT});
      std::cout << format(texts::estimation_pair, language, k, target_name.c_str(), condition_name.c_str())
                << std::flush;
      continue;
    }
    const TraitFit fit1 = setup.fit_trait(x1);
    PairEstimates estimates;
    estimates.variance = pair_pass(fit1.estimates, setup, R, program.rule, true);
    // The cross products of the two fits go through the same set-up as the variances, so component
    // i means the same thing in both vectors. The false keeps negative covariances.
    estimates.covariance = pair_pass(setup.solve(setup.cross_rhs(fit1, setup.fit_trait(xT))), setup, R, program.rule, false);
    align_pair_passes(estimates.variance, estimates.covariance, R, covariance_pairs, condition.resolution);
    // Must come after the alignment: the replacement residual is a share of the factor sum, which
    // should no longer contain the variances just cleared.
    if (!guard_residual(estimates.variance, m, R)) {
      std::cout << format(texts::pair_residual, language, k, target_name.c_str(), condition_name.c_str(),
                          condition_name.c_str())
                << std::flush;
      continue;
    }
    std::vector<double> values = conditional_values(products, whole, estimates.variance, estimates.covariance, x1, xT);
    // Values are computed in double but must also be finite in single precision: 1e39 is a finite
    // double, yet it overflows a float and drops the whole pair.
    if (values.empty() ||
        !std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(static_cast<float>(v)); })) {
      std::cout << format(texts::pair_singular, language, k, target_name.c_str(), condition_name.c_str(),
                          condition_name.c_str())
                << std::flush;
      continue;
    }
    content.pairs.push_back({target_name, condition_name, std::move(values)});
    std::cout << format(texts::estimation_pair, language, k, target_name.c_str(), condition_name.c_str())
              << std::flush;
  }

  // The file names what it belongs to in its identification, written once the file is complete.
  analysis::forget_identity(output_path);
  OutputFile output;
  if (!output.open(output_path)) fatal_error_exit(tr(texts::cannot_open_output, language));
  output.write(conditional_file_text(layout, content));
  // The commit has to precede the fingerprint below, which is read back from the file at
  // output_path.
  output.commit();
  analysis::ConditionalIdentity identity = conditional_identity(program, design, params.covariances, content);
  identity.values = analysis::text_fields_fingerprint(output_path);
  identity.source = analysis::text_fields_fingerprint(data_path);
  analysis::write_conditional_identity(output_path, identity);
  // Committed only after the conditional file and its identification are written; the outputs are
  // released last, so a failure up to this point still finds them claimed.
  trait_file.commit();
  release_outputs(outputs);
  std::cerr << format(texts::completed, language, std::string(file_name_of(output_path)).c_str()) << std::flush;
  return 0;
}

}  // namespace verdane::conditional
