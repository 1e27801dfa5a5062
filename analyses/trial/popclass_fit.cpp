// popclass_fit: reads the cluster design "<stem>.MAT" and traits "<stem>.DAT" written by
// gen_popclass, clusters the units of both groupings for every trait and writes "<stem>.CLU".
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/data_checks.h"
#include "analyses/trial/popclass.h"
#include "analyses/trial/programs.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/fail.h"
#include "platform/language.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::trial {

namespace {

// Comma- and blank-separated integers and blank-separated words of a text file, with the line
// of every failure in its message.
class DesignTokens {
 public:
  explicit DesignTokens(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text_ = with_line_feeds(all.str());
  }
  int integer(const char* what) {
    skip(true);
    std::size_t end = pos_;
    if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
    while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    if (end == pos_ || !std::isdigit(static_cast<unsigned char>(text_[end - 1]))) bad(what);
    const int v = std::atoi(text_.substr(pos_, end - pos_).c_str());
    pos_ = end;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    return v;
  }
  int count(const char* what, int low = 0) {
    const int v = integer(what);
    if (v < low) bad(what);
    return v;
  }
  std::string word(const char* what) {
    skip(false);
    std::size_t end = pos_;
    while (end < text_.size() && !std::isspace(static_cast<unsigned char>(text_[end]))) ++end;
    if (end == pos_) bad(what);
    std::string w = text_.substr(pos_, end - pos_);
    pos_ = end;
    return w;
  }
  // Whether only white space and commas are left.
  bool at_end() {
    skip(true);
    return pos_ >= text_.size();
  }
  [[noreturn]] void bad(const char* what) const {
    long line = 1;
    for (std::size_t k = 0; k < pos_ && k < text_.size(); ++k) line += text_[k] == '\n';
    std::fprintf(stderr, "Design file %s, line %ld: %s is missing or wrong. Quit Analysis! \n", path_.c_str(), line,
                 what);
    exit_failure();
  }

