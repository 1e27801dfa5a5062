// The threads of the MINQUE core: a set-up and its samples give the same results to the last bit
// on any number of threads, and the number comes from the setting, then VERDANE_THREADS, then the
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/mixedmodel/diallel_model.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/threads.h"

namespace verdane {
namespace {

// 136 columns at P = 8, E = 2, B = 2, so that a set-up's solve is shared out over four threads.
ColumnModel diallel(int P, int E, int B) { return bench::ad_diallel(P, E, B).model; }

std::vector<double> trait(int N, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(100.0, 3.0);
  std::vector<double> y(static_cast<std::size_t>(N));
  for (double& v : y) v = z(rng);
  return y;
}

// Everything a set-up gives a program: S, S^-, the estimates, predictions and right-hand sides of
// two traits and their cross-products.
std::vector<double> outcome(const MinqueSetup& setup, const std::vector<double>& y1, const std::vector<double>& y2) {
  std::vector<double> out = setup.minque_matrix().data;
  out.insert(out.end(), setup.minque_inverse().data.begin(), setup.minque_inverse().data.end());
  const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
  for (const TraitFit* f : {&a, &b}) {
    out.insert(out.end(), f->estimates.begin(), f->estimates.end());
    out.insert(out.end(), f->predictions.begin(), f->predictions.end());
    out.insert(out.end(), f->q.begin(), f->q.end());
  }
  const std::vector<double> cross = setup.solve(setup.cross_rhs(a, b));
  out.insert(out.end(), cross.begin(), cross.end());
  return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CoreThreads, ASetUpGivesTheSameBitsOnOneTwoAndFourThreads) {
  const ColumnModel m = diallel(8, 2, 2);
  ASSERT_GE(m.columns() + m.fixed_columns(), 128);
  const CrossProducts products(m);
  const std::vector<double> y1 = trait(m.records(), 1), y2 = trait(m.records(), 2);
  for (const std::vector<double>& priors : {minque1_priors(m), std::vector<double>{2.0, 0.5, 0.0, 1.5, 0.3, 1.0}}) {
    MinqueOptions options;
    options.threads = 1;
    const std::vector<double> one = outcome(MinqueSetup(products, priors, options), y1, y2);
    for (int threads : {2, 4}) {
      options.threads = threads;
      EXPECT_TRUE(same_bits(outcome(MinqueSetup(products, priors, options), y1, y2), one)) << threads << " threads";
    }
  }
}

TEST(CoreThreads, SamplesGiveTheSameBitsWhateverRunsBesideThem) {
  const ColumnModel m = diallel(8, 2, 2);
  const CrossProducts whole(m);
  const std::vector<double> y1 = trait(m.records(), 3), y2 = trait(m.records(), 4);
  const int samples = 5;
  auto run = [&](int workers) {
    std::vector<std::vector<double>> out(samples);
    run_samples(samples, workers, [&](int s) {
      std::vector<int> removed;
      for (int r = s; r < m.records(); r += 7 + s) removed.push_back(r);
      const CrossProducts products = whole.without(removed);
      out[static_cast<std::size_t>(s)] = outcome(MinqueSetup(products, minque1_priors(m)), y1, y2);
    });
    return out;
  };
  set_engine_threads(4);
  const std::vector<std::vector<double>> one = run(1);
  for (int workers : {2, 4}) {
    const std::vector<std::vector<double>> many = run(workers);
    for (int s = 0; s < samples; ++s)
      EXPECT_TRUE(same_bits(many[static_cast<std::size_t>(s)], one[static_cast<std::size_t>(s)]))
          << "sample " << s << ", " << workers << " workers";
  }
  set_engine_threads(0);
}

TEST(CoreThreads, ThePoolRunsEveryPartOnceWithAtMostTheThreadsAsked) {
  WorkerPool pool(4);
  struct Case {
    int parts, threads;
  };
  for (const Case& c : {Case{1, 4}, Case{3, 4}, Case{10, 2}, Case{25, 3}, Case{7, 9}}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.parts));
    std::atomic<int> running{0}, most{0};
    pool.run(c.parts, c.threads, [&](int p) {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[static_cast<std::size_t>(p)];
      --running;
    });
    for (int p = 0; p < c.parts; ++p) EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1) << c.parts << " parts, part " << p;
    EXPECT_LE(most.load(), std::min(c.threads, pool.threads())) << c.parts << " parts on " << c.threads << " threads";
  }
}

