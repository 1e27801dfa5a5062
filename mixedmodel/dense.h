// Dense double matrices in column-major order and the few BLAS/LAPACK calls the column-space
// MINQUE core makes (LU factor and solve, symmetric eigen decomposition, matrix products), with
// the generalized inverse of a symmetric matrix by a relative tolerance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace verdane {

// n zeros. Where a job that shares its work among threads asks for 128 MB or more, the pages the
// heap is about to give (pages it gave back to the system are faulted in again on first touch, one
// at a time) are touched first on the job's threads, so that the zeros are not written by one
// thread into fresh pages.
std::vector<double> zeros(std::size_t n);

// rows x cols doubles, column-major, 0-based: a(i, j) = data[i + j * rows].
struct DenseMatrix {
  int rows = 0, cols = 0;
  std::vector<double> data;

  DenseMatrix() = default;
  DenseMatrix(int r, int c)
      : rows(r), cols(c), data(zeros(static_cast<std::size_t>(r) * static_cast<std::size_t>(c))) {}
  double& operator()(int i, int j) { return data[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows]; }
  double operator()(int i, int j) const { return data[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows]; }
  double* column(int j) { return data.data() + static_cast<std::size_t>(j) * rows; }
  const double* column(int j) const { return data.data() + static_cast<std::size_t>(j) * rows; }
  // a := (a + a') / 2 (square matrices; from tiled_order on by blocks on the calling job's threads).
  void symmetrize();
};

// The LU factor of a square matrix (LAPACK dgetrf); solves A x = b or A' x = b.
class LuFactor {
 public:
  LuFactor() = default;
  // Factors a copy of `a`; ok() is false when a pivot is exactly zero.
  explicit LuFactor(DenseMatrix a);
  bool ok() const { return ok_; }
  int order() const { return lu_.rows; }
  // b := A^-1 b (transpose: A'^-1 b) for every column of b.
  void solve(DenseMatrix& b, bool transpose = false) const;
  void solve(std::vector<double>& b, bool transpose = false) const;

 private:
  DenseMatrix lu_;
  std::vector<int> pivots_;
  bool ok_ = false;
};

// c := alpha op(a) op(b) + beta c (BLAS dgemm); op = transpose when the flag is set.
void multiply(const DenseMatrix& a, bool transpose_a, const DenseMatrix& b, bool transpose_b, DenseMatrix& c,
              double alpha = 1.0, double beta = 0.0);

// The columns [first_c, first_c + count) of c := a times the columns [first_b, first_b + count) of b
// (BLAS dgemm); with depth >= 0, columns of b that are 0 from row `depth` on, of which the product
// reads the rows above only (and the first depth columns of a).
void multiply_columns(const DenseMatrix& a, const DenseMatrix& b, int first_b, int count, DenseMatrix& c, int first_c,
                      int depth = -1);
// One square tile of the lower triangle of c += alpha a_s b_s' (with `pair`, alpha (a_s b_s' + b_s a_s')),
// a_s and b_s the `count` columns of a from first_a and from first_b: the rows [i0, i0 + size) and
// columns [j0, j0 + size) of c within its order, i0 >= j0, of which a tile on the diagonal gets its
// lower triangle only. One BLAS call per product and tile: a product made in tiles fixed in advance
// has the same sums on any number of threads.
void add_lower_product_tile(const DenseMatrix& a, int first_a, int first_b, int count, bool pair, double alpha,
                            DenseMatrix& c, int i0, int j0, int size);
// The same into a tile held apart: `out` (leading dimension ldc) is the tile at rows [i0, i0 + size)
// and columns [j0, j0 + size) of c's order n = a.rows, clipped at the edge; the same sums.
void add_lower_product_tile(const DenseMatrix& a, int first_a, int first_b, int count, bool pair, double alpha,
                            double* out, int ldc, int i0, int j0, int size);
// Sets the upper triangle of a square matrix to its lower one (from tiled_order on by blocks on the
// calling job's threads).
void mirror_lower(DenseMatrix& a);

