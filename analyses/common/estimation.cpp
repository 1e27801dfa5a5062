/*
 * Turns the rows of a prepared set-up into variance or covariance estimates and, for a single
 * trait, into scaled predictions. Both estimators hand their own quadratic forms to
 * right_hand_sides, which collects q for factors, covariance pairs and residual and then makes the
 * inverse ready in ws.S; solve multiplies the two. The trait vectors must be in the workspace
 * beforehand. q, theta and eng.t are used from index 1.
 */
#include "analyses/common/estimation.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/minque.h"

namespace verdane::analysis {

namespace {

// Each product is rounded to float before it is added, whatever Acc is, and q is narrowed as well.
// Acc sets only the precision of the running sum, so widening the product would change the
// estimates in both modes.
template <class Acc>
float solve_row(const MinqueEngine& eng, int i, int m, const std::vector<double>& q) {
  Acc sum = 0;
  for (int j = 1; j <= m; ++j) {
    const float product = eng.ws.S[i][j] * static_cast<float>(q[static_cast<std::size_t>(j)]);
    sum += static_cast<Acc>(product);
  }
  return static_cast<float>(sum);
}

// theta = S^- q with the inverse in ws.S (read from the block, or left by the set-up).
std::vector<float> solve(const MinqueEngine& eng, const std::vector<double>& q, Precision precision) {
  const int m = eng.m;
  std::vector<float> theta(static_cast<std::size_t>(m) + 1, 0.0f);
  for (int i = 1; i <= m; ++i)
    theta[static_cast<std::size_t>(i)] =
        precision == Precision::single ? solve_row<float>(eng, i, m, q) : solve_row<double>(eng, i, m, q);
  return theta;
}

void load_inverse(MinqueEngine& eng, const SetupPlace& place) {
  if (place.qslot >= 0) read_block_inverse(eng, place.qslot, place.block_origin);
}

// q[0..m] of one run: q[f] = factor(eng, first, last, uslot) for the factors with levels,
// q[R+k] = pair(eng, columns of a_k, columns of b_k, uslot, origin) for the covariance pairs of
// the engine, q[m] from the stored Q rows of the block (stored(eng, N, qslot)) or from Q in memory
// (memory(eng, N)); then S^- is made ready in ws.S.
template <class Factor, class Pair, class Stored, class Memory>
std::vector<double> right_hand_sides(MinqueEngine& eng, const SetupPlace& place, Factor factor, Pair pair,
                                     Stored stored, Memory memory) {
  const SparseDesign& d = eng.design;
  const int R = d.R(), N = d.N, m = eng.m;
  std::vector<double> q(static_cast<std::size_t>(m) + 1, 0.0);
  for (int f = 1; f <= R; ++f) {
    // A factor without levels has no columns to read, and its q stays 0.
    if (d.L[static_cast<std::size_t>(f)] == 0) continue;
    // The row file must stand at the factor's first column before the form is evaluated.
    position_row(eng, place.uslot, place.origin, d.first_col(f));
    q[static_cast<std::size_t>(f)] = factor(eng, d.first_col(f), d.last_col(f), place.uslot);
  }
  for (int k = 1; k <= eng.K(); ++k) {
    const int a = eng.pairs.a(k), b = eng.pairs.b(k);
    if (d.L[static_cast<std::size_t>(a)] == 0) continue;
    // Pairs follow the R factors: with R = 3, pair 2 goes to q[5].
    q[static_cast<std::size_t>(R + k)] =
        pair(eng, d.first_col(a), d.last_col(a), d.first_col(b), d.last_col(b), place.uslot, place.origin);
  }
  if (place.qslot >= 0) {
    // The stored Q rows are read from the start of the block, so the slot is moved there first.
    eng.files.slot(place.qslot).seek(place.block_origin);
    q[static_cast<std::size_t>(m)] = stored(eng, N, place.qslot);
  } else {
    q[static_cast<std::size_t>(m)] = memory(eng, N);
  }
  load_inverse(eng, place);
  return q;
}

}  // namespace

void load_trait(IndexVector<float>& target, const std::vector<float>& values, int N) {
  for (int i = 1; i <= N; ++i) target[i] = values[static_cast<std::size_t>(i)];
}

std::vector<double> estimate_and_predict(MinqueEngine& eng, const SetupPlace& place, const EstimationRule& rule) {
  const SparseDesign& d = eng.design;
  const int R = d.R(), C = d.C(), N = d.N, m = eng.m;
  // Has to come before right_hand_sides: the raw predictions are produced during that pass, and
  // the code after it only rescales them.
  for (int k = 0; k <= C + R; ++k) eng.p[k] = 0.0f;
  const std::vector<double> q = right_hand_sides(
      eng, place, [](MinqueEngine& e, int first, int last, int slot) { return rhs_factor(e, first, last, slot); },
      [](MinqueEngine& e, int a1, int a2, int b1, int b2, int slot, std::int64_t origin) {
        // For one trait both orders of the pair give the same value, so one is computed and
        // doubled. estimate_covariance has to add the two orders.
        return 2.0 * static_cast<double>(rhs_covariance(e, a1, a2, b1, b2, slot, origin));
      },
      [](MinqueEngine& e, int n, int slot) { return rhs_residual(e, n, slot); },
      [](MinqueEngine& e, int n) { return rhs_residual_memory(e, n); });
  const std::vector<float> theta = solve(eng, q, rule.solve);
  for (int i = 1; i <= m; ++i) eng.t[i] = theta[static_cast<std::size_t>(i)];
  // eng.t[m] is 0 here, so the sum is that of the other estimates: 3, 5 and 2 give a residual of
  // 10 / 20 = 0.5.
  if (rule.zero_residual_rule && eng.t[m] == 0.0f) {
    double sum = 0.0;
    for (int i = 1; i <= m; ++i) sum += eng.t[i];
    eng.t[m] = static_cast<float>(sum / 20.0);
  }
  for (int f = 1; f <= R; ++f) {
    const float theta_f = eng.t[f];
    // Under LUP the raw predictions keep a scale of 1 unless the rule zeroes a component that is
    // not positive.
    float scale = 1.0f;
    if (rule.aup) {
      const double qf = q[static_cast<std::size_t>(f)];
      const int L = d.L[static_cast<std::size_t>(f)];
      // With theta 9, q 4 and 5 levels the scale is sqrt(9 / 4 * 4) = 3. A negative estimate is
      // clipped to 0 under the root, and a q of 0 gives a scale of 0 instead of a division by
      // zero.
      scale = qf == 0.0 ? 0.0f
                        : static_cast<float>(std::sqrt(std::max(0.0, static_cast<double>(theta_f)) / qf * (L - 1)));
    } else if (rule.lup_zeroes_nonpositive && theta_f <= 0.0f) {
      scale = 0.0f;
    }
    if (scale != 1.0f)
      for (int k = d.first_col(f); k <= d.last_col(f); ++k) eng.p[k] *= scale;
  }
  if (rule.trait_mean) {
    double sum = 0.0;
    for (int i = 1; i <= N; ++i) sum += eng.ws.y[i];
    eng.p[C + 1] = N > 0 ? static_cast<float>(sum / N) : 0.0f;
  }
  return q;
}

// The estimates go back to the caller and are not copied into eng.t here; no scaling of
// predictions follows.
std::vector<float> estimate_covariance(MinqueEngine& eng, const SetupPlace& place, Precision precision) {
  const std::vector<double> q = right_hand_sides(
      eng, place,
      [](MinqueEngine& e, int first, int last, int slot) { return rhs_two_trait_factor(e, first, last, slot); },
      [](MinqueEngine& e, int a1, int a2, int b1, int b2, int slot, std::int64_t origin) {
        // y1'Q(U_aU_b' + U_bU_a')Qy2: the two orders differ for two traits.
        return static_cast<double>(rhs_two_trait_covariance(e, a1, a2, b1, b2, slot, origin)) +
               static_cast<double>(rhs_two_trait_covariance(e, b1, b2, a1, a2, slot, origin));
      },
      [](MinqueEngine& e, int n, int slot) { return rhs_two_trait(e, n, slot); },
      [](MinqueEngine& e, int n) { return rhs_two_trait_memory(e, n); });
  return solve(eng, q, precision);
}

}  // namespace verdane::analysis