TEST(CoreThreads, AJobStartedInsideAJobRunsOnItsOwnThread) {
  WorkerPool pool(3);
  std::vector<std::atomic<int>> inner(12);
  pool.run(4, [&](int outer) {
    const std::thread::id self = std::this_thread::get_id();
    pool.run(3, [&](int p) {
      EXPECT_EQ(std::this_thread::get_id(), self);
      ++inner[static_cast<std::size_t>(3 * outer + p)];
    });
  });
  for (const std::atomic<int>& n : inner) EXPECT_EQ(n.load(), 1);
}

// Jobs started from three threads at once on a pool that runs them side by side: every part of
// every job runs once, the pool's threads take parts of them all (at most the pool's threads plus
// the callers at once), and a job started inside a part runs on that part's thread alone.
TEST(CoreThreads, APoolOfJobsSideBySideRunsEveryPartOfEveryJobOnce) {
  WorkerPool pool(4, true);
  constexpr int callers = 3, jobs = 5, parts = 9, inner = 3;
  std::vector<std::atomic<int>> runs(callers * jobs * parts * inner);
  std::atomic<int> running{0}, most{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&, c] {
      for (int j = 0; j < jobs; ++j)
        pool.run(parts, [&](int p) {
          const int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          const std::thread::id self = std::this_thread::get_id();
          pool.run(inner, [&](int q) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            ++runs[static_cast<std::size_t>(((c * jobs + j) * parts + p) * inner + q)];
          });
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          --running;
        });
    });
  for (std::thread& t : threads) t.join();
  for (const std::atomic<int>& n : runs) EXPECT_EQ(n.load(), 1);
  EXPECT_LE(most.load(), pool.threads() - 1 + callers);
  EXPECT_GT(most.load(), 1);
  EXPECT_FALSE(pool.busy());
}

// A share cut down while held gives the rest back at once: a job that waits for it starts while the
// first still holds what it kept, and the whole is given back when both are done.
TEST(CoreThreads, APartOfAShareGivenBackLetsTheNextJobStart) {
  WorkMemory memory(10.0);
  std::atomic<bool> taken{false}, kept{false}, second_started{false};
  std::thread first([&] {
    const WorkMemory::Share share(memory, 8.0);
    taken = true;
    EXPECT_TRUE(WorkMemory::held_here());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(second_started.load());  // 8 + 6 > 10
    kept = true;
    WorkMemory::keep_here(12.0);  // never more than taken
    WorkMemory::keep_here(4.0);
    for (int wait = 0; wait < 2000 && !second_started.load(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(second_started.load());
  });
  while (!taken.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    const WorkMemory::Share share(memory, 6.0);
    EXPECT_TRUE(kept.load());
    second_started = true;
  }
  first.join();
  EXPECT_FALSE(WorkMemory::held_here());
  WorkMemory::keep_here(0.0);  // no share here: nothing
  const WorkMemory::Share whole(memory, 10.0);  // all given back (else this waits for ever)
}

TEST(CoreThreads, TheEnginePoolIsMadeOnceForItsCount) {
  set_engine_threads(3);
  WorkerPool* first = &engine_pool();
  EXPECT_EQ(first->threads(), 3);
  EXPECT_EQ(&engine_pool(), first);
  set_engine_threads(2);
  EXPECT_EQ(engine_pool().threads(), 2);
  set_engine_threads(0);
}

TEST(CoreThreads, CountComesFromTheSettingThenTheEnvironmentThenTheMachine) {
  const char* before = std::getenv("VERDANE_THREADS");
  const std::string saved = before != nullptr ? before : "";
  const int machine = std::thread::hardware_concurrency() == 0 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
  struct Case {
    const char* environment;  // null: unset
    int setting;
    int threads;
  };
  const Case cases[] = {
      {nullptr, 3, 3}, {"5", 3, 3}, {"5", 0, 5}, {nullptr, 0, machine},
      // Values that are not a positive whole number are ignored.
      {"0", 0, machine}, {"-2", 0, machine}, {"two", 0, machine}, {"3x", 0, machine}, {"", 0, machine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + ", setting " + std::to_string(c.setting));
    if (c.environment != nullptr)
      setenv("VERDANE_THREADS", c.environment, 1);
    else
      unsetenv("VERDANE_THREADS");
    set_engine_threads(c.setting);
    EXPECT_EQ(engine_threads(), c.threads);
  }
  set_engine_threads(0);
  if (before != nullptr)
    setenv("VERDANE_THREADS", saved.c_str(), 1);
  else
    unsetenv("VERDANE_THREADS");
}

}  // namespace
}  // namespace verdane
