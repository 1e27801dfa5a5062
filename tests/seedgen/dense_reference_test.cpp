// The seed generators against a dense construction: random small seed data sets, a plain
// records x columns matrix filled from the coefficient rules (coefficients from the Mendelian
// enumeration, columns laid out component by component, environment-major interactions, the block
// columns last), all-zero columns dropped, the design file written out here in full. Each program
// must write this text byte for byte, and the trait file must hold the values in record order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mendel.h"
#include "seed_support.h"

namespace verdane {
namespace {

using namespace seedtest;

// Runs each seed generator on small random data sets and compares its output files with content
// built independently from a dense matrix. For every program, shape and block setting,
// random_records draws the records, data_text turns them into the input file, run_seed starts the
// program, and expect builds the wanted design text, trait bytes and messages from the same
// records. Crosses gives expect its numbering of parent pairs. Environments, parents, blocks and
// levels count from 1. One random engine serves all runs, so adding or reordering a program or
// shape changes the data of the runs after it.
struct Rec {
  int e, f, m, g, b;
  std::vector<float> traits;
};

enum Comp { Ao, Do, Ae, De, C, Am, Dm };

// The order of comps is the column order of the design, and expect relies on Do standing second.
// model_code is written unchanged into the header line.
struct Program {
  std::string name;
  std::vector<Comp> comps;
  int model_code;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> table = {
      {"gen_seed_emb_end", {Ao, Do, Ae, De}, 2},
      {"gen_seed_emb_end_mat", {Ao, Do, Ae, De, Am, Dm}, 0},
      {"gen_seed_emb_end_cyt_mat", {Ao, Do, Ae, De, C, Am, Dm}, 1},
      {"gen_seed_triploid_cyt_mat", {Ao, Do, Ae, De, C, Am, Dm}, 1},
      {"gen_seed_diploid_cyt_mat", {Ao, Do, C, Am, Dm}, 1},
  };
  return table;
}

// Cross numbering: factorial when the female and male code ranges of the crosses are apart, else
// diallel (pairs i < j row by row, reciprocals on one number).
struct Crosses {
  int n = 0;
  std::map<std::pair<int, int>, int> number;
  std::vector<std::pair<int, int>> pairs;  // by number - 1
  // Works from the records alone, whatever shape they were drawn from. With females 1 to 3 and
  // males 4 to 6 the ranges are apart, giving nine pairs with (1,4) as 1 and (2,4) as 4. With
  // overlapping ranges and n = 4 there are six pairs, with (2,3) and (3,2) both numbered 4.
  explicit Crosses(const std::vector<Rec>& recs) {
    int fl = 1 << 30, fh = 0, ml = 1 << 30, mh = 0;
    for (const Rec& r : recs) {
      n = std::max({n, r.f, r.m});
      // Records with equal parents raise n but must not widen the ranges, or a male parent that
      // also appears with itself could make a factorial look like a diallel.
      if (r.f == r.m) continue;
      fl = std::min(fl, r.f), fh = std::max(fh, r.f), ml = std::min(ml, r.m), mh = std::max(mh, r.m);
    }
    if (fh == 0) return;
    if (mh < fl || fh < ml) {
      for (int f = fl; f <= fh; ++f)
        for (int m = ml; m <= mh; ++m) pairs.push_back({f, m}), number[{f, m}] = static_cast<int>(pairs.size());
    } else {
      for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
          pairs.push_back({i, j});
          number[{i, j}] = number[{j, i}] = static_cast<int>(pairs.size());
        }
    }
  }
  int j() const { return n + static_cast<int>(pairs.size()); }
  // Levels 1 to n stand for a parent with itself, the later ones for crosses: with n = 4, level 8
  // is pairs[3], which is (2,3) in a diallel.
  std::pair<int, int> pair_of(int level) const { return level <= n ? std::make_pair(level, level) : pairs[level - n - 1]; }
};

bool is_dominance(Comp c) { return c == Do || c == De || c == Dm; }

std::string g(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

struct Expectation {
  std::string design;
  std::string traits;
  std::set<std::string> unpaired;  // the " F1(...) need to be deleted" lines
};

Expectation expect(const Program& p, const std::vector<Rec>& recs, bool block_effect, int T) {
  const Crosses cx(recs);
  const int n = cx.n, J = cx.j(), N = static_cast<int>(recs.size());
  int E = 0, largest_block = 1;
  for (const Rec& r : recs) E = std::max(E, r.e), largest_block = std::max(largest_block, r.b);
  std::vector<int> blocks(E + 1, 1), count(E + 1, 0), block_start(E + 2, 0);
  for (const Rec& r : recs) blocks[r.e] = std::max(blocks[r.e], r.b), ++count[r.e];
  // block_start[e] counts the blocks of the environments before e. With 2 and 3 blocks the starts
  // are 0 and 2, so block 1 of environment 2 takes column 3 of the block component.
  for (int e = 1; e <= E; ++e) block_start[e + 1] = block_start[e] + blocks[e];
  const int total_blocks = block_start[E + 1];

  // Components: genetic, their environment versions, the block.
  struct Component {
    Comp comp;
    int env_version;  // 0 genetic, 1 environment version
    int levels;
  };
  std::vector<Component> comps;
  for (Comp c : p.comps) comps.push_back({c, 0, is_dominance(c) ? J : n});
  if (E > 1)
    for (Comp c : p.comps) comps.push_back({c, 1, (is_dominance(c) ? J : n) * E});
  const bool block = block_effect && largest_block > 1;
  // Ao is only a filler here; env_version 2 is what marks the block component, and the loop that
  // fills the matrix tests it before looking at comp.
  if (block) comps.push_back({Ao, 2, total_blocks});
  std::vector<int> start(comps.size() + 1, 0);
  for (std::size_t k = 0; k < comps.size(); ++k) start[k + 1] = start[k] + comps[k].levels;
  const int ncols = start.back();

  std::vector<std::vector<float>> X(N + 1, std::vector<float>(ncols + 1, 0.0f));
  const auto matings = seed_matings();
  for (int i = 1; i <= N; ++i) {
    const Rec& r = recs[i - 1];
    const auto x = expected_of(matings[r.g]);
    auto additive_level = [&](int which) { return which == 0 ? r.f : r.m; };
    // at() throws for a pair without a number, so a record with equal parents must not carry a
    // non-zero third dominance coefficient. The setters call this only for non-zero values, which
    // lets such records through.
    auto dominance_level = [&](int type) { return type == 0 ? r.f : type == 1 ? r.m : n + cx.number.at({r.f, r.m}); };
    for (std::size_t k = 0; k < comps.size(); ++k) {
      const Component& c = comps[k];
      if (c.env_version == 2) {
        if (total_blocks > E) X[i][start[k] + block_start[r.e] + r.b] = 1.0f;
        continue;
      }
      const int per_env = is_dominance(c.comp) ? J : n;
      // Each environment has its own full run of levels: with J = 10, dominance level 8 in
      // environment 2 is at 10 + 8 = 18 within the component.
      const int offset = start[k] + (c.env_version ? (r.e - 1) * per_env : 0);
      auto set_add = [&](const std::array<double, 2>& v) {
        for (int w = 0; w < 2; ++w)
          if (v[w] != 0) X[i][offset + additive_level(w)] = static_cast<float>(v[w]);
      };
      auto set_dom = [&](const std::array<double, 3>& v) {
        for (int t = 0; t < 3; ++t)
          if (v[t] != 0) X[i][offset + dominance_level(t)] = static_cast<float>(v[t]);
      };
      switch (c.comp) {
        case Ao: set_add(x.Ao); break;
        case Do: set_dom(x.Do); break;
        case Ae: set_add(x.Ae); break;
        case De: set_dom(x.De); break;
        case C: X[i][offset + additive_level(x.C)] = 1.0f; break;
        case Am: set_add(x.Am); break;
        case Dm: set_dom(x.Dm); break;
      }
    }
  }

  // Drop the columns whose sum is 0.
  std::vector<std::vector<int>> kept(comps.size());
  for (std::size_t k = 0; k < comps.size(); ++k)
    for (int c = start[k] + 1; c <= start[k + 1]; ++c) {
      float sum = 0;
      for (int i = 1; i <= N; ++i) sum += X[i][c];
      // Stores the level within the component, not the matrix column, so later steps add start[k]
      // again and can compare levels between components.
      if (sum != 0) kept[k].push_back(c - start[k]);
    }

  std::string t;
  auto put = [&t](long long v) { t += std::to_string(v) + ","; };
  put(5), put(T), t += "\n";
  int kept_cols = 0, M = 0;
  for (auto& k : kept) kept_cols += static_cast<int>(k.size()), M = std::max(M, static_cast<int>(k.size()));
  const int R = static_cast<int>(comps.size());
  for (int v : {N, E, R, kept_cols, M, R + 1, p.model_code, block ? 1 : 0}) put(v);
  t += "\n";
  for (int e = 1; e <= E; ++e) put(0), put(blocks[e]), t += "\n";
  for (auto& k : kept) put(static_cast<long long>(k.size())), put(0);
  put(0), t += "\n";
  for (int e = 1; e <= E; ++e) put(count[e]), put(count[e]);
  t += "\n";
  // The column bodies are collected apart because the design lists all non-zero counts, then the
  // record numbers, before the first body.
  std::string columns;
  for (std::size_t k = 0; k < comps.size(); ++k)
    for (int level : kept[k]) {
      int nonzero = 0;
      for (int i = 1; i <= N; ++i)
        if (X[i][start[k] + level] != 0) {
          ++nonzero;
          columns += std::to_string(i) + "," + g(X[i][start[k] + level]) + ",";
        }
      columns += "\n";
      put(nonzero);
    }
  t += "\n";
  for (int i = 1; i <= N; ++i) put(i);
  t += "\n" + columns;

  Expectation out;
  // Section 9: the kept embryo dominance levels; section 10 those of its environment version.
  auto dm_index = [&](int env_version) {
    for (std::size_t k = 0; k < comps.size(); ++k)
      if (comps[k].comp == Dm && comps[k].env_version == env_version) return static_cast<int>(k);
    return -1;
  };
  const int dm = dm_index(0);
  for (int level : kept[1]) {
    auto [a, b] = cx.pair_of(level);
    put(a), put(b);
    if (dm >= 0 && !std::count(kept[dm].begin(), kept[dm].end(), level))
      out.unpaired.insert(" F1(" + std::to_string(a) + "*" + std::to_string(b) + ") need to be deleted");
  }
  t += "\n";
  if (E > 1) {
    // The environment versions repeat the order of comps after the genetic ones, so the one of Do
    // is at size + 1, which is index 5 for a program of four components.
    const int doe = static_cast<int>(p.comps.size()) + 1, dme = dm_index(1);
    for (int e = 1; e <= E; ++e) {
      for (int level : kept[doe]) {
        // Undoes the environment-major layout: with J = 10, level 18 gives 17 / 10 + 1 = 2 for the
        // environment and 17 % 10 + 1 = 8 for the level.
        if ((level - 1) / J + 1 != e) continue;
        auto [a, b] = cx.pair_of((level - 1) % J + 1);
        put(a), put(b), put(e);
        if (dme >= 0 && !std::count(kept[dme].begin(), kept[dme].end(), level))
          out.unpaired.insert(" F1(" + std::to_string(a) + "*" + std::to_string(b) + ") in " + std::to_string(e) +
                              " need to be deleted");
      }
      t += "\n";
    }
  }
  out.design = t;
  for (int k = 0; k < T; ++k) {
    // Each trait takes N + 1 floats in the file, a leading 0 followed by the values in record
    // order.
    std::vector<float> row(N + 1, 0.0f);
    for (int i = 1; i <= N; ++i) row[i] = recs[i - 1].traits[k];
    out.traits.append(reinterpret_cast<const char*>(row.data()), row.size() * sizeof(float));
  }
  return out;
}

struct Shape {
  int parents, environments, max_blocks;
  bool factorial, skip_parent;
};

std::vector<Rec> random_records(std::mt19937& rng, const Shape& s, int T) {
  auto uni = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> parents;
  // Leaving out parent 2 makes a gap in the codes, so the columns laid out for it are all zero and
  // the dropping of columns gets exercised.
  for (int i = 1; i <= s.parents; ++i)
    if (!(s.skip_parent && i == 2)) parents.push_back(i);
  const int split = s.parents / 2;
  std::vector<Rec> recs;
  for (int e = 1; e <= s.environments; ++e) {
    const int blocks = uni(1, s.max_blocks);
    const int count = uni(6, 14);
    for (int k = 0; k < count; ++k) {
      // Braces fix the evaluation order left to right, so the generation code is drawn before the
      // block and the random sequence stays defined.
      Rec r{e, 0, 0, uni(0, 12), uni(1, blocks), {}};
      if (r.g == 0) {
        r.f = r.m = parents[uni(0, static_cast<int>(parents.size()) - 1)];
      } else if (s.factorial) {
        r.f = uni(1, split);
        r.m = uni(split + 1, s.parents);
        if (s.skip_parent && r.f == 2) r.f = 1;
      } else {
        do {
          r.f = parents[uni(0, static_cast<int>(parents.size()) - 1)];
          r.m = parents[uni(0, static_cast<int>(parents.size()) - 1)];
        } while (r.f == r.m);
      }
      // Quarters between -1250 and 1250 need at most six significant digits, so %g in g() writes
      // them exactly, 1249.75 for example, and the input text loses nothing.
      for (int t = 0; t < T; ++t) r.traits.push_back(static_cast<float>(uni(-5000, 5000)) / 4.0f);
      recs.push_back(r);
    }
  }
  return recs;
}

std::string data_text(const std::vector<Rec>& recs, int T) {
  std::string t = "Year Female Male Cross Block";
  for (int k = 1; k <= T; ++k) t += " Trait" + std::to_string(k);
  t += "\n";
  for (const Rec& r : recs) {
    t += std::to_string(r.e) + " " + std::to_string(r.f) + " " + std::to_string(r.m) + " " + std::to_string(r.g) +
         " " + std::to_string(r.b);
    for (float v : r.traits) t += " " + g(v);
    t += "\n";
  }
  return t;
}

// Returns a set, so the order of the messages and repeats of one line do not count in the
// comparison. A last line without a newline is still examined.
std::set<std::string> lines_with(const std::string& text, const std::string& word) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find(word) != std::string::npos) out.insert(line);
    start = end + 1;
  }
  return out;
}

