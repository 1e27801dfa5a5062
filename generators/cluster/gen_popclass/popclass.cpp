#include "generators/cluster/gen_popclass/popclass.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "generators/cluster/gen_popclass/missing_cells.h"
#include "generators/trial/trial_frame/template.h"
#include "generators/trial/trial_frame/texts.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/language.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::gen {
namespace {

const char* const kClusterColumns[] = {"Variety", "Year", "Location", "Block"};


struct Cell {
  int variety, year, location, blocks;  // blocks: the number of blocks of its (year, location)
  std::vector<int> records;             // per block of its (year, location) the record (0-based), -1 when missing
  // Its codes as (clustered factor, outer, inner environment factor) of the grouping.
  int g = 0, p = 0, q = 0;
  // Its records in block order (a block the cell lacks has none).
  std::vector<int> held() const {
    std::vector<int> out;
    for (int r : records)
      if (r >= 0) out.push_back(r);
    return out;
  }
};

// One observation of a design: its fixed level, its levels in the (one or two) components, and
// the record whose trait values it carries.
struct Observation {
  int fixed;
  std::int64_t level[2];
  int record;
};

struct Section {
  int fixed_levels = 0;
  std::vector<std::int64_t> declared;
  std::vector<Observation> observations;
  std::vector<std::pair<int, std::int64_t>> presence;  // (fixed level, first-component level) per cell
};

// The component section of a design; appends the trait values of its observations to `traits`.
void write_section(const Section& s, const CodedData& data, std::string& text, std::string& console,
                   std::vector<std::vector<float>>& traits) {
  const std::size_t R = s.declared.size();
  const int N = data.records();
  std::vector<std::vector<std::int64_t>> kept(R);
  std::vector<std::vector<int>> counts(R);
  for (std::size_t k = 0; k < R; ++k) {
    std::map<std::int64_t, int> columns;
    for (const Observation& o : s.observations)
      if (o.level[k] > 0) ++columns[o.level[k]];
    for (const auto& [level, count] : columns) {
      kept[k].push_back(level);
      counts[k].push_back(count);
    }
  }
  char buffer[64];
  int C = 0, M = 0;
  for (std::size_t k = 0; k < R; ++k) {
    std::snprintf(buffer, sizeof buffer, trial_texts::drop_before, static_cast<int>(k + 1),
                  static_cast<long long>(s.declared[k]));
    console += buffer;
    std::snprintf(buffer, sizeof buffer, trial_texts::drop_after, static_cast<int>(kept[k].size()));
    console += buffer;
    C += static_cast<int>(kept[k].size());
    M = std::max(M, static_cast<int>(kept[k].size()));
  }
  console += "\n\n";
  for (long long v : {static_cast<long long>(N), static_cast<long long>(s.fixed_levels), static_cast<long long>(R),
                      static_cast<long long>(C), static_cast<long long>(M), static_cast<long long>(R + 1)})
    append_value(text, v);
  text += '\n';
  for (const auto& levels : kept) append_value(text, static_cast<long long>(levels.size()));
  text += '\n';
  std::vector<int> fixed_counts(static_cast<std::size_t>(s.fixed_levels), 0);
  for (const Observation& o : s.observations) ++fixed_counts[o.fixed - 1];
  for (int c : fixed_counts) append_value(text, c);
  text += '\n';
  for (const auto& column_counts : counts)
    for (int c : column_counts) append_value(text, c);
  refuse_oversized_design(data.path,
                          static_cast<long double>(s.fixed_levels) * static_cast<long double>(kept[0].size()) * 16.0L,
                          "the presence table of " + std::to_string(s.fixed_levels) + " by " +
                              std::to_string(kept[0].size()) + " levels");
  std::vector<std::vector<int>> presence(static_cast<std::size_t>(s.fixed_levels),
                                         std::vector<int>(kept[0].size(), 0));
  for (const auto& [fixed, level] : s.presence) {
    const auto at = std::lower_bound(kept[0].begin(), kept[0].end(), level);
    ++presence[fixed - 1][static_cast<std::size_t>(at - kept[0].begin())];
  }
  for (const auto& row : presence) {
    text += '\n';
    for (int c : row) append_value(text, c);
  }
  text += '\n';
  for (int t = 0; t < data.traits; ++t) {
    std::vector<float> values(static_cast<std::size_t>(N), 0.0f);
    for (std::size_t i = 0; i < s.observations.size(); ++i) values[i] = data.values[t][s.observations[i].record];
    traits.push_back(std::move(values));
  }
}

}  // namespace

