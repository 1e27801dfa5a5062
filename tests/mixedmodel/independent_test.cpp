// The engine against a plain dense double computation written here: for small random designs
// (several factors, unequal levels, several fixed levels, covariance pairs) the test forms V,
// the projected Q, S = tr(Q V_i Q V_j), q = y'Q V_i Q y and theta = S^-1 q itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "mixedmodel/minque.h"
#include "support.h"

namespace verdane {
namespace {

using testing::Dense;

// Observations are numbered from 1 in the design, while y is 0-based: observation o has the value
// y[o - 1].
struct RandomDesign {
  SparseDesign design;
  CovariancePairTable pairs;
  std::vector<double> y;
};

// N observations in E fixed levels (blocks, or shuffled lists); factors with the given level
// counts: each observation takes one level per factor (factor 1 two levels, as an additive
// effect of two parents), with coefficients 1 or, in the last factor, 0.5, 1 or 2.
RandomDesign make_design(unsigned seed, int N, int E, const std::vector<int>& levels, bool blocks,
                         std::vector<std::pair<int, int>> pairs = {}) {
  // One generator feeds the levels, the sizes, the shuffle and y in turn, so an added or moved
  // draw changes everything after it. The standard leaves the distributions' algorithms open, so
  // the same seed may give other designs with another library; the tolerances must not depend on
  // one particular design.
  std::mt19937 rng(seed);
  RandomDesign r;
  SparseDesign& d = r.design;
  d.N = N;
  for (int L : levels) d.add_factor(L);
  for (int o = 1; o <= N; ++o) {
    for (int f = 1; f <= d.R(); ++f) {
      const int L = d.L[static_cast<std::size_t>(f)];
      std::uniform_int_distribution<int> pick(0, L - 1);
      const int first = pick(rng);
      // With a single factor the coefficients stay 1. Otherwise o % 3 picks them in turn:
      // observation 1 gets 1, observation 2 gets 2, observation 3 gets 0.5. These values are exact
      // in float, so they add no rounding of their own.
      if (f == d.R() && d.R() > 1) {
        const float coefs[] = {0.5f, 1.0f, 2.0f};
        d.add_entry(d.first_col(f) + first, o, coefs[o % 3]);
      } else {
        d.add_entry(d.first_col(f) + first, o, 1.0f);
        // The offset lies in 1..L-1, so the second level always differs from the first. With L =
        // 4, first = 2 and a draw of 2, the offset is 1 + 2 % 3 = 3 and the level (2 + 3) % 4 = 1.
        // L > 1 also keeps the remainder from dividing by zero.
        if (f == 1 && L > 1) d.add_entry(d.first_col(f) + (first + 1 + pick(rng) % (L - 1)) % L, o, 1.0f);
      }
    }
  }
  // Fixed levels of at least two observations each.
  std::vector<int> sizes(static_cast<std::size_t>(E), 2);
  std::uniform_int_distribution<int> which(0, E - 1);
  // Needs N >= 2E, or the sizes would add up to more than N. For N = 40 and E = 3, 34 observations
  // are left to hand out one at a time.
  for (int rest = N - 2 * E; rest > 0; --rest) ++sizes[static_cast<std::size_t>(which(rng))];
  if (blocks) {
    for (int s : sizes) d.add_fixed_block(s);
  } else {
    // The shuffled numbers 1..N are cut into consecutive pieces, so the levels are disjoint and
    // together cover every observation; each piece is sorted before it is handed over.
    std::vector<int> obs(static_cast<std::size_t>(N));
    for (int o = 0; o < N; ++o) obs[static_cast<std::size_t>(o)] = o + 1;
    std::shuffle(obs.begin(), obs.end(), rng);
    std::size_t at = 0;
    for (int s : sizes) {
      std::vector<int> level(obs.begin() + static_cast<std::ptrdiff_t>(at), obs.begin() + static_cast<std::ptrdiff_t>(at + s));
      std::sort(level.begin(), level.end());
      d.add_fixed_list(level);
      at += static_cast<std::size_t>(s);
    }
  }
  for (auto [a, b] : pairs) r.pairs.add(a, b);
  std::normal_distribution<double> z;
  r.y.resize(static_cast<std::size_t>(N));
  // y does not depend on the factors: the tests compare arithmetic, not how well known variances
  // are recovered. The mean 10 drops out, because the columns of X add up to a vector of ones and
  // QX = 0.
  for (double& v : r.y) v = 10 + 3 * z(rng);
  return r;
}

// Components stand in the order factors, covariance pairs, residual, the order in which run_engine
// collects its own values.
struct Reference {
  Dense Q;                       // projected inverse variance matrix
  Dense S;                       // MINQUE matrix
  std::vector<double> q, theta;  // right-hand sides and solution
  std::vector<double> pred;      // u_k'Qy, k = 1..C (0-based)
};

Reference reference(const RandomDesign& r, int m) {
  const SparseDesign& d = r.design;
  const int N = d.N, R = d.R(), K = r.pairs.K();
  // Entry 0 stays empty so that the factor numbers 1..R can be used as indices directly.
  std::vector<Dense> U(static_cast<std::size_t>(R) + 1);  // U_f: N x L_f
  for (int f = 1; f <= R; ++f) {
    U[static_cast<std::size_t>(f)] = Dense(N, d.L[static_cast<std::size_t>(f)]);
    for (int k = d.first_col(f); k <= d.last_col(f); ++k) {
      const auto u = testing::column_vector(d, k);
      for (int o = 0; o < N; ++o) U[static_cast<std::size_t>(f)](o, k - d.first_col(f)) = u[static_cast<std::size_t>(o)];
    }
  }
  // V with every prior 1.
  Dense V = Dense::identity(N);
  // Covariance pairs add no term here, so V is the identity plus positive semidefinite matrices
  // and can always be inverted.
  for (int f = 1; f <= R; ++f) V = V + U[static_cast<std::size_t>(f)] * testing::transpose(U[static_cast<std::size_t>(f)]);
  const Dense Vi = testing::inverse(V);
  Dense X(N, d.E());
  for (int j = 1; j <= d.E(); ++j)
    for (int o : d.fixedObs[static_cast<std::size_t>(j)]) X(o - 1, j - 1) = 1.0;
  const Dense ViX = Vi * X;
  Reference ref;
  // Vi is symmetric, so the transpose of ViX serves as X'Vi. The inner inverse exists because
  // every fixed level has observations and no observation is in two levels.
  ref.Q = Vi - ViX * testing::inverse(testing::transpose(X) * ViX) * testing::transpose(ViX);
  // Component matrices V_i: factors, covariance pairs, residual.
  std::vector<Dense> Vc;
  for (int f = 1; f <= R; ++f) Vc.push_back(U[static_cast<std::size_t>(f)] * testing::transpose(U[static_cast<std::size_t>(f)]));
  for (int k = 1; k <= K; ++k) {
    const Dense& A = U[static_cast<std::size_t>(r.pairs.a(k))];
    const Dense& B = U[static_cast<std::size_t>(r.pairs.b(k))];
    // Level i of one factor is paired with level i of the other, so both need the same number of
    // levels. Adding the transposed product makes the component symmetric.
    Vc.push_back(A * testing::transpose(B) + B * testing::transpose(A));
  }
  Vc.push_back(Dense::identity(N));
  // m comes from the program's profile, so this checks that both sides count alike: three factors,
  // one pair and the residual give 5.
  EXPECT_EQ(static_cast<int>(Vc.size()), m);
  std::vector<Dense> QVi;
  for (const Dense& v : Vc) QVi.push_back(ref.Q * v);
  ref.S = Dense(m, m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) ref.S(i, j) = testing::trace(QVi[static_cast<std::size_t>(i)] * QVi[static_cast<std::size_t>(j)]);
  Dense y(N, 1);
  for (int o = 0; o < N; ++o) y(o, 0) = r.y[static_cast<std::size_t>(o)];
  const Dense Qy = ref.Q * y;
  // Q is symmetric, so y'Q V_i Q y is taken as (Qy)'V_i(Qy), a 1 x 1 matrix.
  for (int i = 0; i < m; ++i) ref.q.push_back((testing::transpose(Qy) * Vc[static_cast<std::size_t>(i)] * Qy)(0, 0));
  const Dense Si = testing::inverse(ref.S);
  for (int i = 0; i < m; ++i) {
    double t = 0;
    for (int j = 0; j < m; ++j) t += Si(i, j) * ref.q[static_cast<std::size_t>(j)];
    ref.theta.push_back(t);
  }
  for (int k = 1; k <= d.C(); ++k) {
    const auto u = testing::column_vector(d, k);
    double s = 0;
    for (int o = 0; o < N; ++o) s += u[static_cast<std::size_t>(o)] * Qy(o, 0);
    ref.pred.push_back(s);
  }
  return ref;
}

struct EngineResult {
  Dense Q, S, Sinv;
  std::vector<double> q, theta, pred;
};

template <class Real>
EngineResult run_engine(const char* program, const RandomDesign& r) {
  MinqueEngineOf<Real> eng(profile_for(program), r.design, r.pairs);
  // The slots must be attached before the first step that stores rows; in memory, they leave no
  // files behind.
  for (int slot = 2; slot <= 5; ++slot) eng.files.attach_memory(slot, "MATRIX.UQ" + std::to_string(slot));
  const int N = eng.N(), m = eng.m, R = eng.R(), K = eng.K();
  EngineResult out;
  // The steps of a set-up one by one, to see S before its inverse ...
  build_q(eng, N);
  // The order matters: the fixed levels are swept out of the matrix from build_q, the rows are
  // then written to slot 2, and build_lhs forms S from that slot.
  sweep_fixed(eng, N, eng.E());
  write_column_rows(eng, 2, 0);
  build_lhs(eng, R, 2, 0);
  // S is copied now because minque_setup leaves its inverse in the same ws.S.
  out.S = Dense(m, m);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) out.S(i - 1, j - 1) = eng.ws.S[i][j];
  // ... then the whole stored set-up, as the programs run it.
  ::testing::internal::CaptureStderr();
  minque_setup(eng, 2, 4, 0, 0);
  ::testing::internal::GetCapturedStderr();
  out.Q = Dense(N, N);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) out.Q(i - 1, j - 1) = eng.ws.Q[i][j];
  out.Sinv = Dense(m, m);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) out.Sinv(i - 1, j - 1) = eng.ws.S[i][j];
  // y is loaded only after the set-up, which works from the design alone.
  for (int o = 1; o <= N; ++o) eng.ws.y[o] = static_cast<Real>(r.y[static_cast<std::size_t>(o - 1)]);
  const SparseDesign& d = eng.design;
  for (int f = 1; f <= R; ++f) {
    // rhs_factor is given a slot but no origin, so the slot must stand at the factor's first row
    // beforehand.
    position_row(eng, 2, 0, d.first_col(f));
    out.q.push_back(rhs_factor(eng, d.first_col(f), d.last_col(f), 2));
  }
  for (int k = 1; k <= K; ++k) {
    const int a = eng.pairs.a(k), b = eng.pairs.b(k);
    // For V = AB' + BA' the quadratic form is twice (A'Qy)'(B'Qy); rhs_covariance gives the single
    // product.
    out.q.push_back(2.0 * rhs_covariance(eng, d.first_col(a), d.last_col(a), d.first_col(b), d.last_col(b), 2, 0));
  }
  eng.files.slot(4).seek(0);  // the Q rows of block 0
  out.q.push_back(rhs_residual(eng, N, 4));
  for (int i = 0; i < m; ++i) {
    double t = 0;
    for (int j = 0; j < m; ++j) t += out.Sinv(i, j) * out.q[static_cast<std::size_t>(j)];
    out.theta.push_back(t);
  }
  // The factor passes are repeated for their side effect on eng.p, their return values being
  // dropped. Afterwards p holds u_k'Qy for each column, whatever the covariance and residual steps
  // did with it.
  for (int f = 1; f <= R; ++f) {
    position_row(eng, 2, 0, d.first_col(f));
    rhs_factor(eng, d.first_col(f), d.last_col(f), 2);
  }
  for (int k = 1; k <= d.C(); ++k) out.pred.push_back(eng.p[k]);
  return out;
}

