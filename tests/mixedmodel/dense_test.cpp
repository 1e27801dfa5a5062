// The generalized inverse of the MINQUE core (mixedmodel/dense.h): which directions it keeps is
// decided relative to the matrix itself, so a matrix and any rescaling of it (the whole matrix, or
// its rows and columns, as a trait's scale or a design's coefficients do) get the same rank.
#include "mixedmodel/dense.h"
#include "mixedmodel/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace verdane {
namespace {

DenseMatrix product(const DenseMatrix& a, const DenseMatrix& b) {
  DenseMatrix c(a.rows, b.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < b.cols; ++j) {
      double s = 0.0;
      for (int k = 0; k < a.cols; ++k) s += a(i, k) * b(k, j);
      c(i, j) = s;
    }
  return c;
}

double largest_abs(const DenseMatrix& a) {
  double m = 0.0;
  for (double v : a.data) m = std::max(m, std::fabs(v));
  return m;
}

// Largest |a - b| relative to the largest |b|.
double relative_difference(const DenseMatrix& a, const DenseMatrix& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.data.size(); ++i) d = std::max(d, std::fabs(a.data[i] - b.data[i]));
  return d / std::max(largest_abs(b), 1e-300);
}

// A = D B B' D: n x n of rank r (B n x r with independent columns), rows and columns scaled by D.
DenseMatrix gram(int n, int r, const std::vector<double>& row_scale, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  DenseMatrix b(n, r);
  for (double& v : b.data) v = z(rng);
  DenseMatrix a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < r; ++k) s += b(i, k) * b(j, k);
      a(i, j) = s * row_scale[static_cast<std::size_t>(i)] * row_scale[static_cast<std::size_t>(j)];
    }
  return a;
}

// Tiles smaller than the matrix, with clipped tiles at its edge, add the plain product on the lower
// triangle (a pair term: a_s b_s' + b_s a_s') and leave the upper triangle alone.
TEST(LowerProductTile, TilesAddThePlainProductOnTheLowerTriangle) {
  const int n = 11, size = 4;
  std::mt19937 rng(7);
  std::normal_distribution<double> z(0.0, 1.0);
  DenseMatrix a(n, 9);
  for (double& v : a.data) v = z(rng);
  struct Case {
    int first_a, first_b, count;
    bool pair;
  };
  for (const Case& k : {Case{2, 2, 5, false}, Case{0, 4, 4, true}}) {
    DenseMatrix c(n, n), want(n, n);
    for (int j0 = 0; j0 < n; j0 += size)
      for (int i0 = j0; i0 < n; i0 += size)
        add_lower_product_tile(a, k.first_a, k.first_b, k.count, k.pair, 0.7, c, i0, j0, size);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) {
        double s = 0.0;
        for (int l = 0; l < k.count; ++l) {
          s += a(i, k.first_a + l) * a(j, k.first_b + l);
          if (k.pair) s += a(i, k.first_b + l) * a(j, k.first_a + l);
        }
        want(i, j) = 0.7 * s;
      }
    EXPECT_LT(relative_difference(c, want), 1e-14) << "pair " << k.pair;
    for (int j = 1; j < n; ++j)
      for (int i = 0; i < j; ++i) EXPECT_EQ(c(i, j), 0.0);
  }
}

// The lower triangle kept by tiles, on orders that leave clipped tiles at the edge, one smaller
// than a tile and one of whole tiles: each tile is written where the plain product of its rows and
// columns lies (the same bits as in the whole matrix), the tiles do not overlap, and the whole
// matrix read back is the symmetric product, in about half its memory.
TEST(LowerTiles, HoldTheLowerTriangleOfAProductInHalfTheMemory) {
  std::mt19937 rng(5);
  std::normal_distribution<double> z(0.0, 1.0);
  for (const int n : {11, 3, 12}) {
    const int size = 4;
    DenseMatrix a(n, 9);
    for (double& v : a.data) v = z(rng);
    DenseMatrix whole(n, n);
    LowerTiles tiles(n, size);
    ASSERT_EQ(tiles.tiles(), (n + size - 1) / size);
    for (int tj = 0; tj < tiles.tiles(); ++tj)
      for (int ti = tj; ti < tiles.tiles(); ++ti) {
        add_lower_product_tile(a, 1, 4, 5, true, -0.3, whole, ti * size, tj * size, size);
        add_lower_product_tile(a, 1, 4, 5, true, -0.3, tiles.block(ti, tj), tiles.extent(ti), ti * size, tj * size,
                               size);
      }
    DenseMatrix want(n, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int l = 0; l < 5; ++l) s += a(i, 1 + l) * a(j, 4 + l) + a(i, 4 + l) * a(j, 1 + l);
        want(i, j) = -0.3 * s;
      }
    const DenseMatrix read = tiles.dense();
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(tiles(i, j), whole(std::max(i, j), std::min(i, j))) << n << ": " << i << ", " << j;
        EXPECT_EQ(read(i, j), tiles(i, j));
        EXPECT_NEAR(read(i, j), want(i, j), 1e-14);
      }
    // Every tile written whole, each with its own number, reads back its own number everywhere.
    LowerTiles marked(n, size);
    std::size_t held = 0;
    for (int tj = 0; tj < marked.tiles(); ++tj)
      for (int ti = tj; ti < marked.tiles(); ++ti) {
        const std::size_t count = static_cast<std::size_t>(marked.extent(ti)) * static_cast<std::size_t>(marked.extent(tj));
        std::fill(marked.block(ti, tj), marked.block(ti, tj) + count, 100.0 * ti + tj);
        held += count;
      }
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) EXPECT_EQ(marked(i, j), 100.0 * (i / size) + j / size);
    const std::size_t half = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
    EXPECT_GE(held, half);
    EXPECT_LE(held, half + static_cast<std::size_t>(n) * static_cast<std::size_t>(size) / 2);
  }
}

