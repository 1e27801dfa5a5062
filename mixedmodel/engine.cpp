/*
 * Builds and checks the data an engine run works on: the sparse design, the covariance pairs, the
 * component and prediction vectors, the dense work matrices, and the row stores with the offsets
 * of their contents. A design grows factor by factor, and the running sums in colEnd tie each
 * factor to its range of columns. The engine constructor validates the whole design and the pairs
 * first, then sizes its vectors and workspace from them. After that use_design can swap in other
 * designs that fit the same workspace.
 */
#include "mixedmodel/engine.h"
#include "mixedmodel/engine_detail.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <string>

#include "mixedmodel/fatal.h"
#include "platform/fail.h"

namespace verdane {

// ---- SparseDesign

int SparseDesign::M() const {
  // Element 0 of L is a placeholder, so the search starts at 1; a design without factors gives 0.
  int m = 0;
  for (std::size_t f = 1; f < L.size(); ++f) m = std::max(m, L[f]);
  return m;
}

int SparseDesign::factor_of(int k) const {
  // colEnd is non-decreasing: the first factor whose last column is at least k.
  const auto it = std::lower_bound(colEnd.begin() + 1, colEnd.end(), k);
  // With colEnd = 0, 3, 3, 5, column 3 gives factor 1 and column 4 gives factor 3, passing over
  // the empty factor 2. A k beyond the last column gives colEnd.size(), which is no factor.
  return static_cast<int>(it - colEnd.begin());
}

int SparseDesign::add_factor(int levels) {
  if (levels < 0) fail("A factor cannot have a negative level count (" + std::to_string(levels) + ").");
  L.push_back(levels);
  colEnd.push_back(colEnd.back() + levels);
  // Columns are numbered from 1, hence the extra element 0. Levels 3 and then 2 give colEnd = 0,
  // 3, 5 and six elements; columns already filled keep their entries.
  columns.resize(static_cast<std::size_t>(colEnd.back()) + 1);
  return R();
}

// Only the column is checked here; the observation number is checked against N later, by validate.
void SparseDesign::add_entry(int k, int obs, float coef) {
  if (k < 1 || k > C()) fail("Design column " + std::to_string(k) + " does not exist (C = " + std::to_string(C()) + ").");
  columns[static_cast<std::size_t>(k)].push_back(DesignEntry{obs, coef});
}

// Gives the new level the observations that follow those of all earlier levels: after levels of 4
// and 3, a count of 2 takes observations 8 and 9. A negative count stores an empty list beside the
// negative number, a mismatch that validate rejects.
void SparseDesign::add_fixed_block(int count) {
  int start = 0;
  for (std::size_t j = 1; j < nE.size(); ++j) start += nE[j];
  std::vector<int> obs(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) obs[static_cast<std::size_t>(i)] = start + i + 1;
  nE.push_back(count);
  fixedObs.push_back(std::move(obs));
}

void SparseDesign::add_fixed_list(std::vector<int> observations) {
  // The count must be taken before the list is moved away on the next line.
  nE.push_back(static_cast<int>(observations.size()));
  fixedObs.push_back(std::move(observations));
}

// True when the lists, read level after level, run 1, 2, 3, ... without a gap: {1,2},{3} passes,
// {1,3},{2} does not. Empty levels pass, and the end of the run is not compared with N.
bool SparseDesign::fixed_levels_are_blocks() const {
  int next = 1;
  for (int j = 1; j <= E(); ++j) {
    const auto& obs = fixedObs[static_cast<std::size_t>(j)];
    if (static_cast<int>(obs.size()) != nE[static_cast<std::size_t>(j)]) return false;
    for (int o : obs)
      if (o != next++) return false;
  }
  return true;
}

void SparseDesign::validate(std::string_view source) const {
  const std::string where = " in the design of " + std::string(source) + ".";
  if (N < 0) fail("Negative number of observations" + where);
  // The table sizes are settled before the loop below indexes L and colEnd side by side.
  if (L.empty() || colEnd.size() != L.size() || L[0] != 0 || colEnd[0] != 0)
    fail("Inconsistent factor table" + where);
  for (int f = 1; f <= R(); ++f) {
    if (L[static_cast<std::size_t>(f)] < 0) fail("Negative level count of factor " + std::to_string(f) + where);
    // Together with the non-negative counts this makes colEnd non-decreasing, which the binary
    // search in factor_of relies on.
    if (colEnd[static_cast<std::size_t>(f)] != colEnd[static_cast<std::size_t>(f) - 1] + L[static_cast<std::size_t>(f)])
      fail("Column range of factor " + std::to_string(f) + " does not match its level count" + where);
  }
  // Has to hold before the next loop, which reads columns[1] to columns[C()].
  if (static_cast<int>(columns.size()) != C() + 1) fail("Number of design columns does not match the factors" + where);
  for (int k = 1; k <= C(); ++k)
    for (const DesignEntry& e : columns[static_cast<std::size_t>(k)])
      if (e.obs < 1 || e.obs > N)
        fail("Observation " + std::to_string(e.obs) + " of design column " + std::to_string(k) +
             " lies outside 1.." + std::to_string(N) + where);
  if (nE.empty() || fixedObs.size() != nE.size()) fail("Inconsistent fixed-level table" + where);
  for (int j = 1; j <= E(); ++j) {
    const auto& obs = fixedObs[static_cast<std::size_t>(j)];
    // nE repeats the length of each list, so the two must agree for code that uses only one of
    // them.
    if (static_cast<int>(obs.size()) != nE[static_cast<std::size_t>(j)])
      fail("Fixed level " + std::to_string(j) + " lists a wrong number of observations" + where);
    for (int o : obs)
      if (o < 1 || o > N)
        fail("Observation " + std::to_string(o) + " of fixed level " + std::to_string(j) + " lies outside 1.." +
             std::to_string(N) + where);
  }
}

// ---- CovariancePairTable

void CovariancePairTable::validate(const SparseDesign& design) const {
  for (int k = 1; k <= K(); ++k) {
    const int fa = a(k), fb = b(k);
    // The range test comes first because both numbers index design.L right after it.
    if (fa < 1 || fa > design.R() || fb < 1 || fb > design.R())
      fail("Covariance pair " + std::to_string(k) + " names a factor that does not exist.");
    if (design.L[static_cast<std::size_t>(fa)] != design.L[static_cast<std::size_t>(fb)])
      fail("Covariance pair " + std::to_string(k) + " joins factors of different level counts.");
  }
}

// ---- Component and prediction vectors

template <class Real>
ComponentVectorOf<Real>::ComponentVectorOf(int m)
    : IndexVector<Real>(1, m + 15, std::vector<Real>(static_cast<std::size_t>(m + 15), Real(0))), m_(m) {}

template <class Real>
void ComponentVectorOf<Real>::set_priors(Real value) {
  // Only the first m_ elements are set; the 15 spare ones behind them keep what they hold.
  for (int i = 1; i <= m_; ++i) (*this)[i] = value;
}

// Indices run from 0 to C + R + extra_slots inclusive, hence the one element more in the length.
template <class Real>
PredictionVectorOf<Real>::PredictionVectorOf(int C, int R)
    : IndexVector<Real>(0, C + R + extra_slots, std::vector<Real>(static_cast<std::size_t>(C + R + extra_slots + 1), Real(0))) {}

// ---- Scratch buffers

namespace detail {
ScratchHolder::ScratchHolder() : buffers_(std::make_unique<EngineScratch>()) {}
// A copy gets buffers of its own and takes nothing from the source, so two holders never write to
// the same scratch memory. Copy assignment likewise leaves the target's buffers as they are.
ScratchHolder::ScratchHolder(const ScratchHolder&) : buffers_(std::make_unique<EngineScratch>()) {}
ScratchHolder& ScratchHolder::operator=(const ScratchHolder&) { return *this; }
// A move hands over the buffers and leaves the source without any.
ScratchHolder::ScratchHolder(ScratchHolder&& other) noexcept : buffers_(std::move(other.buffers_)) {}
ScratchHolder& ScratchHolder::operator=(ScratchHolder&& other) noexcept {
  buffers_ = std::move(other.buffers_);
  return *this;
}
ScratchHolder::~ScratchHolder() = default;
}  // namespace detail

// ---- Workspace

namespace {
// A zero-filled block. A large one (Q) is first reserved and offered to the kernel for huge
// pages, so that filling it takes a few hundred page faults instead of tens of thousands.
template <class Real>
std::vector<Real> zero_block(std::size_t count) {
  std::vector<Real> block;
  constexpr std::size_t huge = std::size_t{2} << 20;
  // Blocks below 8 MiB skip the page advice and are simply filled.
  if (count * sizeof(Real) >= 4 * huge) {
    // Reserving obtains the memory without writing to it; the advice has to come before the first
    // write, since that is when the pages are faulted in.
    block.reserve(count);
    const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
    // The advised range is shrunk to whole 2 MiB pages inside the block: 10 MiB starting at 3 MiB
    // is advised from 4 to 12 MiB, so neighbouring memory is not touched.
    const std::uintptr_t first = (begin + huge - 1) / huge * huge;
    const std::uintptr_t last = (begin + count * sizeof(Real)) / huge * huge;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
  }
  // Stays within the reserved capacity, so the block does not move away from the advised pages.
  block.resize(count, Real(0));
  return block;
}
template <class Real>
IndexMatrix<Real> zero_matrix(int rows, int cols) {
  // Each factor is widened before multiplying; 50000 by 50000 would overflow an int.
  return IndexMatrix<Real>(1, rows, 1, cols, zero_block<Real>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)));
}
template <class Real>
IndexVector<Real> zero_vector(int lo, int hi) {
  // Both bounds are included; hi below lo gives an empty vector.
  return IndexVector<Real>(lo, hi, std::vector<Real>(static_cast<std::size_t>(std::max(hi - lo + 1, 0)), Real(0)));
}
template <class Real>
void allocate_workspace(MinqueWorkspaceOf<Real>& ws, const SparseDesign& whole, int m) {
  const int N = whole.N, E = whole.E(), M = whole.M(), C = whole.C();
  // S and V are square with this side, so one pair serves systems in m, E or M: m = 4, E = 10 and
  // M = 30 give 30.
  ws.h = std::max({m, E, M, 1});
  // Q grows with the square of N: 10000 observations take 400 MB in floats.
  ws.Q = zero_matrix<Real>(N, N);
  ws.S = zero_matrix<Real>(ws.h, ws.h);
  ws.V = zero_matrix<Real>(ws.h, ws.h);
  ws.w = zero_vector<Real>(1, std::max(N, ws.h));
  ws.QX = zero_matrix<Real>(std::max(N, M), std::max({E, m, M, 1}));
  ws.y = zero_vector<Real>(1, N);
  ws.y1 = zero_vector<Real>(1, N);
  ws.y2 = zero_vector<Real>(1, N);
  ws.r1 = zero_vector<Real>(0, N);
  ws.r2 = zero_vector<Real>(0, N);
  ws.tq = zero_vector<Real>(1, std::max({N, C, 1}));
  ws.W.clear();
  // An empty element 0, so that W[f] belongs to factor f.
  ws.W.emplace_back();
  for (int f = 1; f <= whole.R(); ++f) ws.W.push_back(zero_vector<Real>(1, whole.L[static_cast<std::size_t>(f)]));
}
}  // namespace

