// Engine hand cases: offsets, Q builders, sweeps, traces, set-ups and right-hand sides.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "support.h"

namespace verdane {
namespace {

// A design from dense columns per factor (0 coefficients are left out) and fixed blocks.
SparseDesign design_of(int N, const std::vector<std::vector<std::vector<float>>>& factors, const std::vector<int>& blocks) {
  SparseDesign d;
  d.N = N;
  // Factors are added in the order given, so the columns of one follow those of the one before. An
  // inner list with no columns still adds a factor, one without levels.
  for (const auto& cols : factors) {
    const int f = d.add_factor(static_cast<int>(cols.size()));
    // The nested lists count from 0 while columns and observations of the design count from 1,
    // hence first_col(f) + j and o + 1. Each dense column needs at least N values, as all N are
    // read.
    for (int j = 0; j < static_cast<int>(cols.size()); ++j)
      for (int o = 0; o < N; ++o)
        if (cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(o)] != 0.0f)
          d.add_entry(d.first_col(f) + j, o + 1, cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(o)]);
  }
  for (int b : blocks) d.add_fixed_block(b);
  return d;
}

// Real is the working type of the engine: float unless a test asks for double to measure a method
// without the rounding to float. Slots 2 to 5 are backed by memory, so tests can write rows and
// blocks without disk files and look at the raw contents through MemoryRowStore.
template <class Real = float>
MinqueEngineOf<Real> engine(const char* program, SparseDesign d, CovariancePairTable pairs = {}) {
  MinqueEngineOf<Real> eng(profile_for(program), std::move(d), std::move(pairs));
  for (int slot = 2; slot <= 5; ++slot) eng.files.attach_memory(slot, "MATRIX.UQ" + std::to_string(slot));
  return eng;
}

// Stands in for build_q where a test wants Q = I, so that the expected sweeps, traces and
// right-hand sides can be worked out by hand from the bare coefficients.
void set_identity(MinqueEngine& eng) {
  for (int i = 1; i <= eng.N(); ++i)
    for (int j = 1; j <= eng.N(); ++j) eng.ws.Q[i][j] = i == j ? 1.0f : 0.0f;
}

// ---- Offsets

TEST(ScratchLayout, EqualSetUpsGiveTheClassicOffsets) {
  // Whole data N = 6, C = 4: the row of column 3 starts at byte 56; the rows end at byte 112.
  EXPECT_EQ(4 * row_position(0, 6, 3), 56);
  // Each row takes N + 1 = 7 floats of 4 bytes, and four rows come before column 5: 4 * 7 * 4 =
  // 112 bytes.
  EXPECT_EQ(4 * row_position(0, 6, 5), 4 * 7 * 4);
  // N = 6, m = 3: a block is 216 bytes; N = 4, m = 2: block 2 starts at byte 208.
  EXPECT_EQ(4 * block_elements(6, 3), 216);
  // A block holds N rows of N + 1 elements and then m rows of m + 1. For N = 4, m = 2 that is 20 +
  // 6 = 26 elements or 104 bytes, so two blocks put the third at byte 208. Origins count elements,
  // hence the factor 4.
  ScratchLayout blocks;
  for (int s = 0; s < 3; ++s) blocks.add({4, 3, 2});
  EXPECT_EQ(4 * blocks.block_origin(2), 208);
  // Jackknife set-ups of C - 1 columns at base s (C - 1).
  const int N = 10, C = 7, m = 4;
  // With 6 columns of 11 elements a set-up takes 66 elements of the row file, so set-up 2 starts
  // at element 132.
  ScratchLayout jack;
  for (int s = 0; s < 5; ++s) jack.add({N, C - 1, m});
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(jack.row_origin(s), static_cast<std::int64_t>(N + 1) * s * (C - 1));
    EXPECT_EQ(jack.block_origin(s), s * block_elements(N, m));
    // Column k of set-up s is row s (C - 1) + k - 1 of the whole file, counted from 0; the rows of
    // all set-ups form one unbroken sequence.
    for (int k = 1; k <= C - 1; ++k)
      EXPECT_EQ(row_position(jack.row_origin(s), N, k), static_cast<std::int64_t>(N + 1) * (s * (C - 1) + k - 1));
  }
}

TEST(ScratchLayout, UnequalSetUpsNeverOverlap) {
  // Extents are N, C, m. The first one takes 13 * 5 = 65 elements of rows and 13 * 12 + 4 * 3 =
  // 168 elements of blocks, which is where the second must start in each file.
  const SetupExtent sizes[] = {{12, 5, 3}, {9, 5, 3}, {11, 4, 3}, {7, 5, 3}};
  ScratchLayout layout;
  for (const auto& e : sizes) layout.add(e);
  // Each set-up is compared with its successor, so the loop ends one before the last.
  for (int s = 0; s + 1 < layout.count(); ++s) {
    const auto& e = layout.extent(s);
    EXPECT_EQ(layout.row_origin(s + 1), layout.row_origin(s) + static_cast<std::int64_t>(e.N + 1) * e.C);
    // The last row of a set-up must end exactly where the next set-up begins: neither an overlap
    // nor a gap.
    EXPECT_EQ(row_position(layout.row_origin(s), e.N, e.C) + e.N + 1, layout.row_origin(s + 1));
    EXPECT_EQ(layout.block_origin(s + 1), layout.block_origin(s) + block_elements(e.N, e.m));
  }
}

// ---- Inverse variance matrix

TEST(QBuilders, OneColumnGivesTheInverseOfTwoOneOneTwo) {
  for (const char* program : {"fit_var_diallel_raw", "fit_het_diallel_raw", "cdn_qtl_step", "cdn_seed_step"}) {
    // With u = (1, 1) and both the prior and the residual at 1, V = I + u u' = [[2, 1], [1, 2]],
    // whose inverse is [[2, -1], [-1, 2]] / 3. No prior is set here, so the expected values hold
    // only if a new engine starts with ones.
    auto eng = engine(program, design_of(2, {{{1, 1}}}, {}));
    build_q(eng, 2);
    EXPECT_NEAR(eng.ws.Q[1][1], 2.0 / 3, 1e-7) << program;
    EXPECT_NEAR(eng.ws.Q[1][2], -1.0 / 3, 1e-7) << program;
    EXPECT_NEAR(eng.ws.Q[2][2], 2.0 / 3, 1e-7) << program;
  }
}