ClusterFiles build_cluster_files(const CodedData& data, int grouping) {
  const int N = data.records();
  // Codes to levels: the distinct variety, year and location codes in ascending order, and per
  // (year, location) its distinct block codes; the design grows with the levels present.
  const CodeLevels codes_of[3] = {column_levels(data, 0), column_levels(data, 1), column_levels(data, 2)};
  auto level_of = [&](int j, int code) { return codes_of[j].level(code); };
  std::map<std::pair<int, int>, std::vector<int>> block_codes;
  for (int r = 0; r < N; ++r) block_codes[{data.code(r, 1), data.code(r, 2)}].push_back(data.code(r, 3));
  int largest_block = 1;
  for (auto& [key, list] : block_codes) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    largest_block = std::max(largest_block, static_cast<int>(list.size()));
  }
  std::map<std::array<int, 3>, Cell> cells;
  for (int r = 0; r < N; ++r) {
    const int v = data.code(r, 0), y = data.code(r, 1), l = data.code(r, 2), b = data.code(r, 3);
    const std::vector<int>& blocks = block_codes[{y, l}];
    Cell& cell = cells[{v, y, l}];
    if (cell.records.empty()) {
      cell.variety = v;
      cell.year = y;
      cell.location = l;
      cell.blocks = static_cast<int>(blocks.size());
      cell.records.assign(static_cast<std::size_t>(cell.blocks), -1);
    }
    const auto at = static_cast<std::size_t>(std::lower_bound(blocks.begin(), blocks.end(), b) - blocks.begin());
    if (cell.records[at] >= 0)
      fail("Variety " + std::to_string(v) + ", year " + std::to_string(y) + ", location " + std::to_string(l) +
           " has a second record of block " + std::to_string(b) + " (" + record_place(data, r) + ").");
    cell.records[at] = r;
  }
  // Levels of the clustered factor and of the outer and inner environment factors.
  const int column_of[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  const int* cols = column_of[grouping - 1];
  const int nG = codes_of[cols[0]].count(), nP = codes_of[cols[1]].count(), nQ = codes_of[cols[2]].count();
  // Missing cells (a first trait of 0 in the first block) are set aside with every record; a cell
  // that lacks a block enters with the records it has.
  std::vector<cluster_data::CellRecord> as_read(static_cast<std::size_t>(N));
  for (int r = 0; r < N; ++r)
    as_read[static_cast<std::size_t>(r)] = {data.code(r, 0), data.code(r, 1), data.code(r, 2), data.code(r, 3),
                                            static_cast<double>(data.values[0][static_cast<std::size_t>(r)])};
  std::vector<bool> set_aside(static_cast<std::size_t>(N), false);
  ClusterFiles out;
  for (const cluster_data::MissingCell& m : cluster_data::missing_cells(as_read))
    for (std::size_t r : m.records) {
      set_aside[r] = true;
      out.set_aside.push_back("Data " + record_place(data, static_cast<int>(r)) +
                              ": set aside: " + cluster_data::missing_cell_reason(m) + ".");
    }
  std::vector<Cell> present;
  for (auto& [key, cell] : cells) {
    if (set_aside[static_cast<std::size_t>(cell.held().front())]) continue;
    const int codes[3] = {cell.variety, cell.year, cell.location};
    cell.g = level_of(cols[0], codes[cols[0]]);
    cell.p = level_of(cols[1], codes[cols[1]]);
    cell.q = level_of(cols[2], codes[cols[2]]);
    present.push_back(cell);
  }
  if (present.empty())
    fail("Data file " + data.path + " holds no present cell: every (variety, year, location) is a missing cell, with a"
         " first trait of 0 in the first block of its year and location.");
  const bool two_components = largest_block >= 2;
  const std::string& name_g = data.names[static_cast<std::size_t>(cols[0])];
  const std::string& name_p = data.names[static_cast<std::size_t>(cols[1])];
  const std::string& name_q = data.names[static_cast<std::size_t>(cols[2])];

  // Design A: environments (p, q) with a present cell fixed; G and G x environment random.
  std::sort(present.begin(), present.end(),
            [](const Cell& a, const Cell& b) { return std::tie(a.p, a.q, a.g) < std::tie(b.p, b.q, b.g); });
  Section a;
  std::vector<int> environment_of(present.size());
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (i == 0 || present[i].p != present[i - 1].p || present[i].q != present[i - 1].q) ++a.fixed_levels;
    environment_of[i] = a.fixed_levels;
  }
  const int E = a.fixed_levels;
  a.declared.push_back(nG);
  if (two_components) a.declared.push_back(static_cast<std::int64_t>(nG) * E);
  for (std::size_t i = 0; i < present.size(); ++i) {
    const Cell& c = present[i];
    const int e = environment_of[i];
    a.presence.emplace_back(e, c.g);
    // A cell of one record (one block, or every block but one missing) has no column of cells: its
    // cell effect and its residual are one.
    const std::vector<int> held = c.held();
    for (int r : held) {
      const std::int64_t interaction = held.size() >= 2 ? static_cast<std::int64_t>(e - 1) * nG + c.g : 0;
      a.observations.push_back({e, {c.g, interaction}, r});
    }
  }

  std::string& text = out.design;
  for (long long v : {static_cast<long long>(data.traits), static_cast<long long>(E), 1LL, static_cast<long long>(nG),
                      static_cast<long long>(largest_block), static_cast<long long>(present.size()),
                      static_cast<long long>(N)})
    append_value(text, v);
  text += ' ';
  for (int t = 0; t < data.traits; ++t) text += data.names[static_cast<std::size_t>(data.design + t)] + "\n";
  if (grouping != 1) text += '\n';
  text += "2," + std::to_string(E) + "," + name_p + "\n" + name_q + "\n";
  write_section(a, data, text, out.console, out.traits);

  // Design B: the clustered factor fixed; the (p, q) grid and grid x G random.
  if (nG >= 3) {
    std::vector<const Cell*> order;
    for (const Cell& c : present) order.push_back(&c);
    std::sort(order.begin(), order.end(),
              [](const Cell* x, const Cell* y) { return std::tie(x->g, x->p, x->q) < std::tie(y->g, y->p, y->q); });
    Section b;
    b.fixed_levels = nG;
    const std::int64_t grid = static_cast<std::int64_t>(nP) * nQ;
    b.declared.push_back(grid);
    if (two_components) b.declared.push_back(grid * nG);
    for (const Cell* c : order) {
      const std::int64_t square = static_cast<std::int64_t>(c->p - 1) * nQ + c->q;
      b.presence.emplace_back(c->g, square);
      const std::vector<int> held = c->held();
      for (int r : held) {
        const std::int64_t interaction =
            held.size() >= 2 ? (static_cast<std::int64_t>(c->g - 1) * nP + c->p - 1) * nQ + c->q : 0;
        b.observations.push_back({c->g, {square, interaction}, r});
      }
    }
    text += "1," + std::to_string(nG) + "," + name_g + "\n";
    write_section(b, data, text, out.console, out.traits);
  } else {
    static const char* const few[3] = {"  Variety", " Year", "  Loca"};
    text += "1," + std::to_string(nG) + "," + few[grouping - 1] + "\n";
  }
  // The cell list of design A: the environment, the user's codes of its two factors, the level of
  // the clustered factor and the number of its records.
  for (std::size_t i = 0; i < present.size(); ++i) {
    const Cell& c = present[i];
    for (int v : {environment_of[i], codes_of[cols[1]].code(c.p), codes_of[cols[2]].code(c.q), c.g,
                  static_cast<int>(c.held().size())})
      append_value(text, v);
    text += '\n';
  }
  // The codes of the clustered factor's levels, when they are not 1..n.
  if (!codes_of[cols[0]].consecutive()) {
    for (int code : codes_of[cols[0]].codes()) append_value(text, code);
    text += '\n';
  }
  return out;
}

