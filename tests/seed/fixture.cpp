/*
 * Makes small seed trials in memory and computes reference MINQUE estimates from them by dense
 * matrix algebra. Simulated diallel records go into build_fixture, which fills a dense coefficient
 * matrix and copies its nonzero columns into a DesignFile. From there the fixture is either
 * written to disk as the input of the seed programs or handed to the dense estimators. Records,
 * columns and trait vectors count from 1 with element 0 unused, while the lists of parts, traits
 * and records count from 0, so most index arithmetic here converts between the two.
 */
#include "tests/seed/fixture.h"

#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace verdane::seedtest {

namespace {

using test_support::Matrix;
using test_support::multiply;
using test_support::transpose;
using test_support::zeros;

// (level kind, parent, value): kind 0 = parent f/m level, 1 = homozygous level, 2 = the cross level.
struct Coef {
  int kind;
  // Not read for kind 2, since the cross level is the same whichever parent is the female.
  bool female;  // for kinds 0 and 1: parent f (else m)
  double value;
};

// Within a component the coefficients add up to the same total for every code: 2 for Ao and Am, 1
// for Do, Cy and Dm, 3 for Ae and De. De with code 3, for instance, gives 1.5 + .5 + 1 = 3. Code 0
// names the female parent alone, because both parents are the same there. A code without its own
// test takes the last return of its case.
std::vector<Coef> coefficients(Comp comp, int code) {
  // Generation codes 0 to 4 of the seed models.
  switch (comp) {
    case Ao:
      if (code == 0) return {{0, true, 2}};
      if (code == 3) return {{0, true, 1.5}, {0, false, .5}};
      if (code == 4) return {{0, true, .5}, {0, false, 1.5}};
      return {{0, true, 1}, {0, false, 1}};
    case Do:
      if (code == 0) return {{1, true, 1}};
      if (code == 1) return {{2, true, 1}};
      if (code == 3) return {{1, true, .5}, {2, true, .5}};
      if (code == 4) return {{1, false, .5}, {2, true, .5}};
      return {{1, true, .25}, {1, false, .25}, {2, true, .5}};
    case Ae:
      if (code == 0) return {{0, true, 3}};
      if (code == 1 || code == 3) return {{0, true, 2}, {0, false, 1}};
      if (code == 4) return {{0, true, 1}, {0, false, 2}};
      return {{0, true, 1.5}, {0, false, 1.5}};
    case De:
      if (code == 0) return {{1, true, 3}};
      if (code == 1) return {{1, true, 1}, {2, true, 2}};
      if (code == 3) return {{1, true, 1.5}, {1, false, .5}, {2, true, 1}};
      if (code == 4) return {{1, true, .5}, {1, false, 1.5}, {2, true, 1}};
      return {{1, true, 1}, {1, false, 1}, {2, true, 1}};
    case Cy:
      return {{0, true, 1}};
    case Am:
      if (code >= 2) return {{0, true, 1}, {0, false, 1}};
      return {{0, true, 2}};
    case Dm:
      if (code >= 2) return {{2, true, 1}};
      return {{1, true, 1}};
  }
  return {};
}

// Decides the level count of a component: dominance components have one level per homozygote and
// per unordered cross, the others one per parent.
bool dominance(Comp c) { return c == Do || c == De || c == Dm; }

// The dense check refuses a singular system rather than print numbers from it.
Matrix inverse(const Matrix& a) { return test_support::inverse(a, 1e-12); }

}  // namespace

