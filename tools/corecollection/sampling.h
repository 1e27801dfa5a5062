// Sampling strategies and the construction of the core.
#pragma once

#include <functional>
#include <vector>

#include "tools/corecollection/collection.h"
#include "tools/corecollection/statistics.h"

namespace verdane::corecollection {

// The subtractive generator (MBIG 1000000000, MSEED 161803398, a table of 55 values). A negative
// seed, or the first call of a run, builds the table from the seed and sets the seed to 1; a
// seed of 0 or more continues the sequence.
class SubtractiveRandom {
 public:
  float subtractive_random(int& seed);

 private:
  int ma_[56] = {};
  int inext_ = 0;
  int inextp_ = 0;
  bool built_ = false;
};

// State of one run's sampling: the one generator of the run, its seed (-8 at start, so that
// random, preferred and complete random sampling repeat), and the clock that seeds the tie
// breaks of deviation sampling.
struct SamplingState {
  SubtractiveRandom generator;
  int random_seed = -8;
  std::function<int()> clock_seconds;  // calendar time in seconds when empty
};

// Builds the core: trunc(n x proportion) entry numbers. method: 0 random, 1 preferred,
// 2 deviation, 3 complete random sampling. The target must lie in 2 .. n (checked by the caller
// with a message; here it ends the run).
vector<int> construct_core(SamplingState& state, int method, float proportion, const matcls<float>& data,
                           const std::vector<TraitStatistics>& whole, int rule, int distance, float beta);

// One sampling step over the merge history of a pass: drops one entry of each merge of two single
// entries, while more than needed entries remain. Methods 0 and 1 drop at random, method 2 the
// entry nearer the trait means of the whole collection.
void sample_pairs(SamplingState& state, const matcls<float>& data, const std::vector<TraitStatistics>& whole,
                  int method, const std::vector<vector<int>>& clusters, vector<int>& remaining, int needed);
void random_sampling(SamplingState& state, const std::vector<vector<int>>& clusters, vector<int>& remaining,
                     int needed);
void deviation_sampling(SamplingState& state, const matcls<float>& data, const std::vector<TraitStatistics>& whole,
                        const std::vector<vector<int>>& clusters, vector<int>& remaining, int needed);

// Deviation sum of one entry: sum over the traits of (x - mean)^2 / variance with the statistics
// of the whole collection; traits of variance 0 add nothing.
float deviation_sum(const matcls<float>& data, const std::vector<TraitStatistics>& whole, int entry);

// Shell sort ascending, floor(log2 k) passes with gaps k/2, k/4, .., 1.
void shell_sort(vector<int>& v);

}  // namespace verdane::corecollection
