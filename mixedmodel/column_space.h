// MINQUE in the space of the design's columns, in double precision.
//
// A model has N records, random factors (each a set of sparse columns: record, coefficient),
// covariance pairs of factors, and fixed effects (sparse columns too). Its components are, in
// this order: the variance of every factor (in the order the factors were added), the covariance
// of every pair (in the order added: level i of factor a with level i of factor b), and the
// residual, last. With the priors theta (D = the random effects' prior covariance, t = the
// residual prior) V = t I + Z D Z', Q = V^-1 - V^-1 X (X'V^-1 X)^- X'V^-1, and
//   S[i][j] = tr(Q V_i Q V_j),   q[i] = y'Q V_i Q y,   estimates = S^- q,
//   raw predictions = U'Q y per column (LUP/AUP scaling is the program's).
// Nothing of order N x N is formed: the work is done on the K x K cross-products of the columns
// (K = the number of random columns) with LAPACK, and on N-vectors for the trait.
//
// How a program uses it:
//
//   ColumnModel model(N);
//   int gca = model.add_factor(parents);            // variance component 0
//   int sca = model.add_factor(crosses);            // variance component 1
//   for each record r: model.add_entry(gca, female, r); model.add_entry(gca, male, r);
//                      model.add_entry(sca, cross, r);
//   int cov = model.add_covariance(a, b);           // component R + cov (optional)
//   for each environment: model.add_fixed_block(first_record, count);   // or add_fixed_column
//   model.finish();
//
//   CrossProducts whole(model);                     // Z'Z, Z'X, X'X of all records
//   MinqueSetup fit(whole, minque1_priors(model));  // trait-independent: S, S^-, confounding
//   TraitFit a = fit.fit_trait(y);                  // y[0..N-1] in double
//   a.estimates[c], a.predictions[column], a.q[c];
//   std::vector<double> cov_ab = fit.solve(fit.cross_rhs(a, b_fit));   // two-trait forms
//   for (const ConfoundedGroup& g : fit.confounded()) ... report g.components, g.sum_estimable
//
//   // Jackknife: samples remove records; the cross-products are updated, not rebuilt.
//   run_samples(samples, workers_for(model, samples), [&](int s) {
//     MinqueSetup sample(whole.without(removed_records(s)), minque1_priors(model));
//     TraitFit f = sample.fit_trait(y);             // removed records of y are ignored
//     ... pseudo-values from f.estimates and the whole data's ...
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixedmodel/dense.h"

namespace verdane {

struct ColumnEntry {
  int column = 0;  // random column 0..K-1 or fixed column 0..p-1
  double coef = 0.0;
};

class ColumnModel {
 public:
  explicit ColumnModel(int records = 0);

  int records() const { return records_; }

  // ---- Filling (before finish()).
  // A random factor with `levels` columns; returns its number f (0, 1, ...): component f.
  int add_factor(int levels);
  // Coefficient `coef` of record r (0-based) in column `level` of factor f. Entries of one
  // record in one column add up.
  void add_entry(int factor, int level, int record, double coef = 1.0);
  // The covariance of factors a and b (equal level counts): level i of a with level i of b.
  // Returns its number k (0, 1, ...): component factors() + k.
  int add_covariance(int a, int b);
  // A fixed-effect column; returns its number j (0, 1, ...).
  int add_fixed_column();
  void add_fixed_entry(int column, int record, double coef = 1.0);
  // A fixed indicator column covering records first..first+count-1, or the given records.
  int add_fixed_block(int first, int count);
  int add_fixed_list(const std::vector<int>& records);
  // Ends the filling: builds the per-record rows. Fatal on an out-of-range record or level.
  void finish();
  bool finished() const { return finished_; }