double largest(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// Normwise relative agreement: the largest difference within `tol` of the largest value.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what,
                  double* worst) {
  ASSERT_EQ(got.size(), want.size()) << what;
  // Small elements are judged against the largest one: with want {100, 0.001} and tol 1e-4 each
  // may be off by 0.01. At least one wanted value must be nonzero.
  const double scale = largest(want);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double rel = std::fabs(got[i] - want[i]) / scale;
    *worst = std::max(*worst, rel);
    EXPECT_LE(rel, tol) << what << "[" << i << "]: " << got[i] << " vs " << want[i];
  }
}

// Cases are filled by position, so the field order is part of the table below. N must be at least
// 2E, and the factors of a pair need equal level counts.
struct Case {
  const char* name;
  const char* program;
  unsigned seed;
  int N, E;
  std::vector<int> levels;
  bool blocks;
  std::vector<std::pair<int, int>> pairs;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"float sums, three factors", "fit_var_diallel_raw", 1, 40, 3, {4, 3, 5}, true, {}},
      {"double sums, four factors", "fit_het_diallel_raw", 2, 48, 2, {5, 3, 2, 6}, true, {}},
      {"cell means, float rows", "fit_var_diallel_cell", 3, 30, 2, {6, 4}, true, {}},
      {"sweep inverse in double", "fit_cov_diallel_cell", 4, 36, 3, {3, 4, 3}, true, {}},
      {"column-table Q, float sweep inverse", "cdn_qtl_step", 5, 33, 2, {4, 5}, true, {}},
      {"fixed lists with a covariance pair", "fit_het_seed_raw", 6, 50, 3, {4, 4, 3}, false, {{1, 2}}},
      {"both orders, two pairs", "cdn_seed_step", 7, 56, 2, {3, 3, 4, 4}, true, {{1, 2}, {3, 4}}},
  };
  return all;
}

