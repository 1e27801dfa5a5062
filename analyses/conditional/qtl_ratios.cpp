// qtl_ratios: per trait of QTL data, the MINQUE(1) variance components of the genotype model as
// proportions of the phenotypic variance, and the genotype, genotype-by-environment and
// environment effects predicted by AUP, written as "<stem>.Pre".
#include "analyses/conditional/qtl_ratios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "analyses/common/column_estimation.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/jackknife.h"
#include "analyses/conditional/frame.h"
#include "analyses/conditional/texts.h"
#include "analyses/common/data_files.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "mixedmodel/column_space.h"
#include "platform/format.h"
#include "platform/fail.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::conditional {

namespace {

// The view is copied into a std::string because format_text takes a C string, and a string_view
// need not end with a zero byte.
template <class... Args>
std::string format(std::string_view fmt_text, Args... args) {
  return format_text(std::string(fmt_text).c_str(), args...);
}

// The arguments must match the placeholders of the chosen text in every language, since nothing
// checks them here. As the function never returns, callers can test and go on without an else
// branch.
template <class... Args>
[[noreturn]] void fail_with(int language, const Text& text, Args... args) {
  fail(format(tr(text, language), args...));
}

// Only the first line counts, with blanks and tabs cut from both ends; later lines are ignored. An
// empty file and a first line of blanks both leave `data` empty and stop with the same message.
std::string parameter_data_path(int language) {
  const std::string path = fixed_path("c:\\model1.txt");
  std::vector<std::string> lines;
  if (!read_lines(path, lines)) fail_with(language, texts::cannot_open_parameters, path.c_str());
  std::string data;
  if (!lines.empty()) {
    data = lines[0];
    const std::size_t first = data.find_first_not_of(" \t");
    const std::size_t last = data.find_last_not_of(" \t");
    // For a line of blanks `first` is npos, and substr(npos) would throw, hence the test before
    // the cut.
    data = first == std::string::npos ? std::string() : data.substr(first, last - first + 1);
  }
  if (data.empty()) fail_with(language, texts::parameter_missing, path.c_str(), 1, "data file");
  return data;
}

}  // namespace

// The order must be that of the factors in the design file, because the run takes the label and
// role of factor f from element f - 1. Genotype comes first in each case, which the genotype codes
// and the last table rely on, and block comes last, which the fixed cells rely on.
std::vector<QtlFactor> qtl_factors(int block_flag, int environments) {
  if (block_flag == 0) {
    if (environments <= 1) return {QtlFactor::genotype};
    return {QtlFactor::genotype, QtlFactor::environment};
  }
  if (environments <= 1) return {QtlFactor::genotype, QtlFactor::block};
  return {QtlFactor::genotype, QtlFactor::genotype_environment, QtlFactor::environment, QtlFactor::block};
}