// The lower triangle of a symmetric matrix of order n kept as its square tiles of order `tile`, about
// half the memory of the whole matrix: tile (ti, tj), ti >= tj, holds rows [ti tile, ..) and columns
// [tj tile, ..) clipped at the edge, column-major with its own rows as leading dimension; a tile on
// the diagonal holds its lower triangle (its upper one is 0 unless written).
class LowerTiles {
 public:
  LowerTiles() = default;
  LowerTiles(int order, int tile);
  int order() const { return n_; }
  int tile() const { return tile_; }
  int tiles() const { return count_; }
  // The rows of the tiles of row ti (the columns of those of column ti).
  int extent(int ti) const { return std::min(tile_, n_ - ti * tile_); }
  double* block(int ti, int tj) { return data_.data() + offset(ti, tj); }
  const double* block(int ti, int tj) const { return data_.data() + offset(ti, tj); }
  // The entry (i, j) of the matrix, either triangle.
  double operator()(int i, int j) const;
  // The whole symmetric matrix.
  DenseMatrix dense() const;

 private:
  std::size_t offset(int ti, int tj) const;
  int n_ = 0, tile_ = 1, count_ = 0;
  std::vector<std::size_t> column_start_;  // the offset of tile (tj, tj) per tile column tj
  std::vector<double> data_;
};

// The Cholesky factor with symmetric pivoting of a positive semi-definite matrix (LAPACK dpstrf):
// a(pivot[i], pivot[j]) = (L L')(i, j), L = factor, n x rank and lower trapezoidal. The factor
// stops where every diagonal entry left is at or below tolerance times the largest diagonal.
struct PivotedCholesky {
  DenseMatrix factor;
  std::vector<int> pivot;
  int rank = 0;
};
// From tiled_order on it is tiled_pivoted_cholesky's.
PivotedCholesky pivoted_cholesky(DenseMatrix a, double tolerance);

// The same factor by LAPACK's steps (dpstrf: the pivot the largest diagonal left, the columns of a
// panel of `panel` columns by matrix-vector products, the stop where the largest left is at or below
// tolerance times the largest diagonal), with the update of the matrix right of each panel made in
// square tiles of order `tile` on the calling job's threads (run_job_parts), each tile one BLAS call:
// the factor does not depend on the threads. Rows of finished panels are exchanged once, at the end.
// The factor keeps a's storage.
PivotedCholesky tiled_pivoted_cholesky(DenseMatrix a, double tolerance, int panel, int tile);

// The inverse of a nonsingular lower triangular matrix, in place (LAPACK dtrtri, or by tiles from
// tiled_order on; the upper triangle is not read and keeps what it held).
void invert_lower_triangle(DenseMatrix& l);

// The generalized inverse of a symmetric positive semi-definite matrix: the matrix is scaled to
// unit diagonal (rows with a diagonal of zero, or of at most tolerance times the largest, are
// taken as null), its eigenvalues at or below tolerance times the largest are dropped, and the
// inverse of the rest is scaled back. This is a reflexive generalized inverse that gives every
// estimable function the same value whatever the scale of the rows.
struct SymmetricInverse {
  DenseMatrix inverse;
  int rank = 0;
  // Orthonormal basis of the null space in the scaled coordinates (one column per dropped
  // direction) and the scale: the null vectors of the matrix itself are scale[i] * basis(i, .).
  DenseMatrix null_basis;
  std::vector<double> scale;
};
SymmetricInverse symmetric_inverse(const DenseMatrix& a, double tolerance);

// The Moore-Penrose inverse of a symmetric matrix, from its eigen decomposition: eigenvalues at or
// below tolerance times the largest magnitude are dropped. Unlike symmetric_inverse it does not
// scale the rows, so that the inverse times b is the minimum-norm solution of a x = b (the least-
// squares one when b is not in the column space).
DenseMatrix moore_penrose_inverse(const DenseMatrix& a, double tolerance);

// From this order on the Cholesky factor and the congruence below work in square tiles shared out
// over the calling job's threads (job_threads in mixedmodel/threads.h), each tile one BLAS call:
// their results do not depend on the number of threads (they may differ from LAPACK's own blocking
// in the last bits). Below it they are LAPACK's.
constexpr int tiled_order = 4608;

