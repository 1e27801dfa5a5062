#include "mixedmodel/dense.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "mixedmodel/threads.h"
#include "platform/fail.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda, const double* b,
             const int* ldb, int* info, std::size_t uplo_len);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t ta_len, std::size_t tb_len);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t uplo_len, std::size_t trans_len);
void dsyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
             const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc,
             std::size_t uplo_len, std::size_t trans_len);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc,
            std::size_t side_len, std::size_t uplo_len);
void dpstrf_(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank, const double* tol,
             double* work, int* info, std::size_t uplo_len);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len, std::size_t diag_len);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t trans_len);
void dlarfg_(const int* n, double* alpha, double* x, const int* incx, double* tau);
void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda, const double* x,
            const int* incx, const double* beta, double* y, const int* incy, std::size_t uplo_len);
void dsyr2_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, const double* y,
            const int* incy, double* a, const int* lda, std::size_t uplo_len);
void dsytrd_sy2sb_(const char* uplo, const int* n, const int* kd, double* a, const int* lda, double* ab,
                   const int* ldab, double* tau, double* work, const int* lwork, int* info, std::size_t uplo_len);
void dsytrd_sb2st_(const char* stage1, const char* vect, const char* uplo, const int* n, const int* kd, double* ab,
                   const int* ldab, double* d, double* e, double* hous, const int* lhous, double* work,
                   const int* lwork, int* info, std::size_t stage1_len, std::size_t vect_len, std::size_t uplo_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
void ssytrd_sy2sb_(const char* uplo, const int* n, const int* kd, float* a, const int* lda, float* ab,
                   const int* ldab, float* tau, float* work, const int* lwork, int* info, std::size_t uplo_len);
void ssytrd_sb2st_(const char* stage1, const char* vect, const char* uplo, const int* n, const int* kd, float* ab,
                   const int* ldab, float* d, float* e, float* hous, const int* lhous, float* work,
                   const int* lwork, int* info, std::size_t stage1_len, std::size_t vect_len, std::size_t uplo_len);
void ssytrd_(const char* uplo, const int* n, float* a, const int* lda, float* d, float* e, float* tau, float* work,
             const int* lwork, int* info, std::size_t uplo_len);
void dgebrd_(const int* m, const int* n, double* a, const int* lda, double* d, double* e, double* tauq, double* taup,
             double* work, const int* lwork, int* info);
void sgebrd_(const int* m, const int* n, float* a, const int* lda, float* d, float* e, float* tauq, float* taup,
             float* work, const int* lwork, int* info);
void sgeqrf_(const int* m, const int* n, float* a, const int* lda, float* tau, float* work, const int* lwork,
             int* info);
void slarft_(const char* direct, const char* storev, const int* n, const int* k, const float* v, const int* ldv,
             const float* tau, float* t, const int* ldt, std::size_t direct_len, std::size_t storev_len);
void sgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const float* alpha,
            const float* a, const int* lda, const float* b, const int* ldb, const float* beta, float* c,
            const int* ldc, std::size_t ta_len, std::size_t tb_len);
void ssymm_(const char* side, const char* uplo, const int* m, const int* n, const float* alpha, const float* a,
            const int* lda, const float* b, const int* ldb, const float* beta, float* c, const int* ldc,
            std::size_t side_len, std::size_t uplo_len);
void ssyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const float* alpha, const float* a,
             const int* lda, const float* b, const int* ldb, const float* beta, float* c, const int* ldc,
             std::size_t uplo_len, std::size_t trans_len);
void strmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const float* alpha, const float* a, const int* lda, float* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
// OpenBLAS only; absent from the reference BLAS.
void openblas_set_num_threads(int n) __attribute__((weak));
}

