// Data sets of two traits simulated with given covariance components, and the rates at which the
// jackknife t test and the covariance ratio test of the families' covariance routines reject: the
// simulations of the covariance tests' level and power, shared by tests/significance and
// bench/significance.
#pragma once

#include <cstdint>
#include <vector>

#include "analyses/common/covariance.h"
#include "mixedmodel/column_space.h"
#include "tests/significance/null_simulation.h"

namespace verdane::test_support {

struct Family {
  analysis::CovarianceModel model;
  analysis::CovarianceRules rules;
};
// The diallel covariance programs' rules for the multipliers c ([0] unused).
Family diallel_family(const std::vector<float>& c);
// The rules of the seed covariance programs on raw data and on cell means (fit_cov_seed_raw,
// fit_cov_seed_cell).
Family seed_family(const std::vector<float>& c, bool raw);

struct Rates {
  int sets = 0;
  int correlation_differs = 0;  // tested lines whose correlation's p differs from the covariance's
  // Per tested component: the jackknife covariance line, the jackknife correlation line, the ratio.
  std::vector<int> jk05, jk01, jr05, jr01, r05, r01;
  void add(std::size_t i, double jk, double jr, double r) {
    for (std::vector<int>* v : {&jk05, &jk01, &jr05, &jr01, &r05, &r01}) v->resize(std::max(v->size(), i + 1), 0);
    jk05[i] += jk <= 0.05;
    jk01[i] += jk <= 0.01;
    jr05[i] += jr <= 0.05;
    jr01[i] += jr <= 0.01;
    r05[i] += r <= 0.05;
    r01[i] += r <= 0.01;
  }
};

double p_of(const analysis::TTest& t);

// Data sets of two traits (variances v1, v2, covariances cov of the factors; residual e), the
// family's tables with and without the whole data's covariance ratio tests, for components
// `tested` (programs' numbering; -1 the G+GE total).
Rates simulate(const Design& d, int J, const Family& fam, const std::vector<double>& v1, const std::vector<double>& v2,
               const std::vector<double>& cov, const std::vector<double>& e, const std::vector<int>& tested, int sets,
               std::uint64_t seed);

// Prints the rates of each tested component.
void report(const Rates& r, const std::vector<const char*>& names, const char* what);

// VERDANE_COV_SETS, else the fallback: the number of data sets.
int sets(int fallback);

}  // namespace verdane::test_support