template <class Real>
MinqueWorkspaceOf<Real>::MinqueWorkspaceOf(const SparseDesign& whole, int m) {
  allocate_workspace(*this, whole, m);
}

// ---- Row stores

template <class Real>
void MemoryRowStore<Real>::seek(std::int64_t element) {
  // Positions count values, not bytes. One past the end is accepted here: a later read of values
  // fails there, while a write fills the gap with zeros.
  if (element < 0) fail("Seek to a negative position in " + name_ + ".");
  position_ = static_cast<std::size_t>(element);
}

template <class Real>
void MemoryRowStore<Real>::read(Real* values, std::size_t count) {
  if (position_ + count > data_.size())
    fail("Read past the end of " + name_ + " (" + std::to_string(count) + " values at " + std::to_string(position_) +
         ", " + std::to_string(data_.size()) + " stored).");
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(position_), count, values);
  position_ += count;
}

template <class Real>
void MemoryRowStore<Real>::write(const Real* values, std::size_t count) {
  if (position_ == data_.size()) {
    data_.insert(data_.end(), values, values + count);  // appending: no fill before the copy
  } else {
    // Covers overlap and gap alike. With 10 values stored, writing 4 at position 8 overwrites two
    // and grows the store to 12; writing 2 at position 15 leaves zeros in 10 to 14.
    if (position_ + count > data_.size()) data_.resize(position_ + count, Real(0));
    std::copy_n(values, count, data_.begin() + static_cast<std::ptrdiff_t>(position_));
  }
  position_ += count;
}

