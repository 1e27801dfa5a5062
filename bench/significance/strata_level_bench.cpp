// Level and power of the variance lines' ratio test on balanced designs, by a model of the printed
// statistic: the strata's sums of squares drawn directly as scaled chi-squares.
//
// On a balanced design the records' space (less the fixed effects) splits into strata s, on each of
// which every Z_j Z_j' is a multiple C_sj of the identity; a stratum has n_s degrees of freedom and
// sum of squares SS_s ~ E_s chi2(n_s), E_s = sum_j C_sj theta_j + theta_e. Every MINQUE estimate is
// theta_c = sum_s a_cs SS_s, a_cs = tr(E_s' A_c E_s) / n_s (A_c the estimate's matrix), and the test of
// c has on stratum s the null weight a_cs xi_s (xi_s the same sum at the other components' estimates,
// negative ones held just above 0 as the programs hold them, c as 0), the count n_s and the observed part |a_cs| SS_s: what the programs'
// routine gets from its spectrum, here handed to the same routine (analysis::variance_ratio_p and its
// two readings). The strata and a_cs are found once per design from a dense MINQUE(1) over the
// records, and the model is checked against the core's test (analysis::NullRatioReference) on
// simulated records: the estimates and every line's p.
//
// Per line: the rate of p <= 0.05 / 0.01 under the plug-in reference (the mix's tail), the synthesized
// F alone, the larger of the two (the programs' earlier reading), the larger of the plug-in and the
// modified large-sample bound (the programs' reading now; the bound is read at 0.05 and 0.01 by its
// sign, checked against the programs' p on the first draws of every line), and an oracle: the
// statistic P / N referred to its null mix at the true variances (the exact level; under an
// alternative its power at the exact level).
//
// Usage: significance_strata [draws per setting, default 20000] [threads, default 3] [only the designs
// named, separated by commas, e.g. "years 6x4x3x2x2,env diallel 7x4x2"]
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyses/significance/variance_ratio.h"
#include "mixedmodel/dense.h"
#include "mixedmodel/tails.h"
#include "tests/significance/null_simulation.h"

