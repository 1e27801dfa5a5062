// Level and power of the tests of predicted random effects and of the mid-parent heterosis of a
// diallel, over data sets simulated on small designs (dense MINQUE over the records). For each
// design: the rate of p <= 0.05 / 0.01 among the predicted effects of a null factor (all its effects
// 0, the others not), among the effects of a factor with a moderate component whose true value is
// small (|u| < 0.1 sd), and among its large effects (|u| > 1 sd); for the raw diallel also the
// rate of marked Hpm(F1) without dominance, of each cross and of the population line (the mean
// over the crosses). An effect prints (and can be marked) only where its factor's estimate is
// positive; in the heterosis lines' jackknife, as in the diallel programs, a sample whose dominance
// estimate is not positive has pseudo-value 0.
//
// Forms: "jk LUP" the programs' jackknife t (whole-data prediction over the jackknife S.E. of
// its pseudo-values, two-tailed, n - 1 df) of the raw predictions; "jk AUP" the same of the
// AUP-scaled predictions; "model" the model-based test (analysis::PredictionTests): the raw
// prediction over its S.D. given the effect is 0, the other effects random with the whole data's
// estimates, against N(0, 1).
//
// Usage: prediction_level [data sets per design, default 1000] [threads, default 1]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/predicted_effects.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;
using test_support::Matrix;

struct Case {
  std::string name;
  Design d;
  int J = 0;
  double prior = 1;
  std::vector<double> variances;
  int null_factor = 0;    // 0-based
  int true_factor = 1;    // the factor with a moderate component
  bool heterosis = false; // raw diallel: factor 1 is D (crosses with selfs)
  int parents = 0;
};

struct Rates {
  long count = 0, at05 = 0, at01 = 0;
  void add(double p) {
    ++count;
    at05 += p <= 0.05;
    at01 += p <= 0.01;
  }
  std::string text() const {
    char b[64];
    std::snprintf(b, sizeof b, "%5.1f / %4.1f (%ld)", count ? 100.0 * at05 / count : 0.0,
                  count ? 100.0 * at01 / count : 0.0, count);
    return b;
  }
};

