// Level and power of the covariance tests over more designs than tests/significance runs, and the
// covariance ratio test with V0 estimated against V0 known (the rows of covariance.md). Run
// `bench-bin/significance_covariance [designs|known-v0|treatment|treatment-years]` (the first two without an
// argument); VERDANE_COV_SETS sets the number of data sets.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyses/significance/covariance_ratio.h"
#include "mixedmodel/tails.h"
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

// ---- A model of the printed statistic on balanced designs: each stratum's sums of squares and
// products of the two traits drawn as Wishart from the design's expected mean squares and
// products, the estimates, V0, weights and parts formed as the core forms them on the records
// (test_support::strata_pair_test; CovarianceStrata.* checks it against the core), p by the
// library's routines.

using test_support::BalancedDesign;
using test_support::Strata;

// A design by its strata, and the names of its components (the residual last).
struct ModelDesign {
  std::string name;
  Strata strata;
  std::vector<std::string> names;
  std::vector<double> total;  // weights of the G+GE total over the components (residual 0)
};

ModelDesign crossed(const std::string& name, const std::vector<int>& levels,
                    const std::vector<std::pair<std::string, unsigned>>& components, const std::vector<double>& total) {
  BalancedDesign d{name, levels, {}};
  ModelDesign m{name, {}, {}, total};
  for (const auto& [n, bits] : components) {
    d.components.push_back(bits);
    m.names.push_back(n);
  }
  m.names.push_back("E");
  m.strata = test_support::balanced_strata(d);
  return m;
}

// Half diallel of p parents without selfs (Griffing's method 4) in r complete blocks: GCA, SCA,
// block, residual.
ModelDesign diallel4(int p, int r) {
  const double C = p * (p - 1) / 2.0;
  ModelDesign m{"diallel " + std::to_string(p) + " parents x " + std::to_string(r) + " blocks", {}, {"GCA", "SCA", "Block", "E"},
                {1.0, 1.0, 0.0, 0.0}};
  m.strata.df = {p - 1.0, p * (p - 3) / 2.0, r - 1.0, (C - 1.0) * (r - 1.0)};
  m.strata.K = {{r * (p - 2.0), double(r), 0.0, 1.0}, {0.0, double(r), 0.0, 1.0}, {0.0, 0.0, C, 1.0}, {0.0, 0.0, 0.0, 1.0}};
  return m;
}

// Two-tailed p of the ratio P / N against the mix of the true null: exact.
double exact_p(const test_support::StrataPairTest& t) {
  if (!(t.positive > 0.0) || !(t.negative > 0.0)) return 1.0;
  std::vector<double> w = t.weight, minus(w.size());
  const double f = t.positive / t.negative;
  for (double& v : w)
    if (v < 0.0) v *= f;
  for (std::size_t k = 0; k < w.size(); ++k) minus[k] = -w[k];
  return std::clamp(2.0 * std::min(chi_square_mix_upper_tail(w, t.count, 0.0), chi_square_mix_upper_tail(minus, t.count, 0.0)),
                    0.0, 1.0);
}

// The synthesized ratio of the two parts: each part (P, N) taken as a scaled chi-square whose
// Satterthwaite degrees of freedom come from its strata's observed parts, (sum o)^2 / sum o^2 / n,
// o the statistic's part on a stratum and n its count (with `kept`, the count that the estimated
// variances' mix leaves it: n (1 - 1 / n) for a stratum of one weight); p = twice the smaller tail
// of F(d_P, d_N) at P / N. On the model each weight is one stratum.
std::optional<double> synthesized_p(const test_support::StrataPairTest& t, bool kept) {
  if (!(t.positive > 0.0) || !(t.negative > 0.0)) return std::nullopt;
  double degrees[2] = {0.0, 0.0};
  for (int side = 0; side < 2; ++side) {
    double sum = 0.0, squares = 0.0;
    for (std::size_t k = 0; k < t.weight.size(); ++k) {
      if ((t.weight[k] > 0.0) != (side == 0)) continue;
      const double n = kept ? t.count[k] * std::max(0.5, 1.0 - 1.0 / t.count[k]) : t.count[k];
      sum += t.observed[k];
      squares += t.observed[k] * t.observed[k] / n;
    }
    if (!(squares > 0.0)) return std::nullopt;
    degrees[side] = sum * sum / squares;
    if (!(degrees[side] >= analysis::estimated_variances_least_degrees)) return std::nullopt;
  }
  const double f = t.positive / t.negative, d1 = degrees[0], d2 = degrees[1];
  const double upper = regularized_beta(d2 / (d2 + d1 * f), 0.5 * d2, 0.5 * d1);
  const double lower = regularized_beta(d1 * f / (d2 + d1 * f), 0.5 * d1, 0.5 * d2);
  return std::clamp(2.0 * std::min(upper, lower), 0.0, 1.0);
}