namespace verdane {

std::vector<double> zeros(std::size_t n) {
  constexpr std::size_t large = std::size_t{16} << 20, piece = std::size_t{1} << 20;  // doubles
  if (n >= large && job_threads() > 1) {
    // The block the heap gives for n values, touched by pieces and given back: the vector below
    // takes the same block, its pages now in memory.
    if (void* block = std::malloc(n * sizeof(double))) {
      double* values = static_cast<double*>(block);
      run_job_parts(static_cast<int>((n + piece - 1) / piece), [&](int k) {
        const std::size_t first = static_cast<std::size_t>(k) * piece;
        std::memset(values + first, 0, sizeof(double) * std::min(piece, n - first));
      });
      std::free(block);
    }
  }
  return std::vector<double>(n, 0.0);
}

namespace {
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The tiles of order `tile` of an order n from `first` on.
int tiles_from(int first, int n, int tile) { return first >= n ? 0 : (n - first + tile - 1) / tile; }

// The band of the first stage of the two-stage reduction, in LAPACK's lower band storage.
template <class T>
struct BandOf {
  int band = 0, ldab = 1;
  std::vector<T> ab;
};

// The first stage of the two-stage reduction of the symmetric matrix h (lower triangle, order n;
// overwritten) to tridiagonal form: to a band of width `width` by blocked reflectors (LAPACK
// ?sytrd_sy2sb).
template <class T, class ToBand>
BandOf<T> band_stage(int n, int width, T* h, ToBand to_band) {
  const std::size_t sn = static_cast<std::size_t>(n);
  const char lower = 'L';
  int info = 0;
  std::vector<T> tau(std::max<std::size_t>(sn, 1));
  BandOf<T> b;
  b.band = std::max(1, std::min(width, n - 1));
  b.ldab = b.band + 1;
  b.ab.resize(static_cast<std::size_t>(b.ldab) * sn);
  int lwork = -1;
  T work_query = 0;
  to_band(&lower, &n, &b.band, h, &n, b.ab.data(), &b.ldab, tau.data(), &work_query, &lwork, &info, 1);
  if (info != 0) fail("Internal error: band reduction called with an invalid argument.");
  lwork = std::max(1, static_cast<int>(work_query));
  std::vector<T> work(static_cast<std::size_t>(lwork));
  to_band(&lower, &n, &b.band, h, &n, b.ab.data(), &b.ldab, tau.data(), work.data(), &lwork, &info, 1);
  if (info != 0) fail("Internal error: band reduction called with an invalid argument.");
  return b;
}

// Its second stage: the band (overwritten) to tridiagonal form (d, e) by bulge chasing
// (LAPACK ?sytrd_sb2st), on one thread.
template <class T, class ToTridiagonal>
void tridiagonal_stage(int n, BandOf<T>& b, T* d, T* e, ToTridiagonal to_tridiagonal) {
  const char lower = 'L', plain = 'N', from_band = 'Y';
  int info = 0, lwork = -1, lhous = -1;
  T work_query = 0, hous_query = 0;
  to_tridiagonal(&from_band, &plain, &lower, &n, &b.band, b.ab.data(), &b.ldab, d, e, &hous_query, &lhous, &work_query,
                 &lwork, &info, 1, 1, 1);
  if (info != 0) fail("Internal error: tridiagonal reduction called with an invalid argument.");
  lhous = std::max(1, static_cast<int>(hous_query));
  lwork = std::max(1, static_cast<int>(work_query));
  std::vector<T> hous(static_cast<std::size_t>(lhous));
  std::vector<T> work(static_cast<std::size_t>(lwork), T(0));
  to_tridiagonal(&from_band, &plain, &lower, &n, &b.band, b.ab.data(), &b.ldab, d, e, hous.data(), &lhous, work.data(),
                 &lwork, &info, 1, 1, 1);
  if (info != 0) fail("Internal error: tridiagonal reduction called with an invalid argument.");
}

// The matrix products of the routines written once for both precisions.
void gemm(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
          const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
          const int* ldc) {
  dgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}
void gemm(const char* ta, const char* tb, const int* m, const int* n, const int* k, const float* alpha,
          const float* a, const int* lda, const float* b, const int* ldb, const float* beta, float* c,
          const int* ldc) {
  sgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}
void symm(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
          const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc) {
  dsymm_(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}
void symm(const char* side, const char* uplo, const int* m, const int* n, const float* alpha, const float* a,
          const int* lda, const float* b, const int* ldb, const float* beta, float* c, const int* ldc) {
  ssymm_(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}
void syr2k(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
           const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc) {
  dsyr2k_(uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}
void syr2k(const char* uplo, const char* trans, const int* n, const int* k, const float* alpha, const float* a,
           const int* lda, const float* b, const int* ldb, const float* beta, float* c, const int* ldc) {
  ssyr2k_(uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
}

// X = A V for a symmetric A of order n (lower triangle read, leading dimension lda) and V of n x k
// (leading dimension n; X the same), by row tiles of order `tile` side by side on the calling job's
// threads, each tile summed over the column tiles in order: the result does not depend on the threads.
template <class T>
void tiled_lower_times(int n, int k, const T* a, int lda, const T* v, T* x, int tile) {
  const char left = 'L', lower = 'L', plain = 'N', transposed = 'T';
  const T one = 1, zero = 0;
  const std::size_t ld = static_cast<std::size_t>(lda);
  auto entry = [&](int i, int j) { return a + static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld; };
  const int tiles = (n + tile - 1) / tile;
  run_job_parts(tiles, [&](int ti) {
    const int r0 = ti * tile, rows = std::min(tile, n - r0);
    T* xi = x + r0;
    for (int tj = 0; tj < tiles; ++tj) {
      const int c0 = tj * tile, cols = std::min(tile, n - c0);
      const T beta = tj == 0 ? zero : one;
      const T* vj = v + c0;
      if (tj < ti)
        gemm(&plain, &plain, &rows, &k, &cols, &one, entry(r0, c0), &lda, vj, &n, &beta, xi, &n);
      else if (tj == ti)
        symm(&left, &lower, &rows, &k, &one, entry(r0, r0), &lda, vj, &n, &beta, xi, &n);
      else
        gemm(&transposed, &plain, &rows, &k, &cols, &one, entry(c0, r0), &lda, vj, &n, &beta, xi, &n);
    }
  });
}

// The lower triangle of A := beta A + alpha (V X' + X V') for A of order n (leading dimension lda)
// and V, X of n x k (leading dimension n), by tiles of order `tile` of that triangle side by side
// on the calling job's threads.
template <class T>
void tiled_lower_rank_update(int n, int k, T* a, int lda, const T* v, const T* x, T alpha, T beta, int tile) {
  const char lower = 'L', plain = 'N', transposed = 'T';
  const T one = 1;
  const int tiles = (n + tile - 1) / tile;
  std::vector<std::pair<int, int>> update;
  for (int tj = 0; tj < tiles; ++tj)
    for (int ti = tj; ti < tiles; ++ti) update.emplace_back(ti, tj);
  run_job_parts(static_cast<int>(update.size()), [&](int u) {
    const auto [ti, tj] = update[static_cast<std::size_t>(u)];
    const int r0 = ti * tile, c0 = tj * tile, rows = std::min(tile, n - r0), cols = std::min(tile, n - c0);
    T* target = a + static_cast<std::size_t>(r0) + static_cast<std::size_t>(c0) * static_cast<std::size_t>(lda);
    if (r0 == c0) {
      syr2k(&lower, &plain, &rows, &k, &alpha, v + r0, &n, x + r0, &n, &beta, target, &lda);
      return;
    }
    gemm(&plain, &transposed, &rows, &cols, &k, &alpha, v + r0, &n, x + c0, &n, &beta, target, &lda);
    gemm(&plain, &transposed, &rows, &cols, &k, &alpha, x + r0, &n, v + c0, &n, &one, target, &lda);
  });
}

// The first stage of the two-stage reduction in single precision (what ssytrd_sy2sb does), with its
// two products per panel by tiles of order `tile` on the calling job's threads: the symmetric
// matrix h (lower triangle, order n; overwritten) to its band of width kd in ab (LAPACK's lower
// band storage, ab[(i - j) + j ldab] = h(i, j)). For each panel of kd columns: the QR factor of
// its part below the band (sgeqrf, I - V T V' by slarft), X = A22 V T, W = X - V (T' V' X) / 2 and
// A22 := A22 - V W' - W V' on the matrix right of it. Every tile is summed in a fixed order, so
// the band does not depend on the threads; the reflectors leave the first coordinate alone.
}  // namespace

void tiled_band_single(int n, int kd, float* h, float* ab, int ldab, int tile) {
  const std::size_t ld = static_cast<std::size_t>(n);
  auto a = [&](int i, int j) { return h + static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld; };
  auto to_band = [&](int first, int end) {
    for (int j = first; j < end; ++j)
      for (int i = j; i <= std::min(n - 1, j + kd); ++i)
        ab[static_cast<std::size_t>(i - j) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ldab)] = *a(i, j);
  };
  const char left = 'L', upper = 'U', plain = 'N', transposed = 'T', forward = 'F', columns = 'C',
             nonunit = 'N';
  const float one = 1.0f, zero = 0.0f, minus = -1.0f, minus_half = -0.5f;
  std::vector<float> tau(static_cast<std::size_t>(kd)), t(static_cast<std::size_t>(kd) * static_cast<std::size_t>(kd));
  std::vector<float> y(static_cast<std::size_t>(kd) * static_cast<std::size_t>(kd));
  int i = 0;
  for (; i < n - kd; i += kd) {
    // The panel's kd columns below the band (pn rows): pk = min(pn, kd) reflectors, applied to all
    // kd columns.
    const int pn = n - i - kd, pk = std::min(pn, kd), lin = n;
    int info = 0, lwork = -1;
    float query = 0.0f;
    sgeqrf_(&pn, &kd, a(i + kd, i), &lin, tau.data(), &query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<float> work(static_cast<std::size_t>(lwork));
    sgeqrf_(&pn, &kd, a(i + kd, i), &lin, tau.data(), work.data(), &lwork, &info);
    if (info != 0) fail("Internal error: band reduction called with an invalid argument.");
    to_band(i, std::min(n, i + kd));
    slarft_(&forward, &columns, &pn, &pk, a(i + kd, i), &lin, tau.data(), t.data(), &kd, 1, 1);
    // V explicit (unit lower trapezoidal), X = A22 V by tiles, then X T.
    const std::size_t spn = static_cast<std::size_t>(pn);
    std::vector<float> v(spn * static_cast<std::size_t>(pk), 0.0f), x(spn * static_cast<std::size_t>(pk));
    for (int c = 0; c < pk; ++c) {
      float* vc = v.data() + static_cast<std::size_t>(c) * spn;
      vc[c] = 1.0f;
      std::copy(a(i + kd + c + 1, i + c), a(i + kd, i + c) + pn, vc + c + 1);
    }
    const int first = i + kd;
    tiled_lower_times(pn, pk, a(first, first), lin, v.data(), x.data(), tile);
    const char right = 'R';
    strmm_(&right, &upper, &plain, &nonunit, &pn, &pk, &one, t.data(), &kd, x.data(), &pn, 1, 1, 1, 1);
    // W = X - V (T' V' X) / 2 in x.
    sgemm_(&transposed, &plain, &pk, &pk, &pn, &one, v.data(), &pn, x.data(), &pn, &zero, y.data(), &kd, 1, 1);
    strmm_(&left, &upper, &transposed, &nonunit, &pk, &pk, &one, t.data(), &kd, y.data(), &kd, 1, 1, 1, 1);
    sgemm_(&plain, &plain, &pn, &pk, &pk, &minus_half, v.data(), &pn, y.data(), &kd, &one, x.data(), &pn, 1, 1);
    // A22 -= V W' + W V' on the tiles of its lower triangle.
    tiled_lower_rank_update(pn, pk, a(first, first), lin, v.data(), x.data(), minus, one, tile);
  }
  to_band(i, n);
}

void lower_symmetric_times(const DenseMatrix& a, const DenseMatrix& v, DenseMatrix& x, int tile) {
  const int n = a.rows;
  if (a.cols != n || v.rows != n || x.rows != n || x.cols != v.cols || tile < 1)
    fail("Internal error: a symmetric product of unequal sizes.");
  if (n > 0 && v.cols > 0) tiled_lower_times(n, v.cols, a.data.data(), n, v.data.data(), x.data.data(), tile);
}

void lower_rank_update(DenseMatrix& a, const DenseMatrix& v, const DenseMatrix& x, double alpha, double beta, int tile) {
  const int n = a.rows;
  if (a.cols != n || v.rows != n || x.rows != n || x.cols != v.cols || tile < 1)
    fail("Internal error: a rank update of unequal sizes.");
  if (n > 0) tiled_lower_rank_update(n, v.cols, a.data.data(), n, v.data.data(), x.data.data(), alpha, beta, tile);
}

namespace {
// tiled_band_single in the place of ssytrd_sy2sb (lower triangle; tau is not set, as the
// reflectors are not used), with tiles of 256.
void tiled_sy2sb(const char*, const int* n, const int* kd, float* a, const int*, float* ab, const int* ldab, float*,
                 float* work, const int* lwork, int* info, std::size_t) {
  *info = 0;
  if (*lwork == -1) {
    work[0] = 1.0f;
    return;
  }
  tiled_band_single(*n, *kd, a, ab, *ldab, 256);
}

// The same in one stage (LAPACK ?sytrd: blocked reflectors, half of the work in matrix-vector
// products).
template <class T, class Reduce>
void tridiagonal_one_stage(int n, T* h, T* d, T* e, Reduce reduce) {
  const char lower = 'L';
  int info = 0, lwork = -1;
  std::vector<T> tau(std::max(1, n));
  T work_query = 0;
  reduce(&lower, &n, h, &n, d, e, tau.data(), &work_query, &lwork, &info, 1);
  if (info != 0) fail("Internal error: tridiagonal reduction called with an invalid argument.");
  lwork = std::max(1, static_cast<int>(work_query));
  std::vector<T> work(static_cast<std::size_t>(lwork));
  reduce(&lower, &n, h, &n, d, e, tau.data(), work.data(), &lwork, &info, 1);
  if (info != 0) fail("Internal error: tridiagonal reduction called with an invalid argument.");
}

// sqrt(a^2 + b^2), by the plain formula where its squares neither overflow nor underflow (the
// library's hypot, which guards every case, costs several times more in the QL iterations).
double length(double a, double b) {
  const double r = std::sqrt(a * a + b * b);
  return r > 1e-150 && r < 1e150 ? r : std::hypot(a, b);
}

// A power of two near a matrix's largest entry `top`: `down` brings the entries to about 1, clear
// of overflow and underflow in single precision whatever the data's units, and `up` takes what is
// computed from them back.
struct PowerOfTwoScale {
  double down, up;
};
PowerOfTwoScale power_of_two_scale(double top) {
  int exponent = 0;
  std::frexp(top, &exponent);
  exponent = std::clamp(exponent, -1000, 1000);
  return {std::ldexp(1.0, -exponent), std::ldexp(1.0, exponent)};
}

// (d, e) := (ds, es) up, in double.
void widen(const std::vector<float>& ds, const std::vector<float>& es, double up, std::vector<double>& d,
           std::vector<double>& e) {
  for (std::size_t i = 0; i < ds.size(); ++i) {
    d[i] = static_cast<double>(ds[i]) * up;
    e[i] = static_cast<double>(es[i]) * up;
  }
}

// The bidiagonal form B = Q' K P of the square K (order n, overwritten by the reflectors of Q and
// P, LAPACK ?gebrd): diagonal d, superdiagonal e; Q = H(0) ... H(n-1) and P = G(0) ... G(n-2).
template <class T, class Bidiagonal>
void bidiagonal_form(int n, T* k, T* d, T* e, T* tauq, T* taup, Bidiagonal bidiagonal) {
  int info = 0, lwork = -1;
  T query = 0;
  bidiagonal(&n, &n, k, &n, d, e, tauq, taup, &query, &lwork, &info);
  if (info != 0) fail("Internal error: bidiagonal reduction called with an invalid argument.");
  lwork = std::max(1, static_cast<int>(query));
  std::vector<T> work(static_cast<std::size_t>(lwork));
  bidiagonal(&n, &n, k, &n, d, e, tauq, taup, work.data(), &lwork, &info);
  if (info != 0) fail("Internal error: bidiagonal reduction called with an invalid argument.");
}

// v1 := Q' v1 and v2 := P' v2 in double for the reflectors of bidiagonal_form held in k: H(i) =
// I - tauq_i h h' (h zero above i, 1 at i, below it column i of k), G(i) = I - taup_i g g' (g zero
// up to i, 1 at i + 1, beyond it row i of k). Each reflector is applied with tau = 2 / h'h of its
// vector as stored, exactly orthogonal whatever the precision of the storage (rounded to single
// precision, h and the reduction's tau no longer make an orthogonal reflector together).
template <class T>
void apply_bidiagonal_reflectors(int n, const T* k, const T* tauq, const T* taup, std::vector<double>& v1,
                                 std::vector<double>& v2) {
  const std::size_t sn = static_cast<std::size_t>(n);
  // v := (I - tau h h') v for h = (1, element(first + 1), ..., element(n - 1)) from coordinate first.
  auto reflect = [&](std::vector<double>& v, int first, auto element) {
    double hh = 1.0, s = v[at(first)];
    for (int j = first + 1; j < n; ++j) {
      const double h = static_cast<double>(element(j));
      hh += h * h;
      s += h * v[at(j)];
    }
    s *= 2.0 / hh;
    v[at(first)] -= s;
    for (int j = first + 1; j < n; ++j) v[at(j)] -= s * static_cast<double>(element(j));
  };
  for (int i = 0; i < n; ++i)
    if (tauq[i] != T(0)) reflect(v1, i, [&](int j) { return k[at(j) + at(i) * sn]; });
  for (int i = 0; i + 1 < n; ++i)
    if (taup[i] != T(0)) reflect(v2, i + 1, [&](int j) { return k[at(i) + at(j) * sn]; });
}

// The relative rounding of a reduction.
double rounding_of(Reduction reduction) {
  return reduction == Reduction::single_precision ? std::numeric_limits<float>::epsilon()
                                                  : std::numeric_limits<double>::epsilon();
}

// The eigenvalues of the symmetric tridiagonal matrix (d, e) (e[i] between i and i + 1; the last
// is not used), in ascending order, with v replaced by S' v for its eigenvectors S, which are never
// formed: the implicit QL method with Wilkinson's shift, each plane rotation applied to v alone
// (O(n^2) work, against O(n^2) memory and a large constant for S itself). `rounding` is the
// precision of the reduction that made (d, e).
std::vector<double> tridiagonal_eigenvalues_along(std::vector<double> d, std::vector<double> e, std::vector<double>& v,
                                                  double rounding) {
  const int n = static_cast<int>(d.size());
  const std::size_t sn = d.size();
  std::vector<double> values(sn, 0.0);
  if (n == 0) return values;
  // Rotations stop where an off-diagonal entry is below rounding of the matrix's norm in the
  // precision of the reduction (the accuracy of the reduction itself), so that clusters of zero
  // eigenvalues converge too; after a reduction in single precision that saves a fifth of them.
  e[sn - 1] = 0.0;
  double norm = 0.0;
  for (int i = 0; i < n; ++i)
    norm = std::max(norm, std::fabs(d[at(i)]) + std::fabs(e[at(i)]) + (i > 0 ? std::fabs(e[at(i - 1)]) : 0.0));
  const double small = rounding * norm;
  for (int l = 0; l < n; ++l) {
    for (int iteration = 0;; ++iteration) {
      int m = l;
      while (m < n - 1 && std::fabs(e[at(m)]) > small) ++m;
      if (m == l) break;
      if (iteration == 60) fail("The eigen decomposition of a symmetric matrix did not converge.");
      double g = (d[at(l + 1)] - d[at(l)]) / (2.0 * e[at(l)]);
      double r = length(g, 1.0);
      g = d[at(m)] - d[at(l)] + e[at(l)] / (g + std::copysign(r, g));
      double s = 1.0, c = 1.0, p = 0.0;
      bool underflow = false;
      for (int i = m - 1; i >= l; --i) {
        const double f = s * e[at(i)], b = c * e[at(i)];
        r = length(f, g);
        e[at(i + 1)] = r;
        if (r == 0.0) {
          d[at(i + 1)] -= p;
          e[at(m)] = 0.0;
          underflow = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[at(i + 1)] - p;
        r = (d[at(i)] - g) * s + 2.0 * c * b;
        p = s * r;
        d[at(i + 1)] = g + p;
        g = c * r - b;
        const double vi = v[at(i)], vi1 = v[at(i + 1)];
        v[at(i + 1)] = s * vi + c * vi1;
        v[at(i)] = c * vi - s * vi1;
      }
      if (underflow) continue;
      d[at(l)] -= p;
      e[at(l)] = g;
      e[at(m)] = 0.0;
    }
  }
  // Ascending, v along.
  std::vector<int> order(sn);
  for (int k = 0; k < n; ++k) order[at(k)] = k;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return d[at(a)] < d[at(b)]; });
  std::vector<double> moved(sn);
  for (int k = 0; k < n; ++k) {
    values[at(k)] = d[at(order[at(k)])];
    moved[at(k)] = v[at(order[at(k)])];
  }
  v = std::move(moved);
  return values;
}

}  // namespace

namespace {
// pair(i, j) for every i > j of a square matrix of order n from tiled_order on: by blocks of
// columns side by side on the calling job's threads (a block's pairs touch its columns' lower part
// and its rows' upper part only), each in square blocks that stay in the cache.
template <class Pair>
void lower_pairs_by_blocks(int n, const Pair& pair) {
  constexpr int block = 64;
  run_job_parts((n + block - 1) / block, [&](int b) {
    const int j0 = b * block, j1 = std::min(n, j0 + block);
    for (int i0 = j0; i0 < n; i0 += block)
      for (int j = j0; j < j1; ++j)
        for (int i = std::max(i0, j + 1); i < std::min(n, i0 + block); ++i) pair(i, j);
  });
}
}  // namespace

void DenseMatrix::symmetrize() {
  if (rows == cols && rows >= tiled_order) {
    lower_pairs_by_blocks(rows, [this](int i, int j) {
      const double v = 0.5 * ((*this)(i, j) + (*this)(j, i));
      (*this)(i, j) = v;
      (*this)(j, i) = v;
    });
    return;
  }
  for (int j = 0; j < cols; ++j)
    for (int i = j + 1; i < rows; ++i) {
      const double v = 0.5 * ((*this)(i, j) + (*this)(j, i));
      (*this)(i, j) = v;
      (*this)(j, i) = v;
    }
}

LuFactor::LuFactor(DenseMatrix a) : lu_(std::move(a)) {
  const int n = lu_.rows;
  pivots_.assign(static_cast<std::size_t>(std::max(n, 1)), 0);
  int info = 0;
  if (n > 0) dgetrf_(&n, &n, lu_.data.data(), &n, pivots_.data(), &info);
  if (info < 0) fail("Internal error: LU factor called with an invalid argument.");
  ok_ = info == 0;
}

void LuFactor::solve(DenseMatrix& b, bool transpose) const {
  const int n = lu_.rows, nrhs = b.cols;
  if (n == 0 || nrhs == 0) return;
  if (b.rows != n) fail("Internal error: LU solve with a right-hand side of the wrong order.");
  int info = 0;
  const char trans = transpose ? 'T' : 'N';
  dgetrs_(&trans, &n, &nrhs, lu_.data.data(), &n, pivots_.data(), b.data.data(), &n, &info, 1);
  if (info != 0) fail("Internal error: LU solve failed.");
}

void LuFactor::solve(std::vector<double>& b, bool transpose) const {
  const int n = lu_.rows, nrhs = 1;
  if (n == 0) return;
  if (static_cast<int>(b.size()) != n) fail("Internal error: LU solve with a vector of the wrong length.");
  int info = 0;
  const char trans = transpose ? 'T' : 'N';
  dgetrs_(&trans, &n, &nrhs, lu_.data.data(), &n, pivots_.data(), b.data(), &n, &info, 1);
  if (info != 0) fail("Internal error: LU solve failed.");
}

void multiply(const DenseMatrix& a, bool transpose_a, const DenseMatrix& b, bool transpose_b, DenseMatrix& c,
              double alpha, double beta) {
  const int m = transpose_a ? a.cols : a.rows;
  const int k = transpose_a ? a.rows : a.cols;
  const int n = transpose_b ? b.rows : b.cols;
  if ((transpose_b ? b.cols : b.rows) != k || c.rows != m || c.cols != n)
    fail("Internal error: matrix product of unequal sizes.");
  if (m == 0 || n == 0) return;
  if (k == 0) {
    for (double& v : c.data) v *= beta;
    return;
  }
  const char ta = transpose_a ? 'T' : 'N', tb = transpose_b ? 'T' : 'N';
  const int lda = std::max(a.rows, 1), ldb = std::max(b.rows, 1), ldc = std::max(c.rows, 1);
  dgemm_(&ta, &tb, &m, &n, &k, &alpha, a.data.data(), &lda, b.data.data(), &ldb, &beta, c.data.data(), &ldc, 1, 1);
}

void multiply_columns(const DenseMatrix& a, const DenseMatrix& b, int first_b, int count, DenseMatrix& c, int first_c,
                      int depth) {
  if (a.cols != b.rows || c.rows != a.rows || first_b < 0 || first_c < 0 || count < 0 || first_b + count > b.cols ||
      first_c + count > c.cols || depth > b.rows)
    fail("Internal error: matrix product of unequal sizes.");
  const int m = a.rows, k = depth >= 0 ? depth : a.cols, ldb = std::max(b.rows, 1);
  if (m == 0 || count == 0) return;
  double* out = c.column(first_c);
  if (k == 0) {
    std::fill(out, out + static_cast<std::size_t>(m) * static_cast<std::size_t>(count), 0.0);
    return;
  }
  const char plain = 'N';
  const double one = 1.0, zero = 0.0;
  dgemm_(&plain, &plain, &m, &count, &k, &one, a.data.data(), &m, b.column(first_b), &ldb, &zero, out, &m, 1, 1);
}

void add_lower_product_tile(const DenseMatrix& a, int first_a, int first_b, int count, bool pair, double alpha,
                            DenseMatrix& c, int i0, int j0, int size) {
  const int n = a.rows;
  if (c.rows != n || c.cols != n) fail("Internal error: Gram product of unequal sizes.");
  if (i0 >= n) return;
  add_lower_product_tile(a, first_a, first_b, count, pair, alpha,
                         c.data.data() + static_cast<std::size_t>(i0) + static_cast<std::size_t>(j0) * n, n, i0, j0,
                         size);
}

void add_lower_product_tile(const DenseMatrix& a, int first_a, int first_b, int count, bool pair, double alpha,
                            double* out, int ldc, int i0, int j0, int size) {
  const int n = a.rows;
  if (first_a < 0 || first_b < 0 || count < 0 || first_a + count > a.cols || first_b + count > a.cols || j0 < 0 ||
      i0 < j0 || size <= 0)
    fail("Internal error: Gram product of unequal sizes.");
  if (i0 >= n || count == 0 || alpha == 0.0) return;
  const int rows = std::min(size, n - i0), cols = std::min(size, n - j0);
  if (ldc < rows) fail("Internal error: Gram product of unequal sizes.");
  const double one = 1.0;
  const char lower = 'L', plain = 'N', transposed = 'T';
  if (i0 == j0) {
    if (pair)
      dsyr2k_(&lower, &plain, &rows, &count, &alpha, a.column(first_a) + i0, &n, a.column(first_b) + i0, &n, &one,
              out, &ldc, 1, 1);
    else
      dsyrk_(&lower, &plain, &rows, &count, &alpha, a.column(first_a) + i0, &n, &one, out, &ldc, 1, 1);
    return;
  }
  dgemm_(&plain, &transposed, &rows, &cols, &count, &alpha, a.column(first_a) + i0, &n, a.column(first_b) + j0, &n,
         &one, out, &ldc, 1, 1);
  if (pair)
    dgemm_(&plain, &transposed, &rows, &cols, &count, &alpha, a.column(first_b) + i0, &n, a.column(first_a) + j0, &n,
           &one, out, &ldc, 1, 1);
}

LowerTiles::LowerTiles(int order, int tile) : n_(order), tile_(tile) {
  if (order < 0 || tile < 1) fail("Internal error: tiles of an invalid order.");
  count_ = (n_ + tile_ - 1) / tile_;
  column_start_.assign(at(count_) + 1, 0);
  for (int tj = 0; tj < count_; ++tj)
    column_start_[at(tj) + 1] = column_start_[at(tj)] + at(n_ - tj * tile_) * at(extent(tj));
  data_ = zeros(column_start_.back());
}

std::size_t LowerTiles::offset(int ti, int tj) const {
  // The tiles of column tj, ti >= tj, one under the other: tile (ti, tj) starts extent(tj) columns
  // of tile ti's rows after (ti - 1, tj) ends, the rows above it being (ti - tj) tile orders.
  return column_start_[at(tj)] + at(ti - tj) * at(tile_) * at(extent(tj));
}

double LowerTiles::operator()(int i, int j) const {
  if (i < j) std::swap(i, j);
  const int ti = i / tile_, tj = j / tile_;
  return block(ti, tj)[at(i - ti * tile_) + at(j - tj * tile_) * at(extent(ti))];
}

DenseMatrix LowerTiles::dense() const {
  DenseMatrix out(n_, n_);
  for (int tj = 0; tj < count_; ++tj)
    for (int ti = tj; ti < count_; ++ti) {
      const double* t = block(ti, tj);
      const int rows = extent(ti), cols = extent(tj);
      for (int j = 0; j < cols; ++j)
        for (int i = ti == tj ? j : 0; i < rows; ++i) out(ti * tile_ + i, tj * tile_ + j) = t[at(i) + at(j) * at(rows)];
    }
  mirror_lower(out);
  return out;
}

void mirror_lower(DenseMatrix& a) {
  if (a.rows == a.cols && a.rows >= tiled_order) return lower_pairs_by_blocks(a.rows, [&a](int i, int j) { a(j, i) = a(i, j); });
  for (int j = 1; j < a.cols; ++j)
    for (int i = 0; i < j; ++i) a(i, j) = a(j, i);
}

PivotedCholesky pivoted_cholesky(DenseMatrix a, double tolerance) {
  const int n = a.rows;
  if (a.cols != n) fail("Internal error: pivoted Cholesky factor of a matrix that is not square.");
  PivotedCholesky out;
  out.pivot.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) out.pivot[at(i)] = i;
  double top = 0.0;
  for (int i = 0; i < n; ++i) top = std::max(top, a(i, i));
  if (n == 0 || !(top > 0.0)) {
    out.factor = DenseMatrix(n, 0);
    return out;
  }
  if (n >= tiled_order) return tiled_pivoted_cholesky(std::move(a), tolerance, 64, 256);
  const char lower = 'L';
  const double tol = tolerance * top;
  std::vector<int> piv(at(n));
  std::vector<double> work(2 * at(n));
  int rank = 0, info = 0;
  dpstrf_(&lower, &n, a.data.data(), &n, piv.data(), &rank, &tol, work.data(), &info, 1);
  if (info < 0) fail("Internal error: pivoted Cholesky factor called with an invalid argument.");
  out.rank = rank;
  out.factor = DenseMatrix(n, rank);
  for (int k = 0; k < rank; ++k)
    for (int i = k; i < n; ++i) out.factor(i, k) = a(i, k);
  for (int i = 0; i < n; ++i) out.pivot[at(i)] = piv[at(i)] - 1;
  return out;
}

PivotedCholesky tiled_pivoted_cholesky(DenseMatrix a, double tolerance, int panel, int tile_order) {
  const int n = a.rows;
  if (a.cols != n || panel < 1 || tile_order < 1)
    fail("Internal error: pivoted Cholesky factor of a matrix that is not square.");
  PivotedCholesky out;
  out.pivot.assign(at(n), 0);
  for (int i = 0; i < n; ++i) out.pivot[at(i)] = i;
  // The first pivot: the first of the largest diagonal entries.
  int pivot = 0;
  for (int i = 1; i < n; ++i)
    if (a(i, i) > a(pivot, pivot)) pivot = i;
  if (n == 0 || !(a(pivot, pivot) > 0.0)) {
    out.factor = DenseMatrix(n, 0);
    return out;
  }
  const double stop = tolerance * a(pivot, pivot);
  const char lower = 'L', plain = 'N', transposed = 'T';
  const double one = 1.0, minus = -1.0;
  const int step = 1;
  auto entry = [&](int i, int j) { return a.data.data() + at(i) + at(j) * at(n); };
  // Per row of the matrix right of the panel's columns: the sum of squares of its entries in the
  // panel's columns so far, its diagonal entry as of the panel's start, and the diagonal left.
  std::vector<double> sums(at(n)), diagonal(at(n)), left(at(n));
  // The exchanges (j, pivot) in order; the rows of the finished panels' columns are exchanged last.
  std::vector<std::pair<int, int>> exchanges;
  int rank = n;
  for (int k = 0; k < n && rank == n; k += panel) {
    const int jb = std::min(panel, n - k);
    for (int i = k; i < n; ++i) {
      sums[at(i)] = 0.0;
      diagonal[at(i)] = a(i, i);
    }
    for (int j = k; j < k + jb; ++j) {
      if (j > k)
        for (int i = j; i < n; ++i) sums[at(i)] += a(i, j - 1) * a(i, j - 1);
      for (int i = j; i < n; ++i) left[at(i)] = diagonal[at(i)] - sums[at(i)];
      double ajj = a(pivot, pivot);
      if (j > 0) {
        pivot = j;
        for (int i = j + 1; i < n; ++i)
          if (left[at(i)] > left[at(pivot)]) pivot = i;
        ajj = left[at(pivot)];
        if (ajj <= stop || std::isnan(ajj)) {
          rank = j;
          break;
        }
      }
      if (j != pivot) {
        a(pivot, pivot) = a(j, j);
        diagonal[at(pivot)] = diagonal[at(j)];
        for (int c = k; c < j; ++c) std::swap(a(j, c), a(pivot, c));
        std::swap_ranges(entry(pivot + 1, j), entry(0, j + 1), entry(pivot + 1, pivot));
        for (int i = j + 1; i < pivot; ++i) std::swap(a(i, j), a(pivot, i));
        std::swap(sums[at(j)], sums[at(pivot)]);
        std::swap(out.pivot[at(j)], out.pivot[at(pivot)]);
        exchanges.emplace_back(j, pivot);
      }
      ajj = std::sqrt(ajj);
      a(j, j) = ajj;
      if (j < n - 1) {
        const int rows = n - j - 1, cols = j - k;
        if (cols > 0) dgemv_(&plain, &rows, &cols, &minus, entry(j + 1, k), &n, entry(j, k), &n, &one, entry(j + 1, j), &step, 1);
        const double inverse = 1.0 / ajj;
        for (double* x = entry(j + 1, j); x != entry(0, j + 1); ++x) *x *= inverse;
      }
    }
    // The tiles (i, j), j <= i, of the lower triangle right of the panel, by columns.
    const int first = k + jb;
    if (rank < n || first >= n) continue;
    const int tiles = tiles_from(first, n, tile_order);
    std::vector<std::pair<int, int>> update;
    for (int tj = 0; tj < tiles; ++tj)
      for (int ti = tj; ti < tiles; ++ti) update.emplace_back(ti, tj);
    run_job_parts(static_cast<int>(update.size()), [&](int u) {
      const int i0 = first + update[at(u)].first * tile_order, j0 = first + update[at(u)].second * tile_order;
      const int rows = std::min(tile_order, n - i0), cols = std::min(tile_order, n - j0);
      if (i0 == j0)
        dsyrk_(&lower, &plain, &rows, &jb, &minus, entry(i0, k), &n, &one, entry(i0, i0), &n, 1, 1);
      else
        dgemm_(&plain, &transposed, &rows, &cols, &jb, &minus, entry(i0, k), &n, entry(j0, k), &n, &one, entry(i0, j0),
               &n, 1, 1);
    });
  }
  // The factor in a's first columns, each with the exchanges of the rows made after its panel and
  // 0 above the diagonal (no new memory: fresh pages cost more than the exchanges).
  constexpr int width = 64;
  run_job_parts((rank + width - 1) / width, [&](int piece) {
    for (int c = piece * width; c < std::min(rank, (piece + 1) * width); ++c) {
      double* column = entry(0, c);
      std::fill(column, column + c, 0.0);
      const int after = std::min(n, (c / panel + 1) * panel);
      auto e = std::lower_bound(exchanges.begin(), exchanges.end(), std::make_pair(after, 0));
      for (; e != exchanges.end(); ++e) std::swap(column[e->first], column[e->second]);
    }
  });
  out.rank = rank;
  a.cols = rank;
  a.data.resize(at(n) * at(rank));
  out.factor = std::move(a);
  return out;
}

void invert_lower_triangle(DenseMatrix& l) {
  const int n = l.rows;
  if (l.cols != n) fail("Internal error: triangular inverse of a matrix that is not square.");
  if (n == 0) return;
  if (n >= tiled_order) return tiled_invert_lower_triangle(l, 256);
  const char lower = 'L', general = 'N';
  int info = 0;
  dtrtri_(&lower, &general, &n, l.data.data(), &n, &info, 1, 1);
  if (info != 0) fail("Internal error: triangular inverse of a singular matrix.");
}

SymmetricInverse symmetric_inverse(const DenseMatrix& a, double tolerance) {
  const int n = a.rows;
  SymmetricInverse out;
  out.inverse = DenseMatrix(n, n);
  out.scale.assign(static_cast<std::size_t>(n), 0.0);
  if (n == 0) {
    out.null_basis = DenseMatrix(0, 0);
    return out;
  }
  double largest_diagonal = 0.0;
  for (int i = 0; i < n; ++i) largest_diagonal = std::max(largest_diagonal, a(i, i));
  std::vector<int> live;  // rows with a diagonal above the tolerance
  for (int i = 0; i < n; ++i)
    if (a(i, i) > tolerance * largest_diagonal && a(i, i) > 0.0) {
      live.push_back(i);
      out.scale[static_cast<std::size_t>(i)] = 1.0 / std::sqrt(a(i, i));
    }
  const int r = static_cast<int>(live.size());
  std::vector<double> values(static_cast<std::size_t>(std::max(r, 1)), 0.0);
  DenseMatrix vectors(r, r);
  for (int j = 0; j < r; ++j)
    for (int i = 0; i < r; ++i) {
      const int gi = live[static_cast<std::size_t>(i)], gj = live[static_cast<std::size_t>(j)];
      vectors(i, j) = a(gi, gj) * out.scale[static_cast<std::size_t>(gi)] * out.scale[static_cast<std::size_t>(gj)];
    }
  if (r > 0) {
    int info = 0, lwork = -1;
    double query = 0.0;
    const char jobz = 'V', uplo = 'L';
    dsyev_(&jobz, &uplo, &r, vectors.data.data(), &r, values.data(), &query, &lwork, &info, 1, 1);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dsyev_(&jobz, &uplo, &r, vectors.data.data(), &r, values.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) fail("The eigen decomposition of a symmetric matrix did not converge.");
  }
  const double largest = r > 0 ? std::max(values[static_cast<std::size_t>(r - 1)], 0.0) : 0.0;
  std::vector<int> kept, dropped;
  for (int e = 0; e < r; ++e)
    (values[static_cast<std::size_t>(e)] > tolerance * largest && largest > 0.0 ? kept : dropped).push_back(e);
  out.rank = static_cast<int>(kept.size());
  // Inverse of the scaled matrix on the kept directions, scaled back.
  for (int j = 0; j < r; ++j)
    for (int i = 0; i < r; ++i) {
      double sum = 0.0;
      for (int e : kept) sum += vectors(i, e) * vectors(j, e) / values[static_cast<std::size_t>(e)];
      const int gi = live[static_cast<std::size_t>(i)], gj = live[static_cast<std::size_t>(j)];
      out.inverse(gi, gj) = sum * out.scale[static_cast<std::size_t>(gi)] * out.scale[static_cast<std::size_t>(gj)];
    }
  // Null directions: the dropped eigenvectors, and a unit vector for every dead row.
  const int dead = n - r;
  out.null_basis = DenseMatrix(n, static_cast<int>(dropped.size()) + dead);
  int c = 0;
  for (int e : dropped) {
    for (int i = 0; i < r; ++i) out.null_basis(live[static_cast<std::size_t>(i)], c) = vectors(i, e);
    ++c;
  }
  for (int i = 0; i < n; ++i)
    if (out.scale[static_cast<std::size_t>(i)] == 0.0) {
      out.null_basis(i, c++) = 1.0;
      // A dead row's null vector of the matrix itself is the unit vector.
      out.scale[static_cast<std::size_t>(i)] = 1.0;
    }
  return out;
}

// Each step factors a diagonal tile (dpotrf), the tiles below it by a triangular solve (dtrsm), and
// updates the tiles of the lower triangle right of it (dsyrk, dgemm), side by side.
bool tiled_cholesky_lower(DenseMatrix& a, int tile_order) {
  const int n = a.rows;
  if (a.cols != n || tile_order < 1) fail("Internal error: a Cholesky factor of a matrix that is not square.");
  const char lower = 'L', right = 'R', transposed = 'T', plain = 'N', general = 'N';
  const double one = 1.0, minus = -1.0;
  auto at = [&](int i, int j) { return a.data.data() + static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n; };
  for (int k0 = 0; k0 < n; k0 += tile_order) {
    const int kb = std::min(tile_order, n - k0);
    int info = 0;
    dpotrf_(&lower, &kb, at(k0, k0), &n, &info, 1);
    if (info < 0) fail("Internal error: Cholesky factor called with an invalid argument.");
    if (info > 0) return false;
    const int first = k0 + kb, tiles = tiles_from(first, n, tile_order);
    if (tiles == 0) break;
    run_job_parts(tiles, [&](int t) {
      const int i0 = first + t * tile_order, rows = std::min(tile_order, n - i0);
      dtrsm_(&right, &lower, &transposed, &general, &rows, &kb, &one, at(k0, k0), &n, at(i0, k0), &n, 1, 1, 1, 1);
    });
    // The tiles (i, j), j <= i, of the trailing triangle, by columns.
    std::vector<std::pair<int, int>> update;
    for (int tj = 0; tj < tiles; ++tj)
      for (int ti = tj; ti < tiles; ++ti) update.emplace_back(ti, tj);
    run_job_parts(static_cast<int>(update.size()), [&](int u) {
      const int i0 = first + update[static_cast<std::size_t>(u)].first * tile_order;
      const int j0 = first + update[static_cast<std::size_t>(u)].second * tile_order;
      const int rows = std::min(tile_order, n - i0), cols = std::min(tile_order, n - j0);
      if (i0 == j0)
        dsyrk_(&lower, &plain, &rows, &kb, &minus, at(i0, k0), &n, &one, at(i0, i0), &n, 1, 1);
      else
        dgemm_(&plain, &transposed, &rows, &cols, &kb, &minus, at(i0, k0), &n, at(j0, k0), &n, &one, at(i0, j0), &n,
               1, 1);
    });
  }
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < j; ++i) a(i, j) = 0.0;
  return true;
}

// X = a L by row tiles, each only as far as its last column (the lower triangle of L' X reads X
// on and below the diagonal's tiles alone): the row tile of a copied out, its first e columns
// times L's leading triangle of order e, plus the rest of the row times L's rows below it in
// those columns, written back. Then the lower triangle of L' X by column tiles (column tile j
// from row j on: L(j.., j..)' X(j.., j)), each tile side by side.
void tiled_lower_congruence(const DenseMatrix& l, DenseMatrix& a, int tile_order) {
  const int n = a.rows;
  if (l.rows != n || l.cols != n || a.cols != n || tile_order < 1) fail("Internal error: congruence of unequal sizes.");
  mirror_lower(a);
  const char left = 'L', right = 'R', lower = 'L', plain = 'N', transposed = 'T', general = 'N';
  const double one = 1.0;
  const int tiles = tiles_from(0, n, tile_order);
  run_job_parts(tiles, [&](int t) {
    const int i0 = t * tile_order, rows = std::min(tile_order, n - i0), e = i0 + rows, rest = n - e;
    std::vector<double> b(at(rows) * at(n));
    for (int j = 0; j < n; ++j) std::copy(a.column(j) + i0, a.column(j) + e, b.data() + at(j) * at(rows));
    dtrmm_(&right, &lower, &plain, &general, &rows, &e, &one, l.data.data(), &n, b.data(), &rows, 1, 1, 1, 1);
    if (rest > 0)
      dgemm_(&plain, &plain, &rows, &e, &rest, &one, b.data() + at(e) * at(rows), &rows, l.data.data() + at(e), &n,
             &one, b.data(), &rows, 1, 1);
    for (int j = 0; j < e; ++j) std::copy(b.data() + at(j) * at(rows), b.data() + at(j + 1) * at(rows), a.column(j) + i0);
  });
  run_job_parts(tiles, [&](int t) {
    const int j0 = t * tile_order, cols = std::min(tile_order, n - j0), rows = n - j0;
    dtrmm_(&left, &lower, &transposed, &general, &rows, &cols, &one, l.data.data() + static_cast<std::size_t>(j0) * (n + 1), &n,
           a.column(j0) + j0, &n, 1, 1, 1, 1);
  });
  mirror_lower(a);
}

bool cholesky_lower(DenseMatrix& a) {
  const int n = a.rows;
  if (n == 0) return true;
  if (n >= tiled_order) return tiled_cholesky_lower(a, 256);
  int info = 0;
  const char uplo = 'L';
  dpotrf_(&uplo, &n, a.data.data(), &n, &info, 1);
  if (info < 0) fail("Internal error: Cholesky factor called with an invalid argument.");
  if (info > 0) return false;
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < j; ++i) a(i, j) = 0.0;
  return true;
}

// Step by step from the last tile column to the first: the diagonal tile's inverse (dtrtri), then
// each tile below it, X_ij = -(X_ii L_ij + sum_{j<k<i} X_ik L_kj) X_jj from the tile columns right
// of it (already inverted) and a copy of L's tile column, side by side.
void tiled_invert_lower_triangle(DenseMatrix& l, int tile_order) {
  const int n = l.rows;
  if (l.cols != n || tile_order < 1) fail("Internal error: triangular inverse of a matrix that is not square.");
  const char lower = 'L', left = 'L', right = 'R', plain = 'N', general = 'N';
  const double one = 1.0, minus = -1.0;
  auto entry = [&](int i, int j) { return l.data.data() + at(i) + at(j) * at(n); };
  const int tiles = tiles_from(0, n, tile_order);
  std::vector<double> column(at(n) * at(std::min(n, tile_order)));
  for (int tj = tiles - 1; tj >= 0; --tj) {
    const int j0 = tj * tile_order, jb = std::min(tile_order, n - j0), first = j0 + jb, rows = n - first;
    int info = 0;
    dtrtri_(&lower, &general, &jb, entry(j0, j0), &n, &info, 1, 1);
    if (info != 0) fail("Internal error: triangular inverse of a singular matrix.");
    if (rows == 0) continue;
    for (int c = 0; c < jb; ++c) std::copy(entry(first, j0 + c), entry(0, j0 + c + 1), column.data() + at(c) * at(rows));
    run_job_parts(tiles - tj - 1, [&](int t) {
      const int i0 = first + t * tile_order, ib = std::min(tile_order, n - i0);
      double* x = entry(i0, j0);
      dtrmm_(&left, &lower, &plain, &general, &ib, &jb, &one, entry(i0, i0), &n, x, &n, 1, 1, 1, 1);
      const int inner = i0 - first;
      if (inner > 0)
        dgemm_(&plain, &plain, &ib, &jb, &inner, &one, entry(i0, first), &n, column.data(), &rows, &one, x, &n, 1, 1);
      dtrmm_(&right, &lower, &plain, &general, &ib, &jb, &minus, entry(j0, j0), &n, x, &n, 1, 1, 1, 1);
    });
  }
}

// Tile column by tile column from the first: (X'X)_ij = X_ii' X_ij + sum_{k>i} X_ki' X_kj reads the
// tile columns from j on only, so each tile column is made aside, side by side, and then put in
// the place of X's.
void tiled_lower_gram(DenseMatrix& x, int tile_order) {
  const int n = x.rows;
  if (x.cols != n || tile_order < 1) fail("Internal error: triangular products of unequal sizes.");
  const char lower = 'L', left = 'L', plain = 'N', transposed = 'T', general = 'N';
  const double one = 1.0;
  auto entry = [&](int i, int j) { return x.data.data() + at(i) + at(j) * at(n); };
  const int tiles = tiles_from(0, n, tile_order);
  std::vector<double> aside;
  for (int tj = 0; tj < tiles; ++tj) {
    const int j0 = tj * tile_order, jb = std::min(tile_order, n - j0), ld = n - j0;
    aside.assign(at(ld) * at(jb), 0.0);
    run_job_parts(tiles - tj, [&](int t) {
      const int i0 = j0 + t * tile_order, ib = std::min(tile_order, n - i0), after = i0 + ib, rest = n - after;
      double* c = aside.data() + (i0 - j0);
      for (int col = 0; col < jb; ++col)
        std::copy(entry(t == 0 ? i0 + col : i0, j0 + col), entry(i0 + ib, j0 + col),
                  c + at(col) * at(ld) + (t == 0 ? col : 0));
      dtrmm_(&left, &lower, &transposed, &general, &ib, &jb, &one, entry(i0, i0), &n, c, &ld, 1, 1, 1, 1);
      if (rest == 0) return;
      if (t == 0)
        dsyrk_(&lower, &transposed, &jb, &rest, &one, entry(after, j0), &n, &one, c, &ld, 1, 1);
      else
        dgemm_(&transposed, &plain, &ib, &jb, &rest, &one, entry(after, i0), &n, entry(after, j0), &n, &one, c, &ld, 1,
               1);
    });
    for (int col = 0; col < jb; ++col)
      std::copy(aside.data() + at(col) * at(ld) + col, aside.data() + at(col + 1) * at(ld), entry(j0 + col, j0 + col));
  }
}

bool positive_definite_inverse(DenseMatrix& a) {
  const int n = a.rows;
  if (n == 0) return true;
  if (!cholesky_lower(a)) return false;
  if (n >= tiled_order) {
    tiled_invert_lower_triangle(a, 256);
    tiled_lower_gram(a, 256);
    mirror_lower(a);
    return true;
  }
  int info = 0;
  const char uplo = 'L';
  dpotri_(&uplo, &n, a.data.data(), &n, &info, 1);
  if (info != 0) return false;
  mirror_lower(a);
  return true;
}

void lower_congruence(const DenseMatrix& l, DenseMatrix& a) {
  const int n = a.rows;
  if (l.rows != n || l.cols != n || a.cols != n) fail("Internal error: congruence of unequal sizes.");
  if (n == 0) return;
  if (n >= tiled_order) return tiled_lower_congruence(l, a, 256);
  const int itype = 2;
  const char lower = 'L';
  int info = 0;
  dsygst_(&itype, &lower, &n, a.data.data(), &n, l.data.data(), &n, &info, 1);
  if (info != 0) fail("Internal error: congruence called with an invalid argument.");
  mirror_lower(a);
}

void lower_cross_congruence(DenseMatrix& l, DenseMatrix& a) {
  const int n = a.rows, n2 = 2 * n;
  if (a.cols != n || l.rows != n2 || l.cols != n2) fail("Internal error: congruence of unequal sizes.");
  if (n == 0) return;
  const char left = 'L', right = 'R', lower = 'L', plain = 'N', transposed = 'T', general = 'N';
  const double one = 1.0, half = 0.5, zero = 0.0;
  double* l11 = l.data.data();
  double* l21 = l11 + n;
  double* l22 = l11 + n + static_cast<std::size_t>(n) * static_cast<std::size_t>(n2);
  // X = A L11 in A's place; then the (1,1) block, where L11 is no longer needed.
  dtrmm_(&right, &lower, &plain, &general, &n, &n, &one, l11, &n2, a.data.data(), &n, 1, 1, 1, 1);
  dsyr2k_(&lower, &transposed, &n, &n, &half, a.data.data(), &n, l21, &n2, &zero, l11, &n2, 1, 1);
  // L22' X / 2 in the place of L21, and the (2,2) block 0.
  dtrmm_(&left, &lower, &transposed, &general, &n, &n, &half, l22, &n2, a.data.data(), &n, 1, 1, 1, 1);
  for (int j = 0; j < n; ++j) {
    std::copy(a.column(j), a.column(j) + n, l21 + static_cast<std::size_t>(j) * static_cast<std::size_t>(n2));
    std::fill(l22 + static_cast<std::size_t>(j) * static_cast<std::size_t>(n2),
              l22 + static_cast<std::size_t>(j) * static_cast<std::size_t>(n2) + n, 0.0);
  }
  mirror_lower(l);
}

void lower_sandwich(const DenseMatrix& l1, DenseMatrix& a, const DenseMatrix& l2, double alpha) {
  const int n = a.rows;
  if (a.cols != n || l1.rows != n || l1.cols != n || l2.rows != n || l2.cols != n)
    fail("Internal error: triangular products of unequal sizes.");
  if (n == 0) return;
  const char left = 'L', right = 'R', lower = 'L', plain = 'N', transposed = 'T', general = 'N';
  const double one = 1.0;
  dtrmm_(&right, &lower, &plain, &general, &n, &n, &one, l2.data.data(), &n, a.data.data(), &n, 1, 1, 1, 1);
  dtrmm_(&left, &lower, &transposed, &general, &n, &n, &alpha, l1.data.data(), &n, a.data.data(), &n, 1, 1, 1, 1);
}

std::vector<double> symmetric_eigenvalues(const DenseMatrix& a, DenseMatrix* vectors) {
  DenseMatrix copy = a;
  const int n = a.rows;
  std::vector<double> values(static_cast<std::size_t>(n), 0.0);
  if (n == 0) return values;
  int info = 0, lwork = -1;
  double query = 0.0;
  const char uplo = 'L';
  if (vectors == nullptr) {
    const char jobz = 'N';
    dsyev_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), &query, &lwork, &info, 1, 1);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dsyev_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), work.data(), &lwork, &info, 1, 1);
  } else {
    const char jobz = 'V';
    int liwork = -1, iquery = 0;
    dsyevd_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1);
    lwork = std::max(1, static_cast<int>(query));
    liwork = std::max(1, iquery);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    dsyevd_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), work.data(), &lwork, iwork.data(), &liwork, &info,
            1, 1);
    if (info > 0) {
      // The divide-and-conquer step can fail to converge on a spectrum the QL/QR iteration
      // resolves (seen on one BLAS thread with pairs of eigenvalues +-l on a zero diagonal): the
      // slower method on the matrix as given.
      copy = a;
      lwork = -1;
      dsyev_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), &query, &lwork, &info, 1, 1);
      lwork = std::max(1, static_cast<int>(query));
      work.assign(static_cast<std::size_t>(lwork), 0.0);
      dsyev_(&jobz, &uplo, &n, copy.data.data(), &n, values.data(), work.data(), &lwork, &info, 1, 1);
    }
  }
  if (info != 0) fail("The eigen decomposition of a symmetric matrix did not converge.");
  if (vectors != nullptr) *vectors = std::move(copy);
  return values;
}