namespace {

using namespace verdane;
using test_support::Design;

struct Strata {
  bool ok = false;
  std::vector<double> n;                // degrees of freedom per stratum
  std::vector<std::vector<double>> C;   // [s][j], factors then the residual (1)
  std::vector<std::vector<double>> a;   // [c][s], c over the factors and the residual
  std::vector<DenseMatrix> basis;       // per stratum: its orthonormal columns
  double worst_commute = 0.0;
};

DenseMatrix dense_of(const test_support::Matrix& m) {
  DenseMatrix d(static_cast<int>(m.size()), m.empty() ? 0 : static_cast<int>(m[0].size()));
  for (int i = 0; i < d.rows; ++i)
    for (int j = 0; j < d.cols; ++j) d(i, j) = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return d;
}

double trace_on(const DenseMatrix& E, const DenseMatrix& V) {
  DenseMatrix VE(V.rows, E.cols);
  multiply(V, false, E, false, VE);
  double t = 0.0;
  for (std::size_t k = 0; k < VE.data.size(); ++k) t += VE.data[k] * E.data[k];
  return t;
}

Strata strata_of(const Design& d) {
  Strata st;
  const int N = d.N, F = static_cast<int>(d.Z.size());
  std::vector<int> all(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) all[static_cast<std::size_t>(i)] = i;
  const test_support::RunSetup s = test_support::minque_setup(d, all, 1.0);
  std::vector<DenseMatrix> V;
  for (const auto& z : d.Z) {
    const DenseMatrix zd = dense_of(z);
    DenseMatrix v(N, N);
    multiply(zd, false, zd, true, v);
    V.push_back(std::move(v));
  }
  // The projector off the fixed effects, and a generic combination of the structures on it.
  int levels = 0;
  for (int f : d.fixed) levels = std::max(levels, f + 1);
  DenseMatrix X(N, levels);
  for (int i = 0; i < N; ++i) X(i, d.fixed[static_cast<std::size_t>(i)]) = 1.0;
  std::vector<double> size(static_cast<std::size_t>(levels), 0.0);
  for (int f : d.fixed) size[static_cast<std::size_t>(f)] += 1.0;
  DenseMatrix P(N, N);
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < N; ++k)
      P(i, k) = (i == k) - (d.fixed[static_cast<std::size_t>(i)] == d.fixed[static_cast<std::size_t>(k)]
                                ? 1.0 / size[static_cast<std::size_t>(d.fixed[static_cast<std::size_t>(i)])]
                                : 0.0);
  DenseMatrix B(N, N);
  for (int j = 0; j < F; ++j) {
    const double r = 1.0 + 0.7131 * std::sqrt(2.0 + 3.1 * j) + 0.291 * j * j;
    for (std::size_t k = 0; k < B.data.size(); ++k) B.data[k] += r * V[static_cast<std::size_t>(j)].data[k];
  }
  for (int i = 0; i < N; ++i) B(i, i) += 0.377;
  DenseMatrix PB(N, N), M(N, N);
  multiply(P, false, B, false, PB);
  multiply(PB, false, P, false, M);
  M.symmetrize();
  DenseMatrix E;
  const std::vector<double> lambda = symmetric_eigenvalues(M, &E);
  double top = 0.0;
  for (double l : lambda) top = std::max(top, std::fabs(l));
  std::vector<int> order(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](int x, int y) { return lambda[x] < lambda[y]; });
  std::vector<std::vector<int>> groups;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const double l = lambda[static_cast<std::size_t>(order[k])];
    if (l < 1e-8 * top) continue;
    if (groups.empty() || l - lambda[static_cast<std::size_t>(groups.back().back())] > 1e-7 * top)
      groups.emplace_back();
    groups.back().push_back(order[k]);
  }
  // The estimates' matrices A_c = Q (sum_j S^-[c][j] V_j + S^-[c][e] I) Q.
  const DenseMatrix Q = dense_of(s.Q);
  std::vector<DenseMatrix> A;
  for (int c = 0; c <= F; ++c) {
    DenseMatrix Bc(N, N);
    for (int j = 0; j < F; ++j) {
      const double w = s.Sinv[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
      for (std::size_t k = 0; k < Bc.data.size(); ++k) Bc.data[k] += w * V[static_cast<std::size_t>(j)].data[k];
    }
    for (int i = 0; i < N; ++i) Bc(i, i) += s.Sinv[static_cast<std::size_t>(c)][static_cast<std::size_t>(F)];
    DenseMatrix QB(N, N), Ac(N, N);
    multiply(Q, false, Bc, false, QB);
    multiply(QB, false, Q, false, Ac);
    A.push_back(std::move(Ac));
  }
  st.a.assign(static_cast<std::size_t>(F + 1), {});
  for (const auto& g : groups) {
    const int n = static_cast<int>(g.size());
    DenseMatrix Es(N, n);
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < N; ++i) Es(i, k) = E(i, g[static_cast<std::size_t>(k)]);
    std::vector<double> row;
    for (int j = 0; j < F; ++j) {
      const double c = trace_on(Es, V[static_cast<std::size_t>(j)]) / n;
      row.push_back(c);
      // V_j Es = c Es where the design is balanced.
      DenseMatrix VE(N, n);
      multiply(V[static_cast<std::size_t>(j)], false, Es, false, VE);
      double off = 0.0;
      for (std::size_t k = 0; k < VE.data.size(); ++k) off += (VE.data[k] - c * Es.data[k]) * (VE.data[k] - c * Es.data[k]);
      // Relative to the largest eigenvalue a structure of N records can have.
      st.worst_commute = std::max(st.worst_commute, std::sqrt(off / n) / N);
    }
    row.push_back(1.0);
    st.C.push_back(row);
    st.n.push_back(n);
    for (int c = 0; c <= F; ++c) {
      const double v = trace_on(Es, A[static_cast<std::size_t>(c)]) / n;
      st.a[static_cast<std::size_t>(c)].push_back(std::fabs(v) < 1e-10 ? 0.0 : v);
    }
    st.basis.push_back(std::move(Es));
  }
  st.ok = st.worst_commute < 1e-8;
  return st;
}