  // ---- Sizes and layout.
  int factors() const { return static_cast<int>(levels_.size()); }
  int pairs() const { return static_cast<int>(pairs_.size()); }
  int components() const { return factors() + pairs() + 1; }
  int residual() const { return factors() + pairs(); }
  int columns() const { return first_.empty() ? 0 : first_.back() + levels_.back(); }
  int fixed_columns() const { return fixed_count_; }
  int levels(int f) const { return levels_[static_cast<std::size_t>(f)]; }
  int first_column(int f) const { return first_[static_cast<std::size_t>(f)]; }
  int pair_a(int k) const { return pairs_[static_cast<std::size_t>(k)].first; }
  int pair_b(int k) const { return pairs_[static_cast<std::size_t>(k)].second; }

  // ---- Rows (after finish()): the random and fixed entries of record r.
  const ColumnEntry* random_begin(int r) const { return random_.data() + random_start_[static_cast<std::size_t>(r)]; }
  const ColumnEntry* random_end(int r) const { return random_.data() + random_start_[static_cast<std::size_t>(r) + 1]; }
  const ColumnEntry* fixed_begin(int r) const { return fixed_.data() + fixed_start_[static_cast<std::size_t>(r)]; }
  const ColumnEntry* fixed_end(int r) const { return fixed_.data() + fixed_start_[static_cast<std::size_t>(r) + 1]; }

 private:
  struct Triplet {
    int record, column;
    double coef;
  };
  void check_open() const;

  int records_ = 0;
  bool finished_ = false;
  std::vector<int> levels_, first_;
  std::vector<std::pair<int, int>> pairs_;
  int fixed_count_ = 0;
  std::vector<Triplet> random_triplets_, fixed_triplets_;  // while filling (factor level as column)
  std::vector<int> triplet_factor_;
  std::vector<ColumnEntry> random_, fixed_;
  std::vector<std::size_t> random_start_, fixed_start_;
};

// Priors: MINQUE(1) (every component 1), MINQUE(0/1) (random components 0, residual 1).
std::vector<double> minque1_priors(const ColumnModel& model);
std::vector<double> minque0_priors(const ColumnModel& model);

// The cross-products of [Z X] over the records of an analysis: the whole data, or a sample that
// removes records.
// How the products of all records keep Z'Z: whole, or by its entries that are not 0, column by
// column (a record meets a few columns), for a large model whose samples are set up by columns
// (samples_by_columns); ZtZ() then makes the dense matrix on first use, which the set-ups and the
// span, reading it by columns, do not need. Both have the same bits.
enum class ZtZStorage { by_size, whole, by_entries };

class CrossProducts {
 public:
  explicit CrossProducts(const ColumnModel& model, ZtZStorage storage = ZtZStorage::by_size);
  // The same less the rows of `removed` (records 0..N-1; records already removed, or named twice,
  // count once): the cross-products are updated by subtraction.
  CrossProducts without(const std::vector<int>& removed) const;
  // The same, but Z'Z is not copied: it is kept as this one's less the removed records' sums (a
  // sparse difference), read column by column (ztz_column); ZtZ() makes the dense matrix on first
  // use. This object must outlive the result.
  CrossProducts without_by_difference(const std::vector<int>& removed) const;

  const ColumnModel& model() const { return *model_; }
  int records() const { return kept_count_; }
  bool kept(int record) const { return kept_[static_cast<std::size_t>(record)] != 0; }
  const DenseMatrix& ZtZ() const;                  // K x K
  const DenseMatrix& ZtX() const { return ztx_; }  // K x p
  const DenseMatrix& XtX() const { return xtx_; }  // p x p
  // Whether ZtZ() is at hand without being made.
  bool dense() const { return dense_ == nullptr; }
  // Column j of Z'Z (K values): the dense matrix's, or made in `scratch`.
  const double* ztz_column(int j, std::vector<double>& scratch) const;
  // Column j of Z'Z by its entries (row, value), rows in order, every other row 0: the values of
  // ztz_column, where Z'Z is kept by its entries or by difference from such products. False (and
  // `entries` left as they are) where it is read from a dense matrix.
  bool ztz_column_entries(int j, std::vector<std::pair<int, double>>& entries) const;

