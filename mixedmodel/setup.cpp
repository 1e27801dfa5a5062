// MINQUE set-ups: Q, the fixed-effect sweep, the rows Q u_k, the MINQUE matrix and its inverse.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "mixedmodel/texts.h"

namespace verdane {
namespace {

// The rows Q u_k of the columns, formed by the engine's threads a few columns at a time and
// written in large pieces.
template <class Acc, class Real>
void column_rows(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  const int n = eng.N();
  const SparseDesign& d = eng.design;
  RowStore<Real>& out = eng.files.slot(uslot);
  // One seek is enough, since the batches are written one after another and the rows lie in column
  // order without gaps.
  out.seek(origin);
  const std::size_t width = static_cast<std::size_t>(n) + 1;
  // About 4 MB of rows per write.
  const int batch = static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(width, 1)));
  // Every element of the buffer is written before it is stored: no fill.
  Real* const rows = eng.scratch.get().template row_buffer<Real>(static_cast<std::size_t>(std::min(batch, std::max(d.C(), 1))) * width);
  // With N = 1023 a row takes 1024 elements and a batch holds 1024 rows, so 2500 columns go out as
  // 1024, 1024 and 452. The batch size is at least 1, however long a row is.
  for (int k0 = 1; k0 <= d.C(); k0 += batch) {
    const int count = std::min(batch, d.C() - k0 + 1);
    eng.pool().for_range(count, 1, [&](int begin, int end) {
      // Private to this call of the lambda, so threads do not share sums; it is cleared again for
      // each column.
      std::vector<Acc> acc(static_cast<std::size_t>(n));
      for (int c = begin; c < end; ++c) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k0 + c)]) {
          // Q u_k is built as a sum of rows of Q, which relies on Q being symmetric. A column with
          // coefficient 1 at observation 2 and 0.5 at observation 5 gives Q[2] + 0.5 * Q[5]; a
          // column without entries gives zeros.
          const Real* qo = eng.ws.Q.row(e.obs);
          const Real a = static_cast<Real>(e.coef);
          // The product is rounded to Real before it is added in Acc, so the type of the cast is
          // part of the numerical result.
          for (int j = 0; j < n; ++j) acc[static_cast<std::size_t>(j)] += static_cast<Real>(qo[j] * a);
        }
        Real* row = rows + static_cast<std::size_t>(c) * width;
        // Element 0 carries no data but must be set, because the buffer is not cleared beforehand.
        row[0] = Real(0);
        for (int j = 1; j <= n; ++j) row[j] = static_cast<Real>(acc[static_cast<std::size_t>(j - 1)]);
      }
    });
    out.write(rows, static_cast<std::size_t>(count) * width);
  }
}

// Steps 1 to 6 of a set-up with the profile's forms.
template <class Real>
void prepare(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  // The order matters: the sweep works on the Q just built, the column rows are taken from the
  // swept Q, and build_lhs gets the slot and origin where those rows were written. The inverse
  // comes last.
  build_q(eng, eng.N());
  sweep_fixed(eng, eng.N(), eng.E());
  write_column_rows(eng, uslot, origin);
  build_lhs(eng, eng.R(), uslot, origin);
  if (eng.profile->setup_prints_mat_done) {
    std::fwrite(core_texts::mat_done.data(), 1, core_texts::mat_done.size(), stderr);
  }
  generalized_inverse(eng, eng.m);
}

}  // namespace

template <class Real>
void write_column_rows(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  detail::with_accumulator<Real>(eng.profile->setup_rows_precision,
                                 [&]<class Acc>() { column_rows<Acc>(eng, uslot, origin); });
}

// Writes n rows of n + 1 elements for Q, followed by m rows of m + 1 for the inverse. With n = 4
// and m = 2 that is 20 elements and then 6. read_block_inverse depends on this layout, so change
// both together.
template <class Real>
void write_setup_block(MinqueEngineOf<Real>& eng, int qslot, std::int64_t block_origin) {
  const int n = eng.N(), m = eng.m;
  RowStore<Real>& out = eng.files.slot(qslot);
  out.seek(block_origin);
  const std::size_t width = static_cast<std::size_t>(n) + 1;
  // The rows of Q in pieces of about 4 MB, then the rows of S^-.
  const int batch = static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(width, 1)));
  Real* const rows = eng.scratch.get().template row_buffer<Real>(static_cast<std::size_t>(std::min(batch, std::max(n, 1))) * width);
  for (int i0 = 1; i0 <= n; i0 += batch) {
    const int count = std::min(batch, n - i0 + 1);
    for (int c = 0; c < count; ++c) {
      Real* row = rows + static_cast<std::size_t>(c) * width;
      row[0] = Real(0);
      std::copy_n(eng.ws.Q.row(i0 + c), n, row + 1);
    }
    out.write(rows, static_cast<std::size_t>(count) * width);
  }
  // The zero fill supplies element 0 of each row; the loops set elements 1..m.
  std::vector<Real> srows(static_cast<std::size_t>(m) * (static_cast<std::size_t>(m) + 1), Real(0));
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j)
      srows[static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(m) + 1) + static_cast<std::size_t>(j)] = eng.ws.S[i][j];
  out.write(srows.data(), srows.size());
}