TEST(IndependentCheck, FloatEngineAgreesWithDenseDoubleWithinOneInTenThousand) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The seed belongs to the case, so the float and the double test work on the same data.
    const RandomDesign r = make_design(c.seed, c.N, c.E, c.levels, c.blocks, c.pairs);
    const int m = component_count(profile_for(c.program), r.design.R(), r.pairs.K());
    const Reference ref = reference(r, m);
    const EngineResult got = run_engine<float>(c.program, r);
    // Collects the largest difference over the five comparisons of a case; it is printed even on
    // success, to show how much of the tolerance is used.
    double worst = 0;
    expect_close(got.Q.a, ref.Q.a, 1e-4, "Q", &worst);
    expect_close(got.S.a, ref.S.a, 1e-4, "S", &worst);
    expect_close(got.q, ref.q, 1e-4, "q", &worst);
    expect_close(got.pred, ref.pred, 1e-4, "u'Qy", &worst);
    expect_close(got.theta, ref.theta, 1e-4, "theta", &worst);
    std::printf("  %-40s %-22s worst relative difference %.2e\n", c.name, c.program, worst);
  }
}

TEST(IndependentCheck, DoubleEngineAgreesWithinOneInAThousandMillion) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const RandomDesign r = make_design(c.seed, c.N, c.E, c.levels, c.blocks, c.pairs);
    const int m = component_count(profile_for(c.program), r.design.R(), r.pairs.K());
    const Reference ref = reference(r, m);
    // Only the storage type differs from the float test. Agreement to 1e-9 here shows that the
    // larger differences there come from rounding and not from another formula.
    const EngineResult got = run_engine<double>(c.program, r);
    double worst = 0;
    expect_close(got.Q.a, ref.Q.a, 1e-9, "Q", &worst);
    expect_close(got.S.a, ref.S.a, 1e-9, "S", &worst);
    expect_close(got.q, ref.q, 1e-9, "q", &worst);
    expect_close(got.pred, ref.pred, 1e-9, "u'Qy", &worst);
    expect_close(got.theta, ref.theta, 1e-9, "theta", &worst);
    std::printf("  %-40s %-22s worst relative difference %.2e\n", c.name, c.program, worst);
  }
}

