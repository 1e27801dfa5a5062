// Q := V^-1 in the space of the columns (the Woodbury identity), for V = t I + Z D Z':
//
//   V^-1 = (1/t) (I - Z M^-1 Z'),   M = t D^-1 + Z'Z   (K x K, K the kept columns),
//
// Z the sparse N x K design of the kept columns (the fixed levels, where they enter, are columns
// of prior 1) and D their priors. Everything is formed in double and rounded to the storage type
// once, at the end:
// 1. M by blocks: its columns are split into a set B whose columns share no observation (so that
//    M_BB is diagonal) and the rest A, chosen greedily, shortest columns first; M_AA is dense,
//    M_BA kept by the nonzeros of its rows.
// 2. M^-1 by the Schur complement S = M_AA - M_AB M_BB^-1 M_BA: a Cholesky factor of S, its
//    inverse, S^-1 = L^-T L^-1, and the blocks of M^-1 from S^-1 and the sparse M_BA.
// 3. Per tile of rows i, G = Z M^-1 for those rows; Q[i][j] = (delta_ij - sum_k G[i][k] z_jk) / t
//    for j <= i, over the few entries of row j of Z; then the lower triangle is mirrored.
// Every element is formed by the same operations in the same order for any number of threads.
// When t or a prior is not positive, or a pivot of M (a diagonal element of M_BB or of the
// Cholesky factor of S) is not safely positive, the routine reports it and leaves Q alone; the
// caller then uses the rank-one updates.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mixedmodel/engine_detail.h"

namespace verdane::detail {
namespace {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VERDANE_WOODBURY_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VERDANE_WOODBURY_CLONES
#endif

// A pivot counts as positive when it keeps more than this share of the scale of its column
// (abs(t / theta) + the column's sum of squares); below it the system is too close to singular
// (or indefinite) for the identity to give Q within float rounding.
constexpr double kPivotShare = 1e-9;
constexpr int kTile = 16;    // rows of Q per tile
constexpr int kSmallestN = 512;  // fewer observations: the updates
constexpr int kChunk = 256;  // columns of Q formed before they are stored

// sum a[j] b[j] over j < n in four lanes (fixed order).
VERDANE_WOODBURY_CLONES double dot(const double* __restrict a, const double* __restrict b, int n) {
  double lane[4] = {0, 0, 0, 0};
  int j = 0;
  for (; j + 4 <= n; j += 4)
    for (int l = 0; l < 4; ++l) lane[l] += a[j + l] * b[j + l];
  double rest = 0;
  for (; j < n; ++j) rest += a[j] * b[j];
  return (lane[0] + lane[2]) + (lane[1] + lane[3]) + rest;
}

// y[j] += s x[j] for j < n.
VERDANE_WOODBURY_CLONES void axpy(double* __restrict y, const double* __restrict x, double s, int n) {
  for (int j = 0; j < n; ++j) y[j] += s * x[j];
}

// acc[ii] = sum over the entries of a row of Z of z * gt[k][ii], for a tile of kTile rows.
VERDANE_WOODBURY_CLONES void tile_products(double* __restrict acc, const double* __restrict gt, const int* k,
                                           const double* z, int entries) {
  for (int ii = 0; ii < kTile; ++ii) acc[ii] = 0;
  for (int e = 0; e < entries; ++e) {
    const double* g = gt + static_cast<std::size_t>(k[e]) * kTile;
    const double ze = z[e];
    for (int ii = 0; ii < kTile; ++ii) acc[ii] += ze * g[ii];
  }
}

// The kept columns as rows of Z: for each observation its (column, coefficient) pairs, columns
// numbered in the A-then-B order of M; repeated entries of a column at one observation merged.
struct RowsOfZ {
  std::vector<int> start;  // [n + 1]
  std::vector<int> col;
  std::vector<double> coef;
};

struct Layout {
  std::vector<int> place;  // place[c] = position of kept column c in M
  int a = 0;               // columns outside the disjoint set come first
};

// Splits the kept columns into A and B (B: no two share an observation).
Layout split_columns(const std::vector<QColumn>& columns, int n) {
  const int K = static_cast<int>(columns.size());
  std::vector<int> order(static_cast<std::size_t>(K));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return columns[static_cast<std::size_t>(x)].entries->size() < columns[static_cast<std::size_t>(y)].entries->size();
  });
  std::vector<char> covered(static_cast<std::size_t>(n) + 1, 0), in_b(static_cast<std::size_t>(K), 0);
  for (int c : order) {
    const auto& entries = *columns[static_cast<std::size_t>(c)].entries;
    bool free = true;
    for (const DesignEntry& e : entries) free = free && !covered[static_cast<std::size_t>(e.obs)];
    if (!free) continue;
    in_b[static_cast<std::size_t>(c)] = 1;
    for (const DesignEntry& e : entries) covered[static_cast<std::size_t>(e.obs)] = 1;
  }
  Layout layout;
  layout.place.assign(static_cast<std::size_t>(K), 0);
  int next = 0;
  for (int c = 0; c < K; ++c)
    if (!in_b[static_cast<std::size_t>(c)]) layout.place[static_cast<std::size_t>(c)] = next++;
  layout.a = next;
  for (int c = 0; c < K; ++c)
    if (in_b[static_cast<std::size_t>(c)]) layout.place[static_cast<std::size_t>(c)] = next++;
  return layout;
}

