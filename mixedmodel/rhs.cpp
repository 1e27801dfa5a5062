// Quadratic forms of the trait vectors and the raw predictions u_k'Qy.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"

namespace verdane {
namespace {

// Sums of float and of double are both carried in double; a Real larger than double keeps its own
// type.
template <class Real>
using Wide = std::conditional_t<(sizeof(Real) > sizeof(double)), Real, double>;

// Stored rows against the trait: the dot of each row goes to dots[i]; the rows are read in large
// pieces and their dots formed on the engine's threads, each exactly as row_dot forms it.
template <class Acc, class Real>
std::vector<Real> stored_row_dots(MinqueEngineOf<Real>& eng, int count, int slot) {
  std::vector<Real> dots(static_cast<std::size_t>(std::max(count, 0)));
  // Moves the pointer so that y[0] is element 1 of the trait, whatever lower bound the vector has:
  // with lo() 0 it moves up one, with lo() 1 it stays.
  const Real* y = eng.ws.y.data() + (1 - eng.ws.y.lo());
  const int N = eng.N();
  detail::each_stored_row(eng, slot, count, [&](int i, const Real* row) {
    // row + 1 steps over the unused element 0 of a stored row, so that observation 1 meets
    // observation 1. Threads can store their results without a lock because row i writes nothing
    // but dots[i].
    dots[static_cast<std::size_t>(i)] = static_cast<Real>(detail::product_sum<Acc>(row + 1, y, N));
  });
  return dots;
}

// Sum of squared dots for columns first..last. No origin is passed, so the slot must already stand
// at the row of column first.
template <class Acc, class Real>
Real factor_form(MinqueEngineOf<Real>& eng, int first, int last, int slot) {
  detail::LongSum<Acc> sum;
  const std::vector<Real> dots = stored_row_dots<Acc>(eng, last - first + 1, slot);
  for (int k = first; k <= last; ++k) {
    const Real dot = dots[static_cast<std::size_t>(k - first)];
    // The dot, already rounded to Real, is kept as the raw prediction of column k before it is
    // squared. With first = 4 and last = 6, dots[0..2] go to p[4..6]; rhs_factor_weighted reads
    // them from there.
    eng.p[k] = dot;
    sum.add(static_cast<Acc>(dot) * static_cast<Acc>(dot));
  }
  return static_cast<Real>(sum.value());
}

// The same sum of squares as factor_form, but the dots are dropped afterwards and eng.p stays
// untouched.
template <class Acc, class Real>
Real residual_form(MinqueEngineOf<Real>& eng, int n, int slot) {
  detail::LongSum<Acc> sum;
  for (const Real dot : stored_row_dots<Acc>(eng, n, slot)) sum.add(static_cast<Acc>(dot) * static_cast<Acc>(dot));
  return static_cast<Real>(sum.value());
}
// sum_i (Q[i] . a)(Q[i] . b) over the in-memory Q; the rows go to the engine's threads and
// their products are added in row order.
template <class Acc, class Real>
Real memory_form(MinqueEngineOf<Real>& eng, int n, const IndexVector<Real>& a, const IndexVector<Real>& b,
                 bool same) {
  const Real* x = a.data() + (1 - a.lo());
  const Real* z = b.data() + (1 - b.lo());
  const int N = eng.N();
  using Carry = typename detail::LongSum<Acc>::Carry;
  // One term per row, kept apart until all threads are done. The max keeps a negative n from
  // turning into a huge unsigned size.
  std::vector<Carry> terms(static_cast<std::size_t>(std::max(n, 0)));
  eng.pool().for_range(n, 64, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Real* qi = eng.ws.Q.row(i + 1);
      const Real da = static_cast<Real>(detail::product_sum<Acc>(qi, x, N));
      // When both vectors are the same, the first dot is used again, which saves half the work and
      // makes the term an exact square of da.
      const Real db = same ? da : static_cast<Real>(detail::product_sum<Acc>(qi, z, N));
      terms[static_cast<std::size_t>(i)] = static_cast<Acc>(da) * static_cast<Acc>(db);
    }
  });
  // Adding in row order after the parallel part makes the result independent of how the rows were
  // split among threads.
  return static_cast<Real>(detail::sum_partials<Acc>(terms));
}

// Dot products of a stored row with y1 and y2, factors widened before multiplying.
template <class Acc, class Real>
Acc wide_dot(const IndexVector<Real>& row, const IndexVector<Real>& v, int n) {
  Acc sum = 0;
  const Real* r = row.data() + (1 - row.lo());
  const Real* x = v.data() + (1 - v.lo());
  for (int j = 0; j < n; ++j) sum += static_cast<Acc>(r[j]) * static_cast<Acc>(x[j]);
  // Returned in Acc without rounding to Real, unlike the dots of stored_row_dots, so the two-trait
  // forms can multiply at full width.
  return sum;
}

}  // namespace