// The rules measured: the mix of estimated variances alone (estimated_variances_p without the parts:
// the reports' reference until the strata's correlations were added), the synthesized ratio
// (Satterthwaite degrees of freedom from the observed parts) with the strata's counts and with the
// counts that the estimated variances leave, the more conservative of the mix and each, the
// conditional null of the strata's correlations alone (stratum_correlations_p), the reports'
// reference now (estimated_variances_p with the parts: the larger of the mix and the conditional
// null), and the exact null.
constexpr int rules = 8;
const char* const rule_names[rules] = {"old", "synth", "synth-kept", "max(old,synth)", "max(old,kept)",
                                       "strata", "new", "exact"};

std::array<double, rules> rule_ps(const test_support::StrataPairTest& t, const test_support::StrataPairTest& exact, int m) {
  std::array<double, rules> p;
  const std::optional<double> old = analysis::estimated_variances_p(t.weight, t.count, t.positive, t.negative, m);
  const std::optional<double> strata =
      analysis::stratum_correlations_p(t.weight, t.count, t.observed, t.positive, t.negative, m);
  const std::optional<double> now =
      analysis::estimated_variances_p(t.weight, t.count, t.positive, t.negative, m, t.observed);
  const std::optional<double> s = synthesized_p(t, false);
  const std::optional<double> k = synthesized_p(t, true);
  p[0] = old.value_or(1.0);
  p[1] = s.value_or(1.0);
  p[2] = k.value_or(1.0);
  p[3] = old && s ? std::max(*old, *s) : 1.0;
  p[4] = old && k ? std::max(*old, *k) : 1.0;
  p[5] = old && strata ? *strata : p[0];
  p[6] = now.value_or(1.0);
  p[7] = exact_p(exact);
  return p;
}

struct LineCount {
  std::array<int, rules> r05{}, r01{};
  int untestable = 0;
};

// The lines of a design: each component, the G+GE total and the phenotypic total (weights over the
// components).
std::vector<std::vector<double>> model_lines(const ModelDesign& d) {
  const int m = static_cast<int>(d.strata.df.size());
  std::vector<std::vector<double>> lines;
  for (int c = 0; c < m; ++c) {
    std::vector<double> w(static_cast<std::size_t>(m), 0.0);
    w[static_cast<std::size_t>(c)] = 1.0;
    lines.push_back(w);
  }
  lines.push_back(d.total);
  std::vector<double> phen = d.total;
  for (std::size_t c = 0; c < phen.size(); ++c)
    if (phen[c] == 0.0) phen[c] = 1.0;
  lines.push_back(phen);
  return lines;
}

// `draws` draws of one setting (variances v1 = v2 = v, covariances cov, residual last), the lines
// `which` (model_lines).
std::vector<LineCount> model_rates(const ModelDesign& d, const std::vector<double>& v, const std::vector<double>& cov,
                                   int draws, std::uint64_t seed, const std::vector<int>& which) {
  const int m = static_cast<int>(d.strata.df.size());
  const std::vector<std::vector<double>> lines = model_lines(d);
  std::vector<LineCount> out(lines.size());
  const int threads = std::max(1, std::atoi(std::getenv("VERDANE_BENCH_THREADS") ? std::getenv("VERDANE_BENCH_THREADS") : "3"));
  std::vector<std::vector<LineCount>> part(static_cast<std::size_t>(threads), out);
  std::vector<std::thread> pool;
  for (int th = 0; th < threads; ++th)
    pool.emplace_back([&, th] {
      std::mt19937_64 rng(seed * 1000 + static_cast<std::uint64_t>(th));
      for (int i = th; i < draws; i += threads) {
        const auto W = test_support::draw_products(d.strata, v, v, cov, rng);
        const std::vector<double> a = test_support::anova_estimates(d.strata, W, 0);
        const std::vector<double> c = test_support::anova_estimates(d.strata, W, 1);
        const std::vector<double> b = test_support::anova_estimates(d.strata, W, 2);
        for (int line : which) {
          const std::size_t l = static_cast<std::size_t>(line);
          // The line's null: its covariances 0 in V0 (for the phenotypic total every one).
          std::vector<double> truth = cov;
          for (int k = 0; k < m; ++k)
            if (lines[l][static_cast<std::size_t>(k)] != 0.0) truth[static_cast<std::size_t>(k)] = 0.0;
          const auto t = test_support::strata_pair_test(d.strata, W, a, b, c, lines[l]);
          LineCount& lc = part[static_cast<std::size_t>(th)][l];
          if (!t.ok) {
            ++lc.untestable;
            continue;
          }
          const auto exact = test_support::strata_pair_test(d.strata, W, v, v, truth, lines[l]);
          const auto p = rule_ps(t, exact, m);
          for (int r = 0; r < rules; ++r) {
            lc.r05[static_cast<std::size_t>(r)] += p[static_cast<std::size_t>(r)] <= 0.05;
            lc.r01[static_cast<std::size_t>(r)] += p[static_cast<std::size_t>(r)] <= 0.01;
          }
        }
      }
    });
  for (std::thread& t : pool) t.join();
  for (const auto& p : part)
    for (std::size_t l = 0; l < out.size(); ++l) {
      for (int r = 0; r < rules; ++r) {
        out[l].r05[static_cast<std::size_t>(r)] += p[l].r05[static_cast<std::size_t>(r)];
        out[l].r01[static_cast<std::size_t>(r)] += p[l].r01[static_cast<std::size_t>(r)];
      }
      out[l].untestable += p[l].untestable;
    }
  return out;
}

