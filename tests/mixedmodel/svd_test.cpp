// SVDCMP and the generalized inverse: hand cases, keep thresholds per program, diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "mixedmodel/fatal.h"
#include "mixedmodel/svd.h"
#include "support.h"

namespace verdane {
namespace {

using testing::Dense;

// Fills an n x n matrix with both indices from 1, taking the values row by row: for n = 2, {a, b,
// c, d} puts b at [1][2]. The list is read without a length check, so it must hold at least n * n
// values.
template <class Real>
IndexMatrix<Real> square(int n, std::initializer_list<double> values) {
  IndexMatrix<Real> a(1, n, 1, n, std::vector<Real>(static_cast<std::size_t>(n) * n, Real(0)));
  auto it = values.begin();
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = static_cast<Real>(*it++);
  return a;
}

// Storage for one decomposition, which run() does in place. With ginv 0, a ends as the left factor
// of a = U W V'; with ginv 1 it ends as the generalized inverse. Either way the input is gone, so
// a test that needs it afterwards keeps its own copy, and each run needs a fresh object.
template <class Real>
struct Svd {
  IndexMatrix<Real> a, v;
  IndexVector<Real> w;
  explicit Svd(IndexMatrix<Real> m) : a(std::move(m)) {
    // The size comes from the member a, because m has already been moved from here.
    const int n = a.rows();
    v = IndexMatrix<Real>(1, n, 1, n, std::vector<Real>(static_cast<std::size_t>(n) * n, Real(0)));
    w = IndexVector<Real>(1, n, std::vector<Real>(static_cast<std::size_t>(n), Real(0)));
  }
  void run(int ginv, const SvdOptions& options) { SVDCMP<Real, double>(a, w, v, a.rows(), ginv, options); }
};

// Gives the options a program would use, with its rule taken from the profile table. The log is
// held by pointer, so it must outlive the run.
SvdOptions options_of(const char* program, LatentLog* log = nullptr) {
  SvdOptions o;
  o.rule = profile_for(program).svd;
  o.latent = log;
  return o;
}

TEST(Svd, IdentityIsItsOwnInverse) {
  Svd<float> s(square<float>(2, {1, 0, 0, 1}));
  s.run(1, options_of("fit_var_diallel_raw"));
  EXPECT_FLOAT_EQ(s.a[1][1], 1.0f);
  EXPECT_FLOAT_EQ(s.a[2][2], 1.0f);
  EXPECT_FLOAT_EQ(s.a[1][2], 0.0f);
  EXPECT_FLOAT_EQ(s.w[1], 1.0f);
  EXPECT_FLOAT_EQ(s.w[2], 1.0f);
}

// The sign of -4 goes into the left factor: -4 = (-1)(4)(1), which keeps w nonnegative. The
// inverse 1 * (1/4) * 1 has no left factor in it, so the sign is lost.
TEST(Svd, NegativeOneByOneDecomposesWithPositiveValue) {
  Svd<float> s(square<float>(1, {-4}));
  s.run(0, options_of("fit_var_diallel_raw"));
  EXPECT_FLOAT_EQ(s.a[1][1], -1.0f);
  EXPECT_FLOAT_EQ(s.w[1], 4.0f);
  EXPECT_FLOAT_EQ(s.v[1][1], 1.0f);
  Svd<float> g(square<float>(1, {-4}));
  g.run(1, options_of("fit_var_diallel_raw"));
  EXPECT_FLOAT_EQ(g.a[1][1], 0.25f);  // built from V alone: the inverse of |-4|
}

using test_support::read_file;

TEST(Svd, ZeroSingularValueIsDroppedWithTheProgramsDiagnostic) {
  testing::TempWorkDir dir;
  struct Case {
    const char* program;
    const char* log_text;
    const char* stderr_text;
  };
  const Case cases[] = {
      {"fit_var_diallel_raw", "2: 0.000000\t", ""},
      {"fit_het_diallel_raw", "", "Eigenvalue Value is Negative (0) for 2.\n"},
      {"fit_het_seed_raw", "", ""},
  };
  // The cases share one directory. The empty log expected after the first case therefore also
  // requires that a new LatentLog does not keep the record of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    {
      // The block ends the log's life before latent.VDN is read back.
      LatentLog log;
      Svd<float> s(square<float>(2, {3, 0, 0, 0}));
      ::testing::internal::CaptureStderr();
      s.run(1, options_of(c.program, &log));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
      EXPECT_NEAR(s.a[1][1], 1.0f / 3.0f, 1e-7);
      // Exact zero: a dropped value adds nothing to the inverse, where its reciprocal would be
      // infinite.
      EXPECT_EQ(s.a[2][2], 0.0f);
      EXPECT_EQ(s.a[1][2], 0.0f);
    }
    EXPECT_EQ(read_file("latent.VDN"), c.log_text);
  }
}

