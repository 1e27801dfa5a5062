// Internal helpers of the engine routines (not for programs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "mixedmodel/engine.h"

namespace verdane::detail {

// The buffers behind ScratchHolder: each grows to the largest size asked for and keeps its
// contents (callers write before they read).
struct EngineScratch {
  std::vector<double> minv, factor, inverse_factor;  // the column-space Q builder
  std::vector<unsigned char> rows;                   // rows on their way to a scratch file
  template <class T>
  static T* take(std::vector<T>& buffer, std::size_t count) {
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
  }
  template <class T>
  T* row_buffer(std::size_t count) {
    return reinterpret_cast<T*>(take(rows, count * sizeof(T)));
  }
};

// Calls body.template operator()<Acc>() with the accumulator of the precision; an engine whose
// storage is wider than float never sums in less than its storage type.
template <class Real, class Body>
decltype(auto) with_accumulator(Precision precision, Body&& body) {
  using Single = std::conditional_t<(sizeof(Real) > sizeof(float)), Real, float>;
  using Dual = std::conditional_t<(sizeof(Real) > sizeof(double)), Real, double>;
  switch (precision) {
    case Precision::single: return body.template operator()<Single>();
    case Precision::extended: return body.template operator()<long double>();
    case Precision::dual: break;
  }
  return body.template operator()<Dual>();
}

// A long sum in Acc. A float sum is carried in a double accumulator inside the routine and
// rounded to float once at the end, so that its error no longer grows with the number of terms
// (and cancelling terms, such as a row of Q against a trait, lose nothing on the way); wider
// accumulators add term by term, as written. The order depends only on the sequence of terms.
template <class Acc>
class LongSum {
 public:
  using Carry = std::conditional_t<std::is_same_v<Acc, float>, double, Acc>;
  void add(Acc x) { sum_ += static_cast<Carry>(x); }
  // Adds a partial sum formed elsewhere (see product_sum).
  void add_partial(Carry x) { sum_ += x; }
  Acc value() const { return static_cast<Acc>(sum_); }
  Carry carried() const { return sum_; }

 private:
  Carry sum_ = 0;
};

// Adds the partial sums in order.
template <class Acc>
Acc sum_partials(const std::vector<typename LongSum<Acc>::Carry>& parts) {
  LongSum<Acc> sum;
  for (auto x : parts) sum.add_partial(x);
  return sum.value();
}

// sum over j < n of (Real)(a[j] b[j]), carried as LongSum<Acc> carries it (a float sum in
// double, four lanes at a time).
template <class Acc, class Real>
typename LongSum<Acc>::Carry product_sum(const Real* a, const Real* b, int n) {
  using Carry = typename LongSum<Acc>::Carry;
  if constexpr (std::is_same_v<Acc, float>) {
    double lane[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= n; j += 4)
      for (int l = 0; l < 4; ++l) lane[l] += static_cast<double>(static_cast<Real>(a[j + l] * b[j + l]));
    double rest = 0;
    for (; j < n; ++j) rest += static_cast<double>(static_cast<Real>(a[j] * b[j]));
    return (lane[0] + lane[2]) + (lane[1] + lane[3]) + rest;
  } else {
    Carry sum = 0;
    for (int j = 0; j < n; ++j) sum += static_cast<Real>(a[j] * b[j]);
    return sum;
  }
}

// Copies the lower triangle of Q[1..n][1..n] (indexed from 1) onto the upper one, tile by tile;
// the tiles of different columns go to the pool's threads.
template <class Real>
void mirror_lower(IndexMatrix<Real>& Q, int n, WorkerPool* pool = nullptr) {
  constexpr int tile = 64;
  const int tiles = (n + tile - 1) / tile;
  auto band = [&](int t) {
    const int ib = 1 + t * tile;
    const int iend = std::min(n, ib + tile - 1);
    for (int jb = 1; jb <= ib; jb += tile) {
      const int jend = std::min(iend, jb + tile - 1);
      for (int i = ib; i <= iend; ++i) {
        const Real* src = Q.row(i);
        const int jmax = std::min(jend, i - 1);
        for (int j = jb; j <= jmax; ++j) Q.row(j)[i - 1] = src[j - 1];
      }
    }
  };
  if (pool == nullptr || tiles < 4) {
    for (int t = 0; t < tiles; ++t) band(t);
    return;
  }
  // Later bands hold more tiles: hand them out from the last.
  pool->run(tiles, [&](int p) { band(tiles - 1 - p); });
}

// Reads the next row of N+1 values of the slot into buf[0..N].
template <class Real>
void read_row(MinqueEngineOf<Real>& eng, int slot, IndexVector<Real>& buf) {
  eng.files.slot(slot).read(buf.data(), static_cast<std::size_t>(eng.N()) + 1);
}

// Reads `count` rows of N+1 values from the slot's position, in pieces of about 4 MB, and calls
// each(i, row) for i = 0..count-1 on the engine's threads (row[0] is element 0 of the row). The
// last row is left in ws.r1, as reading row by row into it would leave it.
template <class Real, class Each>
void each_stored_row(MinqueEngineOf<Real>& eng, int slot, int count, Each&& each) {
  if (count <= 0) return;
  const std::size_t width = static_cast<std::size_t>(eng.N()) + 1;
  const int batch = static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / width));
  Real* rows = eng.scratch.get().template row_buffer<Real>(static_cast<std::size_t>(std::min(batch, count)) * width);
  int c = 0;
  for (int i0 = 0; i0 < count; i0 += batch) {
    c = std::min(batch, count - i0);
    eng.files.slot(slot).read(rows, static_cast<std::size_t>(c) * width);
    eng.pool().for_range(c, 16, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) each(i0 + r, static_cast<const Real*>(rows + static_cast<std::size_t>(r) * width));
    });
  }
  std::copy_n(rows + static_cast<std::size_t>(c - 1) * width, width, eng.ws.r1.data());
}

// u_k' row = sum over the entries (o, a) of column k of row[o] a, summed in Acc.
template <class Acc, class Real>
Real column_dot(const SparseDesign& d, int k, const IndexVector<Real>& row) {
  Acc sum = 0;
  for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)])
    sum += static_cast<Real>(row[e.obs] * static_cast<Real>(e.coef));
  return static_cast<Real>(sum);
}

// row . v over elements 1..n, products in Real, sum in Acc (a float sum carried in double).
template <class Acc, class Real>
Real row_dot(const IndexVector<Real>& row, const IndexVector<Real>& v, int n) {
  const Real* r = row.data() + (1 - row.lo());
  const Real* x = v.data() + (1 - v.lo());
  return static_cast<Real>(product_sum<Acc>(r, x, n));
}

[[noreturn]] void unequal_ranges(const char* routine);

// A column that enters V = t[m] I + sum theta u u' (a design column, or a fixed level of weight 1).
struct QColumn {
  const std::vector<DesignEntry>* entries;
  double theta;
};

// Q := V^-1 of the columns through the Woodbury identity, in double, rounded once to the storage
// type. Returns false, leaving Q alone, when the system in the columns' space is not safely
// positive definite (or, with only_if_cheaper, when the rank-one updates would cost less).
template <class Real>
bool inverse_by_woodbury(MinqueEngineOf<Real>& eng, int n, const std::vector<QColumn>& columns, bool only_if_cheaper);

}  // namespace verdane::detail
