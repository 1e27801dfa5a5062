// The threads of the engine: how many it uses, and the pool that runs the parts of one job.
//
// The count is the one thread-count setting of the process: set_engine_threads, else the
// environment variable VERDANE_THREADS (a positive whole number), else the machine's cores.
// Every routine splits its work by sizes alone and adds partial sums in a fixed order, so its
// results are the same for any number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace verdane {

// The number of threads engines made from now on work with (at least 1).
int engine_threads();
// n >= 1 fixes the count; 0 returns to VERDANE_THREADS or the machine's cores.
void set_engine_threads(int n);

// A fixed set of worker threads; the calling thread takes part in every job. A job started while
// the pool runs another (from one of its parts, or from another thread) runs on the calling
// thread alone; in a pool made with `side_by_side`, jobs started from other threads run beside
// each other instead: the workers take the parts of every job running, the oldest job's first,
// and each caller those of its own (a job started from one of the pool's parts still runs on its
// thread alone).
class WorkerPool {
 public:
  explicit WorkerPool(int threads, bool side_by_side = false);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // Whether a job is running.
  bool busy();
  // Runs part(p) for p = 0..parts-1, each once, and returns when all are done.
  void run(int parts, const std::function<void(int)>& part);
  // The same on at most `threads` of the pool's threads: the parts are taken in turn.
  void run(int parts, int threads, const std::function<void(int)>& part);
  // Runs body(begin, end) over [0, count) cut into pieces of at least `grain` items (about
  // four per thread); a small job runs on the calling thread alone.
  void for_range(int count, int grain, const std::function<void(int, int)>& body);

 private:
  // A job of a pool that runs jobs side by side.
  struct Job {
    const std::function<void(int)>* part;
    int parts;
    int next = 0;      // next part to take (under mutex_)
    int finished = 0;  // parts done (under mutex_)
  };
  void serve();
  void take_parts();
  void serve_jobs();
  void run_beside(int parts, const std::function<void(int)>& part);
  void run_part(Job& job, int p);

  const bool side_by_side_;
  std::vector<Job*> jobs_;  // the jobs with parts not yet taken, oldest first (side by side)
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0;
  int next_ = 0;      // next part to take (under mutex_)
  int finished_ = 0;  // parts of the current job done
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

// The pool of the process: engine_threads() threads, made on first use and kept for the whole run
// (made anew, between jobs, when that count was changed; change it only while no other thread
// uses the pool). Every routine that shares its work
// among threads takes them from here, so that a run starts its threads once.
WorkerPool& engine_pool();

// The memory that the large work matrices of jobs running at once (the set-ups of samples, the
// significance tests) may take together: a job takes its share before it starts, waiting while the
// others hold the rest, and gives it back when done. A share larger than the whole waits until it
// has the whole. Only the speed depends on it: a job's results do not depend on when it runs.
// Whoever waits holds no share (see held_here), so the holders always finish.
class WorkMemory {
 public:
  explicit WorkMemory(double budget) : budget_(budget) {}
  WorkMemory(const WorkMemory&) = delete;
  WorkMemory& operator=(const WorkMemory&) = delete;

  // Whether the calling thread holds a share: work it starts on other threads then runs within it
  // and takes none of its own.
  static bool held_here();
  double budget() const { return budget_; }

  class Share {
   public:
    // No share (bytes 0) for none.
    Share(WorkMemory& memory, double bytes);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    friend class WorkMemory;
    WorkMemory& memory_;
    double bytes_;
    Share* outer_;  // the share the same thread took before (keep_here)
  };
  // The job that holds the last share the calling thread took needs no more than `bytes` from now on:
  // the rest goes back at once, so that others may start while it finishes (never more than it took;
  // no effect without a share).
  static void keep_here(double bytes);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  double budget_, held_ = 0.0;
};

// The work memory of the process: 1.1 GB.
WorkMemory& work_memory();

// The threads that the job running on the calling thread may share its own work among (a job that
// memory lets run beside fewer others than there are threads gets the rest), and the pool they
// form: set for the life of a JobThreads object, 1 (no pool) elsewhere. Work shared by
// run_job_parts is cut by sizes alone, so its results do not depend on the count.
int job_threads();
// Runs part(p) for p = 0..parts-1 on the calling job's threads (each once; alone without a pool).
void run_job_parts(int parts, const std::function<void(int)>& part);
class JobThreads {
 public:
  explicit JobThreads(int threads);
  // The job's work goes to `pool` (a pool that runs jobs side by side: those of other jobs with it),
  // with its count of threads.
  explicit JobThreads(WorkerPool& pool);
  ~JobThreads();
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;

 private:
  std::unique_ptr<WorkerPool> pool_;
  int outer_threads_;
  WorkerPool* outer_pool_;
};

}  // namespace verdane
