// Level and power of forms of the jackknife test of a variance component, over data sets
// simulated with a dense MINQUE on small designs of each jackknife family. Prints one table row per
// design and component: the rates of p <= 0.05 and p <= 0.01 of each form, and the mean jackknife
// variance over the variance of the whole-data estimate across the data sets.
//
// Besides the jackknife forms, model-based forms of the test of component i = 0: under H0 the
// estimate is a quadratic form y'A y of normal data with the covariance V0 of the other components'
// estimates (negative variances as 0), a mix of chi-squares whose weights are the eigenvalues of
// L'A L (V0 = L L'), all formed densely over the records here. "model": the estimate against that
// mix; "model normal": the estimate over its null S.E. against N(0, 1); "model ratio": the part of
// the estimate on the positive weights over the part on the negative ones against the ratio of
// the two mixes; "ratio (core)": the same ratio test as the programs' own routine computes it in
// the space of the design's columns (analysis::null_ratio_test).
//
// Usage: significance_level [data sets per design, default 2000] [family] [seed of the first design, default 1]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/dense.h"
#include "mixedmodel/tails.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;

struct Case {
  std::string family;
  std::string design;
  Design d;
  int J = 0;         // 0: over blocks, else groups of J records
  double prior = 1;  // MINQUE prior weight of the random factors
  std::vector<double> variances;
  std::vector<int> tested;  // 1-based components
  std::vector<std::string> names;
};

// The forms: numerator (pseudo-value mean or whole-data estimate) over the square root of the
// jackknife variance times a factor; t with n - 1 degrees of freedom, one-tailed. "est/J" is the
// programs' own test, analysis::jackknife_test.
struct Form {
  const char* name;
  bool whole;
  int scale;  // 0: J, 1: J (n - 2) / (2 (n - 1)), 2: J / 2
};
const Form kForms[] = {{"mean/J", false, 0}, {"est/J", true, 0}, {"mean/cJ", false, 1}, {"est/cJ", true, 1},
                       {"est/halfJ", true, 2}};
constexpr std::size_t kProgramForm = 1;

// The model-based null reference of component i (1-based) of a whole-data set-up: under
// H0 (component i = 0) the estimate is y'A y with A = Q (sum_f c_f V_f + c_e I) Q, c the i-th row of
// the inverse MINQUE matrix, and y normal with covariance V0 = sum_{f != i} theta_f V_f + theta_e I
// (the other components' estimates, negative ones taken as 0). The weights of its chi-square mix
// are the eigenvalues of L' A L, V0 = L L'.
struct NullReference {
  std::vector<DenseMatrix> V;  // Z_f Z_f' per random factor
  DenseMatrix A;
};

DenseMatrix dense_of(const test_support::Matrix& m) {
  DenseMatrix d(static_cast<int>(m.size()), m.empty() ? 0 : static_cast<int>(m[0].size()));
  for (int i = 0; i < d.rows; ++i)
    for (int j = 0; j < d.cols; ++j) d(i, j) = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return d;
}

NullReference null_reference(const test_support::RunSetup& s, int i) {
  NullReference r;
  const int N = static_cast<int>(s.Q.size());
  const int F = static_cast<int>(s.Zk.size());
  DenseMatrix B(N, N);
  for (int f = 0; f < F; ++f) {
    const DenseMatrix z = dense_of(s.Zk[static_cast<std::size_t>(f)]);
    DenseMatrix v(N, N);
    multiply(z, false, z, true, v);
    const double c = s.Sinv[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(f)];
    for (std::size_t k = 0; k < v.data.size(); ++k) B.data[k] += c * v.data[k];
    r.V.push_back(std::move(v));
  }
  for (int k = 0; k < N; ++k) B(k, k) += s.Sinv[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(F)];
  const DenseMatrix Q = dense_of(s.Q);
  DenseMatrix QB(N, N);
  multiply(Q, false, B, false, QB);
  r.A = DenseMatrix(N, N);
  multiply(QB, false, Q, false, r.A);
  r.A.symmetrize();
  return r;
}

// The null weights, and the parts of the estimate on the positive and on the negative weights.
struct NullSplit {
  std::vector<double> lambda;
  double positive = 0.0, negative = 0.0;
};

