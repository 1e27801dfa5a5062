#include "tests/tables/chains.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane::tables {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// The diallel and seed reports: fixed effects and predicted generations follow the level; heterosis over the
// mid-parent, the better parent or the female parent, the generations it lasts, and the genetic advance (a percentage
// of the mean) are relative to it.
const std::string kDiallelLevel = "Fixed Effect|Population Mean|Pre\\(F[12]\\) *$|Pre\\(F[12]\\) \\(G\\)$|\\.CO[SF]: ";
const std::string kDiallelRelative = "Hp[mb]\\(F[12]\\)|H[mf]E?\\(|Num of Gen|Generation n|Genetic Advance";

}  // namespace

void PrintTo(const Chain& chain, std::ostream* os) { *os << chain.name; }

const std::vector<Chain>& chains() {
  static const std::vector<Chain> table = {
      // Diallel analyses of agronomic traits: variance, heterosis and covariance on cell means and on raw data with
      // blocks.
      {"diallel_cell",
       {"agronomy", "--model", "AD", "--het", "yes"},
       "examples/diallel.txt",
       {"gen_add_dom", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"},
       {".VAR", ".PRE", ".COV"},
       kDiallelLevel,
       kDiallelRelative},
      {"diallel_raw",
       {"agronomy", "--model", "AD", "--het", "yes", "--block-effect", "yes", "--jackknife-kind", "block"},
       "examples/diallel.txt",
       {"gen_add_dom", "fit_var_diallel_raw", "fit_het_diallel_raw", "fit_cov_diallel_raw"},
       {".VAR", ".PRE", ".COV"},
       kDiallelLevel,
       kDiallelRelative},
      // Animal traits: the sex-linked models on the same programs.
      {"animal_cell",
       {"animal", "--model", "SEX"},
       "examples/animal.txt",
       {"gen_sexlinked", "fit_var_diallel_cell", "fit_cov_diallel_cell"},
       {".VAR", ".COV"},
       kDiallelLevel},
      {"animal_raw",
       {"animal", "--model", "SEX", "--block-effect", "yes", "--jackknife-kind", "block"},
       "examples/animal.txt",
       {"gen_sexlinked", "fit_var_diallel_raw", "fit_cov_diallel_raw"},
       {".VAR", ".COV"},
       kDiallelLevel},
      // Seed traits.
      {"seed_cell",
       {"seed", "--model", "GoCGm2n", "--jackknife-number", "4"},
       "examples/seed.txt",
       {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell", "fit_het_seed_cell", "fit_cov_seed_cell"},
       {".VAR", ".PRE", ".COV"},
       kDiallelLevel,
       kDiallelRelative},
      {"seed_raw",
       {"seed", "--model", "GoCGm2n", "--block-effect", "yes", "--jackknife-kind", "block"},
       "examples/seed.txt",
       {"gen_seed_diploid_cyt_mat", "fit_var_seed_raw", "fit_het_seed_raw", "fit_cov_seed_raw"},
       {".VAR", ".PRE", ".COV"},
       kDiallelLevel,
       kDiallelRelative},
      {"seed_agro",
       {"seed", "--model", "GoCGm2n", "--seed-traits", "2", "--jackknife-number", "4"},
       "examples/seedagro.txt",
       {"gen_seed_diploid_cyt_mat", "fit_cov_seed_agro"},
       {".COV"}},
      // Regional trials: fixed treatments (single traits and the weighted analysis) and the random road (variance and
      // covariance components). The weighted analysis combines the traits as percentages of the check variety: every
      // figure of its report is relative to the level, and so is a variety's stability intercept a (it moves by the
      // shift times 1 - b).
      {"trial_fixed",
       {"trial"},
       "examples/trial.txt",
       {"gen_trial_factorial", "trial_single", "trial_weighted"},
       {".VAR", ".COV"},
       "Mean of|^\\.VAR: .*\\( *# *\\)",
       "^\\.COV: |Order by|^\\.VAR: a = "},
      {"trial_random",
       {"trial", "--model", "TreatR", "--jackknife-number", "4"},
       "examples/trial.txt",
       {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"},
       {".VRR", ".CRR"},
       "Mean|Fixed"},
      // Clustering by mixed linear models: the unit means ("Ym1=") and the table of cell means at the end of a trait
      // (one row per unit of the two-name grouping, "Year1_Loca2") follow the level; distances and pair estimates do
      // not.
      {"cluster",
       {"cluster", "--language", "english"},
       "examples/cluster.txt",
       {"gen_popclass", "popclass_fit"},
       {".CLU"},
       "Ym\\d|^\\.CLU: [A-Za-z]+\\d+_[A-Za-z]+\\d+[ #.]*$"},
      // Conditional analyses: step and final conditional data analysed again, and contributions.
      {"diallel_step",
       {"agronomy", "--model", "AD", "--condition", "yes"},
       "examples/diallel.txt",
       {"gen_add_dom", "cdn_diallel_step", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"},
       {".VAR", ".PRE", ".COV", ".COS"},
       kDiallelLevel,
       kDiallelRelative},
      {"diallel_final",
       {"agronomy", "--model", "AD", "--het", "no", "--condition", "yes", "--condition-kind", "final"},
       "examples/diallel.txt",
       {"gen_add_dom", "cdn_diallel_final", "fit_var_diallel_cell", "fit_cov_diallel_cell"},
       {".VAR", ".COV", ".COF"},
       kDiallelLevel},
      {"diallel_contribution",
       {"agronomy", "--model", "AD", "--condition", "contribution"},
       "examples/diallel.txt",
       {"gen_add_dom", "cdn_diallel_final", "contrib_diallel"},
       {"C.VAR", ".COF"},
       kDiallelLevel},
      {"seed_step",
       {"seed", "--condition", "yes", "--jackknife-number", "4"},
       "examples/seed.txt",
       {"gen_seed_emb_end", "cdn_seed_step", "fit_var_seed_cell", "fit_cov_seed_cell"},
       {".VAR", ".COV", ".COS"},
       kDiallelLevel},
      {"seed_final",
       {"seed", "--condition", "yes", "--condition-kind", "final", "--jackknife-number", "4"},
       "examples/seed.txt",
       {"gen_seed_emb_end", "cdn_seed_final", "fit_var_seed_cell", "fit_cov_seed_cell"},
       {".VAR", ".COV", ".COF"},
       kDiallelLevel},
      {"seed_contribution",
       {"seed", "--condition", "contribution", "--jackknife-number", "3", "--contribution-contrast", "1,-1,0"},
       "examples/seed.txt",
       {"gen_seed_emb_end", "cdn_seed_final", "contrib_seed"},
       {"C.VAR", ".COF"},
       kDiallelLevel},
      // QTL data: variance ratios, predicted genotypes and both kinds of conditional data.
      {"qtl",
       {"qtl", "--environment-effect", "yes", "--block-effect", "yes"},
       "examples/qtl.txt",
       {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"},
       {".Pre", ".COS", ".COF"},
       "Vp=|^\\.Pre: [GE]\\d|\\.CO[SF]: "},
      // Microarray experiments: one value per record. The jackknife over the example's three
      // replications selects the genes whose effects fill both reports.
      {"microarray",
       {"microarray", "--jackknife-kind", "replication"},
       "examples/microarray.txt",
       {"microarray"},
       {".mout", ".eft"},
       "^\\.mout: mean",
       "",
       true},
  };
  return table;
}

std::string pending(const std::string& test, const std::string& chain) {
  // Rows held by a fault that is still open, each with the first line it finds; a row leaves this table the day
  // it passes.
  static const std::map<std::string, std::string> waiting = {};
  if (const char* all = std::getenv("VERDANE_TABLES_ALL"); all && std::string(all) == "1") return "";
  const auto at = waiting.find(test + "/" + chain);
  return at == waiting.end() ? "" : at->second;
}

DataTable read_data(const std::string& text, int design_columns) {
  DataTable table;
  table.design_columns = design_columns;
  bool first = true;
  for (const auto& line : test_support::lines_of(text)) {
    std::istringstream in(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (fields.empty()) continue;
    if (first) {
      table.closing = fields.back() == ";";
      if (table.closing) fields.pop_back();
      table.header = fields;
      first = false;
      continue;
    }
    if (table.closing && fields.back() == ";") fields.pop_back();
    table.records.push_back(fields);
  }
  return table;
}

std::string write_data(const DataTable& table) {
  std::string text;
  auto put = [&](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? " " : "") + fields[i];
    text += table.closing ? " ;\n" : "\n";
  };
  put(table.header);
  for (const auto& r : table.records) put(r);
  return text;
}

int design_columns_of(const Chain& chain) {
  const std::string& group = chain.args.front();
  if (group == "animal" || group == "microarray") return 6;
  if (group == "cluster") return 4;
  if (group == "qtl") return 3;
  return 5;  // agronomy, seed, trial
}

namespace {

std::string grid_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

double grid(double value) { return std::round(value * 64.0) / 64.0; }

}  // namespace

DataTable on_grid(const DataTable& table, int trait, double shift) {
  DataTable out = table;
  for (auto& r : out.records)
    for (std::size_t c = static_cast<std::size_t>(table.design_columns); c < r.size(); ++c) {
      if (r[c] == ".") continue;
      double v = grid(std::stod(r[c]));
      if (static_cast<int>(c) - table.design_columns == trait) v += shift;
      r[c] = grid_text(v);
    }
  return out;
}

const std::vector<std::string>& null_trait_names() {
  static const std::vector<std::string> names = {"Real", "Linear", "Copy", "Const", "Round", "Block"};
  return names;
}

DataTable null_traits(const DataTable& table) {
  DataTable out = table;
  const auto d = static_cast<std::size_t>(table.design_columns);
  std::size_t block = d;  // the block field, found by its name
  for (std::size_t c = 0; c < d; ++c)
    for (const char* name : {"Block", "Blk", "Rep"})
      if (table.header[c] == name) block = c;
  out.header.resize(d);
  for (const auto& name : null_trait_names()) out.header.push_back(name);
  unsigned state = 12345;
  for (auto& r : out.records) {
    // The first trait, or a value of the design where it is missing.
    const double real = r[d] == "." ? 40.0 + static_cast<double>(r.size() % 7) : grid(std::stod(r[d]));
    state = state * 1103515245u + 12345u;
    const bool up = (state >> 16) & 1u;
    const double blk = block < d ? std::stod(r[block]) : 1.0;
    r.resize(d);
    r.push_back(grid_text(real));
    r.push_back(grid_text(3 + 2 * real));
    r.push_back(grid_text(real));
    r.push_back("12.5");
    r.push_back(up ? "41.2346" : "41.2345");
    r.push_back(grid_text(20 + 1.5 * blk));
  }
  return out;
}

std::map<std::string, std::string> run_chain(const Chain& chain, const std::string& data, std::string& failure) {
  std::map<std::string, std::string> reports;
  TempDir dir("verdane-table-");
  write_file(dir.path() / "d.txt", data);
  std::vector<std::string> args = chain.args;
  args.insert(args.begin() + 1, {"--bin-dir", VERDANE_REAL_BIN_DIR});
  args.push_back("d.txt");
  const auto result = run_program(VERDANE_RUN_BINARY, args, dir.path());
  if (result.status != 0) {
    failure = "verdane-run exit " + std::to_string(result.status) + "\n" + result.out + result.err;
    return reports;
  }
  for (const auto& ext : chain.results) {
    const fs::path path = dir.path() / ("d" + ext);
    if (!fs::exists(path)) {
      failure = "no report d" + ext + "\n" + result.out + result.err;
      return {};
    }
    reports[ext] = read_file(path);
  }
  return reports;
}

}  // namespace verdane::tables
