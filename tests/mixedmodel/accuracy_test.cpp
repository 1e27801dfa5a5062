// The MINQUE core at the size of a real raw-data diallel against a plain dense computation of the
// definition: an AD diallel of 16 parents (all crosses both ways and the selfs) in 2 environments
// of 4 blocks, N = 2,048 records; MINQUE(1) with the components A, D, A x E, D x E, blocks and the
// residual; environments fixed. The dense side forms the N x N matrices V, V^-1 (Cholesky, LAPACK)
// and Q = V^-1 - V^-1 X (X'V^-1 X)^-1 X'V^-1 and takes S[i][j] = tr(Q V_i Q V_j), q[i] = y'Q V_i Q y
// and S^-1 q for the whole data and for each jackknife sample without one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "bench/mixedmodel/diallel_model.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/dense.h"
#include "tests/mixedmodel/support.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
}

namespace verdane {
namespace {

constexpr int P = 16, E = 2, B = 4;

// MINQUE(1) components of y on the kept records, from N x N matrices.
std::vector<double> dense_minque(const ColumnModel& m, const std::vector<double>& y, const std::vector<char>& kept) {
  std::vector<int> rows;
  for (int r = 0; r < m.records(); ++r)
    if (kept[static_cast<std::size_t>(r)]) rows.push_back(r);
  const int n = static_cast<int>(rows.size()), K = m.columns(), p = m.fixed_columns(), R = m.factors();
  DenseMatrix Z(n, K), X(n, p);
  for (int i = 0; i < n; ++i) {
    const int r = rows[static_cast<std::size_t>(i)];
    for (const ColumnEntry* e = m.random_begin(r); e != m.random_end(r); ++e) Z(i, e->column) += e->coef;
    for (const ColumnEntry* e = m.fixed_begin(r); e != m.fixed_end(r); ++e) X(i, e->column) += e->coef;
  }
  // V = I + Z Z' (every prior 1), V^-1 from its Cholesky factor.
  DenseMatrix Vi(n, n);
  multiply(Z, false, Z, true, Vi);
  for (int i = 0; i < n; ++i) Vi(i, i) += 1.0;
  int info = 0;
  const char lower = 'L';
  dpotrf_(&lower, &n, Vi.data.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  dpotri_(&lower, &n, Vi.data.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) Vi(i, j) = Vi(j, i);
  // Q = V^-1 - V^-1 X (X'V^-1 X)^-1 X'V^-1.
  DenseMatrix VX(n, p), XVX(p, p);
  multiply(Vi, false, X, false, VX);
  multiply(X, true, VX, false, XVX);
  testing::Dense xvx(p, p);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) xvx(i, j) = XVX(i, j);
  const testing::Dense h = testing::inverse(xvx);
  DenseMatrix VXH(n, p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < p; ++k) VXH(i, j) += VX(i, k) * h(k, j);
  DenseMatrix Q = std::move(Vi);
  multiply(VXH, false, VX, true, Q, -1.0, 1.0);
  // S and q from Q Z, Z'Q Z and Q y.
  DenseMatrix QZ(n, K), ZQZ(K, K);
  multiply(Q, false, Z, false, QZ);
  multiply(Z, true, QZ, false, ZQZ);
  DenseMatrix yk(n, 1), Qy(n, 1);
  for (int i = 0; i < n; ++i) yk(i, 0) = y[static_cast<std::size_t>(rows[static_cast<std::size_t>(i)])];
  multiply(Q, false, yk, false, Qy);
  auto columns_of = [&](int f) { return std::pair<int, int>(m.first_column(f), m.first_column(f) + m.levels(f)); };
  const int components = R + 1;
  testing::Dense S(components, components);
  std::vector<double> q(static_cast<std::size_t>(components), 0.0);
  for (int f = 0; f < R; ++f) {
    const auto [f0, f1] = columns_of(f);
    for (int g = 0; g < R; ++g) {
      const auto [g0, g1] = columns_of(g);
      double s = 0.0;
      for (int i = f0; i < f1; ++i)
        for (int j = g0; j < g1; ++j) s += ZQZ(i, j) * ZQZ(i, j);
      S(f, g) = s;
    }
    double s = 0.0;
    for (int i = f0; i < f1; ++i) {
      double u = 0.0;
      for (int r = 0; r < n; ++r) {
        s += QZ(r, i) * QZ(r, i);
        u += Z(r, i) * Qy(r, 0);
      }
      q[static_cast<std::size_t>(f)] += u * u;
    }
    S(f, R) = S(R, f) = s;
  }
  double qq = 0.0;
  for (double v : Q.data) qq += v * v;
  S(R, R) = qq;
  for (int r = 0; r < n; ++r) q[static_cast<std::size_t>(R)] += Qy(r, 0) * Qy(r, 0);
  const testing::Dense Sinv = testing::inverse(S);
  std::vector<double> theta(static_cast<std::size_t>(components), 0.0);
  for (int i = 0; i < components; ++i)
    for (int j = 0; j < components; ++j) theta[static_cast<std::size_t>(i)] += Sinv(i, j) * q[static_cast<std::size_t>(j)];
  return theta;
}

// Plain jackknife S.E.s of the components from the whole-data estimates and those of the samples.
std::vector<double> jackknife_se(const std::vector<double>& whole, const std::vector<std::vector<double>>& samples) {
  const double g = static_cast<double>(samples.size());
  std::vector<double> se;
  for (std::size_t c = 0; c < whole.size(); ++c) {
    double sum = 0.0, sumsq = 0.0;
    for (const std::vector<double>& s : samples) {
      const double pseudo = g * whole[c] - (g - 1.0) * s[c];
      sum += pseudo;
      sumsq += pseudo * pseudo;
    }
    se.push_back(std::sqrt((sumsq - sum * sum / g) / (g * (g - 1.0))));
  }
  return se;
}

TEST(ColumnSpaceAccuracy, ARawDiallelOfTwoThousandRecordsAgreesWithTheDenseDefinition) {
  const bench::Diallel d = bench::ad_diallel(P, E, B);
  const ColumnModel& m = d.model;
  ASSERT_EQ(m.records(), 2048);
  // Environment means about 3,000 (yields in kg/ha) and components of 4, 1, 0.5, 0.5, 0.3 and 1.
  const std::vector<double> y = bench::ad_trait(d, E, 29, 3000.0);
  const int samples = E * B;

  // The core: the whole data and the samples by removal of a block's records.
  const CrossProducts whole(m);
  const MinqueSetup setup(whole, minque1_priors(m));
  EXPECT_TRUE(setup.confounded().empty());
  const std::vector<double> core = setup.fit_trait(y).estimates;
  std::vector<std::vector<double>> core_samples(static_cast<std::size_t>(samples));
  run_samples(samples, workers_for(m, samples), [&](int s) {
    const CrossProducts products = whole.without(d.block_records[static_cast<std::size_t>(s)]);
    core_samples[static_cast<std::size_t>(s)] = MinqueSetup(products, minque1_priors(m)).fit_trait(y).estimates;
  });

  // The dense definition.
  std::vector<char> kept(static_cast<std::size_t>(m.records()), 1);
  const std::vector<double> dense = dense_minque(m, y, kept);
  std::vector<std::vector<double>> dense_samples;
  for (int s = 0; s < samples; ++s) {
    std::vector<char> sample_kept = kept;
    for (int r : d.block_records[static_cast<std::size_t>(s)]) sample_kept[static_cast<std::size_t>(r)] = 0;
    dense_samples.push_back(dense_minque(m, y, sample_kept));
  }

  double largest = 0.0;
  for (double v : dense) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 1.0);
  for (std::size_t c = 0; c < dense.size(); ++c) EXPECT_NEAR(core[c], dense[c], 1e-7 * largest) << "component " << c;
  const std::vector<double> se_core = jackknife_se(core, core_samples), se_dense = jackknife_se(dense, dense_samples);
  for (std::size_t c = 0; c < se_dense.size(); ++c) {
    ASSERT_GT(se_dense[c], 0.0) << "component " << c;
    EXPECT_NEAR(se_core[c], se_dense[c], 1e-5 * se_dense[c]) << "component " << c;
  }
}

}  // namespace
}  // namespace verdane
