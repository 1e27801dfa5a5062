// Level and power of the tests of proportions of variance and heritabilities, over data sets
// simulated on small designs of each jackknife family (whole-data and jackknife estimates by a
// dense MINQUE, tests/significance/null_simulation). For every ratio it prints the rate of p <= 0.05
// and p <= 0.01 of
//  - "jackknife": the jackknife t of the ratio as the reports formed it: the whole-data ratio of the
//    shown (non-negative) estimates over the jackknife S.E. of the ratio's pseudo-values (the
//    numerator's pseudo-values over the phenotypic pseudo-value, samples whose phenotypic
//    pseudo-value is not positive left out), one-tailed, n - 1 degrees of freedom, p = 1 when the
//    ratio is not positive;
//  - "sum ratio": the variance-ratio test of the numerator's sum of components
//    (analysis::CombinationRatioTests, on the column-space core).
//
// Usage: significance_sums [data sets per design, default 1000] [family]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/significance/variance_ratio.h"
#include "analyses/common/jackknife.h"
#include "mixedmodel/dense.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;

struct Item {
  std::string name;
  std::vector<double> weights;  // over the factors (the residual never in a numerator)
};

struct Case {
  std::string family;
  std::string design;
  Design d;
  int J = 0;         // 0: over blocks, else groups of J records
  double prior = 1;  // MINQUE prior weight of the random factors
  std::vector<double> variances;
  std::vector<char> in_vp;  // factors that count in the phenotypic variance (not the block)
  std::vector<Item> items;
};