TEST(QBuilders, PriorsAtOrBelowTheThresholdSkipTheColumn) {
  struct Case {
    const char* program;
    // The builder is called directly instead of through build_q. The program still matters:
    // build_q_inverse_columns serves both cdn_qtl_step and qtl_ratios, which skip columns at
    // different limits.
    void (*build)(MinqueEngine&, int);
    float prior;
    bool used;
  };
  // The priors lie on both sides of a limit: 5e-9 and 2e-8 around 1e-8, 5e-11 and 2e-10 around
  // 1e-10.
  const Case cases[] = {
      {"fit_het_seed_raw", build_q_inverse<float>, 0.0f, false},
      {"fit_het_seed_raw", build_q_inverse<float>, 5e-9f, false},
      {"fit_het_seed_raw", build_q_inverse<float>, 2e-8f, true},
      {"fit_het_diallel_raw", build_q_inverse_random<float>, 5e-11f, false},
      {"fit_het_diallel_raw", build_q_inverse_random<float>, 2e-10f, true},
      {"cdn_qtl_step", build_q_inverse_columns<float>, 5e-11f, false},
      {"qtl_ratios", build_q_inverse_columns<float>, 5e-9f, false},
      {"qtl_ratios", build_q_inverse_columns<float>, 2e-8f, true},
      {"fit_cov_seed_agro", build_q_inverse_ucov<float>, 5e-9f, false},
  };
  for (const Case& c : cases) {
    // A large coefficient makes even a tiny prior visible in Q.
    auto eng = engine(c.program, design_of(2, {{{1e4f, 1e4f}}}, {}));
    eng.t[1] = c.prior;
    c.build(eng, 2);
    // With u = (1e4, 1e4), u'u is 2e8 and the off-diagonal element is -theta 1e8 / (1 + theta
    // 2e8). A prior of 2e-8 gives -2 / 5 = -0.4, and 2e-10 gives -0.02 / 1.04, about -0.019.
    const double expected_off = c.used ? -(c.prior * 1e8) / (1 + 2 * c.prior * 1e8) : 0.0;
    EXPECT_NEAR(eng.ws.Q[1][2], expected_off, 1e-6) << c.program << " " << c.prior;
    // A skipped column must leave the element exactly 0; a merely small value would mean the
    // update had run.
    EXPECT_EQ(eng.ws.Q[1][2] != 0.0f, c.used) << c.program << " " << c.prior;
  }
}

TEST(QBuilders, FixedLevelsEnterWithWeightOne) {
  // There is no random factor at all: the level listing observations 1 and 2 acts like a column of
  // ones with prior 1, so V is again [[2, 1], [1, 2]].
  SparseDesign d;
  d.N = 2;
  d.add_fixed_list({1, 2});
  auto eng = engine("fit_het_seed_raw", d);
  build_q_inverse(eng, 2);
  EXPECT_NEAR(eng.ws.Q[1][1], 2.0 / 3, 1e-7);
  EXPECT_NEAR(eng.ws.Q[2][1], -1.0 / 3, 1e-7);
}

TEST(QBuilders, EachColumnTakesThePriorOfItsOwnFactor) {
  // Factors with L = (1, 2), priors (1, 0): only the single column of factor 1 enters.
  auto eng = engine("fit_het_diallel_raw", design_of(3, {{{1, 1, 0}}, {{1, 0, 0}, {0, 1, 1}}}, {}));
  // Factor 2 owns columns 2 and 3. If column 3 took the prior of factor 1 instead, observations 2
  // and 3 would be tied together and Q[2][3] would not be 0.
  eng.t[1] = 1.0f;
  eng.t[2] = 0.0f;
  build_q(eng, 3);
  EXPECT_NEAR(eng.ws.Q[1][2], -1.0 / 3, 1e-7);
  EXPECT_NEAR(eng.ws.Q[3][3], 1.0, 1e-7);
  EXPECT_NEAR(eng.ws.Q[2][3], 0.0, 1e-7);
}

TEST(QBuilders, ResultIsSymmetricToTheLastBit) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> obs(1, 40);
  SparseDesign d;
  d.N = 40;
  d.add_factor(30);
  // Observations are drawn with repetition, so a column may name the same observation twice.
  for (int k = 1; k <= 30; ++k)
    for (int e = 0; e < 5; ++e) d.add_entry(k, obs(rng), 0.5f + static_cast<float>(e));
  auto eng = engine("fit_var_diallel_raw", d);
  build_q(eng, 40);
  // The comparison is exact because both triangles must hold the same float, not two separately
  // rounded results.
  for (int i = 1; i <= 40; ++i)
    for (int j = 1; j <= 40; ++j) ASSERT_EQ(eng.ws.Q[i][j], eng.ws.Q[j][i]);
}

// The one-at-a-time procedure written out plainly: Q = I / t[m]; per column (last first), and
// then per fixed level, w = Q u from the current Q over both triangles, s = u'w, g in double,
// and Q[i][j] = Q[j][i] = Q[i][j] - w[j] (w[i] g) rounded to float after every update. Acc is the
// sum and update type of the program's copy.
template <class Acc>
std::vector<float> q_one_at_a_time(const SparseDesign& d, const std::vector<float>& prior, float residual,
                                   double threshold, bool fixed) {
  const int n = d.N;
  std::vector<float> Q(static_cast<std::size_t>(n * n), 0.0f);
  // Maps observation numbers from 1 onto the row-major array, which starts at 0.
  auto at = [&](int i, int j) -> float& { return Q[static_cast<std::size_t>((i - 1) * n + (j - 1))]; };
  for (int i = 1; i <= n; ++i) at(i, i) = static_cast<float>(1.0 / static_cast<double>(residual));
  auto update = [&](const std::vector<DesignEntry>& entries, double theta) {
    // The whole of w is formed before Q changes; mixing the two loops would build later elements
    // of w from a partly updated matrix.
    std::vector<float> w(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
      Acc sum = 0;
      // The cast rounds each product to float before it joins the sum, so Acc affects only the
      // accumulation. Rounding elsewhere would change the last bits that the callers compare.
      for (const DesignEntry& e : entries) sum += static_cast<float>(at(i, e.obs) * e.coef);
      w[static_cast<std::size_t>(i)] = static_cast<float>(sum);
    }
    Acc s = 0;
    for (const DesignEntry& e : entries) s += static_cast<float>(w[static_cast<std::size_t>(e.obs)] * e.coef);
    // g is worked out in double whatever Acc is, and is narrowed to Acc only when it multiplies
    // w[i].
    const double g = theta / (theta * static_cast<double>(s) + 1.0);
    for (int i = 1; i <= n; ++i) {
      // The grouping w[j] * (w[i] * g) is part of the contract: another order of the products is
      // equal on paper but can round differently.
      const Acc h = static_cast<Acc>(w[static_cast<std::size_t>(i)]) * static_cast<Acc>(g);
      // Only the lower triangle is computed and each value is then mirrored, which keeps Q
      // symmetric to the last bit.
      for (int j = 1; j <= i; ++j) {
        const float v = static_cast<float>(static_cast<Acc>(at(i, j)) - static_cast<Acc>(w[static_cast<std::size_t>(j)]) * h);
        at(i, j) = v;
        at(j, i) = v;
      }
    }
  };
  // The order of the columns does not matter in exact arithmetic, but it decides the rounding, so
  // it has to run from last to first like the builders.
  for (int k = d.C(); k >= 1; --k) {
    const double theta = prior[static_cast<std::size_t>(d.factor_of(k))];
    // The test uses the absolute value, so a negative prior such as -0.4 still enters; a prior
    // equal to the threshold is left out.
    if (std::fabs(theta) > threshold) update(d.columns[static_cast<std::size_t>(k)], theta);
  }
  if (fixed)
    for (int j = d.E(); j >= 1; --j) {
      // A fixed level is turned into a column with coefficient 1 at each listed observation, so
      // the same update serves both kinds.
      std::vector<DesignEntry> level;
      for (int o : d.fixedObs[static_cast<std::size_t>(j)]) level.push_back(DesignEntry{o, 1.0f});
      update(level, 1.0);
    }
  return Q;
}

