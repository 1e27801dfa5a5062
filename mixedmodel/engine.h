// The state of the MINQUE engine of one program: the sparse design, the covariance pairs, the
// prior/estimate vector, the predictions, the work matrices and the scratch files of rows.
// A program builds one MinqueEngine and passes it to every engine routine (mixedmodel/minque.h).
//
// Index conventions (as throughout the engine): observations 1..N, design columns 1..C in factor
// order, factors 1..R, components 1..m with the residual last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mixedmodel/arrays.h"
#include "mixedmodel/profile.h"
#include "mixedmodel/threads.h"
#include "platform/binary_rows.h"

namespace verdane {

class LatentLog;

// ---------------------------------------------------------------------------------------------
// SparseDesign: the design of the current analysis (whole data or one jackknife sample).

struct DesignEntry {
  int obs = 0;       // observation number 1..N
  float coef = 0.f;  // coefficient of the observation in the column
};

struct SparseDesign {
  int N = 0;                                         // observations
  std::vector<int> L{0};                             // L[0] = 0, L[f] = level count of factor f
  std::vector<int> colEnd{0};                        // colEnd[f] = colEnd[f-1] + L[f]
  std::vector<std::vector<DesignEntry>> columns{{}};  // columns[1..C]; [0] unused
  std::vector<int> nE{0};                            // nE[1..E] observations per fixed level
  std::vector<std::vector<int>> fixedObs{{}};        // fixedObs[1..E] observations of each level

  int R() const { return static_cast<int>(L.size()) - 1; }
  int C() const { return colEnd.back(); }
  int E() const { return static_cast<int>(nE.size()) - 1; }
  // Largest level count of a factor (0 without factors).
  int M() const;
  int first_col(int f) const { return colEnd[f - 1] + 1; }
  int last_col(int f) const { return colEnd[f]; }
  // The factor that owns column k.
  int factor_of(int k) const;
  int nnz(int k) const { return static_cast<int>(columns[k].size()); }

  // Filling: factors in design order, then their entries; fixed levels in order.
  // Appends a factor with `levels` empty columns; returns its number f.
  int add_factor(int levels);
  // Appends the entry (obs, coef) to column k (entries keep the order in which they are added).
  void add_entry(int k, int obs, float coef);
  // Appends a fixed level covering the `count` observations after those of the earlier levels.
  void add_fixed_block(int count);
  // Appends a fixed level with the given observations.
  void add_fixed_list(std::vector<int> observations);
  // Whether level j covers the nE[j] observations after those of levels 1..j-1, for every j.
  bool fixed_levels_are_blocks() const;

  // Ends through the fatal exit, naming `source`, when an observation number lies outside 1..N,
  // the sizes disagree (colEnd, columns, nE, fixedObs) or a level count is negative.
  void validate(std::string_view source) const;
};

// ---------------------------------------------------------------------------------------------
// CovariancePairTable: the pairs (a_k, b_k), k = 1..K, of factors whose covariance is component
// R + k. Level i of a_k pairs with level i of b_k; both factors have the same level count.

struct CovariancePairTable {
  std::vector<std::pair<int, int>> pairs{{0, 0}};  // pairs[1..K]; [0] unused

  int K() const { return static_cast<int>(pairs.size()) - 1; }
  void add(int a, int b) { pairs.emplace_back(a, b); }
  int a(int k) const { return pairs[k].first; }
  int b(int k) const { return pairs[k].second; }
  // Ends through the fatal exit when a factor lies outside 1..R or the level counts differ.
  void validate(const SparseDesign& design) const;
};

// ---------------------------------------------------------------------------------------------
// ComponentVector t[1..m(+15)]: the priors of the components (residual last), replaced by their
// estimates after a solution.

template <class Real>
class ComponentVectorOf : public IndexVector<Real> {
 public:
  ComponentVectorOf() = default;
  explicit ComponentVectorOf(int m);
  int m() const { return m_; }
  // t[1..m] = value (the priors of every set-up of the suite are 1.0).
  void set_priors(Real value);

