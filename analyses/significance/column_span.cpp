#include "analyses/significance/column_span.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "mixedmodel/threads.h"
#include "platform/fail.h"

namespace verdane::analysis {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The bytes of a job's share: none for jobs started within a share (a sample's tests).
double share_bytes(int r, double matrices) {
  return WorkMemory::held_here() ? 0.0 : 8.0 * matrices * static_cast<double>(r) * static_cast<double>(r);
}

// How many jobs of `bytes` may run at once on the engine's threads.
int jobs_at_once(int count, double bytes, const WorkMemory& memory) {
  const int threads = std::max(1, engine_threads());
  const int by_memory =
      bytes > 0.0 ? static_cast<int>(std::max(1.0, std::floor(memory.budget() / bytes))) : threads;
  return std::max(1, std::min({threads, count, by_memory}));
}

void jobs_side_by_side(int count, double bytes, WorkMemory& memory, const std::function<void(int)>& job) {
  auto shared_job = [&](int k) {
    const WorkMemory::Share share(memory, bytes);
    job(k);
  };
  // As many jobs at once as the work memory holds; the threads left over are shared out among
  // them for their own work (JobThreads), which does not change their results.
  const int threads = std::max(1, engine_threads());
  const int workers = jobs_at_once(count, bytes, memory);
  if (workers == 1) {
    const JobThreads own(count > 0 ? threads : 1);
    for (int k = 0; k < count; ++k) shared_job(k);
    return;
  }
  std::atomic<int> next{0};
  WorkerPool pool(workers);
  pool.run(workers, [&](int worker) {
    const JobThreads own(threads / workers + (worker < threads % workers ? 1 : 0));
    for (int k = next++; k < count; k = next++) shared_job(k);
  });
}

}  // namespace

void run_side_by_side(int count, int r, double matrices, const std::function<void(int)>& job) {
  jobs_side_by_side(count, share_bytes(r, matrices), work_memory(), job);
}

void run_in_stages(int count, int r, double matrices, const std::function<std::function<void()>(int)>& job,
                   WorkMemory& memory) {
  const double bytes = share_bytes(r, matrices);
  const int threads = std::max(1, engine_threads());
  if (jobs_at_once(count, bytes, memory) >= std::min(threads, count))
    return jobs_side_by_side(count, bytes, memory, [&](int k) { job(k)(); });
  // Lanes, each of which takes a share, the next job, its first stage on the shared threads, then
  // gives the share back and runs the second stage while another lane starts the next job. A lane
  // waiting for its share holds nothing.
  WorkerPool shared(threads, true);
  const int lanes = std::min(threads, count);
  std::atomic<int> next{0};
  WorkerPool pool(lanes);
  pool.run(lanes, [&](int) {
    for (;;) {
      std::function<void()> second;
      {
        const WorkMemory::Share share(memory, bytes);
        const int k = next++;
        if (k >= count) return;
        const JobThreads own(shared);
        second = job(k);
      }
      if (second) second();
    }
  });
}