// g[f][l] = z_l'Q y of a run.
std::vector<std::vector<double>> raw_predictions(const test_support::RunSetup& s, const std::vector<double>& y) {
  const int n = static_cast<int>(s.kept.size());
  std::vector<double> Qy(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Qy[i] += s.Q[i][j] * y[static_cast<std::size_t>(s.kept[j])];
  std::vector<std::vector<double>> g;
  for (const Matrix& z : s.Zk) {
    std::vector<double> v(static_cast<std::size_t>(test_support::levels(z)), 0.0);
    for (int i = 0; i < n; ++i)
      for (std::size_t l = 0; l < v.size(); ++l) v[l] += z[i][l] * Qy[i];
    g.push_back(v);
  }
  return g;
}

// kept: the samples whose pseudo-value counts as it is (the others count as 0); all if empty.
double jk_p(double whole, const std::vector<double>& samples, const std::vector<bool>& kept = {}) {
  const int n = static_cast<int>(samples.size());
  analysis::PseudoSum s;
  for (int k = 0; k < n; ++k)
    s.add(kept.empty() || kept[static_cast<std::size_t>(k)] ? analysis::pseudo_value(whole, samples[static_cast<std::size_t>(k)], n)
                                                            : 0.0);
  return analysis::t_test(whole, analysis::jackknife_variance(s.sum, s.sumsq, n), n - 1, analysis::Tail::two).p;
}

// The table rows of one design.
std::string run_case(const Case& c, int sets) {
    std::string rows;
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(0.0, 1.0);
    const auto runs = test_support::jackknife_runs(c.d, c.J);
    std::vector<test_support::RunSetup> setups;
    for (const auto& kept : runs) setups.push_back(test_support::minque_setup(c.d, kept, c.prior));
    const ColumnModel model = test_support::column_model(c.d);
    const CrossProducts whole(model);
    std::vector<double> priors(static_cast<std::size_t>(model.components()), c.prior);
    priors.back() = 1.0;
    const MinqueSetup core(whole, priors);
    const analysis::PredictionReference reference(core);
    const int F = static_cast<int>(c.d.Z.size());
    const int n = static_cast<int>(runs.size()) - 1;
    Rates null_r[3], printed_r[3], small_r[3], large_r[3], het_r[3], pop_r[3];
    for (int set = 0; set < sets; ++set) {
      // Effects and data.
      std::vector<std::vector<double>> u(static_cast<std::size_t>(F));
      std::vector<double> y(static_cast<std::size_t>(c.d.N), 10.0);
      for (int f = 0; f < F; ++f) {
        const double sd = std::sqrt(c.variances[f]);
        u[f].resize(static_cast<std::size_t>(test_support::levels(c.d.Z[f])));
        for (double& v : u[f]) v = sd * normal(rng);
        for (int r = 0; r < c.d.N; ++r)
          for (std::size_t l = 0; l < u[f].size(); ++l) y[r] += c.d.Z[f][r][l] * u[f][l];
      }
      for (double& v : y) v += normal(rng);
      std::vector<std::vector<std::vector<double>>> g;
      std::vector<std::vector<float>> t;
      for (const auto& s : setups) {
        g.push_back(raw_predictions(s, y));
        t.push_back(test_support::minque_estimates(s, y));
      }
      auto aup = [&](int run, int f) {
        double q = 0.0;
        for (double v : g[run][f]) q += v * v;
        const double th = t[run][f + 1];
        return q > 0.0 ? std::sqrt(std::max(0.0, th) / q * (static_cast<double>(g[run][f].size()) - 1)) : 0.0;
      };
      std::vector<double> theta;
      for (int i = 1; i <= F + 1; ++i) theta.push_back(t[0][i]);
      const analysis::PredictionTests tests(reference, theta);
      const TraitFit fit = core.fit_trait(y);
      auto tally = [&](int f, Rates* rates, Rates* printed, auto keep) {
        if (theta[f] <= 0.0) {  // "No Significant Effects."
          for (std::size_t l = 0; l < g[0][f].size(); ++l)
            if (keep(l)) for (int k = 0; k < 3; ++k) rates[k].add(1.0);
          return;
        }
        for (std::size_t l = 0; l < g[0][f].size(); ++l) {
          if (!keep(l)) continue;
          std::vector<double> lup, aups;
          for (int r = 1; r <= n; ++r) {
            lup.push_back(g[r][f][l]);
            aups.push_back(aup(r, f) * g[r][f][l]);
          }
          const double p[3] = {jk_p(g[0][f][l], lup), jk_p(aup(0, f) * g[0][f][l], aups),
                               tests.column(fit.predictions, model.first_column(f) + static_cast<int>(l)).p};
          for (int k = 0; k < 3; ++k) {
            rates[k].add(p[k]);
            if (printed) printed[k].add(p[k]);
          }
        }
      };
      tally(c.null_factor, null_r, printed_r, [](std::size_t) { return true; });
      const double sd = std::sqrt(c.variances[c.true_factor]);
      tally(c.true_factor, small_r, nullptr, [&](std::size_t l) { return std::fabs(u[c.true_factor][l]) < 0.1 * sd; });
      tally(c.true_factor, large_r, nullptr, [&](std::size_t l) { return std::fabs(u[c.true_factor][l]) > sd; });
      if (c.heterosis && c.null_factor == 1) {
        // Hpm(F1) of cross i x j (i < j): D_ij - (D_ii + D_jj) / 2, crosses with selfs in order;
        // the population line is its mean over the crosses.
        auto cross = [&](int i, int j) {
          int k = 0;
          for (int a = 0; a < c.parents; ++a)
            for (int b = a; b < c.parents; ++b, ++k)
              if (a == i && b == j) return k;
          return -1;
        };
        const int d0 = model.first_column(1);
        std::vector<bool> kept;  // samples whose dominance estimate is positive
        for (int r = 1; r <= n; ++r) kept.push_back(t[r][2] > 0.0);
        std::vector<std::vector<analysis::ColumnTerm>> combs;
        std::vector<double> whole_lup, whole_aup;
        std::vector<std::vector<double>> lups, aupss;
        for (int i = 0; i < c.parents; ++i)
          for (int j = i + 1; j < c.parents; ++j) {
            const int kij = cross(i, j), kii = cross(i, i), kjj = cross(j, j);
            auto h = [&](int r, double s) { return s * (g[r][1][kij] - (g[r][1][kii] + g[r][1][kjj]) / 2); };
            std::vector<double> lup, aups;
            for (int r = 1; r <= n; ++r) {
              lup.push_back(h(r, 1.0));
              aups.push_back(h(r, aup(r, 1)));
            }
            whole_lup.push_back(h(0, 1.0));
            whole_aup.push_back(h(0, aup(0, 1)));
            lups.push_back(lup);
            aupss.push_back(aups);
            combs.push_back({{d0 + kij, 1.0}, {d0 + kii, -0.5}, {d0 + kjj, -0.5}});
          }
        const std::size_t X = combs.size();
        if (theta[1] <= 0.0) {  // every line 0 and unmarked
          for (int k = 0; k < 3; ++k) {
            for (std::size_t x = 0; x < X; ++x) het_r[k].add(1.0);
            pop_r[k].add(1.0);
          }
        } else {
          for (std::size_t x = 0; x < X; ++x) {
            het_r[0].add(jk_p(whole_lup[x], lups[x], kept));
            het_r[1].add(jk_p(whole_aup[x], aupss[x], kept));
            het_r[2].add(tests.combination(fit.predictions, combs[x], combs[x]).p);
          }
          auto mean = [&](const std::vector<double>& v) {
            double m = 0.0;
            for (double e : v) m += e;
            return m / static_cast<double>(v.size());
          };
          std::vector<double> lup, aups;
          for (int r = 0; r < n; ++r) {
            double a = 0.0, b = 0.0;
            for (std::size_t x = 0; x < X; ++x) {
              a += lups[x][static_cast<std::size_t>(r)];
              b += aupss[x][static_cast<std::size_t>(r)];
            }
            lup.push_back(a / static_cast<double>(X));
            aups.push_back(b / static_cast<double>(X));
          }
          std::vector<analysis::ColumnTerm> comb;
          for (const auto& cx : combs)
            for (const auto& [k, coef] : cx) comb.push_back({k, coef / static_cast<double>(X)});
          pop_r[0].add(jk_p(mean(whole_lup), lup, kept));
          pop_r[1].add(jk_p(mean(whole_aup), aups, kept));
          pop_r[2].add(tests.combination(fit.predictions, comb, comb).p);
        }
      }
    }
    const char* forms[3] = {"jk LUP", "jk AUP", "model"};
    for (int k = 0; k < 3; ++k) {
      char line[512];
      std::snprintf(line, sizeof line, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", c.name.c_str(), forms[k],
                    null_r[k].text().c_str(), printed_r[k].text().c_str(), small_r[k].text().c_str(),
                    large_r[k].text().c_str(), het_r[k].count ? het_r[k].text().c_str() : "",
                    pop_r[k].count ? pop_r[k].text().c_str() : "");
      rows += line;
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  std::vector<Case> cases;
  // Raw diallels (A, D, block; MINQUE(1), delete one block).
  for (auto [p, b] : {std::pair{5, 4}, std::pair{6, 6}}) {
    Case a{"diallel raw " + std::to_string(p) + "x" + std::to_string(b) + " A=0 D=0.5", test_support::raw_diallel(p, b),
           0, 1, {0.0, 0.5, 1.0}, 0, 1, true, p};
    cases.push_back(a);
    Case c{"diallel raw " + std::to_string(p) + "x" + std::to_string(b) + " D=0 A=0.5", test_support::raw_diallel(p, b),
           0, 1, {0.5, 0.0, 1.0}, 1, 0, true, p};
    cases.push_back(c);
    Case s{"seed-type raw (MINQUE(0/1)) " + std::to_string(p) + "x" + std::to_string(b) + " D=0 A=0.5",
           test_support::raw_diallel(p, b), 0, 0, {0.5, 0.0, 1.0}, 1, 0, false, p};
    cases.push_back(s);
  }
  // Cell diallel of 8 parents in 2 environments: A and A x E, groups of 4.
  cases.push_back({"diallel cell 8x2 AE=0 A=1", test_support::cell_diallel(8, 2), 4, 1, {1.0, 0.0}, 1, 0});
  cases.push_back({"diallel cell 8x2 A=0 AE=1", test_support::cell_diallel(8, 2), 4, 1, {0.0, 1.0}, 0, 1});
  // Random trial 8 varieties x 5 locations x 2 reps (G, L, GxL), groups of 10.
  cases.push_back({"trial 8x5x2 G=0 GL=1", test_support::random_trial(8, 5, 2), 10, 1, {0.0, 1.0, 1.0}, 0, 2});
  cases.push_back({"trial 8x5x2 GL=0 G=1", test_support::random_trial(8, 5, 2), 10, 1, {1.0, 1.0, 0.0}, 2, 0});

  std::vector<std::string> rows(cases.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < cases.size();) rows[i] = run_case(cases[i], sets);
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < threads; ++k) pool.emplace_back(work);
  work();
  for (std::thread& th : pool) th.join();
  std::printf("| design | form | null factor | null factor, printed effects | moderate: |u|<0.1sd | moderate: |u|>1sd | Hpm(F1) per cross, no dominance | Hpm(F1) population, no dominance |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const std::string& r : rows) std::fputs(r.c_str(), stdout);
  return 0;
}