TEST(QBuilders, FollowTheOneAtATimeOrderBitForBit) {
  std::mt19937 rng(11);
  const int N = 37;
  std::uniform_int_distribution<int> obs(1, N);
  SparseDesign d;
  d.N = N;
  d.add_factor(9);
  d.add_factor(14);
  d.add_factor(5);
  // The coefficients cycle with k + e; 0.7 has no exact float, so products and sums really round
  // and the choice of Acc can show.
  const float coefs[] = {1.0f, 0.5f, 2.0f, 1.0f, 0.7f};
  for (int k = 1; k <= d.C(); ++k)
    for (int e = 0; e < 4; ++e) d.add_entry(k, obs(rng), coefs[(k + e) % 5]);
  // The two lists name 15 of the 37 observations, not all in ascending order; only the programs
  // with fixed set to true bring them into Q.
  d.add_fixed_list({1, 4, 9, 16, 25, 36, 2, 3});
  d.add_fixed_list({5, 6, 7, 8, 10, 11, 12});
  // 28 columns, or 23 when factor 3 has a zero prior (an odd number of updates).
  for (const std::vector<float>& prior : {std::vector<float>{0.0f, 1.0f, 0.8f, 1.3f},
                                          std::vector<float>{0.0f, 1.0f, 0.8f, 0.0f}}) {
    struct Case {
      const char* program;
      Precision sums;    // the sum and update type of the program's copy
      double threshold;  // prior at or below which a column is skipped
      bool fixed;        // the fixed levels enter too
    };
    const Case cases[] = {
        {"fit_var_diallel_raw", Precision::single, 1e-10, false},   // build_q_inverse_random, float
        {"fit_het_diallel_raw", Precision::dual, 1e-10, false},     // build_q_inverse_random, double
        {"fit_var_seed_raw", Precision::dual, 1e-8, true},          // build_q_inverse
        {"cdn_qtl_step", Precision::dual, 1e-10, false},            // build_q_inverse_columns, double
        {"qtl_ratios", Precision::single, 1e-8, false},             // build_q_inverse_columns, float
        {"fit_cov_seed_agro", Precision::extended, 1e-8, false},    // build_q_inverse_ucov
    };
    for (const Case& c : cases) {
      auto eng = engine(c.program, d);
      // Forces the rank-one route. Left to choose, the builder could take the column-space form,
      // which does not promise the same bits.
      eng.q_method = QInverseMethod::updates;
      for (int f = 1; f <= 3; ++f) eng.t[f] = prior[static_cast<std::size_t>(f)];
      // The residual component sits at t[m], behind those of the factors.
      eng.t[eng.m] = 1.0f;
      build_q(eng, N);
      // The reference runs with the accumulation type and limit of the program under test; a
      // mismatch in either could show up as different bits.
      const std::vector<float> expected =
          c.sums == Precision::single ? q_one_at_a_time<float>(d, prior, 1.0f, c.threshold, c.fixed)
          : c.sums == Precision::dual ? q_one_at_a_time<double>(d, prior, 1.0f, c.threshold, c.fixed)
                                      : q_one_at_a_time<long double>(d, prior, 1.0f, c.threshold, c.fixed);
      for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j)
          ASSERT_EQ(eng.ws.Q[i][j], expected[static_cast<std::size_t>((i - 1) * N + (j - 1))])
              << c.program << " " << i << " " << j;
    }
  }
}

TEST(QBuilders, FollowTheOneAtATimeOrderBitForBitWithLongColumnsOnSeveralThreads) {
  // Columns of many observations make the builder cut its blocks of updates short; the threads
  // share the rows of each pass.
  std::mt19937 rng(5);
  const int N = 160;
  std::uniform_int_distribution<int> obs(1, N);
  SparseDesign d;
  d.N = N;
  d.add_factor(6);   // long columns
  d.add_factor(40);  // short columns
  // Columns 1 to 6 belong to the factor added first and get 60 draws each out of 160 observations;
  // the other 40 get 5.
  for (int k = 1; k <= d.C(); ++k) {
    const int entries = k <= 6 ? 60 : 5;
    for (int e = 0; e < entries; ++e) d.add_entry(k, obs(rng), e % 3 == 0 ? 0.5f : 1.0f);
  }
  const std::vector<float> prior{0.0f, 0.7f, 1.4f};
  // The reference has no threads, so meeting it bit for bit with 1 and with 4 threads also shows
  // that the split of the work leaves no trace in Q.
  for (int threads : {1, 4}) {
    for (const char* program : {"fit_var_diallel_raw", "fit_het_diallel_raw"}) {
      auto eng = engine(program, d);
      eng.q_method = QInverseMethod::updates;
      eng.use_threads(threads);
      eng.t[1] = prior[1];
      eng.t[2] = prior[2];
      eng.t[eng.m] = 1.0f;
      build_q(eng, N);
      const bool single = std::string(program) == "fit_var_diallel_raw";
      const std::vector<float> expected = single ? q_one_at_a_time<float>(d, prior, 1.0f, 1e-10, false)
                                                 : q_one_at_a_time<double>(d, prior, 1.0f, 1e-10, false);
      for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j)
          ASSERT_EQ(eng.ws.Q[i][j], expected[static_cast<std::size_t>((i - 1) * N + (j - 1))])
              << program << " threads " << threads << " " << i << " " << j;
    }
  }
}

