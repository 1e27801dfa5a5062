// Matrix and probability routines of the microarray program: dense double matrices, Gauss-Jordan and LU solutions that detect rank deficiency relative to the matrix's scale,
// the generalized inverse, Student's t tail and the counting of jackknife blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace verdane::microarray {

// The matrices and estimates are kept in double: the inverse variance matrix of the full model is
// built by thousands of rank-one updates, and a float one loses accuracy with every observation.
// The data themselves are read as 4-byte floats.
using Real = double;

// Dense row-major matrix, 0-based.
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int cols, Real fill = 0) { assign(rows, cols, fill); }
  void assign(int rows, int cols, Real fill = 0);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Real& operator()(int i, int j) { return data_[static_cast<std::size_t>(i) * cols_ + j]; }
  Real operator()(int i, int j) const { return data_[static_cast<std::size_t>(i) * cols_ + j]; }
  Real* row(int i) { return data_.data() + static_cast<std::size_t>(i) * cols_; }
  const Real* row(int i) const { return data_.data() + static_cast<std::size_t>(i) * cols_; }

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Real> data_;
};

// A pivot counts as zero when it is not above this fraction of the largest element of its row
// in the original matrix; the same relative cut drops singular values in svd_ginverse.
inline constexpr double kRelativeCut = 1e-5;
// A pivot of lu_solve counts as zero when it is not above this fraction of the largest element of
// the whole matrix: the square of kRelativeCut, as the MINQUE matrix holds squared norms.
inline constexpr double kMatrixCut = kRelativeCut * kRelativeCut;

// "Numerical Recipes run_time error..." exit of the numerical routines (status 1).
[[noreturn]] void array_error_exit(std::string_view message);

// Replaces the square matrix a by its inverse (full pivoting). Returns false, with a partly
// reduced a, when a pivot is negligible relative to its row's scale.
bool gauss_jordan_inverse(Matrix& a);

// Solves a x = b (LU with implicit partial pivoting) into b. Returns false and leaves b as it was
// when a is rank deficient relative to its rows' or its own scale (a zero row included).
bool lu_solve(Matrix a, std::vector<double>& b);

// Generalized inverse of the symmetric matrix a: eigenvalues whose magnitude is below
// kRelativeCut times the largest are dropped. A zero matrix gives a zero matrix.
Matrix svd_ginverse(const Matrix& a);

// Two-tailed probability P(|T| >= |t|) of Student's t with df degrees of freedom: the regularized
// incomplete beta function I_x(df / 2, 1 / 2) at x = df / (df + t^2); 1 when df < 1.
double t_probability(double t, int df);
// Continued fraction of the incomplete beta function (modified Lentz, at most 100 steps).
double BETACF(double a, double b, double x);

// Jackknife blocks: only blocks that delete something count. block_of[k] is the sample number
// (1..count) of observation k; sizes[b - 1] the number of observations sample b deletes.
struct JackknifeBlocks {
  int count = 0;
  std::vector<int> sizes;
  std::vector<int> block_of;
};

// Observation k with array rank r belongs to block (r - 1) / size + 1.
JackknifeBlocks count_blocks(const std::vector<int>& ranks, int size);
// Observation k belongs to the block of its value (values >= 1); absent values make no block.
JackknifeBlocks count_levels(const std::vector<int>& values);

// Recodes codes to ranks among their distinct values (1 = smallest); returns the sorted distinct
// codes.
std::vector<int> recode_to_ranks(std::vector<int>& codes);

// General number format with six significant digits ("%g").
std::string format_g(double value);

}  // namespace verdane::microarray