// The tiled Cholesky factor and congruence (tiles of 16 on orders that leave clipped tiles at the
// edge) against plain double products: L L' = A with L lower triangular, L' A L by the definition;
// the same bits on one thread and on three, and within rounding of LAPACK's dpotrf and dsygst.
TEST(TiledFactors, CholeskyAndCongruenceAgreeWithPlainProductsOnAnyNumberOfThreads) {
  set_blas_threads(1);  // as the engine runs it
  for (const int n : {16, 37, 70}) {
    std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
    DenseMatrix a = gram(n, n + 5, scale, 11u + static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) a(i, i) += 1.0;
    DenseMatrix m = gram(n, 4, scale, 23u + static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) m(i, i) -= 3.0;  // indefinite
    std::vector<DenseMatrix> factors, congruences;
    for (const int threads : {1, 3}) {
      const JobThreads own(threads);
      DenseMatrix l = a;
      ASSERT_TRUE(tiled_cholesky_lower(l, 16));
      DenseMatrix c = m;
      for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) c(i, j) = 99.0;  // the upper triangle is not read
      tiled_lower_congruence(l, c, 16);
      factors.push_back(l);
      congruences.push_back(c);
    }
    EXPECT_EQ(factors[0].data, factors[1].data) << n;
    EXPECT_EQ(congruences[0].data, congruences[1].data) << n;
    const DenseMatrix& l = factors[0];
    DenseMatrix lt(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        lt(j, i) = l(i, j);
        if (j > i) {
          EXPECT_EQ(l(i, j), 0.0) << n;
        }
      }
    EXPECT_LT(relative_difference(product(l, lt), a), 1e-13) << n;
    EXPECT_LT(relative_difference(congruences[0], product(product(lt, m), l)), 1e-13) << n;
    DenseMatrix lapack = a;
    ASSERT_TRUE(cholesky_lower(lapack));
    EXPECT_LT(relative_difference(l, lapack), 1e-13) << n;
    DenseMatrix c = m;
    lower_congruence(lapack, c);
    EXPECT_LT(relative_difference(congruences[0], c), 1e-12) << n;
  }
  DenseMatrix indefinite(40, 40);
  for (int i = 0; i < 40; ++i) indefinite(i, i) = i == 30 ? -1.0 : 2.0;
  EXPECT_FALSE(tiled_cholesky_lower(indefinite, 16));
}

// A V for a symmetric A whose upper triangle is not read, and the lower triangle of
// beta A + alpha (V X' + X V'), by tiles that leave clipped tiles at the edge: the plain products,
// the same bits on 1 and 3 threads, and the upper triangle left as it was.
TEST(TiledFactors, SymmetricProductAndRankUpdateAgreeWithPlainProductsOnAnyNumberOfThreads) {
  set_blas_threads(1);
  for (const auto& [n, k] : std::vector<std::pair<int, int>>{{1, 1}, {37, 5}, {70, 3}}) {
    SCOPED_TRACE(n);
    std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
    DenseMatrix a = gram(n, 4, scale, 31u + static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) a(i, i) -= 2.0;
    DenseMatrix v(n, k), x(n, k);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < n; ++i) {
        v(i, j) = std::sin(1.0 + i + 7.0 * j);
        x(i, j) = std::cos(2.0 + 3.0 * i - j);
      }
    DenseMatrix upper_marked = a;
    for (int j = 1; j < n; ++j)
      for (int i = 0; i < j; ++i) upper_marked(i, j) = 99.0;
    std::vector<DenseMatrix> times, updates;
    for (const int threads : {1, 3}) {
      const JobThreads own(threads);
      DenseMatrix y(n, k);
      lower_symmetric_times(upper_marked, v, y, 16);
      times.push_back(y);
      DenseMatrix c = upper_marked;
      lower_rank_update(c, v, x, -0.5, 3.0, 16);
      updates.push_back(c);
    }
    EXPECT_EQ(times[0].data, times[1].data);
    EXPECT_EQ(updates[0].data, updates[1].data);
    EXPECT_LT(relative_difference(times[0], product(a, v)), 1e-13);
    DenseMatrix vt(k, n), xt(k, n);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < n; ++i) {
        vt(j, i) = v(i, j);
        xt(j, i) = x(i, j);
      }
    const DenseMatrix vx = product(v, xt), xv = product(x, vt);
    double worst = 0.0, top = 0.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        if (i < j) {
          EXPECT_EQ(updates[0](i, j), 99.0);
          continue;
        }
        const double want = 3.0 * a(i, j) - 0.5 * (vx(i, j) + xv(i, j));
        worst = std::max(worst, std::fabs(updates[0](i, j) - want));
        top = std::max(top, std::fabs(want));
      }
    EXPECT_LT(worst, 1e-13 * top);
  }
}

