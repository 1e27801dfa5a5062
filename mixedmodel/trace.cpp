// Traces tr(Q V_i Q V_j) over the stored rows Q u_k, and the MINQUE matrix builders.
#include <string>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"
#include "platform/fail.h"

namespace verdane {

namespace detail {
void unequal_ranges(const char* routine) {
  fail(std::string("Internal error: ") + routine + " needs paired column ranges of equal length.");
}
}  // namespace detail

namespace {

// Sums the squared lengths of the rows Q u_k for k = first..last, which is tr(Q V_i Q) when V_i is
// the sum of u_k u_k'. The loop variable only counts: the slot must already stand at the row of
// column first, and the rows are read one after another. Overwrites the work row r1.
template <class Acc, class Real>
Real qviq(MinqueEngineOf<Real>& eng, int first, int last, int slot) {
  detail::LongSum<Acc> sum;
  IndexVector<Real>& row = eng.ws.r1;
  const int n = eng.N();
  for (int k = first; k <= last; ++k) {
    detail::read_row(eng, slot, row);
    // Points at observation 1 whatever the lower index bound of the row is.
    const Real* r = row.data() + (1 - row.lo());
    sum.add_partial(detail::product_sum<Acc>(r, r, n));
  }
  return static_cast<Real>(sum.value());
}

// Sums (u_k' Q u_l)^2 over the columns k of one factor and l of the other, which is tr(Q V_i Q
// V_j). Each stored row Q u_k is read once and multiplied by every sparse column l, so the slot
// must stand at the row of column first. With unit set, the coefficients of column l are taken as
// 1 and only its observation numbers are used.
template <class Acc, class Real>
Real qviqvj(MinqueEngineOf<Real>& eng, int first, int last, int gfirst, int glast, int slot, bool unit) {
  detail::LongSum<Acc> sum;
  IndexVector<Real>& row = eng.ws.r1;
  const SparseDesign& d = eng.design;
  for (int k = first; k <= last; ++k) {
    detail::read_row(eng, slot, row);
    for (int l = gfirst; l <= glast; ++l) {
      Real dot;
      if (unit) {
        Acc s = 0;
        for (const DesignEntry& e : d.columns[static_cast<std::size_t>(l)]) s += row[e.obs];
        dot = static_cast<Real>(s);
      } else {
        dot = detail::column_dot<Acc>(d, l, row);
      }
      // The product is rounded to Real before it is added; only the summing has the precision of
      // Acc.
      sum.add(static_cast<Real>(dot * dot));
    }
  }
  return static_cast<Real>(sum.value());
}

// Positions the slot at the row of column k and reads it into buf.
template <class Real>
void read_column_row(MinqueEngineOf<Real>& eng, int slot, std::int64_t origin, int k, IndexVector<Real>& buf) {
  position_row(eng, slot, origin, k);
  detail::read_row(eng, slot, buf);
}

}  // namespace

template <class Real>
void position_row(MinqueEngineOf<Real>& eng, int slot, std::int64_t origin, int k) {
  eng.files.slot(slot).seek(row_position(origin, eng.N(), k));
}

template <class Real>
Real trace_qviq(MinqueEngineOf<Real>& eng, int first, int last, int slot) {
  return detail::with_accumulator<Real>(eng.profile->trace_qviq_precision, [&]<class Acc>() {
    return qviq<Acc>(eng, first, last, slot);
  });
}

template <class Real>
Real trace_qviqvj(MinqueEngineOf<Real>& eng, int first, int last, int gfirst, int glast, int slot) {
  return detail::with_accumulator<Real>(eng.profile->trace_qviqvj_precision, [&]<class Acc>() {
    return qviqvj<Acc>(eng, first, last, gfirst, glast, slot, false);
  });
}

template <class Real>
Real trace_trial(MinqueEngineOf<Real>& eng, int first, int last, int gfirst, int glast, int slot) {
  // Takes design coefficients as 1 and sums in single precision, whatever precision the profile
  // sets for trace_qviqvj.
  return detail::with_accumulator<Real>(Precision::single, [&]<class Acc>() {
    return qviqvj<Acc>(eng, first, last, gfirst, glast, slot, true);
  });
}

namespace {

// The covariance traces sum in double, and in the precision of build_minque_lhs_cov in the one
// program that links it (extended).
Precision cov_trace_precision(const Profile& profile) {
  return profile.lhs == LhsBuilder::cov ? profile.lhs_cov_precision : Precision::dual;
}

// Sums the products (Q u_a)'(Q u_b) over columns paired by position, which is tr(Q A B' Q) for the
// column blocks A and B. The rows of a pair lie apart in the file, so each is sought separately
// and two buffers are needed.
template <class Acc, class Real>
Real cov_residual(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot, std::int64_t origin) {
  Acc sum = 0;
  const int n = eng.N();
  for (int i = 0; i <= a2 - a1; ++i) {
    // Stops at the shorter range: with 5 columns against 3, the first 3 pairs count.
    if (i > b2 - b1) break;
    read_column_row(eng, slot, origin, a1 + i, eng.ws.r1);
    read_column_row(eng, slot, origin, b1 + i, eng.ws.r2);
    const Real* x = eng.ws.r1.data() + 1;
    const Real* y = eng.ws.r2.data() + 1;
    for (int j = 0; j < n; ++j) sum += static_cast<Real>(x[j] * y[j]);
  }
  return static_cast<Real>(sum);
}

}  // namespace

template <class Real>
Real trace_cov_residual(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot, std::int64_t origin) {
  return detail::with_accumulator<Real>(cov_trace_precision(*eng.profile), [&]<class Acc>() {
    return cov_residual<Acc>(eng, a1, a2, b1, b2, slot, origin);
  });
}

namespace {

// Sums (u_c' Q u_r)(u_d' Q u_s) over the positions j of the paired columns c, d and i of the
// paired columns r, s. The first pass over the stored rows keeps the left factors in a table, the
// second multiplies them by the right factors as they are formed, so just one row is in memory at
// a time.
template <class Acc, class Real>
Real cov_pair(MinqueEngineOf<Real>& eng, int c1, int c2, int r1, int r2, int s1, int s2, int d1, int d2, int slot,
              std::int64_t origin) {
  if (r2 - r1 != s2 - s1 || c2 - c1 != d2 - d1) detail::unequal_ranges("trace_cov_pair");
  const SparseDesign& d = eng.design;
  // QX serves as scratch here and loses its contents; it needs a row for each column of c and a
  // column for each column of r.
  IndexMatrix<Real>& W = eng.ws.QX;
  for (int i = 0; i <= r2 - r1; ++i) {
    read_column_row(eng, slot, origin, r1 + i, eng.ws.r1);
    for (int j = 0; j <= c2 - c1; ++j) W[j + 1][i + 1] = detail::column_dot<Acc>(d, c1 + j, eng.ws.r1);
  }
  Acc sum = 0;
  for (int i = 0; i <= s2 - s1; ++i) {
    read_column_row(eng, slot, origin, s1 + i, eng.ws.r1);
    for (int j = 0; j <= d2 - d1; ++j)
      sum += static_cast<Acc>(W[j + 1][i + 1]) * static_cast<Acc>(detail::column_dot<Acc>(d, d1 + j, eng.ws.r1));
  }
  return static_cast<Real>(sum);
}

}  // namespace

template <class Real>
Real trace_cov_pair(MinqueEngineOf<Real>& eng, int c1, int c2, int r1, int r2, int s1, int s2, int d1, int d2,
                    int slot, std::int64_t origin) {
  return detail::with_accumulator<Real>(cov_trace_precision(*eng.profile), [&]<class Acc>() {
    return cov_pair<Acc>(eng, c1, c2, r1, r2, s1, s2, d1, d2, slot, origin);
  });
}

namespace {

// tr(Q Q) over the in-memory Q: sum of squares of the diagonal plus twice the lower triangle.
// Each row's sum is formed on its own (rows go to the engine's threads), the row sums are then
// added in row order.
template <class Acc, class Real>
Real trace_qq(MinqueEngineOf<Real>& eng) {
  const int n = eng.N();
  using Carry = typename detail::LongSum<Acc>::Carry;
  // Each row has its own element, so the threads write without a lock.
  std::vector<Carry> off(static_cast<std::size_t>(n)), diag(static_cast<std::size_t>(n));
  eng.pool().for_range(n, 256, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Real* qi = eng.ws.Q.row(i + 1);
      // Multiplies the first i elements only, those left of the diagonal: for i = 2 these are the
      // squares of q31 and q32, while q33 goes to diag.
      off[static_cast<std::size_t>(i)] = detail::product_sum<Acc>(qi, qi, i);
      diag[static_cast<std::size_t>(i)] = static_cast<Real>(qi[i] * qi[i]);
    }
  });
  detail::LongSum<Acc> d, o;
  for (std::size_t i = 0; i < diag.size(); ++i) {
    d.add_partial(diag[i]);
    o.add_partial(off[i]);
  }
  // Q is symmetric, so the lower triangle stands for the upper one too. For Q with rows (2, 1) and
  // (1, 3) this gives 13 + 2 * 1 = 15, the sum of all four squares.
  return static_cast<Real>(static_cast<Acc>(d.carried() + Carry(2) * o.carried()));
}