// The profile's precision setting selects Acc at run time, and factor_form is run with that type.
// Besides returning the form, the call fills eng.p[first..last].
template <class Real>
Real rhs_factor(MinqueEngineOf<Real>& eng, int first, int last, int slot) {
  return detail::with_accumulator<Real>(eng.profile->rhs_factor_precision, [&]<class Acc>() {
    return factor_form<Acc>(eng, first, last, slot);
  });
}

template <class Real>
Real rhs_factor_weighted(MinqueEngineOf<Real>& eng, int first, int last, int slot, int f) {
  // Must come first: it writes the predictions p[first..last] that the weighted sum below reads.
  const Real q = rhs_factor(eng, first, last, slot);
  Wide<Real> sum = 0;
  // Weight 1 of W[f] belongs to column first, so with first = 4 the sum starts W[f][1] * p[4] +
  // W[f][2] * p[5]. Each product is rounded to Real before it enters the wider sum; moving the
  // cast would change the last digits.
  for (int j = 1; j <= last - first + 1; ++j) sum += static_cast<Real>(eng.ws.W[static_cast<std::size_t>(f)][j] * eng.p[first + j - 1]);
  // The weighted sum is stored behind the entries of the C design columns, at place f. The
  // function itself returns the unweighted quadratic form.
  eng.p[eng.design.C() + f] = static_cast<Real>(sum);
  return q;
}

// Pairs column a1 + i with column b1 + i and sums the products of their dots with y. For ranges
// 1..3 and 4..6 this is d1*d4 + d2*d5 + d3*d6. The sum is carried in Wide<Real>, not in a
// precision taken from the profile.
template <class Real>
Real rhs_covariance(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot, std::int64_t origin) {
  if (a2 - a1 != b2 - b1) detail::unequal_ranges("rhs_covariance");
  using Acc = Wide<Real>;
  // First pass: the dots of the a range are parked in tq, because r1 holds one row at a time and
  // is overwritten by the next read. Positioning before each read makes the result independent of
  // where the slot stood.
  for (int i = 0; i <= a2 - a1; ++i) {
    position_row(eng, slot, origin, a1 + i);
    detail::read_row(eng, slot, eng.ws.r1);
    eng.ws.tq[i + 1] = detail::row_dot<Acc>(eng.ws.r1, eng.ws.y, eng.N());
  }
  Acc sum = 0;
  for (int i = 0; i <= b2 - b1; ++i) {
    position_row(eng, slot, origin, b1 + i);
    detail::read_row(eng, slot, eng.ws.r1);
    sum += static_cast<Acc>(eng.ws.tq[i + 1]) * static_cast<Acc>(detail::row_dot<Acc>(eng.ws.r1, eng.ws.y, eng.N()));
  }
  return static_cast<Real>(sum);
}

template <class Real>
Real rhs_residual(MinqueEngineOf<Real>& eng, int n, int slot) {
  return detail::with_accumulator<Real>(eng.profile->rhs_residual_precision, [&]<class Acc>() {
    return residual_form<Acc>(eng, n, slot);
  });
}

// Passes y as both vectors with same set, so the result is the sum over the first n rows of Q of
// the squared dot with y.
template <class Real>
Real rhs_residual_memory(MinqueEngineOf<Real>& eng, int n) {
  return detail::with_accumulator<Real>(eng.profile->rhs_residual_memory_precision, [&]<class Acc>() {
    return memory_form<Acc>(eng, n, eng.ws.y, eng.ws.y, true);
  });
}

template <class Real>
Real rhs_two_trait_memory(MinqueEngineOf<Real>& eng, int n) {
  // Two-trait forms know two precisions: extended if the profile asks for it, and dual for any
  // other setting.
  const Precision p = eng.profile->rhs_two_trait_precision == Precision::extended ? Precision::extended : Precision::dual;
  return detail::with_accumulator<Real>(p, [&]<class Acc>() {
    Acc sum = 0;
    const int N = eng.N();
    for (int i = 1; i <= n; ++i) {
      const Real* qi = eng.ws.Q.row(i);
      // Both dots stay in Acc until their product is added, whereas memory_form rounds each dot to
      // Real first. The two therefore need not agree to the last digit even for equal traits.
      Acc d1 = 0, d2 = 0;
      for (int j = 1; j <= N; ++j) {
        d1 += static_cast<Acc>(qi[j - 1]) * static_cast<Acc>(eng.ws.y1[j]);
        d2 += static_cast<Acc>(qi[j - 1]) * static_cast<Acc>(eng.ws.y2[j]);
      }
      sum += d1 * d2;
    }
    return static_cast<Real>(sum);
  });
}