TEST(Svd, RecordsKeptInMemoryReachTheLogInTheOrderTheyAreMoved) {
  testing::TempWorkDir dir;
  {
    LatentLog log;
    LatentLog first{LatentLog::InMemory{}}, second{LatentLog::InMemory{}};
    Svd<float> a(square<float>(2, {3, 0, 0, 0}));
    Svd<float> b(square<float>(3, {2, 0, 0, 0, 0, 0, 0, 0, 5}));
    b.run(1, options_of("fit_var_diallel_raw", &second));
    a.run(1, options_of("fit_var_diallel_raw", &first));
    // Both runs have met their zero singular value by now, yet records held in memory must not
    // touch the file until they are moved to the log.
    EXPECT_EQ(read_file("latent.VDN"), "");
    first.move_records_to(log);
    second.move_records_to(log);
    second.move_records_to(log);  // nothing left to move
  }
  // The zero singular value of each matrix, in the order of the moves; the diagonal case is
  // decomposed with its values in their places (3, 0 and 2, 0, 5).
  EXPECT_EQ(read_file("latent.VDN"), "2: 0.000000\t2: 0.000000\t");
}

// A positive 1e-7 is dropped under a 1e-6 threshold and kept under 1e-8. The stderr form reports
// any dropped value here, even a positive one, whereas the latent log stays empty.
TEST(Svd, SmallValuesFollowEachProgramsThreshold) {
  struct Case {
    const char* program;
    bool kept;
    const char* stderr_text;
  };
  const Case cases[] = {
      {"fit_het_seed_raw", true, ""},  // 1e-7 > 1e-8
      {"fit_het_seed_cell", false, ""},
      {"fit_het_diallel_raw", false, "Eigenvalue Value is Negative (1e-07) for 1.\n"},
      {"fit_var_diallel_raw", false, ""},  // positive: no log record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testing::TempWorkDir dir;
    LatentLog log;
    Svd<float> s(square<float>(2, {1e-7, 0, 0, 1}));
    ::testing::internal::CaptureStderr();
    s.run(1, options_of(c.program, &log));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    // A kept value gives 1 / 1e-7 = 1e7, where neighbouring floats are 1 apart, so the tolerance
    // is one float step. A dropped one must give exactly 0.
    EXPECT_NEAR(s.a[1][1], c.kept ? 1e7f : 0.0f, c.kept ? 1.0 : 0.0);
    EXPECT_FLOAT_EQ(s.a[2][2], 1.0f);
    EXPECT_EQ(read_file("latent.VDN"), "");
  }
}

