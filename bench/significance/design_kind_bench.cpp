// Level and power of the variance-ratio test by the kind of design: the reference the design gets
// ("strata": its components are strata; "runs": classifications of the records short of balance,
// whose runs of weights are read as strata; "mix": overlapping factors, the tail of the mix alone;
// CombinationRatioTests::strata() and reads_runs()), and the rate of p <= 0.05 and p <= 0.01 of each
// tested component over data sets simulated on the column-space core, on balanced trials, the same
// trials one record short and with a tenth of the records missing, half and full diallels in one or
// two environments; each rate of a null line is flagged against its 99% binomial band.
//
// Usage: significance_design_kind [data sets per setting, default 1000] [name filter]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;

struct Setting {
  std::string name;
  Design design;
  std::vector<const char*> components;  // the factors' names
  std::vector<double> variances;        // the factors' (residual 1)
};

// The last record left out (missing_records drops record r where 7 r + 3 is a multiple of `every`).
Design one_short(const Design& d) { return test_support::missing_records(d, 7 * d.N - 4); }

void run(const Setting& s, int sets, std::uint64_t seed) {
  const ColumnModel model = test_support::column_model(s.design);
  const CrossProducts whole(model);
  const MinqueSetup fit(whole, minque1_priors(model));
  auto tests = std::make_shared<analysis::CombinationRatioTests>(fit);
  const analysis::ComponentRatioTests refs(tests);
  const int F = static_cast<int>(s.design.Z.size());
  std::vector<int> at05(static_cast<std::size_t>(F), 0), at01(static_cast<std::size_t>(F), 0);
  std::mt19937_64 rng(seed);
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = test_support::simulate(s.design, s.variances, 1.0, rng);
    const TraitFit t = fit.fit_trait(y);
    const std::vector<std::optional<analysis::NullRatioTest>> r = refs.of(y, t);
    for (int f = 0; f < F; ++f) {
      const std::optional<analysis::NullRatioTest>& test = r[static_cast<std::size_t>(f) + 1];
      const double p = test && test->testable ? test->p : 1.0;
      at05[static_cast<std::size_t>(f)] += p <= 0.05;
      at01[static_cast<std::size_t>(f)] += p <= 0.01;
    }
  }
  const auto [lo5, hi5] = test_support::binomial_band(sets, 0.05);
  const auto [lo1, hi1] = test_support::binomial_band(sets, 0.01);
  for (int f = 0; f < F; ++f) {
    const double v = s.variances[static_cast<std::size_t>(f)];
    const int a = at05[static_cast<std::size_t>(f)], b = at01[static_cast<std::size_t>(f)];
    const char* flag = v != 0.0 ? "" : (a > hi5 || b > hi1) ? "  above the band" : (a < lo5 || b < lo1) ? "  below" : "";
    const char* reference = tests->strata() ? "strata" : tests->reads_runs() ? "runs" : "mix";
    std::printf("| %s | %s | %d | %s | %g | %.2f / %.2f |%s\n", s.name.c_str(), reference,
                s.design.N, s.components[static_cast<std::size_t>(f)], v, 100.0 * a / sets, 100.0 * b / sets, flag);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string filter = argc > 2 ? argv[2] : "";
  using test_support::full_diallel;
  using test_support::missing_records;
  using test_support::random_trial;
  using test_support::raw_diallel;
  using test_support::treatment_trial;
  const std::vector<const char*> tt = {"G", "T", "GT", "L", "GL", "TL", "GTL", "B"};
  const std::vector<const char*> ad = {"A", "D", "B"}, ad2 = {"A", "D", "AE", "DE", "B"}, rt = {"G", "L", "GL"};
  const Design t532 = treatment_trial(5, 3, 2, 2), t8423 = treatment_trial(8, 4, 2, 3);
  const std::vector<std::vector<double>> trial_settings = {
      {0.5, 0, 0, 0, 0.5, 1, 0, 0.5}, {1, 1, 0, 0, 0, 0.5, 0.5, 0}, {0, 1, 0, 0, 0.5, 0, 0, 0.5}, {1, 0, 0.3, 1, 0, 0.5, 0, 0.5}};
  std::vector<Setting> settings;
  for (const auto& v : trial_settings) {
    settings.push_back({"trial 5x3x2x2", t532, tt, v});
    settings.push_back({"trial 5x3x2x2 one short", one_short(t532), tt, v});
    settings.push_back({"trial 5x3x2x2 10% missing", missing_records(t532, 10), tt, v});
    settings.push_back({"trial 8x4x2x3 one short", one_short(t8423), tt, v});
  }
  for (const auto& v : std::vector<std::vector<double>>{{0, 1, 0.5}, {1, 1, 0}, {0, 1, 1}}) {
    settings.push_back({"random trial 8x5x2", random_trial(8, 5, 2), rt, v});
    settings.push_back({"random trial 8x5x2 1 in 6 missing", missing_records(random_trial(8, 5, 2), 6), rt, v});
  }
  for (const auto& v : std::vector<std::vector<double>>{{0, 0.5, 0.5}, {1, 0.5, 0.5}, {0.5, 0, 0.5}}) {
    settings.push_back({"half diallel 5 parents x 3 blocks", raw_diallel(5, 3), ad, v});
    settings.push_back({"full diallel 5 parents x 3 blocks", full_diallel(5, 3), ad, v});
    settings.push_back({"full diallel 8 parents x 2 blocks", full_diallel(8, 2), ad, v});
  }
  for (const auto& v : std::vector<std::vector<double>>{{0, 0, 1, 0.5, 0.5}, {0, 0.5, 0.5, 0.5, 0.5}, {1, 0, 1, 0.5, 0.5}}) {
    settings.push_back({"full diallel 5 parents x 2 env x 2 blocks", full_diallel(5, 2, 2), ad2, v});
    settings.push_back({"full diallel 8 parents x 2 env x 2 blocks", full_diallel(8, 2, 2), ad2, v});
  }
  std::printf("| design | reference | N | line | variance | p <= 0.05 / 0.01 (%%) |\n|---|---|---|---|---|---|\n");
  std::uint64_t seed = 1;
  for (const Setting& s : settings) {
    ++seed;
    if (filter.empty() || s.name.find(filter) != std::string::npos) run(s, sets, seed);
  }
  return 0;
}