void add_lower_products(const std::vector<LowerProduct>& terms, bool side_by_side) {
  // The targets in the order they first appear, and the tiles of each.
  struct Target {
    DenseMatrix* c;
    LowerTiles* tiles;
    int order() const { return c != nullptr ? c->rows : tiles->order(); }
    bool operator==(const Target& other) const { return c == other.c && tiles == other.tiles; }
  };
  std::vector<Target> targets;
  for (const LowerProduct& term : terms) {
    const Target target{term.c, term.tiles};
    if (target.c == nullptr && (target.tiles == nullptr || target.tiles->tile() != product_tile))
      fail("Internal error: a product without a target of its tiles.");
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  struct Tile {
    Target target;
    int i0, j0;
  };
  std::vector<Tile> tiles;
  for (const Target& target : targets)
    for (int j0 = 0; j0 < target.order(); j0 += product_tile)
      for (int i0 = j0; i0 < target.order(); i0 += product_tile) tiles.push_back({target, i0, j0});
  auto job = [&](int k) {
    const Tile& tile = tiles[at(k)];
    for (const LowerProduct& term : terms) {
      if (!(Target{term.c, term.tiles} == tile.target)) continue;
      int skip = 0;  // leading columns that are 0 on the tile's rows
      if (term.reach != nullptr)
        while (skip < term.count && (*term.reach)[at(term.first_a + skip)] <= tile.i0 &&
               (!term.pair || (*term.reach)[at(term.first_b + skip)] <= tile.i0))
          ++skip;
      const int first_a = term.first_a + skip, first_b = term.first_b + skip, count = term.count - skip;
      if (term.c != nullptr) {
        add_lower_product_tile(*term.a, first_a, first_b, count, term.pair, term.alpha, *term.c, tile.i0, tile.j0,
                               product_tile);
        continue;
      }
      if (term.a->rows != term.tiles->order()) fail("Internal error: Gram product of unequal sizes.");
      const int ti = tile.i0 / product_tile, tj = tile.j0 / product_tile;
      add_lower_product_tile(*term.a, first_a, first_b, count, term.pair, term.alpha, term.tiles->block(ti, tj),
                             term.tiles->extent(ti), tile.i0, tile.j0, product_tile);
    }
  };
  const int count = static_cast<int>(tiles.size());
  if (side_by_side) {
    run_side_by_side(count, 0, 0.0, job);
    return;
  }
  run_job_parts(count, job);
}

SpanBasis::SpanBasis(int columns, std::vector<int> taken)
    : n_(columns), taken_(std::move(taken)), place_(at(columns), -1) {
  const int r = rank();
  for (int k = 0; k < r; ++k) {
    const int i = taken_[at(k)];
    if (i < 0 || i >= n_ || place_[at(i)] >= 0) fail("Internal error: a basis of the span on invalid columns.");
    place_[at(i)] = k;
  }
  data_.assign(start(r), 0.0);
}

double SpanBasis::operator()(int i, int a) const {
  const int k = place_[at(i)];
  return k >= 0 && k <= a ? data_[start(a) + at(k)] : 0.0;
}

std::vector<double> SpanBasis::transposed_times(const std::vector<double>& v) const {
  // Entry a sums T(i, a) v_i over the columns i in their order; the rows of T that are 0 there add
  // nothing to it.
  const int r = rank();
  if (static_cast<int>(v.size()) != n_) fail("Internal error: a vector of the wrong length for the span.");
  std::vector<double> b(at(r), 0.0);
  for (int a = 0; a < r; ++a) {
    const double* t = data_.data() + start(a);
    double sum = 0.0;
    for (int i = 0; i < n_; ++i) {
      const int k = place_[at(i)];
      if (k >= 0 && k <= a) sum += t[k] * v[at(i)];
    }
    b[at(a)] = sum;
  }
  return b;
}

std::vector<double> SpanBasis::times(const std::vector<double>& b) const {
  // Entry i sums T(i, a) b_a over a in order.
  const int r = rank();
  if (static_cast<int>(b.size()) != r) fail("Internal error: a vector of the wrong length for the span.");
  std::vector<double> v(at(n_), 0.0);
  for (int a = 0; a < r; ++a) {
    const double* t = data_.data() + start(a);
    for (int k = 0; k <= a; ++k) v[at(taken_[at(k)])] += t[k] * b[at(a)];
  }
  return v;
}

namespace {

// Whether the columns of factor f are mutually orthogonal: its block of Z'Z is 0 off the diagonal.
bool orthogonal_columns(const CrossProducts& products, int f) {
  const ColumnModel& model = products.model();
  const int first = model.first_column(f), levels = model.levels(f);
  constexpr int width = 64;
  std::atomic<bool> orthogonal{true};
  run_job_parts((levels + width - 1) / width, [&](int piece) {
    std::vector<double> scratch;
    for (int l = piece * width; l < std::min(levels, (piece + 1) * width) && orthogonal; ++l) {
      const double* ztz = products.ztz_column(first + l, scratch);
      for (int i = first; i < first + levels; ++i)
        if (i != first + l && ztz[i] != 0.0) {
          orthogonal = false;
          break;
        }
    }
  });
  return orthogonal;
}

// The factor whose columns the span takes first: of the factors of at least `from` levels whose
// columns are mutually orthogonal, the one of most levels (the first of them); -1 for none.
int orthogonal_first(const CrossProducts& products, int from) {
  const ColumnModel& model = products.model();
  std::vector<int> candidates;
  for (int f = 0; f < model.factors(); ++f)
    if (model.levels(f) >= from) candidates.push_back(f);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return model.levels(a) > model.levels(b); });
  for (int f : candidates)
    if (orthogonal_columns(products, f)) return f;
  return -1;
}

}  // namespace

