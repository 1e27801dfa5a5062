// The incidence of the Treat and TreatR design files against a dense construction: for random
// small trials (records in random order, missing combinations and blocks) every level of every
// component is enumerated in nesting order (variety outermost, then treatment, year, location), a
// dense records x columns matrix is filled by matching the records' codes, its all-zero columns
// are dropped, and what remains must be what the design file lists, column by column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace trialgen_test {
namespace {

// Codes and levels share this type: random_trial fills it with the codes written to the data file,
// levels_of with 1-based ranks. Both build it by position, so the field order v, y, l, t, b, a, c
// must stay as it is; it is also the column order data_text prints.
struct Rec {
  int v, y, l, t, b;
  float a, c;  // two traits
};

enum class Model { treat, rand_fixed, rand_random };

// The random components of each layout, as the rules list them.
std::vector<std::string> layout(Model model, int Y, int L, bool blocks) {
  std::vector<std::string> c;
  // With genotypes random, G, T and GT become random components. In the other two models the test
  // expects the same three among the fixed columns, so they are left out here.
  if (model == Model::rand_random) c = {"G", "T", "GT"};
  std::vector<std::string> rest;
  if (Y == 1 && L == 1) {
    // A single trial: the block only (after the genotype components).
    if (blocks) rest = {"B"};
  } else if (Y == 1) rest = blocks ? std::vector<std::string>{"L", "GL", "TL", "GTL", "B"} : std::vector<std::string>{"L", "GL", "TL"};
  else if (L == 1) rest = blocks ? std::vector<std::string>{"Y", "GY", "TY", "GTY", "B"} : std::vector<std::string>{"Y", "GY", "TY"};
  else {
    // The order matters: the test compares the parsed components with this list index by index.
    rest = {"Y", "L", "YL", "GY", "GL", "TY", "TL", "GYL", "TYL", "GTY", "GTL"};
    if (blocks) rest.push_back("B");
  }
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

// Filled by position as V, T, Y, L, which differs from the v, y, l, t order in Rec. Swapping two
// values would still compile.
struct Sizes {
  int V = 1, T = 1, Y = 1, L = 1;
};

using Column = std::vector<char>;  // 0/1 per record

// Declared columns of a main-effect or interaction component, in nesting order.
std::vector<Column> dense_columns(const std::string& name, const std::vector<Rec>& recs, const Sizes& s) {
  std::vector<Column> cols;
  if (name == "B") {
    // Blocks are nested in their (year, location), so their columns are built per cell and not
    // from one block count for the whole trial.
    std::map<std::pair<int, int>, int> largest;
    for (const Rec& r : recs) largest[{r.y, r.l}] = std::max(largest[{r.y, r.l}], r.b);
    for (int y = 1; y <= s.Y; ++y)
      for (int l = 1; l <= s.L; ++l) {
        auto it = largest.find({y, l});
        // A cell with a single block gets no column, since that column would only repeat the cell
        // itself. Cells with blocks 1..2 and 1..1 together give two columns, not three.
        if (it == largest.end() || it->second < 2) continue;
        for (int b = 1; b <= it->second; ++b) {
          Column col(recs.size(), 0);
          for (std::size_t i = 0; i < recs.size(); ++i) col[i] = recs[i].y == y && recs[i].l == l && recs[i].b == b;
          cols.push_back(col);
        }
      }
    return cols;
  }
  // The name is read as a set of factor letters. A factor that is not in it has its loop run once
  // and its test below skipped, so one nest serves main effects and interactions alike. GT with
  // V=3 and T=2 gives 6 columns in the order v1t1, v1t2, v2t1, v2t2, v3t1, v3t2.
  const bool hasG = name.find('G') != std::string::npos, hasT = name.find('T') != std::string::npos;
  const bool hasY = name.find('Y') != std::string::npos, hasL = name.find('L') != std::string::npos;
  for (int v = 1; v <= (hasG ? s.V : 1); ++v)
    for (int t = 1; t <= (hasT ? s.T : 1); ++t)
      for (int y = 1; y <= (hasY ? s.Y : 1); ++y)
        for (int l = 1; l <= (hasL ? s.L : 1); ++l) {
          Column col(recs.size(), 0);
          for (std::size_t i = 0; i < recs.size(); ++i) {
            const Rec& r = recs[i];
            col[i] = (!hasG || r.v == v) && (!hasT || r.t == t) && (!hasY || r.y == y) && (!hasL || r.l == l);
          }
          cols.push_back(col);
        }
  return cols;
}

// Record numbers are 1-based and ascending, as the design file lists them. An all-zero column
// gives an empty list, which is how the test recognises a column to drop.
std::vector<int> records_of(const Column& col) {
  std::vector<int> list;
  for (std::size_t i = 0; i < col.size(); ++i)
    if (col[i]) list.push_back(static_cast<int>(i + 1));
  return list;
}

struct Parsed {
  std::vector<long long> sizes;  // N, F, R, C, M, R+1, model code, block flag
  std::vector<std::vector<int>> fixed;
  std::vector<std::vector<std::vector<int>>> components;
  std::vector<long long> varieties;  // Treat
  std::vector<long long> tail;       // TreatR: V, T, Y, L
};

// Cuts a flat line into consecutive lists and moves the caller's position past what it used.
// Values 1,2,3,4,5 with counts 2,3 give {1,2} and {3,4,5} and leave the position at 5; a count of
// 0 gives an empty list. The counts must not ask for more values than remain.
std::vector<std::vector<int>> split(const std::vector<long long>& values, const std::vector<long long>& counts,
                                    std::size_t& at) {
  std::vector<std::vector<int>> lists;
  for (long long n : counts) {
    lists.emplace_back(values.begin() + static_cast<long>(at), values.begin() + static_cast<long>(at + n));
    at += static_cast<std::size_t>(n);
  }
  return lists;
}

Parsed parse_treat(const std::string& text) {
  const auto L = lines_of(text);
  Parsed p;
  p.sizes = ints_of(L.at(1));
  const long long K = p.sizes[1], R = p.sizes[2];
  const auto l3 = ints_of(L.at(3));
  // Three fixed-effect counts, a pair per random component and one closing value: with R=1 the
  // line holds 6 numbers, as in "2,2,4,2,0,0,".
  EXPECT_EQ(static_cast<long long>(l3.size()), 3 + 2 * R + 1);
  const auto fixed_counts = ints_of(L.at(4));
  EXPECT_EQ(static_cast<long long>(fixed_counts.size()), K);
  const auto column_counts = ints_of(L.at(5));
  std::size_t at = 0;
  p.fixed = split(ints_of(L.at(6)), fixed_counts, at);
  std::size_t column = 0;
  for (long long k = 0; k < R; ++k) {
    // The first number of the pair is the count of columns kept, which says how many entries of
    // the shared column-count line belong to this component.
    const long long kept = l3[static_cast<std::size_t>(3 + 2 * k)];
    std::vector<long long> counts(column_counts.begin() + static_cast<long>(column),
                                  column_counts.begin() + static_cast<long>(column + kept));
    column += static_cast<std::size_t>(kept);
    // Two positions run here: the column offset carries on across components because their counts
    // share one line, while this one restarts because the records of each component have a line of
    // their own.
    std::size_t pos = 0;
    const auto values = ints_of(L.at(static_cast<std::size_t>(7 + k)));
    p.components.push_back(split(values, counts, pos));
    // Leftover values would mean that the counts and the record list disagree.
    EXPECT_EQ(pos, values.size());
  }
  p.varieties = ints_of(L.at(static_cast<std::size_t>(7 + R)));
  // A last line names the codes of the levels when some code is not its level (a code without
  // records); otherwise the variety line ends the file.
  if (L.size() == static_cast<std::size_t>(9 + R)) {
    EXPECT_EQ(text.back(), '\n');
  } else {
    EXPECT_EQ(L.size(), static_cast<std::size_t>(8 + R));
    EXPECT_NE(text.back(), '\n');
  }
  return p;
}

Parsed parse_treat_random(const std::string& text) {
  const auto L = lines_of(text);
  Parsed p;
  p.sizes = ints_of(L.at(1));
  const long long F = p.sizes[1], R = p.sizes[2], C = p.sizes[3];
  // A moving line index is needed because the fixed effects and the random columns take one line
  // each, so what follows them shifts with F and C.
  std::size_t line = 2;
  std::vector<long long> fixed_counts;
  for (long long f = 0; f < F; ++f) fixed_counts.push_back(ints_of(L.at(line++)).at(1));
  const auto levels = ints_of(L.at(line++));
  const auto pairs = ints_of(L.at(line++));
  // The fixed counts appear twice in the file, here as the first number of each pair; both places
  // must agree.
  for (long long f = 0; f < F; ++f) EXPECT_EQ(pairs.at(2 * f), fixed_counts[f]);
  const auto column_counts = ints_of(L.at(line++));
  EXPECT_EQ(static_cast<long long>(column_counts.size()), C);
  std::size_t at = 0;
  p.fixed = split(ints_of(L.at(line++)), fixed_counts, at);
  std::vector<std::vector<int>> columns;
  for (long long c = 0; c < C; ++c) {
    const auto entries = ints_of(L.at(line++));
    std::vector<int> list;
    // A random column is written as (record, coefficient) pairs: "2,1,4,1," means records 2 and 4,
    // each with coefficient 1.
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
      list.push_back(static_cast<int>(entries[i]));
      EXPECT_EQ(entries[i + 1], 1);
    }
    EXPECT_EQ(static_cast<long long>(list.size()), column_counts[c]);
    columns.push_back(list);
  }
  std::size_t column = 0;
  for (long long k = 0; k < R; ++k) {
    // The kept counts sit at the even positions, so component k takes the next run of columns from
    // the flat list read above.
    const long long kept = levels.at(static_cast<std::size_t>(2 * k));
    p.components.emplace_back(columns.begin() + static_cast<long>(column),
                              columns.begin() + static_cast<long>(column + kept));
    column += static_cast<std::size_t>(kept);
  }
  p.tail = ints_of(L.at(line));
  return p;
}

std::vector<Rec> random_trial(std::mt19937& rng, const Sizes& s, bool blocks) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::map<std::pair<int, int>, int> cell_blocks;
  for (int y = 1; y <= s.Y; ++y)
    for (int l = 1; l <= s.L; ++l) cell_blocks[{y, l}] = blocks ? 1 + static_cast<int>(u(rng) * 3) % 3 : 1;
  // The last record added below uses block 2 of cell (1,1), so that cell must have two blocks.
  if (blocks) cell_blocks[{1, 1}] = 2;
  std::vector<Rec> recs;
  // Multiples of 0.01 up to 100 have at most five significant digits, so %g prints them in full
  // and the test can compare the floats read back for exact equality.
  auto value = [&] { return std::round(u(rng) * 10000.0f) / 100.0f; };
  for (int v = 1; v <= s.V; ++v)
    for (int y = 1; y <= s.Y; ++y)
      for (int l = 1; l <= s.L; ++l)
        for (int t = 1; t <= s.T; ++t) {
          // Drops about a fifth of the combinations with all their blocks; the inner test then
          // drops single blocks, so both kinds of gap occur.
          if (u(rng) < 0.2f) continue;
          for (int b = 1; b <= cell_blocks[{y, l}]; ++b)
            if (u(rng) < 0.85f) recs.push_back({v, y, l, t, b, value(), value()});
        }
  // These two records make the first and last code of each factor occur whatever was dropped. The
  // trial is never empty, and a factor drawn with several levels keeps at least two. They may
  // repeat a combination that is already present.
  recs.push_back({s.V, s.Y, s.L, s.T, 1, value(), value()});
  recs.push_back({1, 1, 1, 1, blocks ? 2 : 1, value(), value()});
  std::shuffle(recs.begin(), recs.end(), rng);
  return recs;
}