template <class Real>
struct Cols {
  int first, last;
};

template <class Real>
Cols<Real> cols(const MinqueEngineOf<Real>& eng, int f) {
  return {eng.design.first_col(f), eng.design.last_col(f)};
}

// trace_cov_pair(cols(c), cols(r), cols(s), cols(d)).
template <class Real>
double tcp(MinqueEngineOf<Real>& eng, int c, int r, int s, int dcol, int slot, std::int64_t origin) {
  const auto C = cols(eng, c), Rr = cols(eng, r), Sc = cols(eng, s), D = cols(eng, dcol);
  return static_cast<double>(
      trace_cov_pair(eng, C.first, C.last, Rr.first, Rr.last, Sc.first, Sc.last, D.first, D.last, slot, origin));
}

template <class Real>
void store(MinqueEngineOf<Real>& eng, int i, int j, double value) {
  // Writes both triangles, so the builders need to visit each pair of components only once.
  eng.ws.S[i][j] = eng.ws.S[j][i] = static_cast<Real>(value);
}

// Steps 1.1 and 1.2: factor-by-factor and factor-by-residual entries.
template <class Real>
void variance_entries(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin, bool trial) {
  const int m = eng.m;
  for (int f = 1; f <= R; ++f) {
    const auto F = cols(eng, f);
    for (int g = f; g <= R; ++g) {
      const auto G = cols(eng, g);
      // Sought again for each g, because the previous trace has read the slot past the rows of
      // factor f.
      position_row(eng, slot, origin, F.first);
      const Real v = trial ? trace_trial(eng, F.first, F.last, G.first, G.last, slot)
                           : trace_qviqvj(eng, F.first, F.last, G.first, G.last, slot);
      store(eng, g, f, v);
    }
    position_row(eng, slot, origin, F.first);
    store(eng, m, f, trace_qviq(eng, F.first, F.last, slot));
  }
}

}  // namespace