 private:
  void skip(bool commas) {
    while (pos_ < text_.size() &&
           (std::isspace(static_cast<unsigned char>(text_[pos_])) || (commas && text_[pos_] == ',')))
      ++pos_;
  }
  std::string path_, text_;
  std::size_t pos_ = 0;
};

struct Grouping {
  int kind = 0, units = 0;
  std::vector<std::string> names;
  std::vector<int> codes;  // kind 1: the user's code of every unit
  std::vector<int> column_counts;  // while the cell records wait for the cell table
  bool has_section = false;
  ClusterSection section;
};

struct Cell {
  int unit2, code1, code2, unit1, records;
};

struct ClusterDesign {
  int traits = 0, cells = 0, records = 0;
  std::vector<std::string> trait_names;
  std::vector<Grouping> groupings;
  std::vector<Cell> cell_table;
};

// Records per (unit, level): the presence counts when each cell holds one record; with a block
// component the record counts of its columns, which follow the non-empty cells unit by unit.
// Returns false when the counts do not add up to the units' records: with blocks in some
// year-locations only, the cells of one-block year-locations have no column, and the cell table
// at the end of the design file tells the records of every cell (`cell_records_from_table`).
bool cell_records_add_up(const ClusterSection& s) {
  for (int u = 0; u < s.units; ++u) {
    int sum = 0;
    for (int c : s.cell_records[static_cast<std::size_t>(u)]) sum += c;
    if (sum != s.unit_records[static_cast<std::size_t>(u)]) return false;
  }
  return true;
}

bool derive_cell_records(ClusterSection& s, const std::vector<int>& column_counts,
                         const std::vector<std::vector<int>>& presence) {
  s.cell_records = presence;
  std::size_t nonempty = 0;
  for (const auto& row : presence)
    for (int c : row) nonempty += c > 0;
  const std::size_t level_columns = static_cast<std::size_t>(s.levels);
  if (s.factors == 2 && column_counts.size() >= level_columns &&
      column_counts.size() - level_columns == nonempty) {
    std::size_t k = level_columns;
    for (auto& row : s.cell_records)
      for (int& c : row)
        if (c > 0) c = column_counts[k++];
  }
  return cell_records_add_up(s);
}

// The records of every (unit, level) from the cell table: a cell of the environment grouping
// (kind 2) is unit `unit2` at the level of its `unit1` among the cells' `unit1` values; a cell of
// the other grouping is unit `unit1` at the level of its (code1, code2) among the cells' pairs.
// Returns false when the levels do not match the section's.
bool cell_records_from_table(ClusterSection& s, int kind, const std::vector<Cell>& cells,
                             const std::vector<int>& column_counts) {
  std::vector<std::pair<int, int>> levels;
  for (const Cell& c : cells) levels.push_back(kind == 2 ? std::make_pair(c.unit1, 0) : std::make_pair(c.code1, c.code2));
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  if (static_cast<int>(levels.size()) != s.levels) return false;
  std::vector<std::vector<int>> records(static_cast<std::size_t>(s.units), std::vector<int>(levels.size(), 0));
  for (const Cell& c : cells) {
    const int unit = kind == 2 ? c.unit2 : c.unit1;
    if (unit < 1 || unit > s.units) return false;
    const auto key = kind == 2 ? std::make_pair(c.unit1, 0) : std::make_pair(c.code1, c.code2);
    const auto at = std::lower_bound(levels.begin(), levels.end(), key) - levels.begin();
    records[static_cast<std::size_t>(unit) - 1][static_cast<std::size_t>(at)] += c.records;
  }
  // The columns must hold these records: each level's, then one column per cell of two records
  // or more (a block component), unit by unit.
  std::vector<int> expected(levels.size(), 0);
  for (const auto& row : records)
    for (std::size_t l = 0; l < row.size(); ++l) expected[l] += row[l];
  if (s.factors == 2)
    for (const auto& row : records)
      for (int r : row)
        if (r >= 2) expected.push_back(r);
  if (expected != column_counts) return false;
  s.cell_records = std::move(records);
  return cell_records_add_up(s);
}

ClusterDesign read_design(const std::string& path) {
  DesignTokens t(path);
  ClusterDesign d;
  d.traits = t.count("the number of traits", 1);
  for (int k = 0; k < 4; ++k) t.count("a size count");
  d.cells = t.count("the number of cells");
  d.records = t.count("the number of records", 1);
  for (int k = 0; k < d.traits; ++k) {
    std::string name = t.word("a trait name");
    if (name.size() > 19) name.resize(19);
    d.trait_names.push_back(name);
  }
  for (int g = 0; g < 2; ++g) {
    Grouping gr;
    gr.kind = t.integer("the kind of a grouping");
    if (gr.kind != 1 && gr.kind != 2) t.bad("the kind of a grouping");
    gr.units = t.count("the unit count of a grouping");
    for (int k = 0; k < gr.kind; ++k) gr.names.push_back(t.word("a grouping name"));
    // The generator writes a section for the two-name grouping always, for the other one when it
    // has three units or more.
    gr.has_section = gr.kind == 2 || gr.units >= 3;
    if (gr.has_section) {
      ClusterSection& s = gr.section;
      s.records = t.count("the section's record count", 1);
      s.units = t.count("the section's unit count", 1);
      if (s.units != gr.units) t.bad("the section's unit count");
      s.factors = t.count("the section's factor count", 1);
      if (s.factors > 2) t.bad("the section's factor count");
      const int columns = t.count("the section's column count");
      t.count("the section's largest level count");
      if (t.integer("the section's component count") != s.factors + 1) t.bad("the section's component count");
      s.levels = t.count("a level count");
      for (int k = 1; k < s.factors; ++k) t.count("a level count");
      int total = 0;
      for (int u = 0; u < s.units; ++u) {
        s.unit_records.push_back(t.count("a unit's record count"));
        total += s.unit_records.back();
      }
      if (total > s.records || s.records > d.records) t.bad("the section's record counts");
      std::vector<int> column_counts;
      for (int k = 0; k < columns; ++k) column_counts.push_back(t.count("a column's record count"));
      std::vector<std::vector<int>> presence(static_cast<std::size_t>(s.units));
      for (auto& row : presence)
        for (int l = 0; l < s.levels; ++l) row.push_back(t.count("a unit's cell count"));
      if (derive_cell_records(s, column_counts, presence)) {
        s.finish();
      } else {
        s.cell_records.clear();  // taken from the cell table below
        gr.column_counts = column_counts;
      }
    }
    d.groupings.push_back(std::move(gr));
  }
  int total = 0;
  for (int c = 0; c < d.cells; ++c) {
    Cell cell{};
    cell.unit2 = t.count("a cell's unit", 1);
    cell.code1 = t.count("a cell's first label code");
    cell.code2 = t.count("a cell's second label code");
    cell.unit1 = t.count("a cell's unit", 1);
    cell.records = t.count("a cell's record count");
    total += cell.records;
    d.cell_table.push_back(cell);
  }
  if (total > d.records) t.bad("the cell table's record counts");
  for (Grouping& g : d.groupings) {
    if (!g.has_section || !g.section.cell_records.empty()) continue;
    if (!cell_records_from_table(g.section, g.kind, d.cell_table, g.column_counts))
      t.bad("the record counts of a unit's cells");
    g.section.finish();
  }
  // The codes of the units of the one-name grouping, when the generator mapped other codes to units.
  for (Grouping& g : d.groupings) {
    if (g.kind != 1) continue;
    for (int u = 1; u <= g.units; ++u) g.codes.push_back(u);
    if (t.at_end()) continue;
    for (int u = 0; u < g.units; ++u) g.codes[static_cast<std::size_t>(u)] = t.count("a unit's code", 1);
  }
  return d;
}

std::vector<float> read_trait(std::FILE* file, const std::string& path, int record, int n) {
  std::vector<float> v(static_cast<std::size_t>(n) + 1);
  const long offset = static_cast<long>(record) * (n + 1) * static_cast<long>(sizeof(float));
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(v.data(), sizeof(float), v.size(), file) != v.size())
    fail("Can't read record " + std::to_string(record + 1) + " of " + path + ". Quit Analysis! ");
  check_trait_values(path, "trait record " + std::to_string(record + 1), v);
  return v;
}

