/*
 * Checks the bounds-checked vector and matrix classes: zero filling, sizes, deep copies, matrix
 * arithmetic and the singular value decomposition. Failing calls end the process with exit code 1,
 * so they run as death tests in a child process whose error output is matched against a regular
 * expression. Decompositions go through one shared helper that tests the defining properties of
 * the result instead of stored factors, because signs and order are not fixed by the definition.
 */
#include "mixedmodel/checked_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using verdane::checked::matcls;
using verdane::checked::VectorMessage;
using fvec = verdane::checked::vector<float>;
using ivec = verdane::checked::vector<int>;

TEST(CheckedVector, ConstructionZeroFillsEveryElement) {
  ivec v(5);
  ASSERT_EQ(v.size, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v(i), 0);
}

// The null data pointer is expected only of a default-constructed vector; for the two other ways
// to reach size 0 the test fixes the size alone.
TEST(CheckedVector, EmptyVectorsAreValid) {
  ivec a;
  EXPECT_EQ(a.size, 0);
  EXPECT_EQ(a.data, nullptr);
  ivec b(0);
  EXPECT_EQ(b.size, 0);
  ivec c(3);
  c.resize(0);
  EXPECT_EQ(c.size, 0);
}

// Nonzero values are stored first, so a resize that carried old elements over would show up at
// indices 0 and 2.
TEST(CheckedVector, ResizeLosesOldContents) {
  fvec v(3);
  v(0) = 1.5f;
  v(2) = -2.0f;
  v.resize(4);
  ASSERT_EQ(v.size, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v(i), 0.0f);
}

TEST(CheckedVector, ReleaseEmptiesTheVector) {
  ivec v(3);
  v.release();
  EXPECT_EQ(v.size, 0);
  EXPECT_EQ(v.data, nullptr);
}

TEST(CheckedVector, LastElementIsReachable) {
  ivec v(3);
  v(2) = 7;
  EXPECT_EQ(v.data[2], 7);
}

TEST(CheckedVector, AssignmentOfAnotherSizeResizesThenCopies) {
  ivec a(2), b(4);
  for (int i = 0; i < 4; ++i) b(i) = i + 10;
  a = b;
  ASSERT_EQ(a.size, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a(i), i + 10);
  EXPECT_NE(a.data, b.data);
}

// With equal sizes the elements are copied into the existing block, so a pointer taken from data
// before the assignment stays valid. An assignment that changes the size gives no such promise.
TEST(CheckedVector, AssignmentOfTheSameSizeKeepsTheBlock) {
  ivec a(3), b(3);
  b(1) = 5;
  const int* block = a.data;
  a = b;
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a(1), 5);
}

TEST(CheckedVector, CopiesAreIndependent) {
  ivec a(2);
  a(0) = 1;
  ivec b(a);
  b(0) = 2;
  EXPECT_EQ(a(0), 1);
  // Each of the three elements needs a block of its own: with a shared one, destroying the
  // container would free the same memory repeatedly.
  std::vector<ivec> many(3, a);  // arrays of vectors copy and destroy cleanly
  EXPECT_EQ(many[2](0), 1);
}

using CheckedVectorDeath = ::testing::Test;

// The cases are the index just past the end, a negative index, and index 0 of an empty vector. The
// pattern is a regular expression, so dots and parentheses are escaped, and the spelling "stoped"
// has to stay as the class prints it.
TEST(CheckedVectorDeath, IndexOutOfRangeEndsWithTheTabbedMessage) {
  struct Case { int size; int index; };
  for (const Case c : {Case{3, 3}, Case{3, -1}, Case{0, 0}}) {
    EXPECT_EXIT(
        {
          ivec v(c.size);
          v(c.index) = 1;
        },
        ::testing::ExitedWithCode(1),
        "Numerical Recipes run_time error in class vector<t>\\.\\.\\.\n\tprogram stoped in "
        "function operator\\(\\)\\(int\\)\n\\.\\.\\.now exiting to system\\.\\.\\.\n")
        << "size " << c.size << " index " << c.index;
  }
}

// The pattern has "program" directly after the line break, so a tab there would make the match
// fail.
TEST(CheckedVectorDeath, PlainStyleHasNoTab) {
  using plain_ivec = verdane::checked::vector<int, VectorMessage::plain>;
  EXPECT_EXIT(
      {
        plain_ivec v(1);
        v(1) = 0;
      },
      ::testing::ExitedWithCode(1),
      "vector<t>\\.\\.\\.\nprogram stoped in function operator\\(\\)\\(int\\)\n");
}

TEST(CheckedVectorDeath, NegativeSizeIsAnAllocationFailure) {
  EXPECT_EXIT(ivec v(-1), ::testing::ExitedWithCode(1), "allocation failure in vector\\(int\\)");
}