ColumnSpan column_span(const CrossProducts& products, int orthogonal_first_from) {
  const ColumnModel& model = products.model();
  ColumnSpan s;
  s.K = model.columns();
  s.p = model.fixed_columns();
  const int K = s.K, p = s.p, n = K + p;
  const SpanThreads threads(n);
  // The columns in the order the Gram matrix takes them: a factor of orthogonal columns first, the
  // rest in their own order (the fixed ones last in both).
  s.taken_first = orthogonal_first(products, orthogonal_first_from);
  std::vector<int> order(at(n));
  for (int i = 0; i < n; ++i) order[at(i)] = i;
  if (s.taken_first >= 0) {
    const int first = model.first_column(s.taken_first), levels = model.levels(s.taken_first);
    std::rotate(order.begin(), order.begin() + first, order.begin() + first + levels);
  }

  // The Gram matrix of W = [Z X] and an orthonormal basis U of its span: W = U R, U = W T.
  // G scaled to unit diagonal and its Cholesky factor with pivoting, which takes the columns one at
  // a time, each time the one least explained by those taken: G_s(piv, piv) = L L' of rank r.
  // With W_s = W S (S the scale), W_s(., piv) = U L', so U = W_s(., piv_r) L11^-T and
  // W = U L' S^-1 in the columns' own order. The factor reads the lower triangle of G_s only, held
  // in the order of the columns taken (`order`; its pivots are mapped back to the columns).
  // Z'Z is read a column at a time (it may be kept by its entries).
  const DenseMatrix &ZtX = products.ZtX(), &XtX = products.XtX();
  constexpr int width = 64;
  const int pieces = (n + width - 1) / width;
  std::vector<double> scale(at(n), 1.0);
  run_job_parts(pieces, [&](int piece) {
    std::vector<double> scratch;
    for (int i = piece * width; i < std::min(n, (piece + 1) * width); ++i) {
      const double d = i < K ? products.ztz_column(i, scratch)[i] : XtX(i - K, i - K);
      if (d > 0.0) scale[at(i)] = 1.0 / std::sqrt(d);
    }
  });
  DenseMatrix G(n, n);
  run_job_parts(pieces, [&](int piece) {
    std::vector<double> scratch;
    for (int b = piece * width; b < std::min(n, (piece + 1) * width); ++b) {
      const int j = order[at(b)];
      const double* ztz = j < K ? products.ztz_column(j, scratch) : nullptr;
      for (int a = b; a < n; ++a) {
        const int i = order[at(a)];
        const double g = j >= K ? XtX(i - K, j - K) : i >= K ? ZtX(j, i - K) : ztz[i];
        G(a, b) = g * (scale[at(i)] * scale[at(j)]);
      }
      // The diagonal 1.0 exactly: the orthogonal columns keep it while the factor takes them, and
      // no other column's is larger.
      if (s.taken_first >= 0 && G(b, b) > 0.0) G(b, b) = 1.0;
    }
  });
  PivotedCholesky f = pivoted_cholesky(std::move(G), 1e-10);
  for (int& column : f.pivot) column = order[at(column)];
  s.r = f.rank;
  const int r = s.r;
  // Both are transposes (R of L, T of L11^-1), made in tiles that stay in the cache, side by side
  // by tiles of their columns.
  constexpr int tile = 64;
  s.Rz = DenseMatrix(r, K);
  s.Rx = DenseMatrix(r, p);
  run_job_parts((n + tile - 1) / tile, [&](int piece) {
    const int i0 = piece * tile;
    for (int a0 = 0; a0 < r; a0 += tile)
      for (int i = i0; i < std::min(i0 + tile, n); ++i) {
        const int column = f.pivot[at(i)];
        const double c = scale[at(column)];
        for (int a = a0; a < std::min({a0 + tile, i + 1, r}); ++a) {
          if (column < K)
            s.Rz(a, column) = f.factor(i, a) / c;
          else
            s.Rx(a, column - K) = f.factor(i, a) / c;
        }
      }
  });
  // L11 in the factor's place (its columns moved up, first to last; nothing new to touch), inverted.
  DenseMatrix inverse = std::move(f.factor);
  for (int a = 0; a < r; ++a) {
    double* column = inverse.data.data() + at(a) * at(r);
    if (a > 0) std::copy(inverse.column(a), inverse.column(a) + r, column);
    std::fill(column, column + a, 0.0);
  }
  inverse.rows = inverse.cols = r;
  inverse.data.resize(at(r) * at(r));
  invert_lower_triangle(inverse);
  s.T = SpanBasis(n, std::vector<int>(f.pivot.begin(), f.pivot.begin() + r));
  if (r >= tiled_order) {
    // Row a of R is written for the columns taken at place a and after.
    s.reach.assign(at(K), r);
    for (int i = 0; i < r; ++i)
      if (f.pivot[at(i)] < K) s.reach[at(f.pivot[at(i)])] = i + 1;
  }
  run_job_parts((r + tile - 1) / tile, [&](int piece) {
    const int i0 = piece * tile;
    for (int a0 = i0; a0 < r; a0 += tile)
      for (int i = i0; i < std::min(i0 + tile, r); ++i) {
        const double c = scale[at(f.pivot[at(i)])];
        for (int a = std::max(a0, i); a < std::min(a0 + tile, r); ++a) s.T.entry(i, a) = c * inverse(a, i);
      }
  });
  s.xtx_inverse = symmetric_inverse(products.XtX(), 1e-10).inverse;
  return s;
}

DenseMatrix congruence(const DenseMatrix& R, const std::vector<double>& d, double t) {
  DenseMatrix RD(R.rows, R.cols), out(R.rows, R.rows);
  for (int k = 0; k < R.cols; ++k)
    for (int a = 0; a < R.rows; ++a) RD(a, k) = R(a, k) * d[at(k)];
  multiply(RD, false, R, true, out);
  for (int i = 0; i < out.rows; ++i) out(i, i) += t;
  out.symmetrize();
  return out;
}

DenseMatrix structure_congruence(const ColumnModel& model, const DenseMatrix& R, const std::vector<double>& w, double t,
                                 bool side_by_side, const std::vector<int>* reach) {
  // Each factor's block R_c R_c' and each pair's R_a R_b' + R_b R_a' on the lower triangle: the
  // columns of a component of weight 0 cost nothing.
  DenseMatrix out(R.rows, R.rows);
  std::vector<LowerProduct> terms;
  for (int c = 0; c < model.residual(); ++c) {
    const double wc = w[at(c)];
    if (wc == 0.0) continue;
    if (c < model.factors()) {
      terms.push_back(
          {&R, model.first_column(c), model.first_column(c), model.levels(c), false, wc, &out, nullptr, reach});
      continue;
    }
    const int k = c - model.factors();
    terms.push_back({&R, model.first_column(model.pair_a(k)), model.first_column(model.pair_b(k)),
                     model.levels(model.pair_a(k)), true, wc, &out, nullptr, reach});
  }
  add_lower_products(terms, side_by_side);
  for (int i = 0; i < out.rows; ++i) out(i, i) += t;
  mirror_lower(out);
  return out;
}

