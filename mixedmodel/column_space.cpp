#include "mixedmodel/column_space.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

#include "mixedmodel/threads.h"
#include "platform/fail.h"

namespace verdane {

namespace {
// Threads of a set-up made inside run_samples (0 outside), and the pool its work is shared on
// (null: the engine's pool).
thread_local int sample_threads = 0;
thread_local WorkerPool* sample_pool = nullptr;

WorkerPool& pool_of_setups() { return sample_pool != nullptr ? *sample_pool : engine_pool(); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// ColumnModel

ColumnModel::ColumnModel(int records) : records_(records) {
  if (records < 0) fail("Internal error: a model with a negative number of records.");
}

void ColumnModel::check_open() const {
  if (finished_) fail("Internal error: a model is changed after it was finished.");
}

int ColumnModel::add_factor(int levels) {
  check_open();
  if (levels < 0) fail("Internal error: a factor with a negative number of levels.");
  first_.push_back(columns());
  levels_.push_back(levels);
  return factors() - 1;
}

void ColumnModel::add_entry(int factor, int level, int record, double coef) {
  check_open();
  if (factor < 0 || factor >= factors() || level < 0 || level >= levels(factor))
    fail("Internal error: a design entry names factor " + std::to_string(factor) + " level " +
         std::to_string(level) + ", outside the model.");
  if (record < 0 || record >= records_)
    fail("Internal error: a design entry names record " + std::to_string(record) + " of " +
         std::to_string(records_) + ".");
  random_triplets_.push_back({record, first_column(factor) + level, coef});
}

int ColumnModel::add_covariance(int a, int b) {
  check_open();
  if (a < 0 || b < 0 || a >= factors() || b >= factors() || a == b || levels(a) != levels(b))
    fail("Internal error: a covariance pair of factors " + std::to_string(a) + " and " + std::to_string(b) +
         " that are not two distinct factors of equal level counts.");
  pairs_.emplace_back(a, b);
  return pairs() - 1;
}

int ColumnModel::add_fixed_column() {
  check_open();
  return fixed_count_++;
}

void ColumnModel::add_fixed_entry(int column, int record, double coef) {
  check_open();
  if (column < 0 || column >= fixed_count_ || record < 0 || record >= records_)
    fail("Internal error: a fixed-effect entry outside the model (column " + std::to_string(column) + ", record " +
         std::to_string(record) + ").");
  fixed_triplets_.push_back({record, column, coef});
}

int ColumnModel::add_fixed_block(int first, int count) {
  const int j = add_fixed_column();
  for (int r = first; r < first + count; ++r) add_fixed_entry(j, r, 1.0);
  return j;
}

int ColumnModel::add_fixed_list(const std::vector<int>& records) {
  const int j = add_fixed_column();
  for (int r : records) add_fixed_entry(j, r, 1.0);
  return j;
}

namespace {
// Per-record rows from triplets: sorted by column, entries of one column added up.
template <class Triplet>
void build_rows(std::vector<Triplet>& triplets, int records, std::vector<ColumnEntry>& entries,
                std::vector<std::size_t>& start) {
  std::stable_sort(triplets.begin(), triplets.end(), [](const Triplet& x, const Triplet& y) {
    return x.record != y.record ? x.record < y.record : x.column < y.column;
  });
  entries.clear();
  start.assign(static_cast<std::size_t>(records) + 1, 0);
  std::size_t i = 0;
  for (int r = 0; r < records; ++r) {
    start[static_cast<std::size_t>(r)] = entries.size();
    for (; i < triplets.size() && triplets[i].record == r; ++i) {
      if (!entries.empty() && entries.size() > start[static_cast<std::size_t>(r)] &&
          entries.back().column == triplets[i].column)
        entries.back().coef += triplets[i].coef;
      else
        entries.push_back({triplets[i].column, triplets[i].coef});
    }
  }
  start[static_cast<std::size_t>(records)] = entries.size();
  triplets.clear();
  triplets.shrink_to_fit();
}
}  // namespace

void ColumnModel::finish() {
  if (finished_) return;
  build_rows(random_triplets_, records_, random_, random_start_);
  build_rows(fixed_triplets_, records_, fixed_, fixed_start_);
  finished_ = true;
}

std::vector<double> minque1_priors(const ColumnModel& model) {
  return std::vector<double>(static_cast<std::size_t>(model.components()), 1.0);
}

std::vector<double> minque0_priors(const ColumnModel& model) {
  std::vector<double> priors(static_cast<std::size_t>(model.components()), 0.0);
  priors.back() = 1.0;
  return priors;
}

// ---------------------------------------------------------------------------------------------
// CrossProducts

namespace {
void share_heap_for_large_setups(const ColumnModel& model);

// One entry per row of a column of (row, value) pairs: the values of a row added in their order.
void merge_rows(std::vector<std::pair<int, double>>& column) {
  std::stable_sort(column.begin(), column.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (kept > 0 && column[kept - 1].first == column[i].first)
      column[kept - 1].second += column[i].second;
    else
      column[kept++] = column[i];
  }
  column.resize(kept);
  column.shrink_to_fit();
}
}  // namespace

struct CrossProducts::DenseOnDemand {
  std::once_flag made;
  DenseMatrix ztz;
};

struct CrossProducts::SparseColumns {
  std::vector<std::vector<std::pair<int, double>>> columns;
};

CrossProducts::CrossProducts(const ColumnModel& model, ZtZStorage storage) : model_(&model) {
  if (!model.finished()) fail("Internal error: cross-products of a model that is not finished.");
  const int K = model.columns(), p = model.fixed_columns(), N = model.records();
  share_heap_for_large_setups(model);
  ztx_ = DenseMatrix(K, p);
  xtx_ = DenseMatrix(p, p);
  kept_.assign(static_cast<std::size_t>(N), 1);
  kept_count_ = N;
  if (storage == ZtZStorage::whole || (storage == ZtZStorage::by_size && !samples_by_columns(model))) {
    ztz_ = DenseMatrix(K, K);
    for (int r = 0; r < N; ++r) add_record(r, 1.0);
    return;
  }
  // Each entry the sum of the records' products in their order, as the dense matrix adds them.
  auto sparse = std::make_shared<SparseColumns>();
  sparse->columns.assign(static_cast<std::size_t>(K), {});
  for (int r = 0; r < N; ++r) add_record(r, 1.0, &sparse->columns);
  for (auto& column : sparse->columns) {
    merge_rows(column);
    for (auto& entry : column) entry.second += 0.0;  // a sum of -0 is +0, as it is from 0 up
  }
  sparse_ = std::move(sparse);
  dense_ = std::make_shared<DenseOnDemand>();
}

void CrossProducts::add_record(int r, double sign, std::vector<std::vector<std::pair<int, double>>>* ztz_entries) {
  const ColumnModel& m = *model_;
  for (const ColumnEntry* a = m.random_begin(r); a != m.random_end(r); ++a) {
    for (const ColumnEntry* b = m.random_begin(r); b != m.random_end(r); ++b)
      if (ztz_entries != nullptr)
        (*ztz_entries)[static_cast<std::size_t>(b->column)].emplace_back(a->column, sign * a->coef * b->coef);
      else
        ztz_(a->column, b->column) += sign * a->coef * b->coef;
    for (const ColumnEntry* b = m.fixed_begin(r); b != m.fixed_end(r); ++b)
      ztx_(a->column, b->column) += sign * a->coef * b->coef;
  }
  for (const ColumnEntry* a = m.fixed_begin(r); a != m.fixed_end(r); ++a)
    for (const ColumnEntry* b = m.fixed_begin(r); b != m.fixed_end(r); ++b)
      xtx_(a->column, b->column) += sign * a->coef * b->coef;
}

const DenseMatrix& CrossProducts::ZtZ() const {
  if (dense_ == nullptr) return ztz_;
  std::call_once(dense_->made, [&] {
    const int K = model_->columns();
    DenseMatrix ztz(K, K);
    std::vector<double> scratch;
    for (int j = 0; j < K; ++j) {
      const double* c = ztz_column(j, scratch);
      std::copy(c, c + K, ztz.column(j));
    }
    dense_->ztz = std::move(ztz);
  });
  return dense_->ztz;
}

const double* CrossProducts::ztz_column(int j, std::vector<double>& scratch) const {
  if (dense_ == nullptr) return ztz_.column(j);
  const int K = model_->columns();
  if (sparse_ != nullptr) {
    scratch.assign(static_cast<std::size_t>(K), 0.0);
    for (const auto& [row, value] : sparse_->columns[static_cast<std::size_t>(j)])
      scratch[static_cast<std::size_t>(row)] = value;
    return scratch.data();
  }
  scratch.resize(static_cast<std::size_t>(K));
  const double* c = base_->ztz_column(j, scratch);
  if (c != scratch.data()) std::copy(c, c + K, scratch.begin());
  for (const auto& [row, value] : difference_[static_cast<std::size_t>(j)]) scratch[static_cast<std::size_t>(row)] -= value;
  return scratch.data();
}

bool CrossProducts::ztz_column_entries(int j, std::vector<std::pair<int, double>>& entries) const {
  if (dense_ == nullptr) return false;
  if (sparse_ != nullptr) {
    entries = sparse_->columns[static_cast<std::size_t>(j)];
    return true;
  }
  if (base_->sparse_ == nullptr) return false;
  // The base's entries less the difference's, both in the order of the rows: as ztz_column makes
  // them, a row of the difference alone is 0 less its value.
  const auto& base = base_->sparse_->columns[static_cast<std::size_t>(j)];
  const auto& less = difference_[static_cast<std::size_t>(j)];
  entries.clear();
  std::size_t a = 0, b = 0;
  while (a < base.size() || b < less.size()) {
    if (b == less.size() || (a < base.size() && base[a].first < less[b].first)) {
      entries.push_back(base[a++]);
    } else if (a == base.size() || less[b].first < base[a].first) {
      entries.emplace_back(less[b].first, 0.0 - less[b].second);
      ++b;
    } else {
      entries.emplace_back(base[a].first, base[a].second - less[b].second);
      ++a;
      ++b;
    }
  }
  return true;
}

CrossProducts CrossProducts::without_by_difference(const std::vector<int>& removed) const {
  const ColumnModel& m = *model_;
  CrossProducts out;
  out.model_ = model_;
  out.kept_ = kept_;
  out.kept_count_ = kept_count_;
  out.ztx_ = ztx_;
  out.xtx_ = xtx_;
  out.base_ = this;
  out.dense_ = std::make_shared<DenseOnDemand>();
  out.difference_.assign(static_cast<std::size_t>(m.columns()), {});
  for (int r : removed) {
    if (r < 0 || r >= m.records())
      fail("Internal error: a sample removes record " + std::to_string(r) + " of " + std::to_string(m.records()) + ".");
    if (!out.kept_[static_cast<std::size_t>(r)]) continue;
    out.kept_[static_cast<std::size_t>(r)] = 0;
    --out.kept_count_;
    for (const ColumnEntry* a = m.random_begin(r); a != m.random_end(r); ++a) {
      for (const ColumnEntry* b = m.random_begin(r); b != m.random_end(r); ++b)
        out.difference_[static_cast<std::size_t>(b->column)].emplace_back(a->column, a->coef * b->coef);
      for (const ColumnEntry* b = m.fixed_begin(r); b != m.fixed_end(r); ++b)
        out.ztx_(a->column, b->column) -= a->coef * b->coef;
    }
    for (const ColumnEntry* a = m.fixed_begin(r); a != m.fixed_end(r); ++a)
      for (const ColumnEntry* b = m.fixed_begin(r); b != m.fixed_end(r); ++b)
        out.xtx_(a->column, b->column) -= a->coef * b->coef;
  }
  for (auto& column : out.difference_) merge_rows(column);
  return out;
}

CrossProducts CrossProducts::without(const std::vector<int>& removed) const {
  CrossProducts out(*this);
  if (dense_ != nullptr) {
    out.ztz_ = ZtZ();
    out.base_ = nullptr;
    out.difference_.clear();
    out.sparse_.reset();
    out.dense_.reset();
  }
  for (int r : removed) {
    if (r < 0 || r >= model_->records())
      fail("Internal error: a sample removes record " + std::to_string(r) + " of " +
           std::to_string(model_->records()) + ".");
    if (!out.kept_[static_cast<std::size_t>(r)]) continue;
    out.kept_[static_cast<std::size_t>(r)] = 0;
    --out.kept_count_;
    out.add_record(r, -1.0);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// ColumnSystem

namespace {
// The eliminated columns: columns of the variance factors with a positive prior and no pair that
// share no record with another column of their factor nor with a column eliminated before
// (factors largest first, the columns of each in order). A factor whose columns share no record
// with each other nor with those before goes whole; of one whose records reach several of its
// columns (the dominance levels of an F2: both parents' and the pair's) the other columns go.
// Sets d_index (the columns) and diagonal (G' on them); returns each column's position in d_index
// (-1 for the others). C_entries(j) gives column j by its entries where Z'Z is kept so (null
// otherwise, and C_column(j) reads it whole): the same values.
template <class Columns, class Entries>
std::vector<int> eliminated_columns(const ColumnModel& model, const Columns& C_column, const Entries& C_entries,
                                    const std::vector<double>& priors, double t, std::vector<int>& d_index_,
                                    std::vector<double>& diagonal_) {
  const int K = model.columns(), R = model.factors();
  d_index_.clear();
  diagonal_.clear();
  std::vector<char> in_pair(static_cast<std::size_t>(R), 0);
  for (int k = 0; k < model.pairs(); ++k) in_pair[static_cast<std::size_t>(model.pair_a(k))] = in_pair[static_cast<std::size_t>(model.pair_b(k))] = 1;
  std::vector<int> order(static_cast<std::size_t>(R));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return model.levels(a) > model.levels(b); });
  std::vector<char> beside_eliminated(static_cast<std::size_t>(K), 0);  // shares a record with one
  std::vector<int> d_position(static_cast<std::size_t>(K), -1);
  for (int f : order) {
    if (in_pair[static_cast<std::size_t>(f)] || !(priors[static_cast<std::size_t>(f)] > 0.0)) continue;
    const int first = model.first_column(f), end = first + model.levels(f);
    for (int c = first; c < end; ++c) {
      if (beside_eliminated[static_cast<std::size_t>(c)]) continue;
      double own = 0.0;  // Z'Z on the diagonal
      bool alone = true;
      if (const std::vector<std::pair<int, double>>* entries = C_entries(c)) {
        for (const auto& [l, v] : *entries) {
          if (l == c) own = v;
          if (l != c && l >= first && l < end && v != 0.0) alone = false;
        }
        if (!alone) continue;
        for (const auto& [l, v] : *entries)
          if (v != 0.0) beside_eliminated[static_cast<std::size_t>(l)] = 1;
      } else {
        const double* column = C_column(c);
        for (int i = first; i < end && alone; ++i) alone = i == c || column[i] == 0.0;
        if (!alone) continue;
        for (int l = 0; l < K; ++l)
          if (column[l] != 0.0) beside_eliminated[static_cast<std::size_t>(l)] = 1;
        own = column[c];
      }
      d_position[static_cast<std::size_t>(c)] = static_cast<int>(d_index_.size());
      d_index_.push_back(c);
      diagonal_.push_back(t + own * priors[static_cast<std::size_t>(f)]);
    }
  }
  return d_position;
}

// Reads the columns of Z'Z of a set-up's products: by their entries where they are kept so, else
// whole.
struct ProductColumns {
  const CrossProducts& products;
  std::vector<double> scratch;
  std::vector<std::pair<int, double>> entries;
  const double* column(int j) { return products.ztz_column(j, scratch); }
  const std::vector<std::pair<int, double>>* by_entries(int j) {
    return products.ztz_column_entries(j, entries) ? &entries : nullptr;
  }
};
}  // namespace

int ColumnSystem::schur_order(const CrossProducts& products, const std::vector<double>& priors) {
  std::vector<double> diagonal;
  std::vector<int> d_index;
  ProductColumns read{products, {}, {}};
  eliminated_columns(
      products.model(), [&](int j) { return read.column(j); }, [&](int j) { return read.by_entries(j); }, priors,
      priors.back(), d_index, diagonal);
  return products.model().columns() - static_cast<int>(d_index.size());
}

ColumnSystem::ColumnSystem(const ColumnModel& model, const DenseMatrix& C,
                           const std::vector<std::vector<std::pair<int, double>>>& d_columns,
                           const std::vector<double>& priors, double t) {
  build(
      model, [&C](int j) { return C.column(j); },
      [](int) { return static_cast<const std::vector<std::pair<int, double>>*>(nullptr); }, d_columns, priors, t,
      false, 1);
}

ColumnSystem::ColumnSystem(const CrossProducts& products,
                           const std::vector<std::vector<std::pair<int, double>>>& d_columns,
                           const std::vector<double>& priors, double t, bool keep_complement, int threads) {
  ProductColumns read{products, {}, {}};
  build(
      products.model(), [&](int j) { return read.column(j); }, [&](int j) { return read.by_entries(j); }, d_columns,
      priors, t, keep_complement, threads);
}

template <class Columns, class Entries>
void ColumnSystem::build(const ColumnModel& model, const Columns& C_column, const Entries& C_entries,
                         const std::vector<std::vector<std::pair<int, double>>>& d_columns,
                         const std::vector<double>& priors, double t, bool keep_symmetric_complement,
                         int threads) {
  const int K = model.columns();
  std::vector<int> d_position = eliminated_columns(model, C_column, C_entries, priors, t, d_index_, diagonal_);
  position_.assign(static_cast<std::size_t>(K), 0);
  for (int c = 0; c < K; ++c)
    if (d_position[static_cast<std::size_t>(c)] < 0) {
      position_[static_cast<std::size_t>(c)] = static_cast<int>(r_index_.size());
      r_index_.push_back(c);
    } else {
      position_[static_cast<std::size_t>(c)] = -1 - d_position[static_cast<std::size_t>(c)];
    }
  const int nd = static_cast<int>(d_index_.size()), nr = static_cast<int>(r_index_.size());
  for (double v : diagonal_)
    if (!(v > 0.0)) return;  // cannot happen with t > 0 and positive priors
  // G' = t I + C D: column j of G' is t e_j + sum over D's column j entries (l, d) of d C[., l].
  // A column of C read by its entries adds only those: the other rows would add 0 (to sums that
  // are never -0), and their products are not kept.
  rd_.assign(static_cast<std::size_t>(nd), {});
  dr_.assign(static_cast<std::size_t>(nd), {});
  for (int j = 0; j < nd; ++j) {
    const int c = d_index_[static_cast<std::size_t>(j)];
    for (const auto& [l, d] : d_columns[static_cast<std::size_t>(c)]) {
      if (const std::vector<std::pair<int, double>>* entries = C_entries(l)) {
        for (const auto& [row, value] : *entries) {
          const int at = position_[static_cast<std::size_t>(row)];
          const double v = d * value;
          if (at >= 0 && v != 0.0) rd_[static_cast<std::size_t>(j)].emplace_back(at, v);
        }
        continue;
      }
      const double* cl = C_column(l);
      for (int i = 0; i < nr; ++i) {
        const double v = d * cl[r_index_[static_cast<std::size_t>(i)]];
        if (v != 0.0) rd_[static_cast<std::size_t>(j)].emplace_back(i, v);
      }
    }
  }
  DenseMatrix rr(nr, nr);
  for (int i = 0; i < nr; ++i) {
    const int c = r_index_[static_cast<std::size_t>(i)];
    double* column = rr.column(i);
    column[i] += t;
    for (const auto& [l, d] : d_columns[static_cast<std::size_t>(c)]) {
      if (const std::vector<std::pair<int, double>>* entries = C_entries(l)) {
        for (const auto& [row, value] : *entries) {
          const int at = position_[static_cast<std::size_t>(row)];
          const double v = d * value;
          if (at >= 0)
            column[at] += v;
          else if (v != 0.0)
            dr_[static_cast<std::size_t>(-1 - at)].emplace_back(i, v);
        }
        continue;
      }
      const double* cl = C_column(l);
      for (int a = 0; a < nr; ++a) column[a] += d * cl[r_index_[static_cast<std::size_t>(a)]];
      for (int j = 0; j < nd; ++j) {
        const double v = d * cl[d_index_[static_cast<std::size_t>(j)]];
        if (v != 0.0) dr_[static_cast<std::size_t>(j)].emplace_back(i, v);
      }
    }
  }
  // Schur complement G'_rr - G'_rd G'_dd^-1 G'_dr.
  for (int j = 0; j < nd; ++j) {
    const double inv = 1.0 / diagonal_[static_cast<std::size_t>(j)];
    for (const auto& [b, vb] : dr_[static_cast<std::size_t>(j)])
      for (const auto& [a, va] : rd_[static_cast<std::size_t>(j)]) rr(a, b) -= va * inv * vb;
  }
  bool symmetric = keep_symmetric_complement && model.pairs() == 0;
  for (int f = 0; f < model.factors(); ++f)
    symmetric = symmetric && priors[static_cast<std::size_t>(f)] > 0.0 && priors[static_cast<std::size_t>(f)] == priors[0];
  if (symmetric && nr > 0) {
    // The complement's inverse (take_schur_inverse) beside its LU factor, on two of the set-up's
    // threads where it has them: each on one thread, with the bits of one after the other.
    complement_ = rr;
    bool inverted = false;
    auto part = [&](int k) {
      if (k == 0)
        schur_ = LuFactor(std::move(rr));
      else
        inverted = positive_definite_inverse(complement_);
    };
    if (threads > 1)
      pool_of_setups().run(2, 2, part);
    else
      for (int k = 0; k < 2; ++k) part(k);
    if (!inverted) complement_ = DenseMatrix();
  } else {
    schur_ = LuFactor(std::move(rr));
  }
  ok_ = schur_.ok() || nr == 0;
}

// Pieces of a fixed width, whatever the threads: the LAPACK solve of a column may round
// differently beside another number of columns, so every column is solved in the same piece on any
// number of threads and the results do not depend on it. Pieces of 256 columns keep the triangular
// solves of the LU factor at the speed of matrix products.
constexpr int solve_width = 256;

template <class Piece>
void ColumnSystem::run_pieces(int columns, int threads, const Piece& piece) const {
  const int pieces = (columns + solve_width - 1) / solve_width;
  auto run = [&](int k) { piece(k * solve_width, std::min(columns, (k + 1) * solve_width)); };
  threads = std::max(1, std::min(threads, pieces));
  if (threads == 1) {
    for (int k = 0; k < pieces; ++k) run(k);
    return;
  }
  pool_of_setups().run(pieces, threads, run);
}

void ColumnSystem::solve(DenseMatrix& b, int threads) const {
  run_pieces(b.cols, threads, [&](int first, int end) { solve_columns(b, first, end); });
}

void ColumnSystem::solve_cross_products(const DenseMatrix& ztz, const DenseMatrix& ztx, DenseMatrix& zvz,
                                        DenseMatrix& zvx, int threads) const {
  solve_cross_products(ztz.rows, [&ztz](int j, std::vector<double>&) { return ztz.column(j); }, ztx, zvz, zvx,
                       threads);
}

void ColumnSystem::solve_cross_products(const CrossProducts& products, DenseMatrix& zvz, DenseMatrix& zvx,
                                        int threads) const {
  solve_cross_products(
      products.model().columns(),
      [&products](int j, std::vector<double>& scratch) { return products.ztz_column(j, scratch); }, products.ZtX(),
      zvz, zvx, threads);
}

template <class Columns>
void ColumnSystem::solve_cross_products(int K, const Columns& ztz_column, const DenseMatrix& ztx, DenseMatrix& zvz,
                                        DenseMatrix& zvx, int threads) const {
  const int p = ztx.cols, nd = static_cast<int>(d_index_.size()), nr = static_cast<int>(r_index_.size());
  {
    // A large K x K is faulted in on the set-up's threads, not by the calling one alone.
    std::unique_ptr<JobThreads> job;
    if (threads > 1 && job_threads() == 1) job = std::make_unique<JobThreads>(pool_of_setups());
    zvz = DenseMatrix(K, K);
  }
  zvx = DenseMatrix(K, p);
  // The columns of Z'Z that are not eliminated, then those of Z'X.
  auto target = [&](int i) { return i < nr ? zvz.column(r_index_[static_cast<std::size_t>(i)]) : zvx.column(i - nr); };
  run_pieces(nr + p, threads, [&](int first, int end) {
    DenseMatrix b(K, end - first);
    std::vector<double> scratch;
    for (int i = first; i < end; ++i) {
      const double* c = i < nr ? ztz_column(r_index_[static_cast<std::size_t>(i)], scratch) : ztx.column(i - nr);
      std::copy(c, c + K, b.column(i - first));
    }
    solve_columns(b, 0, end - first);
    for (int i = first; i < end; ++i) std::copy(b.column(i - first), b.column(i - first) + K, target(i));
  });
  // An eliminated column c: the rows not eliminated are row c of those solved; the eliminated
  // rows follow from them as in solve_columns. In pieces on the threads, each column as alone.
  run_pieces(nd, threads, [&](int first, int end) {
    DenseMatrix y(nr, back_width);
    std::vector<double> scratch;
    for (int jc = first; jc < end; jc += back_width) {
      const int count = std::min(back_width, end - jc);
      double* out[back_width];
      const double* ys[back_width];
      for (int k = 0; k < count; ++k) {
        const int c = d_index_[static_cast<std::size_t>(jc + k)];
        out[k] = zvz.column(c);
        ys[k] = y.column(k);
        for (int i = 0; i < nr; ++i) {
          const int r = r_index_[static_cast<std::size_t>(i)];
          y.column(k)[i] = out[k][r] = zvz(c, r);
        }
        const double* zc = ztz_column(c, scratch);  // Z'Z is symmetric: its row c
        for (int row : d_index_) out[k][row] = zc[row];
      }
      eliminated_rows(out, ys, count);
    }
  });
}

void ColumnSystem::solve_fixed_products(const CrossProducts& products, DenseMatrix& zvx, int threads) const {
  const ColumnModel& model = products.model();
  const int K = model.columns(), p = model.fixed_columns(), nr = static_cast<int>(r_index_.size());
  zvx = DenseMatrix(K, p);
  if (p == 0) return;
  // The pieces of solve_cross_products that hold columns of Z'X.
  const int first_piece = nr / solve_width, pieces = (nr + p - 1) / solve_width + 1 - first_piece;
  run_pieces(pieces * solve_width, threads, [&](int begin, int) {
    const int first = first_piece * solve_width + begin, end = std::min(nr + p, first + solve_width);
    DenseMatrix b(K, end - first);
    std::vector<double> scratch;
    for (int i = first; i < end; ++i) {
      const double* c = i < nr ? products.ztz_column(r_index_[static_cast<std::size_t>(i)], scratch)
                               : products.ZtX().column(i - nr);
      std::copy(c, c + K, b.column(i - first));
    }
    solve_columns(b, 0, end - first);
    for (int i = std::max(first, nr); i < end; ++i)
      std::copy(b.column(i - first), b.column(i - first) + K, zvx.column(i - nr));
  });
}

DenseMatrix ColumnSystem::take_schur_inverse(int threads) {
  const int nr = static_cast<int>(r_index_.size());
  DenseMatrix kept = std::exchange(complement_, DenseMatrix());
  if (kept.rows > 0) return kept;
  DenseMatrix inverse(nr, nr);
  run_pieces(nr, threads, [&](int first, int end) {
    DenseMatrix b(nr, end - first);
    for (int i = first; i < end; ++i) b(i, i - first) = 1.0;
    schur_.solve(b);
    std::copy(b.data.begin(), b.data.end(), inverse.column(first));
  });
  return inverse;
}

namespace {
// y[i] := (((y[i] + c[0][i] w[0]) + c[1][i] w[1]) + ...) for rows i0..i1-1 and `terms` columns c
// of the inverse, from y[i] = 0 where `from_zero`: each row gets its terms one after the other.
template <int terms>
void add_inverse_columns(double* y, const double* const* c, const double* w, int i0, int i1, bool from_zero) {
  if (from_zero) {
    for (int i = i0; i < i1; ++i) {
      double s = 0.0;
      for (int t = 0; t < terms; ++t) s += c[t][i] * w[t];
      y[i] = s;
    }
  } else {
    for (int i = i0; i < i1; ++i) {
      double s = y[i];
      for (int t = 0; t < terms; ++t) s += c[t][i] * w[t];
      y[i] = s;
    }
  }
}

// x[k] := (((x[k] - v[0] y[0][k]) - v[1] y[1][k]) - ...) for k < n: each entry's terms one after
// the other.
template <int terms>
void subtract_rows(double* x, const double* const* y, const double* v, int n) {
  for (int k = 0; k < n; ++k) {
    double s = x[k];
    for (int t = 0; t < terms; ++t) s -= v[t] * y[t][k];
    x[k] = s;
  }
}
}  // namespace

void ColumnSystem::cross_product_columns(const CrossProducts& products, const DenseMatrix& schur_inverse, int first,
                                         int end, DenseMatrix& out, ColumnWork& work) const {
  const int nd = static_cast<int>(d_index_.size()), nr = static_cast<int>(r_index_.size()), n = end - first;
  const std::size_t rows = static_cast<std::size_t>(nr), width = static_cast<std::size_t>(n);
  if (work.yr.size() < rows * width) work.yr.resize(rows * width, 0.0);
  if (work.x.size() < static_cast<std::size_t>(nd) * width) work.x.resize(static_cast<std::size_t>(nd) * width, 0.0);
  work.y.resize(std::max(work.y.size(), rows * width));
  work.y_rows.resize(std::max(work.y_rows.size(), rows * width));
  if (work.d_rows.size() < width) work.d_rows.resize(width);
  if (work.meets.size() < width) work.meets.resize(width);
  double* const x = work.x.data();
  // The right-hand sides of the complement, as solve_columns makes them, from the entries of each
  // column of Z'Z: its rows not eliminated go to yr, its eliminated rows to x (by row, the piece's
  // columns side by side), and each eliminated row met takes its part off the right-hand side, in
  // the order of the eliminated columns. A column whose right-hand side meets many columns of the
  // complement (a block's, a parent's) goes to one matrix product with the others of its kind, the
  // rest by the few columns of the inverse they meet. yr is set back to 0 as it is read.
  std::vector<int> dense, sparse;
  for (int k = 0; k < n; ++k) {
    double* r = work.yr.data() + rows * static_cast<std::size_t>(k);
    auto& d_rows = work.d_rows[static_cast<std::size_t>(k)];
    d_rows.clear();
    const bool by_entries = products.ztz_column_entries(first + k, work.entries);
    if (by_entries) {
      for (const auto& [row, value] : work.entries) {
        const int at = position_[static_cast<std::size_t>(row)];
        if (at >= 0)
          r[at] = value;
        else
          d_rows.emplace_back(-1 - at, value);
      }
      std::sort(d_rows.begin(), d_rows.end());
    } else {
      const double* bc = products.ztz_column(first + k, work.column);
      for (int i = 0; i < nr; ++i) r[i] = bc[r_index_[static_cast<std::size_t>(i)]];
      for (int e = 0; e < nd; ++e) d_rows.emplace_back(e, bc[d_index_[static_cast<std::size_t>(e)]]);
    }
    for (const auto& [e, value] : d_rows) {
      x[static_cast<std::size_t>(e) * width + static_cast<std::size_t>(k)] = value;
      if (value == 0.0) continue;
      const double s = value / diagonal_[static_cast<std::size_t>(e)];
      for (const auto& [a, v] : rd_[static_cast<std::size_t>(e)]) r[a] -= v * s;
    }
    auto& meets = work.meets[static_cast<std::size_t>(k)];
    meets.clear();
    for (int a = 0; a < nr; ++a)
      if (r[a] != 0.0) meets.emplace_back(a, r[a]);
    if (static_cast<int>(meets.size()) > nr / 16) {
      dense.push_back(k);
    } else {
      sparse.push_back(k);
      if (!by_entries) {
        std::fill(r, r + nr, 0.0);
        continue;
      }
      for (const auto& [row, value] : work.entries)
        if (const int at = position_[static_cast<std::size_t>(row)]; at >= 0) r[at] = 0.0;
      for (const auto& [e, value] : d_rows)
        if (value != 0.0)
          for (const auto& [a, v] : rd_[static_cast<std::size_t>(e)]) r[a] = 0.0;
    }
  }
  // A sparse column by the columns of the inverse its right-hand side meets, in their order, four
  // at a time, in blocks of rows that the columns of the piece share while they are in the cache.
  constexpr int block = 512;
  for (int i0 = 0; i0 < nr; i0 += block) {
    const int i1 = std::min(nr, i0 + block);
    for (int k : sparse) {
      double* yk = work.y.data() + rows * static_cast<std::size_t>(k);
      const auto& meets = work.meets[static_cast<std::size_t>(k)];
      if (meets.empty()) std::fill(yk + i0, yk + i1, 0.0);
      for (std::size_t t = 0; t < meets.size(); t += 4) {
        const int terms = static_cast<int>(std::min<std::size_t>(4, meets.size() - t));
        const double* c[4];
        double w[4];
        for (int u = 0; u < terms; ++u) {
          c[u] = schur_inverse.column(meets[t + static_cast<std::size_t>(u)].first);
          w[u] = meets[t + static_cast<std::size_t>(u)].second;
        }
        if (terms == 4)
          add_inverse_columns<4>(yk, c, w, i0, i1, t == 0);
        else if (terms == 3)
          add_inverse_columns<3>(yk, c, w, i0, i1, t == 0);
        else if (terms == 2)
          add_inverse_columns<2>(yk, c, w, i0, i1, t == 0);
        else
          add_inverse_columns<1>(yk, c, w, i0, i1, t == 0);
      }
    }
  }
  if (!dense.empty()) {
    DenseMatrix rhs(nr, static_cast<int>(dense.size())), product(nr, static_cast<int>(dense.size()));
    for (std::size_t k = 0; k < dense.size(); ++k) {
      double* r = work.yr.data() + rows * static_cast<std::size_t>(dense[k]);
      std::copy(r, r + nr, rhs.column(static_cast<int>(k)));
      std::fill(r, r + nr, 0.0);
    }
    multiply(schur_inverse, false, rhs, false, product);
    for (std::size_t k = 0; k < dense.size(); ++k)
      std::copy(product.column(static_cast<int>(k)), product.column(static_cast<int>(k)) + nr,
                work.y.data() + rows * static_cast<std::size_t>(dense[k]));
  }
  // The eliminated rows from the rest, row by row for all the piece's columns at once (Y by rows),
  // four entries of a row of G'_dr a pass; x is set back to 0 as it is read.
  double* const y_rows = work.y_rows.data();
  for (int k = 0; k < n; ++k) {
    const double* yk = work.y.data() + rows * static_cast<std::size_t>(k);
    double* o = out.column(k);
    for (int i = 0; i < nr; ++i) {
      o[r_index_[static_cast<std::size_t>(i)]] = yk[i];
      y_rows[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(k)] = yk[i];
    }
  }
  for (int e = 0; e < nd; ++e) {
    double* xe = x + static_cast<std::size_t>(e) * width;
    const auto& dr = dr_[static_cast<std::size_t>(e)];
    std::size_t t = 0;
    const double* ys[4];
    double v[4];
    for (; t + 4 <= dr.size(); t += 4) {
      for (int u = 0; u < 4; ++u) {
        ys[u] = y_rows + static_cast<std::size_t>(dr[t + static_cast<std::size_t>(u)].first) * width;
        v[u] = dr[t + static_cast<std::size_t>(u)].second;
      }
      subtract_rows<4>(xe, ys, v, n);
    }
    for (; t < dr.size(); ++t) {
      ys[0] = y_rows + static_cast<std::size_t>(dr[t].first) * width;
      v[0] = dr[t].second;
      subtract_rows<1>(xe, ys, v, n);
    }
    const int c = d_index_[static_cast<std::size_t>(e)];
    const double diagonal = diagonal_[static_cast<std::size_t>(e)];
    for (int k = 0; k < n; ++k) {
      out(c, k) = xe[k] / diagonal;
      xe[k] = 0.0;
    }
  }
}

void ColumnSystem::solve_columns(DenseMatrix& b, int first, int end) const {
  const int nd = static_cast<int>(d_index_.size()), nr = static_cast<int>(r_index_.size()), n = end - first;
  if (n <= 0) return;
  DenseMatrix yr(nr, n);
  for (int col = 0; col < n; ++col) {
    const double* bc = b.column(first + col);
    double* y = yr.column(col);
    for (int i = 0; i < nr; ++i) y[i] = bc[r_index_[static_cast<std::size_t>(i)]];
    for (int j = 0; j < nd; ++j) {
      const double x = bc[d_index_[static_cast<std::size_t>(j)]];
      if (x == 0.0) continue;
      const double s = x / diagonal_[static_cast<std::size_t>(j)];
      for (const auto& [a, v] : rd_[static_cast<std::size_t>(j)]) y[a] -= v * s;
    }
  }
  schur_.solve(yr);
  for (int col = 0; col < n; col += back_width) {
    const int count = std::min(back_width, n - col);
    double* out[back_width];
    const double* y[back_width];
    for (int k = 0; k < count; ++k) {
      out[k] = b.column(first + col + k);
      y[k] = yr.column(col + k);
    }
    eliminated_rows(out, y, count);
    for (int k = 0; k < count; ++k)
      for (int i = 0; i < nr; ++i) out[k][r_index_[static_cast<std::size_t>(i)]] = y[k][i];
  }
}

template <int width>
void ColumnSystem::eliminated_rows(double* const* b, const double* const* y) const {
  for (std::size_t j = 0; j < d_index_.size(); ++j) {
    const int c = d_index_[j];
    double x[width];
    for (int k = 0; k < width; ++k) x[k] = b[k][c];
    for (const auto& [i, v] : dr_[j])
      for (int k = 0; k < width; ++k) x[k] -= v * y[k][i];
    for (int k = 0; k < width; ++k) b[k][c] = x[k] / diagonal_[j];
  }
}

void ColumnSystem::eliminated_rows(double* const* b, const double* const* y, int count) const {
  if (count == back_width)
    eliminated_rows<back_width>(b, y);
  else
    for (int k = 0; k < count; ++k) eliminated_rows<1>(b + k, y + k);
}

void ColumnSystem::solve(std::vector<double>& b) const {
  DenseMatrix m(static_cast<int>(b.size()), 1);
  m.data = b;
  solve_columns(m, 0, 1);
  b = std::move(m.data);
}

// ---------------------------------------------------------------------------------------------
// MinqueSetup

namespace {
void check_priors(const ColumnModel& model, const std::vector<double>& priors) {
  if (static_cast<int>(priors.size()) != model.components())
    fail("Internal error: " + std::to_string(priors.size()) + " priors for " + std::to_string(model.components()) +
         " components.");
  for (double v : priors)
    if (!std::isfinite(v)) fail("Internal error: a prior that is not a finite number.");
  if (!(priors.back() > 0.0)) fail("Internal error: the residual prior must be positive.");
}

int setup_threads() { return sample_threads > 0 ? sample_threads : engine_threads(); }

// Freed memory stays with the process, so that the K x K matrices of one set-up after another do
// not fault in fresh pages: the heap is never trimmed and large blocks are not mapped apart. Set
// when the program loads, before any thread allocates. (One heap for all threads would also keep
// the emptied heaps of the threads from going back to the system, but the many small blocks of
// cell-mean set-ups would then queue for its lock.)
const bool heap_kept = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  return true;
}();

// Set-ups of thousands of columns work on a few blocks of hundreds of megabytes, which the heap of
// a thread would give back to the system when emptied and fault in again for the next set-up:
// for them every thread allocates from one heap, which keeps them, and the heap is grown at once
// by 1.5 GB of address space marked for huge pages (advice only; pages are taken as they are
// touched), which then fault in 2 MB at a time instead of 4 kB. (Small set-ups allocate many small
// blocks, which would queue for the lock of one heap: they keep a heap per thread.) Decided at the
// whole data's cross-products, before the engine's threads allocate.
std::atomic<bool> heap_shared{false};

void share_heap_for_large_setups(const ColumnModel& model) {
  static const bool done = [&] {
    if (setup_bytes(model) < 100e6) return false;
    heap_shared = true;
    mallopt(M_ARENA_MAX, 1);
    constexpr std::size_t bytes = std::size_t{1536} << 20, huge = std::size_t{2} << 20;
    if (void* block = std::malloc(bytes)) {
      const auto begin = reinterpret_cast<std::uintptr_t>(block);
      const std::uintptr_t first = (begin + huge - 1) / huge * huge, last = (begin + bytes) / huge * huge;
      (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
      std::free(block);
    }
    return true;
  }();
  (void)done;
}

// Once per process: the BLAS runs on one thread (the core splits its work itself; a threaded
// BLAS waiting on a busy machine costs more than it gives).
void prepare_numerics() {
  static const bool done = [] {
    set_blas_threads(1);
    return heap_kept;
  }();
  (void)done;
}

// D of component values theta by columns: entries (row, value) of column j.
std::vector<std::vector<std::pair<int, double>>> covariance_columns(const ColumnModel& model,
                                                                    const std::vector<double>& theta) {
  std::vector<std::vector<std::pair<int, double>>> columns(static_cast<std::size_t>(model.columns()));
  for (int f = 0; f < model.factors(); ++f) {
    const double value = theta[static_cast<std::size_t>(f)];
    if (value == 0.0) continue;
    for (int c = model.first_column(f); c < model.first_column(f) + model.levels(f); ++c)
      columns[static_cast<std::size_t>(c)].emplace_back(c, value);
  }
  for (int k = 0; k < model.pairs(); ++k) {
    const double value = theta[static_cast<std::size_t>(model.factors() + k)];
    if (value == 0.0) continue;
    const int a = model.first_column(model.pair_a(k)), b = model.first_column(model.pair_b(k));
    for (int j = 0; j < model.levels(model.pair_a(k)); ++j) {
      columns[static_cast<std::size_t>(b + j)].emplace_back(a + j, value);
      columns[static_cast<std::size_t>(a + j)].emplace_back(b + j, value);
    }
  }
  return columns;
}

// Z'v over the kept records.
std::vector<double> column_sums(const CrossProducts& products, const std::vector<double>& v) {
  const ColumnModel& model = products.model();
  std::vector<double> out(static_cast<std::size_t>(model.columns()), 0.0);
  for (int r = 0; r < model.records(); ++r) {
    if (!products.kept(r)) continue;
    const double vr = v[static_cast<std::size_t>(r)];
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
      out[static_cast<std::size_t>(e->column)] += e->coef * vr;
  }
  return out;
}

// a v + Z D g over the kept records (0 elsewhere), g over the columns.
std::vector<double> add_random_part(const CrossProducts& products,
                                    const std::vector<std::vector<std::pair<int, double>>>& d_columns, double a,
                                    const std::vector<double>& v, const std::vector<double>& g) {
  const ColumnModel& model = products.model();
  std::vector<double> h(g.size(), 0.0);  // D g
  for (std::size_t i = 0; i < g.size(); ++i)
    for (const auto& [l, d] : d_columns[i]) h[static_cast<std::size_t>(l)] += d * g[i];
  std::vector<double> out(static_cast<std::size_t>(model.records()), 0.0);
  for (int r = 0; r < model.records(); ++r) {
    if (!products.kept(r)) continue;
    double zh = 0.0;
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
      zh += e->coef * h[static_cast<std::size_t>(e->column)];
    out[static_cast<std::size_t>(r)] = a * v[static_cast<std::size_t>(r)] + zh;
  }
  return out;
}

double dot(const double* a, const double* b, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}
}  // namespace

MinqueSetup::MinqueSetup(const CrossProducts& products, std::vector<double> priors, MinqueOptions options)
    : products_(&products), priors_(std::move(priors)), options_(options) {
  const ColumnModel& model = products.model();
  check_priors(model, priors_);
  prepare_numerics();
  threads_ = options_.threads > 0 ? options_.threads : setup_threads();
  t_ = priors_.back();
  const int K = model.columns(), p = model.fixed_columns();
  build_prior_covariance();

  // G' = t I + Z'Z D, factored once; G'^-1 [Z'Z Z'X] = [Z'V^-1 Z  Z'V^-1 X]. Z'Z is read by
  // columns where it is not kept whole.
  const bool by_columns = !options_.column_products && model.pairs() == 0;
  if (by_columns || !products.dense())
    g_transpose_ = ColumnSystem(products, d_columns_, priors_, t_, by_columns, threads_);
  else
    g_transpose_ = ColumnSystem(model, products.ZtZ(), d_columns_, priors_, t_);
  if (!g_transpose_.ok())
    fail("The variance matrix of the priors is singular: the priors give no MINQUE solution for this design.");
  DenseMatrix zvx;
  if (by_columns)
    g_transpose_.solve_fixed_products(products, zvx, threads_);
  else
    g_transpose_.solve_cross_products(products, p_, zvx, threads_);  // p_ = Z'V^-1 Z for now

  // X'V^-1 X = (X'X - (D Z'X)'(Z'V^-1 X)) / t.
  DenseMatrix xvx = products.XtX();
  if (p > 0 && K > 0) {
    DenseMatrix dzx(K, p);
    for (int i = 0; i < K; ++i)
      for (const auto& [l, d] : d_columns_[static_cast<std::size_t>(i)])
        for (int a = 0; a < p; ++a) dzx(i, a) += d * products.ZtX()(l, a);
    multiply(dzx, true, zvx, false, xvx, -1.0, 1.0);
  }
  for (double& v : xvx.data) v /= t_;
  xvx.symmetrize();
  SymmetricInverse w = symmetric_inverse(xvx, options_.fixed_tolerance);
  fixed_inverse_ = std::move(w.inverse);
  fixed_rank_ = w.rank;
  ols_inverse_ = symmetric_inverse(products.XtX(), options_.fixed_tolerance).inverse;

  if (by_columns) {
    build_minque_matrix_by_columns(zvx);
    find_confounding();
    return;
  }
  finish_column_products(zvx);
  build_minque_matrix();
  find_confounding();
}

void MinqueSetup::finish_column_products(const DenseMatrix& zvx) {
  // P = Z'V^-1 Z - Z'V^-1 X W X'V^-1 Z.
  const int K = model().columns(), p = model().fixed_columns();
  if (p > 0 && K > 0) {
    DenseMatrix zvxw(K, p);
    multiply(zvx, false, fixed_inverse_, false, zvxw);
    multiply(zvxw, false, zvx, true, p_, -1.0, 1.0);
  }
  p_.symmetrize();
}

const DenseMatrix& MinqueSetup::column_products() const {
  if (p_released_) fail("Internal error: the column products of a set-up are read after they were given up.");
  return p_;
}

void MinqueSetup::release_column_products() {
  p_ = DenseMatrix();
  p_released_ = true;
}

void MinqueSetup::build_prior_covariance() { d_columns_ = covariance_columns(products_->model(), priors_); }

void MinqueSetup::build_minque_matrix() {
  const ColumnModel& model = products_->model();
  const int K = model.columns(), R = model.factors(), np = model.pairs(), m = model.components();
  const DenseMatrix& P = p_;
  // The random part of each component: V_i = sum of w U_x U_y' over its terms.
  struct Term {
    int x, y;
  };
  std::vector<std::vector<Term>> terms(static_cast<std::size_t>(m - 1));
  for (int f = 0; f < R; ++f) terms[static_cast<std::size_t>(f)] = {{f, f}};
  for (int k = 0; k < np; ++k)
    terms[static_cast<std::size_t>(R + k)] = {{model.pair_a(k), model.pair_b(k)}, {model.pair_b(k), model.pair_a(k)}};
  // tr(Q U_x U_y' Q U_u U_z') = tr(P_yu P_zx) = sum over s of P[y.., u_s] . P[x.., z_s].
  auto block_trace = [&](int y, int u, int z, int x) {
    const int fy = model.first_column(y), fu = model.first_column(u), fz = model.first_column(z),
              fx = model.first_column(x), L = model.levels(y), Ls = model.levels(u);
    double sum = 0.0;
    for (int s = 0; s < Ls; ++s) sum += dot(P.column(fu + s) + fy, P.column(fz + s) + fx, L);
    return sum;
  };
  s_ = DenseMatrix(m, m);
  for (int i = 0; i < m - 1; ++i)
    for (int j = i; j < m - 1; ++j) {
      double sum = 0.0;
      for (const Term& a : terms[static_cast<std::size_t>(i)])
        for (const Term& b : terms[static_cast<std::size_t>(j)]) sum += block_trace(a.y, b.x, b.y, a.x);
      s_(i, j) = sum;
      s_(j, i) = sum;
    }

  // Residual entries through Z'Q^2 Z = (P - P D P) / t (Q V Q = Q), only where they are needed:
  // the diagonal and the pairs' level-by-level entries.
  std::vector<int> partner_pair(static_cast<std::size_t>(K), -1);  // a column of a pair's first factor
  for (int k = 0; k < np; ++k)
    for (int j = 0; j < model.levels(model.pair_a(k)); ++j) partner_pair[static_cast<std::size_t>(model.first_column(model.pair_a(k)) + j)] = k;
  std::vector<double> r2_diagonal(static_cast<std::size_t>(K), 0.0);
  std::vector<std::vector<double>> r2_pair(static_cast<std::size_t>(np));
  for (int k = 0; k < np; ++k) r2_pair[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(model.levels(model.pair_a(k))), 0.0);
  // Columns a of several pairs: handle every pair whose first factor owns a.
  std::vector<std::vector<int>> pairs_of_factor(static_cast<std::size_t>(R));
  for (int k = 0; k < np; ++k) pairs_of_factor[static_cast<std::size_t>(model.pair_a(k))].push_back(k);
  std::vector<int> factor_of(static_cast<std::size_t>(K), 0);
  for (int f = 0; f < R; ++f)
    for (int c = model.first_column(f); c < model.first_column(f) + model.levels(f); ++c) factor_of[static_cast<std::size_t>(c)] = f;
  std::vector<double> w(static_cast<std::size_t>(K));
  for (int b = 0; b < K; ++b) {
    // w = D P[., b]
    std::fill(w.begin(), w.end(), 0.0);
    bool any = false;
    for (int i = 0; i < K; ++i) {
      const double pib = P(i, b);
      for (const auto& [l, d] : d_columns_[static_cast<std::size_t>(i)]) {
        w[static_cast<std::size_t>(l)] += d * pib;
        any = true;
      }
    }
    auto r2 = [&](int a) { return (P(a, b) - (any ? dot(P.column(a), w.data(), K) : 0.0)) / t_; };
    r2_diagonal[static_cast<std::size_t>(b)] = r2(b);
    for (int k : pairs_of_factor[static_cast<std::size_t>(factor_of[static_cast<std::size_t>(b)])]) {
      const int j = b - model.first_column(model.pair_a(k));
      r2_pair[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] = r2(model.first_column(model.pair_b(k)) + j);
    }
  }
  std::vector<double> p_diagonal(static_cast<std::size_t>(K));
  for (int c = 0; c < K; ++c) p_diagonal[static_cast<std::size_t>(c)] = P(c, c);
  std::vector<std::vector<double>> p_pair(static_cast<std::size_t>(np));
  for (int k = 0; k < np; ++k) {
    const int a = model.first_column(model.pair_a(k)), b = model.first_column(model.pair_b(k));
    for (int j = 0; j < model.levels(model.pair_a(k)); ++j) p_pair[static_cast<std::size_t>(k)].push_back(P(a + j, b + j));
  }
  finish_minque_matrix(r2_diagonal, r2_pair, p_diagonal, p_pair);
}

void MinqueSetup::finish_minque_matrix(const std::vector<double>& r2_diagonal,
                                       const std::vector<std::vector<double>>& r2_pair,
                                       const std::vector<double>& p_diagonal,
                                       const std::vector<std::vector<double>>& p_pair) {
  const ColumnModel& model = products_->model();
  const int R = model.factors(), np = model.pairs(), m = model.components();
  double trace_dp = 0.0, trace_dr2 = 0.0;
  for (int f = 0; f < R; ++f) {
    double diag_p = 0.0, diag_r2 = 0.0;
    for (int c = model.first_column(f); c < model.first_column(f) + model.levels(f); ++c) {
      diag_p += p_diagonal[static_cast<std::size_t>(c)];
      diag_r2 += r2_diagonal[static_cast<std::size_t>(c)];
    }
    s_(f, m - 1) = s_(m - 1, f) = diag_r2;
    trace_dp += priors_[static_cast<std::size_t>(f)] * diag_p;
    trace_dr2 += priors_[static_cast<std::size_t>(f)] * diag_r2;
  }
  for (int k = 0; k < np; ++k) {
    double off_p = 0.0, off_r2 = 0.0;
    for (int j = 0; j < model.levels(model.pair_a(k)); ++j) {
      off_p += p_pair[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      off_r2 += r2_pair[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    }
    s_(R + k, m - 1) = s_(m - 1, R + k) = 2.0 * off_r2;
    trace_dp += priors_[static_cast<std::size_t>(R + k)] * 2.0 * off_p;
    trace_dr2 += priors_[static_cast<std::size_t>(R + k)] * 2.0 * off_r2;
  }
  // tr(Q V) = N - rank X; tr(Q^2) = (tr Q - tr(D Z'Q^2 Z)) / t.
  const double trace_q = (static_cast<double>(products_->records()) - fixed_rank_ - trace_dp) / t_;
  s_(m - 1, m - 1) = (trace_q - trace_dr2) / t_;

  s_ginverse_ = symmetric_inverse(s_, options_.tolerance);
  s_inverse_ = s_ginverse_.inverse;
  s_rank_ = s_ginverse_.rank;
}

namespace {
// For `width` columns of P side by side: the sum of squares of each one's rows of every factor
// (part, R per column) and the sum over its rows of P[i] (D_ii P[i]), D being diagonal (dpd); each
// sum from 0 over its rows in order, as a dot product of the column alone makes it.
template <int width>
void column_squares(const ColumnModel& model, const double* const* column, const std::vector<double>& d_diagonal,
                    double* part, double* dpd) {
  const int R = model.factors();
  double sum[width];
  for (int u = 0; u < width; ++u) sum[u] = 0.0;
  for (int f = 0; f < R; ++f) {
    double squares[width];
    for (int u = 0; u < width; ++u) squares[u] = 0.0;
    for (int i = model.first_column(f); i < model.first_column(f) + model.levels(f); ++i) {
      const double d = d_diagonal[static_cast<std::size_t>(i)];
      for (int u = 0; u < width; ++u) {
        const double c = column[u][i];
        squares[u] += c * c;
        sum[u] += c * (d * c);
      }
    }
    for (int u = 0; u < width; ++u) part[static_cast<std::size_t>(u) * R + static_cast<std::size_t>(f)] = squares[u];
  }
  for (int u = 0; u < width; ++u) dpd[u] = sum[u];
}
}  // namespace

void MinqueSetup::build_minque_matrix_by_columns(const DenseMatrix& zvx) {
  const ColumnModel& model = products_->model();
  const int K = model.columns(), R = model.factors(), p = model.fixed_columns(), m = model.components();
  if (model.pairs() != 0) fail("Internal error: a set-up by columns of a model with covariance pairs.");
  // D is diagonal here (the factors' priors, no pairs): P[., b]' D P[., b] is the sum over the rows
  // of P[i, b] (D_ii P[i, b]), the terms of the product with D by columns in their order (where
  // that product is a 0 of the other sign, a sum from 0 does not see it).
  std::vector<double> d_diagonal(static_cast<std::size_t>(K), 0.0);
  bool any = false;
  for (int i = 0; i < K; ++i) {
    const auto& entries = d_columns_[static_cast<std::size_t>(i)];
    if (entries.empty()) continue;
    if (entries.size() > 1 || entries.front().first != i)
      fail("Internal error: the prior covariance of a set-up by columns is not diagonal.");
    d_diagonal[static_cast<std::size_t>(i)] = entries.front().second;
    any = true;
  }
  const DenseMatrix schur_inverse = g_transpose_.take_schur_inverse(threads_);
  DenseMatrix zvxw(K, p);
  if (p > 0 && K > 0) multiply(zvx, false, fixed_inverse_, false, zvxw);
  // Per column b of P: the sum of squares of its rows of every factor (part), P(b, b) and the
  // diagonal of Z'Q^2 Z = (P - P D P) / t; each column's sums in the order of the whole matrix's,
  // four columns side by side.
  std::vector<double> part(static_cast<std::size_t>(K) * static_cast<std::size_t>(R));
  std::vector<double> p_diagonal(static_cast<std::size_t>(K)), r2_diagonal(static_cast<std::size_t>(K));
  constexpr int width = 32, side = 4;
  const int pieces = (K + width - 1) / width;
  auto piece = [&](int k, ColumnSystem::ColumnWork& work, DenseMatrix& P) {
    const int first = k * width, end = std::min(K, first + width);
    g_transpose_.cross_product_columns(*products_, schur_inverse, first, end, P, work);
    for (int b0 = first; b0 < end; b0 += side) {
      const int count = std::min(side, end - b0);
      double* column[side];
      for (int u = 0; u < count; ++u) {
        const int b = b0 + u;
        column[u] = P.column(b - first);
        // P = Z'V^-1 Z - Z'V^-1 X W X'V^-1 Z.
        for (int a = 0; a < p; ++a) {
          const double x = zvx(b, a);
          const double* zw = zvxw.column(a);
          double* c = column[u];
          for (int i = 0; i < K; ++i) c[i] -= zw[i] * x;
        }
      }
      double* parts = part.data() + static_cast<std::size_t>(b0) * R;
      double dpd[side];
      if (count == side) {
        column_squares<side>(model, column, d_diagonal, parts, dpd);
      } else {
        for (int u = 0; u < count; ++u)
          column_squares<1>(model, column + u, d_diagonal, parts + static_cast<std::size_t>(u) * R, dpd + u);
      }
      for (int u = 0; u < count; ++u) {
        const int b = b0 + u;
        p_diagonal[static_cast<std::size_t>(b)] = column[u][b];
        r2_diagonal[static_cast<std::size_t>(b)] = (column[u][b] - (any ? dpd[u] : 0.0)) / t_;
      }
    }
  };
  // Each thread keeps its work buffers from one piece to the next and takes the pieces in turn;
  // a piece's sums do not depend on the thread nor on the pieces before.
  const int threads = std::max(1, std::min(threads_, pieces));
  std::atomic<int> next{0};
  auto worker = [&](int) {
    ColumnSystem::ColumnWork work;
    DenseMatrix P(K, width);
    for (int k = next++; k < pieces; k = next++) piece(k, work, P);
  };
  if (threads == 1)
    worker(0);
  else
    pool_of_setups().run(threads, threads, worker);
  // S[i][j] = tr(P_ij P_ji) = the sum over the columns of j of their squares in the rows of i.
  s_ = DenseMatrix(m, m);
  for (int i = 0; i < R; ++i)
    for (int j = i; j < R; ++j) {
      double sum = 0.0;
      for (int c = model.first_column(j); c < model.first_column(j) + model.levels(j); ++c)
        sum += part[static_cast<std::size_t>(c) * R + static_cast<std::size_t>(i)];
      s_(i, j) = sum;
      s_(j, i) = sum;
    }
  finish_minque_matrix(r2_diagonal, {}, p_diagonal, {});
}

void MinqueSetup::find_confounding() { groups_ = confounded_groups(s_ginverse_, estimable_); }

std::vector<ConfoundedGroup> confounded_groups(const SymmetricInverse& inverse, std::vector<char>& estimable) {
  const DenseMatrix& nb = inverse.null_basis;
  const int m = nb.rows;
  const int d = nb.cols;
  estimable.assign(static_cast<std::size_t>(m), 1);
  std::vector<ConfoundedGroup> groups;
  if (d == 0) return groups;
  // Projector on the null space (scaled coordinates): who is involved, and with whom.
  constexpr double involved = 1e-6;
  auto projector = [&](int i, int j) {
    double sum = 0.0;
    for (int c = 0; c < d; ++c) sum += nb(i, c) * nb(j, c);
    return sum;
  };
  std::vector<int> parent(static_cast<std::size_t>(m));
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int i) {
    while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    return i;
  };
  for (int i = 0; i < m; ++i) {
    if (projector(i, i) <= involved) continue;
    estimable[static_cast<std::size_t>(i)] = 0;
    for (int j = 0; j < i; ++j)
      if (!estimable[static_cast<std::size_t>(j)] && std::abs(projector(i, j)) > involved)
        parent[static_cast<std::size_t>(root(i))] = root(j);
  }
  for (int i = 0; i < m; ++i) {
    if (estimable[static_cast<std::size_t>(i)] || root(i) != i) continue;
    ConfoundedGroup g;
    for (int j = 0; j < m; ++j)
      if (!estimable[static_cast<std::size_t>(j)] && root(j) == i) g.components.push_back(j);
    // The sum is estimable when it is orthogonal to every null vector of S.
    g.sum_estimable = true;
    for (int c = 0; c < d && g.sum_estimable; ++c) {
      double sum = 0.0, size = 0.0;
      for (int j : g.components) {
        const double v = inverse.scale[static_cast<std::size_t>(j)] * nb(j, c);
        sum += v;
        size += std::abs(v);
      }
      if (std::abs(sum) > 1e-6 * size) g.sum_estimable = false;
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

std::vector<double> MinqueSetup::z_transpose(const std::vector<double>& v) const {
  return column_sums(*products_, v);
}

std::vector<double> MinqueSetup::x_transpose(const std::vector<double>& v) const {
  const ColumnModel& model = products_->model();
  std::vector<double> out(static_cast<std::size_t>(model.fixed_columns()), 0.0);
  for (int r = 0; r < model.records(); ++r) {
    if (!products_->kept(r)) continue;
    const double vr = v[static_cast<std::size_t>(r)];
    for (const ColumnEntry* e = model.fixed_begin(r); e != model.fixed_end(r); ++e)
      out[static_cast<std::size_t>(e->column)] += e->coef * vr;
  }
  return out;
}

std::vector<double> MinqueSetup::apply_v_inverse(const std::vector<double>& v) const {
  // V^-1 v = (v - Z D G'^-1 Z'v) / t.
  std::vector<double> g = z_transpose(v);
  g_transpose_.solve(g);
  for (double& x : g) x = -x / t_;
  return add_random_part(*products_, d_columns_, 1.0 / t_, v, g);
}

std::vector<double> MinqueSetup::remove_fixed_fit(const std::vector<double>& v) const {
  const ColumnModel& model = products_->model();
  const int p = model.fixed_columns();
  std::vector<double> e(static_cast<std::size_t>(model.records()), 0.0);
  for (int r = 0; r < model.records(); ++r)
    if (products_->kept(r)) e[static_cast<std::size_t>(r)] = v[static_cast<std::size_t>(r)];
  if (p == 0) return e;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<double> xe = x_transpose(e);
    std::vector<double> b(static_cast<std::size_t>(p), 0.0);
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) b[static_cast<std::size_t>(i)] += ols_inverse_(i, j) * xe[static_cast<std::size_t>(j)];
    for (int r = 0; r < model.records(); ++r) {
      if (!products_->kept(r)) continue;
      double fit = 0.0;
      for (const ColumnEntry* x = model.fixed_begin(r); x != model.fixed_end(r); ++x)
        fit += x->coef * b[static_cast<std::size_t>(x->column)];
      e[static_cast<std::size_t>(r)] -= fit;
    }
  }
  return e;
}

std::vector<double> MinqueSetup::apply_q(const std::vector<double>& v) const {
  const ColumnModel& model = products_->model();
  if (static_cast<int>(v.size()) != model.records())
    fail("Internal error: a trait of " + std::to_string(v.size()) + " values for " + std::to_string(model.records()) +
         " records.");
  const int p = model.fixed_columns();
  // Q v = V^-1 (e - X beta) with e = v less its least-squares fit and beta = W X'V^-1 e.
  std::vector<double> e = remove_fixed_fit(v);
  if (p > 0) {
    const std::vector<double> xv = x_transpose(apply_v_inverse(e));
    std::vector<double> beta(static_cast<std::size_t>(p), 0.0);
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) beta[static_cast<std::size_t>(i)] += fixed_inverse_(i, j) * xv[static_cast<std::size_t>(j)];
    for (int r = 0; r < model.records(); ++r) {
      if (!products_->kept(r)) continue;
      double fit = 0.0;
      for (const ColumnEntry* x = model.fixed_begin(r); x != model.fixed_end(r); ++x)
        fit += x->coef * beta[static_cast<std::size_t>(x->column)];
      e[static_cast<std::size_t>(r)] -= fit;
    }
  }
  return apply_v_inverse(e);
}

TraitFit MinqueSetup::fit_trait(const std::vector<double>& y) const {
  TraitFit fit;
  fit.Qy = apply_q(y);
  fit.predictions = z_transpose(fit.Qy);
  fit.q = cross_rhs(fit, fit);
  fit.estimates = solve(fit.q);
  return fit;
}

std::vector<double> MinqueSetup::cross_rhs(const TraitFit& a, const TraitFit& b) const {
  const ColumnModel& model = products_->model();
  const int R = model.factors(), m = model.components();
  std::vector<double> q(static_cast<std::size_t>(m), 0.0);
  const auto& pa = a.predictions;
  const auto& pb = b.predictions;
  for (int f = 0; f < R; ++f) {
    double sum = 0.0;
    for (int c = model.first_column(f); c < model.first_column(f) + model.levels(f); ++c)
      sum += pa[static_cast<std::size_t>(c)] * pb[static_cast<std::size_t>(c)];
    q[static_cast<std::size_t>(f)] = sum;
  }
  for (int k = 0; k < model.pairs(); ++k) {
    const int ca = model.first_column(model.pair_a(k)), cb = model.first_column(model.pair_b(k));
    double sum = 0.0;
    for (int j = 0; j < model.levels(model.pair_a(k)); ++j)
      sum += pa[static_cast<std::size_t>(ca + j)] * pb[static_cast<std::size_t>(cb + j)] +
             pa[static_cast<std::size_t>(cb + j)] * pb[static_cast<std::size_t>(ca + j)];
    q[static_cast<std::size_t>(R + k)] = sum;
  }
  double sum = 0.0;
  for (std::size_t r = 0; r < a.Qy.size(); ++r) sum += a.Qy[r] * b.Qy[r];
  q[static_cast<std::size_t>(m - 1)] = sum;
  return q;
}

std::vector<double> MinqueSetup::solve(const std::vector<double>& q) const {
  const int m = components();
  if (static_cast<int>(q.size()) != m) fail("Internal error: right-hand sides of the wrong length.");
  std::vector<double> theta(static_cast<std::size_t>(m), 0.0);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) theta[static_cast<std::size_t>(i)] += s_inverse_(i, j) * q[static_cast<std::size_t>(j)];
  return theta;
}

// ---------------------------------------------------------------------------------------------
// VarianceInverse

VarianceInverse::VarianceInverse(const CrossProducts& products, std::vector<double> theta)
    : products_(&products), theta_(std::move(theta)) {
  const ColumnModel& model = products.model();
  check_priors(model, theta_);
  prepare_numerics();
  t_ = theta_.back();
  d_columns_ = covariance_columns(model, theta_);
  system_ = ColumnSystem(model, products.ZtZ(), d_columns_, theta_, t_);
}

std::vector<double> VarianceInverse::apply(const std::vector<double>& v) const {
  std::vector<double> g = column_sums(*products_, v);
  system_.solve(g);
  for (double& x : g) x = -x / t_;
  return add_random_part(*products_, d_columns_, 1.0 / t_, v, g);
}

std::vector<double> variance_times(const CrossProducts& products, const std::vector<double>& theta,
                                   const std::vector<double>& v) {
  const ColumnModel& model = products.model();
  if (static_cast<int>(theta.size()) != model.components())
    fail("Internal error: " + std::to_string(theta.size()) + " component values for " +
         std::to_string(model.components()) + " components.");
  return add_random_part(products, covariance_columns(model, theta), theta.back(), v, column_sums(products, v));
}

// ---------------------------------------------------------------------------------------------
// Samples

void return_free_memory() {
  if (heap_shared) malloc_trim(0);
}

void run_samples(int count, int workers, const std::function<void(int sample)>& body) {
  workers = std::max(1, std::min(workers, count));
  if (workers == 1) {
    for (int s = 0; s < count; ++s) body(s);
    return;
  }
  // The samples are taken in turn by `workers` threads of the engine's pool; a set-up shares its
  // own work over the threads left, shared out among the workers, on a pool kept by each of those
  // threads for the whole call.
  const int threads = std::max(engine_threads(), workers);
  std::atomic<int> next{0};
  engine_pool().run(workers, [&](int worker) {
    const int inner = threads / workers + (worker < threads % workers ? 1 : 0);
    std::unique_ptr<WorkerPool> own = inner > 1 ? std::make_unique<WorkerPool>(inner) : nullptr;
    const int outer_threads = sample_threads;
    WorkerPool* const outer_pool = sample_pool;
    sample_threads = inner;
    sample_pool = own.get();
    for (int s = next++; s < count; s = next++) body(s);
    sample_threads = outer_threads;
    sample_pool = outer_pool;
  });
}

double setup_bytes(const ColumnModel& model) {
  const double K = model.columns(), p = model.fixed_columns(), N = model.records();
  return 8.0 * (2.5 * K * K + 4.0 * K * p + 2.0 * p * p + 4.0 * N);
}

int workers_for(double bytes, int samples) {
  const int most = std::max(1, std::min(engine_threads(), samples));
  const double budget = 1.2e9;
  const int by_memory = static_cast<int>(std::max(1.0, budget / std::max(bytes, 1.0)));
  return std::max(1, std::min(most, by_memory));
}

int workers_for(const ColumnModel& model, int samples) { return workers_for(setup_bytes(model), samples); }

bool samples_by_columns(const ColumnModel& model) { return model.pairs() == 0 && setup_bytes(model) >= 100e6; }

double sample_by_columns_bytes(const CrossProducts& whole, const std::vector<double>& priors) {
  const ColumnModel& model = whole.model();
  const double K = model.columns(), p = model.fixed_columns(), N = model.records(),
               nr = ColumnSystem::schur_order(whole, priors);
  return 8.0 * (3.0 * nr * nr + 4.0 * K * p + 2.0 * p * p + 8.0 * N + 64.0 * K);
}

}  // namespace verdane