 private:
  CrossProducts() = default;
  // Adds record r's products times sign; those of Z'Z to ztz_ or, given, as entries (row, value)
  // of its columns.
  void add_record(int r, double sign, std::vector<std::vector<std::pair<int, double>>>* ztz_entries = nullptr);

  const ColumnModel* model_ = nullptr;
  std::vector<char> kept_;
  int kept_count_ = 0;
  DenseMatrix ztz_, ztx_, xtx_;
  // Z'Z kept by its entries (sparse_, shared by copies), or by difference: the products it is taken
  // from, and by column the entries (row, value) to subtract; in both the dense matrix once made
  // (dense_, shared by copies, made once under its lock; null where ztz_ holds Z'Z).
  struct DenseOnDemand;
  struct SparseColumns;
  std::shared_ptr<const SparseColumns> sparse_;
  const CrossProducts* base_ = nullptr;
  std::vector<std::vector<std::pair<int, double>>> difference_;
  std::shared_ptr<DenseOnDemand> dense_;
};

// Components that the data cannot tell apart: the MINQUE matrix is singular in directions that
// involve all of them. Their sum is estimable or not.
struct ConfoundedGroup {
  std::vector<int> components;
  bool sum_estimable = false;
};

// The components of a MINQUE matrix that the dropped directions of its generalized inverse involve,
// grouped (components whose null directions are linked fall in one group); estimable[i] is set to
// 0 for them and 1 for every other component.
std::vector<ConfoundedGroup> confounded_groups(const SymmetricInverse& inverse, std::vector<char>& estimable);

struct MinqueOptions {
  double tolerance = 1e-10;        // relative tolerance of the generalized inverse of S
  double fixed_tolerance = 1e-10;  // and of X'V^-1 X (and X'X)
  int threads = 0;                 // threads of one set-up; 0: engine_threads(), or its share in run_samples
  // Whether the set-up keeps P = Z'QZ (K x K, column_products()). Without it, in a model without
  // covariance pairs, P is made a few columns at a time from the inverse of the Schur complement
  // and S from those columns: the set-up holds nothing of order K x K (Z'Z may be kept by
  // difference, CrossProducts::without_by_difference). With pairs P is kept whatever this says.
  bool column_products = true;
};

// The system G' = t I + Z'Z D of a set-up (G'^-1 Z'v = t Z'V^-1 v ... see MinqueSetup), solved by
// eliminating first columns of the variance factors (no covariance pair, positive prior) that
// share no record with each other, chosen column by column (a factor some of whose records reach
// several of its columns keeps the others): there G' is diagonal, and only the Schur complement
// of the other columns is factored densely (LU). Without such columns the whole system is factored.
class ColumnSystem {
 public:
  ColumnSystem() = default;
  // d_columns: D by columns, entries (row, value).
  ColumnSystem(const ColumnModel& model, const DenseMatrix& ztz,
               const std::vector<std::vector<std::pair<int, double>>>& d_columns, const std::vector<double>& priors,
               double t);
  // The same, reading Z'Z column by column (kept whole, by its entries or by difference); with
  // keep_complement, the symmetric Schur complement is inverted for take_schur_inverse, beside its
  // LU factor where `threads` are more than one.
  ColumnSystem(const CrossProducts& products, const std::vector<std::vector<std::pair<int, double>>>& d_columns,
               const std::vector<double>& priors, double t, bool keep_complement = true, int threads = 1);
  bool ok() const { return ok_; }
  int eliminated() const { return static_cast<int>(diagonal_.size()); }
  // The order of the Schur complement a set-up of these products and priors factors.
  static int schur_order(const CrossProducts& products, const std::vector<double>& priors);
  // b := G'^-1 b for every column of b (K rows; pieces of the columns shared out over `threads`,
  // the same bits on any number of them), or for one vector.
  void solve(DenseMatrix& b, int threads = 1) const;
  void solve(std::vector<double>& b) const;
  // zvz := G'^-1 Z'Z = Z'V^-1 Z and zvx := G'^-1 Z'X = Z'V^-1 X of a set-up's cross-products. Only
  // the columns that are not eliminated and those of X go through the factor (in pieces, as
  // solve); Z'V^-1 Z is symmetric, so the eliminated columns take their other rows from the rows
  // already solved, and their own rows from the diagonal.
  void solve_cross_products(const DenseMatrix& ztz, const DenseMatrix& ztx, DenseMatrix& zvz, DenseMatrix& zvx,
                            int threads = 1) const;
  // The same of a set-up's products, Z'Z read by columns (the same bits).
  void solve_cross_products(const CrossProducts& products, DenseMatrix& zvz, DenseMatrix& zvx, int threads = 1) const;
  // zvx := G'^-1 Z'X alone, each column solved beside the same columns as in solve_cross_products
  // (the same bits).
  void solve_fixed_products(const CrossProducts& products, DenseMatrix& zvx, int threads = 1) const;
  // The inverse of the Schur complement (order: the columns not eliminated). Where G' is
  // symmetric (no covariance pairs, every factor the same positive prior) and the system was made
  // from CrossProducts, from the complement's Cholesky factor (dpotri, about a third of the work),
  // made beside the LU factor; else by solving its columns in pieces as solve does. Given up here.
  DenseMatrix take_schur_inverse(int threads = 1);
  // Work buffers of cross_product_columns, kept by one thread from one piece of columns to the
  // next, so that a piece neither allocates nor fills them: yr and x are 0 between pieces, and a
  // piece sets back to 0 only what it wrote of them; the others it writes before it reads.
  class ColumnWork {
   private:
    friend class ColumnSystem;
    std::vector<std::pair<int, double>> entries;  // a column of Z'Z by its entries
    std::vector<double> column;                   // or whole, where Z'Z is kept whole
    std::vector<double> yr;                       // right-hand sides of the complement (nr by column)
    std::vector<double> y;                        // their solutions (nr by column)
    std::vector<double> y_rows;                   // the same by rows (the piece's columns side by side)
    std::vector<double> x;                        // the eliminated rows of Z'Z (by row, columns side by side)
    // By column of the piece: its eliminated rows met (position, value), and the columns of the
    // inverse its right-hand side meets (position, weight).
    std::vector<std::vector<std::pair<int, double>>> d_rows, meets;
  };
  // Columns first..end-1 of Z'V^-1 Z = G'^-1 Z'Z into out (K x (end - first), every entry
  // written), from the Schur complement's inverse: a column of Z'Z meets few columns, so each is a
  // few columns of that inverse and the sparse parts of G'. Z'Z is read by its entries where it is
  // kept so (ztz_column_entries), else whole.
  void cross_product_columns(const CrossProducts& products, const DenseMatrix& schur_inverse, int first, int end,
                             DenseMatrix& out, ColumnWork& work) const;

