// The sparse design builder against the dense procedure: a plain records x columns float matrix
// filled by the column formulas of the AD and Sex models, all-zero columns dropped, written out
// here in full. The generators' design files must be these texts byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// One data record. The codes e, f, m and b start at 1, because they select vector cells and matrix
// columns directly or after subtracting 1; g may be 0. Only the Sex model reads sex for its
// coefficients.
struct Rec {
  int e, f, m, g, b, sex;
};

// A/D coefficients of the AD model: code -> (A f, A m, D(f,f), D(m,m), D(f,m)).
const std::map<int, std::array<float, 5>> kAD = {
    {0, {2, 0, 1, 0, 0}},          {1, {1, 1, 0, 0, 1}},          {2, {1, 1, 0.25f, 0.25f, 0.5f}},
    {3, {1.5f, 0.5f, 0.5f, 0, 0.5f}}, {5, {1.5f, 0.5f, 0.5f, 0, 0.5f}}, {4, {0.5f, 1.5f, 0, 0.5f, 0.5f}},
    {6, {0.5f, 1.5f, 0, 0.5f, 0.5f}}, {30, {1.75f, 0.25f, 0.75f, 0, 0.25f}}, {50, {1.75f, 0.25f, 0.75f, 0, 0.25f}},
    {40, {0.25f, 1.75f, 0, 0.75f, 0.25f}}, {60, {0.25f, 1.75f, 0, 0.75f, 0.25f}}};

// The dense cross table: number of the pair (f, m), factorial or diallel as the code ranges say.
struct CrossTable {
  int P = 0, D = 0;
  std::vector<std::vector<int>> number;          // [f][m]
  std::vector<std::pair<int, int>> pair_of;      // [c]
  explicit CrossTable(const std::vector<Rec>& recs) {
    // If no record has two different parents, these start values remain, the factorial branch
    // below runs its loops zero times, and D equals P.
    int fl = 1 << 30, fh = 0, ml = 1 << 30, mh = 0;
    for (const Rec& r : recs) {
      P = std::max({P, r.f, r.m});
      // Records with equal parents raise P but stay out of the ranges. A single record 1 x 1 would
      // otherwise put code 1 in both ranges and turn a factorial into a diallel.
      if (r.f != r.m) {
        fl = std::min(fl, r.f), fh = std::max(fh, r.f), ml = std::min(ml, r.m), mh = std::max(mh, r.m);
      }
    }
    number.assign(P + 1, std::vector<int>(P + 1, 0));
    // Entry 0 is a filler, so real pairs count from 1 and a 0 in number means that no pair is
    // assigned.
    pair_of.assign(1, {0, 0});
    // Disjoint ranges mean a factorial, and each combination within them gets a number, observed
    // or not. With f in 1..2 and m in 4..5, (1,4), (1,5), (2,4), (2,5) become 1 to 4, and with P =
    // 5, D is 9.
    if (mh < fl || fh < ml) {
      for (int f = fl; f <= fh; ++f)
        for (int m = ml; m <= mh; ++m) {
          pair_of.push_back({f, m});
          number[f][m] = static_cast<int>(pair_of.size()) - 1;
        }
    } else {
      // In a diallel both directions of a cross share one number. With P = 4 the pairs (1,2),
      // (1,3), (1,4), (2,3), (2,4), (3,4) become 1 to 6.
      for (int i = 1; i < P; ++i)
        for (int j = i + 1; j <= P; ++j) {
          pair_of.push_back({i, j});
          number[i][j] = number[j][i] = static_cast<int>(pair_of.size()) - 1;
        }
    }
    // The filler is subtracted again. D levels are the P parents with themselves first, then the
    // pairs: 4 + 6 = 10 for the diallel of four parents.
    D = P + static_cast<int>(pair_of.size()) - 1;
  }
  // Turns a D level back into its parents. In the diallel of four parents, level 3 gives (3,3) and
  // level 8 gives pair 4, which is (2,3).
  std::pair<int, int> level_pair(int j) const { return j <= P ? std::make_pair(j, j) : pair_of[j - P]; }
};