// The column-space form (Woodbury identity) of the Q builders against V^-1 formed densely in double
// here: V = t[m] I + sum over the kept columns of theta_k u_k u_k' (+ X X' with the fixed levels).
testing::Dense dense_v_inverse(const SparseDesign& d, const std::vector<double>& prior, double residual,
                               double threshold, bool fixed) {
  const int n = d.N;
  // Dense counts from 0, the design from 1; hence the o - 1 below and the shifted indices where
  // callers compare with Q.
  testing::Dense V(n, n);
  for (int i = 0; i < n; ++i) V(i, i) = residual;
  auto add = [&](const std::vector<double>& u, double theta) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) V(i, j) += theta * u[static_cast<std::size_t>(i)] * u[static_cast<std::size_t>(j)];
  };
  for (int k = 1; k <= d.C(); ++k) {
    const double theta = prior[static_cast<std::size_t>(d.factor_of(k))];
    // The columns must be dropped by the same rule as in the builder, or the two sides would
    // invert different matrices. A prior of 3e-9 stays in with threshold 1e-10 and drops out with
    // 1e-8.
    if (std::fabs(theta) > threshold) add(testing::column_vector(d, k), theta);
  }
  if (fixed)
    for (int j = 1; j <= d.E(); ++j) {
      std::vector<double> x(static_cast<std::size_t>(n), 0.0);
      for (int o : d.fixedObs[static_cast<std::size_t>(j)]) x[static_cast<std::size_t>(o - 1)] = 1.0;
      add(x, 1.0);
    }
  return testing::inverse(V);
}

// Parents crossed both ways (selfs give a column two entries at one observation), a factor of one
// column per cross and record (columns that share no observation), a small factor with scaled
// coefficients, an empty column, and two fixed levels as lists.
SparseDesign crosses_design(int parents, int reps) {
  SparseDesign d;
  d.N = parents * parents * reps;
  // The second factor needs a column for every pair of observations. With N = 75 it gets 37 + 1 =
  // 38 and the last holds observation 75 alone; with an even N such as 512 it gets 257 and the
  // last stays empty.
  const int a = d.add_factor(parents), c = d.add_factor(parents * parents * reps / 2 + 1), s = d.add_factor(4);
  int o = 0;
  std::vector<int> first, second;
  for (int r = 0; r < reps; ++r)
    for (int i = 0; i < parents; ++i)
      for (int j = 0; j < parents; ++j) {
        // Observations are numbered from 1 in loop order, with replicates outermost, so o ends at
        // N.
        ++o;
        // When i equals j both entries go to the same column and observation, and their
        // coefficients add up to 2 in u.
        d.add_entry(d.first_col(a) + i, o, 1.0f);
        d.add_entry(d.first_col(a) + j, o, 1.0f);
        // Observations 1 and 2 share the first column, 3 and 4 the second, and so on, so different
        // columns of this factor are orthogonal.
        d.add_entry(d.first_col(c) + (o - 1) / 2, o, o % 3 == 0 ? 0.5f : 1.0f);
        // The remainder is 0, 1 or 2, so the fourth column never gets an entry. The coefficients
        // are 0.25, 0.75 or 1.25.
        d.add_entry(d.first_col(s) + (i + r) % 3, o, 0.25f + 0.5f * static_cast<float>(j % 3));
        (o % 2 == 0 ? first : second).push_back(o);
      }
  // The even observations form level 1 and the odd ones level 2, so together the levels cover
  // every observation once.
  d.add_fixed_list(first);
  d.add_fixed_list(second);
  return d;
}

TEST(QBuilders, ColumnSpaceFormMatchesADenseDoubleInverse) {
  const SparseDesign d = crosses_design(5, 3);  // N = 75, C = 5 + 38 + 4 (the last column empty)
  const int N = d.N;
  struct Case {
    const char* program;
    double threshold;
    bool fixed;
  };
  const Case cases[] = {
      {"fit_var_seed_raw", 1e-8, true},      // build_q_inverse
      {"fit_var_diallel_raw", 1e-10, false},  // build_q_inverse_random, float sums
      {"fit_het_diallel_raw", 1e-10, false},  // build_q_inverse_random
      {"cdn_qtl_step", 1e-10, false},         // build_q_inverse_columns
      {"qtl_ratios", 1e-8, false},            // build_q_inverse_columns, other threshold
      {"fit_cov_seed_agro", 1e-8, false},     // build_q_inverse_ucov
  };
  struct Priors {
    std::vector<double> theta;  // [0] unused, factors 1..3
    double residual;
  };
  // The column-space system carries t / theta on its diagonal. A zero prior must therefore be
  // dropped before the division, and 3e-9 with residual 0.8 gives a term of about 2.7e8 beside
  // ordinary ones.
  const Priors priors[] = {
      {{0, 1, 1, 1}, 1.0},
      {{0, 0.7, 2.5, 0.0}, 1.6},   // factor 3 skipped
      {{0, 3e-9, 0.2, 4.0}, 0.8},  // factor 1 at a prior some builders skip and others use
  };
  for (const Priors& p : priors)
    for (const Case& c : cases) {
      const testing::Dense expected = dense_v_inverse(d, p.theta, p.residual, c.threshold, c.fixed);
      // The tolerance is scaled by the largest element of the inverse, so one limit fits all
      // priors and residuals.
      double largest = 0;
      for (double v : expected.a) largest = std::max(largest, std::fabs(v));
      // The element type cannot be deduced from the arguments, so the calls below name it
      // explicitly.
      auto check = [&]<class Real>(double tolerance) {
        auto eng = engine<Real>(c.program, d);
        eng.q_method = QInverseMethod::woodbury;
        for (int f = 1; f <= 3; ++f) eng.t[f] = static_cast<Real>(p.theta[static_cast<std::size_t>(f)]);
        eng.t[eng.m] = static_cast<Real>(p.residual);
        build_q(eng, N);
        // Without this check a silent fallback to the updates could satisfy the comparison and
        // leave the column-space form untested.
        ASSERT_EQ(eng.q_formed, QInverseMethod::woodbury) << c.program;
        for (int i = 1; i <= N; ++i)
          for (int j = 1; j <= N; ++j) {
            ASSERT_NEAR(eng.ws.Q[i][j], expected(i - 1, j - 1), tolerance * largest)
                << c.program << " theta1 " << p.theta[1] << " " << i << " " << j;
            // Closeness to the reference would allow the two triangles to differ slightly; this
            // demands equal values.
            ASSERT_EQ(eng.ws.Q[i][j], eng.ws.Q[j][i]);
          }
      };
      check.template operator()<float>(1e-7);    // one rounding to float
      check.template operator()<double>(1e-12);  // the identity itself
    }
}

