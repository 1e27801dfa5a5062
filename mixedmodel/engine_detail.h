// Internal helpers of the engine routines (not for programs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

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

// A long sum in Acc. Float sums are formed blockwise: `block` terms at a time, and the block
// sums are then added pairwise (as the carries of a binary counter), so that the rounding error
// grows with the logarithm of the count instead of the count. Wider accumulators add term by
// term, as written. The order depends only on the sequence of terms.
template <class Acc>
class LongSum {
 public:
  static constexpr bool blockwise = std::is_same_v<Acc, float>;
  static constexpr int block = 64;

  void add(Acc x) {
    if constexpr (blockwise) {
      part_ += x;
      if (++count_ == block) {
        push(part_);
        part_ = 0;
        count_ = 0;
      }
    } else {
      part_ += x;
    }
  }
  // Adds a finished partial sum (of a block of terms summed elsewhere) as one block.
  void add_block(Acc x) {
    if constexpr (blockwise) {
      push(x);
    } else {
      part_ += x;
    }
  }
  Acc value() const {
    if constexpr (blockwise) {
      Acc v = 0;
      bool any = false;
      for (int l = 0; l < levels_; ++l)
        if ((blocks_ >> l) & 1u) {
          v = any ? static_cast<Acc>(level_[l] + v) : level_[l];
          any = true;
        }
      return any ? static_cast<Acc>(v + part_) : part_;
    } else {
      return part_;
    }
  }

 private:
  void push(Acc x) {
    int l = 0;
    std::uint64_t c = blocks_;
    while (c & 1u) {
      x = static_cast<Acc>(level_[l] + x);
      c >>= 1;
      ++l;
    }
    level_[l] = x;
    ++blocks_;
    levels_ = std::max(levels_, l + 1);
  }

  Acc part_ = 0;
  int count_ = 0;
  std::uint64_t blocks_ = 0;
  int levels_ = 0;
  Acc level_[64] = {};
};

// Adds the partial sums in order: pairwise for float, in sequence for wider accumulators.
template <class Acc>
Acc sum_partials(const std::vector<Acc>& parts) {
  LongSum<Acc> sum;
  for (Acc x : parts) sum.add_block(x);
  return sum.value();
}

// sum over j < n of (Real)(a[j] b[j]) in Acc; float sums eight lanes at a time in blocks of 256
// products, the block sums then pairwise.
template <class Acc, class Real>
Acc product_sum(const Real* a, const Real* b, int n) {
  if constexpr (std::is_same_v<Acc, float>) {
    LongSum<float> sum;
    int j = 0;
    while (j < n) {
      const int end = std::min(n, j + 256);
      float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (; j + 8 <= end; j += 8)
        for (int l = 0; l < 8; ++l) lane[l] += static_cast<float>(a[j + l] * b[j + l]);
      float rest = 0;
      for (; j < end; ++j) rest += static_cast<float>(a[j] * b[j]);
      sum.add_block(((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7])) + rest);
    }
    return sum.value();
  } else {
    Acc sum = 0;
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

// u_k' row = sum over the entries (o, a) of column k of row[o] a, summed in Acc.
template <class Acc, class Real>
Real column_dot(const SparseDesign& d, int k, const IndexVector<Real>& row) {
  Acc sum = 0;
  for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)])
    sum += static_cast<Real>(row[e.obs] * static_cast<Real>(e.coef));
  return static_cast<Real>(sum);
}

// row . v over elements 1..n, products in Real, sum in Acc (float sums blockwise).
template <class Acc, class Real>
Real row_dot(const IndexVector<Real>& row, const IndexVector<Real>& v, int n) {
  const Real* r = row.data() + (1 - row.lo());
  const Real* x = v.data() + (1 - v.lo());
  return static_cast<Real>(product_sum<Acc>(r, x, n));
}

[[noreturn]] void unequal_ranges(const char* routine);

}  // namespace verdane::detail