// The pivoted Cholesky factor by panels (panels of 8 and tiles of 16 on orders that leave clipped
// panels and tiles at the edge; rank-deficient Gram matrices with rows scaled from 1e-2 to 1e2, and
// one of full rank): a(piv, piv) = L L' by plain products, L lower trapezoidal with the largest
// entry of each column on its diagonal and the diagonal not increasing (each pivot the largest
// diagonal left), the rank of the matrix; the same bits on 1, 2, 3 and 8 threads, and the pivots
// and rank of LAPACK's dpstrf (pivoted_cholesky below tiled_order), whose factor it matches to
// rounding. With one panel over the whole order it takes LAPACK's unblocked steps, bit for bit.
TEST(TiledFactors, PivotedCholeskyByPanelsTakesLapacksPivotsOnAnyNumberOfThreads) {
  set_blas_threads(1);
  struct Case {
    int n, rank;
  };
  for (const Case c : {Case{37, 20}, Case{70, 70}, Case{181, 150}}) {
    SCOPED_TRACE(std::to_string(c.n) + " rank " + std::to_string(c.rank));
    const int n = c.n;
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) scale[static_cast<std::size_t>(i)] = std::pow(10.0, -2.0 + 4.0 * ((i * 7) % n) / n);
    const DenseMatrix a = gram(n, c.rank, scale, 41u + static_cast<unsigned>(n));
    std::vector<PivotedCholesky> factors;
    for (const int threads : {1, 2, 3, 8}) {
      const JobThreads own(threads);
      factors.push_back(tiled_pivoted_cholesky(a, 1e-10, 8, 16));
    }
    for (std::size_t k = 1; k < factors.size(); ++k) {
      EXPECT_EQ(factors[k].factor.data, factors[0].factor.data) << k;
      EXPECT_EQ(factors[k].pivot, factors[0].pivot) << k;
    }
    const PivotedCholesky& f = factors[0];
    ASSERT_EQ(f.rank, c.rank);
    ASSERT_EQ(f.factor.rows, n);
    ASSERT_EQ(f.factor.cols, f.rank);
    std::vector<int> sorted = f.pivot;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);
    DenseMatrix lt(f.rank, n), permuted(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < f.rank; ++j) {
        lt(j, i) = f.factor(i, j);
        if (j > i) {
          EXPECT_EQ(f.factor(i, j), 0.0);
        }
        EXPECT_LE(std::fabs(f.factor(i, j)), f.factor(j, j) * (1.0 + 1e-12)) << i << " " << j;
      }
    for (int j = 1; j < f.rank; ++j) EXPECT_LE(f.factor(j, j), f.factor(j - 1, j - 1) * (1.0 + 1e-12)) << j;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        permuted(i, j) = a(f.pivot[static_cast<std::size_t>(i)], f.pivot[static_cast<std::size_t>(j)]);
    EXPECT_LT(relative_difference(product(f.factor, lt), permuted), 1e-12);
    const PivotedCholesky lapack = pivoted_cholesky(a, 1e-10);
    EXPECT_EQ(lapack.rank, f.rank);
    EXPECT_EQ(lapack.pivot, f.pivot);
    EXPECT_LT(relative_difference(f.factor, lapack.factor), 1e-10);
    if (n <= 64) {
      const PivotedCholesky whole = tiled_pivoted_cholesky(a, 1e-10, 64, 16);
      EXPECT_EQ(whole.factor.data, lapack.factor.data);
    }
  }
  DenseMatrix zero(20, 20);
  EXPECT_EQ(tiled_pivoted_cholesky(zero, 1e-10, 8, 16).rank, 0);
}

// The tiled inverse of a lower triangular matrix and the tiled X'X of a lower triangular X (tiles of
// 16, clipped at the edge) against plain double products: X L = I, the lower triangle of X'X by
// the definition, and with X = L^-1 the inverse of L L'; the upper triangle neither read nor
// written; the same bits on 1, 2, 3 and 8 threads; within rounding of LAPACK's dtrtri.
TEST(TiledFactors, TriangularInverseAndItsGramAgreeWithPlainProductsOnAnyNumberOfThreads) {
  set_blas_threads(1);
  for (const int n : {16, 37, 70}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(61u + static_cast<unsigned>(n));
    std::normal_distribution<double> z(0.0, 1.0);
    DenseMatrix l(n, n);
    for (int j = 0; j < n; ++j) {
      for (int i = j + 1; i < n; ++i) l(i, j) = 0.3 * z(rng);
      l(j, j) = 1.0 + std::fabs(z(rng));
      for (int i = 0; i < j; ++i) l(i, j) = 99.0;  // not read, not written
    }
    std::vector<DenseMatrix> inverses, grams;
    for (const int threads : {1, 2, 3, 8}) {
      const JobThreads own(threads);
      DenseMatrix x = l;
      tiled_invert_lower_triangle(x, 16);
      inverses.push_back(x);
      tiled_lower_gram(x, 16);
      grams.push_back(x);
    }
    for (std::size_t k = 1; k < inverses.size(); ++k) {
      EXPECT_EQ(inverses[k].data, inverses[0].data) << k;
      EXPECT_EQ(grams[k].data, grams[0].data) << k;
    }
    DenseMatrix lower_l(n, n), lower_x(n, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        if (i < j) {
          EXPECT_EQ(inverses[0](i, j), 99.0);
          EXPECT_EQ(grams[0](i, j), 99.0);
          continue;
        }
        lower_l(i, j) = l(i, j);
        lower_x(i, j) = inverses[0](i, j);
      }
    DenseMatrix identity(n, n);
    for (int i = 0; i < n; ++i) identity(i, i) = 1.0;
    EXPECT_LT(relative_difference(product(lower_x, lower_l), identity), 1e-13);
    DenseMatrix xt(n, n), lt(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        xt(i, j) = lower_x(j, i);
        lt(i, j) = lower_l(j, i);
      }
    const DenseMatrix xx = product(xt, lower_x), ll_inverse_check = product(product(lower_l, lt), xx);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) EXPECT_NEAR(grams[0](i, j), xx(i, j), 1e-13 * largest_abs(xx)) << i << " " << j;
    EXPECT_LT(relative_difference(ll_inverse_check, identity), 1e-12);
    DenseMatrix lapack = lower_l;
    invert_lower_triangle(lapack);
    EXPECT_LT(relative_difference(lower_x, lapack), 1e-13);
  }
}

