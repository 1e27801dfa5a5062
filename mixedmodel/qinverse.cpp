// Q := V^-1 from the priors by Sherman-Morrison rank-one updates, one column at a time.
//
// Every update forms w = Q u from the current Q, s = u'w and g = theta / (theta s + 1), and then
// Q[i][j] -= w[j] (w[i] g) over the lower triangle, each element rounded to the storage type
// after every update, exactly in the order of the one-at-a-time procedure. Two things save
// passes over Q without changing a bit of the result:
// - only the lower triangle is kept during the updates (w reads the upper half of a row through
//   the symmetry); it is mirrored once at the end;
// - updates are applied two at a time: the second one's w needs the first one's result only at
//   the entries of its column, which are formed element by element with the same roundings, and
//   then one pass over Q applies both updates, one after the other, to every element.
#include <cmath>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"

namespace verdane {
namespace {

// One update of one element: q - w h, formed in the accumulator type, rounded to the storage
// type (the float form entirely in float).
template <class Real, class Acc>
inline Real updated(Real q, Acc w, Acc h) {
  return static_cast<Real>(static_cast<Acc>(q) - w * h);
}

// q[j] = updated(q[j], w[j], h) for j < n, and the two-update form: the inner loops. The common
// forms are also built for AVX2 and picked at run time; every element is one multiply and one
// subtraction per update in either build (no fused multiply-add), so the results do not depend
// on the machine.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VERDANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VERDANE_VECTOR_CLONES
#endif

VERDANE_VECTOR_CLONES void update_row(float* q, const float* w, float h, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(q[j], w[j], h);
}
VERDANE_VECTOR_CLONES void update_row(float* q, const double* w, double h, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(q[j], w[j], h);
}
VERDANE_VECTOR_CLONES void update_row(double* q, const double* w, double h, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(q[j], w[j], h);
}
template <class Real>
void update_row(Real* q, const long double* w, long double h, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(q[j], w[j], h);
}
VERDANE_VECTOR_CLONES void update_row2(float* q, const float* w1, float h1, const float* w2, float h2, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(updated(q[j], w1[j], h1), w2[j], h2);
}
VERDANE_VECTOR_CLONES void update_row2(float* q, const double* w1, double h1, const double* w2, double h2, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(updated(q[j], w1[j], h1), w2[j], h2);
}
VERDANE_VECTOR_CLONES void update_row2(double* q, const double* w1, double h1, const double* w2, double h2, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(updated(q[j], w1[j], h1), w2[j], h2);
}
template <class Real>
void update_row2(Real* q, const long double* w1, long double h1, const long double* w2, long double h2, int n) {
  for (int j = 0; j < n; ++j) q[j] = updated(updated(q[j], w1[j], h1), w2[j], h2);
}

struct Update {
  const std::vector<DesignEntry>* entries;
  double theta;
};

// Q = I / t[m], then the updates in the order given; w keeps the vector of the last update.
template <class Acc, class Real>
void inverse_by_updates(MinqueEngineOf<Real>& eng, int n, const std::vector<Update>& updates) {
  IndexMatrix<Real>& Q = eng.ws.Q;
  const Real diagonal = static_cast<Real>(1.0 / static_cast<double>(eng.t[eng.m]));
  for (int i = 1; i <= n; ++i) {
    Real* qi = Q.row(i);
    std::fill(qi, qi + n, Real(0));
    qi[i - 1] = diagonal;
  }
  const std::size_t size = static_cast<std::size_t>(n);
  std::vector<Acc> acc(size);
  std::vector<Real> w(size);  // w of the latest update in the storage type
  // The widened w and the gain of the update not yet applied to Q, and of the latest one.
  std::vector<Acc> held(size), wide(size);
  Acc held_gain = 0;
  bool holding = false;
  // Element [r][c] (r >= c) of the current Q: the stored value with the held update applied.
  auto current = [&](int r, int c) -> Real {
    const Real q = Q.row(r)[c - 1];
    if (!holding) return q;
    return updated(q, held[static_cast<std::size_t>(c - 1)], held[static_cast<std::size_t>(r - 1)] * held_gain);
  };
  for (const Update& u : updates) {
    // w[i] = sum over the entries (o, a) of Q[i][o] a, entries in order; Q[i][o] is read from
    // row i when i >= o and from row o (its mirror) when i < o.
    std::fill(acc.begin(), acc.end(), Acc(0));
    for (const DesignEntry& e : *u.entries) {
      const int o = e.obs;
      const Real a = static_cast<Real>(e.coef);
      if (!holding) {
        const Real* qo = Q.row(o);
        for (int i = 0; i < o - 1; ++i) acc[static_cast<std::size_t>(i)] += static_cast<Real>(qo[i] * a);
        for (int i = o; i <= n; ++i) acc[static_cast<std::size_t>(i - 1)] += static_cast<Real>(Q.row(i)[o - 1] * a);
      } else {
        for (int i = 1; i < o; ++i) acc[static_cast<std::size_t>(i - 1)] += static_cast<Real>(current(o, i) * a);
        for (int i = o; i <= n; ++i) acc[static_cast<std::size_t>(i - 1)] += static_cast<Real>(current(i, o) * a);
      }
    }
    for (std::size_t i = 0; i < size; ++i) {
      w[i] = static_cast<Real>(acc[i]);
      wide[i] = static_cast<Acc>(w[i]);
    }
    Acc s = 0;
    for (const DesignEntry& e : *u.entries) s += static_cast<Real>(w[static_cast<std::size_t>(e.obs - 1)] * static_cast<Real>(e.coef));
    const double g = u.theta / (u.theta * static_cast<double>(s) + 1.0);
    const Acc gain = static_cast<Acc>(g);
    if (!holding) {
      held.swap(wide);
      held_gain = gain;
      holding = true;
      continue;
    }
    for (int i = 1; i <= n; ++i) {
      const Acc h1 = held[static_cast<std::size_t>(i - 1)] * held_gain;
      const Acc h2 = wide[static_cast<std::size_t>(i - 1)] * gain;
      update_row2(Q.row(i), held.data(), h1, wide.data(), h2, i);
    }
    holding = false;
  }
  if (holding)
    for (int i = 1; i <= n; ++i) update_row(Q.row(i), held.data(), held[static_cast<std::size_t>(i - 1)] * held_gain, i);
  detail::mirror_lower(Q, n);
  if (!updates.empty())
    for (int i = 1; i <= n; ++i) eng.ws.w[i] = w[static_cast<std::size_t>(i - 1)];
}

// The random columns C..1 whose factor's prior is above the threshold.
template <class Real>
std::vector<Update> random_updates(const MinqueEngineOf<Real>& eng, double threshold) {
  std::vector<Update> updates;
  const SparseDesign& d = eng.design;
  for (int k = d.C(); k >= 1; --k) {
    const double theta = static_cast<double>(eng.t[d.factor_of(k)]);
    if (std::fabs(theta) <= threshold) continue;
    updates.push_back(Update{&d.columns[static_cast<std::size_t>(k)], theta});
  }
  return updates;
}

template <class Real>
void run(MinqueEngineOf<Real>& eng, int n, const std::vector<Update>& updates) {
  detail::with_accumulator<Real>(eng.profile->q_precision,
                                 [&]<class Acc>() { inverse_by_updates<Acc>(eng, n, updates); });
}

}  // namespace

template <class Real>
void build_q_inverse(MinqueEngineOf<Real>& eng, int n) {
  std::vector<Update> updates = random_updates(eng, 1e-8);
  const SparseDesign& d = eng.design;
  std::vector<std::vector<DesignEntry>> levels(static_cast<std::size_t>(d.E()) + 1);
  for (int j = d.E(); j >= 1; --j) {
    auto& entries = levels[static_cast<std::size_t>(j)];
    for (int o : d.fixedObs[static_cast<std::size_t>(j)]) entries.push_back(DesignEntry{o, 1.0f});
    updates.push_back(Update{&entries, 1.0});
  }
  run(eng, n, updates);
}

template <class Real>
void build_q_inverse_random(MinqueEngineOf<Real>& eng, int n) {
  run(eng, n, random_updates(eng, 1e-10));
}

template <class Real>
void build_q_inverse_ucov(MinqueEngineOf<Real>& eng, int n) {
  run(eng, n, random_updates(eng, 1e-8));
}

template <class Real>
void build_q_inverse_columns(MinqueEngineOf<Real>& eng, int n) {
  // Per-column prior table, then the columns from the table.
  const SparseDesign& d = eng.design;
  std::vector<double> theta(static_cast<std::size_t>(d.C()) + 1, 0.0);
  for (int f = 1; f <= d.R(); ++f)
    for (int k = d.first_col(f); k <= d.last_col(f); ++k) theta[static_cast<std::size_t>(k)] = eng.t[f];
  std::vector<Update> updates;
  for (int k = d.C(); k >= 1; --k) {
    if (std::fabs(theta[static_cast<std::size_t>(k)]) <= eng.profile->q_columns_threshold) continue;
    updates.push_back(Update{&d.columns[static_cast<std::size_t>(k)], theta[static_cast<std::size_t>(k)]});
  }
  run(eng, n, updates);
}

template <class Real>
void build_q(MinqueEngineOf<Real>& eng, int n) {
  switch (eng.profile->q_builder) {
    case QBuilder::with_fixed: return build_q_inverse(eng, n);
    case QBuilder::ucov: return build_q_inverse_ucov(eng, n);
    case QBuilder::columns: return build_q_inverse_columns(eng, n);
    case QBuilder::random:
    case QBuilder::none: break;
  }
  build_q_inverse_random(eng, n);
}

#define VERDANE_INSTANTIATE(Real)                                  \
  template void build_q_inverse(MinqueEngineOf<Real>&, int);        \
  template void build_q_inverse_random(MinqueEngineOf<Real>&, int); \
  template void build_q_inverse_ucov(MinqueEngineOf<Real>&, int);   \
  template void build_q_inverse_columns(MinqueEngineOf<Real>&, int); \
  template void build_q(MinqueEngineOf<Real>&, int);
VERDANE_INSTANTIATE(float)
VERDANE_INSTANTIATE(double)
#undef VERDANE_INSTANTIATE

}  // namespace verdane
