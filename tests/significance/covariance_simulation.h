// Data sets of two traits simulated with given covariance components, and the rates at which the
// jackknife t test and the covariance ratio test of the families' covariance routines reject: the
// simulations of the covariance tests' level and power, shared by tests/significance and
// bench/significance.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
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

// ---- The covariance ratio test of a balanced design on its strata.
//
// A balanced design of crossed factors, one record per combination of their levels (factor 0
// fastest): each random component is a set of factors (bits) whose combinations are its levels
// (a block within its location is the set {location, block}); the residual takes whatever no
// component holds. The records' space splits into the strata of the components (an effect of
// factors U belongs to the smallest component that holds U), each of df degrees of freedom, on
// which two traits have the 2 x 2 covariance sum_c K[s][c] Sigma_c: the design's expected mean
// squares and products.
struct BalancedDesign {
  std::string name;
  std::vector<int> levels;
  std::vector<unsigned> components;  // the residual not listed
};
struct Strata {
  std::vector<double> df;              // per component, the residual last
  std::vector<std::vector<double>> K;  // K[stratum][component]
  std::vector<int> owner;              // per effect (a set of factors): its stratum, -1 for the mean
};
Strata balanced_strata(const BalancedDesign& d);
// The records of the design, one incidence matrix per component, the mean the fixed effect.
Design balanced_records(const BalancedDesign& d);
// The sums of squares and products {y1 y1, y1 y2, y2 y2} of each stratum.
std::vector<std::array<double, 3>> stratum_products(const BalancedDesign& d, const Strata& s, const std::vector<double>& y1,
                                                    const std::vector<double>& y2);
// Sums of squares and products of each stratum drawn from Wishart(df, sum_c K Sigma_c) of the
// components' variances v1, v2 and covariances cov (residual last in each).
std::vector<std::array<double, 3>> draw_products(const Strata& s, const std::vector<double>& v1,
                                                 const std::vector<double>& v2, const std::vector<double>& cov,
                                                 std::mt19937_64& rng);
// The ANOVA estimates (solutions of the expected mean squares) of element e (0: y1 y1, 1: y1 y2, 2:
// y2 y2) of the strata's products: in a balanced design, the MINQUE estimates.
std::vector<double> anova_estimates(const Strata& s, const std::vector<std::array<double, 3>>& W, int e);
// The covariance ratio test of the sum `tested` (weights over the components) formed on the strata
// as the column-space core forms it on the records: V0 per stratum from the estimates a, b, c
// (negative variances 0, covariances within +-1 correlation, the tested ones 0), the estimate's
// bilinear form per stratum whitened by it, two weights per stratum (count df) and the statistic's
// part on each (observed).
struct StrataPairTest {
  bool ok = false;
  std::vector<double> weight, count, observed;
  double positive = 0.0, negative = 0.0;
};
StrataPairTest strata_pair_test(const Strata& s, const std::vector<std::array<double, 3>>& W, const std::vector<double>& a,
                                const std::vector<double>& b, const std::vector<double>& c,
                                const std::vector<double>& tested);

}  // namespace verdane::test_support
