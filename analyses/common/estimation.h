// The estimation and prediction step of one analysis run: the MINQUE right-hand sides of the
// trait (or trait pair) from the rows of a set-up, the estimates S^- q, and the raw predictions
// scaled by the LUP or AUP rule. The set-up is either stored (rows in a row file, Q and S^- in a
// block file) or in memory (rows in a row file, Q and S^- left by the set-up).
#pragma once

#include <cstdint>
#include <vector>

#include "mixedmodel/engine.h"
#include "mixedmodel/profile.h"

namespace verdane::analysis {

struct SetupPlace {
  int uslot = 2;
  std::int64_t origin = 0;        // element offset of the row of column 1
  int qslot = -1;                 // -1: Q and S^- are in memory
  std::int64_t block_origin = 0;  // element offset of the block in qslot
};

struct EstimationRule {
  Precision solve = Precision::dual;   // sums of S^- q
  bool zero_residual_rule = false;     // a residual estimate of exactly 0 becomes sum / 20
  bool lup_zeroes_nonpositive = false; // LUP: a component with estimate <= 0 predicts 0
  bool aup = false;                    // AUP scaling instead of LUP
  bool trait_mean = false;             // p[C+1] = mean of the trait values
};

// The trait is eng.ws.y[1..N]. The right-hand sides are q[f] = y'QV_fQy for the factors,
// q[R+k] = 2 y'QU_aU_b'Qy for the covariance pairs of the engine and q[m] = y'QQy.
// Fills eng.t[1..m] with the estimates (unclipped) and
// eng.p[1..C] with the predictions, p[C+1..C+R] with 0 (or p[C+1] with the trait mean).
// Returns q[0..m] (q[0] unused).
std::vector<double> estimate_and_predict(MinqueEngine& eng, const SetupPlace& place, const EstimationRule& rule);

// The trait pair is eng.ws.y1, eng.ws.y2. Returns the covariance estimates [0..m] (element 0
// is 0), unclipped, with q of the two-trait forms (a covariance pair: y1'Q(U_aU_b' + U_bU_a')Qy2).
std::vector<float> estimate_covariance(MinqueEngine& eng, const SetupPlace& place, Precision solve);

// Copies values[1..N] into one of the engine's trait vectors.
void load_trait(IndexVector<float>& target, const std::vector<float>& values, int N);

}  // namespace verdane::analysis