 private:
  int m_ = 0;
};

// PredictionVector p[0..C+R+extra]: u_k'Qy per design column k, then per-factor values p[C+f];
// the extra slots after them hold what a program keeps there (the trait mean and the like).

template <class Real>
class PredictionVectorOf : public IndexVector<Real> {
 public:
  static constexpr int extra_slots = 16;
  PredictionVectorOf() = default;
  PredictionVectorOf(int C, int R);
};

// ---------------------------------------------------------------------------------------------
// MinqueWorkspace: the work matrices and vectors, allocated once from the whole data's sizes so
// that every precondition of the routines holds: S and V at least max(m, E, M) square, w at
// least max(N, m, E, M), QX at least max(N, M) rows by max(E, m, M) columns.

template <class Real>
struct MinqueWorkspaceOf {
  IndexMatrix<Real> Q;   // [1..N][1..N], both triangles equal
  IndexMatrix<Real> S;   // [1..h][1..h]: MINQUE matrix, its inverse, and X'QX in the sweeps
  IndexMatrix<Real> V;   // [1..h][1..h]: right singular vectors
  IndexVector<Real> w;   // [1..max(N, h)]: Q x in the Q builders, singular values
  IndexMatrix<Real> QX;  // Q X in the sweeps; work table of the covariance traces
  IndexVector<Real> y, y1, y2;  // [1..N] trait vectors
  IndexVector<Real> r1, r2;     // [0..N] row buffers
  IndexVector<Real> tq;         // [1..max(N, C)] products of the covariance right-hand sides
  std::vector<IndexVector<Real>> W;  // W[f][1..L[f]] level weights, f = 1..R ([0] unused)

  int h = 0;  // order of S and V

  MinqueWorkspaceOf() = default;
  // Sizes for a design whose largest analysis is `whole`, with m components.
  MinqueWorkspaceOf(const SparseDesign& whole, int m);
};

// ---------------------------------------------------------------------------------------------
// ScratchRowStore: the file table of rows. A slot holds a stream of Real values addressed by
// element offset (element = one value; a 4-byte float in the scratch files). Engine routines
// position, read and write a slot but never open or close it. Every operation is checked:
// a short read, failed seek or failed write ends the program with a message naming the file.

template <class Real>
class RowStore {
 public:
  virtual ~RowStore() = default;
  virtual void seek(std::int64_t element) = 0;
  virtual void read(Real* values, std::size_t count) = 0;
  virtual void write(const Real* values, std::size_t count) = 0;
  virtual const std::string& name() const = 0;
};

// Rows of 4-byte floats in a file (platform FloatRowFile): element e at byte 4 e.
class FileRowStore final : public RowStore<float> {
 public:
  explicit FileRowStore(FloatRowFile file) : file_(std::move(file)) {}
  void seek(std::int64_t element) override { file_.seek(element * 4); }
  void read(float* values, std::size_t count) override { file_.read(values, count); }
  void write(const float* values, std::size_t count) override { file_.write(values, count); }
  const std::string& name() const override { return file_.path(); }
  FloatRowFile& file() { return file_; }

 private:
  FloatRowFile file_;
};

// Rows kept in memory (tests, and engines instantiated in double). Reading past what was
// written is fatal, as for a file.
template <class Real>
class MemoryRowStore final : public RowStore<Real> {
 public:
  explicit MemoryRowStore(std::string name) : name_(std::move(name)) {}
  void seek(std::int64_t element) override;
  void read(Real* values, std::size_t count) override;
  void write(const Real* values, std::size_t count) override;
  const std::string& name() const override { return name_; }
  const std::vector<Real>& contents() const { return data_; }

 private:
  std::string name_;
  std::vector<Real> data_;
  std::size_t position_ = 0;
};

template <class Real>
class ScratchRowStoreOf {
 public:
  // Opens path in the given mode into slot (float engines only); false when it cannot be opened.
  bool open(int slot, const std::string& path, FloatRowFile::Mode mode);
  // Puts a store of rows into slot (replacing what was there).
  void attach(int slot, std::unique_ptr<RowStore<Real>> store);
  // An in-memory store in slot.
  MemoryRowStore<Real>& attach_memory(int slot, std::string name);
  bool is_open(int slot) const;
  // The store in slot; fatal when nothing is open there.
  RowStore<Real>& slot(int slot);
  // The file behind slot (float file stores only), for closing and removing.
  FloatRowFile* file(int slot);
  void close(int slot);
  void close_and_remove(int slot);

 private:
  std::vector<std::unique_ptr<RowStore<Real>>> slots_;
};

// ---------------------------------------------------------------------------------------------
// Placement of set-ups in a row file and a block file.
//
// A set-up with N observations, C columns and m components takes C rows of N+1 elements in the
// row file and one block of N(N+1) + m(m+1) elements in the block file. The set-ups that share a
// file are placed one after another, each by the sizes of those before it, so set-ups of unequal
// N never overlap; every writer and reader places them through this one helper. With equal sizes
// this gives the classic offsets: row of column k of set-up s with base b at (N+1)(b + k - 1),
// block s at s (N(N+1) + m(m+1)).

struct SetupExtent {
  int N = 0;
  int C = 0;
  int m = 0;
};

class ScratchLayout {
 public:
  // Appends the next set-up; returns its number s (0, 1, ...).
  int add(const SetupExtent& extent);
  int count() const { return static_cast<int>(extents_.size()); }
  const SetupExtent& extent(int s) const { return extents_[static_cast<std::size_t>(s)]; }
  // Element offset of the row of column 1 of set-up s in the row file.
  std::int64_t row_origin(int s) const;
  // Element offset of block s in the block file.
  std::int64_t block_origin(int s) const;

