/*
 * Runs the numbered parts of a job on a fixed set of threads and limits the memory that jobs
 * running at once may hold. A plain pool publishes one job under its mutex with a new generation
 * number; workers and caller then draw part numbers from one counter, and the caller returns when
 * the finished count reaches the part count. A side-by-side pool keeps a list of jobs instead.
 * Thread-local variables record the pool, memory share and job threads of the calling thread;
 * scopes that set them restore the outer value, so they must end in reverse order on the same
 * thread.
 */
#include "mixedmodel/threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace verdane {

namespace {
std::atomic<int> fixed_threads{0};

int machine_threads() {
  // The whole text must be a number: "8" gives 8 and "1000" is cut to 256, while "8x" or "0" falls
  // through to the core count.
  if (const char* text = std::getenv("VERDANE_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1) return static_cast<int>(std::min(n, 256L));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}
}  // namespace

int engine_threads() {
  const int n = fixed_threads.load();
  return n >= 1 ? n : machine_threads();
}

void set_engine_threads(int n) { fixed_threads.store(n < 0 ? 0 : n); }

// The caller counts as one thread, so 4 starts three workers. They start in the body because they
// use mutex_ and start_, which are constructed after workers_.
WorkerPool::WorkerPool(int threads, bool side_by_side) : side_by_side_(side_by_side) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { side_by_side_ ? serve_jobs() : serve(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool WorkerPool::busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return job_ != nullptr || !jobs_.empty();
}

void WorkerPool::take_parts() {
  for (;;) {
    int p;
    const std::function<void(int)>* job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job_ == nullptr || next_ >= parts_) return;
      p = next_++;
      job = job_;
    }
    (*job)(p);
    std::lock_guard<std::mutex> lock(mutex_);
    if (++finished_ == parts_) done_.notify_all();
  }
}

void WorkerPool::serve() {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting for a new generation, not for a non-null job_, keeps a worker from spinning while
      // others finish the last parts.
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    take_parts();
  }
}

namespace {
// The side-by-side pool whose part the calling thread runs, if any.
thread_local const WorkerPool* part_of_pool = nullptr;
}  // namespace

void WorkerPool::run_part(Job& job, int p) {
  const WorkerPool* outer = part_of_pool;
  part_of_pool = this;
  (*job.part)(p);
  part_of_pool = outer;
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller may end the job as soon as this is counted: it is not touched after.
  if (++job.finished == job.parts) done_.notify_all();
}

void WorkerPool::serve_jobs() {
  for (;;) {
    Job* job;
    int p;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = jobs_.front();
      p = job->next++;
      // A job leaves the list when its last part is handed out, so a listed job has a part to
      // take.
      if (job->next == job->parts) jobs_.erase(jobs_.begin());
    }
    run_part(*job, p);
  }
}

void WorkerPool::run_beside(int parts, const std::function<void(int)>& part) {
  if (workers_.empty() || parts == 1 || part_of_pool == this) {
    for (int p = 0; p < parts; ++p) part(p);
    return;
  }
  // The job lives on this stack frame; the wait at the end keeps it valid until its last part is
  // counted.
  Job job{&part, parts};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(&job);
  }
  start_.notify_all();
  for (;;) {
    int p;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job.next >= job.parts) break;
      p = job.next++;
      // An older job may still stand in front, so the job is looked up by address.
      if (job.next == job.parts) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    }
    run_part(job, p);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return job.finished == job.parts; });
}

void WorkerPool::run(int parts, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  if (side_by_side_) return run_beside(parts, part);
  auto alone = [&] {
    for (int p = 0; p < parts; ++p) part(p);
  };
  if (workers_.empty() || parts == 1) return alone();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job_ != nullptr) {
      // Unlocked first, since a part may itself call run on this pool and lock the mutex again.
      lock.unlock();
      return alone();
    }
    job_ = &part;
    parts_ = parts;
    next_ = 0;
    finished_ = 0;
    ++generation_;
  }
  start_.notify_all();
  take_parts();
  // Done when every part is: a worker that wakes later finds nothing left to take.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_ == parts_; });
  job_ = nullptr;
}

void WorkerPool::run(int parts, int threads, const std::function<void(int)>& part) {
  threads = std::max(1, std::min({threads, parts, this->threads()}));
  if (threads >= parts) return run(parts, part);
  // With 10 parts on 3 threads, three loops draw from this counter until it passes 9, so a slow
  // part holds up only its own loop.
  std::atomic<int> next{0};
  run(threads, [&](int) {
    for (int p = next++; p < parts; p = next++) part(p);
  });
}