RowsOfZ rows_of_z(const std::vector<QColumn>& columns, const Layout& layout, int n) {
  RowsOfZ z;
  z.start.assign(static_cast<std::size_t>(n) + 2, 0);
  for (const QColumn& c : columns)
    for (const DesignEntry& e : *c.entries) ++z.start[static_cast<std::size_t>(e.obs) + 1];
  for (int o = 1; o <= n + 1; ++o) z.start[static_cast<std::size_t>(o)] += z.start[static_cast<std::size_t>(o) - 1];
  // start[o] .. start[o + 1] - 1 for observation o (1-based); filled in column order.
  std::vector<int> fill(z.start.begin(), z.start.end() - 1);
  z.col.resize(static_cast<std::size_t>(z.start.back()));
  z.coef.resize(z.col.size());
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (const DesignEntry& e : *columns[c].entries) {
      const int at = fill[static_cast<std::size_t>(e.obs)]++;
      z.col[static_cast<std::size_t>(at)] = layout.place[c];
      z.coef[static_cast<std::size_t>(at)] = static_cast<double>(e.coef);
    }
  // Merge repeated columns within a row; then drop observation 0's empty range (rows 1..n at
  // start[o - 1] .. start[o] - 1 after the shift below).
  std::vector<int> start(static_cast<std::size_t>(n) + 1, 0);
  int out = 0;
  for (int o = 1; o <= n; ++o) {
    const int b = z.start[static_cast<std::size_t>(o)], e = z.start[static_cast<std::size_t>(o) + 1];
    start[static_cast<std::size_t>(o) - 1] = out;
    for (int x = b; x < e; ++x) {
      int y = start[static_cast<std::size_t>(o) - 1];
      while (y < out && z.col[static_cast<std::size_t>(y)] != z.col[static_cast<std::size_t>(x)]) ++y;
      if (y < out) {
        z.coef[static_cast<std::size_t>(y)] += z.coef[static_cast<std::size_t>(x)];
      } else {
        z.col[static_cast<std::size_t>(out)] = z.col[static_cast<std::size_t>(x)];
        z.coef[static_cast<std::size_t>(out)] = z.coef[static_cast<std::size_t>(x)];
        ++out;
      }
    }
  }
  start[static_cast<std::size_t>(n)] = out;
  z.start = std::move(start);
  z.col.resize(static_cast<std::size_t>(out));
  z.coef.resize(static_cast<std::size_t>(out));
  return z;
}

