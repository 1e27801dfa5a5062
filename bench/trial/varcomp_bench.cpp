// trial_varcomp and trial_covcomp on a synthetic random-genotype trial: 40 varieties x 3 years x
// 5 locations x 3 blocks = 1,800 observations, two traits, jackknife number J from the argument
// (the front end offers 1 to 9); and trial_varcomp with the delete-one jackknife at N = 480 and 960. Each program runs as built in a private working directory; the
// counters give its memory peak (maximum resident set, kB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/child_run.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using verdane::bench::Run;
using verdane::bench::run_program;

void BM_TrialVarianceAndCovariance(benchmark::State& state) {
  char pattern[] = "/tmp/trial_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const auto t = verdane::trialtest::simulated_trial(40, 3, 5, 3, true, false, 2, 20261213);
  std::ofstream(dir / "trial.bak") << verdane::trialtest::data_text(t);
  std::ofstream(dir / "trial.MAT") << verdane::trialtest::design_text(t);
  std::ofstream(dir / "model1.txt") << (dir / "trial.bak").string() << "\n0\n" << state.range(0) << "\n0\n";
  for (auto _ : state) {
    const Run var = run_program(dir, "trial_varcomp");
    const Run cov = run_program(dir, "trial_covcomp");
    if (var.status != 0 || cov.status != 0) state.SkipWithError("a program failed");
    state.SetIterationTime(var.seconds + cov.seconds);
    state.counters["varcomp_s"] = var.seconds;
    state.counters["varcomp_rss_kB"] = static_cast<double>(var.max_rss_kb);
    state.counters["covcomp_s"] = cov.seconds;
    state.counters["covcomp_rss_kB"] = static_cast<double>(cov.max_rss_kb);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_TrialVarianceAndCovariance)->Arg(9)->Arg(90)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The front end's default delete-one jackknife (J = 1): N + 1 set-ups. G varieties (the argument)
// x 2 years x 3 locations x 4 blocks, random genotypes, two traits: N = 24 G (480 and 960).
void BM_TrialVarianceDeleteOne(benchmark::State& state) {
  char pattern[] = "/tmp/trial_bench_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const auto t = verdane::trialtest::simulated_trial(static_cast<int>(state.range(0)), 2, 3, 4, true, false, 2, 20261214);
  std::ofstream(dir / "trial.bak") << verdane::trialtest::data_text(t);
  std::ofstream(dir / "trial.MAT") << verdane::trialtest::design_text(t);
  std::ofstream(dir / "model1.txt") << (dir / "trial.bak").string() << "\n0\n1\n0\n";
  for (auto _ : state) {
    const Run var = run_program(dir, "trial_varcomp");
    if (var.status != 0) state.SkipWithError("trial_varcomp failed");
    state.SetIterationTime(var.seconds);
    state.counters["N"] = static_cast<double>(t.plots.size());
    state.counters["cpu_s"] = var.cpu_seconds;
    state.counters["rss_kB"] = static_cast<double>(var.max_rss_kb);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_TrialVarianceDeleteOne)->Arg(20)->Arg(40)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