SparseColumns sparse_columns(const DenseMatrix& R, int first, int count) {
  const int r = R.rows;
  constexpr int width = 64;
  const int pieces = (count + width - 1) / width;
  std::vector<int> entries(at(count), 0);
  std::vector<double> bound(at(count), 0.0);
  run_job_parts(pieces, [&](int piece) {
    for (int l = piece * width; l < std::min(count, (piece + 1) * width); ++l) {
      const double* x = R.column(first + l);
      double top = 0.0;
      for (int i = 0; i < r; ++i) top = std::max(top, std::fabs(x[i]));
      const double least = 1e-12 * top;
      int k = 0;
      for (int i = 0; i < r && k <= sparse_column_entries; ++i) k += std::fabs(x[i]) > least;
      entries[at(l)] = k;
      bound[at(l)] = least;
    }
  });
  SparseColumns out;
  for (int k : entries)
    if (k > sparse_column_entries) return out;
  out.start.assign(at(count) + 1, 0);
  for (int l = 0; l < count; ++l) out.start[at(l) + 1] = out.start[at(l)] + at(entries[at(l)]);
  out.row.resize(out.start.back());
  out.value.resize(out.start.back());
  run_job_parts(pieces, [&](int piece) {
    for (int l = piece * width; l < std::min(count, (piece + 1) * width); ++l) {
      const double* x = R.column(first + l);
      std::size_t e = out.start[at(l)];
      for (int i = 0; i < r; ++i)
        if (std::fabs(x[i]) > bound[at(l)]) {
          out.row[e] = i;
          out.value[e++] = x[i];
        }
    }
  });
  return out;
}

const SparseColumns* SpanStructure::sparse(int component) const {
  if (component < 0 || component >= static_cast<int>(sparse_.size())) return nullptr;
  const SparseColumns& s = sparse_[at(component)];
  return s.start.empty() ? nullptr : &s;
}

SpanStructure::SpanStructure(const ColumnModel& model, DenseMatrix R, int hold_from, const std::vector<int>* reach,
                             int sparse_from, std::vector<SparseColumns> factor_columns)
    : model_(&model), r_(R.rows), sparse_(std::move(factor_columns)) {
  const int m = model.components(), factors = model.factors();
  held_.assign(at(m), LowerTiles());
  first_.assign(at(factors), -1);
  if (static_cast<int>(sparse_.size()) != factors) {
    sparse_.assign(at(factors), SparseColumns());
    for (int f = 0; f < factors; ++f) sparse_[at(f)] = sparse_columns(R, model.first_column(f), model.levels(f));
  }
  by_entries_.assign(at(factors), 0);
  auto levels = [&](int c) { return model.levels(c < factors ? c : model.pair_a(c - factors)); };
  // A factor is held where a test's product over its columns would cost more than an eighth of r^3
  // (the tiles of its product are read once per test instead), and a pair where both its factors
  // are; then the smallest of the held factors is let go until the products take no more memory
  // than the columns they free. From sparse_from on such a factor of sparse columns is held by its
  // entries: it takes no tiles and is never let go.
  std::vector<char> hold(at(m), 0);
  std::vector<int> candidates;
  if (r_ >= hold_from)
    for (int f = 0; f < factors; ++f)
      if (8 * static_cast<long long>(model.levels(f)) >= r_) {
        if (r_ >= sparse_from && sparse(f) != nullptr)
          by_entries_[at(f)] = 1;
        else
          candidates.push_back(f);
      }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return model.levels(a) > model.levels(b); });
  std::vector<char> keep(at(factors), 0);
  while (true) {
    std::fill(hold.begin(), hold.end(), 0);
    for (int f : candidates) hold[at(f)] = 1;
    for (int f = 0; f < factors; ++f) hold[at(f)] = hold[at(f)] || by_entries_[at(f)];
    for (int c = factors; c < model.residual(); ++c)
      hold[at(c)] = hold[at(model.pair_a(c - factors))] && hold[at(model.pair_b(c - factors))];
    // The factors whose columns a term that is not held reads.
    std::fill(keep.begin(), keep.end(), 0);
    for (int c = 0; c < model.residual(); ++c) {
      if (hold[at(c)]) continue;
      if (c < factors) {
        keep[at(c)] = 1;
        continue;
      }
      keep[at(model.pair_a(c - factors))] = keep[at(model.pair_b(c - factors))] = 1;
    }
    double held_bytes = 0.0, freed_bytes = 0.0;
    for (int c = 0; c < model.residual(); ++c)
      if (hold[at(c)] && !(c < factors && by_entries_[at(c)]))
        held_bytes += 0.5 * static_cast<double>(r_) * static_cast<double>(r_ + product_tile);
    for (int f = 0; f < factors; ++f)
      if (!keep[at(f)]) freed_bytes += static_cast<double>(r_) * static_cast<double>(model.levels(f));
    if (candidates.empty() || held_bytes <= freed_bytes) break;
    candidates.pop_back();
  }
  std::vector<LowerProduct> terms;
  for (int c = 0; c < model.residual(); ++c) {
    if (!hold[at(c)] || (c < factors && by_entries_[at(c)])) continue;
    held_[at(c)] = LowerTiles(r_, product_tile);
    if (c < factors) {
      terms.push_back(
          {&R, model.first_column(c), model.first_column(c), levels(c), false, 1.0, nullptr, &held_[at(c)], reach});
      continue;
    }
    const int k = c - factors;
    terms.push_back({&R, model.first_column(model.pair_a(k)), model.first_column(model.pair_b(k)), levels(c), true, 1.0,
                     nullptr, &held_[at(c)], reach});
  }
  if (!terms.empty()) add_lower_products(terms, true);
  bool all = true;
  for (int f = 0; f < factors; ++f) all = all && keep[at(f)];
  if (all) {
    for (int f = 0; f < factors; ++f) first_[at(f)] = model.first_column(f);
    columns_ = std::move(R);
    return;
  }
  int kept = 0;
  for (int f = 0; f < factors; ++f)
    if (keep[at(f)]) {
      first_[at(f)] = kept;
      kept += model.levels(f);
    }
  columns_ = DenseMatrix(r_, kept);
  for (int f = 0; f < factors; ++f)
    if (keep[at(f)])
      for (int l = 0; l < model.levels(f); ++l)
        std::copy(R.column(model.first_column(f) + l), R.column(model.first_column(f) + l) + r_,
                  columns_.column(first_[at(f)] + l));
}

