// Index-range arrays: vectors, matrices and 3-D arrays addressed over a range that the caller
// chooses (almost always starting at 1). dvector and dmatrix hold 4-byte floats. The 0-based,
// bounds-checked arrays of the stand-alone tools are in mixedmodel/checked_arrays.h.
//
// Every array owns one contiguous zero-filled block; v[i], m[i][j] and t[i][j][k] address it
// with the caller's index ranges. A failed allocation ends the program through the fatal exit
// with the allocator's own message ("allocation failure 2 in dmatrix()" and so on); a range with
// hi < lo - 1 counts as a failed allocation of that block.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verdane {

// v[lo..hi].
template <class T>
class IndexVector {
 public:
  IndexVector() = default;
  IndexVector(int lo, int hi, std::vector<T> block) : block_(std::move(block)), lo_(lo), hi_(hi) {}

  T& operator[](int i) {
    assert(i >= lo_ && i <= hi_);
    return block_[static_cast<std::size_t>(i - lo_)];
  }
  const T& operator[](int i) const {
    assert(i >= lo_ && i <= hi_);
    return block_[static_cast<std::size_t>(i - lo_)];
  }

  int lo() const { return lo_; }
  int hi() const { return hi_; }
  int size() const { return hi_ - lo_ + 1; }
  bool empty() const { return hi_ < lo_; }
  // The element at index lo (the block itself).
  T* data() { return block_.data(); }
  const T* data() const { return block_.data(); }
  void fill(const T& value) { block_.assign(block_.size(), value); }

 private:
  std::vector<T> block_;
  int lo_ = 1;
  int hi_ = 0;
};

// One row of an IndexMatrix (or one (i, j) line of a 3-D array): r[clo..chi].
template <class T>
class IndexRow {
 public:
  IndexRow(T* first, int clo) : first_(first), clo_(clo) {}
  T& operator[](int j) const { return first_[j - clo_]; }
  // The element at index clo.
  T* data() const { return first_; }

 private:
  T* first_;
  int clo_;
};

// m[rlo..rhi][clo..chi], stored row after row in one block (row stride chi - clo + 1).
template <class T>
class IndexMatrix {
 public:
  IndexMatrix() = default;
  IndexMatrix(int rlo, int rhi, int clo, int chi, std::vector<T> block)
      : block_(std::move(block)), rlo_(rlo), rhi_(rhi), clo_(clo), chi_(chi) {}

  IndexRow<T> operator[](int i) {
    assert(i >= rlo_ && i <= rhi_);
    return IndexRow<T>(row(i), clo_);
  }
  IndexRow<const T> operator[](int i) const {
    assert(i >= rlo_ && i <= rhi_);
    return IndexRow<const T>(row(i), clo_);
  }
  // Pointer to element [i][clo].
  T* row(int i) { return block_.data() + static_cast<std::size_t>(i - rlo_) * stride(); }
  const T* row(int i) const { return block_.data() + static_cast<std::size_t>(i - rlo_) * stride(); }

  int rlo() const { return rlo_; }
  int rhi() const { return rhi_; }
  int clo() const { return clo_; }
  int chi() const { return chi_; }
  int rows() const { return rhi_ - rlo_ + 1; }
  int cols() const { return chi_ - clo_ + 1; }
  std::size_t stride() const { return static_cast<std::size_t>(chi_ - clo_ + 1); }
  bool allocated() const { return !block_.empty() || (rows() == 0 || cols() == 0); }
  T* data() { return block_.data(); }
  const T* data() const { return block_.data(); }
  void fill(const T& value) { block_.assign(block_.size(), value); }
  void release() { std::vector<T>().swap(block_); }

 private:
  std::vector<T> block_;
  int rlo_ = 1, rhi_ = 0, clo_ = 1, chi_ = 0;
};

// Rows rlo..rhi of individual lengths: row i has cells clo .. clo + len[i] (one spare cell).
template <class T>
class RaggedMatrix {
 public:
  RaggedMatrix() = default;
  RaggedMatrix(int rlo, int clo, std::vector<std::size_t> starts, std::vector<T> block)
      : block_(std::move(block)), starts_(std::move(starts)), rlo_(rlo), clo_(clo) {}