TEST(QBuilders, ColumnSpaceFormIsTakenAutomaticallyWhereItIsCheaper) {
  const SparseDesign d = crosses_design(8, 8);  // N = 512, C = 8 + 257 + 4
  const std::vector<double> prior{0, 1, 1, 1};
  const testing::Dense expected = dense_v_inverse(d, prior, 1.0, 1e-10, false);
  double largest = 0;
  for (double v : expected.a) largest = std::max(largest, std::fabs(v));
  // q_method is deliberately left alone here, so q_formed reports the builder's own choice. The
  // design has 269 columns against 512 observations, so the system in column space is the smaller
  // one.
  auto eng = engine("fit_var_diallel_raw", d);
  eng.t.set_priors(1.0f);
  build_q(eng, d.N);
  EXPECT_EQ(eng.q_formed, QInverseMethod::woodbury);
  double worst = 0;
  for (int i = 1; i <= d.N; ++i)
    for (int j = 1; j <= d.N; ++j) worst = std::max(worst, std::fabs(eng.ws.Q[i][j] - expected(i - 1, j - 1)));
  EXPECT_LE(worst, 1e-7 * largest);
}

TEST(QBuilders, ColumnSpaceFormDoesNotDependOnTheThreadCount) {
  const SparseDesign d = crosses_design(9, 4);  // N = 324: twenty tiles of rows
  // Keeps the matrix of the one-thread run; the runs with 2 and 4 threads are compared with it
  // exactly.
  std::vector<float> first;
  for (int threads : {1, 2, 4}) {
    auto eng = engine("fit_var_diallel_raw", d);
    eng.use_threads(threads);
    eng.q_method = QInverseMethod::woodbury;
    eng.t[1] = 0.6f;
    eng.t[2] = 1.3f;
    eng.t[3] = 0.9f;
    eng.t[eng.m] = 1.1f;
    build_q(eng, d.N);
    // Makes sure it is the column-space form being compared between thread counts, not the
    // updates.
    ASSERT_EQ(eng.q_formed, QInverseMethod::woodbury);
    std::vector<float> q;
    for (int i = 1; i <= d.N; ++i)
      for (int j = 1; j <= d.N; ++j) q.push_back(eng.ws.Q[i][j]);
    if (first.empty())
      first = q;
    else
      ASSERT_EQ(q, first) << threads << " threads";
  }
}

TEST(QBuilders, IndefiniteSystemFallsBackToTheRankOneUpdates) {
  // A negative prior makes t / theta + u'u negative for the short columns: the system in the
  // columns' space is indefinite, and the builder gives the one-at-a-time result bit for bit.
  const SparseDesign d = crosses_design(4, 2);  // N = 32
  // For factor 2, t / theta is 1 / -0.4 = -2.5 while u'u is 2 or 1.25 for a filled pair and 0 for
  // the empty column, so each of these diagonal terms is negative.
  const std::vector<float> prior{0.0f, 1.0f, -0.4f, 0.5f};
  for (const char* program : {"fit_var_diallel_raw", "fit_het_diallel_raw"}) {
    // An explicit request for the column-space form must give way as well, not only the automatic
    // choice.
    for (QInverseMethod method : {QInverseMethod::woodbury, QInverseMethod::automatic}) {
      auto eng = engine(program, d);
      eng.q_method = method;
      for (int f = 1; f <= 3; ++f) eng.t[f] = prior[static_cast<std::size_t>(f)];
      eng.t[eng.m] = 1.0f;
      build_q(eng, d.N);
      // q_formed tells which method produced Q, which here differs from the one requested in
      // q_method.
      EXPECT_EQ(eng.q_formed, QInverseMethod::updates) << program;
      const bool single = std::string(program) == "fit_var_diallel_raw";
      const std::vector<float> expected = single ? q_one_at_a_time<float>(d, prior, 1.0f, 1e-10, false)
                                                 : q_one_at_a_time<double>(d, prior, 1.0f, 1e-10, false);
      for (int i = 1; i <= d.N; ++i)
        for (int j = 1; j <= d.N; ++j)
          ASSERT_EQ(eng.ws.Q[i][j], expected[static_cast<std::size_t>((i - 1) * d.N + (j - 1))]) << program;
    }
  }
}

// ---- Sweeps

TEST(Sweeps, OneLevelCentresTheObservations) {
  for (const char* program : {"fit_var_diallel_raw", "fit_het_seed_raw", "fit_cov_diallel_cell", "cdn_seed_step", "fit_cov_seed_agro"}) {
    SparseDesign d;
    d.N = 4;
    d.add_fixed_block(4);
    auto eng = engine(program, d);
    set_identity(eng);
    sweep_fixed(eng, 4, 1);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) EXPECT_NEAR(eng.ws.Q[i][j], (i == j) - 0.25, 1e-6) << program;
  }
}

