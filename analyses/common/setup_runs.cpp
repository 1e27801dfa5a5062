#include "analyses/common/setup_runs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include "mixedmodel/minque.h"
#include "mixedmodel/svd.h"
#include "platform/fail.h"

namespace verdane::analysis {

namespace {

// Slots of an engine while it serves a set-up (the main engine's files keep theirs).
constexpr int rows_slot = 20;        // the rows Q u_k, in memory
constexpr int block_slot = 21;       // Q and S^- read in block layout from the workspace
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

// The block of the set-up in the engine's workspace as the block file holds it: N rows of
// (0, Q[i][1..N]), then m rows of (0, S^-[i][1..m]).
class BlockView final : public RowStore<float> {
 public:
  BlockView(const MinqueEngine& eng, std::string name) : eng_(eng), name_(std::move(name)) {}
  void seek(std::int64_t element) override { at_ = element; }
  void read(float* values, std::size_t count) override {
    const std::int64_t N = eng_.N(), m = eng_.m, width = N + 1, q_end = N * width;
    if (at_ < 0 || at_ + static_cast<std::int64_t>(count) > q_end + m * (m + 1))
      fail("Read past the end of the set-up of " + name_ + ".");
    while (count > 0) {
      const bool in_q = at_ < q_end;
      const std::int64_t w = in_q ? width : m + 1;
      const std::int64_t offset = in_q ? at_ : at_ - q_end;
      const std::int64_t row = offset / w;
      std::int64_t col = offset % w;
      const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), w - col));
      float* out = values;
      std::size_t left = take;
      if (col == 0) {
        *out++ = 0.0f;
        --left;
        col = 1;
      }
      if (in_q)
        std::memcpy(out, eng_.ws.Q.row(static_cast<int>(row) + 1) + (col - 1), left * sizeof(float));
      else
        for (std::size_t j = 0; j < left; ++j) out[j] = eng_.ws.S[static_cast<int>(row) + 1][static_cast<int>(col) + static_cast<int>(j)];
      values += take;
      count -= take;
      at_ += static_cast<std::int64_t>(take);
    }
  }
  void write(const float*, std::size_t) override { fail("Internal error: the set-up in memory is read only."); }
  const std::string& name() const override { return name_; }

 private:
  const MinqueEngine& eng_;
  std::string name_;
  std::int64_t at_ = 0;
};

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
  std::vector<float> buffer(static_cast<std::size_t>(std::min(batch, std::max({N, C, 1}))) * width);
  for (int k0 = 0; k0 < C; k0 += batch) {
    const std::size_t count = static_cast<std::size_t>(std::min(batch, C - k0)) * width;
    rows_in.read(buffer.data(), count);
    rows.write(buffer.data(), count);
  }
  RowStore<float>& block_in = eng.files.slot(block_file_slot);
  block_in.seek(job.stored.block_origin);
  for (int i0 = 1; i0 <= N; i0 += batch) {
    const int count = std::min(batch, N - i0 + 1);
    block_in.read(buffer.data(), static_cast<std::size_t>(count) * width);
    for (int c = 0; c < count; ++c)
      std::copy_n(buffer.data() + static_cast<std::size_t>(c) * width + 1, N, eng.ws.Q.row(i0 + c));
  }
  read_block_inverse(eng, block_file_slot, job.stored.block_origin);
}

// Makes the set-up of `job` (rows into rows_slot) and stores it: the block and the rows, each in
// large writes.
void make_setup(MinqueEngine& eng, const SetupJob& job) {
  eng.t.set_priors(1.0f);
  minque1_setup(eng, rows_slot, 0);
  write_setup_block(eng, block_file_slot, job.stored.block_origin);
  const std::vector<float>& rows = dynamic_cast<MemoryRowStore<float>&>(eng.files.slot(rows_slot)).contents();
  RowStore<float>& rows_out = eng.files.slot(rows_file_slot);
  rows_out.seek(job.stored.origin);
  rows_out.write(rows.data(), rows.size());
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

  // The engines: the main one and one more per set-up that runs beside it, the threads shared out.
  std::vector<std::unique_ptr<MinqueEngine>> extra;
  std::vector<MinqueEngine*> engines{&main};
  for (int e = 1; e < engines_at_once; ++e) {
    extra.push_back(std::make_unique<MinqueEngine>(*main.profile, whole, main.pairs));
    engines.push_back(extra.back().get());
  }
  for (int e = 0; e < engines_at_once; ++e)
    engines[static_cast<std::size_t>(e)]->use_threads(threads / engines_at_once + (e < threads % engines_at_once ? 1 : 0));

  std::vector<std::unique_ptr<LatentLog>> logs(static_cast<std::size_t>(count));
  if (latent != nullptr)
    for (auto& log : logs) log = std::make_unique<LatentLog>(LatentLog::InMemory{});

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
      RowStore<float>& row_file = main.files.slot(job.stored.uslot);
      RowStore<float>& block_file = main.files.slot(job.stored.qslot);
      eng.files.attach_memory(rows_slot, row_file.name());
      eng.files.attach(block_slot, std::make_unique<BlockView>(eng, block_file.name()));
      eng.files.attach(rows_file_slot, std::make_unique<SharedStore>(row_file, file_lock));
      eng.files.attach(block_file_slot, std::make_unique<SharedStore>(block_file, file_lock));
      if (source == SetupSource::make)
        make_setup(eng, job);
      else
        read_setup(eng, job);
      serve(j, eng, SetupPlace{rows_slot, 0, block_slot, 0});
      for (int slot : {rows_slot, block_slot, rows_file_slot, block_file_slot}) eng.files.close(slot);
    }
  };
  if (engines_at_once == 1) {
    work(0);
  } else {
    WorkerPool outer(engines_at_once);
    outer.run(engines_at_once, work);
  }

  main.latent = main_latent;
  main.use_threads(threads);
  main.use_design(whole);
  if (latent != nullptr)
    for (auto& log : logs) log->move_records_to(*latent);
}

}  // namespace verdane::analysis