bool has_in(const std::string& line) { return line.find(") in ") != std::string::npos; }

TEST(SeedDenseReference, DesignAndTraitFilesEqualTheDenseConstruction) {
  const Shape shapes[] = {
      {4, 1, 1, false, false}, {4, 1, 3, false, false}, {5, 2, 3, false, false}, {5, 3, 2, false, true},
      {6, 2, 3, true, false},  {5, 1, 3, true, true},   {3, 2, 1, false, false}, {6, 3, 3, true, false},
  };
  std::mt19937 rng(20261213);
  int runs = 0, unpaired_main = 0, unpaired_in_environments = 0;
  for (const Program& p : programs()) {
    for (const Shape& s : shapes) {
      for (int block_effect : {0, 1}) {
        const int T = 1 + (runs % 3);
        auto recs = random_records(rng, s, T);
        SCOPED_TRACE(p.name + ", " + std::to_string(s.parents) + " parents, " + std::to_string(s.environments) +
                     " environments, block effect " + std::to_string(block_effect) +
                     (s.factorial ? ", factorial" : ", diallel"));
        TempDir dir;
        const fs::path data = dir.path() / "seed data.bak";
        write_file(data, data_text(recs, T));
        const auto result = run_seed(p.name, dir.path(), data.string(), block_effect);
        ASSERT_EQ(result.status, 0) << result.err;
        const Expectation want = expect(p, recs, block_effect == 1, T);
        EXPECT_EQ(read_file(dir.path() / "seed data.MAT"), want.design);
        EXPECT_EQ(read_file(dir.path() / "seed data.DAT"), want.traits);
        // gen_seed_emb_end_mat is checked on out and the other programs on err. gen_seed_emb_end
        // has no Dm, so its expected set is empty and any such line fails.
        const std::string& checks = p.name == "gen_seed_emb_end_mat" ? result.out : result.err;
        EXPECT_EQ(lines_with(checks, "need to be deleted"), want.unpaired);
        for (const auto& line : want.unpaired) ++(has_in(line) ? unpaired_in_environments : unpaired_main);
        ++runs;
      }
    }
  }
  // The random data sets reach the unpaired-level checks of both kinds.
  EXPECT_GT(unpaired_main, 0);
  EXPECT_GT(unpaired_in_environments, 0);
}

}  // namespace
}  // namespace verdane
