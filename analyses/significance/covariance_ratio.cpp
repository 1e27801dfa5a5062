#include "analyses/significance/covariance_ratio.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analyses/significance/column_span.h"
#include "mixedmodel/estimability.h"
#include "mixedmodel/tails.h"

namespace verdane::analysis {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The two-tailed p-value of P - N against the null weights: twice the smaller of the ratio's two
// tails (f = P / N); without one part, the null mix itself at the estimate.
double two_tailed_p(const std::vector<double>& weight, const std::vector<double>& count, double positive,
                    double negative) {
  if (!(positive > 0.0) && !(negative > 0.0)) return 1.0;
  std::vector<double> w = weight, minus(weight.size());
  double at_x = 0.0;
  if (positive > 0.0 && negative > 0.0) {
    const double f = positive / negative;
    for (double& v : w)
      if (v < 0.0) v *= f;
  } else {
    at_x = positive - negative;
  }
  for (std::size_t k = 0; k < w.size(); ++k) minus[k] = -w[k];
  const double upper = chi_square_mix_upper_tail(w, count, at_x);
  const double lower = chi_square_mix_upper_tail(minus, count, -at_x);
  return std::clamp(2.0 * std::min(upper, lower), 0.0, 1.0);
}

// P(centre + half (2 B - 1) >= x), B ~ Beta(a, a): P(B >= q) = I_(1 - q)(a, a).
double beta_term_upper(const ScaledBeta& t, double x) {
  if (!(t.half > 0.0)) return x <= t.centre ? 1.0 : 0.0;
  const double q = (x - (t.centre - t.half)) / (2.0 * t.half);
  if (q <= 0.0) return 1.0;
  if (q >= 1.0) return 0.0;
  return regularized_beta(1.0 - q, t.a, t.a);
}

// A run of equal weights of one sign: its weight's size, count and the statistic's part on it.
struct Run {
  double weight = 0.0, count = 0.0, seen = 0.0;
};

// The runs of one sign (sizes ascending); std::nullopt where weights spread within a run or there are
// more than `strata` runs.
std::optional<std::vector<Run>> equal_runs(const std::vector<double>& weight, const std::vector<double>& count,
                                           const std::vector<double>& observed, bool positive, int strata,
                                           double least) {
  std::vector<std::size_t> member;
  for (std::size_t k = 0; k < weight.size(); ++k)
    if ((positive ? weight[k] > 0.0 : weight[k] < 0.0) && std::fabs(weight[k]) > least && count[k] > 0.0)
      member.push_back(k);
  std::sort(member.begin(), member.end(),
            [&](std::size_t i, std::size_t j) { return std::fabs(weight[i]) < std::fabs(weight[j]); });
  std::vector<Run> runs;
  double first = 0.0;
  for (std::size_t k : member) {
    const double w = std::fabs(weight[k]);
    if (runs.empty() || w > (1.0 + 1e-6) * first) {
      if (static_cast<int>(runs.size()) == std::max(strata, 1)) return std::nullopt;
      runs.push_back({w, 0.0, 0.0});
      first = w;
    }
    runs.back().count += count[k];
    runs.back().seen += observed[k];
  }
  return runs;
}

}  // namespace

double beta_sum_upper_tail(const std::vector<ScaledBeta>& terms, double x) {
  double shift = 0.0;
  std::vector<ScaledBeta> random;
  for (const ScaledBeta& t : terms) {
    if (t.half > 0.0)
      random.push_back(t);
    else
      shift += t.centre;
  }
  if (random.empty()) return x <= shift ? 1.0 : 0.0;
  // The widest term by its closed tail, the others on the grid.
  const auto widest = std::max_element(random.begin(), random.end(),
                                       [](const ScaledBeta& p, const ScaledBeta& q) { return p.half < q.half; });
  ScaledBeta last = *widest;
  last.centre += shift;
  random.erase(widest);
  if (random.empty()) return beta_term_upper(last, x);
  double span = 0.0;
  for (const ScaledBeta& t : random) span += 2.0 * t.half;
  const double h = span / beta_sum_cells;
  std::vector<double> dist = {1.0}, mass, next;
  double base = 0.0;  // the place of dist[0]
  for (const ScaledBeta& t : random) {
    const int n = std::max(1, static_cast<int>(std::ceil(2.0 * t.half / h - 1e-9)));
    mass.assign(static_cast<std::size_t>(n), 0.0);
    double below = 0.0;
    for (int j = 0; j < n; ++j) {
      const double upto = j + 1 == n ? 1.0 : regularized_beta((j + 1) * h / (2.0 * t.half), t.a, t.a);
      mass[at(j)] = upto - below;
      below = upto;
    }
    base += t.centre - t.half + 0.5 * h;
    next.assign(dist.size() + mass.size() - 1, 0.0);
    for (std::size_t i = 0; i < dist.size(); ++i)
      for (std::size_t j = 0; j < mass.size(); ++j) next[i + j] += dist[i] * mass[j];
    dist.swap(next);
  }
  double tail = 0.0;
  for (std::size_t i = 0; i < dist.size(); ++i)
    if (dist[i] > 1e-300) tail += dist[i] * beta_term_upper(last, x - base - static_cast<double>(i) * h);
  return std::clamp(tail, 0.0, 1.0);
}