// One test of line c from the strata's sums of squares, as the programs form it.
struct LineInput {
  bool testable = false;
  std::vector<double> weight, count, observed;
  double positive = 0.0, negative = 0.0;
};

LineInput line_input(const Strata& st, int c, const std::vector<double>& ss) {
  LineInput in;
  const std::size_t S = st.n.size(), F = st.a.size() - 1;
  std::vector<double> theta(F + 1, 0.0);
  for (std::size_t j = 0; j <= F; ++j)
    for (std::size_t s = 0; s < S; ++s) theta[j] += st.a[j][s] * ss[s];
  if (!(theta[F] > 0.0)) return in;
  for (std::size_t s = 0; s < S; ++s) {
    const double a = st.a[static_cast<std::size_t>(c)][s];
    if (a == 0.0) continue;
    double xi = theta[F];
    for (std::size_t j = 0; j < F; ++j)
      if (static_cast<int>(j) != c)
        xi += st.C[s][j] * analysis::ratio_v0_variance(theta[j], static_cast<int>(j), static_cast<int>(F) + 1, theta[F]);
    in.weight.push_back(a * xi);
    in.count.push_back(st.n[s]);
    in.observed.push_back(std::fabs(a) * ss[s]);
    (a > 0.0 ? in.positive : in.negative) += std::fabs(a) * ss[s];
  }
  in.testable = true;
  return in;
}

// The exact tail of P / N at the true variances (c's taken as 0).
struct Oracle {
  std::vector<double> wp, wn, cp, cn;
  double p(double f) const {
    std::vector<double> w = wp, n = cp;
    for (std::size_t k = 0; k < wn.size(); ++k) {
      w.push_back(-f * wn[k]);
      n.push_back(cn[k]);
    }
    return chi_square_mix_upper_tail(w, n, 0.0);
  }
  // The ratio f at which the tail is alpha.
  double critical(double alpha) const {
    double lo = 0.0, hi = 1.0;
    while (p(hi) > alpha) hi *= 2.0;
    for (int it = 0; it < 60; ++it) {
      const double mid = 0.5 * (lo + hi);
      (p(mid) > alpha ? lo : hi) = mid;
    }
    return hi;
  }
};

struct Setting {
  std::string design, variances_name;
  const Strata* strata;
  std::vector<std::string> names;
  std::vector<double> variances;  // per factor; residual 1
  std::vector<int> lines;         // factors reported; empty: every one
};

// The readings of each line, in the order of the table's columns; the oracle last.
constexpr int kReadings = 5;
const char* const kReadingNames[kReadings] = {"plug-in", "synthesized F", "larger of the two (before)",
                                              "larger of large sample and plug-in (now)", "oracle (exact level)"};
constexpr double kAlphas[2] = {0.05, 0.01};

// The large-sample bound's coefficients at 0.05 and 0.01 per degrees of freedom of the parts' strata
// (the bench reads many data sets at one level; the programs invert the bound for p), and with the
// parts exchanged at their reach (whether p is above 1 less that reach).
struct LevelCache {
  std::map<std::vector<double>, std::vector<analysis::LargeSampleLevel>> at;
  const std::vector<analysis::LargeSampleLevel>& of(const analysis::BalancedParts& parts) {
    std::vector<double> key = parts.degrees[0];
    key.push_back(-1.0);
    key.insert(key.end(), parts.degrees[1].begin(), parts.degrees[1].end());
    auto it = at.find(key);
    if (it == at.end()) {
      std::vector<analysis::LargeSampleLevel> levels;
      for (double alpha : kAlphas) levels.emplace_back(parts.degrees[0], parts.degrees[1], alpha);
      levels.emplace_back(parts.degrees[1], parts.degrees[0], analysis::large_sample_reach(parts.degrees[1]));
      it = at.emplace(key, std::move(levels)).first;
    }
    return it->second;
  }
};