// The lower Cholesky factor L (a = L L') of a symmetric positive definite matrix, in place (LAPACK
// dpotrf, or by tiles from tiled_order on; the upper triangle is set to 0). False when the matrix
// is not positive definite.
bool cholesky_lower(DenseMatrix& a);

// The inverse of a symmetric positive definite matrix, in place (LAPACK dpotrf and dpotri, or from
// tiled_order on the tiled factor, its tiled inverse and L^-T L^-1 by tiles; both triangles set).
// False, with `a` unspecified, when the matrix is not positive definite.
bool positive_definite_inverse(DenseMatrix& a);

// a := L' a L for a symmetric a and a lower triangular L of its order (LAPACK dsygst, or by tiles
// from tiled_order on); both triangles set.
void lower_congruence(const DenseMatrix& l, DenseMatrix& a);

// The two above by square tiles of order `tile` on the calling job's threads (run_job_parts), each
// tile one BLAS call on one thread, so that the results do not depend on the threads (both use them
// from tiled_order on, with tiles of 256). tiled_lower_congruence reads the lower triangle of a.
bool tiled_cholesky_lower(DenseMatrix& a, int tile);
void tiled_lower_congruence(const DenseMatrix& l, DenseMatrix& a, int tile);

// The lower triangle of a nonsingular lower triangular matrix replaced by that of its inverse, by
// square tiles of order `tile` on the calling job's threads, each tile a few BLAS calls in a fixed
// order: the inverse does not depend on the threads. The upper triangle is neither read nor written.
void tiled_invert_lower_triangle(DenseMatrix& l, int tile);
// The lower triangle of a lower triangular X replaced by that of X' X, the same way (with X = L^-1,
// the lower triangle of (L L')^-1). The upper triangle is neither read nor written.
void tiled_lower_gram(DenseMatrix& x, int tile);

// X = A V for a symmetric A of order n (its lower triangle read) and V of n x k, by row tiles of order
// `tile` side by side on the calling job's threads, each summed over the column tiles in order: the
// result does not depend on the threads.
void lower_symmetric_times(const DenseMatrix& a, const DenseMatrix& v, DenseMatrix& x, int tile);
// The lower triangle of a := beta a + alpha (V X' + X V') for V and X of n x k, by tiles of order
// `tile` side by side on the calling job's threads (the upper triangle is left as it is).
void lower_rank_update(DenseMatrix& a, const DenseMatrix& v, const DenseMatrix& x, double alpha, double beta, int tile);

// l := L' [[0, A/2], [A/2, 0]] L for a lower triangular L of order 2n held in `l` and a symmetric
// A of order n (overwritten): with L = [[L11, 0], [L21, L22]] and X = A L11 the result is
// [[(X'L21 + L21'X)/2, X'L22/2], [L22'X/2, 0]], made in L's place by triangular products and one
// rank-2k update (half the work of dsygst on the whole); both triangles set.
void lower_cross_congruence(DenseMatrix& l, DenseMatrix& a);

// a := alpha L1' a L2 for lower triangular L1 and L2 (upper triangles not read), all of order n:
// two triangular products.
void lower_sandwich(const DenseMatrix& l1, DenseMatrix& a, const DenseMatrix& l2, double alpha);

// The eigenvalues of a symmetric matrix (LAPACK dsyev on a copy of its lower triangle), in
// ascending order.
// With `vectors`, its columns are set to the orthonormal eigenvectors in the same order (LAPACK
// dsyevd, divide and conquer).
std::vector<double> symmetric_eigenvalues(const DenseMatrix& a, DenseMatrix* vectors = nullptr);

