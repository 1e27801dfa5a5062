// Q := V^-1 from the priors by Sherman-Morrison rank-one updates, one column at a time.
//
// Every update forms w = Q u from the current Q, s = u'w and g = theta / (theta s + 1), and then
// Q[i][j] -= w[j] (w[i] g) over the lower triangle, each element rounded to the storage type
// after every update, exactly in the order of the one-at-a-time procedure. The work is arranged
// so that Q is swept once per block of updates instead of once per update, without changing a
// bit of the result:
// - only the lower triangle is kept during the updates; it is mirrored once at the end;
// - the updates go in blocks of up to 16. Each w of a block needs the current Q only in the
//   columns of its own observations: those columns are gathered into a panel when the block
//   starts, and the earlier updates of the block are replayed on the panel entries element by
//   element with the same roundings. One pass over Q then applies the whole block, update after
//   update, to every element (and gathers the next block's panel from the rows it has just
//   finished). The first pass writes I / t[m] itself, so Q is never cleared separately;
// - the rows of a pass and the entries of a w go to the engine's threads; every element is
//   formed by the same operations in the same order whatever the number of threads.
#include <algorithm>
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

// q[j] = updated(q[j], w[j], h) for j < n: the inner loop. The common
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
struct Update {
  const std::vector<DesignEntry>* entries;
  double theta;
};

constexpr int kBlock = 16;     // updates per pass over Q
constexpr int kChunk = 512;    // row elements updated by the whole block before the next ones
constexpr int kReplay = 256;   // panel entries replayed at a time

// The observations (0-based) whose columns of Q a block of updates reads, in increasing order,
// and for each entry of each update its place among them.
struct Panel {
  std::vector<int> obs;
  std::vector<std::vector<int>> place;  // place[k][e]

  void plan(const std::vector<Update>& updates, std::size_t first, std::size_t count, std::vector<int>& slot) {
    obs.clear();
    for (std::size_t k = 0; k < count; ++k)
      for (const DesignEntry& e : *updates[first + k].entries) obs.push_back(e.obs - 1);
    std::sort(obs.begin(), obs.end());
    obs.erase(std::unique(obs.begin(), obs.end()), obs.end());
    for (std::size_t u = 0; u < obs.size(); ++u) slot[static_cast<std::size_t>(obs[u])] = static_cast<int>(u);
    place.assign(count, {});
    for (std::size_t k = 0; k < count; ++k)
      for (const DesignEntry& e : *updates[first + k].entries)
        place[k].push_back(slot[static_cast<std::size_t>(e.obs - 1)]);
    for (int o : obs) slot[static_cast<std::size_t>(o)] = -1;
  }
};