 private:
  template <class Columns, class Entries>
  void build(const ColumnModel& model, const Columns& column, const Entries& entries,
             const std::vector<std::vector<std::pair<int, double>>>& d_columns, const std::vector<double>& priors,
             double t, bool keep_symmetric_complement, int threads);
  template <class Columns>
  void solve_cross_products(int K, const Columns& ztz_column, const DenseMatrix& ztx, DenseMatrix& zvz,
                            DenseMatrix& zvx, int threads) const;
  void solve_columns(DenseMatrix& b, int first, int end) const;
  template <class Piece>
  void run_pieces(int columns, int threads, const Piece& piece) const;
  // b[k]'s eliminated rows := (b[k]'s - G'_dr y[k]) / G'_dd for `width` columns side by side (y[k]
  // by position among the columns not eliminated); each column's sums as if alone.
  static constexpr int back_width = 4;
  template <int width>
  void eliminated_rows(double* const* b, const double* const* y) const;
  void eliminated_rows(double* const* b, const double* const* y, int count) const;  // 1..back_width
  std::vector<int> d_index_, r_index_;  // global columns of the eliminated and the other part
  std::vector<int> position_;           // of each column: its position in r_index_, or -1 - that in d_index_
  std::vector<double> diagonal_;        // G' on the eliminated columns
  // G'_rd by eliminated column (r position, value) and G'_dr by eliminated row (r position, value).
  std::vector<std::vector<std::pair<int, double>>> rd_, dr_;
  LuFactor schur_;
  DenseMatrix complement_;  // the symmetric Schur complement's inverse, kept for take_schur_inverse (or empty)
  bool ok_ = false;
};

// One trait analysed on a set-up.
struct TraitFit {
  std::vector<double> Qy;           // Q y per record (0 for removed records)
  std::vector<double> predictions;  // U'Q y per random column
  std::vector<double> q;            // y'Q V_i Q y per component
  std::vector<double> estimates;    // S^- q
};

// The trait-independent part of one analysis: the factor of V in column space, P = Z'QZ, the
// MINQUE matrix S and its generalized inverse, the confounded components.
class MinqueSetup {
 public:
  MinqueSetup(const CrossProducts& products, std::vector<double> priors, MinqueOptions options = {});