NullSplit null_weights(const NullReference& r, const std::vector<float>& theta, int i, const std::vector<double>& y) {
  const int N = r.A.rows;
  const int F = static_cast<int>(r.V.size());
  DenseMatrix L(N, N);
  for (int f = 0; f < F; ++f) {
    if (f == i - 1) continue;
    const double t = std::max(0.0f, theta[static_cast<std::size_t>(f) + 1]);
    for (std::size_t k = 0; k < L.data.size(); ++k) L.data[k] += t * r.V[static_cast<std::size_t>(f)].data[k];
  }
  const double te = std::max(1e-6f, theta[static_cast<std::size_t>(F) + 1]);
  for (int k = 0; k < N; ++k) L(k, k) += te;
  cholesky_lower(L);
  DenseMatrix AL(N, N), M(N, N);
  multiply(r.A, false, L, false, AL);
  multiply(L, true, AL, false, M);
  M.symmetrize();
  NullSplit out;
  DenseMatrix E;
  out.lambda = symmetric_eigenvalues(M, &E);
  // u = L^-1 y, its coordinates on the eigenvectors.
  std::vector<double> u(y.begin(), y.end());
  for (int a = 0; a < N; ++a) {
    for (int k = 0; k < a; ++k) u[static_cast<std::size_t>(a)] -= L(a, k) * u[static_cast<std::size_t>(k)];
    u[static_cast<std::size_t>(a)] /= L(a, a);
  }
  double largest = 0.0;
  for (double l : out.lambda) largest = std::max(largest, std::fabs(l));
  for (int k = 0; k < N; ++k) {
    const double l = out.lambda[static_cast<std::size_t>(k)];
    if (std::fabs(l) <= 1e-10 * largest) continue;
    double e = 0.0;
    for (int a = 0; a < N; ++a) e += E(a, k) * u[static_cast<std::size_t>(a)];
    (l > 0 ? out.positive : out.negative) += std::fabs(l) * e * e;
  }
  return out;
}

double p_of(double t, int df) {
  if (!std::isfinite(t)) return 1.0;
  if (t == 0.0) return 0.5;
  return one_tail_t_pvalue(df, t).value;
}