// Q = I / t[m], then the updates in the order given; ws.w keeps the w of the last update.
template <class Acc, class Real>
void inverse_by_updates(MinqueEngineOf<Real>& eng, int n, const std::vector<Update>& updates) {
  IndexMatrix<Real>& Q = eng.ws.Q;
  WorkerPool& pool = eng.pool();
  const Real diagonal = static_cast<Real>(1.0 / static_cast<double>(eng.t[eng.m]));
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<Acc> W(kBlock * N);  // widened w of the updates of the block
  Acc gains[kBlock] = {};
  std::vector<Acc> acc(N);
  std::vector<Real> w(N);  // w of the latest update in the storage type
  std::vector<int> slot(N, -1);
  Panel panel, next;
  std::vector<Real> values, next_values;  // values[u * N + i] = Q[i][obs[u]] (both triangles)
  // Rows of equal shares of the lower triangle for the passes.
  const int parts = std::max(1, std::min(n / 16, 4 * pool.threads()));
  std::vector<int> row_cut(static_cast<std::size_t>(parts) + 1, 0);
  for (int p = 0; p <= parts; ++p)
    row_cut[static_cast<std::size_t>(p)] = static_cast<int>(std::lround(n * std::sqrt(static_cast<double>(p) / parts)));
  row_cut[static_cast<std::size_t>(parts)] = n;

  const std::size_t total = updates.size();
  if (total > 0) {
    panel.plan(updates, 0, std::min<std::size_t>(kBlock, total), slot);
    values.assign(panel.obs.size() * N, Real(0));
    for (std::size_t u = 0; u < panel.obs.size(); ++u) values[u * N + static_cast<std::size_t>(panel.obs[u])] = diagonal;
  }
  bool fresh = true;  // the next pass writes I / t[m] before its updates
  std::size_t first = 0;
  do {
    const int count = static_cast<int>(std::min<std::size_t>(kBlock, total - first));
    // 1. The w of each update of the block from the panel, the earlier ones replayed.
    for (int k = 0; k < count; ++k) {
      const Update& up = updates[first + static_cast<std::size_t>(k)];
      const std::vector<DesignEntry>& entries = *up.entries;
      const std::vector<int>& place = panel.place[static_cast<std::size_t>(k)];
      pool.for_range(n, 1024, [&](int begin, int end) {
        Real cur[kReplay];
        for (int i = begin; i < end; ++i) acc[static_cast<std::size_t>(i)] = Acc(0);
        for (std::size_t e = 0; e < entries.size(); ++e) {
          const int o = entries[e].obs - 1;
          const Real a = static_cast<Real>(entries[e].coef);
          const Real* column = values.data() + static_cast<std::size_t>(place[e]) * N;
          for (int i0 = begin; i0 < end; i0 += kReplay) {
            const int i1 = std::min(end, i0 + kReplay);
            for (int i = i0; i < i1; ++i) cur[i - i0] = column[i];
            for (int j = 0; j < k; ++j) {
              const Acc* wj = W.data() + static_cast<std::size_t>(j) * N;
              const Acc g = gains[j];
              // Element (o, i) of the lower triangle for i < o, (i, o) for i >= o.
              const int split = std::clamp(o, i0, i1);
              const Acc ho = wj[o] * g;
              for (int i = i0; i < split; ++i) cur[i - i0] = updated(cur[i - i0], wj[i], ho);
              const Acc wo = wj[o];
              for (int i = split; i < i1; ++i) cur[i - i0] = updated(cur[i - i0], wo, wj[i] * g);
            }
            for (int i = i0; i < i1; ++i) acc[static_cast<std::size_t>(i)] += static_cast<Real>(cur[i - i0] * a);
          }
        }
      });
      Acc* wk = W.data() + static_cast<std::size_t>(k) * N;
      for (std::size_t i = 0; i < N; ++i) {
        w[i] = static_cast<Real>(acc[i]);
        wk[i] = static_cast<Acc>(w[i]);
      }
      Acc s = 0;
      for (const DesignEntry& e : entries) s += static_cast<Real>(w[static_cast<std::size_t>(e.obs - 1)] * static_cast<Real>(e.coef));
      const double g = up.theta / (up.theta * static_cast<double>(s) + 1.0);
      gains[k] = static_cast<Acc>(g);
    }
    // 2. One pass applies the block to every row and gathers the next block's panel.
    const std::size_t after = first + static_cast<std::size_t>(count);
    const bool gather = after < total;
    if (gather) {
      next.plan(updates, after, std::min<std::size_t>(kBlock, total - after), slot);
      next_values.resize(next.obs.size() * N);
      for (std::size_t u = 0; u < next.obs.size(); ++u) slot[static_cast<std::size_t>(next.obs[u])] = static_cast<int>(u);
    }
    pool.run(parts, [&](int p) {
      Acc h[kBlock];
      for (int r = row_cut[static_cast<std::size_t>(p)]; r < row_cut[static_cast<std::size_t>(p) + 1]; ++r) {
        Real* q = Q.row(r + 1);
        const int len = r + 1;
        if (fresh) {
          std::fill(q, q + len, Real(0));
          q[r] = diagonal;
        }
        for (int k = 0; k < count; ++k) h[k] = W[static_cast<std::size_t>(k) * N + static_cast<std::size_t>(r)] * gains[k];
        for (int j0 = 0; j0 < len; j0 += kChunk) {
          const int m = std::min(kChunk, len - j0);
          for (int k = 0; k < count; ++k) update_row(q + j0, W.data() + static_cast<std::size_t>(k) * N + j0, h[k], m);
        }
        if (!gather) continue;
        for (std::size_t u = 0; u < next.obs.size() && next.obs[u] <= r; ++u)
          next_values[u * N + static_cast<std::size_t>(r)] = q[next.obs[u]];
        const int own = slot[static_cast<std::size_t>(r)];
        if (own >= 0) std::copy(q, q + r, next_values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(own) * N));
      }
    });
    if (gather) {
      for (int o : next.obs) slot[static_cast<std::size_t>(o)] = -1;
      std::swap(panel, next);
      std::swap(values, next_values);
    }
    fresh = false;
    first = after;
  } while (first < total);
  detail::mirror_lower(Q, n, &pool);
  if (total > 0)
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