template <class Real>
void minque_setup(MinqueEngineOf<Real>& eng, int uslot, int qslot, std::int64_t origin, std::int64_t block_origin) {
  // Has to finish before the block is written, since the block stores the Q and S that it leaves
  // in the workspace.
  prepare(eng, uslot, origin);
  write_setup_block(eng, qslot, block_origin);
}

template <class Real>
void minque1_setup(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  // Without this profile flag the priors already in eng.t are used. The reset precedes prepare so
  // that the whole set-up runs with priors of 1.
  if (eng.profile->setup_resets_priors) eng.t.set_priors(Real(1));
  prepare(eng, uslot, origin);
}

template <class Real>
void minque1_setup_two_trait(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  // Here the priors are set to 1 whatever the profile says.
  eng.t.set_priors(Real(1));
  prepare(eng, uslot, origin);
}

template <class Real>
void minque_setup_ucov(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin) {
  const int n = eng.N();
  build_q_inverse_ucov(eng, n);
  // Halves all n by n elements before the sweep, so the sweep and the column rows both start from
  // the scaled matrix. Q.row gives a pointer counted from 0, although rows are numbered from 1.
  for (int i = 1; i <= n; ++i) {
    Real* qi = eng.ws.Q.row(i);
    for (int j = 0; j < n; ++j) qi[j] = static_cast<Real>(qi[j] * Real(0.5));
  }
  sweep_fixed_effects_ucov(eng, n, eng.E());
  write_column_rows(eng, uslot, origin);
  build_minque_lhs_cov(eng, eng.R(), uslot, origin);
  SvdOptions options;
  options.rule = eng.profile->svd;
  options.latent = eng.latent;
  options.first = 0;
  // This path decomposes S directly with the profile's rule instead of going through
  // generalized_inverse, and it does not print the mat_done text.
  SVDCMP<Real, long double>(eng.ws.S, eng.ws.w, eng.ws.V, eng.m, 1, options);
}

template <class Real>
void read_block_inverse(MinqueEngineOf<Real>& eng, int qslot, std::int64_t block_origin) {
  const int n = eng.N(), m = eng.m;
  RowStore<Real>& in = eng.files.slot(qslot);
  // Skips the n rows of Q. The cast comes before the multiplication because n * (n + 1) overflows
  // a 32-bit int from n = 46341 on.
  in.seek(block_origin + static_cast<std::int64_t>(n) * (n + 1));
  std::vector<Real> srow(static_cast<std::size_t>(m) + 1);
  for (int i = 1; i <= m; ++i) {
    // Reads a full row of m + 1 elements and ignores element 0. eng.m must be the same as when the
    // block was written, or the rows fall out of step.
    in.read(srow.data(), srow.size());
    for (int j = 1; j <= m; ++j) eng.ws.S[i][j] = srow[static_cast<std::size_t>(j)];
  }
}

#define VERDANE_INSTANTIATE(Real)                                                          \
  template void write_column_rows(MinqueEngineOf<Real>&, int, std::int64_t);               \
  template void minque_setup(MinqueEngineOf<Real>&, int, int, std::int64_t, std::int64_t); \
  template void write_setup_block(MinqueEngineOf<Real>&, int, std::int64_t);               \
  template void minque1_setup(MinqueEngineOf<Real>&, int, std::int64_t);                   \
  template void minque1_setup_two_trait(MinqueEngineOf<Real>&, int, std::int64_t);         \
  template void minque_setup_ucov(MinqueEngineOf<Real>&, int, std::int64_t);               \
  template void read_block_inverse(MinqueEngineOf<Real>&, int, std::int64_t);
VERDANE_INSTANTIATE(float)
VERDANE_INSTANTIATE(double)
#undef VERDANE_INSTANTIATE

}  // namespace verdane
