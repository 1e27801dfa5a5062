// Level of the ratio test of the environment variance in raw diallels over random environments (the
// additive model with its environment interaction and blocks within environments, as the diallel
// programs fit it with random environments: factors A, AE, Env and Block, MINQUE(1)). Data sets are
// simulated with the environment variance 0 and the other components as given; each row prints the
// rates of p <= 0.05 and p <= 0.01 of the programs' own ratio test (analysis::null_ratio_test on the
// column-space core) and the counts beside their central 99% binomial band.
//
// Usage: significance_env_level [data sets per design, default 2000] [seed of the first design, default 1]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/dense.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;

constexpr int kEnv = 2;  // the tested component: A, AE, Env, Block

struct Row {
  int p, E, b;
  std::vector<double> variances;  // A, AE, Env (0), Block; residual 1
};

}  // namespace

int main(int argc, char** argv) {
  set_blas_threads(1);
  const int sets = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::vector<Row> rows;
  for (int p : {4, 5, 6})
    for (int E : {2, 3})
      for (int b : {3, 4}) rows.push_back({p, E, b, {1.0, 0.5, 0.0, 0.5}});
  // Without the interaction, with a large block variance, and small components beside the residual
  // (as the shipped example's estimates stand).
  for (int b : {3, 4})
    for (const auto& v : {std::vector<double>{1.0, 0.0, 0.0, 0.5}, std::vector<double>{1.0, 0.5, 0.0, 2.0},
                          std::vector<double>{0.2, 0.2, 0.0, 0.2}})
      rows.push_back({4, 2, b, v});
  const auto [lo05, hi05] = test_support::binomial_band(sets, 0.05);
  const auto [lo01, hi01] = test_support::binomial_band(sets, 0.01);
  std::printf("99%% band of the counts over %d data sets: %d-%d at 0.05, %d-%d at 0.01\n", sets, lo05, hi05, lo01, hi01);
  std::printf("| parents | env | blocks | A, AE, Env, Block | Env 0.05 / 0.01 (%%) | counts | not testable |\n");
  for (const Row& row : rows) {
    const Design d = test_support::random_environment_diallel(row.p, row.E, row.b);
    const ColumnModel model = test_support::column_model(d);
    const CrossProducts whole(model);
    const MinqueSetup core(whole, minque1_priors(model));
    const analysis::NullRatioReference reference(core, kEnv);
    std::mt19937_64 rng(seed++);
    int at05 = 0, at01 = 0, untestable = 0;
    for (int k = 0; k < sets; ++k) {
      const std::vector<double> y = test_support::simulate(d, row.variances, 1.0, rng);
      const TraitFit fit = core.fit_trait(y);
      const analysis::NullRatioTest t = reference.test(y, fit.estimates);
      const double p = t.testable ? t.p : 1.0;
      untestable += !t.testable;
      at05 += p <= 0.05;
      at01 += p <= 0.01;
    }
    std::printf("| %d | %d | %d | %g, %g, 0, %g | %.2f / %.2f | %d / %d | %d |\n", row.p, row.E, row.b,
                row.variances[0], row.variances[1], row.variances[3], 100.0 * at05 / sets, 100.0 * at01 / sets,
                at05, at01, untestable);
    std::fflush(stdout);
  }
  return 0;
}