// The texts are compared byte for byte, so the number format matters: %g drops trailing zeros and
// writes 2 as "2" and 0.25 as "0.25".
std::string g(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// Row 0 and column 0 stay unused, so record and column numbers go into the text without a shift.
struct Dense {
  int N, ncols;
  std::vector<std::vector<float>> x;  // [record][column], both 1-based
  Dense(int n, int c) : N(n), ncols(c), x(n + 1, std::vector<float>(c + 1, 0.0f)) {}
};

// Drops the all-zero columns of components with the given column counts; returns the kept
// columns per component (pre-drop numbers within the component, 1-based).
std::vector<std::vector<int>> kept_columns(const Dense& d, const std::vector<int>& counts) {
  std::vector<std::vector<int>> kept;
  int base = 0;
  for (int count : counts) {
    // A component whose columns all drop out still gets an empty list, so kept[k] stays matched to
    // counts[k] and callers can pick components by fixed index.
    kept.emplace_back();
    for (int j = 1; j <= count; ++j) {
      // Coefficients are never negative, so the sum can't cancel out: it is 0 just when no record
      // fills the column.
      float sum = 0;
      for (int r = 1; r <= d.N; ++r) sum += d.x[r][base + j];
      if (sum != 0) kept.back().push_back(j);
    }
    // The matrix itself is not compacted, so the next component starts after the full width,
    // dropped columns included.
    base += count;
  }
  return kept;
}

// The sections of a design file from the dense matrix.
std::string design_text(const Dense& d, const std::vector<int>& counts, const std::vector<std::vector<int>>& kept,
                        int columns, int traits, int E, int code, int block_flag, const std::vector<int>& blocks,
                        const std::vector<int>& env_counts) {
  std::string t = std::to_string(columns) + "," + std::to_string(traits) + ",\n";
  int C = 0, M = 0;
  for (const auto& k : kept) C += static_cast<int>(k.size()), M = std::max(M, static_cast<int>(k.size()));
  int R = static_cast<int>(counts.size());
  // R counts the components before dropping, even those left empty, while C and M are the total
  // and the largest number of columns after it.
  t += std::to_string(d.N) + "," + std::to_string(E) + "," + std::to_string(R) + "," + std::to_string(C) + "," +
       std::to_string(M) + "," + std::to_string(R + 1) + "," + std::to_string(code) + "," + std::to_string(block_flag) +
       ",\n";
  for (int e = 0; e < E; ++e) t += "0," + std::to_string(blocks[e]) + ",\n";
  for (const auto& k : kept) t += std::to_string(k.size()) + ",0,";
  t += "0,\n";
  for (int e = 0; e < E; ++e) t += std::to_string(env_counts[e]) + "," + std::to_string(env_counts[e]) + ",";
  t += "\n";
  // The column bodies are held back here, because the counts of all columns and the record list
  // must come before them in the text.
  std::string lines;
  int base = 0;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    for (int j : kept[k]) {
      int n = 0;
      std::string line;
      // Only filled cells are written, as record and value. A column with 1 in record 2 and 0.5 in
      // record 5 becomes "2,1,5,0.5," with a count of 2.
      for (int r = 1; r <= d.N; ++r)
        if (d.x[r][base + j] > 0) ++n, line += std::to_string(r) + "," + g(d.x[r][base + j]) + ",";
      t += std::to_string(n) + ",";
      lines += line + "\n";
    }
    base += counts[k];
  }
  t += "\n";
  for (int r = 1; r <= d.N; ++r) t += std::to_string(r) + ",";
  t += "\n" + lines;
  return t;
}

// Environments, generations and blocks of the data: E, G, the block table (largest block code per
// environment), the records per environment and the first column of each environment's blocks.
struct Layout {
  // G starts at 1, so data with code 0 alone gives the same G as data with codes 0 and 1. The
  // models with J test for G <= 1.
  int E = 0, G = 1, largest_block = 1, block_levels = 0;
  std::vector<int> blocks, env_counts;
  explicit Layout(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) E = std::max(E, r.e), G = std::max(G, r.g), largest_block = std::max(largest_block, r.b);
    // Each environment has at least one block level, which keeps the offsets in block_level right.
    blocks.assign(E, 1);
    env_counts.assign(E, 0);
    for (const Rec& r : recs) blocks[r.e - 1] = std::max(blocks[r.e - 1], r.b), ++env_counts[r.e - 1];
    for (int b : blocks) block_levels += b;
  }
  // Block column of a record within the block component (1-based).
  int block_level(const Rec& r) const {
    // Blocks are numbered on through the environments. With blocks {3, 2}, block 1 of environment
    // 2 is level 3 + 1 = 4 of 5.
    int offset = 0;
    for (int e = 1; e < r.e; ++e) offset += blocks[e - 1];
    return offset + r.b;
  }
};