void print_rates(const ModelDesign& d, const char* setting, const std::vector<LineCount>& rates, int draws,
                 const std::vector<int>& only = {}) {
  for (std::size_t l = 0; l < rates.size(); ++l) {
    if (!only.empty() && std::find(only.begin(), only.end(), static_cast<int>(l)) == only.end()) continue;
    const std::string line = l < d.names.size() ? "Cov " + d.names[l] : l == d.names.size() ? "Cov 1" : "Cov 2";
    std::printf("%s | %s | %s |", d.name.c_str(), setting, line.c_str());
    if (rates[l].untestable == draws) {
      std::printf(" not testable\n");
      continue;
    }
    for (int r = 0; r < rules; ++r)
      std::printf(" %.2f / %.2f |", 100.0 * rates[l].r05[static_cast<std::size_t>(r)] / draws,
                  100.0 * rates[l].r01[static_cast<std::size_t>(r)] / draws);
    std::printf(" %d\n", rates[l].untestable);
    std::fflush(stdout);
  }
}

std::vector<ModelDesign> model_designs() {
  // Factor bits: G 1, T 2, L 4, B 8 (blocks within locations).
  const std::vector<std::pair<std::string, unsigned>> treat = {{"G", 1}, {"T", 2}, {"GT", 3}, {"L", 4}, {"GL", 5},
                                                               {"TL", 6}, {"GTL", 7}, {"Block", 12}};
  const std::vector<double> treat_total = {1, 1, 1, 1, 1, 1, 1, 0, 0};
  // Random trial: G 1, L 2, B 4 (replications within locations).
  const std::vector<std::pair<std::string, unsigned>> trial = {{"G", 1}, {"L", 2}, {"GL", 3}, {"Block", 6}};
  const std::vector<double> trial_total = {1, 0, 1, 0, 0};
  // Over years: G 1, T 2, Y 4, L 8, B 16.
  const std::vector<std::pair<std::string, unsigned>> years = {
      {"G", 1},   {"T", 2},   {"GT", 3},   {"Y", 4},    {"L", 8},    {"YL", 12},  {"GY", 5},        {"GL", 9},
      {"TY", 6},  {"TL", 10}, {"GYL", 13}, {"TYL", 14}, {"GTY", 7},  {"GTL", 11}, {"Block", 28}};
  std::vector<double> years_total(16, 1.0);
  years_total[14] = 0.0;
  years_total[15] = 0.0;
  return {crossed("TreatR 5x4x3x2", {5, 3, 4, 2}, treat, treat_total),
          crossed("TreatR 8x2x3x2", {8, 3, 2, 2}, treat, treat_total),
          crossed("TreatR 3x6x2x3", {3, 2, 6, 3}, treat, treat_total),
          crossed("trial 8x5x2", {8, 5, 2}, trial, trial_total),
          crossed("trial 3x3x2", {3, 3, 2}, trial, trial_total),
          crossed("trial 4x8x3", {4, 8, 3}, trial, trial_total),
          crossed("TreatR years 5x3x4x2x2", {5, 2, 3, 4, 2}, years, years_total),
          crossed("TreatR years 4x2x5x3x3", {4, 3, 2, 5, 3}, years, years_total),
          diallel4(6, 3),
          diallel4(8, 2),
          diallel4(5, 4)};
}