// Distances that overflowed (values near the float range) cannot be joined.
void check_distances(const std::vector<std::vector<double>>& d, const std::string& trait, const std::string& grouping) {
  for (std::size_t i = 0; i < d.size(); ++i)
    for (std::size_t j = i + 1; j < d[i].size(); ++j)
      if (!std::isfinite(d[i][j]))
        fail("Trait " + trait + ", grouping " + grouping + ": the distance of units " + std::to_string(i + 1) +
             " and " + std::to_string(j + 1) +
             " is not a finite number; the trait values are too large to be compared. Quit Analysis! ");
}

// The pairs whose estimate the records cannot tell from other components: named with those
// components; their estimate is the minimum-norm solution's share.
void write_confounded_pairs(OutputFile& report, const PairDistances& pd) {
  if (pd.confounded.empty()) return;
  report.write("\n Unit Pairs Whose Estimate Cannot Be Told Apart (Minimum-Norm Share Of The Components Named):\n");
  for (const PairDistances::Confounded& c : pd.confounded) {
    std::string names;
    for (int k : c.components) {
      if (!names.empty()) names += " + ";
      names += k == c.component_count - 1 ? "Residual" : k == 0 ? "Level" : "Unit x Level";
    }
    report.printf(" Units %d & %d: %s\n", c.i + 1, c.j + 1, names.empty() ? "Unit x Level" : names.c_str());
  }
  report.write("\n");
}

// The step of trait t (1-based) as the data file writes it: the finest decimal of its values in
// column 4 + t (analysis::decimal_step; missing values and other text left out); 0 when the file
// cannot be read or holds no value of it.
double data_file_step(const std::string& path, int t) {
  LineReader reader;
  if (!reader.open(path)) return 0.0;
  std::string line;
  bool header = true;
  double step = 0.0;
  const std::size_t column = static_cast<std::size_t>(3 + t);
  while (reader.next(line)) {
    const std::vector<std::string> fields = split_whitespace(line);
    if (fields.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    if (column < fields.size()) step = analysis::finer_step(step, analysis::decimal_step(fields[column].c_str()));
  }
  return step;
}

// Line 1 the data path (the whole line: a name may hold blanks), line 3 the data kind; lines 2 and
// 4 are read and not used.
std::string read_parameter_path(const std::string& path, int language, int& balanced) {
  const analysis::ParameterLines lines(path, language);
  const std::string data = lines.file(1, "data file");
  lines.number(2, "grouping");
  balanced = lines.number(3, "data kind");
  lines.number(4, "fast cluster");
  return data;
}

}  // namespace