int run_cluster_generator(int argc, char** argv) {
  start_program("gen_popclass", argc, argv);
  const int language = program_identity().language_flag;
  const TrialParameters parameters = read_trial_parameters(3);
  const std::string& path = parameters.data_path;
  const std::vector<std::string> outputs = claim_outputs(path, {".DAT", ".MAT"});
  const int grouping = parameters.values[0];
  if (grouping < 1 || grouping > 3) {
    std::printf("%s", trial_texts::no_such_case);
    std::fflush(stdout);
    fatal_error_exit(trial_texts::no_such_case_exit);
  }
  if (data_file_exists(path)) {
    std::fputs(tr_c(texts::file_opened, language), stderr);
  } else {
    if (!ask_yes(tr(texts::create_new_file, language), stderr)) fatal_error_exit(tr(texts::exit_no_file, language));
    OutputFile out(path);
    write_trial_template(out, false, stdout);
    out.commit();
    discard_input_line();
  }
  const CodedData data = read_coded_data(path, 4, kClusterColumns);
  if (data.traits == 0) fail("Data file " + path + " has no trait column: cluster data need at least one trait.");
  const ClusterFiles files = build_cluster_files(data, grouping);
  for (const std::string& line : files.set_aside) std::fprintf(stderr, "%s\n", line.c_str());
  std::fputs(files.console.c_str(), stdout);
  std::fflush(stdout);

  OutputFile traits, design;
  open_output(design, outputs[1], false, trial_texts::cannot_open_mat, false);
  open_output(traits, outputs[0], true, trial_texts::cannot_open_dat, false);
  design.write(files.design);
  write_trait_file(traits, files.traits);
  design.commit();
  traits.commit();
  release_outputs(outputs);
  return 0;
}

}  // namespace verdane::gen
