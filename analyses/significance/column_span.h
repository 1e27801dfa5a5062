#pragma once

// The span of the columns of a MINQUE set-up's design W = [Z X], built from its cross-products:
// an orthonormal basis U of the span with W = U R and U = W T, so that the quadratic forms of
// the variance-ratio tests work on r x r matrices instead of N x N ones.

#include <functional>
#include <optional>
#include <vector>

#include "mixedmodel/column_space.h"
#include "mixedmodel/dense.h"
#include "mixedmodel/threads.h"

namespace verdane::analysis {

// T of U = W T ((K + p) x r) by its r rows that are not 0: the row of the k-th column taken into the
// span is 0 before entry k and from there on holds row k of an upper triangular matrix, kept by its
// columns (column a: the entries of the a + 1 rows taken first). About a third of the memory of T
// where the columns are many more than the rank.
class SpanBasis {
 public:
  SpanBasis() = default;
  // Rows `taken` (the columns of W in the order taken, r of them) of T.
  SpanBasis(int columns, std::vector<int> taken);
  int columns() const { return n_; }
  int rank() const { return static_cast<int>(taken_.size()); }
  // T(taken[k], a) for k <= a.
  double& entry(int k, int a) { return data_[start(a) + static_cast<std::size_t>(k)]; }
  double operator()(int i, int a) const;
  // T' v (v over the columns of W) and T b (b over the basis), each entry summed in the order of
  // the plain product with T.
  std::vector<double> transposed_times(const std::vector<double>& v) const;
  std::vector<double> times(const std::vector<double>& b) const;

 private:
  static std::size_t start(int a) { return static_cast<std::size_t>(a) * static_cast<std::size_t>(a + 1) / 2; }
  int n_ = 0;
  std::vector<int> taken_, place_;  // place_[i]: the position of column i in taken_, or -1
  std::vector<double> data_;
};

struct ColumnSpan {
  int K = 0, p = 0, r = 0;  // random columns, fixed columns, rank of W
  SpanBasis T;              // (K + p) x r: U = W T
  DenseMatrix Rz, Rx;       // r x K and r x p: Z = U Rz, X = U Rx
  DenseMatrix xtx_inverse;  // generalized inverse of X'X
  // From tiled_order on, per column of Rz: its rows that may not be 0 (1 + its last), for products
  // that leave the zeros out (the columns taken into the span are triangular: each is 0 below its
  // place). Empty below tiled_order, where the products keep the plain sums.
  std::vector<int> reach;
  // reach for the products (LowerProduct), or none.
  const std::vector<int>* products_reach() const { return reach.empty() ? nullptr : &reach; }
  // The factor whose columns the span took first, in their order, or -1 (column_span).
  int taken_first = -1;
};

// The span from the Gram matrix of W scaled to unit diagonal, by its Cholesky factor with pivoting:
// a column whose part outside the span of the columns taken before it has at most 1e-10 of its
// squared length is left out. It needs the cross-products only.
//
// A factor of at least `orthogonal_first_from` levels whose columns are mutually orthogonal (no
// record in two of its levels, such as the cells of a cross by environment; its block of Z'Z
// diagonal, checked exactly) has its columns taken first, in their order (of several such factors,
// the one of most levels): they lead the Gram matrix, whose scaled diagonal is set to 1.0 exactly,
// which theirs keep while the factor takes them (their cross-products are 0), and the pivoted factor
// picks the first of the largest. Its columns on the span are then diagonal, and a factor whose
// columns are sums of its levels has as many entries per column as levels it sums (to rounding).
// Below that order of levels the span is the plain pivoted factor's.
ColumnSpan column_span(const CrossProducts& products, int orthogonal_first_from = tiled_order);

// From tiled_order on the work on a span is shared among the calling job's threads (the tiled
// routines of dense.h, whose results do not depend on the threads). A span made where the job has
// none of its own (the whole data's, on a thread of its own beside the set-ups) gets as many as the
// engine has: the tests wait for it, and it shares the cores with the set-ups.
class SpanThreads {
 public:
  explicit SpanThreads(int order) {
    if (order >= tiled_order && job_threads() == 1) own_.emplace(engine_threads());
  }

