#include "analyses/common/setup_runs.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "platform/fail.h"

namespace verdane::analysis {

namespace {

// Slots of an engine while it serves a set-up (the main engine's files keep theirs).
constexpr int rows_slot = 20;        // the rows Q u_k, in memory
constexpr int rows_file_slot = 22;   // the row file of the set-up, shared with the other engines
constexpr int block_file_slot = 23;  // the block file of the set-up, likewise

// A file of the main engine seen from one engine: its own position, and every read or write
// done under the lock shared by all engines, so that set-ups side by side write their own places.
class SharedStore final : public RowStore<float> {
 public:
  SharedStore(RowStore<float>& target, std::mutex& lock) : target_(target), lock_(lock) {}
  void seek(std::int64_t element) override { at_ = element; }
  void read(float* values, std::size_t count) override {
    const std::lock_guard<std::mutex> hold(lock_);
    target_.seek(at_);
    target_.read(values, count);
    at_ += static_cast<std::int64_t>(count);
  }
  void write(const float* values, std::size_t count) override {
    const std::lock_guard<std::mutex> hold(lock_);
    target_.seek(at_);
    target_.write(values, count);
    at_ += static_cast<std::int64_t>(count);
  }
  const std::string& name() const override { return target_.name(); }

 private:
  RowStore<float>& target_;
  std::mutex& lock_;
  std::int64_t at_ = 0;
};

// The rows of a set-up in a buffer of the engine that serves it, kept from one set-up to the
// next (no growing, no fill).
class RowsInMemory final : public RowStore<float> {
 public:
  RowsInMemory(float* buffer, std::size_t capacity, std::string name)
      : buffer_(buffer), capacity_(capacity), name_(std::move(name)) {}
  void seek(std::int64_t element) override {
    if (element < 0 || static_cast<std::size_t>(element) > capacity_)
      fail("Internal error: a seek outside the rows of the set-up of " + name_ + ".");
    at_ = static_cast<std::size_t>(element);
  }
  void read(float* values, std::size_t count) override {
    if (at_ + count > written_) fail("Read past the end of the rows of the set-up of " + name_ + ".");
    std::copy_n(buffer_ + at_, count, values);
    at_ += count;
  }
  void write(const float* values, std::size_t count) override {
    if (at_ + count > capacity_) fail("Internal error: the rows of a set-up of " + name_ + " exceed their buffer.");
    std::copy_n(values, count, buffer_ + at_);
    at_ += count;
    written_ = std::max(written_, at_);
  }
  const std::string& name() const override { return name_; }
  const float* data() const { return buffer_; }
  std::size_t written() const { return written_; }

 private:
  float* buffer_;
  std::size_t capacity_;
  std::string name_;
  std::size_t at_ = 0, written_ = 0;
};

// The program's profile with the residual form of Q in memory summed as that of a stored block,
// so that a set-up served from memory gives exactly what it gives when read back from its block.
Profile served_profile(const Profile& program) {
  Profile p = program;
  p.rhs_residual_memory_precision = p.rhs_residual_precision;
  return p;
}

// Available memory in bytes (MemAvailable), or -1 when it cannot be told.
double available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    double kb = 0;
    if (fields >> kb) return kb * 1024.0;
  }
  return -1.0;
}

// Rows per read or write of about 4 MB.
int batch_rows(int N) { return std::max(1, (1 << 20) / std::max(N + 1, 1)); }

// Reads the stored set-up of `job` into the engine: the rows into rows_slot, Q and S^- into
// the workspace.
void read_setup(MinqueEngine& eng, const SetupJob& job) {
  const int N = eng.N(), C = eng.C();
  const std::size_t width = static_cast<std::size_t>(N) + 1;
  RowStore<float>& rows_in = eng.files.slot(rows_file_slot);
  RowStore<float>& rows = eng.files.slot(rows_slot);
  rows_in.seek(job.stored.origin);
  rows.seek(0);
  const int batch = batch_rows(N);
  const std::unique_ptr<float[]> buffer(new float[static_cast<std::size_t>(std::min(batch, std::max({N, C, 1}))) * width]);
  for (int k0 = 0; k0 < C; k0 += batch) {
    const std::size_t count = static_cast<std::size_t>(std::min(batch, C - k0)) * width;
    rows_in.read(buffer.get(), count);
    rows.write(buffer.get(), count);
  }
  RowStore<float>& block_in = eng.files.slot(block_file_slot);
  block_in.seek(job.stored.block_origin);
  for (int i0 = 1; i0 <= N; i0 += batch) {
    const int count = std::min(batch, N - i0 + 1);
    block_in.read(buffer.get(), static_cast<std::size_t>(count) * width);
    for (int c = 0; c < count; ++c)
      std::copy_n(buffer.get() + static_cast<std::size_t>(c) * width + 1, N, eng.ws.Q.row(i0 + c));
  }
  read_block_inverse(eng, block_file_slot, job.stored.block_origin);
}