std::optional<DenseMatrix> SpanStructure::root_columns(const std::vector<double>& w, int most,
                                                       const std::vector<char>* left_out) const {
  const ColumnModel& model = *model_;
  auto weight = [&](int c) { return left_out != nullptr && (*left_out)[at(c)] ? 0.0 : w[at(c)]; };
  int count = 0;
  for (int c = 0; c < model.residual(); ++c) {
    const double wc = weight(c);
    if (wc == 0.0) continue;
    if (c >= model.factors() || !(wc > 0.0) || held(c) || first_[at(c)] < 0) return std::nullopt;
    count += model.levels(c);
  }
  if (count > most) return std::nullopt;
  DenseMatrix B(r_, count);
  int at_column = 0;
  for (int c = 0; c < model.factors(); ++c) {
    const double wc = weight(c);
    if (wc == 0.0) continue;
    const double root = std::sqrt(wc);
    for (int l = 0; l < model.levels(c); ++l, ++at_column) {
      const double* from = columns_.column(first_[at(c)] + l);
      double* to = B.column(at_column);
      for (int i = 0; i < r_; ++i) to[i] = root * from[i];
    }
  }
  return B;
}

DenseMatrix SpanStructure::covariance(const std::vector<double>& w, double t, bool lower_only) const {
  const ColumnModel& model = *model_;
  const int factors = model.factors();
  bool any_held = false, any_by_entries = false;
  for (int c = 0; c < model.residual(); ++c) {
    any_held = any_held || (held(c) && w[at(c)] != 0.0);
    any_by_entries = any_by_entries || (by_entries(c) && w[at(c)] != 0.0);
  }
  if (!any_held && !any_by_entries && columns_.cols == model.columns())
    return structure_congruence(model, columns_, w, t);
  // The held products' tiles first, in the components' order, then the products of the factors
  // held by their entries, then the products of the others' columns, tile by tile (each tile the
  // same sums on any number of threads).
  DenseMatrix out(r_, r_);
  if (any_held) {
    const int tiles = (r_ + product_tile - 1) / product_tile;
    std::vector<std::pair<int, int>> blocks;
    for (int tj = 0; tj < tiles; ++tj)
      for (int ti = tj; ti < tiles; ++ti) blocks.emplace_back(ti, tj);
    run_job_parts(static_cast<int>(blocks.size()), [&](int k) {
      const auto [ti, tj] = blocks[at(k)];
      const int i0 = ti * product_tile, j0 = tj * product_tile;
      const int rows = std::min(product_tile, r_ - i0), cols = std::min(product_tile, r_ - j0);
      for (int c = 0; c < model.residual(); ++c) {
        const double wc = w[at(c)];
        if (wc == 0.0 || !held(c)) continue;
        const double* h = held_[at(c)].block(ti, tj);
        for (int j = 0; j < cols; ++j)
          for (int i = ti == tj ? j : 0; i < rows; ++i) out(i0 + i, j0 + j) += wc * h[at(i) + at(j) * at(rows)];
      }
    });
  }
  // Each column adds the products of its entries, in the order of its entries (one thread: a few
  // per column).
  for (int c = 0; c < factors; ++c) {
    const double wc = w[at(c)];
    if (wc == 0.0 || !by_entries(c)) continue;
    const SparseColumns& s = sparse_[at(c)];
    for (int l = 0; l < s.columns(); ++l)
      for (std::size_t e = s.start[at(l)]; e < s.start[at(l) + 1]; ++e)
        for (std::size_t g = s.start[at(l)]; g < s.start[at(l) + 1]; ++g)
          if (s.row[e] >= s.row[g]) out(s.row[e], s.row[g]) += wc * s.value[e] * s.value[g];
  }
  std::vector<LowerProduct> terms;
  for (int c = 0; c < model.residual(); ++c) {
    const double wc = w[at(c)];
    if (wc == 0.0 || held(c) || by_entries(c)) continue;
    if (c < factors) {
      terms.push_back({&columns_, first_[at(c)], first_[at(c)], model.levels(c), false, wc, &out, nullptr});
      continue;
    }
    const int k = c - factors;
    terms.push_back({&columns_, first_[at(model.pair_a(k))], first_[at(model.pair_b(k))], model.levels(model.pair_a(k)),
                     true, wc, &out, nullptr});
  }
  if (!terms.empty()) add_lower_products(terms, false);
  for (int i = 0; i < r_; ++i) out(i, i) += t;
  if (!lower_only) mirror_lower(out);
  return out;
}