// Fills the symmetric matrix S for a model with variances and covariances and returns its residual
// entry. Indices 1..R are the factors, R+1..R+K the covariances and m the residual: with R = 3 and
// K = 2, the covariances stand at 4 and 5. The covariance of factors a and b enters with the
// matrix A B' + B A', which is where the factors of 2 come from.
template <class Real>
Real build_minque_lhs(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin) {
  const int m = eng.m;
  const int K = eng.K();
  const bool both = eng.profile->lhs == LhsBuilder::full_both_orders;
  variance_entries(eng, R, slot, origin, false);
  for (int f = 1; f <= R; ++f)
    for (int k = 1; k <= K; ++k) {
      const int a = eng.pairs.a(k), b = eng.pairs.b(k);
      double v;
      // Swapping a and b only swaps the two factors of each product, so both branches give the
      // same value apart from rounding.
      if (both)
        v = static_cast<Real>(static_cast<Real>(tcp(eng, f, a, b, f, slot, origin)) +
                              static_cast<Real>(tcp(eng, f, b, a, f, slot, origin)));
      else
        v = 2.0 * static_cast<Real>(tcp(eng, f, a, b, f, slot, origin));
      store(eng, R + k, f, v);
    }
  for (int j = 1; j <= K; ++j) {
    const int aj = eng.pairs.a(j), bj = eng.pairs.b(j);
    for (int k = j; k <= K; ++k) {
      const int ak = eng.pairs.a(k), bk = eng.pairs.b(k);
      // The product of two covariance matrices has four terms that are equal in pairs: one pair
      // crosses a with b, the other joins a with a and b with b. Each kind is computed once and
      // doubled.
      const double v = 2.0 * static_cast<Real>(tcp(eng, bj, ak, bk, aj, slot, origin)) +
                       2.0 * static_cast<Real>(tcp(eng, aj, ak, bk, bj, slot, origin));
      store(eng, R + k, R + j, v);
    }
    const auto A = cols(eng, aj), B = cols(eng, bj);
    store(eng, m, R + j, 2.0 * static_cast<double>(trace_cov_residual(eng, A.first, A.last, B.first, B.last, slot, origin)));
  }
  using Acc = std::conditional_t<(sizeof(Real) > sizeof(double)), Real, double>;
  // Summed in double at least, even for a float engine; a wider Real keeps its own precision.
  eng.ws.S[m][m] = trace_qq<Acc>(eng);
  return eng.ws.S[m][m];
}

// Fills only the factor and residual entries of S; covariance pairs are not looked at.
template <class Real>
Real build_minque_lhs_var(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin) {
  const int m = eng.m;
  variance_entries(eng, R, slot, origin, eng.profile->lhs == LhsBuilder::var_trial);
  eng.ws.S[m][m] = detail::with_accumulator<Real>(eng.profile->lhs_residual_precision,
                                                  [&]<class Acc>() { return trace_qq<Acc>(eng); });
  return eng.ws.S[m][m];
}