// Columns are laid out part by part in X first, so that levels no record uses can be dropped
// afterwards without disturbing the numbering of the others.
Fixture build_fixture(const std::vector<Record>& records, const std::vector<Comp>& model, int model_code, int traits) {
  Fixture fx;
  fx.records = records;
  for (int t = 1; t <= traits; ++t) fx.trait_names.push_back("Trait" + std::to_string(t));
  const int N = static_cast<int>(records.size());
  int n = 1, E = 1;
  std::map<int, int> blocks;  // environment -> largest block
  for (const Record& r : records) {
    n = std::max({n, r.f, r.m});
    E = std::max(E, r.e);
    blocks[r.e] = std::max(blocks[r.e], r.block);
  }
  int largest_block = 0, total_blocks = 0;
  std::vector<int> env_blocks(static_cast<std::size_t>(E) + 1, 1);
  for (int e = 1; e <= E; ++e) {
    // An environment number that no record uses still counts as one block, so the block offsets
    // stay defined for every number up to E.
    env_blocks[static_cast<std::size_t>(e)] = blocks.count(e) ? blocks[e] : 1;
    total_blocks += env_blocks[static_cast<std::size_t>(e)];
    largest_block = std::max(largest_block, env_blocks[static_cast<std::size_t>(e)]);
  }
  // The n homozygous levels come first, then the n(n-1)/2 crosses: 4 parents give 4 + 6 = 10
  // levels.
  const int j = n + n * (n - 1) / 2;
  // Numbers an unordered pair from 1, so reciprocal crosses share a level. With n = 4, cross(4, 2)
  // takes a = 2 and b = 4, skips the 3 pairs that start with 1, and returns 3 + 2 = 5; its
  // dominance level is then 4 + 5 = 9.
  auto cross = [&](int f, int m) {
    const int a = std::min(f, m), b = std::max(f, m);
    // (1,2), (1,3) .. (1,n), (2,3) ..
    int number = 0;
    for (int i = 1; i < a; ++i) number += n - i;
    return number + (b - a);
  };
  // Component list: genetic, environment versions, block.
  struct Part {
    Comp comp;
    bool env;
    bool block;
    int levels;
  };
  std::vector<Part> parts;
  for (Comp c : model) parts.push_back({c, false, false, dominance(c) ? j : n});
  if (E > 1)
    for (Comp c : model) parts.push_back({c, true, false, (dominance(c) ? j : n) * E});
  const bool has_block = largest_block > 1;
  // Ao only fills the slot here. The block flag has to be tested before comp wherever a part is
  // used.
  if (has_block) parts.push_back({Ao, false, true, total_blocks});
  int total = 0;
  std::vector<int> start;
  for (const Part& p : parts) {
    start.push_back(total);
    total += p.levels;
  }
  Matrix X = zeros(N + 1, total + 1);
  for (int r = 1; r <= N; ++r) {
    const Record& rec = records[static_cast<std::size_t>(r - 1)];
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const Part& p = parts[k];
      if (p.block) {
        // Blocks are numbered through all environments: with 2 blocks in each, block 1 of
        // environment 2 is level 3.
        int before = 0;
        for (int e = 1; e < rec.e; ++e) before += env_blocks[static_cast<std::size_t>(e)];
        X[r][start[k] + before + rec.block] = 1.0;
        continue;
      }
      const int per = dominance(p.comp) ? j : n;
      // An environment version repeats the whole set of levels once per environment, so with 10
      // levels, level 3 in environment 2 lands in column 13 of its part.
      const int offset = start[k] + (p.env ? (rec.e - 1) * per : 0);
      for (const Coef& c : coefficients(p.comp, rec.code)) {
        int level = 0;
        if (c.kind == 2)
          level = n + cross(rec.f, rec.m);
        else
          level = c.female ? rec.f : rec.m;
        // Assigning instead of adding relies on the levels of one record being distinct. Code 0
        // has a single coefficient, and the other codes need f and m to differ, as they do in
        // diallel_records.
        X[r][offset + level] = c.value;
      }
    }
  }
  DesignFile& d = fx.design;
  // Matches the five columns data_text writes ahead of the traits.
  d.design_columns = 5;
  d.traits = traits;
  d.records = N;
  d.environments = E;
  d.components = static_cast<int>(parts.size());
  d.model_code = model_code;
  d.block_flag = has_block ? 1 : 0;
  for (int e = 1; e <= E; ++e) {
    d.fixed_values.push_back(0);
    d.blocks.push_back(env_blocks[static_cast<std::size_t>(e)]);
    int count = 0;
    for (const Record& r : records) count += r.e == e;
    d.environment_records.push_back(count);
  }
  for (int r = 1; r <= N; ++r) d.record_list.push_back(r);
  // The inverse of the level numbering: from a dominance level back to its parents, with a
  // homozygote listed as the pair (i, i).
  std::vector<std::pair<int, int>> dominance_levels(static_cast<std::size_t>(j) + 1);
  for (int i = 1; i <= n; ++i) dominance_levels[static_cast<std::size_t>(i)] = {i, i};
  for (int a = 1; a <= n; ++a)
    for (int b = a + 1; b <= n; ++b) dominance_levels[static_cast<std::size_t>(n + cross(a, b))] = {a, b};
  std::string section9;
  std::vector<std::string> section10(static_cast<std::size_t>(E) + 1);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    int kept = 0;
    for (int c = 1; c <= parts[k].levels; ++c) {
      double sum = 0.0;
      std::vector<std::pair<int, float>> entries;
      for (int r = 1; r <= N; ++r) {
        sum += X[r][start[k] + c];
        // The coefficients are multiples of .25, so the conversion to float is exact and the dense
        // and sparse sides see the same design.
        if (X[r][start[k] + c] > 0.0) entries.emplace_back(r, static_cast<float>(X[r][start[k] + c]));
      }
      // Coefficients are positive, so a zero sum means that no record uses the level. It gets no
      // column, no count and no entry in the pair lists, which keeps those three in step.
      if (sum == 0.0) continue;
      ++kept;
      d.add_column(entries);
      if (parts[k].comp == Do && !parts[k].block) {
        // Undoes the environment offset: with j = 10, column 13 is level (12 % 10) + 1 = 3 of
        // environment 12 / 10 + 1 = 2.
        const int level = parts[k].env ? (c - 1) % j + 1 : c;
        const auto pr = dominance_levels[static_cast<std::size_t>(level)];
        if (!parts[k].env) {
          section9 += std::to_string(pr.first) + "," + std::to_string(pr.second) + ",";
        } else {
          const int e = (c - 1) / j + 1;
          section10[static_cast<std::size_t>(e)] +=
              std::to_string(pr.first) + "," + std::to_string(pr.second) + "," + std::to_string(e) + ",";
        }
      }
    }
    d.levels.push_back(kept);
    d.priors.push_back(0);
  }
  // Totals come from the kept levels, not from the width of X, which still includes the dropped
  // ones.
  d.columns = 0;
  d.largest_level_count = 0;
  for (int l : d.levels) {
    d.columns += l;
    d.largest_level_count = std::max(d.largest_level_count, l);
  }
  // Order matters: the list of the main Do component first, then one per environment, and those
  // only when there are several.
  d.list_lines.push_back(section9);
  if (E > 1)
    for (int e = 1; e <= E; ++e) d.list_lines.push_back(section10[static_cast<std::size_t>(e)]);
  return fx;
}

