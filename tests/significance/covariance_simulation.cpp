#include "tests/significance/covariance_simulation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "analyses/common/covariance_report.h"
#include "analyses/significance/covariance_ratio.h"

namespace verdane::test_support {

Family diallel_family(const std::vector<float>& c) {
  analysis::ComponentLayout l;
  l.m = static_cast<int>(c.size()) - 1;
  l.c = c;
  return {analysis::covariance_model(l), analysis::clipped_residual_rules};
}

Family seed_family(const std::vector<float>& c, bool raw) {
  Family f;
  f.model.m = static_cast<int>(c.size()) - 1;
  f.model.F = f.model.m - 1;
  f.model.c = c;
  f.rules = raw ? analysis::CovarianceRules{true, false}
                : analysis::CovarianceRules{false, false};
  return f;
}



double p_of(const analysis::TTest& t) { return t.testable ? t.p : 1.0; }

Rates simulate(const Design& d, int J, const Family& fam, const std::vector<double>& v1, const std::vector<double>& v2,
               const std::vector<double>& cov, const std::vector<double>& e, const std::vector<int>& tested, int sets,
               std::uint64_t seed) {
  const std::vector<std::vector<int>> kept = test_support::jackknife_runs(d, J);
  std::vector<RunSetup> setups;
  for (const auto& k : kept) setups.push_back(test_support::minque_setup(d, k, 1.0));
  const ColumnModel model = column_model(d, {});
  const CrossProducts whole(model);
  const MinqueSetup core(whole, minque1_priors(model));
  const analysis::PairRatioTests ratio(core, analysis::total_weights(fam.model));
  const int n = static_cast<int>(kept.size()) - 1;
  std::mt19937_64 rng(seed);
  Rates rates;
  rates.sets = sets;
  for (int s = 0; s < sets; ++s) {
    const auto [y1, y2] = test_support::simulate_pair(d, v1, v2, cov, e, rng);
    analysis::CovarianceSums sums = analysis::make_covariance_sums(fam.model);
    for (int r = 0; r <= n; ++r) {
      const std::vector<float> a = test_support::minque_estimates(setups[static_cast<std::size_t>(r)], y1);
      const std::vector<float> b = test_support::minque_estimates(setups[static_cast<std::size_t>(r)], y2);
      const std::vector<double> Va(a.begin(), a.end()), Vb(b.begin(), b.end());
      const std::vector<double> Cv = test_support::minque_cross_estimates(setups[static_cast<std::size_t>(r)], y1, y2);
      if (r == 0)
        analysis::rescale_cov_estimates(sums, fam.model, fam.rules, Va, Cv, Vb, n);
      else
        analysis::jackknife_accumulate_cov(sums, fam.model, Va, Cv, Vb, n - 1);
    }
    analysis::CovarianceSums with_ratio = sums;
    with_ratio.ratio = ratio.of(y1, y2, core.fit_trait(y1), core.fit_trait(y2));
    const analysis::CovarianceTables jk = analysis::covariance_tables(sums, fam.model, fam.rules, n, 0.0, 0.0);
    const analysis::CovarianceTables rt = analysis::covariance_tables(with_ratio, fam.model, fam.rules, n, 0.0, 0.0);
    auto line = [](const std::vector<analysis::CovarianceLine>& lines, int i) {
      for (const analysis::CovarianceLine& x : lines)
        if (x.index == i) return p_of(x.test);
      return 1.0;
    };
    for (std::size_t k = 0; k < tested.size(); ++k) {
      const int i = tested[k];
      if (i < 0) {
        // Total number -i (1: G+GE), on the jackknife t test in both tables.
        rates.add(k, line(jk.totals, -i), line(jk.total_correlations, -i), line(rt.totals, -i));
        continue;
      }
      const double r_cov = line(rt.covariances, i), r_cor = line(rt.correlations, i);
      // The correlation line prints its covariance's test.
      rates.correlation_differs += r_cov != r_cor;
      rates.add(k, line(jk.covariances, i), line(jk.correlations, i), r_cov);
    }
  }
  return rates;
}

void report(const Rates& r, const std::vector<const char*>& names, const char* what) {
  for (std::size_t i = 0; i < names.size(); ++i)
    std::printf("  %s %s: jackknife Cov p<=0.05 %d, p<=0.01 %d; Cor %d, %d; ratio test %d, %d of %d\n", what, names[i],
                r.jk05[i], r.jk01[i], r.jr05[i], r.jr01[i], r.r05[i], r.r01[i], r.sets);
}

int sets(int fallback) {
  const char* v = std::getenv("VERDANE_COV_SETS");
  return v ? std::atoi(v) : fallback;
}

}  // namespace verdane::test_support