TEST(Sweeps, TwoBlocksGiveABlockDiagonalProjection) {
  SparseDesign d;
  d.N = 3;
  d.add_fixed_block(2);
  d.add_fixed_block(1);
  auto eng = engine("fit_het_diallel_raw", d);
  set_identity(eng);
  sweep_fixed_blocks(eng, 3, 2);
  // The first level averages observations 1 and 2, leaving halves; the second has observation 3
  // alone, which its own mean explains fully, so its row and column become 0.
  const double expected[3][3] = {{0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(eng.ws.Q[i][j], expected[i - 1][j - 1], 1e-6);
}

TEST(Sweeps, ListAndBlockFormsAgreeOnConsecutiveLevels) {
  SparseDesign d = design_of(5, {{{1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}}}, {2, 3});
  auto lists = engine("fit_het_seed_raw", d);  // list form
  auto blocks = engine("fit_het_diallel_raw", d);
  // Both engines use the same builder on purpose. The usual builder of fit_het_seed_raw would add
  // the fixed levels to V, and the comparison would no longer isolate the two sweeps.
  build_q_inverse_random(lists, 5);
  build_q_inverse_random(blocks, 5);
  sweep_fixed_effects(lists, 5, 2);
  sweep_fixed_blocks(blocks, 5, 2);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_NEAR(lists.ws.Q[i][j], blocks.ws.Q[i][j], 1e-6);
}

TEST(Sweeps, EmptyFixedLevelLeavesTheProjectionUnchanged) {
  for (const char* program : {"fit_het_diallel_raw", "fit_cov_diallel_cell", "cdn_qtl_step"}) {
    SparseDesign d;
    d.N = 3;
    d.add_fixed_block(3);
    // A level without observations gives X'QX a zero row and column and so a zero pivot; the
    // result must still be the one for the first level alone, I - 1/3.
    d.add_fixed_block(0);
    auto eng = engine(program, d);
    set_identity(eng);
    ::testing::internal::CaptureStderr();
    // Anything the sweep writes to stderr is captured and dropped, so this test makes no demand on
    // the text.
    sweep_fixed_blocks(eng, 3, 2);
    ::testing::internal::GetCapturedStderr();
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_NEAR(eng.ws.Q[i][j], (i == j) - 1.0 / 3, 1e-6) << program;
  }
}

TEST(SweepInverse, InvertsInPlaceAndSurvivesAZeroPivot) {
  for (FixedInverse form : {FixedInverse::sweep_double, FixedInverse::sweep_float, FixedInverse::sweep_extended}) {
    IndexMatrix<float> s = dmatrix(1, 2, 1, 2);
    s[1][1] = 2, s[1][2] = 1, s[2][1] = 1, s[2][2] = 2;
    sweep_inverse(s, 2, 0, form);
    EXPECT_NEAR(s[1][1], 2.0 / 3, 1e-7);
    EXPECT_NEAR(s[1][2], -1.0 / 3, 1e-7);
    EXPECT_NEAR(s[2][1], -1.0 / 3, 1e-7);
    EXPECT_NEAR(s[2][2], 2.0 / 3, 1e-7);
    // Only z[2][2] is set; the case needs the other elements to start at 0 so that the first pivot
    // is zero.
    IndexMatrix<float> z = dmatrix(1, 2, 1, 2);
    z[2][2] = 4;
    sweep_inverse(z, 2, 0, form);
    // The zero pivot inverts to about 1e9, as if it had been 1e-9. The wide tolerance is needed
    // because neighbouring floats near 1e9 are 64 apart.
    EXPECT_NEAR(z[1][1], 1e9, 1e3);
    // The replaced pivot must not leak into the rest: the off-diagonal stays exactly 0 and 4 still
    // inverts to 0.25.
    EXPECT_EQ(z[1][2], 0.0f);
    EXPECT_NEAR(z[2][2], 0.25, 1e-7);
  }
}

// ---- Traces

TEST(Traces, OneColumnHandCase) {
  // R = 1, K = 0, N = 2, u = (1, 1), Q = I: row (., 1, 1); S = [[4, 2], [2, 2]].
  auto eng = engine("fit_het_diallel_raw", design_of(2, {{{1, 1}}}, {}));
  set_identity(eng);
  // Writes Q u for each column to slot 2, starting at element 0. The rows reflect Q at this
  // moment, so Q has to be final before the call.
  write_column_rows(eng, 2, 0);
  // The cast to a reference throws if slot 2 is not backed by memory.
  const auto& rows = dynamic_cast<MemoryRowStore<float>&>(eng.files.slot(2)).contents();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], 1.0f);
  EXPECT_EQ(rows[2], 1.0f);
  // The traces read on from the slot's current position, so the row is sought again before each of
  // them.
  position_row(eng, 2, 0, 1);
  // The trace of Q u u' Q is the sum of squares of the row, 1 + 1 = 2; the one with V twice is
  // (u'Qu) squared, 2 * 2 = 4.
  EXPECT_EQ(trace_qviq(eng, 1, 1, 2), 2.0f);
  position_row(eng, 2, 0, 1);
  EXPECT_EQ(trace_qviqvj(eng, 1, 1, 1, 1, 2), 4.0f);
  EXPECT_EQ(build_minque_lhs_var(eng, 1, 2, 0), 2.0f);
  // Index 1 is the factor and index 2 the residual; the mixed element is the sum of squares 2 and
  // is stored on both sides of the diagonal.
  EXPECT_EQ(eng.ws.S[1][1], 4.0f);
  EXPECT_EQ(eng.ws.S[1][2], 2.0f);
  EXPECT_EQ(eng.ws.S[2][1], 2.0f);
}

TEST(Traces, TrialTraceIgnoresCoefficients) {
  auto eng = engine("trial_varcomp", design_of(2, {{{3, 5}}}, {}));
  set_identity(eng);
  write_column_rows(eng, 2, 0);  // row (., 3, 5)
  position_row(eng, 2, 0, 1);
  EXPECT_EQ(trace_trial(eng, 1, 1, 1, 1, 2), 64.0f);  // (3 + 5)^2
  position_row(eng, 2, 0, 1);
  EXPECT_EQ(trace_qviqvj(eng, 1, 1, 1, 1, 2), 34.0f * 34.0f);  // (9 + 25)^2
}

TEST(Traces, OrthogonalColumnsHaveNoCrossTerms) {
  auto eng = engine("fit_het_diallel_raw", design_of(4, {{{1, 1, 0, 0}, {0, 0, 2, 1}}}, {}));
  set_identity(eng);
  write_column_rows(eng, 2, 0);
  // Both columns have to be read in sequence, so the slot is placed at the row of the first.
  position_row(eng, 2, 0, 1);
  // (u1'u1)^2 + (u2'u2)^2 = 4 + 25.
  EXPECT_EQ(trace_qviqvj(eng, 1, 2, 1, 2, 2), 29.0f);
}