// One seed fixes the whole sequence of draws, so adding or reordering a draw changes every later
// value. Each block holds the parents selfed plus every ordered cross in each generation: 4
// parents and 4 generations give 4 + 4 * 12 = 52 records, or 104 over two blocks.
std::vector<Record> diallel_records(int parents, int environments, int blocks, int traits, unsigned seed,
                                    int generations) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<Record> out;
  // Effects: per parent, per (parent pair), per environment, per block.
  std::vector<double> pa(static_cast<std::size_t>(parents) + 1), pm(static_cast<std::size_t>(parents) + 1);
  for (int i = 1; i <= parents; ++i) {
    pa[i] = normal(gen) * 2.0;
    pm[i] = normal(gen);
  }
  for (int e = 1; e <= environments; ++e)
    for (int b = 1; b <= blocks; ++b) {
      const double block_effect = normal(gen) * 0.5;
      auto add = [&](int f, int m, int code) {
        Record r{e, f, m, code, b, {}};
        for (int t = 0; t < traits; ++t) {
          // The traits share parent and block effects but weight the maternal effect by t + 1 and
          // draw their own noise, so they are correlated without being copies. A selfed parent
          // gets 2 * pa[f] and no heterosis term; a cross gets 1.5 for code 1 and 0.75 for later
          // codes.
          const double genetic = pa[f] * (code == 0 ? 2.0 : 1.0) + pa[m] * (code == 0 ? 0.0 : 1.0) + pm[f] * (t + 1) +
                                 (f == m ? 0.0 : 1.5 * (code == 1 ? 1.0 : 0.5));
          r.y.push_back(static_cast<float>(20.0 + 3.0 * e + block_effect + genetic + normal(gen)));
        }
        out.push_back(r);
      };
      for (int f = 1; f <= parents; ++f) add(f, f, 0);
      for (int code = 1; code <= generations; ++code)
        for (int f = 1; f <= parents; ++f)
          for (int m = 1; m <= parents; ++m)
            if (f != m) add(f, m, code);
    }
  return out;
}

std::string data_text(const Fixture& fx) {
  std::ostringstream s;
  s << "Year  Female  Male  Cross  Block";
  for (const std::string& n : fx.trait_names) s << "  " << n;
  s << "\n";
  // Nine significant digits are enough for a float to read back unchanged, so the text holds the
  // same values as the memory fixture.
  s.precision(9);
  for (const Record& r : fx.records) {
    s << r.e << "  " << r.f << "  " << r.m << "  " << r.code << "  " << r.block;
    for (float v : r.y) s << "  " << v;
    s << "\n";
  }
  return s.str();
}