std::optional<BlockFactor> BlockFactor::of(int r, const std::vector<std::pair<const SparseColumns*, double>>& parts,
                                           double t, int most) {
  // The blocks: rows joined by the columns that hold them together.
  std::vector<int> parent(at(r));
  for (int i = 0; i < r; ++i) parent[at(i)] = i;
  auto root = [&](int i) {
    while (parent[at(i)] != i) i = parent[at(i)] = parent[at(parent[at(i)])];
    return i;
  };
  for (const auto& [columns, d] : parts)
    for (int l = 0; l < columns->columns(); ++l)
      for (std::size_t e = columns->start[at(l)] + 1; e < columns->start[at(l) + 1]; ++e) {
        const int a = root(columns->row[e - 1]), b = root(columns->row[e]);
        if (a != b) parent[at(std::max(a, b))] = std::min(a, b);
      }
  // Blocks numbered by their first rows; each row's place in its block.
  BlockFactor f;
  std::vector<int> block(at(r), -1), place(at(r)), count;
  for (int i = 0; i < r; ++i) {
    const int top = root(i);
    if (block[at(top)] < 0) {
      block[at(top)] = static_cast<int>(count.size());
      count.push_back(0);
    }
    block[at(i)] = block[at(top)];
    place[at(i)] = count[at(block[at(i)])]++;
    if (count[at(block[at(i)])] > most) return std::nullopt;
  }
  const int blocks = static_cast<int>(count.size());
  f.largest_ = *std::max_element(count.begin(), count.end());
  f.start_.assign(at(blocks) + 1, 0);
  f.offset_.assign(at(blocks) + 1, 0);
  for (int b = 0; b < blocks; ++b) {
    f.start_[at(b) + 1] = f.start_[at(b)] + count[at(b)];
    f.offset_[at(b) + 1] = f.offset_[at(b)] + at(count[at(b)]) * at(count[at(b)]);
  }
  f.rows_.resize(at(r));
  for (int i = 0; i < r; ++i) f.rows_[at(f.start_[at(block[at(i)])] + place[at(i)])] = i;
  // Each block's lower triangle: t I and the columns' products, in the parts' and columns' order.
  f.factor_.assign(f.offset_.back(), 0.0);
  for (int b = 0; b < blocks; ++b)
    for (int i = 0; i < count[at(b)]; ++i) f.factor_[f.offset_[at(b)] + at(i) * at(count[at(b)] + 1)] = t;
  for (const auto& [columns, d] : parts)
    for (int l = 0; l < columns->columns(); ++l) {
      const std::size_t e0 = columns->start[at(l)], e1 = columns->start[at(l) + 1];
      if (e0 == e1) continue;
      const int b = block[at(columns->row[e0])], n = count[at(b)];
      double* c = f.factor_.data() + f.offset_[at(b)];
      for (std::size_t e = e0; e < e1; ++e)
        for (std::size_t g = e0; g < e1; ++g) {
          const int i = place[at(columns->row[e])], j = place[at(columns->row[g])];
          if (i >= j) c[at(i) + at(j) * at(n)] += d * columns->value[e] * columns->value[g];
        }
    }
  // The Cholesky factor of each block in its place.
  for (int b = 0; b < blocks; ++b) {
    const int n = count[at(b)];
    double* c = f.factor_.data() + f.offset_[at(b)];
    auto e = [&](int i, int j) -> double& { return c[at(i) + at(j) * at(n)]; };
    for (int j = 0; j < n; ++j) {
      double djj = e(j, j);
      for (int k = 0; k < j; ++k) djj -= e(j, k) * e(j, k);
      if (!(djj > 0.0)) return std::nullopt;
      e(j, j) = std::sqrt(djj);
      for (int i = j + 1; i < n; ++i) {
        double x = e(i, j);
        for (int k = 0; k < j; ++k) x -= e(i, k) * e(j, k);
        e(i, j) = x / e(j, j);
      }
    }
  }
  return f;
}

void BlockFactor::solve(double* x) const {
  std::vector<double> y(at(largest_));
  for (int b = 0; b < blocks(); ++b) {
    const int n = size(b);
    const int* rows = rows_.data() + start_[at(b)];
    for (int i = 0; i < n; ++i) {
      double v = x[rows[i]];
      for (int k = 0; k < i; ++k) v -= factor(b, i, k) * y[k];
      y[i] = v / factor(b, i, i);
    }
    for (int i = 0; i < n; ++i) x[rows[i]] = y[i];
  }
}

void BlockFactor::solve_transposed(double* x) const {
  std::vector<double> y(at(largest_));
  for (int b = 0; b < blocks(); ++b) {
    const int n = size(b);
    const int* rows = rows_.data() + start_[at(b)];
    for (int i = n - 1; i >= 0; --i) {
      double v = x[rows[i]];
      for (int k = i + 1; k < n; ++k) v -= factor(b, k, i) * y[at(k)];
      y[at(i)] = v / factor(b, i, i);
    }
    for (int i = 0; i < n; ++i) x[rows[i]] = y[at(i)];
  }
}