template <class Real>
bool ScratchRowStoreOf<Real>::open(int slot, const std::string& path, FloatRowFile::Mode mode) {
  if constexpr (std::is_same_v<Real, float>) {
    FloatRowFile file;
    // The file is opened before the slot is touched, so a failed open leaves the slot's present
    // store in place.
    if (!file.open(path, mode)) return false;
    attach(slot, std::make_unique<FileRowStore>(std::move(file)));
    return true;
  } else {
    (void)slot;
    (void)path;
    (void)mode;
    fail("Scratch files hold 4-byte floats; this engine keeps its rows in memory.");
  }
}

template <class Real>
void ScratchRowStoreOf<Real>::attach(int slot, std::unique_ptr<RowStore<Real>> store) {
  if (slot < 0) fail("Negative file-table slot.");
  if (static_cast<std::size_t>(slot) >= slots_.size()) slots_.resize(static_cast<std::size_t>(slot) + 1);
  // Replaces and destroys a store already in the slot, so references to it obtained earlier become
  // invalid.
  slots_[static_cast<std::size_t>(slot)] = std::move(store);
}

template <class Real>
MemoryRowStore<Real>& ScratchRowStoreOf<Real>::attach_memory(int slot, std::string name) {
  auto store = std::make_unique<MemoryRowStore<Real>>(std::move(name));
  // Taken before ownership moves into the table. The object itself stays where it is, so the
  // reference holds until the slot is replaced or closed.
  MemoryRowStore<Real>& ref = *store;
  attach(slot, std::move(store));
  return ref;
}