std::string pair_text(std::pair<int, int> p) { return std::to_string(p.first) + "," + std::to_string(p.second) + ","; }

// The dominance level list of the kept D columns and, with E > 1, the environment dominance list
// (one line per environment) of the kept DE columns.
std::string dominance_lists(const CrossTable& ct, const std::vector<int>& kept_d, const std::vector<int>& kept_de, int E) {
  std::string t;
  for (int j : kept_d) t += pair_text(ct.level_pair(j));
  t += "\n";
  if (E > 1)
    for (int e = 1; e <= E; ++e) {
      // DE columns run through all D levels of one environment before the next. With D = 10,
      // column 13 is environment (13 - 1) / 10 + 1 = 2 and level (13 - 1) % 10 + 1 = 3.
      for (int j : kept_de)
        if ((j - 1) / ct.D + 1 == e) t += pair_text(ct.level_pair((j - 1) % ct.D + 1)) + std::to_string(e) + ",";
      // The line is ended even when no column was kept for this environment, so the list has E
      // lines.
      t += "\n";
    }
  return t;
}

// The environment additive list of the kept AE columns: (parent, environment) pairs, one line per environment.
std::string additive_pairs(const std::vector<int>& kept_ae, int P, int E) {
  std::string t;
  for (int e = 1; e <= E; ++e) {
    // Same decoding with P levels per environment: with P = 5, column 7 is parent 2 in environment
    // 2 and gives "2,2 ". Pairs end in a space here, not in a comma.
    for (int j : kept_ae)
      if ((j - 1) / P + 1 == e) t += std::to_string((j - 1) % P + 1) + "," + std::to_string(e) + " ";
    t += "\n";
  }
  return t;
}

struct DataSet {
  std::vector<Rec> recs;
  int traits_columns;  // 5 or 6
  // The sex column appears only in the six-column layout. The trait value cycles from 0.5 to 6.5
  // with the record index and plays no part in the expected design.
  std::string text() const {
    std::string s = traits_columns == 6 ? "E F M G B S Y\n" : "E F M G B Y\n";
    for (std::size_t i = 0; i < recs.size(); ++i) {
      const Rec& r = recs[i];
      s += std::to_string(r.e) + " " + std::to_string(r.f) + " " + std::to_string(r.m) + " " + std::to_string(r.g) + " " +
           std::to_string(r.b) + (traits_columns == 6 ? " " + std::to_string(r.sex) : "") + " " +
           std::to_string(i % 7) + ".5\n";
    }
    return s;
  }
};

// The AD model of gen_add_dom, dense, block effect on.
std::string dense_ad(const std::vector<Rec>& recs) {
  CrossTable ct(recs);
  const Layout lay(recs);
  const int P = ct.P, D = ct.D, N = static_cast<int>(recs.size()), E = lay.E;
  // This order fixes the indexes used on kept below: 0 is A, 1 is D, and with several environments
  // 2 is AE and 3 is DE.
  std::vector<int> counts = {P, D};
  if (E > 1) counts.push_back(P * E), counts.push_back(D * E);
  const bool block = lay.largest_block > 1;
  if (block) counts.push_back(lay.block_levels);
  int ncols = 0;
  for (int c : counts) ncols += c;
  Dense d(N, ncols);
  for (int i = 0; i < N; ++i) {
    const Rec& r = recs[i];
    auto& x = d.x[i + 1];
    // The block component comes last, so its first column is found by counting back from ncols.
    if (block) x[ncols - lay.block_levels + lay.block_level(r)] = 1;
    const auto& c = kAD.at(r.g);
    int pair = r.f != r.m ? ct.number[r.f][r.m] : 0;
    // Fills the A and D cells of one record. Zero coefficients must be skipped: for code 0 both
    // parents share a column, and storing c[1] = 0 would erase the 2 just written. Cells are
    // assigned, not added, so other codes need two different parents.
    auto put = [&](int base, int per_env_d, int per_env_a, bool interaction) {
      if (c[0]) x[base + per_env_a + r.f] = c[0];
      if (c[1]) x[base + per_env_a + r.m] = c[1];
      int dbase = base + (interaction ? P * E : P) + per_env_d;
      if (c[2]) x[dbase + r.f] = c[2];
      if (c[3]) x[dbase + r.m] = c[3];
      if (c[4]) x[dbase + P + pair] = c[4];
    };
    put(0, 0, 0, false);
    // With P = 4, D = 10 and E = 2, AE takes columns 15 to 22 and DE 23 to 42. In environment 2,
    // parent 3 lands in 14 + 4 + 3 = 21 and pair 4 in 14 + 8 + 10 + 4 + 4 = 40.
    if (E > 1) put(P + D, (r.e - 1) * D, (r.e - 1) * P, true);
  }
  auto kept = kept_columns(d, counts);
  std::string t = design_text(d, counts, kept, 5, 1, E, 4, block ? 1 : 0, lay.blocks, lay.env_counts);
  // With one environment there is no DE component and kept[3] would be past the end, so an empty
  // list is passed.
  t += dominance_lists(ct, kept[1], E > 1 ? kept[3] : std::vector<int>{}, E);
  if (E > 1) t += additive_pairs(kept[2], P, E);
  return t;
}