std::optional<double> stratum_correlations_p(const std::vector<double>& weight, const std::vector<double>& count,
                                             const std::vector<double>& observed, double positive, double negative,
                                             int strata) {
  if (!(positive > 0.0) || !(negative > 0.0) || observed.size() != weight.size() || count.size() != weight.size())
    return std::nullopt;
  // Weights within 1e-9 of the largest are the rounding of the span's decomposition.
  double top = 0.0;
  for (double w : weight) top = std::max(top, std::fabs(w));
  std::optional<std::vector<Run>> runs[2];
  for (int side = 0; side < 2; ++side) {
    runs[side] = equal_runs(weight, count, observed, side == 0, strata, 1e-9 * top);
    if (!runs[side] || runs[side]->empty()) return std::nullopt;
  }
  // A run whose part equals its mean under V0 is fixed; the others pair into the strata's terms.
  auto own = [](const Run& r) { return std::fabs(r.seen - r.weight * r.count) <= 1e-5 * r.weight * r.count; };
  std::vector<ScaledBeta> terms;
  std::vector<Run> left[2];
  for (int side = 0; side < 2; ++side)
    for (const Run& r : *runs[side]) {
      if (own(r))
        terms.push_back({side == 0 ? r.seen : -r.seen, 0.0, 1.0});
      else
        left[side].push_back(r);
    }
  // Every stratum fixed: nothing left to refer the statistic to.
  if (left[0].size() != left[1].size() || left[0].empty()) return std::nullopt;
  // Runs of equal counts in the order of their sizes, the largest first.
  for (std::vector<Run>& l : left)
    std::sort(l.begin(), l.end(), [](const Run& p, const Run& q) {
      return p.count != q.count ? p.count < q.count : p.weight > q.weight;
    });
  for (std::size_t g = 0; g < left[0].size(); ++g) {
    const Run& p = left[0][g];
    const Run& q = left[1][g];
    if (p.count != q.count) return std::nullopt;
    const double S = p.seen / p.weight + q.seen / q.weight;
    const double kept = std::max(p.count - 1.0, 0.5 * p.count);
    terms.push_back({0.5 * S * (p.weight - q.weight), 0.5 * S * (p.weight + q.weight), 0.5 * kept});
  }
  const double d = positive - negative;
  const double upper = beta_sum_upper_tail(terms, d);
  for (ScaledBeta& t : terms) t.centre = -t.centre;
  const double lower = beta_sum_upper_tail(terms, -d);
  return std::clamp(2.0 * std::min(upper, lower), 0.0, 1.0);
}

std::optional<double> estimated_variances_p(const std::vector<double>& weight, const std::vector<double>& count,
                                            double positive, double negative, int strata,
                                            const std::vector<double>& observed) {
  const EstimatedVariancesMix mix = estimated_variances_mix(weight, count, strata);
  if (!(mix.least_degrees >= estimated_variances_least_degrees)) return std::nullopt;
  const double p = two_tailed_p(mix.weight, mix.count, positive, negative);
  if (observed.empty()) return p;
  const std::optional<double> conditional =
      stratum_correlations_p(weight, count, observed, positive, negative, strata);
  return conditional ? std::max(p, *conditional) : p;
}

