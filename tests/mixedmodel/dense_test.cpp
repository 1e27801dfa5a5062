// The generalized inverse of the MINQUE core (mixedmodel/dense.h): which directions it keeps is
// decided relative to the matrix itself, so a matrix and any rescaling of it (the whole matrix, or
// its rows and columns, as a trait's scale or a design's coefficients do) get the same rank.
#include "mixedmodel/dense.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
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

}  // namespace
}  // namespace verdane
