// The engine's threads: a set-up, its stored rows and blocks, and the forms of a trait are the
// same to the last bit for one, two and four threads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bench/mixedmodel/diallel_design.h"
#include "mixedmodel/minque.h"

namespace verdane {
namespace {

// A diallel-like design: P parents crossed both ways in E environments of B blocks; additive
// (two entries per record), dominance, their environment interactions and the blocks; the
// environments are the fixed levels. The engine benchmarks time the same design.
SparseDesign diallel_design(int P, int E, int B) { return bench::ad_diallel(P, E, B); }

struct Outcome {
  std::vector<double> rows, block, forms;
};

template <class Real>
std::vector<double> widened(const std::vector<Real>& v) {
  return std::vector<double>(v.begin(), v.end());
}

template <class Real>
Outcome run_setup(const char* program, const SparseDesign& d, int threads) {
  MinqueEngineOf<Real> eng(profile_for(program), d);
  eng.use_threads(threads);
  auto& rows = eng.files.attach_memory(2, "rows");
  auto& block = eng.files.attach_memory(4, "block");
  eng.t.set_priors(Real(1));
  minque_setup(eng, 2, 4, 0, 0);
  Outcome out;
  std::mt19937 rng(7);
  std::normal_distribution<double> z(10.0, 3.0);
  for (int i = 1; i <= eng.N(); ++i) eng.ws.y[i] = static_cast<Real>(z(rng));
  for (int f = 1; f <= eng.R(); ++f) {
    position_row(eng, 2, 0, eng.design.first_col(f));
    out.forms.push_back(static_cast<double>(rhs_factor(eng, eng.design.first_col(f), eng.design.last_col(f), 2)));
  }
  eng.files.slot(4).seek(0);
  out.forms.push_back(static_cast<double>(rhs_residual(eng, eng.N(), 4)));
  out.forms.push_back(static_cast<double>(rhs_residual_memory(eng, eng.N())));
  for (int i = 1; i <= eng.m; ++i)
    for (int j = 1; j <= eng.m; ++j) out.forms.push_back(static_cast<double>(eng.ws.S[i][j]));
  out.rows = widened(rows.contents());
  out.block = widened(block.contents());
  return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(EngineThreads, SetUpsAndFormsAreTheSameForOneTwoAndFourThreads) {
  const SparseDesign d = diallel_design(5, 2, 4);  // 200 records, 92 columns
  for (const char* program : {"fit_var_diallel_raw", "fit_het_diallel_raw", "fit_het_seed_raw"}) {
    const Outcome one = run_setup<float>(program, d, 1);
    for (int threads : {2, 4}) {
      const Outcome many = run_setup<float>(program, d, threads);
      EXPECT_TRUE(same_bits(one.rows, many.rows)) << program << " " << threads;
      EXPECT_TRUE(same_bits(one.block, many.block)) << program << " " << threads;
      EXPECT_TRUE(same_bits(one.forms, many.forms)) << program << " " << threads;
    }
  }
  const Outcome one = run_setup<double>("fit_het_diallel_raw", d, 1);
  const Outcome four = run_setup<double>("fit_het_diallel_raw", d, 4);
  EXPECT_TRUE(same_bits(one.block, four.block));
  EXPECT_TRUE(same_bits(one.forms, four.forms));
}

TEST(EngineThreads, CountComesFromTheSettingThenTheEnvironment) {
  set_engine_threads(3);
  EXPECT_EQ(engine_threads(), 3);
  MinqueEngine eng(profile_for("fit_var_diallel_raw"), diallel_design(2, 1, 2));
  EXPECT_EQ(eng.pool().threads(), 3);
  set_engine_threads(0);
  EXPECT_GE(engine_threads(), 1);
}

}  // namespace
}  // namespace verdane