// The tiled band reduction in single precision (bands of 4, tiles of 16, clipped at the edge): the
// band has the eigenvalues of the matrix (a plain double decomposition of both), to single
// precision; the same bits on one thread and on three; the first row and column keep their first
// entry (the reflectors leave the first coordinate alone).
TEST(TiledFactors, BandReductionKeepsTheEigenvaluesOnAnyNumberOfThreads) {
  set_blas_threads(1);
  for (const int n : {5, 45, 70}) {
    std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
    DenseMatrix a = gram(n, 6, scale, 31u + static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) a(i, i) -= 2.0 + 0.1 * i;
    const int kd = 4, ldab = kd + 1;
    std::vector<std::vector<float>> bands;
    for (const int threads : {1, 3}) {
      const JobThreads own(threads);
      std::vector<float> h(a.data.size());
      for (std::size_t k = 0; k < h.size(); ++k) h[k] = static_cast<float>(a.data[k]);
      std::vector<float> ab(static_cast<std::size_t>(ldab) * static_cast<std::size_t>(n), 0.0f);
      tiled_band_single(n, kd, h.data(), ab.data(), ldab, 16);
      bands.push_back(ab);
    }
    EXPECT_EQ(bands[0], bands[1]) << n;
    DenseMatrix band(n, n);
    for (int j = 0; j < n; ++j)
      for (int i = j; i <= std::min(n - 1, j + kd); ++i)
        band(i, j) = band(j, i) = bands[0][static_cast<std::size_t>(i - j) + static_cast<std::size_t>(j) * ldab];
    EXPECT_EQ(band(0, 0), static_cast<double>(static_cast<float>(a(0, 0)))) << n;
    const std::vector<double> want = symmetric_eigenvalues(a), got = symmetric_eigenvalues(band);
    const double top = std::max(std::fabs(want.front()), std::fabs(want.back()));
    for (int k = 0; k < n; ++k) EXPECT_NEAR(got[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 2e-6 * top) << n << " " << k;
  }
}

TEST(SymmetricInverse, IsAReflexiveGeneralizedInverseOfTheRankOfTheMatrix) {
  struct Case {
    std::string name;
    int n, r;
    std::vector<double> row_scale;
  };
  const Case cases[] = {
      {"full rank", 5, 5, {1, 1, 1, 1, 1}},
      {"rank 3 of 6", 6, 3, {1, 1, 1, 1, 1, 1}},
      {"rank 1 of 4", 4, 1, {1, 1, 1, 1}},
      // Rows of different scale (a component of a trait in kg/ha beside one in t/ha): the matrix
      // is brought to unit diagonal before its directions are counted.
      {"rank 3 of 6, rows scaled 0.1 .. 100", 6, 3, {0.1, 100.0, 1.0, 30.0, 0.2, 1.0}},
      {"full rank, rows scaled 0.03 .. 30", 4, 4, {30.0, 0.03, 1.0, 7.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DenseMatrix a = gram(c.n, c.r, c.row_scale, 17);
    const SymmetricInverse g = symmetric_inverse(a, 1e-10);
    EXPECT_EQ(g.rank, c.r);
    EXPECT_LT(relative_difference(product(product(a, g.inverse), a), a), 1e-9);                          // A G A = A
    EXPECT_LT(relative_difference(product(product(g.inverse, a), g.inverse), g.inverse), 1e-9);          // G A G = G
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j)
        EXPECT_NEAR(g.inverse(i, j), g.inverse(j, i), 1e-14 * std::fabs(g.inverse(i, j)));
    // One null direction per dropped rank; each is annihilated by A (relative to A's rows).
    ASSERT_EQ(g.null_basis.cols, c.n - c.r);
    for (int k = 0; k < g.null_basis.cols; ++k) {
      std::vector<double> v(static_cast<std::size_t>(c.n));
      for (int i = 0; i < c.n; ++i) v[static_cast<std::size_t>(i)] = g.scale[static_cast<std::size_t>(i)] * g.null_basis(i, k);
      for (int i = 0; i < c.n; ++i) {
        double s = 0.0, size = 0.0;
        for (int j = 0; j < c.n; ++j) {
          s += a(i, j) * v[static_cast<std::size_t>(j)];
          size += std::fabs(a(i, j) * v[static_cast<std::size_t>(j)]);
        }
        EXPECT_LE(std::fabs(s), 1e-9 * std::max(size, 1e-300)) << "null direction " << k << " row " << i;
      }
    }
  }
}

TEST(SymmetricInverse, TheRankDoesNotDependOnTheScaleOfTheMatrix) {
  const DenseMatrix a = gram(6, 4, {1, 1, 1, 1, 1, 1}, 5);
  const SymmetricInverse base = symmetric_inverse(a, 1e-10);
  ASSERT_EQ(base.rank, 4);
  for (double factor : {1e-12, 1e-6, 1e6, 1e12}) {
    SCOPED_TRACE(factor);
    DenseMatrix scaled = a;
    for (double& v : scaled.data) v *= factor;
    const SymmetricInverse g = symmetric_inverse(scaled, 1e-10);
    EXPECT_EQ(g.rank, 4);
    DenseMatrix back = g.inverse;
    for (double& v : back.data) v *= factor;
    EXPECT_LT(relative_difference(back, base.inverse), 1e-9);
  }
}

TEST(SymmetricInverse, DirectionsAtOrBelowTheToleranceOfTheLargestAreDropped) {
  // [[1, 1 - e], [1 - e, 1]] has eigenvalues 2 - e and e: the second direction is kept when
  // e / (2 - e) is above the tolerance, dropped at or below it (two nearly collinear columns).
  struct Case {
    double e;
    int rank;
  };
  for (const Case c : {Case{1e-3, 2}, Case{1e-8, 2}, Case{1e-12, 1}, Case{0.0, 1}}) {
    SCOPED_TRACE(c.e);
    DenseMatrix a(2, 2);
    a(0, 0) = a(1, 1) = 1.0;
    a(0, 1) = a(1, 0) = 1.0 - c.e;
    const SymmetricInverse g = symmetric_inverse(a, 1e-10);
    EXPECT_EQ(g.rank, c.rank);
    if (c.rank == 2) {
      // The inverse itself: 1 / (e (2 - e)) [[1, e - 1], [e - 1, 1]].
      const double det = c.e * (2.0 - c.e);
      EXPECT_NEAR(g.inverse(0, 0), 1.0 / det, 1e-6 / det);
      EXPECT_NEAR(g.inverse(0, 1), (c.e - 1.0) / det, 1e-6 / det);
    } else {
      // The Moore-Penrose inverse of the rank-one part (2 - e) v v', v = (1, 1) / sqrt(2).
      EXPECT_NEAR(g.inverse(0, 0), 0.25, 1e-9);
      EXPECT_NEAR(g.inverse(0, 1), 0.25, 1e-9);
    }
  }
}

TEST(SymmetricInverse, RowsWithoutWeightAreNullAndTheRestIsInverted) {
  // Diagonal 4, 0, 1e-12, 2: rows 2 and 3 (of nothing, and of 1e-12 beside 4: at or below the
  // tolerance times the largest diagonal) are taken as null.
  DenseMatrix a(4, 4);
  a(0, 0) = 4.0;
  a(2, 2) = 1e-12;
  a(3, 3) = 2.0;
  a(0, 3) = a(3, 0) = 1.0;
  const SymmetricInverse g = symmetric_inverse(a, 1e-10);
  EXPECT_EQ(g.rank, 2);
  // The inverse of [[4, 1], [1, 2]] is [[2, -1], [-1, 4]] / 7; nothing in rows 2 and 3.
  EXPECT_NEAR(g.inverse(0, 0), 2.0 / 7.0, 1e-14);
  EXPECT_NEAR(g.inverse(0, 3), -1.0 / 7.0, 1e-14);
  EXPECT_NEAR(g.inverse(3, 3), 4.0 / 7.0, 1e-14);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(g.inverse(1, j), 0.0);
    EXPECT_EQ(g.inverse(2, j), 0.0);
  }
  EXPECT_EQ(g.null_basis.cols, 2);

  const SymmetricInverse zero = symmetric_inverse(DenseMatrix(3, 3), 1e-10);
  EXPECT_EQ(zero.rank, 0);
  EXPECT_EQ(largest_abs(zero.inverse), 0.0);
  EXPECT_EQ(zero.null_basis.cols, 3);
  EXPECT_EQ(symmetric_inverse(DenseMatrix(0, 0), 1e-10).rank, 0);
}

TEST(MoorePenroseInverse, MeetsTheFourPenroseConditions) {
  struct Case {
    std::string name;
    int n, r;
    std::vector<double> row_scale;
  };
  const Case cases[] = {
      {"full rank", 4, 4, {1, 1, 1, 1}},
      {"rank 2 of 3", 3, 2, {1, 1, 1}},
      {"rank 3 of 5, rows scaled 0.1 .. 30", 5, 3, {0.1, 30.0, 1.0, 2.0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DenseMatrix a = gram(c.n, c.r, c.row_scale, 23);
    const DenseMatrix g = moore_penrose_inverse(a, 1e-10);
    const DenseMatrix ag = product(a, g), ga = product(g, a);
    EXPECT_LT(relative_difference(product(ag, a), a), 1e-9);  // A G A = A
    EXPECT_LT(relative_difference(product(ga, g), g), 1e-9);  // G A G = G
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        EXPECT_NEAR(ag(i, j), ag(j, i), 1e-9);  // A G and G A symmetric
        EXPECT_NEAR(ga(i, j), ga(j, i), 1e-9);
      }
  }
}

TEST(MoorePenroseInverse, GivesTheMinimumNormSolutionWhereTheScaledInverseDoesNot) {
  // A = v v' with v = (2, 1): A+ = A / |v|^4 = A / 25, and A+ (2, 1) = (0.4, 0.2), the shortest x
  // with A x = (2, 1). The inverse of the matrix scaled to unit diagonal solves it too, with
  // (0.25, 0.5), which is longer.
  DenseMatrix a(2, 2);
  a(0, 0) = 4.0;
  a(0, 1) = a(1, 0) = 2.0;
  a(1, 1) = 1.0;
  const DenseMatrix g = moore_penrose_inverse(a, 1e-10);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(g(i, j), a(i, j) / 25.0, 1e-15);
  const DenseMatrix scaled = symmetric_inverse(a, 1e-10).inverse;
  EXPECT_NEAR(scaled(0, 0) * 2.0 + scaled(0, 1), 0.25, 1e-15);
  EXPECT_NEAR(scaled(1, 0) * 2.0 + scaled(1, 1), 0.5, 1e-15);
  EXPECT_EQ(largest_abs(moore_penrose_inverse(DenseMatrix(3, 3), 1e-10)), 0.0);
}

// The spectrum of a symmetric matrix as one vector sees it: the eigenvalues of the full
// decomposition A = E diag(lambda) E' and, per eigenvalue, (E' v)^2 (summed over a cluster of equal
// eigenvalues, whose vectors are any basis of their space). Matrices of full rank, of low rank (a
// cluster of zero eigenvalues, as the tests' L'AL has), with a repeated eigenvalue, already split
// into blocks, and of low rank and large enough for the reduction to a band to take several blocks;
// the reduction in double and in single precision (in one stage, and in two from order 2,560).
// Matrices [[0, K], [K', 0]] through the bidiagonal form of K (cross_eigenvalues_along), of full
// and of low rank (pairs of zero eigenvalues).
TEST(SymmetricEigenvaluesAlong, AgreeWithTheFullDecomposition) {
  std::mt19937 rng(17);
  std::normal_distribution<double> z(0.0, 1.0);
  auto random_symmetric = [&](int n) {
    DenseMatrix a(n, n);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) a(i, j) = a(j, i) = z(rng);
    return a;
  };
  auto indefinite_of_rank = [&](int n, int r) {
    DenseMatrix b(n, r), a(n, n);
    for (double& v : b.data) v = z(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < r; ++k) a(i, j) += (k % 2 == 0 ? 1.0 : -1.0) * b(i, k) * b(j, k);
    return a;
  };
  auto repeated = [&](int n) {
    // Q diag(2, 2, 2, -1, ..., -1, 5) Q' with an orthogonal Q from the full decomposition of a random matrix.
    DenseMatrix q;
    symmetric_eigenvalues(random_symmetric(n), &q);
    DenseMatrix a(n, n);
    for (int k = 0; k < n; ++k) {
      const double l = k < 3 ? 2.0 : (k == n - 1 ? 5.0 : -1.0);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a(i, j) += l * q(i, k) * q(j, k);
    }
    return a;
  };
  auto blocks = [&](int n) {
    DenseMatrix a(n, n);
    const DenseMatrix b = random_symmetric(n / 2), c = random_symmetric(n - n / 2);
    for (int j = 0; j < b.cols; ++j)
      for (int i = 0; i < b.rows; ++i) a(i, j) = b(i, j);
    for (int j = 0; j < c.cols; ++j)
      for (int i = 0; i < c.rows; ++i) a(n / 2 + i, n / 2 + j) = 1e6 * c(i, j);
    return a;
  };
  // [[0, K], [K', 0]] for cross_eigenvalues_along, with its K: of the given rank, or of full rank
  // plus a multiple of I that keeps the singular values away from 0 (a pair +-sigma of a tiny sigma
  // has its two vectors mixed by the rounding of either reduction, over a gap of 2 sigma).
  auto random_square = [&](int n, int rank, double shift) {
    DenseMatrix b(n, rank), c(rank, n), k(n, n);
    for (double& x : b.data) x = z(rng);
    for (double& x : c.data) x = z(rng);
    if (rank > 0) multiply(b, false, c, false, k);
    for (int i = 0; i < n; ++i) k(i, i) += shift;
    return k;
  };
  auto cross = [](const DenseMatrix& k) {
    const int n = k.rows;
    DenseMatrix a(2 * n, 2 * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) a(i, n + j) = a(n + j, i) = k(i, j);
    return a;
  };
  struct Case {
    std::string name;
    DenseMatrix a, k;  // k: the cross matrices' K, else empty
  };
  std::vector<Case> cases = {
      {"1 x 1", random_symmetric(1), {}},         {"2 x 2", random_symmetric(2), {}},
      {"full rank", random_symmetric(60), {}},   {"rank 12 of 80", indefinite_of_rank(80, 12), {}},
      {"repeated", repeated(40), {}},            {"blocks of unequal scale", blocks(30), {}},
      {"zero", DenseMatrix(5, 5), {}},            {"full rank 300 (banded stage)", random_symmetric(300), {}},
      {"rank 120 of 300, beyond one band", indefinite_of_rank(300, 120), {}},
      {"rank 200 of 600", indefinite_of_rank(600, 200), {}}};
  for (const auto& [name, k] : std::vector<std::pair<std::string, DenseMatrix>>{
           {"cross 1 x 1", random_square(1, 1, 0.0)}, {"cross 2 x 2", random_square(2, 2, 0.0)},
           {"cross 45 x 45", random_square(45, 45, 20.0)}, {"cross of rank 8, 40 x 40", random_square(40, 8, 0.0)},
           {"cross zero", DenseMatrix(4, 4)}, {"cross 300 x 300", random_square(300, 300, 50.0)}})
    cases.push_back({name, cross(k), k});
  // The reduction in single precision is backward stable in its own precision: eigenvalues within
  // a few 1e-7 of the largest, and (E'v)^2 within a few 1e-7 of |v|^2 over clusters of eigenvalues
  // closer than 1e-4 of the largest.
  struct Precision {
    Reduction reduction;
    const char* name;
    double values, cluster, sums;
  };
  const Precision precisions[] = {{Reduction::double_precision, "double", 1e-12, 1e-9, 1e-9},
                                  {Reduction::single_precision, "single", 2e-6, 1e-4, 1e-5}};
  for (const auto& [name, a, cross_k] : cases) {
    const int n = a.rows;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = z(rng);
    DenseMatrix e;
    const std::vector<double> full = symmetric_eigenvalues(a, &e);
    double norm = 1e-300, length = 0.0;
    for (double l : full) norm = std::max(norm, std::fabs(l));
    for (double x : v) length += x * x;
    for (const Precision& precision : precisions) {
      SCOPED_TRACE(std::string(precision.name) + " " + name);
      std::vector<double> along = v;
      const std::vector<double> lambda = cross_k.rows > 0 ? cross_eigenvalues_along(cross_k, along, precision.reduction)
                                                    : symmetric_eigenvalues_along(a, along, precision.reduction);
      ASSERT_EQ(lambda.size(), full.size());
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(lambda[static_cast<std::size_t>(k)], full[static_cast<std::size_t>(k)], precision.values * norm);
        if (k > 0) EXPECT_LE(lambda[static_cast<std::size_t>(k) - 1], lambda[static_cast<std::size_t>(k)]);
      }
      double seen = 0.0;
      for (double x : along) seen += x * x;
      EXPECT_NEAR(seen, length, 1e-12 * length);  // E' v keeps the length of v
      for (int k = 0; k < n;) {
        int end = k + 1;
        const double gap = precision.cluster * norm;
        while (end < n && full[static_cast<std::size_t>(end)] - full[static_cast<std::size_t>(k)] <= gap) ++end;
        double expected = 0.0, got = 0.0;
        for (int c = k; c < end; ++c) {
          double ev = 0.0;
          for (int i = 0; i < n; ++i) ev += e(i, c) * v[static_cast<std::size_t>(i)];
          expected += ev * ev;
          got += along[static_cast<std::size_t>(c)] * along[static_cast<std::size_t>(c)];
        }
        EXPECT_NEAR(got, expected, precision.sums * length) << "eigenvalues " << k << " to " << end - 1;
        k = end;
      }
    }
  }

  // From order 2,560 the single-precision reduction takes two stages. Against the eigenvalues alone
  // (the eigenvectors of so large a matrix cost minutes in the sanitizer build): the eigenvalues,
  // and E'v through the two moments sum_k lambda_k (E'v)_k^2 = v'A v and sum_k lambda_k^2
  // (E'v)_k^2 = |A v|^2.
  // One thread of the library: beside the other tests of a parallel run its threads only wait on
  // each other (minutes instead of seconds in the sanitizer build).
  set_blas_threads(1);
  const DenseMatrix a = random_symmetric(2600);
  const int n = a.rows;
  std::vector<double> v(static_cast<std::size_t>(n)), av(static_cast<std::size_t>(n), 0.0);
  for (double& x : v) x = z(rng);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) av[static_cast<std::size_t>(i)] += a(i, j) * v[static_cast<std::size_t>(j)];
  double vav = 0.0, avav = 0.0, length = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    vav += v[i] * av[i];
    avav += av[i] * av[i];
    length += v[i] * v[i];
  }
  const std::vector<double> full = symmetric_eigenvalues(a);
  std::vector<double> along = v;
  const std::vector<double> lambda = symmetric_eigenvalues_along(a, along, Reduction::single_precision);
  double norm = 0.0, first = 0.0, second = 0.0;
  for (double l : full) norm = std::max(norm, std::fabs(l));
  for (int k = 0; k < n; ++k) {
    const double l = lambda[static_cast<std::size_t>(k)];
    const double z2 = along[static_cast<std::size_t>(k)] * along[static_cast<std::size_t>(k)];
    EXPECT_NEAR(l, full[static_cast<std::size_t>(k)], 2e-6 * norm) << k;
    first += l * z2;
    second += l * l * z2;
  }
  EXPECT_NEAR(first, vav, 1e-5 * norm * length);
  EXPECT_NEAR(second, avav, 1e-5 * norm * norm * length);
}

