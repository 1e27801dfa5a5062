// Fixed-effect sweeps: Q := Q - Q X (X'QX)^- X'Q, and the Gauss-Jordan sweep inverse.
#include <cmath>
#include <type_traits>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"

namespace verdane {
namespace {

// Observation lists of the fixed levels: as given (list form) or as consecutive blocks by nE.
std::vector<std::vector<int>> level_observations(const SparseDesign& d, int nfix, bool blocks) {
  std::vector<std::vector<int>> levels(static_cast<std::size_t>(nfix) + 1);
  int start = 0;
  for (int j = 1; j <= nfix; ++j) {
    auto& obs = levels[static_cast<std::size_t>(j)];
    if (blocks) {
      const int count = d.nE[static_cast<std::size_t>(j)];
      // Block form reads only the counts: nE = 3, 2 gives the lists 1 2 3 and 4 5.
      for (int i = 1; i <= count; ++i) obs.push_back(start + i);
      start += count;
    } else {
      obs = d.fixedObs[static_cast<std::size_t>(j)];
    }
  }
  return levels;
}

// Q must be symmetric with both triangles filled, because whole rows are read. QX, S and Q in the
// workspace are overwritten.
template <class Acc, class Real>
void project(MinqueEngineOf<Real>& eng, int n, int nfix, const std::vector<std::vector<int>>& levels,
             FixedInverse inverse) {
  auto& ws = eng.ws;
  IndexMatrix<Real>& Q = ws.Q;
  IndexMatrix<Real>& QX = ws.QX;
  IndexMatrix<Real>& S = ws.S;
  // 1. QX = Q X (rows to the engine's threads).
  eng.pool().for_range(n, 64, [&](int begin, int end) {
    for (int i = begin + 1; i <= end; ++i) {
      const Real* qi = Q.row(i);
      for (int j = 1; j <= nfix; ++j) {
        detail::LongSum<Acc> sum;
        // X holds a 1 for each listed observation, so the product is a plain sum over the list.
        // Row pointers count from 0, observation numbers from 1.
        for (int o : levels[static_cast<std::size_t>(j)]) sum.add(qi[o - 1]);
        QX[i][j] = static_cast<Real>(sum.value());
      }
    }
  });
  // 2. S = X'QX.
  for (int i = 1; i <= nfix; ++i)
    for (int j = 1; j <= i; ++j) {
      detail::LongSum<Acc> sum;
      // Sums column i of QX over the observations of level j. Filling both triangles from one sum
      // relies on the symmetry of Q.
      for (int o : levels[static_cast<std::size_t>(j)]) sum.add(QX[o][i]);
      S[i][j] = S[j][i] = static_cast<Real>(sum.value());
    }
  // 3. S = (X'QX)^-.
  if (nfix > 0) {
    if (inverse == FixedInverse::svd)
      generalized_inverse(eng, nfix);
    else
      sweep_inverse(S, nfix, 0, inverse);
  }
  // 4. Q -= QX S QX' on the lower triangle (rows to the engine's threads), then mirrored.
  eng.pool().for_range(n, 16, [&](int begin, int end) {
    // The buffers are local to the call, so threads don't share them.
    std::vector<Acc> z(static_cast<std::size_t>(nfix) + 1);
    std::vector<Acc> rowacc(static_cast<std::size_t>(n));
    for (int i = begin + 1; i <= end; ++i) {
      for (int a = 1; a <= nfix; ++a) {
        Acc inner = 0;
        for (int b = 1; b <= nfix; ++b) inner += static_cast<Real>(S[b][a] * QX[i][b]);
        // z is row i of QX times S, formed once and reused for every j of the row.
        z[static_cast<std::size_t>(a)] = inner;
      }
      Real* qi = Q.row(i);
      for (int j = 1; j <= i; ++j) {
        const Real* xj = QX.row(j);
        Acc d = 0;
        for (int a = 1; a <= nfix; ++a) d += static_cast<Acc>(xj[a - 1]) * z[static_cast<std::size_t>(a)];
        // Row i depends only on itself, QX and z, so rows can be updated in any order.
        rowacc[static_cast<std::size_t>(j - 1)] = static_cast<Acc>(qi[j - 1]) - d;
      }
      for (int j = 1; j <= i; ++j) qi[j - 1] = static_cast<Real>(rowacc[static_cast<std::size_t>(j - 1)]);
    }
  });
  // Until this point the upper triangle still holds the old Q.
  detail::mirror_lower(Q, n, &eng.pool());
}

template <class Real>
void sweep(MinqueEngineOf<Real>& eng, int n, int nfix, bool blocks, FixedInverse inverse, Precision precision) {
  // The run-time precision becomes a compile-time sum type here, so project has no precision
  // branches in its loops.
  const auto levels = level_observations(eng.design, nfix, blocks);
  detail::with_accumulator<Real>(precision,
                                 [&]<class Acc>() { project<Acc>(eng, n, nfix, levels, inverse); });
}

// Inverts the leading n x n part in place, without row exchanges; the extra columns become the
// inverse times their old contents. For example, rows (2, 1) and (1, 1) become (1, -1) and (-1,
// 2). Div widens only the pivot divisions, while the elimination works in Real.
template <class Div, class Real>
void gauss_jordan(IndexMatrix<Real>& S, int n, int extra) {
  const int cols = n + extra;
  for (int i = 1; i <= n; ++i) {
    Div x = static_cast<Div>(S[i][i]);
    // Only an exactly zero pivot is replaced, which keeps the division defined; its reciprocal is
    // then about 1e9.
    if (x == Div(0)) x = static_cast<Div>(1e-9);
    for (int j = 1; j <= cols; ++j)
      if (j != i) S[i][j] = static_cast<Real>(static_cast<Div>(S[i][j]) / x);
    // The pivot column is no longer needed as a unit column, so its place takes the inverse's
    // column.
    S[i][i] = static_cast<Real>(Div(1) / x);
    for (int k = 1; k <= n; ++k) {
      if (k == i) continue;
      const Real ski = S[k][i];
      for (int l = 1; l <= cols; ++l)
        if (l != i) S[k][l] = static_cast<Real>(S[k][l] - ski * S[i][l]);
      S[k][i] = static_cast<Real>(-ski * S[i][i]);
    }
  }
}

}  // namespace

template <class Real>
void sweep_inverse(IndexMatrix<Real>& S, int n, int extra, FixedInverse form) {
  switch (form) {
    // With double storage this form divides in double, so stored values are never narrowed to
    // float.
    case FixedInverse::sweep_float: return gauss_jordan<std::conditional_t<(sizeof(Real) > 4), Real, float>>(S, n, extra);
    case FixedInverse::sweep_extended: return gauss_jordan<long double>(S, n, extra);
    case FixedInverse::sweep_double:
    // The svd form does no decomposition here; it falls through to the double sweep.
    case FixedInverse::svd: break;
  }
  gauss_jordan<double>(S, n, extra);
}

// Replaces S by its inverse and overwrites w and V of the workspace. The profile's keep test
// decides which directions are dropped.
template <class Real>
void generalized_inverse(MinqueEngineOf<Real>& eng, int n) {
  SvdOptions options;
  options.rule = eng.profile->svd;
  options.latent = eng.latent;
  SVDCMP<Real, double>(eng.ws.S, eng.ws.w, eng.ws.V, n, 1, options);
}

// Uses the observation lists and the svd inverse whatever fixed_inverse the profile names.
template <class Real>
void sweep_fixed_effects(MinqueEngineOf<Real>& eng, int n, int nfix) {
  sweep(eng, n, nfix, false, FixedInverse::svd, eng.profile->sweep_precision);
}

template <class Real>
void sweep_fixed_blocks(MinqueEngineOf<Real>& eng, int n, int nfix) {
  // The block form lowers an extended inverse to double; other choices pass unchanged.
  const FixedInverse inverse =
      eng.profile->fixed_inverse == FixedInverse::sweep_extended ? FixedInverse::sweep_double : eng.profile->fixed_inverse;
  sweep(eng, n, nfix, true, inverse, eng.profile->sweep_precision);
}

// Ignores the profile's inverse and precision. Like the block form it takes the levels from nE, so
// they must cover consecutive observations.
template <class Real>
void sweep_fixed_effects_ucov(MinqueEngineOf<Real>& eng, int n, int nfix) {
  sweep(eng, n, nfix, true, FixedInverse::sweep_extended, Precision::extended);
}

template <class Real>
void sweep_fixed(MinqueEngineOf<Real>& eng, int n, int nfix) {
  switch (eng.profile->sweep) {
    case SweepForm::lists: return sweep_fixed_effects(eng, n, nfix);
    case SweepForm::ucov: return sweep_fixed_effects_ucov(eng, n, nfix);
    // SweepForm::none does not skip the sweep; it runs the block form.
    case SweepForm::blocks:
    case SweepForm::none: break;
  }
  sweep_fixed_blocks(eng, n, nfix);
}

#define VERDANE_INSTANTIATE(Real)                                                   \
  template void sweep_inverse(IndexMatrix<Real>&, int, int, FixedInverse);          \
  template void generalized_inverse(MinqueEngineOf<Real>&, int);                    \
  template void sweep_fixed_effects(MinqueEngineOf<Real>&, int, int);               \
  template void sweep_fixed_blocks(MinqueEngineOf<Real>&, int, int);                \
  template void sweep_fixed_effects_ucov(MinqueEngineOf<Real>&, int, int);          \
  template void sweep_fixed(MinqueEngineOf<Real>&, int, int);
// The template bodies are local to this source, so both storage types are instantiated here for
// other callers.
VERDANE_INSTANTIATE(float)
VERDANE_INSTANTIATE(double)
#undef VERDANE_INSTANTIATE

}  // namespace verdane