DenseMatrix moore_penrose_inverse(const DenseMatrix& a, double tolerance) {
  const int n = a.rows;
  DenseMatrix vectors;
  const std::vector<double> values = symmetric_eigenvalues(a, &vectors);
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v));
  DenseMatrix inverse(n, n);
  for (int e = 0; e < n; ++e) {
    const double v = values[static_cast<std::size_t>(e)];
    if (!(std::fabs(v) > tolerance * largest)) continue;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) inverse(i, j) += vectors(i, e) * vectors(j, e) / v;
  }
  return inverse;
}

std::vector<double> symmetric_eigenvalues_along(DenseMatrix a, std::vector<double>& v, Reduction reduction) {
  return band_eigenvalues_along(symmetric_band_along(std::move(a), v, reduction), v);
}

SymmetricBand symmetric_band_along(DenseMatrix a, std::vector<double>& v, Reduction reduction,
                                   const std::function<void(double bytes)>& holding) {
  const int n = a.rows;
  if (static_cast<int>(v.size()) != n || a.cols != n)
    fail("Internal error: a vector of the wrong length for an eigen decomposition.");
  SymmetricBand out;
  out.n_ = n;
  out.reduction_ = reduction;
  if (n == 0) return out;
  const std::size_t sn = static_cast<std::size_t>(n);
  DenseMatrix h = std::move(a);
  const char lower = 'L';
  const int one = 1;

  // A reflector H0 = I - tau w w' with H0 v = beta e1 (LAPACK dlarfg), and H0 A H0 = A - w q' - q w'
  // with p = tau A w, q = p - (tau/2)(w'p) w (no q where tau = 0).
  std::vector<double> w = v, q;
  {
    double beta = v[0], tau = 0.0;
    const int rest = n - 1;
    if (rest > 0) dlarfg_(&n, &beta, w.data() + 1, &one, &tau);
    w[0] = 1.0;
    if (tau != 0.0) {
      q.assign(sn, 0.0);
      const double zero = 0.0;
      dsymv_(&lower, &n, &tau, h.data.data(), &n, w.data(), &one, &zero, q.data(), &one, 1);
      double wq = 0.0;
      for (std::size_t i = 0; i < sn; ++i) wq += w[i] * q[i];
      for (std::size_t i = 0; i < sn; ++i) q[i] -= 0.5 * tau * wq * w[i];
    }
    std::fill(v.begin(), v.end(), 0.0);
    v[0] = beta;
  }
  // Tridiagonal T = Q' (H0 A H0) Q by the two-stage reduction: to a band of width 48 (in double) by
  // blocked reflectors (LAPACK dsytrd_sy2sb; a wider band than LAPACK's own choice of 16 keeps the
  // products larger, and the band's bulge chasing, dsytrd_sb2st, cheap), then the band to
  // tridiagonal form. Every transformation of both stages leaves the first coordinate alone
  // (Q e1 = e1), so Q' (beta e1) = beta e1: the reflectors need not be kept or applied.
  if (reduction == Reduction::double_precision) {
    const double minus = -1.0;
    if (!q.empty()) dsyr2_(&lower, &n, &minus, w.data(), &one, q.data(), &one, h.data.data(), &n, 1);
    BandOf<double> b = band_stage(n, 48, h.data.data(), dsytrd_sy2sb_);
    out.band_ = b.band;
    out.ldab_ = b.ldab;
    out.double_band_ = std::move(b.ab);
    return out;
  }
  // In single precision on H0 A H0 scaled by a power of two near A's largest entry (H0 A H0 has
  // A's norm), so that nothing overflows or underflows whatever the data's units; T is scaled
  // back in double. Single precision halves the memory that the matrix-vector products of the
  // one-stage reduction (LAPACK ssytrd, whose reflectors leave the first coordinate alone too)
  // stream through: below order 2,560 it is faster than the two stages, above them the two stages
  // with a band of 32 (the cheaper products of single precision favour a narrower band), and from
  // tiled_order on with a band of 64: there the first stage, whose every panel reads the matrix
  // right of it twice, is bound by memory, above all beside other tests, and a wider band halves
  // its passes over the matrix, while the bulge chasing of a band of 64 costs about as much as of
  // 32 at these orders.
  auto rounded = [&](int i, int j, double down) {
    double x = h(i, j);
    if (!q.empty()) x -= w[at(i)] * q[at(j)] + q[at(i)] * w[at(j)];
    return static_cast<float>(x * down);
  };
  if (n >= tiled_order) {
    // Rounded into storage of its own by columns on the job's threads (each entry as alone), A let
    // go before the first stage, which works by tiles on those threads.
    const int pieces = (n + 255) / 256;
    std::vector<double> tops(static_cast<std::size_t>(pieces), 0.0);
    run_job_parts(pieces, [&](int k) {
      double top = 0.0;
      for (int j = 256 * k; j < std::min(n, 256 * (k + 1)); ++j)
        for (int i = j; i < n; ++i) top = std::max(top, std::fabs(h(i, j)));
      tops[at(k)] = top;
    });
    const auto [down, up] = power_of_two_scale(*std::max_element(tops.begin(), tops.end()));
    out.up_ = up;
    std::unique_ptr<float[]> single = std::make_unique_for_overwrite<float[]>(sn * sn);
    run_job_parts(pieces, [&](int k) {
      for (int j = 256 * k; j < std::min(n, 256 * (k + 1)); ++j)
        for (int i = j; i < n; ++i) single[at(j) * sn + at(i)] = rounded(i, j, down);
    });
    h = DenseMatrix();
    if (holding) holding(static_cast<double>(sizeof(float)) * static_cast<double>(sn * sn));
    BandOf<float> b = band_stage(n, tiled_single_band, single.get(), tiled_sy2sb);
    out.band_ = b.band;
    out.ldab_ = b.ldab;
    out.single_band_ = std::move(b.ab);
    return out;
  }
  // The update by H0 is made as the lower triangle is rounded to single precision, in the first
  // half of A's own storage: element k (column-major) is read before the single-precision elements
  // written there reach it (bytes 4k on, against 8k).
  double top = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) top = std::max(top, std::fabs(h(i, j)));
  const auto [down, up] = power_of_two_scale(top);
  out.up_ = up;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(h.data.data());
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const float x = rounded(i, j, down);
      std::memcpy(bytes + sizeof(float) * (at(j) * sn + at(i)), &x, sizeof(float));
    }
  float* single = reinterpret_cast<float*>(bytes);
  if (n < 2560) {
    out.ds_.assign(sn, 0.0f);
    out.es_.assign(sn, 0.0f);
    tridiagonal_one_stage(n, single, out.ds_.data(), out.es_.data(), ssytrd_);
    return out;
  }
  BandOf<float> b = band_stage(n, 32, single, ssytrd_sy2sb_);
  out.band_ = b.band;
  out.ldab_ = b.ldab;
  out.single_band_ = std::move(b.ab);
  return out;
}