  const ColumnModel& model() const { return products_->model(); }
  const CrossProducts& products() const { return *products_; }
  int components() const { return static_cast<int>(priors_.size()); }
  const std::vector<double>& priors() const { return priors_; }
  int records() const { return products_->records(); }
  int fixed_rank() const { return fixed_rank_; }
  const DenseMatrix& column_products() const;  // P = Z'QZ (K x K); fatal once released
  // Gives P up (its memory goes back to the heap) once nothing more reads it: the estimates, S and
  // everything else of the set-up stay as they are.
  void release_column_products();
  bool column_products_released() const { return p_released_; }
  const DenseMatrix& minque_matrix() const { return s_; }    // S (m x m)
  const DenseMatrix& minque_inverse() const { return s_inverse_; }
  int minque_rank() const { return s_rank_; }
  const std::vector<ConfoundedGroup>& confounded() const { return groups_; }
  // Whether component c can be estimated on its own (it is in no confounded group).
  bool estimable(int component) const { return estimable_[static_cast<std::size_t>(component)] != 0; }

  // Qy, predictions, q and estimates of a trait y[0..N-1] (whole-data record numbering).
  TraitFit fit_trait(const std::vector<double>& y) const;
  // The right-hand sides of a trait pair: y1'Q V_i Q y2 (covariance pairs: y1'Q(U_aU_b' + U_bU_a')Qy2).
  std::vector<double> cross_rhs(const TraitFit& a, const TraitFit& b) const;
  // S^- q.
  std::vector<double> solve(const std::vector<double>& q) const;

  // Q v for a vector v over the records (removed records ignored); the result is 0 there.
  std::vector<double> apply_q(const std::vector<double>& v) const;

 private:
  // Z'v over the kept records, V^-1 v = (v - Z D G^-T Z'v) / t.
  std::vector<double> z_transpose(const std::vector<double>& v) const;
  std::vector<double> x_transpose(const std::vector<double>& v) const;
  std::vector<double> apply_v_inverse(const std::vector<double>& v) const;
  // v minus its least-squares fit on the fixed columns (twice, for accuracy).
  std::vector<double> remove_fixed_fit(const std::vector<double>& v) const;
  void build_prior_covariance();
  // p_ := P from p_ = Z'V^-1 Z and zvx = Z'V^-1 X.
  void finish_column_products(const DenseMatrix& zvx);
  void build_minque_matrix();
  // S from P made a few columns at a time (no covariance pairs; P not kept): zvx = Z'V^-1 X.
  void build_minque_matrix_by_columns(const DenseMatrix& zvx);
  // S's residual row and corner from the diagonal of Z'Q^2 Z and P (and the pairs' level-by-level
  // entries of both).
  void finish_minque_matrix(const std::vector<double>& r2_diagonal, const std::vector<std::vector<double>>& r2_pair,
                            const std::vector<double>& p_diagonal, const std::vector<std::vector<double>>& p_pair);
  void find_confounding();