TEST(Traces, FactorWithoutLevelsGivesZeroRowAndColumn) {
  // Factor 2 has no columns, so the single column of factor 3 is column 2 of the design although
  // its component is number 3.
  auto eng = engine("fit_het_diallel_raw", design_of(3, {{{1, 1, 0}}, {}, {{0, 1, 1}}}, {}));
  set_identity(eng);
  write_column_rows(eng, 2, 0);
  build_minque_lhs_var(eng, 3, 2, 0);
  // The loop runs to m, so the element shared with the residual must be zero too.
  for (int j = 1; j <= eng.m; ++j) {
    EXPECT_EQ(eng.ws.S[2][j], 0.0f);
    EXPECT_EQ(eng.ws.S[j][2], 0.0f);
  }
  EXPECT_EQ(eng.ws.S[1][3], 1.0f);  // (u1'u3)^2
}

TEST(Traces, CovariancePairInBothOrdersAgrees) {
  // Factors 1 and 2 of two levels each, paired; factor 3 of one level.
  auto d = design_of(5, {{{1, 1, 0, 0, 1}, {0, 0, 1, 1, 0}}, {{1, 0, 1, 0, 0}, {0, 1, 0, 1, 1}}, {{1, 1, 1, 0, 0}}}, {5});
  CovariancePairTable pairs;
  pairs.add(1, 2);
  auto eng = engine("fit_het_seed_raw", d, pairs);
  // The order matters: the fixed level is swept out of Q before the rows are written, as the trace
  // works from those rows.
  build_q(eng, 5);
  sweep_fixed(eng, 5, 1);
  write_column_rows(eng, 2, 0);
  // The ranges 1 to 2 and 3 to 4 are the columns of the paired factors, and 5 to 5 is the third
  // factor. The next call swaps the first two ranges, which must not change the trace.
  const double ab = trace_cov_pair(eng, 5, 5, 1, 2, 3, 4, 5, 5, 2, 0);
  const double ba = trace_cov_pair(eng, 5, 5, 3, 4, 1, 2, 5, 5, 2, 0);
  // The tolerance is relative for large traces and absolute, 1e-6, once the value is below 1.
  EXPECT_NEAR(ab, ba, 1e-6 * std::max(1.0, std::fabs(ab)));
}

// ---- Set-ups

TEST(SetUps, RowsOfColumnsThatAddUpToTheFixedLevelSumToZero) {
  auto eng = engine("fit_var_diallel_raw", design_of(4, {{{1, 1, 0, 0}, {0, 0, 1, 1}}}, {4}));
  // After the sweep Q times the fixed column of ones is 0. The two columns add up to that column,
  // so their rows in slot 2 must cancel observation by observation.
  minque_setup(eng, 2, 4, 0, 0);
  const auto& rows = dynamic_cast<MemoryRowStore<float>&>(eng.files.slot(2)).contents();
  ASSERT_EQ(rows.size(), 10u);
  // Rows have N + 1 = 5 elements, so element j of the second row is at 5 + j.
  for (int j = 1; j <= 4; ++j) EXPECT_NEAR(rows[static_cast<std::size_t>(j)] + rows[static_cast<std::size_t>(5 + j)], 0.0, 1e-6);
}

TEST(SetUps, BlockGoesToItsOffsetAndHoldsQAndTheInverse) {
  auto eng = engine("fit_var_diallel_raw", design_of(4, {{{1, 1, 0, 0}, {0, 0, 1, 1}}}, {2, 2}));
  ASSERT_EQ(eng.m, 2);
  // Two blocks of 26 elements are skipped, so the block starts at element 52 of slot 5 while the
  // rows go to slot 3 from element 0.
  minque_setup(eng, 3, 5, 0, 2 * block_elements(4, 2));
  const auto& block = dynamic_cast<MemoryRowStore<float>&>(eng.files.slot(5)).contents();
  // The store also covers the skipped stretch: 208 bytes before the block plus 104 for the block
  // itself.
  ASSERT_EQ(block.size() * 4, 208u + 4 * 26);
  const std::size_t start = 52;  // byte 208
  // Q is stored in rows of 5 elements whose element 0 is not compared; Q[1][1] is at 52 + 1 = 53.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(block[start + (i - 1) * 5 + j], eng.ws.Q[i][j]);
  // The inverse follows the 20 elements of Q, in rows of m + 1 = 3.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(block[start + 20 + (i - 1) * 3 + j], eng.ws.S[i][j]);
}

TEST(SetUps, MatDoneOnlyWhereTheProgramPrintsIt) {
  for (auto [program, text] : {std::pair{"fit_het_diallel_raw", "Mat Done! \n"}, {"fit_var_diallel_raw", ""}}) {
    auto eng = engine(program, design_of(3, {{{1, 1, 0}, {0, 0, 1}}}, {3}));
    ::testing::internal::CaptureStderr();
    minque_setup(eng, 2, 4, 0, 0);
    // The whole captured text is compared, so the space before the line break counts, and the
    // silent program must write nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), text) << program;
  }
}

TEST(SetUps, ResettingSetUpsStartFromPriorsOfOne) {
  auto eng = engine("fit_het_seed_cell", design_of(3, {{{1, 1, 0}, {0, 0, 1}}}, {3}));
  eng.t[1] = 7.0f;
  eng.t[2] = 0.5f;
  // With one factor m is 2, so t[2] is the residual: the reset has to cover it as well as the
  // factor's prior.
  minque1_setup(eng, 2, 0);
  EXPECT_EQ(eng.t[1], 1.0f);
  EXPECT_EQ(eng.t[2], 1.0f);
  // The counterpart keeps the priors it was given, so a caller can carry values from one set-up to
  // the next.
  auto keeps = engine("fit_het_diallel_cell", design_of(3, {{{1, 1, 0}, {0, 0, 1}}}, {3}));
  keeps.t[1] = 7.0f;
  minque1_setup(keeps, 2, 0);
  EXPECT_EQ(keeps.t[1], 7.0f);
}