// The records with every code replaced by its level: the rank of the code among the codes of its
// column that occur, and for blocks among the block codes of the record's (year, location).
std::vector<Rec> levels_of(const std::vector<Rec>& recs, Sizes& s) {
  // Sorted sets make the rank follow code order: variety codes 1, 2, 4 become levels 1, 2, 3.
  // Blocks are ranked per cell, so codes 1 and 3 of one cell become 1 and 2. Record order is
  // unchanged, so record i is the same in both lists.
  std::set<int> v, y, l, t;
  std::map<std::pair<int, int>, std::set<int>> b;
  for (const Rec& r : recs) {
    v.insert(r.v), y.insert(r.y), l.insert(r.l), t.insert(r.t);
    b[{r.y, r.l}].insert(r.b);
  }
  auto rank = [](const std::set<int>& codes, int code) {
    return static_cast<int>(std::distance(codes.begin(), codes.find(code))) + 1;
  };
  std::vector<Rec> out;
  for (const Rec& r : recs)
    out.push_back({rank(v, r.v), rank(y, r.y), rank(l, r.l), rank(t, r.t), rank(b[{r.y, r.l}], r.b), r.a, r.c});
  // The caller's sizes are overwritten with the counts of levels that occur, which can be smaller
  // than the sizes drawn.
  s = Sizes{static_cast<int>(v.size()), static_cast<int>(t.size()), static_cast<int>(y.size()), static_cast<int>(l.size())};
  return out;
}