 private:
  std::optional<JobThreads> own_;
};

// job(k) for k < count, side by side on as many threads as the engine has, each job with its share
// of the work memory (`matrices` r x r matrices). Where memory lets fewer jobs run at once than
// there are threads, each job gets the threads left over for its own work (job_threads), which it
// cuts by sizes alone: the results are the same for any thread count.
void run_side_by_side(int count, int r, double matrices, const std::function<void(int)>& job);
// Jobs in two stages: job(k) runs the first with its share of `memory` (which it may give back in
// part as it goes, WorkMemory::keep_here) and returns the second, which runs on one thread without
// a share. Where memory lets every job run at once this is run_side_by_side. Where it lets fewer
// jobs run at once than there are threads, the first stages share one pool of the engine's threads
// (a first stage that starts while others run takes the threads they leave idle) and each second
// stage runs as the next first stage starts: the work of a job is cut by sizes alone, so its
// results are the same for any thread count and whatever runs beside it.
void run_in_stages(int count, int r, double matrices, const std::function<std::function<void()>(int)>& job,
                   WorkMemory& memory = work_memory());

// Terms added to the lower triangle of square matrices: c += alpha a_s b_s' (with `pair`, alpha
// (a_s b_s' + b_s a_s')), a_s and b_s the `count` columns of a from first_a and from first_b. The
// target is c, or where c is null the lower triangle kept by tiles (of order product_tile). With
// reach (ColumnSpan::reach, over the columns of a), a tile leaves out the term's leading columns
// that are 0 on all its rows.
struct LowerProduct {
  const DenseMatrix* a;
  int first_a, first_b, count;
  bool pair;
  double alpha;
  DenseMatrix* c;
  LowerTiles* tiles;
  const std::vector<int>* reach = nullptr;
};
// The order of the tiles of add_lower_products: large enough for the speed of matrix products, small
// enough to share a product of order 2,000 among 8 threads.
constexpr int product_tile = 256;
// Adds the terms in tiles of a fixed size, each tile of a target one job that adds that target's
// terms in the order given: side by side (run_side_by_side) or on the calling job's threads
// (run_job_parts), with the same sums.
void add_lower_products(const std::vector<LowerProduct>& terms, bool side_by_side);

// R diag(d) R' + t I for R (r x K).
DenseMatrix congruence(const DenseMatrix& R, const std::vector<double>& d, double t);

// Q on the span: V_S^-1 - V_S^-1 Rx (Rx' V_S^-1 Rx)^- Rx' V_S^-1 for the r x r V_S = t I + Rz D Rz'.
DenseMatrix span_q(const ColumnSpan& span, const DenseMatrix& vs);

// R D R' + t I for R (r x K) and D = sum_c w_c (structure of c) over the factors and pairs
// (w holds every component; the residual's entry is not used), without forming D; with
// side_by_side, on the engine's threads.
DenseMatrix structure_congruence(const ColumnModel& model, const DenseMatrix& R, const std::vector<double>& w, double t,
                                 bool side_by_side = false, const std::vector<int>* reach = nullptr);

// The columns of a factor on the span by their entries that are not 0, for factors whose columns have
// at most sparse_column_entries each: entries under 1e-12 of their column's largest are taken as 0
// (on a span that took a factor's orthogonal columns first, the rounding of exact zeros).
struct SparseColumns {
  std::vector<std::size_t> start;  // per column its first entry, and the end
  std::vector<int> row;
  std::vector<double> value;
  int columns() const { return static_cast<int>(start.size()) - 1; }
};
constexpr int sparse_column_entries = 8;
// The columns [first, first + count) of R by their entries above 1e-12 of their column's largest,
// where none has more than sparse_column_entries of them; none (empty start) otherwise.
SparseColumns sparse_columns(const DenseMatrix& R, int first, int count);

// R D R' + t I as structure_congruence makes it, for many values of D on one R: below tiled_order it
// is structure_congruence on the whole R; from there on each component of many columns keeps its
// product R_c S_c R_c' (a pair's R_a R_b' + R_b R_a') by tiles, made once, and only the columns of
// the others are kept, so that a test's covariance costs additions of its tiles instead of a product
// over all the columns, and less memory than R where those components hold most of the columns.
// From order sparse_from on, a factor that would keep its product and has its columns by few
// entries (sparse) holds no tiles and no columns: its product is added from its entries, a few per
// column.
class SpanStructure {
 public:
  SpanStructure() = default;
  // Products are held from order hold_from on; reach as in LowerProduct. factor_columns: per factor its
  // columns as sparse_columns makes them from R, where the caller has them already (else made here).
  SpanStructure(const ColumnModel& model, DenseMatrix R, int hold_from = tiled_order,
                const std::vector<int>* reach = nullptr, int sparse_from = tiled_order,
                std::vector<SparseColumns> factor_columns = {});
  // With lower_only, the upper triangle may be left unset.
  DenseMatrix covariance(const std::vector<double>& w, double t, bool lower_only = false) const;
  // Whether a component keeps its product.
  bool held(int component) const { return held_[static_cast<std::size_t>(component)].order() > 0; }
  // Whether a factor's product is added from its entries (sparse_from).
  bool by_entries(int component) const {
    return component < static_cast<int>(by_entries_.size()) && by_entries_[static_cast<std::size_t>(component)];
  }
  // B with R D R' = B B' (each column of R times the square root of its factor's weight) where every
  // component of nonzero weight is a factor whose columns are kept, of a positive weight, and they
  // have at most `most` columns in all; none otherwise. With left_out, the components c with
  // left_out[c] set are left out of D.
  std::optional<DenseMatrix> root_columns(const std::vector<double>& w, int most,
                                          const std::vector<char>* left_out = nullptr) const;
  // A factor's columns by their entries (SparseColumns), held or not, or null where they have more.
  const SparseColumns* sparse(int component) const;

