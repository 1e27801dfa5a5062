/*
 * Reduces the entries of a collection to a core of a fixed size. Complete random sampling draws
 * entry numbers directly, while the other methods repeat passes of distance, clustering and pair
 * sampling until the target is reached; preferred sampling first sets aside the entries with
 * extreme trait values. Each pass drops one entry from merged pairs, chosen by a random draw or by
 * deviation from the trait means. All draws come from the single generator in SamplingState, so
 * their order is part of the result: an added or removed draw changes the later choices.
 */
#include "tools/corecollection/sampling.h"

#include <cmath>
#include <ctime>

#include "platform/fail.h"
#include "tools/corecollection/clustering.h"
#include "tools/corecollection/distance.h"

namespace verdane::corecollection {

float SubtractiveRandom::subtractive_random(int& seed) {
  constexpr int MBIG = 1000000000, MSEED = 161803398;
  if (seed < 0 || !built_) {
    // Widened before the sign change, because negating the smallest int would overflow. The
    // starting seed -8 gives magnitude 8 and mj = 161803390.
    const long long magnitude = seed < 0 ? -static_cast<long long>(seed) : seed;
    long long mj = (MSEED - magnitude) % MBIG;
    // For a seed of 1700000000 the remainder is -538196602, which becomes 461803398.
    if (mj < 0) mj += MBIG;  // a clock seed is larger than MSEED; keep the table in range
    ma_[55] = static_cast<int>(mj);
    int mk = 1;
    for (int i = 1; i <= 54; ++i) {
      // 21 and 55 share no factor, so i = 1..54 reaches each slot 1..54 exactly once, in the order
      // 21, 42, 8 and so on. Slot 55 already holds the seed value and slot 0 stays unused.
      const int ii = (21 * i) % 55;
      ma_[ii] = mk;
      mk = static_cast<int>(mj) - mk;
      if (mk < 0) mk += MBIG;
      mj = ma_[ii];
    }
    for (int k = 1; k <= 4; ++k)
      for (int i = 1; i <= 55; ++i) {
        // The partner index stays in 1..55: i = 1 pairs with slot 32, i = 24 with slot 55 and i =
        // 25 wraps to slot 1. Adding MBIG to a negative difference keeps the value in 0..MBIG-1.
        ma_[i] -= ma_[1 + (i + 30) % 55];
        if (ma_[i] < 0) ma_[i] += MBIG;
      }
    inext_ = 0;
    inextp_ = 31;
    // Written back to the caller's variable, so a further call with the same variable continues
    // the sequence instead of rebuilding the table.
    seed = 1;
    built_ = true;
  }
  // Both indexes advance before use, so the first draw after a build subtracts slot 32 from slot
  // 1. They wrap from 55 to 1 and keep their distance; the difference replaces the value at inext_
  // and feeds later draws.
  if (++inext_ == 56) inext_ = 1;
  if (++inextp_ == 56) inextp_ = 1;
  int mj = ma_[inext_] - ma_[inextp_];
  if (mj < 0) mj += MBIG;
  ma_[inext_] = mj;
  return static_cast<float>(mj) * 1e-9f;
}

namespace {

// trunc(u x count) for a draw u in [0, 1); a draw that rounds up to 1 in float stays in range.
int draw_index(SubtractiveRandom& generator, int& seed, int count) {
  const float u = generator.subtractive_random(seed);
  int index = static_cast<int>(u * static_cast<float>(count));
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  return index;
}

int clock_now(const SamplingState& state) {
  return state.clock_seconds ? state.clock_seconds() : static_cast<int>(std::time(nullptr));
}

// Goes through the merges in order and drops one member of every merge of two single entries
// while more than needed entries remain; choose(first, second) returns the one to drop.
template <class Choose>
void drop_from_pairs(const std::vector<vector<int>>& clusters, vector<int>& remaining, int needed, Choose choose) {
  // R stays the size at entry and the drops are counted against it, so the result never falls
  // below needed. With 10 entries and 8 needed, two pairs lose a member and the third is not
  // looked at.
  const int R = remaining.size;
  std::vector<int> dropped;
  for (std::size_t f = 0; f < clusters.size(); ++f) {
    if (R - static_cast<int>(dropped.size()) <= needed) break;
    const vector<int>& merged = clusters[f];
    if (merged.size != 2) continue;
    dropped.push_back(choose(merged(0), merged(1)));
  }
  if (dropped.empty()) return;
  // Sized from the number of drops, so the dropped entries must be distinct and present in
  // remaining; a repeated one would leave kept too small for the copy below.
  vector<int> kept(R - static_cast<int>(dropped.size()));
  int next = 0;
  for (int i = 0; i < R; ++i) {
    bool is_dropped = false;
    for (int e : dropped) is_dropped = is_dropped || e == remaining(i);
    if (!is_dropped) kept(next++) = remaining(i);
  }
  shell_sort(kept);
  remaining = kept;
}

// Passes of distance, clustering and pair sampling until needed entries are left in play.
void stepwise_loop(SamplingState& state, int method, const matcls<float>& data,
                   const std::vector<TraitStatistics>& whole, int rule, int distance, float beta,
                   vector<int>& remaining, int needed) {
  matcls<float> D;
  std::vector<vector<int>> clusters;
  // A pass with no more than needed entries in play drops nothing, so it is not run.
  while (remaining.size > needed) {
    // Distances and clusters are rebuilt from the entries still in play. As each drop uses up a
    // pair, a pass removes at most half of them: going from 100 to 20 takes at least three passes
    // (50, 25, 20). The loop ends only if every pass finds at least one merge of two single
    // entries.
    genetic_distance(data, D, remaining, distance);
    cluster_entries(D, remaining, rule, beta, clusters, MergeHistory::single_pairs);
    sample_pairs(state, data, whole, method, clusters, remaining, needed);
    // These merges name entries that have just been dropped, so they must not reach the sampling
    // of the next pass.
    clusters.clear();
  }
}

}  // namespace

void random_sampling(SamplingState& state, const std::vector<vector<int>>& clusters, vector<int>& remaining,
                     int needed) {
  drop_from_pairs(clusters, remaining, needed, [&](int first, int second) {
    return state.generator.subtractive_random(state.random_seed) > 0.5f ? second : first;
  });
}

float deviation_sum(const matcls<float>& data, const std::vector<TraitStatistics>& whole, int entry) {
  float sum = 0;
  for (int t = 0; t < data.cols; ++t) {
    const TraitStatistics& s = whole[static_cast<std::size_t>(t)];
    // A constant trait would give 0 / 0 here, and the resulting NaN would make both comparisons in
    // deviation_sampling false, turning every pair into a tie.
    if (s.variance == 0.0f) continue;
    const float deviation = data.row[entry][t] - s.mean;
    sum += deviation * deviation / s.variance;
  }
  return sum;
}

void deviation_sampling(SamplingState& state, const matcls<float>& data, const std::vector<TraitStatistics>& whole,
                        const std::vector<vector<int>>& clusters, vector<int>& remaining, int needed) {
  // The clock value builds the table only if the generator has not been used yet. In later passes
  // a clock value of 0 or more just continues the sequence.
  int clock_seed = clock_now(state);
  drop_from_pairs(clusters, remaining, needed, [&](int first, int second) {
    // The smaller sum is dropped, so the entry further from the means survives: of the sums 1.2
    // and 3.5, the entry with 3.5 stays.
    const float s1 = deviation_sum(data, whole, first), s2 = deviation_sum(data, whole, second);
    if (s1 < s2) return first;
    if (s2 < s1) return second;
    return state.generator.subtractive_random(clock_seed) > 0.5f ? second : first;
  });
}

void sample_pairs(SamplingState& state, const matcls<float>& data, const std::vector<TraitStatistics>& whole,
                  int method, const std::vector<vector<int>>& clusters, vector<int>& remaining, int needed) {
  if (method == deviation_sampling_method)
    deviation_sampling(state, data, whole, clusters, remaining, needed);
  else
    random_sampling(state, clusters, remaining, needed);
}

void shell_sort(vector<int>& v) {
  const int k = v.size;
  if (k < 2) return;
  // The factor is close to 1 / ln 2. For k = 8 the product is about 2.99999996; without the small
  // addition it would truncate to 2, the gaps would stop at 4, 2, and the final pass with gap 1,
  // which guarantees the order, would be missing.
  const int passes = static_cast<int>(std::log(static_cast<double>(k)) * 1.442695022 + 1e-5);
  int gap = k;
  for (int p = 0; p < passes; ++p) {
    gap /= 2;
    for (int i = gap; i < k; ++i) {
      const int value = v.data[i];
      int j = i;
      while (j >= gap && v.data[j - gap] > value) {
        v.data[j] = v.data[j - gap];
        j -= gap;
      }
      v.data[j] = value;
    }
  }
}

vector<int> construct_core(SamplingState& state, int method, float proportion, const matcls<float>& data,
                           const std::vector<TraitStatistics>& whole, int rule, int distance, float beta) {
  const int n = data.rows;
  const int m = target_size(n, proportion);
  if (m < 2 || m > n) fail("The core size must lie between 2 and the number of entries.");
  vector<int> core(m);

  if (method == complete_random_method) {
    std::vector<bool> drawn(static_cast<std::size_t>(n), false);
    for (int placed = 0; placed < m; ++placed) {
      // Numbers already drawn are drawn again until a free one turns up. This ends because m is at
      // most n.
      int entry = draw_index(state.generator, state.random_seed, n);
      while (drawn[static_cast<std::size_t>(entry)]) entry = draw_index(state.generator, state.random_seed, n);
      drawn[static_cast<std::size_t>(entry)] = true;
      core(placed) = entry;
    }
    shell_sort(core);
    return core;
  }

  if (method == preferred_sampling_method) {
    std::vector<int> reserved;
    // An entry that is extreme in several traits takes only one place in the core.
    auto reserve = [&](int entry) {
      for (int e : reserved)
        if (e == entry) return;
      reserved.push_back(entry);
    };
    std::vector<int> largest(static_cast<std::size_t>(data.cols)), smallest(static_cast<std::size_t>(data.cols));
    for (int t = 0; t < data.cols; ++t) {
      int hi = 0, lo = 0;
      for (int i = 1; i < n; ++i) {
        // Strict comparisons keep the lowest entry number among equal values. A trait with one
        // value throughout therefore reserves entry 0.
        if (data.row[i][t] > data.row[hi][t]) hi = i;
        if (data.row[i][t] < data.row[lo][t]) lo = i;
      }
      largest[static_cast<std::size_t>(t)] = hi;
      smallest[static_cast<std::size_t>(t)] = lo;
    }
    for (int e : largest) reserve(e);
    for (int e : smallest) reserve(e);
    const int c = static_cast<int>(reserved.size());
    if (m <= c) {
      std::vector<bool> kept(static_cast<std::size_t>(c), true);
      // The count falls only when a kept entry is hit, so exactly m entries survive. With 6
      // reserved and a target of 4, two flags are cleared, however many draws that takes.
      for (int to_drop = c - m; to_drop > 0;) {
        const int index = draw_index(state.generator, state.random_seed, c);
        if (kept[static_cast<std::size_t>(index)]) {
          kept[static_cast<std::size_t>(index)] = false;
          --to_drop;
        }
      }
      int next = 0;
      for (int i = 0; i < c; ++i)
        if (kept[static_cast<std::size_t>(i)]) core(next++) = reserved[static_cast<std::size_t>(i)];
      return core;
    }
    std::vector<bool> is_reserved(static_cast<std::size_t>(n), false);
    for (int e : reserved) is_reserved[static_cast<std::size_t>(e)] = true;
    vector<int> remaining(n - c);
    for (int i = 0, next = 0; i < n; ++i)
      if (!is_reserved[static_cast<std::size_t>(i)]) remaining(next++) = i;
    // Here c < m <= n, so at least one more entry is needed and enough are available. With n = 50,
    // m = 10 and c = 6, the 44 others are reduced to 4, which fill the places after the reserved
    // ones.
    stepwise_loop(state, method, data, whole, rule, distance, beta, remaining, m - c);
    for (int i = 0; i < c; ++i) core(i) = reserved[static_cast<std::size_t>(i)];
    for (int i = 0; i < remaining.size; ++i) core(c + i) = remaining(i);
    return core;
  }

  vector<int> remaining(n);
  for (int i = 0; i < n; ++i) remaining(i) = i;
  stepwise_loop(state, method, data, whole, rule, distance, beta, remaining, m);
  core = remaining;
  return core;
}

}  // namespace verdane::corecollection