TEST(Svd, ThresholdItselfSurvivesOnlyAnAtLeastTest) {
  for (const Profile& p : all_profiles()) {
    // Profiles without a decomposition have no threshold to try.
    if (!p.svd.present) continue;
    SCOPED_TRACE(std::string(p.name));
    EXPECT_EQ(svd_keeps(p.svd, p.svd.threshold), p.svd.test == KeepTest::at_least);
    EXPECT_TRUE(svd_keeps(p.svd, p.svd.threshold * 1.0000001));
    EXPECT_FALSE(svd_keeps(p.svd, p.svd.threshold * 0.9999999));
    // Through the whole routine, in double storage so that the value is exact.
    Svd<double> s(square<double>(2, {p.svd.threshold, 0, 0, 1}));
    ::testing::internal::CaptureStderr();
    // Standard error is captured only to keep the message of a dropped value out of the test
    // output; its text is not compared here.
    s.run(1, SvdOptions{p.svd, nullptr, 0});
    ::testing::internal::GetCapturedStderr();
    // A kept threshold leaves its reciprocal, such as 1e6 for 1e-6; a dropped one leaves exactly
    // 0.
    EXPECT_EQ(s.a[1][1] != 0.0, p.svd.test == KeepTest::at_least);
  }
  // The table's rules.
  struct Rule {
    const char* program;
    double threshold;
    KeepTest test;
    SvdDiagnostic diagnostic;
  };
  const Rule rules[] = {
      {"fit_het_seed_raw", 1e-8, KeepTest::strict, SvdDiagnostic::none},
      {"qtl_ratios", 1e-8, KeepTest::strict, SvdDiagnostic::none},
      {"fit_het_seed_cell", 1e-6, KeepTest::at_least, SvdDiagnostic::none},
      {"fit_cov_seed_cell", 1e-6, KeepTest::strict, SvdDiagnostic::none},
      {"trial_varcomp", 1e-6, KeepTest::strict, SvdDiagnostic::none},
      {"trial_weighted", 1e-6, KeepTest::strict, SvdDiagnostic::none},
      {"trial_covcomp", 1e-6, KeepTest::strict, SvdDiagnostic::none},
      {"trial_single", 1e-6, KeepTest::strict, SvdDiagnostic::none},
      {"fit_cov_diallel_cell", 1e-10, KeepTest::strict, SvdDiagnostic::none},
      {"fit_var_seed_raw", 1e-6, KeepTest::at_least, SvdDiagnostic::latent_log},
      {"fit_var_diallel_raw", 1e-6, KeepTest::at_least, SvdDiagnostic::latent_log},
      {"fit_var_seed_cell", 1e-6, KeepTest::strict, SvdDiagnostic::latent_log},
      {"fit_var_diallel_cell", 1e-6, KeepTest::strict, SvdDiagnostic::latent_log},
      {"fit_het_diallel_raw", 1e-6, KeepTest::at_least, SvdDiagnostic::stderr_negative},
      {"fit_het_diallel_cell", 1e-6, KeepTest::at_least, SvdDiagnostic::stderr_negative},
      {"cdn_seed_step", 1e-6, KeepTest::at_least, SvdDiagnostic::stderr_negative},
      {"cdn_qtl_step", 1e-8, KeepTest::at_least, SvdDiagnostic::stderr_negative},
      {"fit_cov_seed_agro", 1e-8, KeepTest::strict, SvdDiagnostic::stderr_negative},
  };
  for (const Rule& r : rules) {
    const SvdRule& s = profile_for(r.program).svd;
    // Compared without tolerance, so the profile must hold the same double as the literal; a value
    // rounded through float would fail.
    EXPECT_EQ(s.threshold, r.threshold) << r.program;
    EXPECT_EQ(s.test, r.test) << r.program;
    EXPECT_EQ(s.diagnostic, r.diagnostic) << r.program;
  }
  EXPECT_FALSE(profile_for("fit_cov_diallel_raw").svd.present);
  EXPECT_FALSE(profile_for("fit_cov_seed_raw").svd.present);
}

TEST(Svd, DecompositionReproducesRandomMatrices) {
  // A fixed seed repeats the same matrices on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 5, 8}) {
    std::vector<double> values(static_cast<std::size_t>(n * n));
    for (double& x : values) x = u(rng);
    Svd<double> s(IndexMatrix<double>(1, n, 1, n, values));
    s.run(0, options_of("fit_het_seed_raw"));
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double r = 0;
        // Entry (i, j) of U W V'. The second factor is v[j][k], not v[k][j], because V enters
        // transposed.
        for (int k = 1; k <= n; ++k) r += s.a[i][k] * s.w[k] * s.v[j][k];
        // Maps indices from 1 to the flat row order: n = 3, i = 2, j = 3 gives element 5.
        EXPECT_NEAR(r, values[static_cast<std::size_t>((i - 1) * n + j - 1)], 1e-12) << n;
      }
    for (int k = 1; k <= n; ++k) EXPECT_GE(s.w[k], 0.0);
  }
}

