// Q := V^-1 from the priors. Where it is cheaper and the system in the space of the columns is
// safely positive definite, through the Woodbury identity (qwoodbury.cpp); otherwise, or when the
// engine asks for them, by Sherman-Morrison rank-one updates, one column at a time:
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
#include <memory>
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
// The same update on four rows that share w (each loaded once for the four).
template <class Real, class Acc>
inline void update_rows4_body(Real* q0, Real* q1, Real* q2, Real* q3, const Acc* w, const Acc* h, int n) {
  const Acc h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3];
  for (int j = 0; j < n; ++j) {
    const Acc wj = w[j];
    q0[j] = updated(q0[j], wj, h0);
    q1[j] = updated(q1[j], wj, h1);
    q2[j] = updated(q2[j], wj, h2);
    q3[j] = updated(q3[j], wj, h3);
  }
}
VERDANE_VECTOR_CLONES void update_rows4(float* __restrict q0, float* __restrict q1, float* __restrict q2,
                                        float* __restrict q3, const float* __restrict w, const float* h, int n) {
  update_rows4_body(q0, q1, q2, q3, w, h, n);
}
VERDANE_VECTOR_CLONES void update_rows4(float* __restrict q0, float* __restrict q1, float* __restrict q2,
                                        float* __restrict q3, const double* __restrict w, const double* h, int n) {
  update_rows4_body(q0, q1, q2, q3, w, h, n);
}
VERDANE_VECTOR_CLONES void update_rows4(double* __restrict q0, double* __restrict q1, double* __restrict q2,
                                        double* __restrict q3, const double* __restrict w, const double* h, int n) {
  update_rows4_body(q0, q1, q2, q3, w, h, n);
}
template <class Real>
void update_rows4(Real* q0, Real* q1, Real* q2, Real* q3, const long double* w, const long double* h, int n) {
  update_rows4_body(q0, q1, q2, q3, w, h, n);
}
using Update = detail::QColumn;

constexpr int kBlock = 16;     // updates per pass over Q
constexpr int kChunk = 512;    // row elements updated by the whole block before the next ones
constexpr int kReplay = 256;   // panel entries replayed at a time
constexpr int kGather = 16;    // rows whose panel entries are gathered together

// The observations (0-based) whose columns of Q a block of updates reads, in increasing order;
// for each entry of each update its place among them; and where the part of each column on and
// below the diagonal (rows obs[u]..N-1) starts in the panel (the part above it is row obs[u] of
// the lower triangle, read in place).
struct Panel {
  std::vector<int> obs;
  std::vector<std::size_t> start;
  std::vector<std::vector<int>> place;  // place[k][e]
  std::size_t size = 0;

  // Plans the block of updates from `first`: up to kBlock of them, fewer when their columns would
  // take more than `budget` panel entries (never fewer than one). Returns the count.
  std::size_t plan(const std::vector<Update>& updates, std::size_t first, std::vector<int>& slot, int n,
                   std::size_t budget) {
    obs.clear();
    size = 0;
    std::size_t count = 0;
    while (count < static_cast<std::size_t>(kBlock) && first + count < updates.size()) {
      const std::size_t mark = obs.size(), before = size;
      for (const DesignEntry& e : *updates[first + count].entries) {
        int& s = slot[static_cast<std::size_t>(e.obs - 1)];
        if (s >= 0) continue;
        s = 0;
        obs.push_back(e.obs - 1);
        size += static_cast<std::size_t>(n - (e.obs - 1));
      }
      if (count > 0 && size > budget) {
        for (std::size_t u = mark; u < obs.size(); ++u) slot[static_cast<std::size_t>(obs[u])] = -1;
        obs.resize(mark);
        size = before;
        break;
      }
      ++count;
    }
    std::sort(obs.begin(), obs.end());
    start.resize(obs.size());
    size = 0;
    for (std::size_t u = 0; u < obs.size(); ++u) {
      slot[static_cast<std::size_t>(obs[u])] = static_cast<int>(u);
      start[u] = size;
      size += static_cast<std::size_t>(n - obs[u]);
    }
    place.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      place[k].clear();
      for (const DesignEntry& e : *updates[first + k].entries)
        place[k].push_back(slot[static_cast<std::size_t>(e.obs - 1)]);
    }
    for (int o : obs) slot[static_cast<std::size_t>(o)] = -1;
    return count;
  }
};