// The eigenvalues of a symmetric matrix A = E diag(lambda) E', in ascending order, with `v`
// replaced by E' v: the spectrum as one vector sees it, without forming E. A reflector P that
// turns v into beta e1 is applied to both sides of A, P A P is reduced to tridiagonal form
// T = Q' P A P Q in two stages (LAPACK dsytrd_sy2sb to a band of width 48 by blocked reflectors,
// which works at the speed of matrix products, then dsytrd_sb2st by bulge chasing), whose
// reflectors leave the first coordinate alone (Q e1 = e1), and E' v = beta S' e1 with the rotations
// of the implicit QL method on T applied to beta e1 alone: neither Q nor the eigenvectors are ever
// formed, and the tridiagonal part costs O(n^2).
// With Reduction::single_precision the reduction runs in single precision (below order 2,560 in
// one stage, LAPACK ssytrd, whose reflectors leave the first coordinate alone too; above it in the
// two stages), while the reflector of v, the QL method and v stay in double: eigenvalues with
// absolute errors of about 1e-7 of the largest (the reduction's backward error), E' v to the same
// accuracy relative to |v|, at about half the cost of the reduction in double.
enum class Reduction { double_precision, single_precision };
std::vector<double> symmetric_eigenvalues_along(DenseMatrix a, std::vector<double>& v,
                                                Reduction reduction = Reduction::double_precision);

// That reduction in its two parts: symmetric_band_along makes the band of the two-stage reduction
// (or the tridiagonal matrix itself where the reduction takes one stage) and replaces v as above;
// band_eigenvalues_along chases the band to tridiagonal form and runs the QL method, on one thread
// in memory of the order of the band, so that it may run beside other work. Together they give
// symmetric_eigenvalues_along's results to the bit. From tiled_order on the reduction in single
// precision rounds A into storage of its own and lets `a` go first; `holding`, if given, is then
// told the bytes it holds from there on.
class SymmetricBand {
 public:
  int order() const { return n_; }

 private:
  friend SymmetricBand symmetric_band_along(DenseMatrix a, std::vector<double>& v, Reduction reduction,
                                            const std::function<void(double bytes)>& holding);
  friend std::vector<double> band_eigenvalues_along(SymmetricBand band, std::vector<double>& v);
  int n_ = 0;
  Reduction reduction_ = Reduction::double_precision;
  int band_ = 0, ldab_ = 1;  // the band's width and leading dimension; width 0: (d, e) are made
  std::vector<double> double_band_, d_, e_;
  std::vector<float> single_band_, ds_, es_;
  double up_ = 1.0;  // what takes a reduction in single precision back to A's scale
};
SymmetricBand symmetric_band_along(DenseMatrix a, std::vector<double>& v, Reduction reduction,
                                   const std::function<void(double bytes)>& holding = nullptr);
std::vector<double> band_eigenvalues_along(SymmetricBand band, std::vector<double>& v);

// The first stage of that reduction in single precision from tiled_order on (the two stages'
// first, to a band of width tiled_single_band, in place of LAPACK's ssytrd_sy2sb): the symmetric h
// of order n (lower triangle; overwritten) to a band of width kd with the same eigenvalues, in ab
// (LAPACK's lower band storage: ab[(i - j) + j ldab] = band(i, j), ldab > kd), by panels of kd
// columns whose two products with the matrix right of them go in tiles of order `tile` on the
// calling job's threads (run_job_parts): the band does not depend on the threads. Its
// transformations leave the first coordinate alone.
void tiled_band_single(int n, int kd, float* h, float* ab, int ldab, int tile);
constexpr int tiled_single_band = 64;

// The same for the symmetric [[0, K], [K', 0]] of order 2n (K square of order n, v = (v1; v2) of 2n
// values): its eigenvalues are K's singular values, each with both signs. K is reduced to
// bidiagonal form Q' K P (LAPACK ?gebrd, in single precision with Reduction::single_precision,
// scaled as above), whose reflectors are applied to v1 and v2 in double, and the bidiagonal
// matrix's equivalent of order 2n, a tridiagonal matrix of zero diagonal, goes to the QL method with
// v: a quarter of the work of reducing the whole matrix of order 2n.
std::vector<double> cross_eigenvalues_along(DenseMatrix k, std::vector<double>& v,
                                            Reduction reduction = Reduction::double_precision);

// Threads of the BLAS library (OpenBLAS); no effect with a single-threaded BLAS.
void set_blas_threads(int n);

}  // namespace verdane
