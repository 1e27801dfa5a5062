// Internal helpers of the engine routines (not for programs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "mixedmodel/engine.h"

namespace verdane::detail {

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

// Copies the lower triangle of Q[1..n][1..n] (indexed from 1) onto the upper one, tile by tile.
template <class Real>
void mirror_lower(IndexMatrix<Real>& Q, int n) {
  constexpr int tile = 64;
  for (int ib = 1; ib <= n; ib += tile) {
    const int iend = std::min(n, ib + tile - 1);
    for (int jb = 1; jb <= ib; jb += tile) {
      const int jend = std::min(iend, jb + tile - 1);
      for (int i = ib; i <= iend; ++i) {
        const Real* src = Q.row(i);
        const int jmax = std::min(jend, i - 1);
        for (int j = jb; j <= jmax; ++j) Q.row(j)[i - 1] = src[j - 1];
      }
    }
  }
}

// Reads the next row of N+1 values of the slot into buf[0..N].
template <class Real>
void read_row(MinqueEngineOf<Real>& eng, int slot, IndexVector<Real>& buf) {
  eng.files.slot(slot).read(buf.data(), static_cast<std::size_t>(eng.N()) + 1);
}

// u_k' row = sum over the entries (o, a) of column k of row[o] a, summed in Acc.
template <class Acc, class Real>
Real column_dot(const SparseDesign& d, int k, const IndexVector<Real>& row) {
  Acc sum = 0;
  for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)])
    sum += static_cast<Real>(row[e.obs] * static_cast<Real>(e.coef));
  return static_cast<Real>(sum);
}

// row . v over elements 1..n, products in Real, sum in Acc.
template <class Acc, class Real>
Real row_dot(const IndexVector<Real>& row, const IndexVector<Real>& v, int n) {
  Acc sum = 0;
  const Real* r = row.data() + (1 - row.lo());
  const Real* x = v.data() + (1 - v.lo());
  for (int j = 0; j < n; ++j) sum += static_cast<Real>(r[j] * x[j]);
  return static_cast<Real>(sum);
}

[[noreturn]] void unequal_ranges(const char* routine);

}  // namespace verdane::detail