// fit_cov_seed_agro's set-up: Q halved, the covariance of pair k in the place of the variance of
// factor a_k, S = D T D with T_ij = tr(Q V_i Q V_j) and D = 2^(1/2) for variances and the residual,
// 2^(-1/2) for covariances.
template <class Real>
void check_ucov(double tol) {
  const RandomDesign r = make_design(12, 45, 2, {3, 3, 4}, true, {{1, 2}});
  MinqueEngineOf<Real> eng(profile_for("fit_cov_seed_agro"), r.design, r.pairs);
  eng.files.attach_memory(2, "rows");
  // Three factors and the residual: the pair takes the place of factor 1 and adds no component of
  // its own.
  ASSERT_EQ(eng.m, 4);
  ::testing::internal::CaptureStderr();
  minque_setup_ucov(eng, 2, 0);
  ::testing::internal::GetCapturedStderr();

  // Dense: P from V = I + sum_f U_f U_f', Q = P / 2.
  RandomDesign no_pairs = r;
  // Without the pair, reference() counts 3 + 0 + 1 = 4 components, as passed. Only its Q is used,
  // and that does not depend on pairs.
  no_pairs.pairs = CovariancePairTable{};
  const Reference ref = reference(no_pairs, 4);
  const int N = r.design.N;
  Dense Q = ref.Q;
  for (double& x : Q.a) x *= 0.5;
  std::vector<Dense> U(4);
  for (int f = 1; f <= 3; ++f) {
    U[static_cast<std::size_t>(f)] = Dense(N, r.design.L[static_cast<std::size_t>(f)]);
    for (int k = r.design.first_col(f); k <= r.design.last_col(f); ++k) {
      const auto u = testing::column_vector(r.design, k);
      for (int o = 0; o < N; ++o) U[static_cast<std::size_t>(f)](o, k - r.design.first_col(f)) = u[static_cast<std::size_t>(o)];
    }
  }
  const Dense Ccov = U[1] * testing::transpose(U[2]) + U[2] * testing::transpose(U[1]);
  const std::vector<Dense> V = {Ccov, U[2] * testing::transpose(U[2]), U[3] * testing::transpose(U[3]),
                                Dense::identity(N)};
  // The covariance comes first, as in V. With the quarter that the halved Q brings, the traces of
  // the unhalved matrix are weighted 1/8 for covariance with covariance, 1/4 for covariance with
  // variance and 1/2 for variance with variance.
  const double d[4] = {std::sqrt(0.5), std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0)};
  Dense S(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) S(i, j) = d[i] * d[j] * testing::trace(Q * V[static_cast<std::size_t>(i)] * Q * V[static_cast<std::size_t>(j)]);
  // The engine holds the inverse in ws.S after its set-up, so the dense S is inverted before the
  // comparison.
  const Dense Sinv = testing::inverse(S);
  std::vector<double> got, want;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      got.push_back(eng.ws.S[i][j]);
      want.push_back(Sinv(i - 1, j - 1));
    }
  double worst = 0;
  expect_close(got, want, tol, "S^-", &worst);
  std::printf("  ucov set-up (%zu-byte storage): worst relative difference %.2e\n", sizeof(Real), worst);
}