template <class Real>
bool ScratchRowStoreOf<Real>::is_open(int slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < slots_.size() && slots_[static_cast<std::size_t>(slot)] != nullptr;
}

template <class Real>
RowStore<Real>& ScratchRowStoreOf<Real>::slot(int slot) {
  if (!is_open(slot)) fail("Internal error: file-table slot " + std::to_string(slot) + " is not open.");
  return *slots_[static_cast<std::size_t>(slot)];
}

template <class Real>
FloatRowFile* ScratchRowStoreOf<Real>::file(int slot) {
  if constexpr (std::is_same_v<Real, float>) {
    if (!is_open(slot)) return nullptr;
    // A memory store fails this cast and yields null, by which close and close_and_remove know
    // there is no file to handle.
    auto* store = dynamic_cast<FileRowStore*>(slots_[static_cast<std::size_t>(slot)].get());
    return store == nullptr ? nullptr : &store->file();
  } else {
    (void)slot;
    return nullptr;
  }
}

template <class Real>
void ScratchRowStoreOf<Real>::close(int slot) {
  // Closing a slot that is not open does nothing, so a repeated close is harmless.
  if (!is_open(slot)) return;
  if (FloatRowFile* f = file(slot)) f->close();
  slots_[static_cast<std::size_t>(slot)].reset();
}