void run_case(const Case& c, int sets, std::uint64_t seed) {
  const auto kept = test_support::jackknife_runs(c.d, c.J);
  std::vector<test_support::RunSetup> setups;
  for (const auto& k : kept) setups.push_back(test_support::minque_setup(c.d, k, c.prior));
  const int n = static_cast<int>(kept.size()) - 1;
  const int F = static_cast<int>(c.d.Z.size());
  const ColumnModel model = test_support::column_model(c.d);
  const CrossProducts whole(model);
  const MinqueSetup core(whole, c.prior == 0.0 ? minque0_priors(model) : minque1_priors(model));
  analysis::CombinationRatioTests tests(core);
  std::vector<int> ids;
  for (const Item& it : c.items) {
    std::vector<double> w = it.weights;
    w.push_back(0.0);
    ids.push_back(tests.add(w));
  }
  const std::size_t I = c.items.size();
  std::vector<int> j05(I, 0), j01(I, 0), r05(I, 0), r01(I, 0);
  std::mt19937_64 rng(seed);
  auto vp_of = [&](const std::vector<float>& t, bool clip) {
    double v = 0.0;
    for (int f = 0; f < F; ++f)
      if (c.in_vp[static_cast<std::size_t>(f)]) v += clip ? std::max(0.0f, t[static_cast<std::size_t>(f) + 1]) : t[static_cast<std::size_t>(f) + 1];
    const double e = t[static_cast<std::size_t>(F) + 1];
    return v + (clip ? std::max(0.0, e) : e);
  };
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = test_support::simulate(c.d, c.variances, 1.0, rng);
    std::vector<std::vector<float>> runs;
    for (const auto& s : setups) runs.push_back(test_support::minque_estimates(s, y));
    const TraitFit fit = core.fit_trait(y);
    const std::vector<float>& w = runs[0];
    const double vp = vp_of(w, true);
    for (std::size_t i = 0; i < I; ++i) {
      const std::vector<double>& wt = c.items[i].weights;
      double num = 0.0;
      for (int f = 0; f < F; ++f) num += wt[static_cast<std::size_t>(f)] * std::max(0.0f, w[static_cast<std::size_t>(f) + 1]);
      const double ratio = vp > 0.0 ? num / vp : 0.0;
      analysis::PseudoSum sum;
      for (int r = 1; r <= n; ++r) {
        const std::vector<float>& s = runs[static_cast<std::size_t>(r)];
        double pn = 0.0, pd = 0.0;
        for (int f = 0; f < F; ++f) {
          const double d = analysis::pseudo_value(w[static_cast<std::size_t>(f) + 1], s[static_cast<std::size_t>(f) + 1], n);
          pn += wt[static_cast<std::size_t>(f)] * d;
          if (c.in_vp[static_cast<std::size_t>(f)]) pd += d;
        }
        pd += analysis::pseudo_value(w[static_cast<std::size_t>(F) + 1], s[static_cast<std::size_t>(F) + 1], n);
        if (pd > 0.0) sum.add(pn / pd);
      }
      const double J = analysis::jackknife_variance(sum.sum, sum.sumsq, n);
      const analysis::TTest t = ratio > 0.0 ? analysis::t_test(ratio, J, n - 1, analysis::Tail::one) : analysis::TTest{};
      const double pj = t.testable ? t.p : 1.0;
      j05[i] += pj <= 0.05;
      j01[i] += pj <= 0.01;
      const analysis::NullRatioTest rt = tests.test(ids[i], y, fit.estimates);
      const double pr = rt.testable ? rt.p : 1.0;
      r05[i] += pr <= 0.05;
      r01[i] += pr <= 0.01;
    }
  }
  for (std::size_t i = 0; i < I; ++i) {
    bool null = true;
    for (int f = 0; f < F; ++f)
      if (c.items[i].weights[static_cast<std::size_t>(f)] != 0.0 && c.variances[static_cast<std::size_t>(f)] != 0.0) null = false;
    std::string vars;
    for (int f = 0; f < F; ++f) vars += (f ? "," : "") + std::to_string(c.variances[static_cast<std::size_t>(f)]).substr(0, 3);
    std::printf("| %s | %s | n=%d | (%s) | %s | %s | %.1f / %.1f | %.1f / %.1f |\n", c.family.c_str(), c.design.c_str(), n,
                vars.c_str(), c.items[i].name.c_str(), null ? "null" : "true", 100.0 * j05[i] / sets,
                100.0 * j01[i] / sets, 100.0 * r05[i] / sets, 100.0 * r01[i] / sets);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  set_blas_threads(1);
  const int sets = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string only = argc > 2 ? argv[2] : "";
  using test_support::cell_diallel;
  using test_support::missing_records;
  using test_support::random_trial;
  using test_support::raw_diallel;
  std::vector<Case> cases;
  const std::vector<Item> raw_items = {{"A/Vp", {1, 0, 0}}, {"D/Vp", {0, 1, 0}}, {"h2 N (A)", {1, 0, 0}},
                                       {"h2 B (A+D)", {1, 1, 0}}};
  // Raw records, jackknife over blocks: seed programs use MINQUE(0/1), diallel programs MINQUE(1).
  // The proportion A/Vp and the heritability N have the same numerator: one line each in the
  // table, the same figures (the reports form them alike).
  for (const auto& [family, prior] : {std::pair<std::string, double>{"seed raw", 0.0}, {"diallel raw", 1.0}})
    for (const auto& [p, b] : {std::pair{5, 4}, std::pair{6, 6}}) {
      const std::string name = std::to_string(p) + " parents, " + std::to_string(b) + " blocks";
      for (const auto& v : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0.5, 1}, std::vector<double>{0.5, 0, 1},
                            std::vector<double>{0.5, 0.5, 1}})
        cases.push_back({family, name, raw_diallel(p, b), 0, prior, v, {1, 1, 0}, raw_items});
    }
  for (const auto& v : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0.5, 1}, std::vector<double>{0.5, 0, 1}})
    cases.push_back({"unbalanced", "raw, 6 parents, 6 blocks, 1 in 6 missing, MINQUE(1)",
                     missing_records(raw_diallel(6, 6), 6), 0, 1.0, v, {1, 1, 0}, raw_items});
  // Cell means, jackknife over groups of cells.
  const std::vector<Item> cell_items = {{"A/Vp = h2 N", {1, 0}}, {"AE/Vp = h2 NE", {0, 1}}, {"(A+AE)/Vp", {1, 1}}};
  for (const auto& family : {std::string("cell (seed and diallel)")})
    for (const auto& [p, E, J] : {std::tuple{8, 2, 4}, std::tuple{6, 3, 3}}) {
      const std::string name =
          std::to_string(p) + " parents, " + std::to_string(E) + " env, groups of " + std::to_string(J);
      for (const auto& v : {std::vector<double>{0, 0}, std::vector<double>{1, 0}, std::vector<double>{0, 1},
                            std::vector<double>{1, 1}})
        cases.push_back({family, name, cell_diallel(p, E), J, 1.0, v, {1, 1}, cell_items});
    }
  // Random trial, jackknife over groups of records.
  const std::vector<Item> trial_items = {{"G/Vp", {1, 0, 0}}, {"GL/Vp", {0, 0, 1}}, {"(G+GL)/Vp", {1, 0, 1}}};
  for (const auto& [v, l, r, J] : {std::tuple{8, 5, 2, 10}, std::tuple{6, 4, 3, 6}}) {
    const std::string name = std::to_string(v) + " varieties, " + std::to_string(l) + " locations, " +
                             std::to_string(r) + " reps, groups of " + std::to_string(J);
    for (const auto& var : {std::vector<double>{0, 1, 0}, std::vector<double>{1, 1, 0}, std::vector<double>{0, 1, 1},
                            std::vector<double>{1, 1, 1}})
      cases.push_back({"trial random", name, random_trial(v, l, r), J, 1.0, var, {1, 1, 1}, trial_items});
  }
  std::printf("| family | design | samples | variances | ratio | H0 | jackknife 0.05 / 0.01 | sum ratio 0.05 / 0.01 |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  std::uint64_t seed = 1;
  for (const Case& c : cases)
    if (only.empty() || c.family == only) run_case(c, sets, seed++);
  return 0;
}