TEST(SetUps, ScratchFilesOnDiskHoldTheSameRows) {
  testing::TempWorkDir dir;
  auto d = design_of(4, {{{1, 1, 0, 0}, {0, 0, 1, 1}}}, {2, 2});
  // Built directly rather than through engine(), which would attach memory to the slots that are
  // to be real files here.
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), d);
  ASSERT_TRUE(eng.files.open(2, "MATRIX.UQ2", FloatRowFile::Mode::create));
  ASSERT_TRUE(eng.files.open(4, "MATRIX.UQ4", FloatRowFile::Mode::create));
  minque_setup(eng, 2, 4, 0, 0);
  // Buffered rows would not show in the file size, so both files are flushed before they are
  // measured.
  eng.files.file(2)->flush();
  eng.files.file(4)->flush();
  // Two rows of 5 floats make 40 bytes; the block file holds one block of 26 floats, 104 bytes.
  EXPECT_EQ(std::filesystem::file_size("MATRIX.UQ2"), 4u * 5 * 2);
  EXPECT_EQ(std::filesystem::file_size("MATRIX.UQ4"), 4u * 26);
  // Element 0 of a row carries nothing: changing it changes no result.
  position_row(eng, 2, 0, 1);
  const float before = trace_qviq(eng, 1, 2, 2);
  const float junk = 12345.0f;
  // Overwrites element 0 of the first row in place; the trace over both rows must come out exactly
  // as before.
  eng.files.slot(2).seek(0);
  eng.files.slot(2).write(&junk, 1);
  position_row(eng, 2, 0, 1);
  EXPECT_EQ(trace_qviq(eng, 1, 2, 2), before);
  eng.files.close_and_remove(2);
  eng.files.close_and_remove(4);
  EXPECT_FALSE(std::filesystem::exists("MATRIX.UQ2"));
}

TEST(SetUpsDeathTest, ReadingPastTheEndOfAScratchFileIsFatal) {
  testing::TempWorkDir dir;
  // The statement runs in a child process. The new file is empty, so reading row 1 runs past its
  // end; the process must exit with 1 and name the file on stderr. Exit code 3 keeps a failed open
  // from passing as the expected exit.
  EXPECT_EXIT(
      {
        MinqueEngine eng(profile_for("fit_var_diallel_raw"), design_of(2, {{{1, 1}}}, {2}));
        if (!eng.files.open(2, "MATRIX.UQ2", FloatRowFile::Mode::create)) std::exit(3);
        position_row(eng, 2, 0, 1);
        trace_qviq(eng, 1, 1, 2);
      },
      ::testing::ExitedWithCode(1), "MATRIX.UQ2");
}

// ---- Right-hand sides

TEST(RightHandSides, HandCases) {
  auto eng = engine("fit_het_diallel_raw", design_of(2, {{{1, 1}}}, {}));
  set_identity(eng);
  write_column_rows(eng, 2, 0);
  eng.ws.y[1] = 1, eng.ws.y[2] = 2;
  position_row(eng, 2, 0, 1);
  // The row is (1, 1) and y = (1, 2), so the prediction is 3, which is kept in p[1], and its
  // square 9 is returned.
  EXPECT_EQ(rhs_factor(eng, 1, 1, 2), 9.0f);
  EXPECT_EQ(eng.p[1], 3.0f);
  EXPECT_EQ(rhs_residual_memory(eng, 2), 5.0f);  // y'y
  eng.ws.y1[1] = 1, eng.ws.y1[2] = 2, eng.ws.y2[1] = -1, eng.ws.y2[2] = 4;
  EXPECT_EQ(rhs_two_trait_memory(eng, 2), 7.0f);  // y1'y2
  // With both traits equal to y, the products of two predictions become squares, so the two-trait
  // forms must repeat the 9 above.
  eng.ws.y1 = eng.ws.y;
  eng.ws.y2 = eng.ws.y;
  position_row(eng, 2, 0, 1);
  EXPECT_EQ(rhs_two_trait_factor(eng, 1, 1, 2), 9.0f);
  EXPECT_EQ(rhs_covariance(eng, 1, 1, 1, 1, 2, 0), 9.0f);
  // An empty range gives 0 and stores nothing.
  eng.p[1] = -1;
  // The range from column 1 to 0 is empty; the marker -1 in p[1] shows that nothing was written.
  EXPECT_EQ(rhs_factor(eng, 1, 0, 2), 0.0f);
  EXPECT_EQ(eng.p[1], -1.0f);
}

TEST(RightHandSides, WeightedFormStoresTheWeightedSumOfPredictions) {
  auto eng = engine("fit_var_seed_raw", design_of(3, {{{1, 0, 0}, {0, 1, 1}}}, {}));
  set_identity(eng);
  write_column_rows(eng, 2, 0);
  eng.ws.y[1] = 2, eng.ws.y[2] = 3, eng.ws.y[3] = 4;
  eng.ws.W[1][1] = 1, eng.ws.W[1][2] = 1;
  position_row(eng, 2, 0, 1);
  // The predictions are 2 for the first column and 3 + 4 = 7 for the second; their squares are
  // summed.
  EXPECT_EQ(rhs_factor_weighted(eng, 1, 2, 2, 1), 4.0f + 49.0f);
  EXPECT_EQ(eng.p[1], 2.0f);
  EXPECT_EQ(eng.p[2], 7.0f);
  // With both weights 1 the sum is 2 + 7 = 9. It goes one place behind the last column, so p needs
  // room for C + 1 values.
  EXPECT_EQ(eng.p[eng.C() + 1], 9.0f);
}

TEST(RightHandSides, StoredBlockGivesTheInMemoryResidualForm) {
  auto eng = engine("fit_var_diallel_raw", design_of(4, {{{1, 0, 1, 0}, {0, 1, 0, 1}}}, {2, 2}));
  minque_setup(eng, 2, 4, 0, 0);
  eng.ws.y[1] = 1, eng.ws.y[2] = 5, eng.ws.y[3] = 2, eng.ws.y[4] = 3;
  // rhs_residual reads Q from the slot's current position, so the slot is set back to the start of
  // the block, here and before the two-trait form.
  eng.files.slot(4).seek(0);
  const float stored = rhs_residual(eng, 4, 4);
  EXPECT_NEAR(stored, rhs_residual_memory(eng, 4), 1e-6 * std::max(1.0f, stored));
  eng.ws.y1 = eng.ws.y, eng.ws.y2 = eng.ws.y;
  eng.files.slot(4).seek(0);
  // With both traits equal to y the two-trait form reduces to the one-trait value.
  EXPECT_NEAR(rhs_two_trait(eng, 4, 4), stored, 1e-5 * std::max(1.0f, stored));
  // S^- read back from the block equals the one in memory.
  const float s11 = eng.ws.S[1][1];
  // Spoils the value in memory, so the check passes only if the read really brings it back from
  // the block.
  eng.ws.S[1][1] = -99;
  read_block_inverse(eng, 4, 0);
  EXPECT_EQ(eng.ws.S[1][1], s11);
}

}  // namespace
}  // namespace verdane