  const CrossProducts* products_;
  std::vector<double> priors_;
  MinqueOptions options_;
  double t_ = 1.0;
  int threads_ = 1;
  // D by columns: entries (row, value) of column j.
  std::vector<std::vector<std::pair<int, double>>> d_columns_;
  ColumnSystem g_transpose_;       // G' = t I + Z'Z D
  DenseMatrix fixed_inverse_;      // (X'V^-1 X)^-
  DenseMatrix ols_inverse_;        // (X'X)^-
  int fixed_rank_ = 0;
  DenseMatrix p_;                  // Z'QZ
  bool p_released_ = false;
  DenseMatrix s_, s_inverse_;
  int s_rank_ = 0;
  SymmetricInverse s_ginverse_;
  std::vector<ConfoundedGroup> groups_;
  std::vector<char> estimable_;
};

// V^-1 of given component values theta (the core's order, residual last and positive):
// V = theta_residual I + Z D Z' with D from the factor variances and the covariance pairs, over
// the records of `products`. Built from the K x K system like a set-up's; ok() is false when
// that system is singular.
class VarianceInverse {
 public:
  VarianceInverse(const CrossProducts& products, std::vector<double> theta);
  bool ok() const { return system_.ok(); }
  // V^-1 v for v over the records (removed records ignored; the result is 0 there).
  std::vector<double> apply(const std::vector<double>& v) const;

 private:
  const CrossProducts* products_;
  std::vector<double> theta_;
  double t_ = 1.0;
  std::vector<std::vector<std::pair<int, double>>> d_columns_;
  ColumnSystem system_;
};

// V v for the component values theta (as VarianceInverse; any residual value) over the records
// of `products`.
std::vector<double> variance_times(const CrossProducts& products, const std::vector<double>& theta,
                                   const std::vector<double>& v);

// Runs body(s) for s = 0..count-1 on `workers` threads of engine_pool() (each s once; the order of
// completion is free, so body must write only what belongs to s). A set-up made in body uses its
// share of engine_threads(). The results do not depend on the number of workers. A set-up made
// outside run_samples shares its solve over engine_pool() too: no thread is started per set-up.
//
// The core runs the BLAS on one thread and splits its work itself; on first use it also keeps
// freed memory in the process (no mmap for large blocks), so that set-up after set-up reuses
// the same pages.
void run_samples(int count, int workers, const std::function<void(int sample)>& body);
// Where large set-ups share one heap that keeps what is freed: gives the pages of its free blocks
// back to the system (they are taken again as they are reused). Called after large matrices that
// are not made again go, so that the holes they leave do not stay resident.
void return_free_memory();
// How many samples of this model run at once: up to engine_threads() and the samples, and no
// more set-ups side by side than about 1.2 GB holds.
int workers_for(const ColumnModel& model, int samples);
// Bytes of one set-up of the model (about).
double setup_bytes(const ColumnModel& model);
// Whether the samples of this model are set up without P and with Z'Z kept by difference
// (MinqueOptions::column_products, CrossProducts::without_by_difference): models without
// covariance pairs whose set-up would hold K x K matrices of 100 MB and more.
bool samples_by_columns(const ColumnModel& model);
// Bytes of one such sample's set-up (about): the Schur complement's factor and inverse (its order
// taken from the whole data's products), the columns of P in the making, the vectors of the records.
double sample_by_columns_bytes(const CrossProducts& whole, const std::vector<double>& priors);
// How many samples run at once when each takes `bytes`: up to engine_threads() and the samples,
// and no more than about 1.2 GB holds.
int workers_for(double bytes, int samples);

}  // namespace verdane