 private:
  std::vector<SetupExtent> extents_;
  std::vector<std::int64_t> row_origins_{0};
  std::vector<std::int64_t> block_origins_{0};
};

// Element offset of the row of column k of a set-up with N observations whose rows start at
// element `origin` (row base b of the classic layout: origin = (N+1) b).
inline std::int64_t row_position(std::int64_t origin, int N, int k) {
  return origin + static_cast<std::int64_t>(N + 1) * (k - 1);
}
// Elements of one block of a set-up.
inline std::int64_t block_elements(int N, int m) {
  return static_cast<std::int64_t>(N) * (N + 1) + static_cast<std::int64_t>(m) * (m + 1);
}

// ---------------------------------------------------------------------------------------------
// Work buffers that an engine keeps from one set-up to the next, so that its large buffers are
// not taken afresh from the system (and faulted in page by page) for every set-up. A copy of an
// engine starts with buffers of its own, so copies may run set-ups side by side.
namespace detail {
struct EngineScratch;
class ScratchHolder {
 public:
  ScratchHolder();
  ScratchHolder(const ScratchHolder&);
  ScratchHolder& operator=(const ScratchHolder&);
  ScratchHolder(ScratchHolder&&) noexcept;
  ScratchHolder& operator=(ScratchHolder&&) noexcept;
  ~ScratchHolder();
  EngineScratch& get() { return *buffers_; }

 private:
  std::unique_ptr<EngineScratch> buffers_;
};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// How the Q builders form V^-1. automatic: through the Woodbury identity in the space of the
// columns (exact, in double) where that is cheaper, else by the rank-one updates; updates: always
// by the rank-one updates, in the order and roundings of the one-at-a-time procedure; woodbury:
// through the identity whenever it applies. The identity applies only to positive priors and a
// positive residual, and is left for the updates whenever the system in the columns' space is
// not safely positive definite.
enum class QInverseMethod { automatic, updates, woodbury };

// ---------------------------------------------------------------------------------------------
// The engine of one program.

template <class Real>
struct MinqueEngineOf {
  const Profile* profile = nullptr;
  SparseDesign design;        // the current design; a jackknife sample replaces it
  CovariancePairTable pairs;  // K = pairs.K()
  int m = 0;                  // components: R + K + 1 (R + 1 with build_minque_lhs_cov)
  ComponentVectorOf<Real> t;
  PredictionVectorOf<Real> p;
  MinqueWorkspaceOf<Real> ws;
  ScratchRowStoreOf<Real> files;
  LatentLog* latent = nullptr;  // "c:\latent.VDN" of the programs that keep it
  QInverseMethod q_method = QInverseMethod::automatic;
  // The form the latest Q build took: updates or woodbury (automatic before the first).
  QInverseMethod q_formed = QInverseMethod::automatic;
  detail::ScratchHolder scratch;
  // The threads of the engine (engine_threads() when it was made); copies share them.
  std::shared_ptr<WorkerPool> workers;

  // Allocates everything from the whole data's design (validated first).
  MinqueEngineOf(const Profile& profile, SparseDesign whole, CovariancePairTable pairs = {});

  int N() const { return design.N; }
  int C() const { return design.C(); }
  int R() const { return design.R(); }
  int E() const { return design.E(); }
  int K() const { return pairs.K(); }
  WorkerPool& pool() { return *workers; }
  // Replaces the threads by a pool of n (n >= 1); results do not depend on it.
  void use_threads(int n) { workers = std::make_shared<WorkerPool>(n < 1 ? 1 : n); }
  // Replaces the current design by a sample (or the whole data again); it must fit the
  // workspace (N, C, E, M not above the whole data's), else fatal.
  void use_design(SparseDesign current);

 private:
  int max_N_ = 0, max_C_ = 0, max_E_ = 0, max_M_ = 0;
};

using ComponentVector = ComponentVectorOf<float>;
using PredictionVector = PredictionVectorOf<float>;
using MinqueWorkspace = MinqueWorkspaceOf<float>;
using ScratchRowStore = ScratchRowStoreOf<float>;
using MinqueEngine = MinqueEngineOf<float>;

// Number of components for a profile: R + K + 1, or R + 1 with build_minque_lhs_cov.
int component_count(const Profile& profile, int R, int K);

}  // namespace verdane
