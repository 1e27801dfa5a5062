// Q := V^-1 from the priors by Sherman-Morrison rank-one updates.
//
// The updates are applied in panels: w_k = Q u_k is formed from the stored Q minus the pending
// updates of the panel (Q_current = Q_stored - sum_l g_l w_l w_l'), and every `panel_width`
// updates the stored lower triangle is updated once and mirrored. The result is that of the
// one-at-a-time updates, with one pass over Q per panel instead of one per column.
#include <cmath>
#include <vector>

#include "mixedmodel/engine_detail.h"
#include "mixedmodel/minque.h"

namespace verdane {
namespace {

constexpr int panel_width = 32;

// acc[j] -= w[j] * h for j < n: the inner loop of the panel update. The float and double forms
// are also built for AVX2 and picked at run time; every element is one multiply and one
// subtraction in either build, so the results do not depend on the machine.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VERDANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VERDANE_VECTOR_CLONES
#endif

VERDANE_VECTOR_CLONES void subtract_scaled(float* acc, const float* w, float h, int n) {
  for (int j = 0; j < n; ++j) acc[j] -= w[j] * h;
}
VERDANE_VECTOR_CLONES void subtract_scaled(double* acc, const double* w, double h, int n) {
  for (int j = 0; j < n; ++j) acc[j] -= w[j] * h;
}
void subtract_scaled(long double* acc, const long double* w, long double h, int n) {
  for (int j = 0; j < n; ++j) acc[j] -= w[j] * h;
}

struct Update {
  const std::vector<DesignEntry>* entries;
  double theta;
};

// The panel keeps w_l (float values of the storage type) widened to the accumulator, so that the
// inner loops run in one type.
template <class Acc, class Real>
void apply_panel(IndexMatrix<Real>& Q, int n, const std::vector<Acc>& panel, const std::vector<Acc>& gains, int used,
                 std::vector<Acc>& rowacc) {
  const std::size_t stride = static_cast<std::size_t>(n);
  for (int i = 1; i <= n; ++i) {
    Real* qi = Q.row(i);
    Acc* acc = rowacc.data();
    for (int j = 0; j < i; ++j) acc[j] = qi[j];
    for (int l = 0; l < used; ++l) {
      const Acc* wl = panel.data() + static_cast<std::size_t>(l) * stride;
      const Acc h = wl[i - 1] * gains[static_cast<std::size_t>(l)];
      subtract_scaled(acc, wl, h, i);
    }
    for (int j = 0; j < i; ++j) qi[j] = static_cast<Real>(acc[j]);
  }
  detail::mirror_lower(Q, n);
}

// Q = I / t[m], then the updates in the order given.
template <class Acc, class Real>
void inverse_by_updates(MinqueEngineOf<Real>& eng, int n, const std::vector<Update>& updates) {
  IndexMatrix<Real>& Q = eng.ws.Q;
  const Real diagonal = static_cast<Real>(1.0L / static_cast<long double>(eng.t[eng.m]));
  for (int i = 1; i <= n; ++i) {
    Real* qi = Q.row(i);
    std::fill(qi, qi + n, Real(0));
    qi[i - 1] = diagonal;
  }
  const std::size_t stride = static_cast<std::size_t>(n);
  std::vector<Acc> panel(stride * panel_width);
  std::vector<Acc> gains(panel_width);
  std::vector<Acc> acc(stride);
  int used = 0;

  for (const Update& u : updates) {
    const std::vector<DesignEntry>& entries = *u.entries;
    std::fill(acc.begin(), acc.end(), Acc(0));
    for (const DesignEntry& e : entries) {
      const Real* qo = Q.row(e.obs);
      const Real a = static_cast<Real>(e.coef);
      for (std::size_t i = 0; i < stride; ++i) acc[i] += static_cast<Real>(qo[i] * a);
    }
    for (int l = 0; l < used; ++l) {
      const Acc* wl = panel.data() + static_cast<std::size_t>(l) * stride;
      Acc c = 0;
      for (const DesignEntry& e : entries) c += static_cast<Real>(static_cast<Real>(wl[e.obs - 1]) * static_cast<Real>(e.coef));
      const Acc gc = gains[static_cast<std::size_t>(l)] * c;
      for (std::size_t i = 0; i < stride; ++i) acc[i] -= gc * wl[i];
    }
    // w is held in the storage type, as the one-at-a-time form holds it.
    Acc* w = panel.data() + static_cast<std::size_t>(used) * stride;
    for (std::size_t i = 0; i < stride; ++i) w[i] = static_cast<Acc>(static_cast<Real>(acc[i]));
    Acc s = 0;
    for (const DesignEntry& e : entries) s += static_cast<Real>(static_cast<Real>(w[e.obs - 1]) * static_cast<Real>(e.coef));
    const double g = u.theta / (u.theta * static_cast<double>(s) + 1.0);
    gains[static_cast<std::size_t>(used)] = static_cast<Acc>(g);
    if (++used == panel_width) {
      apply_panel(Q, n, panel, gains, used, acc);
      used = 0;
    }
  }
  if (used > 0) apply_panel(Q, n, panel, gains, used, acc);
  // w keeps the vector of the last update, as the one-at-a-time form leaves it.
  if (!updates.empty()) {
    const Acc* last = panel.data() + static_cast<std::size_t>(used == 0 ? panel_width - 1 : used - 1) * stride;
    for (int i = 1; i <= n; ++i) eng.ws.w[i] = static_cast<Real>(last[i - 1]);
  }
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