// Makes the set-up of `job` (rows into rows_slot) and stores it: the block and the rows, each in
// large writes.
void make_setup(MinqueEngine& eng, const SetupJob& job) {
  eng.t.set_priors(1.0f);
  minque1_setup(eng, rows_slot, 0);
  write_setup_block(eng, block_file_slot, job.stored.block_origin);
  const RowsInMemory& rows = dynamic_cast<RowsInMemory&>(eng.files.slot(rows_slot));
  RowStore<float>& rows_out = eng.files.slot(rows_file_slot);
  rows_out.seek(job.stored.origin);
  rows_out.write(rows.data(), rows.written());
}

}  // namespace

int concurrent_setups(const SparseDesign& whole, int jobs) {
  const int most = std::min(engine_threads(), jobs);
  if (most <= 1) return 1;
  const double N = whole.N, C = whole.C();
  // Q, the Q builder's panels (up to half of Q) and the rows of a set-up.
  const double per_engine = 4.0 * (1.5 * N * N + C * (N + 1));
  const double available = available_memory();
  if (available < 0 || per_engine <= 0) return most;
  const int extra = static_cast<int>(std::min(0.5 * available / per_engine, 1e6));
  return std::max(1, std::min(most, 1 + extra));
}

void run_setup_jobs(MinqueEngine& main, const std::vector<SetupJob>& jobs, SetupSource source, LatentLog* latent,
                    const std::function<void(int job, MinqueEngine& eng, const SetupPlace& place)>& serve) {
  const int count = static_cast<int>(jobs.size());
  const SparseDesign whole = main.design;
  const int engines_at_once = concurrent_setups(whole, count);
  const int threads = engine_threads();
  LatentLog* const main_latent = main.latent;
  const Profile* const main_profile = main.profile;
  const Profile profile = served_profile(*main_profile);
  main.profile = &profile;

  // The engines: the main one and one more per set-up that runs beside it, the threads shared out.
  std::vector<std::unique_ptr<MinqueEngine>> extra;
  std::vector<MinqueEngine*> engines{&main};
  for (int e = 1; e < engines_at_once; ++e) {
    extra.push_back(std::make_unique<MinqueEngine>(profile, whole, main.pairs));
    engines.push_back(extra.back().get());
  }
  for (int e = 0; e < engines_at_once; ++e)
    engines[static_cast<std::size_t>(e)]->use_threads(threads / engines_at_once + (e < threads % engines_at_once ? 1 : 0));
  // Each engine's buffer of rows, large enough for the whole data's.
  const std::size_t row_capacity = static_cast<std::size_t>(whole.C()) * (static_cast<std::size_t>(whole.N) + 1);
  std::vector<std::unique_ptr<float[]>> row_buffers;
  for (int e = 0; e < engines_at_once; ++e) row_buffers.emplace_back(new float[std::max<std::size_t>(row_capacity, 1)]);

  std::vector<std::unique_ptr<LatentLog>> logs(static_cast<std::size_t>(count));
  if (latent != nullptr)
    for (auto& log : logs) log = std::make_unique<LatentLog>(LatentLog::InMemory{});

  // The files of every job, found before the engines start (the main engine's table of slots
  // changes while it serves).
  std::vector<std::pair<RowStore<float>*, RowStore<float>*>> files;
  for (const SetupJob& job : jobs) files.emplace_back(&main.files.slot(job.stored.uslot), &main.files.slot(job.stored.qslot));

  std::mutex file_lock, print_lock;
  std::atomic<int> next{0};
  auto work = [&](int e) {
    MinqueEngine& eng = *engines[static_cast<std::size_t>(e)];
    for (int j = next++; j < count; j = next++) {
      const SetupJob& job = jobs[static_cast<std::size_t>(j)];
      if (!job.announce.empty()) {
        const std::lock_guard<std::mutex> hold(print_lock);
        std::cerr << job.announce << std::flush;
      }
      eng.use_design(*job.design);
      eng.latent = logs[static_cast<std::size_t>(j)].get();
      RowStore<float>& row_file = *files[static_cast<std::size_t>(j)].first;
      RowStore<float>& block_file = *files[static_cast<std::size_t>(j)].second;
      eng.files.attach(rows_slot, std::make_unique<RowsInMemory>(row_buffers[static_cast<std::size_t>(e)].get(),
                                                                 row_capacity, row_file.name()));
      eng.files.attach(rows_file_slot, std::make_unique<SharedStore>(row_file, file_lock));
      eng.files.attach(block_file_slot, std::make_unique<SharedStore>(block_file, file_lock));
      if (source == SetupSource::make)
        make_setup(eng, job);
      else
        read_setup(eng, job);
      serve(j, eng, SetupPlace{rows_slot, 0, -1, 0});
      for (int slot : {rows_slot, rows_file_slot, block_file_slot}) eng.files.close(slot);
    }
  };
  if (engines_at_once == 1) {
    work(0);
  } else {
    WorkerPool outer(engines_at_once);
    outer.run(engines_at_once, work);
  }

  main.latent = main_latent;
  main.profile = main_profile;
  main.use_threads(threads);
  main.use_design(whole);
  if (latent != nullptr)
    for (auto& log : logs) log->move_records_to(*latent);
}

}  // namespace verdane::analysis