void run_case(const Case& c, int sets, std::uint64_t seed) {
  const auto kept = test_support::jackknife_runs(c.d, c.J);
  std::vector<test_support::RunSetup> setups;
  for (const auto& k : kept) setups.push_back(test_support::minque_setup(c.d, k, c.prior));
  const int n = static_cast<int>(kept.size()) - 1;
  std::mt19937_64 rng(seed);
  const std::size_t T = c.tested.size();
  const std::size_t NF = std::size(kForms);
  std::vector<std::vector<int>> at05(T, std::vector<int>(NF, 0)), at01(T, std::vector<int>(NF, 0));
  std::vector<double> sw(T, 0), sww(T, 0), sJ(T, 0), sm(T, 0), smm(T, 0);
  // The model-based forms: the exact null mix, and the estimate over its null S.E. against N(0, 1).
  constexpr std::size_t NM = 4;
  std::vector<std::vector<int>> m05(T, std::vector<int>(NM, 0)), m01(T, std::vector<int>(NM, 0));
  std::vector<NullReference> refs;
  for (int i : c.tested) refs.push_back(null_reference(setups[0], i));
  // The same ratio test as the programs compute it, on the column-space core.
  const ColumnModel model = test_support::column_model(c.d);
  const CrossProducts whole(model);
  const MinqueSetup core(whole, c.prior == 0.0 ? minque0_priors(model) : minque1_priors(model));
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = test_support::simulate(c.d, c.variances, 1.0, rng);
    std::vector<std::vector<float>> runs;
    for (const auto& s : setups) runs.push_back(test_support::minque_estimates(s, y));
    const TraitFit core_fit = core.fit_trait(y);
    for (std::size_t i = 0; i < T; ++i) {
      const std::size_t comp = static_cast<std::size_t>(c.tested[i]);
      const double w = runs[0][comp];
      analysis::PseudoSum sums;
      for (int r = 1; r <= n; ++r) sums.add(analysis::pseudo_value(w, runs[static_cast<std::size_t>(r)][comp], n));
      const double s1 = sums.sum, s2 = sums.sumsq;
      const double mean = s1 / n;
      const double J = (s2 - mean * s1) / (static_cast<double>(n) * (n - 1));
      sw[i] += w;
      sww[i] += w * w;
      sJ[i] += J;
      sm[i] += mean;
      smm[i] += mean * mean;
      for (std::size_t f = 0; f < NF; ++f) {
        const double factor = kForms[f].scale == 0 ? 1.0 : kForms[f].scale == 1 ? (n - 2.0) / (2.0 * (n - 1.0)) : 0.5;
        const double num = kForms[f].whole ? w : mean;
        double p = J > 0 ? p_of(num / std::sqrt(factor * J), n - 1) : 1.0;
        if (f == kProgramForm) {
          const analysis::TTest test = analysis::jackknife_test(w, sums, n, analysis::Tail::one);
          p = test.testable ? test.p : 1.0;
        }
        at05[i][f] += p <= 0.05;
        at01[i][f] += p <= 0.01;
      }
      const NullSplit split = null_weights(refs[i], runs[0], c.tested[i], y);
      const std::vector<double>& lambda = split.lambda;
      const std::vector<double> ones(lambda.size(), 1.0);
      double var = 0.0;
      for (double l : lambda) var += 2.0 * l * l;
      // The ratio of the positive to the negative part against the ratio of the two mixes.
      const double f = split.negative > 0 ? split.positive / split.negative : 1e300;
      std::vector<double> ratio_weights;
      for (double l : lambda) ratio_weights.push_back(l > 0 ? l : f * l);
      const double pm[NM] = {analysis::chi_square_mix_upper_tail(lambda, ones, w),
                             var > 0 ? 0.5 * std::erfc(w / std::sqrt(2.0 * var)) : 1.0,
                             analysis::chi_square_mix_upper_tail(ratio_weights, ones, 0.0),
                             analysis::null_ratio_test(core, y, core_fit.estimates, c.tested[i] - 1).p};
      if (k == 0 && std::fabs(split.positive - split.negative - w) > 1e-3 * (1 + std::fabs(w)))
        std::printf("check: %g vs %g\n", split.positive - split.negative, w);
      for (std::size_t f = 0; f < NM; ++f) {
        m05[i][f] += pm[f] <= 0.05;
        m01[i][f] += pm[f] <= 0.01;
      }
    }
  }
  for (std::size_t i = 0; i < T; ++i) {
    const double vw = sww[i] / sets - (sw[i] / sets) * (sw[i] / sets);
    const double vm = smm[i] / sets - (sm[i] / sets) * (sm[i] / sets);
    // The kind of row: a null component with every tested component null, a null component
    // beside a non-null one, or a true component.
    const double own = c.variances[static_cast<std::size_t>(c.tested[i]) - 1];
    bool others = false;
    for (int j : c.tested) others = others || c.variances[static_cast<std::size_t>(j) - 1] != 0.0;
    const char* kind = own != 0.0 ? "true" : others ? "null beside true" : "all null";
    std::printf("| %s | %s | n=%d | %s=%g | %s |", c.family.c_str(), c.design.c_str(), n, c.names[i].c_str(), own, kind);
    for (std::size_t f = 0; f < NF; ++f)
      std::printf(" %.1f / %.1f |", 100.0 * at05[i][f] / sets, 100.0 * at01[i][f] / sets);
    for (std::size_t f = 0; f < NM; ++f)
      std::printf(" %.1f / %.1f |", 100.0 * m05[i][f] / sets, 100.0 * m01[i][f] / sets);
    std::printf(" %.2f | %.2f |\n", (sJ[i] / sets) / vw, (sJ[i] / sets) / vm);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  set_blas_threads(1);
  const int sets = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string only = argc > 2 ? argv[2] : "";
  std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  using test_support::cell_diallel;
  using test_support::random_trial;
  using test_support::raw_diallel;
  std::vector<Case> cases;
  // Raw records, jackknife over blocks: seed programs use MINQUE(0/1), diallel programs MINQUE(1).
  for (const auto& [family, prior] : {std::pair<std::string, double>{"seed raw", 0.0}, {"diallel raw", 1.0}}) {
    for (const auto& [p, b] : {std::pair{5, 4}, std::pair{6, 6}, std::pair{6, 10}}) {
      const std::string name = std::to_string(p) + " parents, " + std::to_string(b) + " blocks";
      for (const auto& v : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0.5, 1}, std::vector<double>{0.5, 0, 1},
                            std::vector<double>{0.5, 0.5, 1}})
        cases.push_back({family, name, raw_diallel(p, b), 0, prior, v, {1, 2}, {"A", "D"}});
    }
  }
  // Cell means, jackknife over groups of cells.
  for (const auto& family : {std::string("seed cell"), std::string("diallel cell")}) {
    for (const auto& [p, E, J] : {std::tuple{8, 1, 2}, std::tuple{10, 1, 3}, std::tuple{8, 2, 4}, std::tuple{6, 3, 3}}) {
      const std::string name =
          std::to_string(p) + " parents, " + std::to_string(E) + " env, groups of " + std::to_string(J);
      if (E == 1) {
        for (double a : {0.0, 1.0}) cases.push_back({family, name, cell_diallel(p, E), J, 1.0, {a}, {1}, {"A"}});
      } else {
        for (const auto& v : {std::vector<double>{0, 0}, std::vector<double>{1, 0}, std::vector<double>{0, 1},
                              std::vector<double>{1, 1}})
          cases.push_back({family, name, cell_diallel(p, E), J, 1.0, v, {1, 2}, {"A", "AE"}});
      }
    }
  }
  // Random trial, jackknife over groups of records.
  for (const auto& [v, l, r, J] : {std::tuple{8, 5, 2, 10}, std::tuple{6, 4, 3, 6}, std::tuple{10, 6, 2, 12}}) {
    const std::string name = std::to_string(v) + " varieties, " + std::to_string(l) + " locations, " +
                             std::to_string(r) + " reps, groups of " + std::to_string(J);
    for (const auto& var : {std::vector<double>{0, 1, 0}, std::vector<double>{1, 1, 0}, std::vector<double>{0, 1, 1},
                            std::vector<double>{1, 1, 1}})
      cases.push_back({"trial random", name, random_trial(v, l, r), J, 1.0, var, {1, 3}, {"G", "GL"}});
  }
  // Unbalanced designs: about one record or cell in six missing.
  using test_support::missing_records;
  for (const auto& v : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0.5, 1}, std::vector<double>{0.5, 0, 1}})
    cases.push_back({"unbalanced", "raw, 6 parents, 6 blocks, 1 in 6 missing, MINQUE(0/1)",
                     missing_records(raw_diallel(6, 6), 6), 0, 0.0, v, {1, 2}, {"A", "D"}});
  for (const auto& v : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0.5, 1}, std::vector<double>{0.5, 0, 1}})
    cases.push_back({"unbalanced", "raw, 6 parents, 6 blocks, 1 in 6 missing, MINQUE(1)",
                     missing_records(raw_diallel(6, 6), 6), 0, 1.0, v, {1, 2}, {"A", "D"}});
  for (const auto& v : {std::vector<double>{0, 0}, std::vector<double>{1, 0}, std::vector<double>{0, 1}})
    cases.push_back({"unbalanced", "cell, 8 parents, 2 env, 1 in 6 missing, groups of 4",
                     missing_records(cell_diallel(8, 2), 6), 4, 1.0, v, {1, 2}, {"A", "AE"}});
  for (const auto& var : {std::vector<double>{0, 1, 0}, std::vector<double>{1, 1, 0}, std::vector<double>{0, 1, 1}})
    cases.push_back({"unbalanced", "trial, 8 varieties, 5 locations, 2 reps, 1 in 6 missing, groups of 10",
                     missing_records(random_trial(8, 5, 2), 6), 10, 1.0, var, {1, 3}, {"G", "GL"}});
  // The random-genotype treatment trial over years and locations, jackknife over groups of records:
  // 5 varieties x 3 years x 4 locations x 2 treatments x 2 blocks within year and location; G 1, T 0.5,
  // Y 0.5, L 4, GL 0.1, block 0.5, the others 0.
  cases.push_back({"treatment years", "5 varieties, 3 years, 4 locations, 2 treatments, 2 blocks, groups of 40",
                   test_support::treatment_year_trial(5, 3, 4, 2, 2), 40, 1.0,
                   {1, 0.5, 0, 0.5, 4, 0, 0, 0.1, 0, 0, 0, 0, 0, 0, 0.5},
                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                   {"G", "T", "GT", "Y", "L", "YL", "GY", "GL", "TY", "TL", "GYL", "TYL", "GTY", "GTL", "Block"}});
  // Raw records of a full diallel over random environments, jackknife over blocks, MINQUE(1): the
  // environment's line (one degree of freedom) at its level.
  cases.push_back({"diallel random env", "4 parents, 2 env, 3 blocks", test_support::random_environment_diallel(4, 2, 3),
                   0, 1.0, {1, 0.5, 0, 0.5}, {3}, {"Env"}});
  std::printf("| family | design | samples | component | kind | ");
  for (const auto& f : kForms) std::printf("%s 0.05 / 0.01 | ", f.name);
  std::printf("model 0.05 / 0.01 | model normal 0.05 / 0.01 | model ratio 0.05 / 0.01 | ratio (core) 0.05 / 0.01 | ");
  std::printf("E J / Var est | E J / Var mean |\n");
  for (const Case& c : cases)
    if (only.empty() || c.family == only) run_case(c, sets, seed++);
  return 0;
}