std::vector<double> band_eigenvalues_along(SymmetricBand band, std::vector<double>& v) {
  const int n = band.n_;
  const std::size_t sn = static_cast<std::size_t>(n);
  if (static_cast<int>(v.size()) != n) fail("Internal error: a vector of the wrong length for an eigen decomposition.");
  if (n == 0) return {};
  std::vector<double> d(sn), e(sn, 0.0);
  if (band.reduction_ == Reduction::double_precision) {
    BandOf<double> b{band.band_, band.ldab_, std::move(band.double_band_)};
    tridiagonal_stage(n, b, d.data(), e.data(), dsytrd_sb2st_);
  } else {
    if (band.band_ > 0) {
      band.ds_.assign(sn, 0.0f);
      band.es_.assign(sn, 0.0f);
      BandOf<float> b{band.band_, band.ldab_, std::move(band.single_band_)};
      tridiagonal_stage(n, b, band.ds_.data(), band.es_.data(), ssytrd_sb2st_);
    }
    widen(band.ds_, band.es_, band.up_, d, e);
  }
  return tridiagonal_eigenvalues_along(std::move(d), std::move(e), v, rounding_of(band.reduction_));
}

std::vector<double> cross_eigenvalues_along(DenseMatrix k, std::vector<double>& v, Reduction reduction) {
  const int n = k.rows;
  const std::size_t sn = static_cast<std::size_t>(n);
  if (static_cast<int>(v.size()) != 2 * n || k.cols != n)
    fail("Internal error: a vector of the wrong length for an eigen decomposition.");
  if (n == 0) return {};
  std::vector<double> v1(v.begin(), v.begin() + n), v2(v.begin() + n, v.end());
  std::vector<double> d(sn), e(sn, 0.0);
  if (reduction == Reduction::double_precision) {
    std::vector<double> tauq(sn), taup(sn);
    bidiagonal_form(n, k.data.data(), d.data(), e.data(), tauq.data(), taup.data(), dgebrd_);
    apply_bidiagonal_reflectors(n, k.data.data(), tauq.data(), taup.data(), v1, v2);
  } else {
    // In single precision on K scaled by a power of two near its largest entry, rounded in the
    // first half of its own storage (element k is read before the single-precision elements
    // written there reach it), B scaled back in double; the reflectors are applied in double.
    double top = 0.0;
    for (double x : k.data) top = std::max(top, std::fabs(x));
    const auto [down, up] = power_of_two_scale(top);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(k.data.data());
    for (std::size_t i = 0; i < k.data.size(); ++i) {
      const float rounded = static_cast<float>(k.data[i] * down);
      std::memcpy(bytes + sizeof(float) * i, &rounded, sizeof(float));
    }
    float* single = reinterpret_cast<float*>(bytes);
    std::vector<float> ds(sn), es(sn, 0.0f), tauq(sn), taup(sn);
    bidiagonal_form(n, single, ds.data(), es.data(), tauq.data(), taup.data(), sgebrd_);
    apply_bidiagonal_reflectors(n, single, tauq.data(), taup.data(), v1, v2);
    widen(ds, es, up, d, e);
  }
  // [[0, B], [B', 0]] in the order y0, x0, y1, x1, ... (x the first half, y the second) is the
  // tridiagonal matrix of zero diagonal and off-diagonal d0, e0, d1, e1, ..., d(n-1).
  const std::size_t s2 = 2 * sn;
  std::vector<double> td(s2, 0.0), te(s2, 0.0);
  for (std::size_t i = 0; i < sn; ++i) {
    te[2 * i] = d[i];
    if (i + 1 < sn) te[2 * i + 1] = e[i];
    v[2 * i] = v2[i];
    v[2 * i + 1] = v1[i];
  }
  return tridiagonal_eigenvalues_along(std::move(td), std::move(te), v, rounding_of(reduction));
}

void set_blas_threads(int n) {
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(std::max(1, n));
}

}  // namespace verdane
