/*
 * Counts by simulation how often the jackknife t test and the covariance ratio test reject, and
 * models the ratio test of a balanced design on its strata. On the first path simulate draws pairs
 * of traits, gathers their p-values into Rates, and report prints the counts. The second starts
 * from balanced_strata, takes products W either from records or straight from a Wishart draw,
 * turns them into estimates with anova_estimates and hands both to strata_pair_test. The strata
 * code numbers components from 0 with the residual last, while the families' multipliers are
 * numbered from 1.
 */
#include "tests/significance/covariance_simulation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "analyses/common/covariance_report.h"
#include "analyses/significance/covariance_ratio.h"

namespace verdane::test_support {

Family diallel_family(const std::vector<float>& c) {
  analysis::ComponentLayout l;
  // Slot 0 of c holds no component, so {0, 2, 1, 0, 1} gives m = 4, the residual included.
  l.m = static_cast<int>(c.size()) - 1;
  l.c = c;
  return {analysis::covariance_model(l), analysis::clipped_residual_rules};
}

Family seed_family(const std::vector<float>& c, bool raw) {
  Family f;
  f.model.m = static_cast<int>(c.size()) - 1;
  // Every component but the residual is a factor: {0, 2, 1, 1} gives m = 3 and F = 2.
  f.model.F = f.model.m - 1;
  f.model.c = c;
  f.rules = raw ? analysis::CovarianceRules{true, false}
                : analysis::CovarianceRules{false, false};
  return f;
}



// An untestable line counts as p = 1: it never rejects, yet its data set stays in the denominator
// of the rates.
double p_of(const analysis::TTest& t) { return t.testable ? t.p : 1.0; }

Rates simulate(const Design& d, int J, const Family& fam, const std::vector<double>& v1, const std::vector<double>& v2,
               const std::vector<double>& cov, const std::vector<double>& e, const std::vector<int>& tested, int sets,
               std::uint64_t seed) {
  // Entry 0 serves as the whole data and the others as the jackknife's reduced samples. The setups
  // take the design and not the traits, so one set of them serves all data sets.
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
    // Run 0 enters the whole data's estimates into the sums before the reduced runs are
    // accumulated on them.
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
    // Copied after the last run, so both tables rest on the same jackknife sums and can differ
    // only through the ratio tests.
    analysis::CovarianceSums with_ratio = sums;
    with_ratio.ratio = ratio.of(y1, y2, core.fit_trait(y1), core.fit_trait(y2));
    const analysis::CovarianceTables jk = analysis::covariance_tables(sums, fam.model, fam.rules, n, 0.0, 0.0);
    const analysis::CovarianceTables rt = analysis::covariance_tables(with_ratio, fam.model, fam.rules, n, 0.0, 0.0);
    // Looks a line up by its component number and not its position; a component without a line
    // gives 1, which is no rejection.
    auto line = [](const std::vector<analysis::CovarianceLine>& lines, int i) {
      for (const analysis::CovarianceLine& x : lines)
        if (x.index == i) return p_of(x.test);
      return 1.0;
    };
    // k is the slot in Rates and i the component's number, so the names given to report must
    // follow the order of tested.
    for (std::size_t k = 0; k < tested.size(); ++k) {
      const int i = tested[k];
      if (i < 0) {
        // Total number -i (1: G+GE), on the jackknife t test in both tables.
        rates.add(k, line(jk.totals, -i), line(jk.total_correlations, -i), line(rt.totals, -i));
        // Totals skip the comparison below, so correlation_differs counts component lines only.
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

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// x solving a x = y (Gauss elimination with partial pivoting; a small and regular).
std::vector<double> solve_dense(Matrix a, std::vector<double> y) {
  const std::size_t n = y.size();
  // Rows of a and y are swapped together, so each equation keeps its right-hand side while the
  // largest remaining entry of column k becomes the pivot.
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    std::swap(a[k], a[p]);
    std::swap(y[k], y[p]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      y[i] -= f * y[k];
    }
  }
  std::vector<double> x(n);
  // The test comes before the decrement, so k runs from n - 1 down to 0 without wrapping; each
  // x[k] uses the later values already solved.
  for (std::size_t k = n; k-- > 0;) {
    double v = y[k];
    for (std::size_t j = k + 1; j < n; ++j) v -= a[k][j] * x[j];
    x[k] = v / a[k][k];
  }
  return x;
}

int record_count(const BalancedDesign& d) {
  int n = 1;
  for (int l : d.levels) n *= l;
  return n;
}

// The level of record r in the combinations of the factors `set` (factor 0 fastest).
int combination(const BalancedDesign& d, int r, unsigned set) {
  // r is divided by every factor's levels, but scale grows only for factors in the set, so the
  // levels number 0 to combinations(d, set) - 1 without gaps. With levels {5, 3, 4, 2}, set 5 and
  // record 37 the digits are 2, 1, 2, 0, and the level is 2 + 2 * 5 = 12.
  int level = 0, scale = 1;
  for (std::size_t f = 0; f < d.levels.size(); ++f) {
    const int x = r % d.levels[f];
    r /= d.levels[f];
    if (set & (1u << f)) {
      level += x * scale;
      scale *= d.levels[f];
    }
  }
  return level;
}

int combinations(const BalancedDesign& d, unsigned set) {
  // The empty set gives 1, the single group over which stratum_products forms the overall mean.
  int n = 1;
  for (std::size_t f = 0; f < d.levels.size(); ++f)
    if (set & (1u << f)) n *= d.levels[f];
  return n;
}

}  // namespace

Strata balanced_strata(const BalancedDesign& d) {
  const int F = static_cast<int>(d.levels.size()), m = static_cast<int>(d.components.size()) + 1;
  const int N = record_count(d);
  Strata s;
  s.df.assign(at(m), 0.0);
  s.K.assign(at(m), std::vector<double>(at(m), 0.0));
  // Effects start in the residual's stratum and leave it only if some component holds all their
  // factors.
  s.owner.assign(std::size_t{1} << F, m - 1);
  s.owner[0] = -1;
  for (unsigned u = 1; u < (1u << F); ++u) {
    int best = -1;
    for (int c = 0; c + 1 < m; ++c) {
      const unsigned t = d.components[at(c)];
      // The smallest component holding u wins, and the first listed among equals. For levels {8,
      // 3, 2, 2} with component 12 the only one to hold factor 3, effects 8 and 12 both go there
      // and give it 1 + 1 = 2 degrees of freedom.
      if ((u & t) == u && (best < 0 || std::popcount(t) < std::popcount(d.components[at(best)]))) best = c;
    }
    if (best >= 0) s.owner[u] = best;
    double df = 1.0;
    for (int f = 0; f < F; ++f)
      if (u & (1u << f)) df *= d.levels[at(f)] - 1;
    s.df[at(s.owner[u])] += df;
  }
  for (int st = 0; st < m; ++st) {
    s.K[at(st)][at(m - 1)] = 1.0;
    // The residual's row holds only its own 1, and d.components has no entry for it to read below.
    if (st == m - 1) continue;
    // A component adds to the strata whose factors it contains, by its number of records per
    // level. With 96 records of {8, 3, 2, 2}, stratum 4 gets 96 / 2 = 48 from component 4 and 96 /
    // 4 = 24 from component 12.
    const unsigned t = d.components[at(st)];
    for (int c = 0; c + 1 < m; ++c)
      if ((t & d.components[at(c)]) == t) s.K[at(st)][at(c)] = static_cast<double>(N) / combinations(d, d.components[at(c)]);
  }
  return s;
}

Design balanced_records(const BalancedDesign& d) {
  Design out;
  out.N = record_count(d);
  for (unsigned t : d.components) out.Z.push_back(zeros(out.N, combinations(d, t)));
  for (int r = 0; r < out.N; ++r) {
    for (std::size_t c = 0; c < d.components.size(); ++c) out.Z[c][at(r)][at(combination(d, r, d.components[c]))] = 1.0;
    out.fixed.push_back(0);
    out.block.push_back(-1);
  }
  return out;
}

std::vector<std::array<double, 3>> stratum_products(const BalancedDesign& d, const Strata& s, const std::vector<double>& y1,
                                                    const std::vector<double>& y2) {
  const int F = static_cast<int>(d.levels.size()), N = record_count(d);
  const unsigned sets = 1u << F;
  // The means of every set of factors' combinations, per record, of each trait.
  std::vector<std::vector<double>> mean[2];
  for (int t = 0; t < 2; ++t) {
    const std::vector<double>& y = t == 0 ? y1 : y2;
    for (unsigned v = 0; v < sets; ++v) {
      std::vector<double> sum(at(combinations(d, v)), 0.0);
      for (int r = 0; r < N; ++r) sum[at(combination(d, r, v))] += y[at(r)];
      // Balance makes this count the same for every combination in v.
      const double per = static_cast<double>(N) / combinations(d, v);
      std::vector<double> m(at(N));
      for (int r = 0; r < N; ++r) m[at(r)] = sum[at(combination(d, r, v))] / per;
      mean[t].push_back(std::move(m));
    }
  }
  std::vector<std::array<double, 3>> W(s.df.size(), {0.0, 0.0, 0.0});
  // Starts past the empty set, whose owner is -1 and cannot index W.
  for (unsigned u = 1; u < sets; ++u) {
    // The effect of u: sum over v within u of (-1)^|u - v| times the means of v.
    std::vector<double> e[2] = {std::vector<double>(at(N), 0.0), std::vector<double>(at(N), 0.0)};
    for (unsigned v = 0; v < sets; ++v) {
      // For u = 3 the terms are the means of 3, less those of 1 and 2, plus the overall mean.
      if ((v & u) != v) continue;
      const double sign = std::popcount(u & ~v) % 2 ? -1.0 : 1.0;
      for (int t = 0; t < 2; ++t)
        for (int r = 0; r < N; ++r) e[t][at(r)] += sign * mean[t][v][at(r)];
    }
    std::array<double, 3>& w = W[at(s.owner[u])];
    for (int r = 0; r < N; ++r) {
      w[0] += e[0][at(r)] * e[0][at(r)];
      w[1] += e[0][at(r)] * e[1][at(r)];
      w[2] += e[1][at(r)] * e[1][at(r)];
    }
  }
  return W;
}

std::vector<std::array<double, 3>> draw_products(const Strata& s, const std::vector<double>& v1,
                                                 const std::vector<double>& v2, const std::vector<double>& cov,
                                                 std::mt19937_64& rng) {
  std::normal_distribution<double> z;
  std::vector<std::array<double, 3>> W;
  for (std::size_t st = 0; st < s.df.size(); ++st) {
    double s11 = 0.0, s12 = 0.0, s22 = 0.0;
    for (std::size_t c = 0; c < s.df.size(); ++c) {
      s11 += s.K[st][c] * v1[c];
      s12 += s.K[st][c] * cov[c];
      s22 += s.K[st][c] * v2[c];
    }
    // Bartlett: W = L A A' L' with A = [[sqrt(chi2(n)), 0], [z, sqrt(chi2(n - 1))]].
    const double n = s.df[st];
    // The Cholesky factor of the stratum's covariance: 4, 2, 5 give l11 = 2, l21 = 1, l22 = 2. The
    // max keeps rounding from putting a negative number under the root when the traits are fully
    // correlated.
    const double l11 = std::sqrt(s11), l21 = s12 / l11, l22 = std::sqrt(std::max(0.0, s22 - l21 * l21));
    // A chi-square of n degrees of freedom is a gamma of shape n / 2 and scale 2.
    const double a11 = std::sqrt(std::gamma_distribution<double>(0.5 * n, 2.0)(rng));
    const double a21 = z(rng);
    // At n = 1 the shape would be 0, which the gamma distribution does not allow; a22 = 0 gives
    // the product matrix of rank one that a single degree of freedom has.
    const double a22 = n > 1.0 ? std::sqrt(std::gamma_distribution<double>(0.5 * (n - 1.0), 2.0)(rng)) : 0.0;
    const double b11 = l11 * a11, b21 = l21 * a11 + l22 * a21, b22 = l22 * a22;
    W.push_back({b11 * b11, b11 * b21, b21 * b21 + b22 * b22});
  }
  return W;
}

std::vector<double> anova_estimates(const Strata& s, const std::vector<std::array<double, 3>>& W, int e) {
  std::vector<double> ms;
  // Nothing is clipped, so estimates can be negative. With K = {{8, 1}, {0, 1}} and mean squares
  // 17 and 1 they are (17 - 1) / 8 = 2 and 1.
  for (std::size_t st = 0; st < s.df.size(); ++st) ms.push_back(W[st][at(e)] / s.df[st]);
  return solve_dense(s.K, ms);
}

StrataPairTest strata_pair_test(const Strata& s, const std::vector<std::array<double, 3>>& W, const std::vector<double>& a,
                                const std::vector<double>& b, const std::vector<double>& c,
                                const std::vector<double>& tested) {
  StrataPairTest out;
  const int m = static_cast<int>(s.df.size()), res = m - 1;
  const double ea = a[at(res)], eb = b[at(res)];
  // Without two positive residual variances V0 may not be definite, so ok stays false; the negated
  // form also turns NaN away.
  if (!(ea > 0.0) || !(eb > 0.0)) return out;
  // The estimate of the sum: k' MP, k solving K' k = tested.
  const std::vector<double> k = solve_dense(transpose(s.K), tested);
  std::vector<double> da(at(m)), db(at(m)), dc(at(m));
  for (int i = 0; i < res; ++i) {
    da[at(i)] = std::max(0.0, a[at(i)]);
    db[at(i)] = std::max(0.0, b[at(i)]);
    const double bound = std::sqrt(da[at(i)] * db[at(i)]);
    dc[at(i)] = tested[at(i)] != 0.0 ? 0.0 : std::clamp(c[at(i)], -bound, bound);
  }
  da[at(res)] = ea;
  db[at(res)] = eb;
  // The residual stands alone in its own stratum, so a correlation of exactly 1 there would make
  // that V0 singular.
  const double bound_e = (1.0 - 1e-9) * std::sqrt(ea * eb);
  dc[at(res)] = tested[at(res)] != 0.0 ? 0.0 : std::clamp(c[at(res)], -bound_e, bound_e);
  // Each stratum's V0, the covariances shrunk where one is not positive definite.
  std::vector<std::array<double, 3>> V(at(m));
  // One shrink factor applies to all strata, and V is rebuilt at each try. At 0 only the variances
  // are left, which the positive residual variances keep above zero.
  for (double shrink : {1.0, 0.999, 0.99, 0.9, 0.5, 0.0}) {
    bool definite = true;
    for (int st = 0; st < m; ++st) {
      std::array<double, 3> v = {0.0, 0.0, 0.0};
      for (int i = 0; i < m; ++i) {
        v[0] += s.K[at(st)][at(i)] * da[at(i)];
        v[1] += s.K[at(st)][at(i)] * shrink * dc[at(i)];
        v[2] += s.K[at(st)][at(i)] * db[at(i)];
      }
      definite = definite && v[0] * v[2] - v[1] * v[1] > 0.0;
      V[at(st)] = v;
    }
    if (definite) break;
  }
  double top = 0.0;
  std::vector<std::array<double, 2>> weights(at(m)), parts(at(m));
  for (int st = 0; st < m; ++st) {
    // Mo = Lo' B Lo with B = h [[0, 1], [1, 0]], h = k / (2 df), Lo the Cholesky factor of V0 here.
    const std::array<double, 3>& v = V[at(st)];
    // h is half of k / df because the off-diagonal of B counts twice: the stratum's part of the
    // estimate is 2 h W12 = k W12 / df.
    const double h = k[at(st)] / (2.0 * s.df[at(st)]);
    const double lo11 = std::sqrt(v[0]), lo21 = v[1] / lo11, lo22 = std::sqrt(v[2] - lo21 * lo21);
    const double m11 = 2.0 * h * lo11 * lo21, m12 = h * lo11 * lo22;
    // The lower right element of Mo is 0, so its eigenvalues are mid + rad >= 0 and mid - rad <=
    // 0. With V0 the identity and h > 0 they are h and -h.
    const double mid = 0.5 * m11, rad = std::sqrt(0.25 * m11 * m11 + m12 * m12);
    weights[at(st)] = {mid + rad, mid - rad};
    // G = Lo^-1 W Lo^-T.
    const std::array<double, 3>& w = W[at(st)];
    const double rho = lo21 / lo11;
    const double g11 = w[0] / (lo11 * lo11), g12 = (w[1] - rho * w[0]) / (lo11 * lo22);
    const double g22 = (w[2] - 2.0 * rho * w[1] + rho * rho * w[0]) / (lo22 * lo22);
    for (int e = 0; e < 2; ++e) {
      double v1 = m12, v2 = weights[at(st)][at(e)] - m11;
      // Where k is 0 both weights vanish and the eigenvector formula gives a zero vector; unit
      // axes avoid dividing by a norm of 0.
      if (std::fabs(v1) + std::fabs(v2) == 0.0) {
        v1 = e == 0 ? 1.0 : 0.0;
        v2 = e == 0 ? 0.0 : 1.0;
      }
      const double norm = std::hypot(v1, v2);
      v1 /= norm;
      v2 /= norm;
      parts[at(st)][at(e)] = v1 * v1 * g11 + 2.0 * v1 * v2 * g12 + v2 * v2 * g22;
      top = std::max(top, std::fabs(weights[at(st)][at(e)]));
    }
  }
  for (int st = 0; st < m; ++st)
    for (int e = 0; e < 2; ++e) {
      const double l = weights[at(st)][at(e)];
      // Drops weights that are only rounding beside the largest. Written with > so that all are
      // dropped when top itself is 0.
      if (!(std::fabs(l) > 1e-12 * top)) continue;
      // Parts are stored by size and split by sign, so positive less negative gives back the
      // tested sum's estimate, up to the dropped weights.
      const double o = std::fabs(l) * parts[at(st)][at(e)];
      (l > 0.0 ? out.positive : out.negative) += o;
      out.weight.push_back(l);
      out.count.push_back(s.df[at(st)]);
      out.observed.push_back(o);
    }
  out.ok = true;
  return out;
}

}  // namespace verdane::test_support
