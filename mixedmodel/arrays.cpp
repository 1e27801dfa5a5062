/*
 * Builds the zero-filled index-range arrays and ends the program when one cannot be built. The
 * public allocators turn their ranges into 64-bit element counts, check them, obtain one
 * contiguous block and move it into the returned container, which owns it. Matrices and 3-D arrays
 * share a template each, so their allocators differ only in element type and message texts.
 * Failures end in a function that does not return, so callers have no result to test.
 */
#include "mixedmodel/arrays.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "mixedmodel/fatal.h"

namespace verdane {
namespace {

// Largest block the allocators hand out (1 TiB): beyond it the request counts as failed.
constexpr std::int64_t max_block_bytes = std::int64_t{1} << 40;

// Without a profile the exit is fatal_error_exit. Being noreturn, it lets the catch branches of
// `block` end without a return value.
[[noreturn]] void allocation_failure(const char* message) {
  const ProgramIdentity& id = program_identity();
  if (id.profile != nullptr && id.profile->allocators_use_fatal_exit) fatal_exit(message);
  fatal_error_exit(message);
}

// Elements of a range lo..hi, or -1 when hi < lo - 1.
std::int64_t extent(int lo, int hi) { return static_cast<std::int64_t>(hi) - lo + 1; }

// One zero-filled block of `count` elements; failure (a negative count, an oversized or a
// refused request) ends with `message`.
template <class T>
std::vector<T> block(std::int64_t count, const char* message) {
  // Dividing the limit avoids overflow in count * sizeof(T): 4-byte elements may number up to
  // 2^38. A count of 0 passes and gives an empty vector.
  if (count < 0 || count > max_block_bytes / static_cast<std::int64_t>(sizeof(T))) allocation_failure(message);
  try {
    return std::vector<T>(static_cast<std::size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    allocation_failure(message);
  } catch (const std::length_error&) {
    allocation_failure(message);
  }
}

template <class T>
IndexMatrix<T> matrix(int rlo, int rhi, int clo, int chi, const char* msg1, const char* msg2) {
  const std::int64_t rows = extent(rlo, rhi);
  const std::int64_t cols = extent(clo, chi);
  if (rows < 0) allocation_failure(msg1);
  if (cols < 0) allocation_failure(msg2);
  // Keeps rows * cols below from overflowing; the rows > 0 test avoids a division by zero. With
  // 1,000,000 float rows, at most 274,877 columns pass.
  if (rows > 0 && cols > max_block_bytes / static_cast<std::int64_t>(sizeof(T)) / rows) allocation_failure(msg2);
  return IndexMatrix<T>(rlo, rhi, clo, chi, block<T>(rows * cols, msg2));
}

template <class T>
Tensor3<T> tensor(int rlo, int rhi, int clo, int chi, int dlo, int dhi, const char* msg1, const char* msg2,
                  const char* msg3) {
  const std::int64_t nrow = extent(rlo, rhi);
  const std::int64_t ncol = extent(clo, chi);
  const std::int64_t ndep = extent(dlo, dhi);
  if (nrow < 0) allocation_failure(msg1);
  if (ncol < 0) allocation_failure(msg2);
  if (ndep < 0) allocation_failure(msg3);
  const std::int64_t limit = max_block_bytes / static_cast<std::int64_t>(sizeof(T));
  if (nrow > 0 && ncol > limit / nrow) allocation_failure(msg2);
  // Must follow the ncol test, which has already bounded nrow * ncol, so the product is safe to
  // form here.
  if (nrow * ncol > 0 && ndep > limit / (nrow * ncol)) allocation_failure(msg3);
  return Tensor3<T>(rlo, rhi, clo, chi, dlo, dhi, block<T>(nrow * ncol * ndep, msg3));
}

}  // namespace

IndexVector<float> dvector(int lo, int hi) {
  return IndexVector<float>(lo, hi, block<float>(extent(lo, hi), "allocation failure in dvector()"));
}

IndexVector<int> ivector(int lo, int hi) {
  return IndexVector<int>(lo, hi, block<int>(extent(lo, hi), "allocation failure in ivector()"));
}

IndexMatrix<float> dmatrix(int rlo, int rhi, int clo, int chi) {
  return matrix<float>(rlo, rhi, clo, chi, "allocation failure 1 in dmatrix()", "allocation failure 2 in dmatrix()");
}

IndexMatrix<int> imatrix(int rlo, int rhi, int clo, int chi) {
  return matrix<int>(rlo, rhi, clo, chi, "allocation failure 1 in imatrix()", "allocation failure 2 in imatrix()");
}

// Turns the row lengths into running offsets: len 2, 0, 3 gives 3, 1 and 4 cells and starts 0, 3,
// 4, 8. The extra last entry lets a row's cell count be taken as a difference. `len` must cover
// rlo..rhi.
RaggedMatrix<int> imatrix_rows(int rlo, int rhi, int clo, const IndexVector<int>& len) {
  const std::int64_t rows = extent(rlo, rhi);
  if (rows < 0) allocation_failure("allocation failure 1 in imatrix()");
  std::vector<std::size_t> starts(static_cast<std::size_t>(rows) + 1, 0);
  std::int64_t total = 0;
  for (int i = rlo; i <= rhi; ++i) {
    // Widened before adding 1, so the largest int does not overflow. A length of -1 gives an empty
    // row; anything lower fails.
    const std::int64_t cells = static_cast<std::int64_t>(len[i]) + 1;
    if (cells < 0 || total > max_block_bytes / 4 - cells) allocation_failure("allocation failure 2 in imatrix()");
    total += cells;
    starts[static_cast<std::size_t>(i - rlo) + 1] = static_cast<std::size_t>(total);
  }
  return RaggedMatrix<int>(rlo, clo, std::move(starts), block<int>(total, "allocation failure 2 in imatrix()"));
}

Tensor3<float> f3tensor(int rlo, int rhi, int clo, int chi, int dlo, int dhi) {
  return tensor<float>(rlo, rhi, clo, chi, dlo, dhi, "allocation failure 1 in f3tensor()",
                       "allocation failure 2 in f3tensor()", "allocation failure 3 in f3tensor()");
}

Tensor3<int> F3Inte(int rlo, int rhi, int clo, int chi, int dlo, int dhi) {
  return tensor<int>(rlo, rhi, clo, chi, dlo, dhi, "allocation failure 1 in F3Inte()",
                     "allocation failure 2 in F3Inte()", "allocation failure 3 in F3Inte()");
}

PointerTensor3 tmatrix(int rlo, int rhi, int clo, int chi, int dlo, int dhi) {
  return tensor<int>(rlo, rhi, clo, chi, dlo, dhi, "allocation failure 1 in tmatrix()",
                     "allocation failure 2 in tmatrix()", "allocation failure 3 in tmatrix()");
}

// The guard matters because a negative n cast to size_t would erase the whole tail, and erase
// throws for a position past the end. erase itself clips n: "abcdef" with pos 4, n 10 leaves
// "abcd".
void delete_chars(std::string& s, int pos, int n) {
  if (pos < 0 || n <= 0 || static_cast<std::size_t>(pos) >= s.size()) return;
  s.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
}

}  // namespace verdane