// M^-1 (K x K, row-major, full) of M = t D^-1 + Z'Z into minv; false when a pivot is not safely
// positive. M is formed by its blocks: M_AA dense (lower triangle, in `factor`), M_BB diagonal,
// M_BA by the nonzeros of its rows.
bool inverse_of_m(const std::vector<QColumn>& columns, const Layout& layout, const RowsOfZ& z, int n,
                  double t, WorkerPool& pool, EngineScratch& scratch, double* minv) {
  const int K = static_cast<int>(columns.size()), a = layout.a, b = K - a;
  const std::size_t k = static_cast<std::size_t>(K), A = static_cast<std::size_t>(a);
  double* L = EngineScratch::take(scratch.factor, A * A);
  for (std::size_t i = 0; i < A; ++i) std::fill(L + i * A, L + i * A + i + 1, 0.0);
  // The diagonal t / theta and the scale of every column (abs(t / theta) + u'u).
  std::vector<double> diag(k), scale(k);
  for (int c = 0; c < K; ++c) {
    const std::size_t p = static_cast<std::size_t>(layout.place[static_cast<std::size_t>(c)]);
    diag[p] = t / columns[static_cast<std::size_t>(c)].theta;
    scale[p] = std::fabs(diag[p]);
  }
  // Observation by observation: the A block, the B diagonal and the rows of M_BA (an observation
  // has at most one column of B).
  std::vector<std::vector<int>> nz(static_cast<std::size_t>(b));
  std::vector<std::vector<double>> vals(static_cast<std::size_t>(b));
  std::vector<double> work(A, 0.0);
  std::vector<char> listed(A, 0);
  std::vector<int> owner(static_cast<std::size_t>(n), -1);
  std::vector<std::vector<int>> obs_of(static_cast<std::size_t>(b));
  for (int o = 0; o < n; ++o) {
    const int r0 = z.start[static_cast<std::size_t>(o)], r1 = z.start[static_cast<std::size_t>(o) + 1];
    for (int x = r0; x < r1; ++x) {
      const int cx = z.col[static_cast<std::size_t>(x)];
      const double zx = z.coef[static_cast<std::size_t>(x)];
      scale[static_cast<std::size_t>(cx)] += zx * zx;
      if (cx >= a) {
        diag[static_cast<std::size_t>(cx)] += zx * zx;
        owner[static_cast<std::size_t>(o)] = x;
        obs_of[static_cast<std::size_t>(cx - a)].push_back(o);
        continue;
      }
      for (int y = r0; y < r1; ++y) {
        const int cy = z.col[static_cast<std::size_t>(y)];
        if (cy <= cx) L[static_cast<std::size_t>(cx) * A + static_cast<std::size_t>(cy)] += zx * z.coef[static_cast<std::size_t>(y)];
      }
    }
  }
  for (int i = 0; i < a; ++i) L[static_cast<std::size_t>(i) * A + static_cast<std::size_t>(i)] += diag[static_cast<std::size_t>(i)];
  std::vector<double> delta(static_cast<std::size_t>(b));
  for (int q = 0; q < b; ++q) {
    const std::size_t p = static_cast<std::size_t>(a + q);
    delta[static_cast<std::size_t>(q)] = diag[p];
    if (!(diag[p] > kPivotShare * scale[p])) return false;
    std::vector<int>& cols = nz[static_cast<std::size_t>(q)];
    for (int o : obs_of[static_cast<std::size_t>(q)]) {
      const int xq = owner[static_cast<std::size_t>(o)];
      const double zq = z.coef[static_cast<std::size_t>(xq)];
      for (int y = z.start[static_cast<std::size_t>(o)]; y < z.start[static_cast<std::size_t>(o) + 1]; ++y) {
        const int cy = z.col[static_cast<std::size_t>(y)];
        if (cy >= a) continue;
        if (!listed[static_cast<std::size_t>(cy)]) {
          listed[static_cast<std::size_t>(cy)] = 1;
          cols.push_back(cy);
        }
        work[static_cast<std::size_t>(cy)] += zq * z.coef[static_cast<std::size_t>(y)];
      }
    }
    std::sort(cols.begin(), cols.end());
    std::vector<double>& v = vals[static_cast<std::size_t>(q)];
    for (int x : cols) {
      v.push_back(work[static_cast<std::size_t>(x)]);
      work[static_cast<std::size_t>(x)] = 0.0;
      listed[static_cast<std::size_t>(x)] = 0;
    }
  }
  // S = M_AA - M_AB M_BB^-1 M_BA, its Cholesky factor L (lower, in place).
  for (int q = 0; q < b; ++q) {
    const std::vector<int>& cols = nz[static_cast<std::size_t>(q)];
    const std::vector<double>& v = vals[static_cast<std::size_t>(q)];
    const double d = delta[static_cast<std::size_t>(q)];
    for (std::size_t x = 0; x < cols.size(); ++x)
      for (std::size_t y = 0; y <= x; ++y)
        L[static_cast<std::size_t>(cols[x]) * A + static_cast<std::size_t>(cols[y])] -= v[x] * (v[y] / d);
  }
  for (std::size_t i = 0; i < A; ++i) {
    double* li = L + i * A;
    for (std::size_t j = 0; j < i; ++j) {
      const double* lj = L + j * A;
      li[j] = (li[j] - dot(li, lj, static_cast<int>(j))) / lj[j];
    }
    const double pivot = li[i] - dot(li, li, static_cast<int>(i));
    if (!(pivot > kPivotShare * scale[i])) return false;
    li[i] = std::sqrt(pivot);
  }
  // WT = (L^-1)' (upper): row j of WT is column j of L^-1, each by its own forward substitution.
  double* WT = EngineScratch::take(scratch.inverse_factor, A * A);
  pool.run(a, [&](int part) {
    const std::size_t j = static_cast<std::size_t>(part);
    double* wj = WT + j * A;
    wj[j] = 1.0 / L[j * A + j];
    for (std::size_t i = j + 1; i < A; ++i) wj[i] = -dot(L + i * A + j, wj + j, static_cast<int>(i - j)) / L[i * A + i];
  });
  // S^-1 = L^-T L^-1 into the A block of M^-1: element (i, j) = sum over l >= max(i, j) of
  // WT[i][l] WT[j][l].
  pool.run(a, [&](int part) {
    const std::size_t i = static_cast<std::size_t>(part);
    for (std::size_t j = 0; j <= i; ++j) minv[i * k + j] = dot(WT + i * A + i, WT + j * A + i, static_cast<int>(A - i));
  });
  for (std::size_t i = 0; i < A; ++i)
    for (std::size_t j = 0; j < i; ++j) minv[j * k + i] = minv[i * k + j];
  // M^-1_BA = -M_BB^-1 M_BA S^-1 (row a + q from the nonzeros of row q of M_BA), M^-1_AB its
  // transpose, and M^-1_BB = M_BB^-1 - M_BB^-1 M_BA M^-1_AB.
  pool.for_range(b, 16, [&](int begin, int end) {
    for (int q = begin; q < end; ++q) {
      const std::vector<int>& cols = nz[static_cast<std::size_t>(q)];
      const std::vector<double>& v = vals[static_cast<std::size_t>(q)];
      const double d = delta[static_cast<std::size_t>(q)];
      double* row = minv + static_cast<std::size_t>(a + q) * k;
      std::fill(row, row + A, 0.0);
      for (std::size_t x = 0; x < cols.size(); ++x) axpy(row, minv + static_cast<std::size_t>(cols[x]) * k, -v[x] / d, a);
    }
  });
  for (int q = 0; q < b; ++q)
    for (std::size_t i = 0; i < A; ++i) minv[i * k + static_cast<std::size_t>(a + q)] = minv[static_cast<std::size_t>(a + q) * k + i];
  pool.for_range(b, 16, [&](int begin, int end) {
    for (int q = begin; q < end; ++q) {
      const std::vector<int>& cols = nz[static_cast<std::size_t>(q)];
      const std::vector<double>& v = vals[static_cast<std::size_t>(q)];
      const double d = delta[static_cast<std::size_t>(q)];
      double* row = minv + static_cast<std::size_t>(a + q) * k + A;
      std::fill(row, row + b, 0.0);
      row[q] = 1.0 / d;
      for (std::size_t x = 0; x < cols.size(); ++x)
        axpy(row, minv + static_cast<std::size_t>(cols[x]) * k + A, -v[x] / d, b);
    }
  });
  return true;
}

}  // namespace