std::string data_text(const std::vector<Rec>& recs) {
  std::string text = "Var Year Loca Trt Blk Yield Height\n";
  char buffer[128];
  for (const Rec& r : recs) {
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d %g %g\n", r.v, r.y, r.l, r.t, r.b, r.a, r.c);
    text += buffer;
  }
  return text;
}

struct Case {
  Model model;
  int Y, L;
  bool blocks;
};

TEST(TrialIncidence, DesignFileColumnsEqualTheDenseConstructionWithEmptyColumnsDropped) {
  std::vector<Case> cases;
  for (Model m : {Model::treat, Model::rand_fixed, Model::rand_random})
    for (auto [Y, L] : std::vector<std::pair<int, int>>{{1, 1}, {1, 3}, {3, 1}, {2, 3}})
      for (bool blocks : {false, true}) cases.push_back({m, Y, L, blocks});
  // One generator feeds all cases in turn, so adding, removing or reordering cases changes the
  // data of those after it.
  std::mt19937 rng(20261213);
  for (const Case& c : cases)
    for (int repeat = 0; repeat < 2; ++repeat) {
      std::uniform_int_distribution<int> vd(1, 4), td(1, 3);
      const Sizes drawn{vd(rng), td(rng), c.Y, c.L};
      const std::vector<Rec> coded = random_trial(rng, drawn, c.blocks);
      // The generator numbers the levels that occur; the dense construction works on them.
      Sizes s;
      const std::vector<Rec> recs = levels_of(coded, s);
      const int N = static_cast<int>(recs.size());
      SCOPED_TRACE("model " + std::to_string(static_cast<int>(c.model)) + " Y=" + std::to_string(c.Y) + " L=" +
                   std::to_string(c.L) + " blocks=" + std::to_string(c.blocks) + " V=" + std::to_string(s.V) +
                   " T=" + std::to_string(s.T) + " N=" + std::to_string(N));
      TempDir dir;
      const bool treat = c.model == Model::treat;
      const std::vector<int> parameters =
          treat ? std::vector<int>{0, 0} : std::vector<int>{c.model == Model::rand_fixed ? 1 : 0, 1, 0};
      const auto run = run_generator(dir, treat ? "gen_trial_factorial" : "gen_trial_factorial_rand", "trial.txt",
                                     data_text(coded), parameters);
      // Only this model is refused: with random genotypes G, T and GT remain as components, and
      // Treat is expected to succeed with no random component at all.
      if (c.model == Model::rand_fixed && c.Y == 1 && c.L == 1 && !c.blocks) {
        // Fixed genotypes on one year, location and block leave no random factor: refused.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("one year, one location and one block"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "trial.MAT"));
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string text = read_file(dir.path() / "trial.MAT");
      const Parsed p = treat ? parse_treat(text) : parse_treat_random(text);

      // Fixed columns: varieties, treatments, variety x treatment; or the mean alone.
      std::vector<Column> fixed;
      if (c.model == Model::rand_random) {
        fixed.push_back(Column(recs.size(), 1));
      } else {
        // Empty columns stay in the fixed part: a variety x treatment combination without records
        // still counts and has an empty list. With V=3 and T=2 there are 3+2+6 = 11 columns.
        for (const char* f : {"G", "T", "GT"})
          for (const Column& col : dense_columns(f, recs, s)) fixed.push_back(col);
      }
      ASSERT_EQ(p.fixed.size(), fixed.size());
      for (std::size_t f = 0; f < fixed.size(); ++f) EXPECT_EQ(p.fixed[f], records_of(fixed[f])) << "fixed " << f;

      // Random components.
      bool block_flag = false;
      // The flag comes from the records, not from the case, because dropped records can leave
      // every cell with one block; the B component then disappears from the layout.
      for (const Column& col : dense_columns("B", recs, s)) block_flag = block_flag || !records_of(col).empty();
      // The drawn Y and L are good enough here: the layout only asks whether they equal 1, and a
      // larger factor keeps at least two levels.
      const auto components = layout(c.model, c.Y, c.L, block_flag);
      ASSERT_EQ(p.components.size(), components.size());
      int C = 0, M = 0;
      for (std::size_t k = 0; k < components.size(); ++k) {
        std::vector<std::vector<int>> kept;
        for (const Column& col : dense_columns(components[k], recs, s))
          if (!records_of(col).empty()) kept.push_back(records_of(col));
        EXPECT_EQ(p.components[k], kept) << "component " << components[k];
        C += static_cast<int>(kept.size());
        // C adds up the kept columns and M is the largest count in one component: kept counts 2,
        // 6, 4, 12, 4 give C=28 and M=12.
        M = std::max(M, static_cast<int>(kept.size()));
      }
      const long long R = static_cast<long long>(components.size());
      EXPECT_EQ(p.sizes, (std::vector<long long>{N, static_cast<long long>(fixed.size()), R, C, M, R + 1, 2,
                                                 block_flag ? 1 : 0}));
      if (treat) {
        std::vector<long long> varieties;
        for (const Rec& r : recs) varieties.push_back(r.v);
        EXPECT_EQ(p.varieties, varieties);
      } else {
        EXPECT_EQ(p.tail, (std::vector<long long>{s.V, s.T, s.Y, s.L}));
      }
      // The trait file: per trait N+1 floats, element 0 zero, then the values in record order.
      const auto floats = floats_of(read_file(dir.path() / "trial.DAT"));
      // With N=10 there are 22 floats: the first trait fills 1 to 10, element 11 leads the second
      // trait, and its values fill 12 to 21.
      ASSERT_EQ(floats.size(), static_cast<std::size_t>(2 * (N + 1)));
      EXPECT_EQ(floats[0], 0.0f);
      for (int i = 0; i < N; ++i) {
        EXPECT_EQ(floats[static_cast<std::size_t>(1 + i)], recs[static_cast<std::size_t>(i)].a);
        EXPECT_EQ(floats[static_cast<std::size_t>(N + 2 + i)], recs[static_cast<std::size_t>(i)].c);
      }
    }
}

}  // namespace
}  // namespace trialgen_test