void BlockFactor::add_inverse(DenseMatrix& M) const {
  // Per block the inverse X of its factor (lower triangular), then X'X on its rows; the blocks'
  // entries do not meet.
  constexpr int width = 64;
  run_job_parts((blocks() + width - 1) / width, [&](int piece) {
    std::vector<double> x(at(largest_) * at(largest_));
    for (int b = piece * width; b < std::min(blocks(), (piece + 1) * width); ++b) {
      const int n = size(b);
      const int* rows = rows_.data() + start_[at(b)];
      auto inverse = [&](int i, int j) -> double& { return x[at(i) + at(j) * at(n)]; };
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
          double v = i == j ? 1.0 : 0.0;
          for (int k = j; k < i; ++k) v -= factor(b, i, k) * inverse(k, j);
          inverse(i, j) = v / factor(b, i, i);
        }
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
          double v = 0.0;
          for (int k = i; k < n; ++k) v += inverse(k, i) * inverse(k, j);
          M(rows[i], rows[j]) += v;
        }
    }
  });
}

void BlockFactor::congruence(DenseMatrix& M) const {
  const int r = M.rows;
  mirror_lower(M);
  // M := M L: the columns of each block, each the sum of its own and those after it in the block
  // (L lower triangular), made first to last in place. Then M := L' M, column by column, the same
  // within each block's rows. Each column's sums in a fixed order on any number of threads.
  constexpr int width = 64;
  const int pieces = (blocks() + width - 1) / width;
  run_job_parts(pieces, [&](int piece) {
    for (int b = piece * width; b < std::min(blocks(), (piece + 1) * width); ++b) {
      const int n = size(b);
      const int* rows = rows_.data() + start_[at(b)];
      for (int k = 0; k < n; ++k) {
        double* to = M.column(rows[k]);
        const double lkk = factor(b, k, k);
        for (int i = 0; i < r; ++i) to[i] *= lkk;
        for (int l = k + 1; l < n; ++l) {
          const double* from = M.column(rows[l]);
          const double w = factor(b, l, k);
          for (int i = 0; i < r; ++i) to[i] += w * from[i];
        }
      }
    }
  });
  run_job_parts((r + width - 1) / width, [&](int piece) {
    for (int j = piece * width; j < std::min(r, (piece + 1) * width); ++j) {
      double* column = M.column(j);
      for (int b = 0; b < blocks(); ++b) {
        const int n = size(b);
        const int* rows = rows_.data() + start_[at(b)];
        for (int k = 0; k < n; ++k) {
          double x = factor(b, k, k) * column[rows[k]];
          for (int l = k + 1; l < n; ++l) x += factor(b, l, k) * column[rows[l]];
          column[rows[k]] = x;
        }
      }
    }
  });
}

Reduction spectrum_reduction(int order) {
  return order >= 512 ? Reduction::single_precision : Reduction::double_precision;
}

namespace {

// span_q from V_S^-1 (in QS's place); full_rank: whether Rx' V_S^-1 Rx kept every direction.
DenseMatrix q_of_inverse(const ColumnSpan& span, DenseMatrix QS, bool* full_rank = nullptr) {
  const int r = span.r, p = span.p;
  if (full_rank != nullptr) *full_rank = true;
  if (p > 0) {
    DenseMatrix ViRx(r, p), H(p, p), ViRxH(r, p);
    multiply(QS, false, span.Rx, false, ViRx);
    multiply(span.Rx, true, ViRx, false, H);
    H.symmetrize();
    const SymmetricInverse Hi = symmetric_inverse(H, 1e-10);
    if (full_rank != nullptr) *full_rank = Hi.rank == p;
    multiply(ViRx, false, Hi.inverse, false, ViRxH);
    multiply(ViRxH, false, ViRx, true, QS, -1.0, 1.0);
    QS.symmetrize();
  }
  return QS;
}

}  // namespace

DenseMatrix span_q(const ColumnSpan& span, const DenseMatrix& vs) {
  const SpanThreads threads(vs.rows);
  // V_S is positive definite (t > 0): its Cholesky inverse, else the generalized inverse.
  DenseMatrix QS = vs;
  if (!positive_definite_inverse(QS)) QS = symmetric_inverse(vs, 1e-14).inverse;
  return q_of_inverse(span, std::move(QS));
}