// A buffer that keeps its largest size and is never cleared.
template <class Real>
struct Scratch {
  std::unique_ptr<Real[]> data;
  std::size_t capacity = 0;
  Real* get(std::size_t size) {
    if (size > capacity) {
      capacity = std::max(size, capacity + capacity / 2);
      data.reset(new Real[capacity]);
    }
    return data.get();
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
  Scratch<Real> panel_store, next_store;  // Q[i][obs[u]] for i >= obs[u] at start[u] + i - obs[u]
  Real* values = nullptr;
  // Rows of equal shares of the lower triangle for the passes.
  const int parts = std::max(1, std::min(n / 16, 4 * pool.threads()));
  std::vector<int> row_cut(static_cast<std::size_t>(parts) + 1, 0);
  for (int p = 0; p <= parts; ++p)
    row_cut[static_cast<std::size_t>(p)] = static_cast<int>(std::lround(n * std::sqrt(static_cast<double>(p) / parts)));
  row_cut[static_cast<std::size_t>(parts)] = n;

  const std::size_t total = updates.size();
  // Entries of one panel at most (a block of columns with many observations is cut short).
  const std::size_t budget = std::max<std::size_t>(N * N / 8, 4096);
  {
    // Both panels at the largest size any block needs, so that they are allocated once.
    std::size_t largest = 0;
    for (std::size_t b = 0; b < total;) {
      b += next.plan(updates, b, slot, n, budget);
      largest = std::max(largest, next.size);
    }
    panel_store.get(largest);
    next_store.get(largest);
  }
  int count = 0;  // updates of the current block
  if (total > 0) {
    count = static_cast<int>(panel.plan(updates, 0, slot, n, budget));
    values = panel_store.get(panel.size);
    std::fill(values, values + panel.size, Real(0));
    for (std::size_t u = 0; u < panel.obs.size(); ++u) values[panel.start[u]] = diagonal;
  }
  std::vector<Scratch<Real>> stages(static_cast<std::size_t>(parts));  // per part of a pass
  bool fresh = true;  // the next pass writes I / t[m] before its updates
  std::size_t first = 0;
  do {
    // 1. The w of each update of the block from the panel, the earlier ones replayed.
    for (int k = 0; k < count; ++k) {
      const Update& up = updates[first + static_cast<std::size_t>(k)];
      const std::vector<DesignEntry>& entries = *up.entries;
      const std::vector<int>& place = panel.place[static_cast<std::size_t>(k)];
      pool.for_range(n, 4096, [&](int begin, int end) {
        Real cur[kReplay];
        for (int i = begin; i < end; ++i) acc[static_cast<std::size_t>(i)] = Acc(0);
        for (std::size_t e = 0; e < entries.size(); ++e) {
          const int o = entries[e].obs - 1;
          const Real a = static_cast<Real>(entries[e].coef);
          // Q[i][o] above the diagonal from row o (zero before the first pass), below it from
          // the panel.
          const Real* above = Q.row(o + 1);
          const Real* below = values + panel.start[static_cast<std::size_t>(place[e])] - o;
          for (int i0 = begin; i0 < end; i0 += kReplay) {
            const int i1 = std::min(end, i0 + kReplay);
            const int cut = std::clamp(o, i0, i1);
            if (fresh)
              std::fill(cur, cur + (cut - i0), Real(0));
            else
              for (int i = i0; i < cut; ++i) cur[i - i0] = above[i];
            for (int i = cut; i < i1; ++i) cur[i - i0] = below[i];
            for (int j = 0; j < k; ++j) {
              const Acc* wj = W.data() + static_cast<std::size_t>(j) * N;
              const Acc g = gains[j];
              // Element (o, i) of the lower triangle for i < o, (i, o) for i >= o.
              const Acc ho = wj[o] * g;
              for (int i = i0; i < cut; ++i) cur[i - i0] = updated(cur[i - i0], wj[i], ho);
              const Acc wo = wj[o];
              for (int i = cut; i < i1; ++i) cur[i - i0] = updated(cur[i - i0], wo, wj[i] * g);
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
    Real* next_values = nullptr;
    int next_count = 0;
    if (gather) {
      next_count = static_cast<int>(next.plan(updates, after, slot, n, budget));
      next_values = next_store.get(next.size);
    }
    pool.run(parts, [&](int p) {
      Acc h[kBlock];
      Real* stage = gather ? stages[static_cast<std::size_t>(p)].get(next.obs.size() * kGather) : nullptr;
      const int rbegin = row_cut[static_cast<std::size_t>(p)], rend = row_cut[static_cast<std::size_t>(p) + 1];
      for (int g0 = rbegin; g0 < rend; g0 += kGather) {
        const int g1 = std::min(rend, g0 + kGather);
        if (fresh)
          for (int r = g0; r < g1; ++r) {
            Real* q = Q.row(r + 1);
            std::fill(q, q + r + 1, Real(0));
            q[r] = diagonal;
          }
        int r = g0;
        // Four rows at a time over their common columns, then the few columns of the longer rows.
        for (; r + 4 <= g1; r += 4) {
          Real* q[4] = {Q.row(r + 1), Q.row(r + 2), Q.row(r + 3), Q.row(r + 4)};
          Acc h4[kBlock][4];
          for (int k = 0; k < count; ++k)
            for (int a = 0; a < 4; ++a)
              h4[k][a] = W[static_cast<std::size_t>(k) * N + static_cast<std::size_t>(r + a)] * gains[k];
          const int len = r + 1;
          for (int j0 = 0; j0 < len; j0 += kChunk) {
            const int m = std::min(kChunk, len - j0);
            for (int k = 0; k < count; ++k)
              update_rows4(q[0] + j0, q[1] + j0, q[2] + j0, q[3] + j0, W.data() + static_cast<std::size_t>(k) * N + j0,
                           h4[k], m);
          }
          for (int a = 1; a < 4; ++a)
            for (int k = 0; k < count; ++k)
              update_row(q[a] + len, W.data() + static_cast<std::size_t>(k) * N + len, h4[k][a], a);
        }
        for (; r < g1; ++r) {
          Real* q = Q.row(r + 1);
          const int len = r + 1;
          for (int k = 0; k < count; ++k) h[k] = W[static_cast<std::size_t>(k) * N + static_cast<std::size_t>(r)] * gains[k];
          for (int j0 = 0; j0 < len; j0 += kChunk) {
            const int m = std::min(kChunk, len - j0);
            for (int k = 0; k < count; ++k) update_row(q + j0, W.data() + static_cast<std::size_t>(k) * N + j0, h[k], m);
          }
        }
        if (!gather) continue;
        // The next panel from the rows just finished (still in cache), staged column by column.
        for (int r = g0; r < g1; ++r) {
          const Real* q = Q.row(r + 1);
          for (std::size_t u = 0; u < next.obs.size() && next.obs[u] <= r; ++u)
            stage[u * kGather + static_cast<std::size_t>(r - g0)] = q[next.obs[u]];
        }
        for (std::size_t u = 0; u < next.obs.size() && next.obs[u] < g1; ++u) {
          const int o = next.obs[u];
          Real* out = next_values + next.start[u] - static_cast<std::size_t>(o);
          for (int r = std::max(g0, o); r < g1; ++r) out[r] = stage[u * kGather + static_cast<std::size_t>(r - g0)];
        }
      }
    });
    if (gather) {
      std::swap(panel, next);
      std::swap(panel_store, next_store);
      values = next_values;
    }
    count = next_count;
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
  if (eng.q_method != QInverseMethod::updates &&
      detail::inverse_by_woodbury(eng, n, updates, eng.q_method == QInverseMethod::automatic)) {
    eng.q_formed = QInverseMethod::woodbury;
    return;
  }
  eng.q_formed = QInverseMethod::updates;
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