// The reduction in its two parts (the band, then its spectrum, here on another thread) gives the
// whole one's eigenvalues (those of a plain decomposition) and E'v to the bit: in double, in single precision in one stage, and from
// tiled_order on, where A is rounded into storage of its own on the job's threads and the bytes
// then held (the single-precision matrix) are told; the parts on three threads, the whole on two.
TEST(SymmetricEigenvaluesAlong, InTwoPartsTheBitsOfTheWhole) {
  set_blas_threads(1);
  struct Case {
    int n;
    Reduction reduction;
    double held;  // the bytes told, -1 for none
  };
  const double large = static_cast<double>(tiled_order);
  for (const Case& c : {Case{40, Reduction::single_precision, -1.0}, Case{300, Reduction::double_precision, -1.0},
                        Case{tiled_order, Reduction::single_precision, 4.0 * large * large}}) {
    SCOPED_TRACE(c.n);
    // Indefinite, of low rank (the large one: its many zero eigenvalues, as the tests' L'A L has,
    // keep the QL method short in the sanitizer build) plus, below, a diagonal: sum_k (+-) b_k b_k' + D.
    std::mt19937 rng(static_cast<unsigned>(c.n));
    std::uniform_real_distribution<double> x(-1.0, 1.0);
    const int rank = 4;
    DenseMatrix b(c.n, rank), a(c.n, c.n);
    for (double& e : b.data) e = x(rng);
    for (int j = 0; j < c.n; ++j) {
      for (int i = j; i < c.n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < rank; ++k) sum += (k % 2 == 0 ? 1.0 : -0.5) * b(i, k) * b(j, k);
        a(i, j) = a(j, i) = sum;
      }
      if (c.n < tiled_order) a(j, j) += 1e-3 * j;
    }
    std::vector<double> v(static_cast<std::size_t>(c.n));
    for (double& e : v) e = x(rng);
    std::vector<double> whole_v = v, whole;
    {
      const JobThreads own(2);
      whole = symmetric_eigenvalues_along(a, whole_v, c.reduction);
    }
    // The spectrum of a plain decomposition in double, to the reduction's precision.
    const std::vector<double> want = symmetric_eigenvalues(a);
    const double top = std::max(std::fabs(want.front()), std::fabs(want.back()));
    const double tolerance = (c.reduction == Reduction::single_precision ? 2e-6 : 1e-12) * top;
    for (int k = 0; k < c.n; ++k)
      EXPECT_NEAR(whole[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], tolerance) << k;
    for (const int threads : {3}) {
      std::vector<double> parts_v = v;
      double held = -1.0;
      std::optional<SymmetricBand> band;
      {
        const JobThreads own(threads);
        band.emplace(symmetric_band_along(a, parts_v, c.reduction, [&](double bytes) { held = bytes; }));
      }
      EXPECT_EQ(band->order(), c.n);
      std::vector<double> parts;
      std::thread([&] { parts = band_eigenvalues_along(std::move(*band), parts_v); }).join();
      EXPECT_EQ(held, c.held) << threads;
      EXPECT_EQ(parts, whole) << threads;
      EXPECT_EQ(parts_v, whole_v) << threads;
    }
  }
}