void write_fixture(const std::filesystem::path& dir, const Fixture& fx, int jackknife_number, int lup, int covariance,
                   int seed_traits) {
  std::ofstream(dir / "seed.txt", std::ios::binary) << data_text(fx);
  std::ofstream(dir / "seed.MAT", std::ios::binary) << design_file_text(fx.design);
  // The trait file as a generator leaves it: per trait N+1 floats, element 0 unused.
  std::ofstream traits(dir / "seed.DAT", std::ios::binary);
  for (std::size_t t = 0; t < fx.trait_names.size(); ++t) {
    std::vector<float> values(fx.records.size() + 1, 0.0f);
    for (std::size_t r = 0; r < fx.records.size(); ++r) values[r + 1] = fx.records[r].y[t];
    traits.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
  }
  const std::string data = (dir / "seed.txt").string();
  // The answers are positional, one per line, with the data path given twice. The order must stay
  // as the programs read it.
  std::ofstream(dir / "model1.txt", std::ios::binary)
      << data << "\n1\n0\n" << jackknife_number << "\n" << lup << "\n" << covariance << "\n0\n" << data << "\n"
      << seed_traits << "\n1\n";
}

std::vector<double> dense_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                 const std::vector<float>& yv) {
  return dense_cross_minque(d, pairs, yv, yv);
}

// Both trait vectors and dropped are indexed 1..records, and an empty dropped keeps every record.
// The same dropped goes to the matrices and to the vectors, so their rows stay aligned.
std::vector<double> dense_cross_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                       const std::vector<float>& y1v, const std::vector<float>& y2v,
                                       const std::vector<char>& dropped) {
  const test_support::DenseMinque minque = dense_seed_minque(d, pairs, dropped);
  std::vector<double> y1, y2;
  for (int r = 1; r <= d.records; ++r)
    if (dropped.empty() || !dropped[static_cast<std::size_t>(r)]) {
      y1.push_back(y1v[static_cast<std::size_t>(r)]);
      y2.push_back(y2v[static_cast<std::size_t>(r)]);
    }
  std::vector<double> theta = minque.estimates(y1, y2);
  // The leading zero makes theta[i] the estimate of component i, counted from 1 as in the core's
  // own results.
  theta.insert(theta.begin(), 0.0);
  return theta;
}

// Pairs arrive counted from 1 and are shifted to 0. The weights are all 1.0, one more than there
// are components, whatever d.priors holds.
test_support::DenseMinque dense_seed_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                            const std::vector<char>& dropped) {
  std::vector<std::pair<int, int>> from_0;
  for (const auto& [a, b] : pairs) from_0.emplace_back(a - 1, b - 1);
  return test_support::DenseMinque(test_support::design_factor_matrices(d, dropped), from_0,
                                   test_support::design_environment_matrix(d, dropped),
                                   std::vector<double>(static_cast<std::size_t>(d.components) + 1, 1.0), 1e-12);
}

DenseMatrix dense_zeros(std::size_t rows, std::size_t columns) {
  return zeros(static_cast<int>(rows), static_cast<int>(columns));
}
DenseMatrix dense_multiply(const DenseMatrix& a, const DenseMatrix& b) { return multiply(a, b); }
DenseMatrix dense_transpose(const DenseMatrix& a) { return transpose(a); }
DenseMatrix dense_inverse(const DenseMatrix& a) { return inverse(a); }

// A one-record design for checks that depend on level counts: every column holds record 1, with
// the value first in the first component and 0.1 in the rest. levels needs at least two entries,
// as levels[1] sets how many crosses are listed.
DesignFile levels_design(const std::vector<int>& levels, int E, int code, int block, float first) {
  DesignFile d;
  d.traits = 1;
  d.records = 1;
  d.environments = E;
  d.components = static_cast<int>(levels.size());
  d.model_code = code;
  d.block_flag = block;
  for (int k = 0; k < d.components; ++k) {
    d.levels.push_back(levels[static_cast<std::size_t>(k)]);
    d.priors.push_back(0);
    for (int c = 0; c < levels[static_cast<std::size_t>(k)]; ++c) d.add_column({{1, k == 0 ? first : 0.1f}});
  }
  std::string crosses;
  for (int i = 0; i < levels[1]; ++i) crosses += "1,2,";
  d.list_lines.push_back(crosses);
  return d;
}

}  // namespace verdane::seedtest