// Random agronomy data: environments in order, parents and crosses of every generation code.
std::vector<Rec> random_data(std::mt19937& rng, int environments, int parents, bool factorial, bool animal) {
  std::vector<Rec> recs;
  // Code 1 is listed twice and so is drawn twice as often as any other code.
  const int codes[] = {0, 1, 1, 2, 3, 4, 5, 6, 30, 40, 50, 60};
  // The two-digit codes are left out because the S weights and the maternal and paternal tables
  // cover codes 0 to 6 only.
  const int animal_codes[] = {0, 1, 1, 2, 3, 4, 5, 6};
  std::uniform_int_distribution<int> parent(1, parents), block(1, 3), sex(1, 2), count(3, 12);
  for (int e = 1; e <= environments; ++e) {
    int n = count(rng);
    for (int i = 0; i < n; ++i) {
      int g = animal ? animal_codes[rng() % 8] : codes[rng() % 12];
      int f = parent(rng), m = parent(rng);
      // Females fall in 1..3 and males from 4 up, so the ranges can't overlap. The max keeps the
      // divisor at 1 when parents is 3; each male is then 4.
      if (factorial) {
        f = 1 + (f - 1) % 3;
        m = 4 + (m - 1) % std::max(1, parents - 3);
      }
      if (g == 0) m = f;
      // A cross needs two different parents, so an equal m moves to the next code and wraps round:
      // with five parents, 5 x 5 becomes 5 x 1.
      if (g != 0 && f == m) m = f % parents + 1;
      recs.push_back({e, f, m, g, block(rng), sex(rng)});
    }
  }
  return recs;
}

TEST(DenseReference, AdditiveDominanceDesignsMatchTheDenseProcedure) {
  // The seed is fixed, but the distributions may give other values under another standard library.
  // That does no harm, since the expected text comes from the same records.
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    // The trials mix one to three environments with three to seven parents, and every fourth one
    // is a factorial.
    DataSet data{random_data(rng, 1 + trial % 3, 3 + trial % 5, trial % 4 == 3, false), 5};
    TempDir dir;
    write_file(dir.path() / "d.bak", data.text());
    write_file(dir.path() / "model1.txt", (dir.path() / "d.bak").string() + "\n1\n0\n1\n0\n1\n");
    auto result = run_program(std::string(VERDANE_GEN_BIN_DIR) + "/gen_add_dom", {}, dir.path(), "");
    // A failed run ends the test here, before its design file is read.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.path() / "d.MAT"), dense_ad(data.recs)) << data.text();
  }
}