void WorkerPool::for_range(int count, int grain, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  // With 1000 items, grain 100 and 2 threads, 10 pieces are cut to 8, of 125 items each.
  const int pieces = std::min((count + grain - 1) / grain, 4 * threads());
  if (pieces <= 1) {
    body(0, count);
    return;
  }
  run(pieces, [&](int p) {
    // One piece's end uses the same formula as the next one's begin, so there is no gap or
    // overlap; 64 bits keep the product from overflowing.
    const int begin = static_cast<int>(static_cast<std::int64_t>(count) * p / pieces);
    const int end = static_cast<int>(static_cast<std::int64_t>(count) * (p + 1) / pieces);
    body(begin, end);
  });
}

WorkerPool& engine_pool() {
  // Never destroyed: a part may end the process (a fatal message), and the threads end with it.
  static std::mutex mutex;
  static WorkerPool* pool = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  const int wanted = engine_threads();
  // While a job runs, the old pool is returned even if the count has changed; a later call
  // replaces it.
  if (pool == nullptr || (pool->threads() != wanted && !pool->busy())) {
    delete pool;
    pool = new WorkerPool(wanted);
  }
  return *pool;
}

namespace {
thread_local int shares_here = 0;
thread_local WorkMemory::Share* last_share_here = nullptr;
}  // namespace

bool WorkMemory::held_here() { return shares_here > 0; }

WorkMemory::Share::Share(WorkMemory& memory, double bytes) : memory_(memory), outer_(nullptr) {
  // A request above the budget could never be met, so it is cut to the budget and waits until
  // nothing else is held.
  bytes_ = std::clamp(bytes, 0.0, memory_.budget_);
  if (bytes_ == 0.0) return;
  std::unique_lock lock(memory_.mutex_);
  memory_.freed_.wait(lock, [&] { return memory_.held_ + bytes_ <= memory_.budget_; });
  memory_.held_ += bytes_;
  ++shares_here;
  outer_ = last_share_here;
  last_share_here = this;
}

WorkMemory::Share::~Share() {
  if (last_share_here != this) return;  // none taken
  --shares_here;
  last_share_here = outer_;
  {
    std::lock_guard lock(memory_.mutex_);
    memory_.held_ -= bytes_;
  }
  memory_.freed_.notify_all();
}

void WorkMemory::keep_here(double bytes) {
  Share* share = last_share_here;
  if (share == nullptr) return;
  bytes = std::clamp(bytes, 0.0, share->bytes_);
  if (bytes == share->bytes_) return;
  {
    std::lock_guard lock(share->memory_.mutex_);
    // Shrinking a share from 600 to 200 gives back 400 here; the destructor returns the remaining
    // 200, because bytes_ is lowered too.
    share->memory_.held_ -= share->bytes_ - bytes;
    share->bytes_ = bytes;
  }
  share->memory_.freed_.notify_all();
}

WorkMemory& work_memory() {
  static WorkMemory memory(1.1e9);
  return memory;
}

namespace {
thread_local int threads_of_job = 1;
thread_local WorkerPool* pool_of_job = nullptr;
}  // namespace

int job_threads() { return threads_of_job; }

void run_job_parts(int parts, const std::function<void(int)>& part) {
  if (pool_of_job == nullptr) {
    for (int p = 0; p < parts; ++p) part(p);
    return;
  }
  pool_of_job->run(parts, part);
}

JobThreads::JobThreads(int threads) : outer_threads_(threads_of_job), outer_pool_(pool_of_job) {
  threads = std::max(1, threads);
  // With one thread the pool stays null, which makes run_job_parts loop on the calling thread.
  if (threads > 1) pool_ = std::make_unique<WorkerPool>(threads);
  threads_of_job = threads;
  pool_of_job = pool_.get();
}

// The pool is borrowed and must outlive this object.
JobThreads::JobThreads(WorkerPool& pool) : outer_threads_(threads_of_job), outer_pool_(pool_of_job) {
  threads_of_job = pool.threads();
  pool_of_job = &pool;
}

JobThreads::~JobThreads() {
  threads_of_job = outer_threads_;
  pool_of_job = outer_pool_;
}

}  // namespace verdane