// Runs in a fixed order: paths and claims, design and level lists, data, one set-up shared by the
// traits, then per trait the ratios and predictions, and last the effect tables, which need `pred`
// and `mean` of every trait. Both outputs are committed only at the end.
int run_qtl_ratios(int argc, char** argv) {
  start_program("qtl_ratios", argc, argv);
  const int language = program_identity().language_flag;
  const std::string user_data_path = parameter_data_path(language);
  const std::string data_path = sibling(user_data_path, ".QTL");
  const std::string design_path = sibling(data_path, ".MAT");
  const std::string trait_path = sibling(data_path, ".DAT");
  const std::string report_path = sibling(data_path, ".Pre");
  // Done before any output is claimed, so that a data file bearing the name of the report, trait
  // or design file is refused while it is still untouched.
  for (const std::string& data : {user_data_path, data_path})
    analysis::refuse_data_named_like(data, {report_path, trait_path, design_path}, language);
  // The report and the trait file are kept only when the whole run succeeds.
  const std::vector<std::string> outputs = claim_outputs(data_path, {".Pre", ".DAT"});
  {
    // Opening both inputs here gives each missing file its own message before the design is
    // parsed; the readers close at the end of the block.
    LineReader probe;
    if (!probe.open(data_path)) fail_with(language, texts::cannot_open_data);
    LineReader design_probe;
    if (!design_probe.open(design_path)) fail_with(language, texts::cannot_open_design);
  }

  const DesignFile design = read_design_file(design_path);
  SparseDesign whole;
  load_sparse_design(design, whole);
  std::cout << format(tr(texts::total_size, language), whole.N, whole.E(), whole.R()) << std::flush;
  const int N = whole.N, R = whole.R(), T = design.traits;
  // Line 2's seventh value is the number of environments of the data.
  const int environments = design.model_code;
  const std::vector<QtlFactor> factors = qtl_factors(design.block_flag, environments);
  // Later loops run f to R and read factors[f - 1], so the counts must agree. For example, block
  // flag 0 with 3 environments gives 2 factors, and a design of 4 factors stops here.
  if (static_cast<int>(factors.size()) != R)
    fail_with(language, texts::qtl_factor_count, design_path.c_str(), R, static_cast<int>(factors.size()),
              design.block_flag, environments);
  if (T == 0) fail_with(language, texts::no_traits, design_path.c_str());
  // The level lists after the columns: the genotype codes, then the count and the (genotype,
  // environment) pairs of the cells.
  std::vector<int> genotype_codes;
  std::vector<std::pair<int, int>> cells;
  {
    std::vector<int> all;
    for (const std::string& line : design.list_lines)
      for (int v : list_integers(line)) all.push_back(v);
    const int L1 = whole.L[1];
    if (static_cast<int>(all.size()) < L1) fail_with(language, texts::qtl_lists_short, design_path.c_str());
    genotype_codes.assign(all.begin(), all.begin() + L1);
    // The count is written always, the pairs only for data of several environments. The count is
    // the size of the index range (environments x largest genotype code); the pairs are those of
    // the cells that hold records, fewer when a genotype is missing from an environment.
    if (environments > 1) {
      // Example with 2 environments and L1 = 3: the list 1 2 3, 6, then five pairs has 14 numbers,
      // so P = 6 and `values` = 14 - 3 - 1 = 10, giving 5 pairs, which is within 6.
      if (static_cast<int>(all.size()) <= L1) fail_with(language, texts::qtl_lists_short, design_path.c_str());
      const int P = all[static_cast<std::size_t>(L1)];
      const std::size_t values = all.size() - static_cast<std::size_t>(L1) - 1;
      // P < 0 must be tested first: cast to size_t, a negative count would become huge and let any
      // number of pairs through.
      if (P < 0 || values % 2 != 0 || values / 2 > static_cast<std::size_t>(P))
        fail_with(language, texts::qtl_lists_short, design_path.c_str());
      for (std::size_t i = 0; i < values / 2; ++i)
        cells.emplace_back(all[static_cast<std::size_t>(L1) + 1 + 2 * i], all[static_cast<std::size_t>(L1) + 2 + 2 * i]);
    }
  }
  // Level l of this factor is labelled from cells[l - 1], so a differing count would mislabel rows
  // or read past the end.
  for (std::size_t f = 0; f < factors.size(); ++f)
    if (factors[f] == QtlFactor::genotype_environment && static_cast<int>(cells.size()) != whole.L[f + 1])
      fail_with(language, texts::qtl_lists_short, design_path.c_str());
  // The environment levels are the environment codes of the cells, ascending.
  std::vector<int> environment_codes;
  for (const auto& cell : cells) environment_codes.push_back(cell.second);
  // std::unique drops only neighbouring repeats, so the sort must come first: 2, 1, 2, 1 becomes
  // 1, 2. With one environment there are no cells and the list stays empty.
  std::sort(environment_codes.begin(), environment_codes.end());
  environment_codes.erase(std::unique(environment_codes.begin(), environment_codes.end()), environment_codes.end());

  const DataTable data = read_data_table(data_path, design_path, design, true, language);
  OutputFile trait_file(trait_path, true);
  {
    std::vector<std::vector<float>> values;
    // Element 0 of each trait is unused padding and must not reach the trait file.
    for (const std::vector<float>& y : data.traits) values.emplace_back(y.begin() + 1, y.end());
    write_trait_file(trait_file, values);
  }
  std::cout << "\n\n" << std::flush;

  // These three depend on the design alone, so they are built once and each trait only needs its
  // own fit.
  const ColumnModel model = analysis::column_model(whole);
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  const int m = model.components(), C = whole.C();
  OutputFile report;
  if (!report.open(report_path)) fatal_error_exit(tr(texts::cannot_write_report, language));
  report_confounding(setup, component_names(conditional_program("cdn_qtl_final"), design, model, language), language);

  report.write("Traits\t");
  for (QtlFactor f : factors) report.printf("V(%s)/Vp\t", qtl_factor_label(f));
  report.write("V(Er)/Vp\tVp\n");

  // Indexed [trait][column 1..C]. The zeros matter: a trait that is skipped below, or a factor
  // that is not predicted, then prints as the plain trait mean.
  std::vector<std::vector<double>> pred(static_cast<std::size_t>(T), std::vector<double>(static_cast<std::size_t>(C) + 1, 0.0));
  std::vector<double> mean(static_cast<std::size_t>(T), 0.0);
  const std::vector<int> fixed = fixed_cells(data, whole, true, design.block_flag == 1);
  const std::vector<int> one_level = analysis::environment_block_groups(whole, false);
  for (int t = 0; t < T; ++t) {
    const std::vector<double>& y = data.values[static_cast<std::size_t>(t)];
    const std::string& name = data.trait_names[static_cast<std::size_t>(t)];
    double sum = 0.0;
    for (double v : y) sum += v;
    // Set before the variation test, because a skipped trait gets no ratio row but still has its
    // column in the effect tables.
    mean[static_cast<std::size_t>(t)] = sum / N;
    const TraitDigits digits = trait_digits(y, fixed, one_level);
    if (!digits.varies) {
      std::cout << format(tr(texts::trait_no_variation, language), t + 1, name.c_str()) << std::flush;
      continue;
    }
    report.printf("%s\t", name.c_str());
    std::cout << format("\n\n  Estimation %d for %s\n", t + 1, name.c_str()) << std::flush;
    const TraitFit fit = setup.fit_trait(y);
    // Negative estimates and rounding noise are 0; components the design cannot tell apart keep
    // the values of the generalized inverse, which only their sum means: they enter Vp and get no
    // ratio.
    std::vector<double> theta(static_cast<std::size_t>(m) + 1, 0.0);
    const double resolution = digits.resolution;
    double vp = 0.0;
    // The estimates count from 0 and theta from 1. With estimates 4, -1, 6, all estimable, theta
    // is 4, 0, 6 and Vp is 10, so the ratios are 0.4, 0 and 0.6; were the second not estimable, it
    // would stay -1 and Vp would be 9.
    for (int i = 1; i <= m; ++i) {
      const double value = fit.estimates[static_cast<std::size_t>(i - 1)];
      const bool zero = value < 0.0 || analysis::below_resolution(value, resolution);
      theta[static_cast<std::size_t>(i)] = setup.estimable(i - 1) && zero ? 0.0 : value;
      vp += theta[static_cast<std::size_t>(i)];
    }
    auto ratio = [&](int i) {
      if (!setup.estimable(i - 1)) {
        report.write(tr(texts::confounded_cell, language));
      } else {
        report.printf("%f\t", theta[static_cast<std::size_t>(i)] / vp);
      }
    };
    // Guards the divisions by Vp, which can also be negative when a component that is not
    // estimable keeps a negative value.
    if (vp > 0.0) {
      for (int f = 1; f <= R; ++f) ratio(f);
      if (!setup.estimable(m - 1)) {
        report.write(tr(texts::confounded_cell, language));
        report.printf("Vp=%s\n", six_digits(vp).c_str());
      } else {
        report.printf("%f\tVp=%s\n", theta[static_cast<std::size_t>(m)] / vp, six_digits(vp).c_str());
      }
    } else {
      // Every estimate 0: the proportions have no value.
      for (int f = 1; f <= R; ++f) report.write("NA\t");
      report.printf("NA\tVp=%s\n", six_digits(vp).c_str());
    }
    for (int f = 1; f <= R; ++f) {
      const double s = fit.q[static_cast<std::size_t>(f - 1)];
      const int L = whole.L[static_cast<std::size_t>(f)];
      // A factor the design cannot tell from others is not predicted.
      const double scale = s > 0.0 && setup.estimable(f - 1)
                               ? std::sqrt(theta[static_cast<std::size_t>(f)] * (L - 1) / s)
                               : 0.0;
      for (int k = whole.first_col(f); k <= whole.last_col(f); ++k)
        pred[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] =
            scale * fit.predictions[static_cast<std::size_t>(k - 1)];
    }
  }

  report.write(tr(texts::genetic_predictor, language));
  for (int f = 1; f <= R; ++f) {
    const QtlFactor factor = factors[static_cast<std::size_t>(f - 1)];
    if (factor == QtlFactor::block) continue;
    report.write(format(tr(texts::factor_heading, language), f));
    for (const std::string& name : data.trait_names) report.printf("%s\t", name.c_str());
    report.write("\n");
    for (int l = 1; l <= whole.L[static_cast<std::size_t>(f)]; ++l) {
      if (factor == QtlFactor::genotype) {
        report.printf("G%d\t", genotype_codes[static_cast<std::size_t>(l - 1)]);
      } else if (factor == QtlFactor::genotype_environment) {
        const auto& cell = cells[static_cast<std::size_t>(l - 1)];
        report.printf("G%d*E%d\t", cell.first, cell.second);
      } else {
        // The codes serve as labels only when there is one for each level; otherwise the level
        // number is printed, which also keeps the index in range.
        const bool named = static_cast<int>(environment_codes.size()) == whole.L[static_cast<std::size_t>(f)];
        report.printf("E%d\t", named ? environment_codes[static_cast<std::size_t>(l - 1)] : l);
      }
      const int k = whole.first_col(f) + l - 1;
      // The predictions are deviations, so the trait mean is added: -1.25 with mean 10 prints as
      // 8.75.
      for (int t = 0; t < T; ++t)
        report.printf("%s\t",
                      six_digits(pred[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] + mean[static_cast<std::size_t>(t)], 3)
                          .c_str());
      report.write("\n");
    }
  }
  // Several environments without blocks: each record's deviation from its genotype's predicted
  // effect, labelled by the record's own genotype and environment.
  if (environments > 1 && design.block_flag == 0) {
    // Maps a genotype code to its level from 1, used below directly as a column of `pred`; this
    // works because genotype is the first factor.
    std::map<int, int> level_of_code;
    for (std::size_t l = 0; l < genotype_codes.size(); ++l) level_of_code[genotype_codes[l]] = static_cast<int>(l) + 1;
    report.write(tr(texts::ge_effect, language));
    for (const std::string& name : data.trait_names) report.printf("%s\t", name.c_str());
    report.write("\n");
    const int D = design.design_columns;
    for (int r = 0; r < N; ++r) {
      const std::vector<int>& codes = data.codes[static_cast<std::size_t>(r)];
      // The environment is the first design column and the genotype the last, so a record with
      // codes 2 and 7 is labelled G7*E2.
      const int genotype = codes[static_cast<std::size_t>(D - 1)];
      const int environment = codes[0];
      const auto found = level_of_code.find(genotype);
      if (found == level_of_code.end()) fail_with(language, texts::qtl_lists_short, design_path.c_str());
      report.printf("G%d*E%d\t", genotype, environment);
      for (int t = 0; t < T; ++t)
        report.printf("%s\t", six_digits(data.values[static_cast<std::size_t>(t)][static_cast<std::size_t>(r)] -
                                           pred[static_cast<std::size_t>(t)][static_cast<std::size_t>(found->second)],
                                       3)
                                .c_str());
      report.write("\n");
    }
  }
  // Nothing that can stop the run through fail_with may follow the first commit, or one output
  // could be kept without the other.
  report.commit();
  trait_file.commit();
  release_outputs(outputs);
  std::cerr << format(tr(texts::completed, language), std::string(file_name_of(report_path)).c_str()) << std::flush;
  return 0;
}

}  // namespace verdane::conditional