struct Counts {
  long at05[kReadings] = {}, at01[kReadings] = {};
  long mixed = 0;
  long disagree = 0;  // draws whose bound and the programs' p fall on different sides of 0.05 or 0.01
};

// Null lines whose estimate is negative (P < N): how many, how many print p <= 0.5 before and now,
// and the least p printed before and now.
struct NegativeLines {
  long lines = 0, half_before = 0, half_now = 0;
  double least_before = 1.0, least_now = 1.0;
};
NegativeLines negative_lines;
long disagreements = 0, compared_draws = 0;
std::mutex negative_mutex;

std::string strata_text(const Strata& st, int c) {
  std::string pos, neg;
  for (std::size_t s = 0; s < st.n.size(); ++s) {
    const double a = st.a[static_cast<std::size_t>(c)][s];
    if (a == 0.0) continue;
    std::string& t = a > 0 ? pos : neg;
    t += (t.empty() ? "" : "+") + std::to_string(static_cast<int>(st.n[s]));
  }
  return pos + " : " + neg;
}

std::string run_setting(const Setting& set, int draws, std::uint64_t seed) {
  const Strata& st = *set.strata;
  const std::size_t S = st.n.size(), F = set.variances.size();
  std::vector<double> expect(S, 1.0);
  for (std::size_t s = 0; s < S; ++s)
    for (std::size_t j = 0; j < F; ++j) expect[s] += st.C[s][j] * set.variances[j];
  std::vector<int> lines = set.lines;
  if (lines.empty())
    for (std::size_t j = 0; j < F; ++j) lines.push_back(static_cast<int>(j));
  std::vector<Oracle> oracles;
  std::vector<double> crit05, crit01;
  for (int c : lines) {
    Oracle o;
    for (std::size_t s = 0; s < S; ++s) {
      const double a = st.a[static_cast<std::size_t>(c)][s];
      if (a == 0.0) continue;
      const double null_expect = expect[s] - st.C[s][static_cast<std::size_t>(c)] * set.variances[static_cast<std::size_t>(c)];
      (a > 0 ? o.wp : o.wn).push_back(std::fabs(a) * null_expect);
      (a > 0 ? o.cp : o.cn).push_back(st.n[s]);
    }
    crit05.push_back(o.wn.empty() || o.wp.empty() ? 0.0 : o.critical(0.05));
    crit01.push_back(o.wn.empty() || o.wp.empty() ? 0.0 : o.critical(0.01));
    oracles.push_back(std::move(o));
  }
  std::vector<Counts> counts(lines.size());
  std::vector<LevelCache> levels(lines.size());
  NegativeLines negative;
  std::mt19937_64 rng(seed);
  std::vector<double> ss(S);
  for (int k = 0; k < draws; ++k) {
    for (std::size_t s = 0; s < S; ++s) {
      std::gamma_distribution<double> g(0.5 * st.n[s], 2.0);
      ss[s] = expect[s] * g(rng);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineInput in = line_input(st, lines[i], ss);
      Counts& n = counts[i];
      const bool null = set.variances[static_cast<std::size_t>(lines[i])] == 0.0;
      if (!in.testable || oracles[i].wn.empty()) continue;
      const int strata = static_cast<int>(F + 1);
      const double old = analysis::plug_in_ratio_p(in.weight, in.count, in.observed, in.positive, in.negative, strata);
      const std::optional<double> observed =
          analysis::synthesized_f_p(in.weight, in.count, in.observed, in.positive, in.negative, strata);
      const double ratio = in.negative > 0 ? in.positive / in.negative : 1e300;
      const double larger = observed ? std::max(old, *observed) : old;
      n.mixed += observed.has_value();
      // The large-sample bound: p <= alpha where the bound at 1 - alpha is above 0; p > 1/2 where the
      // bound with the parts exchanged is above 0 at 1/2, p = 1/2 where neither is. Elsewhere (a part
      // of one stratum) the programs read the plug-in tail.
      bool large[2] = {old <= 0.05, old <= 0.01};
      double negative_p = old;  // the programs' p where the estimate is negative
      if (const std::optional<analysis::BalancedParts> parts = analysis::balanced_parts(
              in.weight, in.count, in.observed, in.positive, in.negative, strata)) {
        const auto& level = levels[i].of(*parts);
        // The programs read the larger of the bound's p and the mix's tail.
        for (int a = 0; a < 2; ++a)
          large[a] = level[static_cast<std::size_t>(a)].lower_bound(parts->seen[0], parts->seen[1]) > 0.0L &&
                     old <= kAlphas[a];
        negative_p = std::max(old, level[2].lower_bound(parts->seen[1], parts->seen[0]) > 0.0L
                                       ? 1.0
                                       : std::clamp(observed.value_or(0.5), analysis::large_sample_reach(parts->degrees[0]),
                                                    1.0 - analysis::large_sample_reach(parts->degrees[1])));
        // The programs' own p on the first draws: the same side of 0.05 and 0.01.
        if (k < 20) {
          const double p = analysis::variance_ratio_p(in.weight, in.count, in.observed, in.positive, in.negative, strata, true);
          n.disagree += (p <= 0.05) != large[0] || (p <= 0.01) != large[1];
        }
      }
      if (null && in.positive < in.negative) {
        negative.lines += 1;
        negative.half_before += larger <= 0.5;
        negative.half_now += negative_p <= 0.5;
        negative.least_before = std::min(negative.least_before, larger);
        negative.least_now = std::min(negative.least_now, negative_p);
      }
      const bool at05[kReadings] = {old <= 0.05, observed.value_or(old) <= 0.05, larger <= 0.05, large[0],
                                    ratio >= crit05[i]};
      const bool at01[kReadings] = {old <= 0.01, observed.value_or(old) <= 0.01, larger <= 0.01, large[1],
                                    ratio >= crit01[i]};
      for (int r = 0; r < kReadings; ++r) {
        n.at05[r] += at05[r];
        n.at01[r] += at01[r];
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(negative_mutex);
    for (const Counts& n : counts) disagreements += n.disagree;
    compared_draws += 20 * static_cast<long>(lines.size());
    negative_lines.lines += negative.lines;
    negative_lines.half_before += negative.half_before;
    negative_lines.half_now += negative.half_now;
    negative_lines.least_before = std::min(negative_lines.least_before, negative.least_before);
    negative_lines.least_now = std::min(negative_lines.least_now, negative.least_now);
  }
  const auto [lo05, hi05] = test_support::binomial_band(draws, 0.05);
  const auto [lo01, hi01] = test_support::binomial_band(draws, 0.01);
  auto pct = [&](long c05, long c01, bool null) {
    char b[64];
    const char* m05 = !null ? "" : c05 > hi05 ? "+" : c05 < lo05 ? "-" : "";
    const char* m01 = !null ? "" : c01 > hi01 ? "+" : c01 < lo01 ? "-" : "";
    std::snprintf(b, sizeof b, "%.2f%s / %.2f%s", 100.0 * c05 / draws, m05, 100.0 * c01 / draws, m01);
    return std::string(b);
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int c = lines[i];
    const bool null = set.variances[static_cast<std::size_t>(c)] == 0.0;
    const Counts& n = counts[i];
    if (oracles[i].wn.empty()) continue;
    char head[512];
    std::snprintf(head, sizeof head, "| %s | %s | %s | %s | %s | %s |", set.design.c_str(), set.variances_name.c_str(),
                  set.names[static_cast<std::size_t>(c)].c_str(), null ? "null" : "power",
                  strata_text(st, c).c_str(), n.mixed > 0 ? "mixed" : "single");
    out += head;
    for (int r = 0; r < kReadings; ++r) out += " " + pct(n.at05[r], n.at01[r], null) + " |";
    out += "\n";
  }
  return out;
}

// The model's p against the core's on simulated records: the largest relative difference of p (above
// 1e-300) and of the estimates.
void check_against_core(const Design& d, const Strata& st, const std::vector<double>& variances, int sets,
                        std::uint64_t seed, const std::string& name) {
  const ColumnModel model = test_support::column_model(d);
  const CrossProducts whole(model);
  const MinqueSetup core(whole, minque1_priors(model));
  const int F = static_cast<int>(d.Z.size());
  std::vector<analysis::NullRatioReference> refs;
  for (int c = 0; c < F; ++c) refs.emplace_back(core, c);
  std::mt19937_64 rng(seed);
  double worst_p = 0.0, worst_est = 0.0;
  int compared = 0;
  for (int k = 0; k < sets; ++k) {
    const std::vector<double> y = test_support::simulate(d, variances, 1.0, rng);
    std::vector<double> ss;
    for (const DenseMatrix& Es : st.basis) {
      double t = 0.0;
      for (int j = 0; j < Es.cols; ++j) {
        double z = 0.0;
        for (int i = 0; i < Es.rows; ++i) z += Es(i, j) * y[static_cast<std::size_t>(i)];
        t += z * z;
      }
      ss.push_back(t);
    }
    const TraitFit fit = core.fit_trait(y);
    for (int j = 0; j <= F; ++j) {
      double t = 0.0;
      for (std::size_t s = 0; s < ss.size(); ++s) t += st.a[static_cast<std::size_t>(j)][s] * ss[s];
      const double e = fit.estimates[static_cast<std::size_t>(j)];
      worst_est = std::max(worst_est, std::fabs(t - e) / (std::fabs(e) + 1e-12 * std::fabs(fit.estimates[F])));
    }
    for (int c = 0; c < F; ++c) {
      const analysis::NullRatioTest t = refs[static_cast<std::size_t>(c)].test(y, fit.estimates);
      const LineInput in = line_input(st, c, ss);
      if (!t.testable || !in.testable) continue;
      const double p = analysis::variance_ratio_p(in.weight, in.count, in.observed, in.positive, in.negative, F + 1, true);
      if (t.p > 1e-300) worst_p = std::max(worst_p, std::fabs(p - t.p) / t.p);
      ++compared;
    }
  }
  std::printf("check %s: %d lines, largest relative difference of p %.2g, of the estimates %.2g\n", name.c_str(),
              compared, worst_p, worst_est);
}

}  // namespace

int main(int argc, char** argv) {
  set_blas_threads(1);
  const int draws = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  const std::vector<std::string> year_names = {"G",  "T",  "GT",  "Y",   "L",   "YL",  "GY",   "GL",
                                               "TY", "TL", "GYL", "TYL", "GTY", "GTL", "Block"};
  const std::vector<std::string> env_names = {"A", "AE", "Env", "Block"};
  const std::vector<std::string> treat_names = {"G", "T", "GT", "L", "GL", "TL", "GTL", "Block"};
  struct DesignEntry {
    std::string name;
    Design d;
    int kind;  // 0 years, 1 random-environment diallel, 2 treatment trial
  };
  std::vector<DesignEntry> designs;
  // Treatment trials over years and locations: varieties x years x locations x treatments x blocks.
  for (const auto& [v, y, l, t, b] : std::vector<std::array<int, 5>>{{6, 4, 3, 2, 2}, {4, 5, 2, 3, 3}, {4, 3, 5, 2, 3},
                                                                   {5, 4, 3, 2, 2}, {5, 3, 4, 2, 2}, {2, 2, 2, 2, 2},
                                                                   {8, 2, 2, 2, 2}, {2, 3, 2, 8, 2}, {3, 2, 8, 2, 2},
                                                                   {3, 8, 2, 2, 2}, {3, 2, 2, 2, 8}, {7, 3, 3, 3, 2}})
    designs.push_back({"years " + std::to_string(v) + "x" + std::to_string(y) + "x" + std::to_string(l) + "x" +
                           std::to_string(t) + "x" + std::to_string(b),
                       test_support::treatment_year_trial(v, y, l, t, b), 0});
  // Diallels over random environments: parents x environments x blocks.
  for (const auto& [p, E, b] : std::vector<std::array<int, 3>>{{7, 4, 2}, {4, 2, 3}, {4, 2, 4}, {5, 3, 2}, {6, 2, 2},
                                                             {8, 2, 2}, {4, 4, 3}, {3, 8, 2}, {5, 2, 8}, {7, 3, 3}})
    designs.push_back({"env diallel " + std::to_string(p) + "x" + std::to_string(E) + "x" + std::to_string(b),
                       test_support::random_environment_diallel(p, E, b), 1});
  // Treatment trials in one year: varieties x locations x treatments x blocks.
  for (const auto& [v, l, t, b] : std::vector<std::array<int, 4>>{{4, 5, 3, 2}, {6, 3, 2, 3}, {2, 8, 2, 2}})
    designs.push_back({"treatment " + std::to_string(v) + "x" + std::to_string(l) + "x" + std::to_string(t) + "x" +
                           std::to_string(b),
                       test_support::treatment_trial(v, l, t, b), 2});
  std::vector<Strata> strata(designs.size());
  std::vector<Setting> settings;
  for (std::size_t k = 0; k < designs.size(); ++k) {
    const DesignEntry& e = designs[k];
    if (!only.empty()) {
      bool named = false;
      for (std::size_t at = 0; at <= only.size();) {
        const std::size_t end = std::min(only.find(',', at), only.size());
        named = named || e.name == only.substr(at, end - at);
        at = end + 1;
      }
      if (!named) continue;
    }
    strata[k] = strata_of(e.d);
    std::printf("design %s: %d records, %zu strata, balanced %s (%.1g)\n", e.name.c_str(), e.d.N, strata[k].n.size(),
                strata[k].ok ? "yes" : "no", strata[k].worst_commute);
    std::fflush(stdout);
    if (!strata[k].ok) continue;
    std::vector<std::pair<std::string, std::vector<double>>> vs;
    if (e.kind == 0) {
      vs = {{"bench: G 1, T .5, Y .5, L 4, GL .1, B .5", {1, .5, 0, .5, 4, 0, 0, .1, 0, 0, 0, 0, 0, 0, .5}},
            {"large blocks: G 1, L 1, B 4", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
            {"all 0", std::vector<double>(15, 0.0)},
            {"interactions 3: GT GY GL GYL 3, B 5", {1, 0, 3, 0, 0, 0, 3, 3, 0, 0, 3, 0, 0, 0, 5}},
            {"all 1 but YL, TY, GT, T", {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
            {"all .5 but Y, TL, GTL", {.5, .5, .5, 0, .5, .5, .5, .5, .5, 0, .5, .5, .5, 0, .5}},
            {"T 1 (power), B 2, YL .5", {1, 1, 0, 0, 1, .5, 0, 0, 0, 0, 0, 0, 0, 0, 2}}};
      for (auto& [n, v] : vs) settings.push_back({e.name, n, &strata[k], year_names, v, {}});
    } else if (e.kind == 1) {
      vs = {{"A 1, AE .5, B .5", {1, .5, 0, .5}}, {"A 1, AE 0, B 2", {1, 0, 0, 2}},
            {"small: .2 each", {.2, .2, 0, .2}},   {"A 1, AE 2, B 0", {1, 2, 0, 0}},
            {"A 0, AE 0, B 4", {0, 0, 0, 4}},     {"Env 1 (power), A 1, AE .5, B .5", {1, .5, 1, .5}}};
      for (auto& [n, v] : vs) settings.push_back({e.name, n, &strata[k], env_names, v, {}});
    } else {
      vs = {{"G 1, L 2, B .5", {1, 0, 0, 2, 0, 0, 0, .5}},
            {"L 0, GL 1, TL 1, B 3", {1, 1, 0, 0, 1, 1, 0, 3}},
            {"all 0", std::vector<double>(8, 0.0)}};
      for (auto& [n, v] : vs) settings.push_back({e.name, n, &strata[k], treat_names, v, {}});
    }
    // References dominated by one stratum: for every line whose parts mix strata and every stratum of
    // them but the line's own and the residual's, that stratum's component at 5 beside two bases (few
    // components, most of the others estimated negative and taken as 0; every component at .5).
    const std::size_t F = vs[0].second.size();
    const Strata& st = strata[k];
    auto own = [&](std::size_t t) {
      int best = -1, fewest = 1 << 30;
      for (std::size_t j = 0; j < F; ++j) {
        if (!(st.C[t][j] > 1e-9)) continue;
        int count = 0;
        for (std::size_t u = 0; u < st.n.size(); ++u) count += st.C[u][j] > 1e-9;
        if (count < fewest) best = static_cast<int>(j), fewest = count;
      }
      return best;
    };
    const std::vector<std::string>& names = e.kind == 0 ? year_names : e.kind == 1 ? env_names : treat_names;
    const std::vector<std::pair<std::string, std::vector<double>>> bases = {vs[0], {"all .5", std::vector<double>(F, 0.5)}};
    for (std::size_t c = 0; c < F; ++c) {
      int positive = 0, negative = 0;
      for (std::size_t t = 0; t < st.n.size(); ++t) {
        positive += st.a[c][t] > 0;
        negative += st.a[c][t] < 0;
      }
      if (positive < 2 && negative < 2) continue;
      for (std::size_t t = 0; t < st.n.size(); ++t) {
        const int j = st.a[c][t] != 0.0 ? own(t) : -1;
        if (j < 0 || j == static_cast<int>(c)) continue;
        for (const auto& [base_name, base] : bases) {
          std::vector<double> v = base;
          v[c] = 0.0;
          v[static_cast<std::size_t>(j)] = 5.0;
          settings.push_back({e.name, base_name + "; " + names[c] + " 0, " + names[static_cast<std::size_t>(j)] + " 5",
                              &strata[k], names, v, {static_cast<int>(c)}});
        }
      }
    }
    // The model against the programs' own test.
    check_against_core(e.d, strata[k], vs[0].second, 6, 7 + k, e.name);
    std::fflush(stdout);
  }
  std::printf("| design | variances | line | kind | strata P : N (d.f.) | reference |");
  for (const char* name : kReadingNames) std::printf(" %s |", name);
  std::printf("\n|---|---|---|---|---|---|");
  for (int r = 0; r < kReadings; ++r) std::printf("---|");
  std::printf("\n");
  std::fflush(stdout);
  std::vector<std::string> out(settings.size());
  std::atomic<std::size_t> next{0};
  std::mutex print;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < settings.size();) {
        const std::string rows = run_setting(settings[i], draws, 1000 + i);
        std::lock_guard<std::mutex> lock(print);
        std::fputs(rows.c_str(), stdout);
        std::fflush(stdout);
      }
    });
  for (auto& t : pool) t.join();
  const auto [lo05, hi05] = test_support::binomial_band(draws, 0.05);
  const auto [lo01, hi01] = test_support::binomial_band(draws, 0.01);
  std::printf("\n99%% band of %d draws: %.2f-%.2f%% at 0.05, %.2f-%.2f%% at 0.01 (+ above, - below)\n", draws,
              100.0 * lo05 / draws, 100.0 * hi05 / draws, 100.0 * lo01 / draws, 100.0 * hi01 / draws);
  std::printf("the large-sample bound against the programs' p (first 20 draws of each line): %ld of %ld on another side of 0.05 or 0.01\n",
              disagreements, compared_draws);
  std::printf("null lines of negative estimate: %ld; p <= 0.5 before %ld (least %.3f), now %ld (least %.3f)\n",
              negative_lines.lines, negative_lines.half_before, negative_lines.least_before, negative_lines.half_now,
              negative_lines.least_now);
  return 0;
}