// Entries here are twice the traces, with the covariance matrix taken as (A B' + B A') / 2. Hence
// factor and residual traces are doubled, while two covariances get the plain sum of their two
// traces. The doubling must stay the same in all entries, or their proportions change.
template <class Real>
Real build_minque_lhs_cov(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin) {
  // The covariance of pair k takes the place of the variance of factor a_k; m = R + 1.
  const int m = eng.m;
  const int K = eng.K();
  const int s = 0;
  for (int f = s + 1; f <= R; ++f) {
    // Clears only rows from f on, so that entries stored under an earlier f survive. What the
    // tests of t below skip stays zero unless a covariance fills it.
    for (int i = f; i <= R; ++i) store(eng, i, f, 0.0);
    if (eng.t[f] == Real(0)) continue;
    const auto F = cols(eng, f);
    for (int g = f; g <= R; ++g) {
      if (eng.t[g] == Real(0)) continue;
      const auto G = cols(eng, g);
      position_row(eng, slot, origin, F.first);
      store(eng, g, f, 2.0 * static_cast<double>(trace_qviqvj(eng, F.first, F.last, G.first, G.last, slot)));
    }
    for (int k = 1; k <= K; ++k) {
      const int a = eng.pairs.a(k), b = eng.pairs.b(k);
      // Row a belongs to the covariance, so this replaces whatever the factor loop stored there
      // for f.
      store(eng, a, f, tcp(eng, f, a, b, f, slot, origin) + tcp(eng, f, b, a, f, slot, origin));
    }
    position_row(eng, slot, origin, F.first);
    store(eng, m, f, 2.0 * static_cast<double>(trace_qviq(eng, F.first, F.last, slot)));
  }
  // Runs after the factor loop because it overwrites the entries among the a factors, which that
  // loop has cleared or filled.
  for (int i = 1; i <= K; ++i) {
    const int ai = eng.pairs.a(i), bi = eng.pairs.b(i);
    for (int j = i; j <= K; ++j) {
      const int aj = eng.pairs.a(j), bj = eng.pairs.b(j);
      store(eng, aj, ai, tcp(eng, ai, aj, bj, bi, slot, origin) + tcp(eng, bi, aj, bj, ai, slot, origin));
    }
    const auto A = cols(eng, ai), B = cols(eng, bi);
    store(eng, m, ai, 2.0 * static_cast<double>(trace_cov_residual(eng, A.first, A.last, B.first, B.last, slot, origin)));
  }
  // Summed and doubled in long double, and rounded to Real once at the end.
  eng.ws.S[m][m] = static_cast<Real>(2.0L * static_cast<long double>(trace_qq<long double>(eng)));
  return eng.ws.S[m][m];
}

template <class Real>
Real build_lhs(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin) {
  switch (eng.profile->lhs) {
    case LhsBuilder::full:
    case LhsBuilder::full_both_orders: return build_minque_lhs(eng, R, slot, origin);
    case LhsBuilder::cov: return build_minque_lhs_cov(eng, R, slot, origin);
    // These three all go to the variance builder, which itself tells var_trial from the others.
    case LhsBuilder::var:
    case LhsBuilder::var_trial:
    case LhsBuilder::none: break;
  }
  return build_minque_lhs_var(eng, R, slot, origin);
}

// The template bodies are visible only in this source file, so callers elsewhere link to the
// instances made here. A new template for outside use needs its own line, and a further number
// type its own use of the macro.
#define VERDANE_INSTANTIATE(Real)                                                                              \
  template void position_row(MinqueEngineOf<Real>&, int, std::int64_t, int);                                 \
  template Real trace_qviq(MinqueEngineOf<Real>&, int, int, int);                                            \
  template Real trace_qviqvj(MinqueEngineOf<Real>&, int, int, int, int, int);                                \
  template Real trace_trial(MinqueEngineOf<Real>&, int, int, int, int, int);                                 \
  template Real trace_cov_residual(MinqueEngineOf<Real>&, int, int, int, int, int, std::int64_t);            \
  template Real trace_cov_pair(MinqueEngineOf<Real>&, int, int, int, int, int, int, int, int, int, std::int64_t); \
  template Real build_minque_lhs(MinqueEngineOf<Real>&, int, int, std::int64_t);                             \
  template Real build_minque_lhs_var(MinqueEngineOf<Real>&, int, int, std::int64_t);                         \
  template Real build_minque_lhs_cov(MinqueEngineOf<Real>&, int, int, std::int64_t);                         \
  template Real build_lhs(MinqueEngineOf<Real>&, int, int, std::int64_t);
VERDANE_INSTANTIATE(float)
VERDANE_INSTANTIATE(double)
#undef VERDANE_INSTANTIATE

}  // namespace verdane