TEST(Svd, GeneralizedInverseOfPositiveSemidefiniteMatrices) {
  // A = B B' with B n x r: rank r. The result G must satisfy A G A = A and G A G = G, G = G'.
  std::mt19937 rng(11);
  std::normal_distribution<double> z;
  for (auto [n, r] : {std::pair{3, 3}, {4, 2}, {6, 5}, {5, 1}}) {
    Dense b(n, r);
    for (double& x : b.a) x = z(rng);
    const Dense a = b * testing::transpose(b);
    // In float, the n - r zero singular values can come out as rounding noise. The threshold has
    // to drop them, since the reciprocal of a value near 1e-7 would swamp G.
    Svd<float> s(IndexMatrix<float>(1, n, 1, n, std::vector<float>(a.a.begin(), a.a.end())));
    s.run(1, options_of("fit_var_diallel_cell"));
    Dense g(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        g(i, j) = s.a[i + 1][j + 1];
        // Equality is exact: the two halves must match bit for bit, not just to rounding.
        EXPECT_EQ(s.a[i + 1][j + 1], s.a[j + 1][i + 1]);
      }
    const Dense aga = a * g * a;
    const Dense gag = g * a * g;
    // The tolerances scale with the largest entry of A and of G, whose sizes can differ widely.
    double scale = 0, gscale = 0;
    for (double x : a.a) scale = std::max(scale, std::fabs(x));
    for (double x : g.a) gscale = std::max(gscale, std::fabs(x));
    for (std::size_t i = 0; i < a.a.size(); ++i) {
      EXPECT_NEAR(aga.a[i], a.a[i], 1e-4 * scale) << n << "," << r;
      EXPECT_NEAR(gag.a[i], g.a[i], 1e-4 * gscale) << n << "," << r;
    }
    // Only a full-rank A has an ordinary inverse, and the generalized one must then equal it.
    if (r == n) {
      const Dense inv = testing::inverse(a);
      for (std::size_t i = 0; i < a.a.size(); ++i) EXPECT_NEAR(g.a[i], inv.a[i], 1e-3 * gscale);
    }
  }
}

TEST(Svd, TrailingBlockFormLeavesTheLeadingRowsAlone) {
  // fit_cov_seed_agro's form: decompose a[f+1..n][f+1..n] only.
  Svd<double> s(square<double>(3, {9, 9, 9, 9, 2, 1, 9, 1, 2}));
  SvdOptions o = options_of("fit_cov_seed_agro");
  // Skips row and column 1. The block {2, 1; 1, 2} has determinant 3, so its inverse is {2, -1;
  // -1, 2} / 3, written back at the block's own indices.
  o.first = 1;
  s.run(1, o);
  EXPECT_NEAR(s.a[2][2], 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.a[2][3], -1.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.a[3][3], 2.0 / 3.0, 1e-12);
  EXPECT_EQ(s.a[1][1], 9.0);
}

// The statement runs in a child process, so the program identity set there does not reach the
// other tests.
TEST(SvdDeathTest, NoConvergenceEndsThroughTheFatalExit) {
  // Comparisons with NaN are false, so a test for a negligible element cannot succeed on it and
  // the iterations run out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EXIT(
      {
        set_program_identity({&profile_for("fit_var_diallel_raw"), 0});
        Svd<double> s(square<double>(2, {1, nan, nan, 1}));
        s.run(1, options_of("fit_var_diallel_raw"));
      },
      ::testing::ExitedWithCode(1), "^No convergence in 30 SVDCMP iterations\n");
}

}  // namespace
}  // namespace verdane