// The Cholesky factor with pivoting finds the rank of a Gram matrix B B' (rows scaled from 1e-3
// to 1e3) and reproduces it: a(piv, piv) = L L'.
TEST(PivotedCholesky, FindsTheRankAndReproducesTheMatrix) {
  for (const auto& [n, r] : std::vector<std::pair<int, int>>{{1, 1}, {12, 12}, {40, 17}, {30, 0}}) {
    SCOPED_TRACE(std::to_string(n) + " rank " + std::to_string(r));
    std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
    for (int i = 0; i < n; ++i) scale[static_cast<std::size_t>(i)] = 1.0;
    const DenseMatrix a = r > 0 ? gram(n, r, scale, 5u + static_cast<unsigned>(n)) : DenseMatrix(n, n);
    const PivotedCholesky f = pivoted_cholesky(a, 1e-10);
    EXPECT_EQ(f.rank, r);
    ASSERT_EQ(f.factor.cols, f.rank);
    std::vector<int> sorted = f.pivot;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
    DenseMatrix ll(n, n);
    multiply(f.factor, false, f.factor, true, ll);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(ll(i, j), a(f.pivot[static_cast<std::size_t>(i)], f.pivot[static_cast<std::size_t>(j)]),
                    1e-10 * std::max(1.0, largest_abs(a)));
  }
}