// The variance settings of a design of m components (residual last, 1): all 1; blocks and
// locations (the components without G) large; the genetic ones large; all 0 but the residual;
// and correlations 0.5 / 0.8 of every component beside.
struct Setting {
  std::string name;
  std::vector<double> v, cov;
};
std::vector<Setting> settings(const ModelDesign& d) {
  const std::size_t m = d.strata.df.size();
  std::vector<Setting> out;
  auto genetic = [&](std::size_t c) { return d.names[c].find('G') != std::string::npos || d.names[c] == "SCA"; };
  Setting all{"all 1", std::vector<double>(m, 1.0), std::vector<double>(m, 0.0)};
  out.push_back(all);
  Setting env{"environment 6, genetic 0.3", std::vector<double>(m, 1.0), std::vector<double>(m, 0.0)};
  for (std::size_t c = 0; c + 1 < m; ++c) env.v[c] = genetic(c) ? 0.3 : 6.0;
  out.push_back(env);
  Setting gen{"genetic 4, environment 0", std::vector<double>(m, 1.0), std::vector<double>(m, 0.0)};
  for (std::size_t c = 0; c + 1 < m; ++c) gen.v[c] = genetic(c) ? 4.0 : 0.0;
  out.push_back(gen);
  Setting none{"residual alone", std::vector<double>(m, 0.0), std::vector<double>(m, 0.0)};
  none.v.back() = 1.0;
  out.push_back(none);
  Setting corr{"all 1, r = 0.5 / 0.8", std::vector<double>(m, 1.0), std::vector<double>(m, 0.5)};
  for (std::size_t c = 0; c + 1 < m; ++c) corr.cov[c] = genetic(c) ? 0.8 : 0.5;
  out.push_back(corr);
  Setting located{"G 1, L (or first environment) 4, block 0.5, others 0.2", std::vector<double>(m, 0.2), std::vector<double>(m, 0.0)};
  located.v.back() = 1.0;
  located.v[0] = 1.0;
  {
    std::size_t l = 0;
    for (std::size_t c = 1; c + 1 < m; ++c)
      if (d.names[c] == "L" || (l == 0 && !genetic(c))) l = c;
    located.v[l] = 4.0;
  }
  for (std::size_t c = 1; c + 1 < m; ++c)
    if (d.names[c] == "Block") located.v[c] = 0.5;
  out.push_back(located);
  Setting mixed{"G 2, first environment 8, r 0.8, others 0.2", std::vector<double>(m, 0.2), std::vector<double>(m, 0.0)};
  mixed.v.back() = 1.0;
  mixed.v[0] = 2.0;
  for (std::size_t c = 1; c + 1 < m; ++c)
    if (!genetic(c)) {
      mixed.v[c] = 8.0;
      break;
    }
  for (std::size_t c = 0; c + 1 < m; ++c) mixed.cov[c] = 0.8 * mixed.v[c];
  mixed.cov.back() = 0.3;
  out.push_back(mixed);
  return out;
}

// The null rates of every line (each line tested where its own covariances are 0, the other
// covariances as set); with VERDANE_COV_POWER = r, the rates where the tested components'
// effects have correlation r in place of 0 (power; the exact column then the oracle at the exact
// level).
void model_rows() {
  const int draws = sets(20000);
  const double power = std::getenv("VERDANE_COV_POWER") ? std::atof(std::getenv("VERDANE_COV_POWER")) : 0.0;
  std::printf("design | setting | line |");
  for (const char* name : rule_names) std::printf(" %s |", name);
  std::printf(" untestable\n");
  std::uint64_t seed = 31;
  // VERDANE_COV_DESIGN / VERDANE_COV_SETTING: only the design of that name and the settings whose name
  // begins so (the seeds stay those of the whole run).
  const char* only_design = std::getenv("VERDANE_COV_DESIGN");
  const char* only_setting = std::getenv("VERDANE_COV_SETTING");
  for (const ModelDesign& d : model_designs()) {
    const bool design_kept = only_design == nullptr || d.name == only_design;
    if (!design_kept) {
      seed += settings(d).size() * model_lines(d).size();
      continue;
    }
    std::printf("# %s: df", d.name.c_str());
    for (double x : d.strata.df) std::printf(" %g", x);
    std::printf("\n");
    for (const Setting& s : settings(d)) {
      // Each line under its own null: the covariances it adds up 0 in the data, the others as set.
      const std::vector<std::vector<double>> lines = model_lines(d);
      if (only_setting != nullptr && s.name.rfind(only_setting, 0) != 0) {
        seed += lines.size();
        continue;
      }
      std::vector<LineCount> rates(lines.size());
      for (std::size_t l = 0; l < lines.size(); ++l) {
        // Skip lines whose stratum holds no variance of either trait (nothing to test beside 0).
        std::vector<double> cov = s.cov;
        for (std::size_t k = 0; k < cov.size(); ++k)
          if (lines[l][k] != 0.0) cov[k] = power * s.v[k];
        rates[l] = model_rates(d, s.v, cov, draws, ++seed, {static_cast<int>(l)})[l];
      }
      print_rates(d, s.name.c_str(), rates, draws);
    }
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
  if (std::strcmp(which, "model") == 0) {
    model_rows();
    return 0;
  }
  if (std::strcmp(which, "known-v0") != 0) more_designs();
  if (std::strcmp(which, "designs") != 0) known_v0();
  return 0;
}