// The Sex model of gen_sexlinked, dense: A, D, S (2P), M (J), then the interactions and B.
std::string dense_sex(const std::vector<Rec>& recs, bool block) {
  CrossTable ct(recs);
  const Layout lay(recs);
  const int P = ct.P, D = ct.D, N = static_cast<int>(recs.size()), E = lay.E;
  // With codes 0 and 1 alone the mother is a parent, so P levels are enough. Higher codes can have
  // a cross as mother, which needs the D levels.
  const int J = lay.G <= 1 ? P : D;
  std::vector<int> counts = {P, D, 2 * P, J};
  if (E > 1) counts.insert(counts.end(), {P * E, D * E, 2 * P * E, J * E});
  if (block) counts.push_back(lay.block_levels);
  int ncols = 0;
  for (int c : counts) ncols += c;
  // G0 is the last main-effect column: P + D + 2P + J. The interactions start right after it.
  const int G0 = 3 * P + D + J;
  Dense d(N, ncols);
  // S per code and sex: (female level weight, male level weight) with sex-2 levels at P + i.
  const std::map<int, std::array<float, 4>> S = {{0, {1, 0, 1, 0}},       {1, {1, 0, 0.5f, 0.5f}},
                                                 {2, {0.5f, 0.5f, 0.25f, 0.75f}}, {3, {1, 0, 0.5f, 0.5f}},
                                                 {4, {0, 1, 0, 1}},       {5, {0.5f, 0.5f, 0.75f, 0.25f}},
                                                 {6, {0.5f, 0.5f, 0.25f, 0.75f}}};
  for (int i = 0; i < N; ++i) {
    const Rec& r = recs[i];
    auto& x = d.x[i + 1];
    if (block) x[ncols - lay.block_levels + lay.block_level(r)] = 1;
    const auto& c = kAD.at(r.g);
    // Unlike in dense_ad, pair already includes the P parent levels, so it is a complete D level
    // and can also serve as the M level.
    int pair = r.f != r.m ? P + ct.number[r.f][r.m] : 0;
    const auto& s = S.at(r.g);
    int mother = (r.g == 0 || r.g == 1 || r.g == 5) ? r.f : r.g == 6 ? r.m : pair;
    auto put = [&](int a, int dd, int ss, int mm) {
      if (c[0]) x[a + r.f] = c[0];
      if (c[1]) x[a + r.m] = c[1];
      if (c[2]) x[dd + r.f] = c[2];
      if (c[3]) x[dd + r.m] = c[3];
      if (c[4]) x[dd + pair] = c[4];
      // The first two S weights belong to sex 1 and fill the first P columns of S; the last two
      // fill the second P columns.
      if (r.sex == 1) {
        if (s[0]) x[ss + r.f] = s[0];
        if (s[1]) x[ss + r.m] = s[1];
      } else {
        if (s[2]) x[ss + P + r.f] = s[2];
        if (s[3]) x[ss + P + r.m] = s[3];
      }
      x[mm + mother] = 1;
    };
    put(0, P, P + D, 3 * P + D);
    const int e = r.e;
    // With P = 4, D = J = 10 and E = 2, G0 is 32, and the offsets for environment 2 are 36, 50, 68
    // and 86 for AE, DE, SE and ME.
    if (E > 1)
      put(G0 + (e - 1) * P, G0 + P * E + (e - 1) * D, G0 + (P + D) * E + (e - 1) * 2 * P,
          G0 + (3 * P + D) * E + (e - 1) * J);
  }
  auto kept = kept_columns(d, counts);
  std::string t = design_text(d, counts, kept, 6, 1, E, 6, block ? 1 : 0, lay.blocks, lay.env_counts);
  // DE is component 5 here, after A, D, S, M and AE. This design has no additive pair list.
  return t + dominance_lists(ct, kept[1], E > 1 ? kept[5] : std::vector<int>{}, E);
}

TEST(DenseReference, SexModelDesignsMatchTheDenseProcedure) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(trial);
    DataSet data{random_data(rng, 1 + trial % 3, 3 + trial % 4, trial % 5 == 4, true), 6};
    // Even trials cover the case J = P; odd trials keep the codes as drawn. The parents of a
    // changed record already differ, as code 1 needs.
    if (trial % 2 == 0)
      for (Rec& r : data.recs)
        if (r.g > 1) r.g = 1;  // codes 0 and 1 only: J = P
    int largest_block = 1;
    for (const Rec& r : data.recs) largest_block = std::max(largest_block, r.b);
    const bool block = trial % 3 != 0 && largest_block > 1;
    TempDir dir;
    write_file(dir.path() / "a.bak", data.text());
    write_file(dir.path() / "model1.txt", (dir.path() / "a.bak").string() + "\n1\n0\n1\n0\n");
    // The block effect is chosen by the answer on standard input, so the same flag must go to
    // dense_sex.
    auto result = run_program(std::string(VERDANE_GEN_BIN_DIR) + "/gen_sexlinked", {}, dir.path(), block ? "Y\n" : "N\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.path() / "a.MAT"), dense_sex(data.recs, block)) << data.text();
  }
}