  IndexRow<T> operator[](int i) {
    return IndexRow<T>(block_.data() + starts_[static_cast<std::size_t>(i - rlo_)], clo_);
  }
  IndexRow<const T> operator[](int i) const {
    return IndexRow<const T>(block_.data() + starts_[static_cast<std::size_t>(i - rlo_)], clo_);
  }
  // Number of cells of row i (len[i] + 1).
  int cells(int i) const {
    const std::size_t k = static_cast<std::size_t>(i - rlo_);
    return static_cast<int>(starts_[k + 1] - starts_[k]);
  }
  int rlo() const { return rlo_; }
  int rhi() const { return rlo_ + static_cast<int>(starts_.size()) - 2; }

 private:
  std::vector<T> block_;
  std::vector<std::size_t> starts_;  // rows + 1 entries
  int rlo_ = 1, clo_ = 1;
};

// t[rlo..rhi][clo..chi][dlo..dhi] in one block: t[i][j+1] starts ndep elements after t[i][j],
// t[i+1][clo] ncol * ndep elements after t[i][clo].
template <class T>
class Tensor3 {
 public:
  class Plane {
   public:
    Plane(T* first, int clo, int dlo, std::size_t ndep) : first_(first), clo_(clo), dlo_(dlo), ndep_(ndep) {}
    IndexRow<T> operator[](int j) const {
      return IndexRow<T>(first_ + static_cast<std::size_t>(j - clo_) * ndep_, dlo_);
    }

   private:
    T* first_;
    int clo_, dlo_;
    std::size_t ndep_;
  };

  Tensor3() = default;
  Tensor3(int rlo, int rhi, int clo, int chi, int dlo, int dhi, std::vector<T> block)
      : block_(std::move(block)), rlo_(rlo), rhi_(rhi), clo_(clo), chi_(chi), dlo_(dlo), dhi_(dhi) {}

  Plane operator[](int i) {
    return Plane(block_.data() + static_cast<std::size_t>(i - rlo_) * ncol() * ndep(), clo_, dlo_, ndep());
  }
  std::size_t ncol() const { return static_cast<std::size_t>(chi_ - clo_ + 1); }
  std::size_t ndep() const { return static_cast<std::size_t>(dhi_ - dlo_ + 1); }
  T* data() { return block_.data(); }

 private:
  std::vector<T> block_;
  int rlo_ = 1, rhi_ = 0, clo_ = 1, chi_ = 0, dlo_ = 1, dhi_ = 0;
};

using FloatVector = IndexVector<float>;
using IntVector = IndexVector<int>;
using FloatMatrix = IndexMatrix<float>;
using IntMatrix = IndexMatrix<int>;
using RaggedIntMatrix = RaggedMatrix<int>;
using PointerTensor3 = Tensor3<int>;

// Zero-filled float vector v[lo..hi]. Failure: "allocation failure in dvector()".
IndexVector<float> dvector(int lo, int hi);
// Zero-filled int vector v[lo..hi]. Failure: "allocation failure in ivector()".
IndexVector<int> ivector(int lo, int hi);
// Zero-filled float matrix. Failures: "allocation failure 1 in dmatrix()" (row handles),
// "allocation failure 2 in dmatrix()" (a row).
IndexMatrix<float> dmatrix(int rlo, int rhi, int clo, int chi);
// Zero-filled int matrix; failures as dmatrix with "imatrix()".
IndexMatrix<int> imatrix(int rlo, int rhi, int clo, int chi);
// Ragged int rows rlo..rhi, row i with len[i] + 1 zero cells from clo; failures as imatrix.
RaggedMatrix<int> imatrix_rows(int rlo, int rhi, int clo, const IndexVector<int>& len);
// 3-D arrays in one block (zero-filled here although callers may not rely on it).
// Failures "allocation failure 1|2|3 in f3tensor()" / "... in F3Inte()".
Tensor3<float> f3tensor(int rlo, int rhi, int clo, int chi, int dlo, int dhi);
Tensor3<int> F3Inte(int rlo, int rhi, int clo, int chi, int dlo, int dhi);
// Zero-filled int 3-D array; failures "allocation failure 1|2|3 in tmatrix()".
PointerTensor3 tmatrix(int rlo, int rhi, int clo, int chi, int dlo, int dhi);

// Releases a matrix obtained with the same rlo, rhi and clo.
template <class T>
void release_matrix(IndexMatrix<T>& m, int rlo, int rhi, int clo) {
  assert(m.rows() == 0 || (rlo == m.rlo() && rhi == m.rhi() && clo == m.clo()));
  (void)rlo;
  (void)rhi;
  (void)clo;
  m.release();
}

// Removes the n characters that start at s[pos]; a cut that reaches past the end removes the
// rest of the string, and a position outside the string removes nothing.
void delete_chars(std::string& s, int pos, int n);

}  // namespace verdane