namespace {

// Gives the stored-row two-trait forms the same choice between extended and dual as
// rhs_two_trait_memory; body is a generic lambda that receives the chosen type as Acc.
template <class Real, class Body>
Real two_trait(MinqueEngineOf<Real>& eng, Body&& body) {
  const Precision p = eng.profile->rhs_two_trait_precision == Precision::extended ? Precision::extended : Precision::dual;
  return detail::with_accumulator<Real>(p, body);
}

}  // namespace

template <class Real>
Real rhs_two_trait_factor(MinqueEngineOf<Real>& eng, int first, int last, int slot) {
  return two_trait(eng, [&]<class Acc>() {
    Acc sum = 0;
    // k just counts the rows and does not position the slot, so the caller must have placed it at
    // the row of first. Both dots use the same read of r1, and eng.p is not filled here.
    for (int k = first; k <= last; ++k) {
      detail::read_row(eng, slot, eng.ws.r1);
      sum += wide_dot<Acc>(eng.ws.r1, eng.ws.y1, eng.N()) * wide_dot<Acc>(eng.ws.r1, eng.ws.y2, eng.N());
    }
    return static_cast<Real>(sum);
  });
}

template <class Real>
Real rhs_two_trait_covariance(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot,
                              std::int64_t origin) {
  if (a2 - a1 != b2 - b1) detail::unequal_ranges("rhs_two_trait_covariance");
  return two_trait(eng, [&]<class Acc>() {
    for (int i = 0; i <= a2 - a1; ++i) {
      position_row(eng, slot, origin, a1 + i);
      detail::read_row(eng, slot, eng.ws.r1);
      // The a range is taken against y1 and the b range below against y2, so swapping the ranges
      // gives a different quantity. This dot is rounded to Real when it goes into tq; its partner
      // stays in Acc.
      eng.ws.tq[i + 1] = static_cast<Real>(wide_dot<Acc>(eng.ws.r1, eng.ws.y1, eng.N()));
    }
    Acc sum = 0;
    for (int i = 0; i <= b2 - b1; ++i) {
      position_row(eng, slot, origin, b1 + i);
      detail::read_row(eng, slot, eng.ws.r1);
      sum += static_cast<Acc>(eng.ws.tq[i + 1]) * wide_dot<Acc>(eng.ws.r1, eng.ws.y2, eng.N());
    }
    return static_cast<Real>(sum);
  });
}

template <class Real>
Real rhs_two_trait(MinqueEngineOf<Real>& eng, int n, int slot) {
  return two_trait(eng, [&]<class Acc>() {
    Acc sum = 0;
    // Reads n rows in sequence from where the slot stands; n of zero or less reads nothing and
    // gives 0.
    for (int i = 1; i <= n; ++i) {
      detail::read_row(eng, slot, eng.ws.r1);
      sum += wide_dot<Acc>(eng.ws.r1, eng.ws.y1, eng.N()) * wide_dot<Acc>(eng.ws.r1, eng.ws.y2, eng.N());
    }
    return static_cast<Real>(sum);
  });
}

// The templates are defined in this source file, so callers elsewhere link against these explicit
// instantiations. A new function or changed signature needs its line here too.
#define VERDANE_INSTANTIATE(Real)                                                                        \
  template Real rhs_factor(MinqueEngineOf<Real>&, int, int, int);                                       \
  template Real rhs_factor_weighted(MinqueEngineOf<Real>&, int, int, int, int);                         \
  template Real rhs_covariance(MinqueEngineOf<Real>&, int, int, int, int, int, std::int64_t);           \
  template Real rhs_residual(MinqueEngineOf<Real>&, int, int);                                          \
  template Real rhs_residual_memory(MinqueEngineOf<Real>&, int);                                        \
  template Real rhs_two_trait_memory(MinqueEngineOf<Real>&, int);                                       \
  template Real rhs_two_trait_factor(MinqueEngineOf<Real>&, int, int, int);                             \
  template Real rhs_two_trait_covariance(MinqueEngineOf<Real>&, int, int, int, int, int, std::int64_t); \
  template Real rhs_two_trait(MinqueEngineOf<Real>&, int, int);
VERDANE_INSTANTIATE(float)
VERDANE_INSTANTIATE(double)
#undef VERDANE_INSTANTIATE

}  // namespace verdane