template <class Real>
bool inverse_by_woodbury(MinqueEngineOf<Real>& eng, int n, const std::vector<QColumn>& columns, bool only_if_cheaper) {
  const double t = static_cast<double>(eng.t[eng.m]);
  // Only a positive definite V (positive priors and residual): with a negative prior the
  // updates' own result is kept, whatever the conditioning of the identity would be.
  if (!(std::isfinite(t) && t > 0.0)) return false;
  for (const QColumn& c : columns)
    if (!(std::isfinite(c.theta) && c.theta > 0.0)) return false;
  const Layout layout = split_columns(columns, n);
  if (only_if_cheaper) {
    // Small problems keep the updates (they cost little there, and their results are the ones
    // the small reference cases of the programs were checked with).
    if (n < kSmallestN) return false;
    // Multiply-adds, roughly: the dense part of M^-1, G and Q against the rank-one updates.
    double entries = 0;
    for (const QColumn& c : columns) entries += static_cast<double>(c.entries->size());
    const double K = static_cast<double>(columns.size()), N = static_cast<double>(n), a = layout.a;
    const double per_row = n > 0 ? entries / N : 0.0;
    const double woodbury = a * a * a + K * K + N * K * per_row + N * N * per_row / 2;
    if (woodbury >= K * N * N / 2) return false;
  }
  const RowsOfZ z = rows_of_z(columns, layout, n);
  WorkerPool& pool = eng.pool();
  const int K = static_cast<int>(columns.size());
  const std::size_t k = static_cast<std::size_t>(K);
  EngineScratch& scratch = eng.scratch.get();
  double* minv = EngineScratch::take(scratch.minv, k * k);
  if (!inverse_of_m(columns, layout, z, n, t, pool, scratch, minv)) return false;
  const double inv_t = 1.0 / t;
  IndexMatrix<Real>& Q = eng.ws.Q;
  const int tiles = (n + kTile - 1) / kTile;
  // Later tiles hold more of the lower triangle: hand them out from the last.
  pool.run(tiles, [&](int part) {
    const int i0 = (tiles - 1 - part) * kTile;
    const int rows = std::min(kTile, n - i0);
    // GT[c][ii] = G[i0 + ii][c] = sum over the entries of row i0 + ii of z M^-1[col][c].
    std::vector<double> gt(k * kTile, 0.0), g(k);
    for (int ii = 0; ii < rows; ++ii) {
      std::fill(g.begin(), g.end(), 0.0);
      const int o = i0 + ii;
      for (int x = z.start[static_cast<std::size_t>(o)]; x < z.start[static_cast<std::size_t>(o) + 1]; ++x)
        axpy(g.data(), minv + static_cast<std::size_t>(z.col[static_cast<std::size_t>(x)]) * k,
             z.coef[static_cast<std::size_t>(x)], K);
      for (std::size_t c = 0; c < k; ++c) gt[c * kTile + static_cast<std::size_t>(ii)] = g[c];
    }
    Real out[kTile][kChunk];
    double acc[kTile];
    const int last = i0 + rows;  // columns 0 .. last - 1 reach the tile's lower triangle
    for (int j0 = 0; j0 < last; j0 += kChunk) {
      const int j1 = std::min(last, j0 + kChunk);
      for (int j = j0; j < j1; ++j) {
        const int b = z.start[static_cast<std::size_t>(j)];
        tile_products(acc, gt.data(), z.col.data() + b, z.coef.data() + b, z.start[static_cast<std::size_t>(j) + 1] - b);
        for (int ii = 0; ii < rows; ++ii)
          out[ii][j - j0] = static_cast<Real>(((i0 + ii == j ? 1.0 : 0.0) - acc[ii]) * inv_t);
      }
      for (int ii = 0; ii < rows; ++ii) {
        const int end = std::min(j1, i0 + ii + 1);
        if (end > j0) std::copy(out[ii], out[ii] + (end - j0), Q.row(i0 + ii + 1) + j0);
      }
    }
  });
  mirror_lower(Q, n, &pool);
  return true;
}

template bool inverse_by_woodbury(MinqueEngineOf<float>&, int, const std::vector<QColumn>&, bool);
template bool inverse_by_woodbury(MinqueEngineOf<double>&, int, const std::vector<QColumn>&, bool);

}  // namespace verdane::detail