 private:
  const ColumnModel* model_ = nullptr;
  int r_ = 0;
  std::vector<LowerTiles> held_;  // per factor and pair: its product, or none (order 0)
  DenseMatrix columns_;           // the columns of R that the other terms need
  std::vector<int> first_;        // per factor: its first column in columns_ (-1: none)
  std::vector<SparseColumns> sparse_;  // per factor: its columns by entries, or none (empty start)
  std::vector<char> by_entries_;       // per factor: its product added from its entries
};

// The factor L of C = t I + sum_c d_c S_c S_c' (d_c > 0) for columns S_c of few entries
// (SpanStructure::sparse) whose rows fall into small blocks: rows that a column holds together are
// in one block, so that C is block diagonal once its rows are put in the order of the blocks, and L
// is the Cholesky factor of each block in its rows. On a span that took the cells of a cross by
// environment first, the cells' columns hold one row each and a cross's columns the rows of its
// cells. Products with L and L^-1 then cost r times the blocks' order per vector, and L' M L r^2
// times it, in place of a factor and a congruence of order r.
class BlockFactor {
 public:
  // None where a block has more than `most` rows (or one is not positive definite).
  static std::optional<BlockFactor> of(int r, const std::vector<std::pair<const SparseColumns*, double>>& parts,
                                       double t, int most);
  // x := L^-1 x for r values.
  void solve(double* x) const;
  // x := L^-T x for r values.
  void solve_transposed(double* x) const;
  // M += C^-1 = L^-T L^-1 on its lower triangle (block by block; the other entries of C^-1 are 0).
  void add_inverse(DenseMatrix& M) const;
  // The lower triangle of M := L' M L (M symmetric, its lower triangle read; the upper one is set
  // to the lower one first).
  void congruence(DenseMatrix& M) const;

 private:
  int blocks() const { return static_cast<int>(start_.size()) - 1; }
  static std::size_t at(int i) { return static_cast<std::size_t>(i); }
  int size(int b) const { return start_[at(b) + 1] - start_[at(b)]; }
  // Entry (i, j) of block b's factor.
  double factor(int b, int i, int j) const { return factor_[offset_[at(b)] + at(i) + at(j) * at(size(b))]; }

  std::vector<int> start_;          // per block its first in rows_, and the end
  std::vector<int> rows_;           // the rows of each block, ascending
  std::vector<std::size_t> offset_;  // per block its factor's first entry in factor_ (column-major)
  std::vector<double> factor_;
  int largest_ = 0;  // the rows of the largest block
};

// The largest blocks that BlockFactor is asked to take: beyond them the blocks' work grows as
// their order cubed.
constexpr int block_rows = 32;

// The precision of the reduction of a test's spectrum of order n (symmetric_eigenvalues_along): from
// order 512 on, where the reduction is most of a test's cost, in single precision, whose errors
// (about 1e-7 of the largest weight) move a p-value far less than the three digits a report
// prints; below, in double.
Reduction spectrum_reduction(int order);

// V_S^-1 for V_S = t I + sum_c prior_c Rz_c Rz_c' (t the residual prior) where every component of
// a nonzero prior is a factor of a positive one, those with sparse columns (sparse[c], per factor;
// empty start: none) have their rows in blocks of at most block_rows rows, and the others have at
// most r/8 columns B in all (each column times the square root of its prior): with L the
// BlockFactor of t I and the sparse factors, V_S = L (I + B~ B~') L' for B~ = L^-1 B, and with
// I + B~'B~ = H H' (Cholesky) and Y = L^-T B~ H^-T, V_S^-1 = L^-T L^-1 - Y Y'. Products of r^2 times
// B's columns in place of V_S made from all the columns and inverted. None where these do not hold
// (or a factor is not positive definite).
std::optional<DenseMatrix> prior_inverse_by_blocks(const ColumnModel& model, const std::vector<double>& priors,
                                                   const DenseMatrix& Rz, const std::vector<SparseColumns>& sparse);

// span_q at the priors: D = sum_c prior_c (structure of c), t = the residual prior. With projector,
// whether QS V_S QS = QS holds to rounding: V_S had its Cholesky inverse (or its inverse by blocks)
// and Rx' V_S^-1 Rx full rank (not where a generalized inverse dropped directions). With sparse
// (per factor its sparse columns on the span, or none), V_S^-1 is prior_inverse_by_blocks where
// that applies.
DenseMatrix prior_q(const ColumnModel& model, const std::vector<double>& priors, const ColumnSpan& span,
                    bool* projector = nullptr, const std::vector<SparseColumns>* sparse = nullptr);

// A trait split on the span: its coordinates b in U after its least-squares fit on X is taken out
// (Q ignores that fit; a mean far from 0 cancels here, not in sums of squares), and its part outside
// the span, per record (the residual of its fit on W), each fit made twice for accuracy. K, p, r, T
// and xtx_inverse are those of the set-up's span (column_span).
struct SpanSplit {
  std::vector<double> b;        // coordinates in the basis of the span
  std::vector<double> outside;  // the part outside the span, per record
};
SpanSplit split_on_span(const MinqueSetup& setup, int K, int p, int r, const SpanBasis& T,
                        const DenseMatrix& xtx_inverse, const std::vector<double>& y);

}  // namespace verdane::analysis