TEST(IndependentCheck, HalvedCovarianceSetUpMatchesItsDenseFormula) {
  check_ucov<float>(1e-4);
  check_ucov<double>(1e-9);
}

TEST(IndependentCheck, SetUpsOfUnequalSizeShareOneFileWithoutOverlap) {
  // Whole data, then a "jackknife sample" without the last fixed level, placed after it in the
  // same row and block files; the first set-up's rows and block are still intact afterwards.
  const RandomDesign whole = make_design(9, 40, 3, {4, 3}, true);
  SparseDesign sample;
  // The design is made of blocks, so the last fixed level holds the highest observation numbers,
  // and dropping it means keeping 1..kept.
  const int kept = whole.design.N - whole.design.nE[3];
  sample.N = kept;
  // The level counts stay those of the whole data, even if a level loses its observations, so the
  // column numbers and C are the same in both designs.
  for (int f = 1; f <= whole.design.R(); ++f) sample.add_factor(whole.design.L[static_cast<std::size_t>(f)]);
  for (int k = 1; k <= whole.design.C(); ++k)
    for (const DesignEntry& e : whole.design.columns[static_cast<std::size_t>(k)])
      if (e.obs <= kept) sample.add_entry(k, e.obs, e.coef);
  sample.add_fixed_block(whole.design.nE[1]);
  sample.add_fixed_block(whole.design.nE[2]);

  MinqueEngine eng(profile_for("fit_var_diallel_raw"), whole.design);
  eng.files.attach_memory(3, "MATRIX.UQ3");
  eng.files.attach_memory(5, "MATRIX.UQ5");
  ScratchLayout layout;
  // The layout reserves room for these sizes and returns an index, from which the origins in the
  // row file and the block file are looked up.
  const int s0 = layout.add({eng.N(), eng.C(), eng.m});
  minque_setup(eng, 3, 5, layout.row_origin(s0), layout.block_origin(s0));
  position_row(eng, 3, layout.row_origin(s0), 1);
  const float trace_before = trace_qviq(eng, 1, eng.C(), 3);
  const float s_before = eng.ws.S[1][1];

  // A copy, since use_design replaces the engine's design and the whole one is needed again below.
  const SparseDesign whole_design = eng.design;
  eng.use_design(sample);
  // This must follow use_design, so that eng.N() is already the sample's smaller number.
  const int s1 = layout.add({eng.N(), eng.C(), eng.m});
  minque_setup(eng, 3, 5, layout.row_origin(s1), layout.block_origin(s1));

  // position_row and trace_qviq get no sizes from the caller, so the engine must have the whole
  // design again before the first set-up's rows are read.
  eng.use_design(whole_design);
  position_row(eng, 3, layout.row_origin(s0), 1);
  // Equality is exact on purpose: the same stored rows summed in the same way must give the same
  // float, and any overwritten row could show.
  EXPECT_EQ(trace_qviq(eng, 1, eng.C(), 3), trace_before);
  // ws.S still holds the sample's inverse; reading the block back replaces it, so the last check
  // is on what the file kept.
  read_block_inverse(eng, 5, layout.block_origin(s0));
  EXPECT_EQ(eng.ws.S[1][1], s_before);
}

}  // namespace
}  // namespace verdane