TEST(CheckedMatrix, ConstructionAndResizeZeroFill) {
  matcls<float> a(2, 3);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(a.row[i][j], 0.0f);
  a.row[1][2] = 4.0f;
  // Both shapes have six cells, so a resize that reused the cells without clearing them would
  // leave the 4 somewhere in the new matrix.
  a.resize(3, 2);
  EXPECT_EQ(a.rows, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(a.row[i][j], 0.0f);
}

// After a release, rows and cols still describe the old shape, so they do not tell whether cells
// exist; only the null row pointer does. A released vector, by contrast, reports size 0.
TEST(CheckedMatrix, ReleaseKeepsTheShapeFields) {
  matcls<int> a(2, 2);
  a.release();
  EXPECT_EQ(a.row, nullptr);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 2);
  a.release();  // twice is harmless
}

// Copying takes the shape that survived the release and makes fresh zero cells for it; the 5 is
// gone. Construction and assignment are both tried, the latter from a 1 x 1 target that must
// change shape.
TEST(CheckedMatrix, CopiesOfAReleasedMatrixAreZeroFilled) {
  matcls<int> a(2, 3);
  a.row[1][2] = 5;
  a.release();
  matcls<int> copied(a);
  matcls<int> assigned(1, 1);
  assigned = a;
  for (const matcls<int>* m : {&copied, &assigned}) {
    ASSERT_EQ(m->rows, 2);
    ASSERT_EQ(m->cols, 3);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(m->row[i][j], 0);
  }
}

TEST(CheckedMatrix, AssignmentTakesTheRightHandShape) {
  matcls<int> a(1, 1), b(2, 3);
  // The value 10 * i + j names its own position, so cell [1][2] is 12 and swapped indices would
  // give 21.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) b.row[i][j] = 10 * i + j;
  a = b;
  ASSERT_EQ(a.rows, 2);
  ASSERT_EQ(a.cols, 3);
  EXPECT_EQ(a.row[1][2], 12);
  EXPECT_NE(a.row, b.row);
}

TEST(CheckedMatrix, TransposeSwapsIndices) {
  matcls<float> a(2, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) a.row[i][j] = static_cast<float>(10 * i + j);
  matcls<float> at = a.transpose();
  ASSERT_EQ(at.rows, 3);
  ASSERT_EQ(at.cols, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(at.row[i][j], a.row[j][i]);
  EXPECT_EQ(a.rows, 2);  // the matrix itself is unchanged
}

TEST(CheckedMatrix, ProductOfTwoByThreeAndThreeByFour) {
  matcls<float> a(2, 3), b(3, 4);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) a.row[i][j] = static_cast<float>(i + 2 * j + 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) b.row[i][j] = static_cast<float>(i - j);
  // The product replaces a and changes its shape from 2 x 3 to 2 x 4, so the factors for the
  // expected values must be saved first. Cell [0][0], for example, is 1*0 + 3*1 + 5*2 = 13.
  matcls<float> original = a;
  a *= b;
  ASSERT_EQ(a.rows, 2);
  ASSERT_EQ(a.cols, 4);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      double expected = 0;
      for (int k = 0; k < 3; ++k) expected += double(original.row[i][k]) * b.row[k][j];
      EXPECT_FLOAT_EQ(a.row[i][j], static_cast<float>(expected));
    }
}

// The left matrix has 3 columns and the right one 2 rows, so the inner dimensions differ although
// the two shapes are equal.
TEST(CheckedMatrixDeath, ProductOfMismatchedShapesEnds) {
  EXPECT_EXIT(
      {
        matcls<float> a(2, 3);
        matcls<float> b(2, 3);
        a *= b;
      },
      ::testing::ExitedWithCode(1),
      "Numerical Recipes run_time error\\.\\.\\.\nThe two matrixs cann't time\n"
      "\\.\\.\\.now exiting to system\\.\\.\\.\n");
}

TEST(CheckedMatrixDeath, CheckedElementAccessEnds) {
  EXPECT_EXIT(
      {
        matcls<int> a(2, 2);
        a(2, 0) = 1;
      },
      ::testing::ExitedWithCode(1), "Numerical Recipes run_time error");
}