std::optional<DenseMatrix> prior_inverse_by_blocks(const ColumnModel& model, const std::vector<double>& priors,
                                                   const DenseMatrix& Rz, const std::vector<SparseColumns>& sparse) {
  const int r = Rz.rows, factors = model.factors();
  const double t = priors[at(model.residual())];
  if (!(t > 0.0)) return std::nullopt;
  std::vector<std::pair<const SparseColumns*, double>> parts;
  std::vector<int> few;  // the factors whose columns make B
  int count = 0;
  for (int c = 0; c < model.residual(); ++c) {
    const double w = priors[at(c)];
    if (w == 0.0) continue;
    if (c >= factors || !(w > 0.0)) return std::nullopt;
    if (at(c) < sparse.size() && !sparse[at(c)].start.empty()) {
      parts.emplace_back(&sparse[at(c)], w);
      continue;
    }
    few.push_back(c);
    count += model.levels(c);
  }
  if (parts.empty() || count > r / 8) return std::nullopt;
  const std::optional<BlockFactor> L = BlockFactor::of(r, parts, t, block_rows);
  if (!L) return std::nullopt;
  constexpr int width = 16;
  const int pieces = (count + width - 1) / width;
  DenseMatrix inverse(r, r);
  if (count > 0) {
    // B~ = L^-1 B, H H' = I + B~'B~, then Y = L^-T (B~ H^-T) in B~'s place.
    DenseMatrix B(r, count);
    int column = 0;
    for (int c : few) {
      const double root = std::sqrt(priors[at(c)]);
      for (int l = 0; l < model.levels(c); ++l, ++column) {
        const double* from = Rz.column(model.first_column(c) + l);
        double* to = B.column(column);
        for (int i = 0; i < r; ++i) to[i] = root * from[i];
      }
    }
    run_job_parts(pieces, [&](int piece) {
      for (int j = piece * width; j < std::min(count, (piece + 1) * width); ++j) L->solve(B.column(j));
    });
    DenseMatrix H(count, count);
    multiply(B, true, B, false, H);
    for (int i = 0; i < count; ++i) H(i, i) += 1.0;
    H.symmetrize();
    if (!cholesky_lower(H)) return std::nullopt;
    invert_lower_triangle(H);  // its upper triangle stays 0
    DenseMatrix Y(r, count);
    multiply(B, false, H, true, Y);
    B = DenseMatrix();
    run_job_parts(pieces, [&](int piece) {
      for (int j = piece * width; j < std::min(count, (piece + 1) * width); ++j) L->solve_transposed(Y.column(j));
    });
    add_lower_products({{&Y, 0, 0, count, false, -1.0, &inverse, nullptr}}, false);
  }
  L->add_inverse(inverse);
  mirror_lower(inverse);
  return inverse;
}

DenseMatrix prior_q(const ColumnModel& model, const std::vector<double>& priors, const ColumnSpan& span,
                    bool* projector, const std::vector<SparseColumns>* sparse) {
  // As span_q, inverting V_S in its own place (made again for the generalized inverse).
  const SpanThreads threads(span.r);
  if (sparse != nullptr) {
    std::optional<DenseMatrix> inverse = prior_inverse_by_blocks(model, priors, span.Rz, *sparse);
    if (inverse) {
      bool full_rank = false;
      DenseMatrix QS = q_of_inverse(span, std::move(*inverse), &full_rank);
      if (projector != nullptr) *projector = full_rank;
      return QS;
    }
  }
  auto vs = [&] {
    return structure_congruence(model, span.Rz, priors, priors[at(model.residual())], true, span.products_reach());
  };
  DenseMatrix QS = vs();
  const bool cholesky = positive_definite_inverse(QS);
  if (!cholesky) QS = symmetric_inverse(vs(), 1e-14).inverse;
  bool full_rank = false;
  QS = q_of_inverse(span, std::move(QS), &full_rank);
  if (projector != nullptr) *projector = cholesky && full_rank;
  return QS;
}

SpanSplit split_on_span(const MinqueSetup& setup, int K, int p, int r, const SpanBasis& T,
                        const DenseMatrix& xtx_inverse, const std::vector<double>& y) {
  const CrossProducts& products = setup.products();
  const ColumnModel& model = setup.model();
  const int n = K + p;
  auto w_transpose = [&](const std::vector<double>& v) {
    std::vector<double> wv(at(n), 0.0);
    for (int rec = 0; rec < model.records(); ++rec) {
      if (!products.kept(rec)) continue;
      const double x = v[at(rec)];
      for (const ColumnEntry* e = model.random_begin(rec); e != model.random_end(rec); ++e)
        wv[at(e->column)] += e->coef * x;
      for (const ColumnEntry* e = model.fixed_begin(rec); e != model.fixed_end(rec); ++e)
        wv[at(K + e->column)] += e->coef * x;
    }
    return wv;
  };
  if (T.columns() != n || T.rank() != r) fail("Internal error: a basis of another span.");
  auto coordinates = [&](const std::vector<double>& wv) { return T.transposed_times(wv); };
  // v less its least-squares fit on X (fixed_only) or on W.
  auto remove_fit = [&](std::vector<double>& v, bool fixed_only) {
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<double> wv = w_transpose(v);
      std::vector<double> coef(at(n), 0.0);
      if (fixed_only) {
        for (int j = 0; j < p; ++j)
          for (int i = 0; i < p; ++i) coef[at(K + i)] += xtx_inverse(i, j) * wv[at(K + j)];
      } else {
        coef = T.times(coordinates(wv));
      }
      for (int rec = 0; rec < model.records(); ++rec) {
        if (!products.kept(rec)) {
          v[at(rec)] = 0.0;
          continue;
        }
        double fit = 0.0;
        for (const ColumnEntry* e = model.random_begin(rec); e != model.random_end(rec); ++e)
          fit += e->coef * coef[at(e->column)];
        for (const ColumnEntry* e = model.fixed_begin(rec); e != model.fixed_end(rec); ++e)
          fit += e->coef * coef[at(K + e->column)];
        v[at(rec)] -= fit;
      }
    }
  };
  SpanSplit out;
  out.outside = y;
  remove_fit(out.outside, true);
  out.b = coordinates(w_transpose(out.outside));
  remove_fit(out.outside, false);
  return out;
}

}  // namespace verdane::analysis
