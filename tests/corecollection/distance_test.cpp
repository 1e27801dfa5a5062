/*
 * Checks the distance matrices, computed in float, against plain double-precision reference
 * calculations on seeded random rows. Rows go through as_matrix into the function under test, and
 * expect_layout compares the result with the reference for the same entries in play. The matrix
 * holds squared distances below the diagonal, distances above it and zeros on it. Further tests
 * compare two runs whose inputs differ only in units or in redundant traits, and one checks the
 * generalised inverse by its defining equations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_support.h"
#include "tools/corecollection/distance.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::all_entries;
using corecollection_test::ints;
using corecollection_test::matrix_of;
using Dense = std::vector<std::vector<double>>;

// Trait t gets a standard deviation of about t + 1 and a mean of about 3t, so the traits differ in
// spread and location and a missing standardisation would show. The fixed seed repeats the same
// rows from run to run with a given standard library.
Dense random_rows(int n, int traits, unsigned seed, double scale = 1.0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> value(0.0, 1.0);
  Dense rows(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(traits)));
  for (auto& r : rows)
    for (int t = 0; t < traits; ++t) r[t] = scale * (value(rng) * (t + 1) + 3 * t);
  return rows;
}

// Values are narrowed to float here while the references keep the doubles, so the tolerances have
// to cover this rounding too.
matcls<float> as_matrix(const Dense& rows) {
  std::vector<std::vector<float>> f;
  for (auto& r : rows) f.emplace_back(r.begin(), r.end());
  return matrix_of(f);
}

// Squared Euclidean distances on traits standardised over the rows in play.
Dense euclidean_squared(const Dense& rows, const std::vector<int>& play) {
  const std::size_t R = play.size(), T = rows[0].size();
  Dense x(R, std::vector<double>(T));
  for (std::size_t t = 0; t < T; ++t) {
    double mean = 0, squares = 0;
    for (int i : play) mean += rows[i][t];
    mean /= R;
    for (int i : play) squares += (rows[i][t] - mean) * (rows[i][t] - mean);
    // The divisor R - 1 makes this the sample standard deviation, so at least two rows must be in
    // play.
    const double sd = std::sqrt(squares / (R - 1));
    // A constant trait keeps its raw values, since dividing by zero would turn them into NaN; its
    // differences are 0 either way. From here on rows are indexed by their position in play, not
    // by their row number.
    for (std::size_t i = 0; i < R; ++i) x[i][t] = sd == 0 ? rows[play[i]][t] : (rows[play[i]][t] - mean) / sd;
  }
  Dense d(R, std::vector<double>(R));
  for (std::size_t i = 0; i < R; ++i)
    for (std::size_t j = 0; j < R; ++j)
      for (std::size_t t = 0; t < T; ++t) d[i][j] += (x[i][t] - x[j][t]) * (x[i][t] - x[j][t]);
  return d;
}

// Squared Mahalanobis distances with the inverse (Gauss-Jordan) of a full-rank covariance matrix.
Dense mahalanobis_squared(const Dense& rows, const std::vector<int>& play) {
  const std::size_t R = play.size(), T = rows[0].size();
  std::vector<double> mean(T);
  for (std::size_t t = 0; t < T; ++t) {
    for (int i : play) mean[t] += rows[i][t];
    mean[t] /= R;
  }
  // Each row holds the covariance on the left and the identity on the right. Reducing the left
  // half to the identity turns the right half into the inverse.
  Dense a(T, std::vector<double>(2 * T));
  for (std::size_t p = 0; p < T; ++p) {
    for (std::size_t q = 0; q < T; ++q) {
      for (int i : play) a[p][q] += (rows[i][p] - mean[p]) * (rows[i][q] - mean[q]);
      a[p][q] /= R - 1;
    }
    a[p][T + p] = 1;
  }
  for (std::size_t c = 0; c < T; ++c) {
    // The largest remaining value in the column becomes the pivot, which avoids dividing by a zero
    // that merely stands in the wrong row. Whole rows are swapped so that the right half follows.
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < T; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    // The pivot is copied first because the loop overwrites a[c][c] with 1 on the way, after which
    // later columns would be divided by 1. The factor f below is copied for the same reason.
    const double div = a[c][c];
    for (auto& v : a[c]) v /= div;
    for (std::size_t r = 0; r < T; ++r)
      if (r != c) {
        const double f = a[r][c];
        for (std::size_t k = 0; k < 2 * T; ++k) a[r][k] -= f * a[c][k];
      }
  }
  // Sums the quadratic form of the row difference with the inverse, which is read from the right
  // half at column offset T.
  Dense d(R, std::vector<double>(R));
  for (std::size_t i = 0; i < R; ++i)
    for (std::size_t j = 0; j < R; ++j)
      for (std::size_t p = 0; p < T; ++p)
        for (std::size_t q = 0; q < T; ++q)
          d[i][j] += (rows[play[i]][p] - rows[play[j]][p]) * a[p][T + q] * (rows[play[i]][q] - rows[play[j]][q]);
  return d;
}

void expect_layout(const matcls<float>& D, const Dense& expected, double relative) {
  const int R = static_cast<int>(expected.size());
  // The sizes are asserted before any element is read. A failed ASSERT leaves only this helper,
  // and it requires the function to return void.
  ASSERT_EQ(D.rows, R);
  ASSERT_EQ(D.cols, R);
  for (int i = 0; i < R; ++i) {
    EXPECT_EQ(D.row[i][i], 0.0f);
    for (int j = 0; j < i; ++j) {
      // The tolerance is relative for squared distances above 1 and absolute below: with 2e-5, an
      // expected 25 allows 5e-4 and an expected 0.3 allows 2e-5.
      const double tol = relative * std::max(1.0, expected[i][j]);
      EXPECT_NEAR(D.row[i][j], expected[i][j], tol) << i << "," << j;                 // squared below
      EXPECT_NEAR(D.row[j][i], std::sqrt(expected[i][j]), tol) << j << "," << i;      // distance above
    }
  }
}

TEST(EuclideanDistance, StandardisedOverTheEntriesInPlay) {
  const Dense rows = random_rows(9, 3, 11);
  // Four of the nine rows stay out of play. Had they entered the means or standard deviations, the
  // distances would differ from the reference. The list must match the one passed to the call
  // below.
  const std::vector<int> play = {0, 2, 3, 5, 8};
  matcls<float> D;
  euclidean_distance(as_matrix(rows), D, ints({0, 2, 3, 5, 8}));
  expect_layout(D, euclidean_squared(rows, play), 2e-5);
}

TEST(EuclideanDistance, AConstantTraitChangesNothing) {
  Dense rows = random_rows(6, 2, 5);
  matcls<float> without, with;
  euclidean_distance(as_matrix(rows), without, all_entries(6));
  // The added column contributes a difference of 0 to every pair, so the comparison below can
  // demand exact equality.
  for (auto& r : rows) r.push_back(42.0);
  euclidean_distance(as_matrix(rows), with, all_entries(6));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(with.row[i][j], without.row[i][j]);
}

TEST(StandardizeTraits, ColumnsGetMeanZeroAndSdOneAndAConstantColumnKeepsItsValues) {
  const Dense rows = random_rows(40, 2, 9);
  std::vector<std::vector<float>> values;
  // The constant sits between the random columns, so column 2 of X corresponds to r[1]; the index
  // c below undoes that shift.
  for (const auto& r : rows) values.push_back({static_cast<float>(r[0]), 7.3f, static_cast<float>(r[1])});
  matcls<float> X = matrix_of(values);
  standardize_traits(X);
  for (int t : {0, 2}) {
    const int c = t == 0 ? 0 : 1;
    double mean = 0, squares = 0;
    for (const auto& r : rows) mean += r[c];
    mean /= 40;
    for (const auto& r : rows) squares += (r[c] - mean) * (r[c] - mean);
    const double sd = std::sqrt(squares / 39);
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(X.row[i][t], (rows[i][c] - mean) / sd, 2e-5) << i << "," << t;
  }
  // 7.3 has no exact binary form, so a computed mean may be off by rounding. Exact equality shows
  // that the column is still treated as constant and not divided by a tiny deviation.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(X.row[i][1], 7.3f) << i;
}

TEST(GeneticDistance, TwoEntriesAndEqualEntries) {
  for (int distance : {0, 1}) {
    matcls<float> D;
    // Two entries with two traits give a covariance matrix of rank 1, so distance code 1 has to
    // cope without an ordinary inverse.
    genetic_distance(matrix_of({{1, 5}, {3, 2}, {1, 5}}), D, ints({0, 1}), distance);
    ASSERT_EQ(D.rows, 2);
    EXPECT_FLOAT_EQ(D.row[1][0], D.row[0][1] * D.row[0][1]);
    EXPECT_EQ(D.row[0][0], 0.0f);
    EXPECT_EQ(D.row[1][1], 0.0f);
    // D still holds the 2 x 2 result of the previous call and must be resized to the four entries.
    genetic_distance(matrix_of({{1, 5}, {3, 2}, {1, 5}, {2, 2}}), D, all_entries(4), distance);
    EXPECT_NEAR(D.row[2][0], 0.0f, 1e-6) << distance;  // entries 0 and 2 are equal
  }
}

TEST(GeneticDistance, UnknownCodesLeaveTheMatrixAlone) {
  matcls<float> D(1, 1);
  // The marker 9 and the 1 x 1 size show that neither the contents nor the shape is touched by
  // code 5.
  D.row[0][0] = 9;
  genetic_distance(matrix_of({{1}, {2}}), D, ints({0, 1}), 5);
  EXPECT_EQ(D.rows, 1);
  EXPECT_EQ(D.row[0][0], 9.0f);
}

TEST(MahalanobisDistance, AgreesWithTheInverseCovariance) {
  const Dense rows = random_rows(12, 3, 21);
  // Eight entries against three traits keep the covariance at full rank, which the Gauss-Jordan
  // reference needs.
  const std::vector<int> play = {1, 2, 4, 5, 6, 9, 10, 11};
  matcls<float> D;
  mahalanobis_distance(as_matrix(rows), D, ints({1, 2, 4, 5, 6, 9, 10, 11}));
  expect_layout(D, mahalanobis_squared(rows, play), 2e-4);
}

TEST(MahalanobisDistance, TraitsOnASmallScaleAreKept) {
  // Mahalanobis distances do not depend on the units: traits measured in thousandths (variances
  // near 1e-6), alone or beside traits in the usual units, must not lose their weight.
  const Dense rows = random_rows(10, 3, 8);
  matcls<float> unscaled;
  mahalanobis_distance(as_matrix(rows), unscaled, all_entries(10));
  Dense all_small = rows, one_small = rows;
  for (auto& r : all_small)
    for (auto& x : r) x *= 1e-3;
  // Trait 1 has a standard deviation near 2, so its variance drops to about 4e-8 beside ordinary
  // ones. A fixed cut-off for negligible variances would discard it.
  for (auto& r : one_small) r[1] *= 1e-4;
  for (const Dense* variant : {&all_small, &one_small}) {
    matcls<float> scaled;
    mahalanobis_distance(as_matrix(*variant), scaled, all_entries(10));
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < i; ++j) EXPECT_NEAR(scaled.row[i][j], unscaled.row[i][j], 1e-3 * unscaled.row[i][j]);
  }
}

TEST(MahalanobisDistance, DuplicateAndConstantTraitsAreDropped) {
  const Dense rows = random_rows(8, 2, 4);
  matcls<float> base;
  mahalanobis_distance(as_matrix(rows), base, all_entries(8));
  Dense twice = rows, constant = rows;
  // A repeated column makes the covariance singular, as does the constant one below. Neither adds
  // information, so the distances must stay those of the two original traits.
  for (auto& r : twice) r.push_back(r[0]);
  for (auto& r : constant) r.push_back(7.0);
  for (const Dense* variant : {&twice, &constant}) {
    matcls<float> D;
    mahalanobis_distance(as_matrix(*variant), D, all_entries(8));
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < i; ++j) EXPECT_NEAR(D.row[i][j], base.row[i][j], 1e-3 * base.row[i][j] + 1e-5);
  }
}

TEST(Gnlins, SatisfiesThePenroseConditions) {
  // A rank-2 symmetric 3 x 3 matrix: B B' with B 3 x 2.
  const double b[3][2] = {{1, 2}, {0.5, -1}, {3, 0.25}};
  matcls<float> A(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A.row[i][j] = static_cast<float>(b[i][0] * b[j][0] + b[i][1] * b[j][1]);
  // gnlins replaces its argument by the inverse, so A is kept for the checks.
  matcls<float> G = A;
  gnlins(G);
  auto product = [](const matcls<float>& x, const matcls<float>& y) {
    Dense p(3, std::vector<double>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) p[i][j] += double(x.row[i][k]) * y.row[k][j];
    return p;
  };
  const Dense AG = product(A, G), GA = product(G, A);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The four checks are AGA = A, GAG = G, and the symmetry of AG and GA; together they
      // determine the inverse uniquely. The first gets a wider tolerance because the entries of A
      // reach 9.0625.
      double aga = 0, gag = 0;
      for (int k = 0; k < 3; ++k) {
        aga += AG[i][k] * A.row[k][j];
        gag += GA[i][k] * G.row[k][j];
      }
      EXPECT_NEAR(aga, A.row[i][j], 1e-4 * 10);
      EXPECT_NEAR(gag, G.row[i][j], 1e-4);
      EXPECT_NEAR(AG[i][j], AG[j][i], 1e-4);
      EXPECT_NEAR(GA[i][j], GA[j][i], 1e-4);
    }
}

}  // namespace

namespace {

TEST(MahalanobisDistance, DoesNotDependOnTheScaleOfATrait) {
  // Standard deviations down to 1e-25 and up to 1e18: the squares and the products of scales of
  // such traits leave the float range, the distances must not change.
  const Dense rows = random_rows(15, 3, 31);
  matcls<float> unscaled;
  mahalanobis_distance(as_matrix(rows), unscaled, all_entries(15));
  // One reference from the unscaled rows serves all variants, because a change of units cancels
  // out in the Mahalanobis distance.
  const Dense reference = mahalanobis_squared(rows, corecollection_test::as_std(all_entries(15)));
  struct Variant {
    double factor;
    int trait;  // -1: every trait
  };
  // A factor of 1e-25 on trait 0 leaves values that a float can hold, but a variance near 1e-50,
  // which becomes 0 in float. The traits therefore have to be rescaled before squares are formed.
  for (const Variant v : {Variant{1e-20, 1}, Variant{1e-25, 0}, Variant{1e-20, -1}, Variant{1e18, 2},
                          Variant{1e-22, 2}}) {
    Dense scaled_rows = rows;
    for (auto& r : scaled_rows)
      for (int t = 0; t < 3; ++t)
        if (v.trait < 0 || v.trait == t) r[t] *= v.factor;
    matcls<float> scaled;
    mahalanobis_distance(as_matrix(scaled_rows), scaled, all_entries(15));
    for (int i = 0; i < 15; ++i)
      for (int j = 0; j < i; ++j) {
        EXPECT_NEAR(scaled.row[i][j], reference[i][j], 1e-4 * reference[i][j])
            << "factor " << v.factor << " trait " << v.trait << " pair " << i << "," << j;
        // The bound against the unscaled run is ten times tighter than against the reference: both
        // runs go through the same float calculation, so only the effect of the scale may differ.
        EXPECT_NEAR(scaled.row[i][j], unscaled.row[i][j], 1e-5 * unscaled.row[i][j]);
      }
  }
}

}  // namespace