int run_popclass_fit(int argc, char** argv) {
  start_program("popclass_fit", argc, argv);
  int balanced = 0;
  const std::string data = read_parameter_path(fixed_path("c:\\model1.txt"), language_from_args(argc, argv), balanced);
  std::FILE* data_file = std::fopen(data.c_str(), "rt");
  if (!data_file) fail("Can't Open This Data File. Quit Analysis! ");
  std::fclose(data_file);
  const std::string mat = sibling(data, ".MAT"), dat = sibling(data, ".DAT"), clu = sibling(data, ".CLU");
  analysis::refuse_data_named_like(data, {clu, mat, dat}, 0);
  if (std::FILE* f = std::fopen(mat.c_str(), "rt")) std::fclose(f);
  else fail("Can't Open *.mat File. Quit Analysis! ");
  std::FILE* traits = std::fopen(dat.c_str(), "rb");
  if (!traits) fail("Can't Open *.dat File. Quit Analysis! ");
  const ClusterDesign design = read_design(mat);
  // The report is written beside the data and committed at the end; the target itself must be
  // writable now, so that a run never ends with its results lost.
  bool report_writable = false;
  {
    const bool existed = std::filesystem::exists(clu);
    if (std::FILE* probe = std::fopen(clu.c_str(), "ab")) {
      report_writable = std::fclose(probe) == 0;
      if (!existed) std::remove(clu.c_str());
    }
  }
  OutputFile report;
  if (!report_writable || !report.open(clu)) {
    std::fputs("\n Out File cna't be oppened ! \n", stderr);
    exit_failure();
  }
  std::fputs("\n Out File has been oppened ! \n", stderr);
  const std::time_t start = std::time(nullptr);
  for (int k = 0; k < 2; ++k) report.printf("CLUSTERING ANALYSIS FOR %s \n\n", clu.c_str());

  const int T = design.traits, N = design.records;
  // The records analysed: the observations of the environment grouping, which the trait file holds
  // first in each record; the slots after them (records the generator set aside) hold zeros and
  // take no part in the trait's rules.
  int analysed = 0;
  for (const Grouping& g : design.groupings)
    if (g.kind == 2 && g.has_section)
      for (int r : g.section.unit_records) analysed += r;
  std::vector<int> order[3];  // final order of kind 1 and kind 2
  for (int t = 1; t <= T; ++t) {
    const std::string& trait = design.trait_names[static_cast<std::size_t>(t - 1)];
    // A trait that does not vary beyond rounding gives distances of rounding noise: not clustered.
    // The units' differences are what is clustered, so the records form one cell. Pair estimates
    // at or below the trait's resolution are rounding noise too (taken as 0).
    double resolution = 0.0;
    // The digits of the data file decide, as in every analysis; without them, the floats'. The
    // values are taken back to those digits and clustered in double.
    const double step = data_file_step(data, t);
    {
      std::vector<float> values = read_trait(traits, dat, t - 1, N);
      values.resize(static_cast<std::size_t>(analysed) + 1);
      const std::vector<int> one_cell(values.size(), 1);
      bool varies = true;
      if (step > 0.0) {
        const std::vector<double> as_double = on_decimal_grid(values, step);
        resolution = analysis::trait_resolution(as_double, one_cell, step);
        varies = analysis::varies_beyond_groups(as_double, one_cell, step);
      } else {
        resolution = analysis::trait_resolution(values, one_cell);
        varies = analysis::varies_beyond_groups(values, one_cell);
      }
      if (!varies) {
        report.printf("\n\n CLUSTERING ANALYSIS for Trait %s\n\n", trait.c_str());
        report.write(" The trait does not vary (what remains is rounding): it is not clustered.\n\n");
        std::fprintf(stderr, "\n Trait %s does not vary: it is not clustered.\n", trait.c_str());
        continue;
      }
    }
    for (const Grouping& g : design.groupings) {
      if (g.units <= 2 || g.units >= analysed / 2 || !g.has_section) continue;
      order[g.kind].clear();
      const int record = g.kind == 2 ? t - 1 : T + t - 1;
      const std::vector<double> values = on_decimal_grid(read_trait(traits, dat, record, N), step);
      if (g.kind == 2)
        report.printf("\n\n CLUSTERING ANALYSIS for Trait %s of Grouping %d %s_%s \n\n", trait.c_str(), g.units,
                      g.names[0].c_str(), g.names[1].c_str());
      else
        report.printf("\n\n CLUSTERING ANALYSIS for Trait %s of Grouping %d %s\n\n", trait.c_str(), g.units,
                      g.names[0].c_str());
      std::printf("  Clusting = %d\n", t);
      report.printf("  Clusting = %d \n", t);
      report.write("  ************** \n\n");
      const ClusterSection& s = g.section;
      std::vector<double> means(static_cast<std::size_t>(s.units), 0.0);
      for (int u = 0; u < s.units; ++u) {
        const int r = s.unit_records[static_cast<std::size_t>(u)];
        if (r > 0) {
          double sum = 0;
          for (int k = 0; k < r; ++k) sum += values[static_cast<std::size_t>(s.offsets[static_cast<std::size_t>(u)] + k + 1)];
          means[static_cast<std::size_t>(u)] = sum / static_cast<double>(r);
          report.printf("Ym%d=%s, ", u + 1, six_digits(means[static_cast<std::size_t>(u)]).c_str());
        }
        if ((u + 1) % 5 == 0) report.write("\n");
      }
      PairDistances pd = compute_unit_distances(s, values, means, balanced == 1, resolution);
      write_confounded_pairs(report, pd);
      check_distances(pd.d, trait, g.names[0] + (g.kind == 2 ? "_" + g.names[1] : std::string()));
      std::string text, console;
      order[g.kind] = join_clusters(pd.d, pd.e, means, text, console, pd.rounding);
      report.write(text);
      std::fputs(console.c_str(), stderr);
      report.write("\n\n");
      report.write("\n\n");
    }
    // The cell-mean table over the two final orders.
    report.printf("\n\n CLUSTERING ANALYSIS for Trait %s\n\n", trait.c_str());
    const std::vector<double> values = on_decimal_grid(read_trait(traits, dat, t - 1, N), step);
    std::map<std::pair<int, int>, double> mean_of;
    std::map<int, std::pair<int, int>> codes;
    int at = 1;
    for (const Cell& c : design.cell_table) {
      double sum = 0;
      for (int k = 0; k < c.records; ++k) sum += values[static_cast<std::size_t>(at + k)];
      at += c.records;
      mean_of[{c.unit2, c.unit1}] = c.records > 0 ? sum / static_cast<double>(c.records) : 0.0;
      codes.emplace(c.unit2, std::make_pair(c.code1, c.code2));
    }
    const Grouping* g2 = nullptr;
    const Grouping* g1 = nullptr;
    for (const Grouping& g : design.groupings) (g.kind == 2 ? g2 : g1) = &g;
    report.write("ClustID\t");
    for (int u : order[1])
      report.printf("%s%d\t", g1->names[0].c_str(),
                    u >= 1 && u <= static_cast<int>(g1->codes.size()) ? g1->codes[static_cast<std::size_t>(u) - 1] : u);
    report.write(" \n");
    for (int u : order[2]) {
      const auto code = codes.count(u) ? codes[u] : std::make_pair(0, 0);
      report.printf("%s%d_%s%d\t", g2->names[0].c_str(), code.first, g2->names[1].c_str(), code.second);
      for (int v : order[1]) {
        const auto it = mean_of.find({u, v});
        if (it == mean_of.end() || it->second == 0) report.write(".\t");
        else report.printf("%g\t", it->second);
      }
      report.write("\n");
    }
  }
  const double hours = static_cast<double>(std::time(nullptr) - start) / 3600.0;
  report.printf("\n\n Time = %f \n\n", hours);
  std::printf("\n\n Time = %f \n", hours);
  std::fclose(traits);
  report.commit();
  return 0;
}

}  // namespace verdane::trial