// A matrix of order 56 (the null weights of a cell-mean design: pairs of eigenvalues +-l, a diagonal
// of rounding) on which the divide-and-conquer eigen routine stops without converging when the
// BLAS runs on one thread: the decomposition must still be found, A E = E diag(lambda), E'E = I.
TEST(SymmetricEigenvalues, ResolvesAMatrixWhereDivideAndConquerFails) {
  std::ifstream in(std::string(VERDANE_TEST_DATA) + "/divide_and_conquer_fails.txt");
  ASSERT_TRUE(in) << "fixture missing";
  int n = 0;
  in >> n;
  DenseMatrix a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) in >> a(i, j);
  ASSERT_TRUE(in);
  set_blas_threads(1);  // as every program runs it
  DenseMatrix e;
  const std::vector<double> lambda = symmetric_eigenvalues(a, &e);
  double scale = 0.0;
  for (double l : lambda) scale = std::max(scale, std::fabs(l));
  ASSERT_GT(scale, 0.0);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) {
      double ae = 0.0, ee = 0.0;
      for (int j = 0; j < n; ++j) {
        ae += a(i, j) * e(j, k);
        ee += e(j, i) * e(j, k);
      }
      EXPECT_NEAR(ae, lambda[static_cast<std::size_t>(k)] * e(i, k), 1e-13 * scale);
      EXPECT_NEAR(ee, i == k ? 1.0 : 0.0, 1e-12);
    }
  EXPECT_EQ(symmetric_eigenvalues(a).size(), lambda.size());
}

}  // namespace
}  // namespace verdane
