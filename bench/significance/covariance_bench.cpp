// Level and power of the covariance tests over more designs than tests/significance runs, and the
// covariance ratio test with V0 estimated against V0 known (the rows of covariance.md). Run
// `bench-bin/significance_covariance [designs|known-v0|treatment|treatment-years]` (the first two without an
// argument); VERDANE_COV_SETS sets the number of data sets.
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analyses/significance/covariance_ratio.h"
#include "tests/significance/covariance_simulation.h"

namespace {

using namespace verdane;
using test_support::column_model;
using test_support::Design;
using test_support::diallel_family;
using test_support::Family;
using test_support::report;
using test_support::seed_family;
using test_support::sets;
using test_support::simulate;

// The rows of covariance.md beyond the tests of tests/significance.
void more_designs() {
  const Design raw = test_support::raw_diallel(6, 6);
  const std::vector<double> v = {0.5, 0.5, 0.5};
  report(simulate(raw, 0, diallel_family({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}), v, v, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.5}, {1, 2},
                  sets(1000), 801),
         {"raw diallel A, all null", "raw diallel D, all null"}, "null");
  report(simulate(raw, 0, seed_family({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}, true), v, v, {0.0, 0.35, 0.2}, {1.0, 1.0, 0.5}, {1},
                  sets(1000), 802),
         {"seed raw A beside D"}, "null");
  report(simulate(raw, 0, diallel_family({0.0f, 2.0f, 1.0f, 0.0f, 1.0f}), v, v, {0.0, 0.0, 0.3}, {1.0, 1.0, 0.5}, {-1},
                  sets(1000), 807),
         {"raw diallel G+GE total (Cov 1, Cor 1), all genetic null"}, "null");
  const Design cell = test_support::cell_diallel(8, 1);
  report(simulate(cell, 2, diallel_family({0.0f, 2.0f, 1.0f}), {1.0}, {1.0}, {0.0}, {1.0, 1.0, 0.5}, {1}, sets(1000), 803),
         {"cell diallel A"}, "null");
  report(simulate(cell, 2, diallel_family({0.0f, 2.0f, 1.0f}), {1.0}, {1.0}, {0.7}, {1.0, 1.0, 0.5}, {1}, sets(1000), 804),
         {"cell diallel A, r = 0.7"}, "true");
  const Design trial = test_support::random_trial(8, 5, 2);
  const Family tf = diallel_family({0.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  report(simulate(trial, 10, tf, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {0.0, 0.5, 0.0}, {1.0, 1.0, 0.5}, {1, 3}, sets(1000), 805),
         {"trial G beside L", "trial GL beside L"}, "null");
  report(simulate(trial, 10, tf, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {0.7, 0.5, 0.7}, {1.0, 1.0, 0.5}, {1, 3}, sets(1000), 806),
         {"trial G, r = 0.7", "trial GL, r = 0.7"}, "true");
}

// The random-genotype treatment trial of few levels: 6 varieties x 3 locations x 2 treatments x 2
// blocks, two independent traits (every covariance 0), the records jackknifed one at a time; every
// component line, Cov 1 and Cov 2, two batches of each setting of the variances: every component 1
// (block 0.5), and G 1, L 4 (block 0.5) with the others 0.
void treatment_trial_rows() {
  const Design d = test_support::treatment_trial(6, 3, 2, 2);
  const Family f = diallel_family({0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f});
  const std::vector<std::vector<double>> settings = {{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5},
                                                     {1.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.5}};
  const std::vector<double> none(settings[0].size(), 0.0);
  for (const std::vector<double>& v : settings)
    for (std::uint64_t seed : {811u, 812u})
      report(simulate(d, 1, f, v, v, none, {1.0, 1.0, 0.0}, {1, 2, 3, 4, 5, 6, 7, -1, -2}, sets(400), seed),
             {"G", "T", "GT", "L", "GL", "TL", "GTL", "Cov 1", "Cov 2"},
             v[3] == 4.0 ? "null, G 1, L 4:" : "null, every component 1:");
}

// The random-genotype treatment trial over years: 5 varieties x 3 years x 4 locations x 2 treatments
// x 2 blocks (blocks within year and location), two independent traits (every covariance 0,
// residual 1) with variances G 1, T 0.5, Y 0.5, L 4, GL 0.1, block 0.5 and the others 0; every
// component line, Cov 1 and Cov 2. The ratio tests are those of the whole data (the jackknife, in
// 6 runs of 40 records, gives only the t test beside them).
void treatment_year_rows() {
  const Design d = test_support::treatment_year_trial(5, 3, 4, 2, 2);
  std::vector<float> c(17, 1.0f);
  c[0] = 0.0f;
  c[15] = 0.0f;  // the block: weight 0, no line
  const Family f = diallel_family(c);
  const std::vector<double> v = {1.0, 0.5, 0.0, 0.5, 4.0, 0.0, 0.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5};
  const std::vector<double> none(v.size(), 0.0);
  for (std::uint64_t seed : {821u, 822u})
    report(simulate(d, 40, f, v, v, none, {1.0, 1.0, 0.0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1, -2},
                    sets(400), seed),
           {"G", "T", "GT", "Y", "L", "YL", "GY", "GL", "TY", "TL", "GYL", "TYL", "GTY", "GTL", "Cov 1", "Cov 2"},
           "null, 5 x 3 years x 4 locations:");
}

// The ratio test with V0 from the estimates (as printed) and from the true values, on the same
// data sets: how much of its distance from the level the estimated V0 makes.
void known_v0() {
  struct Case {
    const char* name;
    Design d;
    std::vector<double> v, cov, e;
    int tested;  // core numbering
  };
  const std::vector<Case> cases = {
      {"raw diallel A, all null", test_support::raw_diallel(6, 6), {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.5}, 0},
      {"raw diallel A beside D", test_support::raw_diallel(6, 6), {0.5, 0.5, 0.5}, {0.0, 0.35, 0.2}, {1.0, 1.0, 0.5}, 0},
      {"raw diallel D, all null", test_support::raw_diallel(6, 6), {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.5}, 1},
      {"raw diallel A, residual r = 0", test_support::raw_diallel(6, 6), {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, 0}};
  for (const Case& k : cases) {
    const ColumnModel model = column_model(k.d, {});
    const CrossProducts whole(model);
    const MinqueSetup core(whole, minque1_priors(model));
    const analysis::PairRatioReference reference(core, k.tested);
    std::vector<double> a = k.v, c = k.cov;
    a.push_back(k.e[0]);
    c.push_back(k.e[2]);
    std::vector<double> b = k.v;
    b.push_back(k.e[1]);
    std::mt19937_64 rng(901);
    int n = sets(2000), plug05 = 0, plug01 = 0, true05 = 0, true01 = 0, plug10 = 0, true10 = 0;
    for (int s = 0; s < n; ++s) {
      const auto [y1, y2] = test_support::simulate_pair(k.d, k.v, k.v, k.cov, k.e, rng);
      const TraitFit f1 = core.fit_trait(y1), f2 = core.fit_trait(y2);
      const std::vector<double> est = core.solve(core.cross_rhs(f1, f2));
      const double p = reference.test(y1, y2, f1.estimates, f2.estimates, est).p;
      const double q = reference.test(y1, y2, a, b, c).p;
      plug10 += p <= 0.10;
      plug05 += p <= 0.05;
      plug01 += p <= 0.01;
      true10 += q <= 0.10;
      true05 += q <= 0.05;
      true01 += q <= 0.01;
    }
    std::printf("  %s: V0 estimated %d/%d/%d, V0 true %d/%d/%d of %d at 0.10/0.05/0.01\n", k.name, plug10, plug05, plug01,
                true10, true05, true01, n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "";
  if (std::strcmp(which, "treatment") == 0) {
    treatment_trial_rows();
    return 0;
  }
  if (std::strcmp(which, "treatment-years") == 0) {
    treatment_year_rows();
    return 0;
  }
  if (std::strcmp(which, "known-v0") != 0) more_designs();
  if (std::strcmp(which, "designs") != 0) known_v0();
  return 0;
}