// a = u diag(w) v', u'u = I and v'v = I, w >= 0, checked in double.
void expect_valid_svd(const matcls<float>& a, double tolerance) {
  matcls<float> u, v;
  // svdcmp gets w as a bare pointer, so the caller must provide one float per column of a; u and v
  // may start empty and are given their shapes by the call.
  std::vector<float> w(static_cast<std::size_t>(a.cols));
  a.svdcmp(u, w.data(), v);
  const int m = a.rows, n = a.cols;
  // u has the shape of a even when a is wide: for 3 x 5, u is 3 x 5 and v is 5 x 5. A failed
  // ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(u.rows, m);
  ASSERT_EQ(u.cols, n);
  ASSERT_EQ(v.rows, n);
  ASSERT_EQ(v.cols, n);
  // The reconstruction error may grow with the largest entry of a, but the factor never drops
  // below 1, so a zero matrix still gets the plain tolerance.
  double scale = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(double(a.row[i][j])));
  for (float value : w) EXPECT_GE(value, 0.0f);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += double(u.row[i][k]) * w[k] * v.row[j][k];
      EXPECT_NEAR(sum, a.row[i][j], tolerance * std::max(scale, 1.0)) << i << "," << j;
    }
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q) {
      double vv = 0;
      for (int k = 0; k < n; ++k) vv += double(v.row[k][p]) * v.row[k][q];
      EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, tolerance);
      // Columns of u are compared only where they must be orthonormal. Five columns in three
      // dimensions cannot all be, and a column whose singular value is 0 adds nothing to the
      // product, so a does not determine it.
      if (m >= n && w[p] > 0 && w[q] > 0) {
        double uu = 0;
        for (int k = 0; k < m; ++k) uu += double(u.row[k][p]) * u.row[k][q];
        EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, tolerance);
      }
    }
}

TEST(CheckedMatrix, SvdOfAHandCase) {
  // a'a = [[25, 20], [20, 25]] has eigenvalues 45 and 5.
  matcls<float> a(2, 2);
  a.row[0][0] = 3;
  a.row[1][0] = 4;
  a.row[1][1] = 5;
  matcls<float> u, v;
  float w[2];
  a.svdcmp(u, w, v);
  // The order in which the singular values are returned is not relied on, so they are sorted
  // before the comparison.
  std::vector<float> sorted{w[0], w[1]};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted[0], std::sqrt(5.0), 1e-5);
  EXPECT_NEAR(sorted[1], std::sqrt(45.0), 1e-5);
  EXPECT_EQ(a.row[0][0], 3.0f);  // the matrix itself is left unchanged
  expect_valid_svd(a, 1e-5);
}

TEST(CheckedMatrix, SvdReconstructsRandomMatricesOfEveryShape) {
  // The fixed seed gives the same matrices on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  struct Shape { int m, n; };
  for (const Shape s : {Shape{1, 1}, Shape{4, 4}, Shape{6, 3}, Shape{3, 5}, Shape{10, 10}}) {
    matcls<float> a(s.m, s.n);
    for (int i = 0; i < s.m; ++i)
      for (int j = 0; j < s.n; ++j) a.row[i][j] = value(rng);
    SCOPED_TRACE(testing::Message() << s.m << "x" << s.n);
    expect_valid_svd(a, 2e-5);
  }
}

TEST(CheckedMatrix, SvdOfASingularMatrixHasAZeroSingularValue) {
  // Two identical columns: rank 2 of 3.
  matcls<float> a(4, 3);
  const float cells[4][2] = {{1, 2}, {3, -1}, {0.5f, 4}, {-2, 1}};
  for (int i = 0; i < 4; ++i) {
    a.row[i][0] = cells[i][0];
    a.row[i][1] = cells[i][1];
    a.row[i][2] = cells[i][0];
  }
  matcls<float> u, v;
  float w[3];
  a.svdcmp(u, w, v);
  const float smallest = *std::min_element(w, w + 3);
  const float largest = *std::max_element(w, w + 3);
  // Rounding in float can leave a small value instead of an exact 0, so the bound is relative to
  // the largest singular value.
  EXPECT_LT(smallest, 1e-5f * largest);
  expect_valid_svd(a, 2e-5);
}

TEST(CheckedMatrix, SvdOfZeroAndDiagonalMatrices) {
  matcls<float> zero(3, 3);
  expect_valid_svd(zero, 1e-6);
  matcls<float> diag(3, 3);
  // Singular values are not negative, so the entry -2 must appear as 2, with its sign taken up by
  // u or v. The entry 1e-3 is held to 1e-9, a millionth of itself, to show that it keeps its
  // precision beside the 7.
  diag.row[0][0] = -2;
  diag.row[1][1] = 1e-3f;
  diag.row[2][2] = 7;
  matcls<float> u, v;
  float w[3];
  diag.svdcmp(u, w, v);
  std::vector<float> sorted(w, w + 3);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted[0], 1e-3, 1e-9);
  EXPECT_NEAR(sorted[1], 2, 1e-6);
  EXPECT_NEAR(sorted[2], 7, 1e-6);
  expect_valid_svd(diag, 1e-6);
}

}  // namespace