// The ADMP model of gen_add_dom_mat_pat and gen_add_dom_mat_pat_env, dense: A, D, M (J), P (J),
// then AE, DE, ME, PE, with random environments the E component, and B last.
std::string dense_admp(const std::vector<Rec>& recs, bool random) {
  CrossTable ct(recs);
  const Layout lay(recs);
  const int n = ct.P, D = ct.D, N = static_cast<int>(recs.size()), E = lay.E;
  const int J = lay.G <= 1 ? n : D;
  std::vector<int> counts = {n, D, J, J};
  if (E > 1) counts.insert(counts.end(), {n * E, D * E, J * E, J * E});
  // The E component stands between the interactions and the blocks, so the blocks remain last and
  // can still be counted back from ncols.
  if (E > 1 && random) counts.push_back(E);
  const bool block = lay.largest_block > 1;
  if (block) counts.push_back(lay.block_levels);
  int ncols = 0;
  for (int c : counts) ncols += c;
  const int G0 = n + D + 2 * J;
  // With n = 4, D = J = 10 and E = 2, G0 is 34 and L is 34 + 34 * 2 = 102, so the environments
  // take columns 103 and 104.
  const int L = G0 + (n + D + 2 * J) * E;  // last interaction column
  Dense d(N, ncols);
  for (int i = 0; i < N; ++i) {
    const Rec& r = recs[i];
    auto& x = d.x[i + 1];
    if (block) x[ncols - lay.block_levels + lay.block_level(r)] = 1;
    const auto& c = kAD.at(r.g);
    int pair = r.f != r.m ? n + ct.number[r.f][r.m] : 0;
    // Both tables are indexed by generation code 0 to 6 and give a parent or the cross as the
    // level. Code 3, for example, has the cross as its maternal level and f as its paternal one.
    const int maternal[] = {r.f, r.f, pair, pair, pair, r.f, r.m};
    const int paternal[] = {r.m, r.m, pair, r.f, r.m, pair, pair};
    auto put = [&](int a, int dd, int mm, int pp) {
      if (c[0]) x[a + r.f] = c[0];
      if (c[1]) x[a + r.m] = c[1];
      if (c[2]) x[dd + r.f] = c[2];
      if (c[3]) x[dd + r.m] = c[3];
      if (c[4]) x[dd + pair] = c[4];
      x[mm + maternal[r.g]] = 1;
      x[pp + paternal[r.g]] = 1;
    };
    put(0, n, n + D, n + D + J);
    const int e = r.e;
    if (E > 1) {
      put(G0 + (e - 1) * n, G0 + n * E + (e - 1) * D, G0 + (n + D) * E + (e - 1) * J, G0 + (n + D + J) * E + (e - 1) * J);
      if (random) x[L + e] = 1;
    }
  }
  auto kept = kept_columns(d, counts);
  // With random environments the header describes all N records as one environment, while the
  // lists below still use the real E. With a single environment both forms give the same text.
  std::string t = random ? design_text(d, counts, kept, 5, 1, 1, 6, block ? 1 : 0, {lay.blocks[0]}, {N})
                         : design_text(d, counts, kept, 5, 1, E, 6, block ? 1 : 0, lay.blocks, lay.env_counts);
  t += dominance_lists(ct, kept[1], E > 1 ? kept[5] : std::vector<int>{}, E);
  if (E > 1) t += additive_pairs(kept[4], n, E);
  return t;
}

TEST(DenseReference, MaternalPaternalDesignsMatchTheDenseProcedure) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    DataSet data{random_data(rng, 1 + trial % 3, 3 + trial % 4, trial % 5 == 4, true), 5};
    if (trial % 2 == 0)
      for (Rec& r : data.recs)
        if (r.g > 1) r.g = 1;  // codes 0 and 1 only: J = P
    // Both programs get the same records, each in its own directory, so neither comparison can
    // pick up the d.MAT of the other.
    for (bool random : {false, true}) {
      SCOPED_TRACE(random ? "random environments" : "fixed environments");
      TempDir dir;
      write_file(dir.path() / "d.bak", data.text());
      write_file(dir.path() / "model1.txt", (dir.path() / "d.bak").string() + "\n1\n0\n1\n0\n1\n");
      const char* program = random ? "/gen_add_dom_mat_pat_env" : "/gen_add_dom_mat_pat";
      auto result = run_program(std::string(VERDANE_GEN_BIN_DIR) + program, {}, dir.path(), "");
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(read_file(dir.path() / "d.MAT"), dense_admp(data.recs, random)) << data.text();
    }
  }
}

}  // namespace
}  // namespace verdane