template <class Real>
void ScratchRowStoreOf<Real>::close_and_remove(int slot) {
  if (!is_open(slot)) return;
  if (FloatRowFile* f = file(slot)) f->close_and_remove();
  slots_[static_cast<std::size_t>(slot)].reset();
}

// ---- Layout

int ScratchLayout::add(const SetupExtent& extent) {
  // Widened to 64 bits before multiplying. N = 100 and C = 20 take 2020 elements, and the next
  // set-up's rows start that much further on.
  const std::int64_t rows = static_cast<std::int64_t>(extent.N + 1) * extent.C;
  row_origins_.push_back(row_origins_.back() + rows);
  block_origins_.push_back(block_origins_.back() + block_elements(extent.N, extent.m));
  extents_.push_back(extent);
  return count() - 1;
}

std::int64_t ScratchLayout::row_origin(int s) const {
  // s may equal count(): that origin is the end of the last set-up, where the next one would
  // start.
  if (s < 0 || s > count()) fail("Internal error: set-up " + std::to_string(s) + " is not placed.");
  return row_origins_[static_cast<std::size_t>(s)];
}

std::int64_t ScratchLayout::block_origin(int s) const {
  if (s < 0 || s > count()) fail("Internal error: set-up " + std::to_string(s) + " is not placed.");
  return block_origins_[static_cast<std::size_t>(s)];
}

// ---- Engine

int component_count(const Profile& profile, int R, int K) {
  // Covariance pairs count as components except under the cov builder: R = 3 and K = 2 give 4
  // there and 6 otherwise.
  return profile.lhs == LhsBuilder::cov ? R + 1 : R + K + 1;
}

template <class Real>
MinqueEngineOf<Real>::MinqueEngineOf(const Profile& prof, SparseDesign whole, CovariancePairTable pair_table)
    : profile(&prof), design(std::move(whole)), pairs(std::move(pair_table)) {
  // The design is checked before the pairs, whose check looks up its level counts. From here on
  // only the member is used, because whole has been moved from.
  design.validate("the analysis");
  pairs.validate(design);
  m = component_count(prof, design.R(), pairs.K());
  t = ComponentVectorOf<Real>(m);
  t.set_priors(Real(1));
  p = PredictionVectorOf<Real>(design.C(), design.R());
  ws = MinqueWorkspaceOf<Real>(design, m);
  workers = std::make_shared<WorkerPool>(engine_threads());
  // Kept apart from design, which use_design replaces.
  max_N_ = design.N, max_C_ = design.C(), max_E_ = design.E(), max_M_ = design.M();
}

template <class Real>
void MinqueEngineOf<Real>::use_design(SparseDesign current) {
  current.validate("the sample");
  // Compared with the whole data's sizes, not the previous sample's, so a sample of 150 may be
  // followed by one of 180 when the whole has 200. R must match exactly because m, t and the
  // per-factor vectors W were set up for it.
  if (current.N > max_N_ || current.C() > max_C_ || current.E() > max_E_ || current.M() > max_M_ ||
      current.R() != design.R())
    fail("Internal error: a sample design is larger than the whole data.");
  design = std::move(current);
}

// The template bodies above are in this source file, so other sources can link only against the
// float and double versions instantiated here.
template class ComponentVectorOf<float>;
template class ComponentVectorOf<double>;
template class PredictionVectorOf<float>;
template class PredictionVectorOf<double>;
template struct MinqueWorkspaceOf<float>;
template struct MinqueWorkspaceOf<double>;
template class MemoryRowStore<float>;
template class MemoryRowStore<double>;
template class ScratchRowStoreOf<float>;
template class ScratchRowStoreOf<double>;
template struct MinqueEngineOf<float>;
template struct MinqueEngineOf<double>;

}  // namespace verdane