namespace {

// The weights of one component (none when out of range).
std::vector<double> unit_weights(const MinqueSetup& setup, int component) {
  const int m = setup.model().components();
  if (component < 0 || component >= m) return {};
  std::vector<double> weights(at(m), 0.0);
  weights[at(component)] = 1.0;
  return weights;
}

// x := L^-1 x (n values) for the lower triangular L of order n.
void forward_substitute(const DenseMatrix& l, double* x) {
  for (int i = 0; i < l.rows; ++i) {
    for (int k = 0; k < i; ++k) x[i] -= l(i, k) * x[k];
    x[i] /= l(i, i);
  }
}

// Whether two traits can be tested: of the set-up's length, every value finite.
bool usable_traits(const MinqueSetup& setup, const std::vector<double>& y1, const std::vector<double>& y2) {
  const int records = setup.model().records();
  if (static_cast<int>(y1.size()) != records || static_cast<int>(y2.size()) != records) return false;
  for (const std::vector<double>* y : {&y1, &y2})
    for (double x : *y)
      if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

NullRatioTest two_tailed(const NullRatioTest& test, int strata) {
  NullRatioTest out = test;
  if (!out.testable) return out;
  const std::optional<double> p = estimated_variances_p(out.weight, out.count, out.positive, out.negative, strata);
  out.testable = p.has_value();
  out.p = p.value_or(1.0);
  return out;
}

PairRatioReference::PairRatioReference(const MinqueSetup& setup, int component)
    : PairRatioReference(std::make_shared<const CombinationRatioTests>(setup), unit_weights(setup, component)) {}

PairRatioReference::PairRatioReference(const MinqueSetup& setup, const std::vector<double>& weights)
    : PairRatioReference(std::make_shared<const CombinationRatioTests>(setup), weights) {}

PairRatioReference::PairRatioReference(std::shared_ptr<const CombinationRatioTests> tests, int component)
    : PairRatioReference(tests, unit_weights(tests->setup(), component)) {}

PairRatioReference::PairRatioReference(std::shared_ptr<const CombinationRatioTests> tests,
                                       const std::vector<double>& weights)
    : tests_(std::move(tests)) {
  const MinqueSetup& setup = tests_->setup();
  const int res = setup.model().residual();
  if (static_cast<int>(weights.size()) != setup.model().components() || !tests_->ok()) return;
  weights_ = weights;
  // A sum is tested where the set-up estimates it: its components may be ones the design cannot
  // tell apart (the confounded group's sum, a total over such a group).
  bool any = false, each = true;
  for (int c = 0; c <= res; ++c)
    if (tested(c)) {
      any = true;
      each = each && setup.estimable(c);
    }
  if (!any) return;
  if (!each && !estimable_function(setup, weights)) return;
  // A = sum_c w_c A_c on the span is combined from the tests' products at each test; outside the
  // span A is c_e / t^2.
  row_ = tests_->minque_row(weights);
  ok_ = true;
}

NullRatioTest PairRatioReference::test(const std::vector<double>& y1, const std::vector<double>& y2,
                                       const std::vector<double>& a, const std::vector<double>& b,
                                       const std::vector<double>& c) const {
  if (!ok_ || !usable_traits(tests_->setup(), y1, y2)) return {};
  return test(tests_->split(y1), tests_->split(y2), a, b, c);
}

NullRatioTest PairRatioReference::test(const SpanSplit& s1, const SpanSplit& s2, const std::vector<double>& a,
                                       const std::vector<double>& b, const std::vector<double>& c) const {
  NullRatioTest out;
  if (!ok_) return out;
  const MinqueSetup& setup = tests_->setup();
  const ColumnModel& model = setup.model();
  const int m = model.components(), res = model.residual(), F = model.factors(), N = setup.records();
  const int r = tests_->rank(), r2 = 2 * r;
  for (const std::vector<double>* v : {&a, &b, &c})
    if (static_cast<int>(v->size()) != m) return out;
  for (const SpanSplit* s : {&s1, &s2})
    if (static_cast<int>(s->b.size()) != r) return out;
  for (const std::vector<double>* v : {&a, &b, &c, &s1.b, &s2.b, &s1.outside, &s2.outside})
    for (double x : *v)
      if (!std::isfinite(x)) return out;
  const double ea = a[at(res)], eb = b[at(res)];
  if (!(ea > 0.0) || !(eb > 0.0)) return out;
  const double t = setup.priors()[at(res)], c_e = row_[at(res)];

  double S11 = 0.0;
  for (double e : s1.outside) S11 += e * e;

  // V0 = [[V_a, C], [C, V_b]] on the span: each trait's variances (negative ones 0, its pair
  // components within +-1 correlation) and the pair's covariances of the other components, within
  // +-1 correlation of the variances; component c's covariance is 0. Where the components so held
  // still give no positive definite V0 (covariance pairs of one trait beside covariances between
  // the traits), the covariances are shrunk towards 0 until it is.
  auto variance = [](const std::vector<double>& v, int i) { return std::max(0.0, v[at(i)]); };
  const double bound_e = (1.0 - 1e-9) * std::sqrt(ea * eb);
  const double ce = tested(res) ? 0.0 : std::clamp(c[at(res)], -bound_e, bound_e);
  // Where V0 holds no covariance between the traits (the phenotypic sum, or no other covariance
  // left), V0 = diag(V_a, V_b) is factored block by block.
  DenseMatrix L, La, Lb;
  bool factored = false, independent = false;
  double shrink = 1.0;
  for (double next : {1.0, 0.999, 0.99, 0.9, 0.5, 0.0}) {
    shrink = next;
    std::vector<double> da(at(m), 0.0), db(at(m), 0.0), dc(at(m), 0.0);
    for (int i = 0; i < res; ++i) {
      if (i < F) {
        da[at(i)] = variance(a, i);
        db[at(i)] = variance(b, i);
        const double bound = std::sqrt(variance(a, i) * variance(b, i));
        if (!tested(i)) dc[at(i)] = shrink * std::clamp(c[at(i)], -bound, bound);
        continue;
      }
      const int k = i - F, f = model.pair_a(k), g = model.pair_b(k);
      const double bound_a = std::sqrt(variance(a, f) * variance(a, g));
      const double bound_b = std::sqrt(variance(b, f) * variance(b, g));
      da[at(i)] = shrink * std::clamp(a[at(i)], -bound_a, bound_a);
      db[at(i)] = shrink * std::clamp(b[at(i)], -bound_b, bound_b);
      const double bound_c = std::min(std::sqrt(variance(a, f) * variance(b, g)), std::sqrt(variance(a, g) * variance(b, f)));
      if (!tested(i)) dc[at(i)] = shrink * std::clamp(c[at(i)], -bound_c, bound_c);
    }
    independent = shrink * ce == 0.0 && std::all_of(dc.begin(), dc.end(), [](double x) { return x == 0.0; });
    if (independent) {
      La = tests_->span_covariance(da, ea);
      Lb = tests_->span_covariance(db, eb);
      if (cholesky_lower(La) && cholesky_lower(Lb)) {
        factored = true;
        break;
      }
      continue;
    }
    // The lower triangle of V0, one block at a time.
    L = DenseMatrix(r2, r2);
    {
      const DenseMatrix Va = tests_->span_covariance(da, ea);
      for (int j = 0; j < r; ++j) std::copy(Va.column(j) + j, Va.column(j) + r, L.column(j) + j);
    }
    {
      const DenseMatrix Vb = tests_->span_covariance(db, eb);
      for (int j = 0; j < r; ++j) std::copy(Vb.column(j) + j, Vb.column(j) + r, L.column(r + j) + r + j);
    }
    {
      const DenseMatrix Vc = tests_->span_covariance(dc, shrink * ce);
      for (int j = 0; j < r; ++j) std::copy(Vc.column(j), Vc.column(j) + r, L.column(j) + r);
    }
    if (cholesky_lower(L)) {
      factored = true;
      break;
    }
  }
  if (!factored) return out;

  // u = L^-1 (b1; b2), M = L' B L with B = [[0, A/2], [A/2, 0]] in L's place, and the eigenvalues
  // of M with z = E' u: independent N(0, 1) under H0.
  std::vector<double> u(at(r2));
  for (int i = 0; i < r; ++i) {
    u[at(i)] = s1.b[at(i)];
    u[at(r + i)] = s2.b[at(i)];
  }
  const Reduction reduction = tests_->reduction(r2);
  std::vector<double> lambda;
  if (independent) {
    // M = [[0, K], [K', 0]] with K = La' A Lb / 2: its eigenvalues are K's singular values with
    // both signs.
    forward_substitute(La, u.data());
    forward_substitute(Lb, u.data() + r);
    DenseMatrix A = tests_->span_a(row_);
    lower_sandwich(La, A, Lb, 0.5);
    lambda = cross_eigenvalues_along(std::move(A), u, reduction);
  } else {
    forward_substitute(L, u.data());
    {
      DenseMatrix A = tests_->span_a(row_);
      lower_cross_congruence(L, A);
    }
    lambda = symmetric_eigenvalues_along(std::move(L), u, reduction);
  }

  // Outside the span, per record dimension: w = (e1, e2) with covariance Se = [[ea, ce], [ce, eb]]
  // and B = c_e / (2 t^2) [[0, 1], [1, 0]]; the weights are the eigenvalues of Lo' B Lo (Se = Lo
  // Lo'), each N - rank times, and the parts come from the sums of squares and products.
  const double h = c_e / (2.0 * t * t);
  const double lo11 = std::sqrt(ea), lo21 = shrink * ce / lo11, lo22 = std::sqrt(std::max(0.0, eb - lo21 * lo21));
  // Mo = Lo' B Lo = h [[2 lo11 lo21, lo11 lo22], [lo11 lo22, 0]].
  const double m11 = 2.0 * h * lo11 * lo21, m12 = h * lo11 * lo22;
  const double mid = 0.5 * m11, rad = std::sqrt(0.25 * m11 * m11 + m12 * m12);
  double outside_weight[2] = {mid + rad, mid - rad};
  // Eigenvectors of Mo and the sums of squares of z = v' Lo^-1 (e1, e2) over the records.
  double outside_part[2] = {0.0, 0.0};
  if (N - r > 0 && lo22 > 0.0) {
    // G = Lo^-1 S Lo^-T: Lo^-1 (e1, e2) = (e1 / lo11, d / lo22) with d = e2 - (lo21 / lo11) e1 per
    // record. The sums of d are taken record by record: from the sums of squares and products they
    // would cancel where the traits are nearly copies (lo22 near 0), leaving rounding in their place.
    const double rho = lo21 / lo11;
    double X = 0.0, D = 0.0;
    for (std::size_t k = 0; k < s1.outside.size(); ++k) {
      const double d = s2.outside[k] - rho * s1.outside[k];
      X += s1.outside[k] * d;
      D += d * d;
    }
    const double g11 = S11 / (lo11 * lo11);
    const double g12 = X / (lo11 * lo22);
    const double g22 = D / (lo22 * lo22);
    for (int k = 0; k < 2; ++k) {
      // (m12, lambda - m11) is an eigenvector of [[m11, m12], [m12, 0]] for eigenvalue lambda.
      double v1 = m12, v2 = outside_weight[k] - m11;
      if (std::fabs(v1) + std::fabs(v2) == 0.0) {
        v1 = k == 0 ? 1.0 : 0.0;
        v2 = k == 0 ? 0.0 : 1.0;
      }
      const double norm = std::sqrt(v1 * v1 + v2 * v2);
      v1 /= norm;
      v2 /= norm;
      outside_part[k] = v1 * v1 * g11 + 2.0 * v1 * v2 * g12 + v2 * v2 * g22;
    }
  }
  double top = 0.0;
  for (double l : lambda) top = std::max(top, std::fabs(l));
  if (N - r > 0) top = std::max({top, std::fabs(outside_weight[0]), std::fabs(outside_weight[1])});
  std::vector<double> observed;  // the estimate's part on each weight
  for (int k = 0; k < r2; ++k) {
    const double l = lambda[at(k)];
    if (!(std::fabs(l) > 1e-12 * top)) continue;
    const double z = u[at(k)];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    observed.push_back(std::fabs(l) * z * z);
    out.weight.push_back(l);
    out.count.push_back(1.0);
  }
  if (N - r > 0)
    for (int k = 0; k < 2; ++k) {
      const double l = outside_weight[k];
      if (!(std::fabs(l) > 1e-12 * top)) continue;
      (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * outside_part[k];
      observed.push_back(std::fabs(l) * outside_part[k]);
      out.weight.push_back(l);
      out.count.push_back(static_cast<double>(N - r));
    }
  if (!std::isfinite(out.positive) || !std::isfinite(out.negative)) return out;
  // The strata's conditional null reads runs of weights as strata: only where the design allows it.
  if (!tests_->reads_runs()) observed.clear();
  const std::optional<double> p = estimated_variances_p(out.weight, out.count, out.positive, out.negative, m, observed);
  if (!p) return out;
  out.testable = true;
  out.p = *p;
  return out;
}

PairRatioTests::PairRatioTests(const MinqueSetup& setup, const std::vector<double>& weights)
    : PairRatioTests(std::make_shared<const CombinationRatioTests>(setup), weights) {}

PairRatioTests::PairRatioTests(std::shared_ptr<const CombinationRatioTests> tests, const std::vector<double>& weights)
    : tests_(std::move(tests)), components_(tests_->setup().model().components()) {
  const bool weighted = static_cast<int>(weights.size()) == components_ + 1;
  for (int c = 0; c < components_; ++c) {
    // A component of weight 0 leaves the report's tables: it has no test to print.
    if (weighted && weights[at(c) + 1] == 0.0)
      references_.emplace_back(tests_, std::vector<double>());
    else
      references_.emplace_back(tests_, c);
  }
  if (!weighted) return;
  for (int number = 1; number <= 2; ++number) references_.emplace_back(tests_, total_sum(weights, number));
}

std::vector<double> PairRatioTests::total_sum(const std::vector<double>& weights, int number) {
  // Number 1 (G+GE) without the residual, number 2 (phenotypic) with it.
  std::vector<double> w(weights.begin() + 1, weights.end());
  if (number == 1) w.back() = 0.0;
  return w;
}

void PairRatioTests::replace(int number, const std::vector<double>& weights) {
  if (number >= 1 && number <= static_cast<int>(references_.size()))
    references_[at(number - 1)] = PairRatioReference(tests_, weights);
}

std::vector<std::optional<NullRatioTest>> PairRatioTests::of(const std::vector<double>& y1,
                                                             const std::vector<double>& y2, const TraitFit& a,
                                                             const TraitFit& b) const {
  std::vector<std::optional<NullRatioTest>> out;
  RatioTestBatch batch;
  add_to(batch, y1, y2, a, b, out);
  batch.run();
  return out;
}

void PairRatioTests::add_to(RatioTestBatch& batch, const std::vector<double>& y1, const std::vector<double>& y2,
                            const TraitFit& a, const TraitFit& b, std::vector<std::optional<NullRatioTest>>& out,
                            const std::vector<char>& printed, const std::vector<double>& total_weights) const {
  out.assign(at(components_) + 3, std::nullopt);
  const MinqueSetup& setup = tests_->setup();
  const std::vector<double> c = setup.solve(setup.cross_rhs(a, b));
  // Traits of the wrong length or with values that are not finite: no test is testable.
  const bool usable = usable_traits(setup, y1, y2);
  for (std::size_t k = 0; k < references_.size(); ++k) {
    if (!references_[k].ok() || (!printed.empty() && (k + 1 >= printed.size() || !printed[k + 1]))) continue;
    if (!usable) {
      out[k + 1] = NullRatioTest{};
      continue;
    }
    // A total of this pair's own weights is a reference of its own, held by the test.
    std::shared_ptr<const PairRatioReference> own;
    const int number = static_cast<int>(k) + 1 - components_;
    if (number >= 1 && static_cast<int>(total_weights.size()) == components_ + 1) {
      own = std::make_shared<const PairRatioReference>(tests_, total_sum(total_weights, number));
      if (!own->ok()) continue;
    }
    const PairRatioReference* reference = own ? own.get() : &references_[k];
    batch.add(*tests_, y1, y2, PairRatioReference::work_matrices,
              [reference, own, ea = a.estimates, eb = b.estimates, c](const SpanSplit& s1, const SpanSplit& s2) {
                return reference->test(s1, s2, ea, eb, c);
              },
              out[k + 1]);
  }
}

PairComponentRatioTests::PairComponentRatioTests(const MinqueSetup& setup)
    : PairComponentRatioTests(std::make_shared<CombinationRatioTests>(setup)) {}

PairComponentRatioTests::PairComponentRatioTests(const std::shared_ptr<CombinationRatioTests>& tests)
    : first_(tests->setup().model().factors()) {
  for (int c = first_; c < tests->setup().model().residual(); ++c) ids_.push_back(tests->add_component(c));
  tests_ = tests;
}

void PairComponentRatioTests::add_to(std::vector<std::optional<NullRatioTest>>& ratio, const std::vector<double>& y,
                                     const TraitFit& fit) const {
  RatioTestBatch batch;
  add_to(batch, ratio, y, fit);
  batch.run();
}

void PairComponentRatioTests::add_to(RatioTestBatch& batch, std::vector<std::optional<NullRatioTest>>& ratio,
                                     const std::vector<double>& y, const TraitFit& fit) const {
  for (std::size_t k = 0; k < ids_.size(); ++k) {
    const std::size_t i = at(first_) + k + 1;
    if (i >= ratio.size() || ids_[k] < 0) continue;
    batch.add(*tests_, y, y, 2.0,
              [tests = tests_.get(), id = ids_[k], estimates = fit.estimates](const SpanSplit& split, const SpanSplit&) {
                return two_tailed(tests->test(id, split, estimates), tests->setup().model().components());
              },
              ratio[i]);
  }
}

}  // namespace verdane::analysis
