// Level of the variance- and covariance-ratio tests on spans of order 512 and more, where they
// reduce their spectra in single precision, beside the same tests reduced in double: data sets
// simulated under H0 on raw diallels large enough (32 parents in 2 blocks: a span of rank 529; a
// trait pair of 23 parents: 2 x 277), the components estimated by the core. For each test it prints
// the rates of p <= 0.05 and p <= 0.01 of both reductions, the data sets whose decision at either
// level differs, and the largest relative difference of p over the p >= 1e-6.
//
// Usage: significance_reduction [data sets, default 1000]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyses/significance/covariance_ratio.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/column_space.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;

struct Tally {
  std::string name;
  int sets = 0, single05 = 0, single01 = 0, double05 = 0, double01 = 0, differ = 0;
  double worst = 0.0;
  void add(const analysis::NullRatioTest& single, const analysis::NullRatioTest& exact) {
    if (!single.testable || !exact.testable) return;
    ++sets;
    single05 += single.p <= 0.05;
    single01 += single.p <= 0.01;
    double05 += exact.p <= 0.05;
    double01 += exact.p <= 0.01;
    differ += (single.p <= 0.05) != (exact.p <= 0.05) || (single.p <= 0.01) != (exact.p <= 0.01);
    if (exact.p >= 1e-6) worst = std::max(worst, std::fabs(single.p - exact.p) / exact.p);
  }
  void print() const {
    const double n = std::max(sets, 1);
    std::printf("%-34s %6d   %.4f %.4f   %.4f %.4f   %4d   %.1e\n", name.c_str(), sets, single05 / n, single01 / n,
                double05 / n, double01 / n, differ, worst);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::printf("%-34s %6s   %-13s   %-13s   %4s   %s\n", "test (H0 true)", "sets", "single .05/.01", "double .05/.01",
              "diff", "max rel p");
  std::mt19937_64 rng(1);
  {
    const test_support::Design d = test_support::raw_diallel(32, 2);
    const ColumnModel model = test_support::column_model(d);
    const CrossProducts whole(model);
    const MinqueSetup setup(whole, minque1_priors(model));
    analysis::CombinationRatioTests single(setup), exact(setup);
    exact.reduce_in_double();
    struct Item {
      const char* name;
      std::vector<double> variances, weights;
    };
    const std::vector<Item> items = {{"A = 0 beside D (rank 529)", {0.0, 0.5, 0.5}, {1.0, 0.0, 0.0, 0.0}},
                                     {"D = 0 beside A", {0.5, 0.0, 0.5}, {0.0, 1.0, 0.0, 0.0}},
                                     {"2A + D = 0", {0.0, 0.0, 0.5}, {2.0, 1.0, 0.0, 0.0}}};
    for (const Item& item : items) {
      Tally tally{item.name};
      const int a = single.add(item.weights), b = exact.add(item.weights);
      for (int k = 0; k < sets; ++k) {
        const std::vector<double> y = test_support::simulate(d, item.variances, 1.0, rng);
        const TraitFit fit = setup.fit_trait(y);
        tally.add(single.test(a, y, fit.estimates), exact.test(b, y, fit.estimates));
      }
      tally.print();
    }
  }
  {
    const test_support::Design d = test_support::raw_diallel(23, 2);
    const ColumnModel model = test_support::column_model(d);
    const CrossProducts whole(model);
    const MinqueSetup setup(whole, minque1_priors(model));
    const auto single = std::make_shared<analysis::CombinationRatioTests>(setup);
    const auto exact = std::make_shared<analysis::CombinationRatioTests>(setup);
    exact->reduce_in_double();
    const analysis::PairRatioReference single_a(single, 0), exact_a(exact, 0);
    Tally tally{"Cov A = 0 (pair, order 2 x 277)"};
    const std::vector<double> v{0.5, 0.5, 0.5}, cov{0.0, 0.25, 0.2};
    for (int k = 0; k < sets; ++k) {
      const auto [y1, y2] = test_support::simulate_pair(d, v, v, cov, {1.0, 1.0, 0.4}, rng);
      const TraitFit a = setup.fit_trait(y1), b = setup.fit_trait(y2);
      const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
      tally.add(single_a.test(y1, y2, a.estimates, b.estimates, c), exact_a.test(y1, y2, a.estimates, b.estimates, c));
    }
    tally.print();
  }
  return 0;
}
