/*
 * Builds the reduced designs on which a jackknife repeats an analysis. A sample starts as a vector
 * of flags, made by cell_group for runs of cells or by column_observations for a block, and
 * drop_observations turns it into a renumbered design with its list of kept observations.
 * kept_values then cuts a trait down by that same list, so values and design stay aligned.
 * block_samples does this for each column of the last factor and uses same_design to find samples
 * that can share a set-up. Observations, columns and levels count from 1, with element 0 as
 * padding.
 */
#include "analyses/common/samples.h"

#include <string>

#include "platform/fail.h"

namespace verdane::analysis {

Sample drop_observations(const SparseDesign& whole, const std::vector<char>& dropped, int removed_column) {
  Sample sample;
  const int N = whole.N;
  // 0 marks a dropped observation. With N = 5 and observation 2 dropped, kept becomes {0, 1, 3, 4,
  // 5} and renumber[3] is 2.
  std::vector<int> renumber(static_cast<std::size_t>(N) + 1, 0);
  sample.kept.assign(1, 0);
  for (int o = 1; o <= N; ++o) {
    if (dropped[static_cast<std::size_t>(o)]) continue;
    sample.kept.push_back(o);
    renumber[static_cast<std::size_t>(o)] = static_cast<int>(sample.kept.size()) - 1;
  }
  SparseDesign& d = sample.design;
  d.N = static_cast<int>(sample.kept.size()) - 1;
  const int R = whole.R();
  // Removing from the last factor leaves the column numbers of the earlier factors as they were.
  if (removed_column != 0 && whole.factor_of(removed_column) != R)
    fail("internal error: a jackknife sample may only remove a column of the last factor");
  for (int f = 1; f <= R; ++f) {
    const int levels = whole.L[static_cast<std::size_t>(f)] - (removed_column != 0 && f == R ? 1 : 0);
    const int nf = d.add_factor(levels);
    int k = d.first_col(nf);
    for (int c = whole.first_col(f); c <= whole.last_col(f); ++c) {
      if (c == removed_column) continue;
      for (const DesignEntry& e : whole.columns[static_cast<std::size_t>(c)]) {
        const int o = renumber[static_cast<std::size_t>(e.obs)];
        if (o != 0) d.add_entry(k, o, e.coef);
      }
      // Moves on for a column that lost its entries too, but not for the removed one: with column
      // 7 removed, column 8 becomes 7.
      ++k;
    }
  }
  if (!whole.fixed_levels_are_blocks()) {
    // Fixed levels given as observation lists keep their remaining observations, renumbered.
    for (int j = 1; j <= whole.E(); ++j) {
      std::vector<int> kept;
      for (int o : whole.fixedObs[static_cast<std::size_t>(j)])
        if (renumber[static_cast<std::size_t>(o)] != 0) kept.push_back(renumber[static_cast<std::size_t>(o)]);
      d.add_fixed_list(std::move(kept));
    }
    return sample;
  }
  // Block levels are runs of consecutive observations, so counting what is left of each run
  // describes them fully. A level that loses everything is still added, with 0, which keeps the
  // numbers of the later levels.
  int first = 1;
  for (int j = 1; j <= whole.E(); ++j) {
    const int count = whole.nE[static_cast<std::size_t>(j)];
    int kept = 0;
    for (int o = first; o < first + count; ++o)
      if (!dropped[static_cast<std::size_t>(o)]) ++kept;
    d.add_fixed_block(kept);
    first += count;
  }
  return sample;
}

// A remainder belongs to no group: N = 10 and J = 3 give 3 groups, and observation 10 stays in
// each sample. J below 1 gives 0 and avoids dividing by zero.
int cell_group_count(int N, int J) { return J >= 1 ? N / J : 0; }

// With J = 3, group l = 2 marks observations 4, 5 and 6.
std::vector<char> cell_group(int N, int J, int l) {
  std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
  for (int o = (l - 1) * J + 1; o <= l * J && o <= N; ++o) dropped[static_cast<std::size_t>(o)] = 1;
  return dropped;
}

std::vector<char> column_observations(const SparseDesign& design, int column) {
  std::vector<char> dropped(static_cast<std::size_t>(design.N) + 1, 0);
  for (const DesignEntry& e : design.columns[static_cast<std::size_t>(column)]) dropped[static_cast<std::size_t>(e.obs)] = 1;
  return dropped;
}

std::vector<BlockSample> block_samples(const SparseDesign& whole, bool& balanced) {
  const int R = whole.R();
  const int first = whole.first_col(R);
  balanced = true;
  for (int k = first; k <= whole.last_col(R); ++k)
    if (whole.nnz(k) != whole.nnz(first)) balanced = false;
  // The fixed level (environment) of every observation.
  std::vector<int> level_of(static_cast<std::size_t>(whole.N) + 1, 0);
  int next = 1;
  for (int j = 1; j <= whole.E(); ++j)
    for (int i = 0; i < whole.nE[static_cast<std::size_t>(j)]; ++i) level_of[static_cast<std::size_t>(next++)] = j;
  std::vector<BlockSample> samples;
  std::vector<int> blocks_seen(static_cast<std::size_t>(whole.E()) + 1, 0);
  // Per environment, the samples that made a set-up of their own.
  std::vector<std::vector<int>> makers(static_cast<std::size_t>(whole.E()) + 1);
  int setups = 0;
  for (int k = first; k <= whole.last_col(R); ++k) {
    BlockSample s;
    const std::vector<DesignEntry>& entries = whole.columns[static_cast<std::size_t>(k)];
    // An empty column has no observation to look up and is counted in environment 1.
    s.environment = entries.empty() ? 1 : level_of[static_cast<std::size_t>(entries.front().obs)];
    s.block = ++blocks_seen[static_cast<std::size_t>(s.environment)];
    s.column = k;
    s.sample = drop_observations(whole, column_observations(whole, k), k);
    std::vector<int>& made = makers[static_cast<std::size_t>(s.environment)];
    int reused = -1;
    // With unequal block sizes the search is skipped and each sample makes its own set-up.
    if (balanced)
      for (int i : made)
        if (same_design(s.sample.design, samples[static_cast<std::size_t>(i)].sample.design)) {
          reused = i;
          break;
        }
    s.new_setup = reused < 0;
    if (s.new_setup) {
      made.push_back(static_cast<int>(samples.size()));
      ++setups;
    }
    // made holds positions in samples, not set-up numbers, so the number is read from the sample
    // found. Four equal-sized blocks of the first environment whose sample designs are P, P, Q, P
    // get set-ups 0, 0, 1, 0.
    s.setup = s.new_setup ? setups - 1 : samples[static_cast<std::size_t>(reused)].setup;
    samples.push_back(std::move(s));
  }
  return samples;
}

// Entries are compared position by position and coefficients exactly, so the same entries in
// another order count as different; in block_samples that costs only an extra set-up.
bool same_design(const SparseDesign& a, const SparseDesign& b) {
  if (a.N != b.N || a.L != b.L || a.nE != b.nE || a.columns.size() != b.columns.size()) return false;
  for (std::size_t k = 0; k < a.columns.size(); ++k) {
    const std::vector<DesignEntry>& x = a.columns[k];
    const std::vector<DesignEntry>& y = b.columns[k];
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].obs != y[i].obs || x[i].coef != y[i].coef) return false;
  }
  return true;
}

// kept = {0, 1, 3} gives {0, y[1], y[3]}; y must reach the highest number in kept.
std::vector<float> kept_values(const std::vector<float>& y, const std::vector<int>& kept) {
  std::vector<float> values(kept.size(), 0.0f);
  for (std::size_t i = 1; i < kept.size(); ++i) values[i] = y[static_cast<std::size_t>(kept[i])];
  return values;
}

}  // namespace verdane::analysis
