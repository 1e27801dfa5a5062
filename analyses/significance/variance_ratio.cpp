#include "analyses/significance/variance_ratio.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "analyses/significance/column_span.h"
#include "mixedmodel/dense.h"
#include "mixedmodel/estimability.h"
#include "mixedmodel/tails.h"
#include "mixedmodel/threads.h"
#include "platform/fail.h"

namespace verdane::analysis {

namespace {

// Whether a = f b for some f > 0 (to rounding), with the same zero weights.
bool positive_multiple(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  double f = 0.0;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if ((a[c] == 0.0) != (b[c] == 0.0)) return false;
    if (a[c] == 0.0) continue;
    if (f == 0.0) f = a[c] / b[c];
    if (!(f > 0.0) || std::fabs(a[c] - f * b[c]) > 1e-14 * std::fabs(a[c])) return false;
  }
  return f > 0.0;
}

// The weights of one sign (positive or negative), sorted by size, and the strata among them: runs of
// equal weights, cut at no more than `strata` - 1 of the widest relative gaps between neighbouring
// weights (where weights spread, the design unbalanced). starts: the first member of each stratum,
// and the end.
struct SignedPart {
  std::vector<std::size_t> member;
  std::vector<std::size_t> starts;
};

SignedPart signed_part(const std::vector<double>& weight, const std::vector<double>& count, bool positive,
                       int strata) {
  SignedPart part;
  for (std::size_t k = 0; k < weight.size(); ++k)
    if ((positive ? weight[k] > 0.0 : weight[k] < 0.0) && count[k] > 0.0) part.member.push_back(k);
  if (part.member.empty()) return part;
  std::vector<std::size_t>& m = part.member;
  std::sort(m.begin(), m.end(), [&](std::size_t i, std::size_t j) { return std::fabs(weight[i]) < std::fabs(weight[j]); });
  std::vector<std::pair<double, std::size_t>> gaps;  // log ratio, first member of the next stratum
  for (std::size_t i = 1; i < m.size(); ++i) {
    const double ratio = std::fabs(weight[m[i]]) / std::fabs(weight[m[i - 1]]);
    if (ratio > 1.0 + 1e-6) gaps.emplace_back(std::log(ratio), i);
  }
  const std::size_t cuts = std::min(gaps.size(), static_cast<std::size_t>(std::max(strata, 1) - 1));
  std::partial_sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(cuts), gaps.end(),
                    [](const auto& x, const auto& y) { return x.first > y.first; });
  part.starts = {0, m.size()};
  for (std::size_t c = 0; c < cuts; ++c) part.starts.push_back(gaps[c].second);
  std::sort(part.starts.begin(), part.starts.end());
  return part;
}

// The Satterthwaite degrees of freedom (sum |w| n)^2 / sum w^2 n of a part's weights.
double part_degrees(const EstimatedVariancesMix& mix, const SignedPart& part) {
  double kept = 0.0, squares = 0.0;
  for (std::size_t k : part.member) {
    kept += std::fabs(mix.weight[k]) * mix.count[k];
    squares += mix.weight[k] * mix.weight[k] * mix.count[k];
  }
  return kept * kept / squares;
}

// The mean under V0 of stratum g of a part (its weights times their counts), and the statistic's part on it.
struct StratumSums {
  double mean = 0.0, seen = 0.0;
};
StratumSums stratum_sums(const std::vector<double>& weight, const std::vector<double>& count,
                         const std::vector<double>& observed, const SignedPart& part, std::size_t g) {
  StratumSums s;
  for (std::size_t i = part.starts[g]; i < part.starts[g + 1]; ++i) {
    const std::size_t k = part.member[i];
    s.mean += std::fabs(weight[k]) * count[k];
    if (!observed.empty()) s.seen += observed[k];
  }
  return s;
}

}  // namespace

EstimatedVariancesMix estimated_variances_mix(const std::vector<double>& weight, const std::vector<double>& count,
                                              int strata, const std::vector<double>& observed) {
  EstimatedVariancesMix mix{weight, count, std::numeric_limits<double>::infinity()};
  const SignedPart parts[2] = {signed_part(weight, count, true, strata), signed_part(weight, count, false, strata)};
  if (observed.empty()) {
    // Every stratum gives up one degree of freedom, shared by its weights as they share its mean; half
    // of one at most from a single weight.
    for (const SignedPart& part : parts) {
      if (part.member.empty()) continue;
      for (std::size_t g = 0; g + 1 < part.starts.size(); ++g) {
        const double mean = stratum_sums(weight, count, observed, part, g).mean;
        for (std::size_t i = part.starts[g]; i < part.starts[g + 1]; ++i) {
          const std::size_t k = part.member[i];
          const double keep = std::max(0.5, 1.0 - std::fabs(weight[k]) / mean);
          mix.weight[k] /= keep;
          mix.count[k] *= keep;
        }
      }
      mix.least_degrees = std::min(mix.least_degrees, part_degrees(mix, part));
    }
    return mix;
  }
  // A stratum whose observed part equals its mean under V0 (to rounding) is weighted by its own mean
  // square. Per part: the strata, whether each is its own, and the share of the part's mean under V0
  // that such strata hold.
  struct Stratum {
    StratumSums sums;
    bool own = false;
  };
  std::vector<Stratum> found[2];
  double own_share[2] = {0.0, 0.0};
  for (int side = 0; side < 2; ++side) {
    const SignedPart& part = parts[side];
    double mean = 0.0, own_mean = 0.0;
    for (std::size_t g = 0; g + 1 < part.starts.size(); ++g) {
      Stratum s{stratum_sums(weight, count, observed, part, g)};
      s.own = std::fabs(s.sums.seen - s.sums.mean) <= 1e-5 * s.sums.mean;
      mean += s.sums.mean;
      if (s.own) own_mean += s.sums.mean;
      found[side].push_back(s);
    }
    if (mean > 0.0) own_share[side] = own_mean / mean;
  }
  for (int side = 0; side < 2; ++side) {
    const SignedPart& part = parts[side];
    if (part.member.empty()) continue;
    if (own_share[side] > 0.0 && own_share[1 - side] > 0.0 && part.starts.size() > 2) {
      // In a part that mixes strata weighted by their own mean squares with others, a stratum whose
      // weight the others set and whose observed part stands above that weight moves towards its
      // observed part by the other part's own share; the part keeps its mean under V0.
      double mean = 0.0, shaped = 0.0;
      std::vector<double> to;
      for (const Stratum& s : found[side]) {
        double m = s.sums.mean;
        if (!s.own && s.sums.seen > m) m += own_share[1 - side] * (s.sums.seen - m);
        mean += s.sums.mean;
        shaped += m;
        to.push_back(m);
      }
      for (std::size_t g = 0; g + 1 < part.starts.size(); ++g)
        for (std::size_t i = part.starts[g]; i < part.starts[g + 1]; ++i)
          mix.weight[part.member[i]] *= to[g] / found[side][g].sums.mean * (mean / shaped);
    }
    mix.least_degrees = std::min(mix.least_degrees, part_degrees(mix, part));
  }
  return mix;
}

double plug_in_ratio_p(const std::vector<double>& weight, const std::vector<double>& count,
                       const std::vector<double>& observed, double positive, double negative, int strata) {
  if (!(positive > 0.0)) return 1.0;
  EstimatedVariancesMix mix = estimated_variances_mix(weight, count, strata, observed);
  // No negative part: the null mix itself at the estimate.
  if (!(negative > 0.0)) return chi_square_mix_upper_tail(mix.weight, mix.count, positive);
  const double f = positive / negative;
  for (double& v : mix.weight)
    if (v < 0.0) v *= f;
  return chi_square_mix_upper_tail(mix.weight, mix.count, 0.0);
}

std::optional<BalancedParts> balanced_parts(const std::vector<double>& weight, const std::vector<double>& count,
                                            const std::vector<double>& observed, double positive, double negative,
                                            int strata) {
  if (!(positive > 0.0) || !(negative > 0.0) || observed.size() != weight.size()) return std::nullopt;
  // Weights within 1e-9 of the largest are the rounding of the span's decomposition (a stratum the
  // estimate does not reach), not strata of their own.
  double top = 0.0;
  for (double w : weight) top = std::max(top, std::fabs(w));
  std::vector<double> kept = weight;
  for (double& w : kept)
    if (std::fabs(w) <= 1e-9 * top) w = 0.0;
  BalancedParts out;
  bool mixed = false;
  for (int side = 0; side < 2; ++side) {
    const SignedPart part = signed_part(kept, count, side == 0, strata);
    if (part.member.empty()) return std::nullopt;
    for (std::size_t g = 0; g + 1 < part.starts.size(); ++g) {
      const std::size_t first = part.member[part.starts[g]], last = part.member[part.starts[g + 1] - 1];
      if (std::fabs(weight[last]) > (1.0 + 1e-6) * std::fabs(weight[first])) return std::nullopt;
      double seen = 0.0, n = 0.0;
      for (std::size_t i = part.starts[g]; i < part.starts[g + 1]; ++i) {
        seen += observed[part.member[i]];
        n += count[part.member[i]];
      }
      out.seen[side].push_back(seen);
      out.degrees[side].push_back(n);
    }
    mixed = mixed || part.starts.size() > 2;
  }
  if (!mixed) return std::nullopt;
  return out;
}

std::optional<double> synthesized_f_p(const std::vector<double>& weight, const std::vector<double>& count,
                                      const std::vector<double>& observed, double positive, double negative,
                                      int strata) {
  const std::optional<BalancedParts> parts = balanced_parts(weight, count, observed, positive, negative, strata);
  if (!parts) return std::nullopt;
  double degrees[2] = {0.0, 0.0};
  for (int side = 0; side < 2; ++side) {
    double sum = 0.0, squares = 0.0;
    for (std::size_t g = 0; g < parts->seen[side].size(); ++g) {
      sum += parts->seen[side][g];
      squares += parts->seen[side][g] * parts->seen[side][g] / parts->degrees[side][g];
    }
    if (!(squares > 0.0)) return std::nullopt;
    degrees[side] = sum * sum / squares;
  }
  // P(F(a, b) >= f) = I_x(b / 2, a / 2), x = b / (b + a f).
  const double a = degrees[0], b = degrees[1], f = positive / negative;
  return regularized_beta(b / (b + a * f), 0.5 * b, 0.5 * a);
}

LargeSampleLevel::LargeSampleLevel(const std::vector<double>& positive_degrees,
                                   const std::vector<double>& negative_degrees, double level)
    : alpha(level), g(positive_degrees.size()), h(negative_degrees.size()) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::size_t P = positive_degrees.size(), Q = negative_degrees.size();
  for (std::size_t q = 0; q < P; ++q) g[q] = 1.0L - 1.0L / f_upper_point(alpha, positive_degrees[q], inf);
  for (std::size_t r = 0; r < Q; ++r) h[r] = 1.0L / f_lower_point(alpha, negative_degrees[r], inf) - 1.0L;
  cross.assign(P * Q, 0.0L);
  for (std::size_t q = 0; q < P; ++q)
    for (std::size_t r = 0; r < Q; ++r) {
      const long double F = f_upper_point(alpha, positive_degrees[q], negative_degrees[r]);
      cross[q * Q + r] = ((F - 1.0L) * (F - 1.0L) - g[q] * g[q] * F * F - h[r] * h[r]) / F;
    }
  pairs.assign(P * P, 0.0L);
  for (std::size_t q = 0; q + 1 < P; ++q)
    for (std::size_t t = q + 1; t < P; ++t) {
      const long double nq = positive_degrees[q], nt = positive_degrees[t];
      const long double joint = 1.0L - 1.0L / f_upper_point(alpha, positive_degrees[q] + positive_degrees[t], inf);
      pairs[q * P + t] = (joint * joint * (nq + nt) * (nq + nt) / (nq * nt) - g[q] * g[q] * nq / nt -
                          g[t] * g[t] * nt / nq) /
                         static_cast<long double>(P - 1);
    }
}

long double LargeSampleLevel::lower_bound(const std::vector<double>& positive,
                                          const std::vector<double>& negative) const {
  const std::size_t P = g.size(), Q = h.size();
  long double estimate = 0.0L, spread = 0.0L;
  for (std::size_t q = 0; q < P; ++q) {
    estimate += positive[q];
    spread += g[q] * g[q] * positive[q] * positive[q];
    for (std::size_t r = 0; r < Q; ++r) spread += cross[q * Q + r] * positive[q] * negative[r];
    for (std::size_t t = q + 1; t < P; ++t) spread += pairs[q * P + t] * positive[q] * positive[t];
  }
  for (std::size_t r = 0; r < Q; ++r) {
    estimate -= negative[r];
    spread += h[r] * h[r] * negative[r] * negative[r];
  }
  return estimate - std::sqrt(std::max(spread, 0.0L));
}

double large_sample_reach(const std::vector<double>& positive_degrees) {
  double reach = 0.5;
  for (double n : positive_degrees) reach = std::min(reach, chi_square_mix_upper_tail({1.0}, {n}, n));
  return reach;
}

std::optional<double> large_sample_p(const std::vector<double>& weight, const std::vector<double>& count,
                                     const std::vector<double>& observed, double positive, double negative,
                                     int strata) {
  const std::optional<BalancedParts> parts = balanced_parts(weight, count, observed, positive, negative, strata);
  if (!parts) return std::nullopt;
  // The least alpha in [floor, reach] at which the lower bound of (one part's mean - the other's) at
  // confidence 1 - alpha is above 0 (the bound rises with alpha); none where it is not above 0 at the
  // reach, to 1e-12 of log alpha (the end at which the bound is above 0).
  constexpr double floor = 1e-150;
  auto crossing = [&](int up) -> std::optional<double> {
    const int down = 1 - up;
    auto bound = [&](double log_alpha) {
      const LargeSampleLevel level(parts->degrees[up], parts->degrees[down], std::exp(log_alpha));
      return static_cast<double>(level.lower_bound(parts->seen[up], parts->seen[down]));
    };
    double a = std::log(floor), b = std::log(large_sample_reach(parts->degrees[up]));
    double fa = bound(a), fb = bound(b);
    if (!(fb > 0.0)) return std::nullopt;
    if (fa > 0.0) return floor;
    return std::exp(rising_root(bound, {a, b}, fa, fb, 1e-12).hi);
  };
  if (const std::optional<double> p = crossing(0)) return *p;
  if (const std::optional<double> q = crossing(1)) return 1.0 - *q;
  // Between the two reaches: the synthesized F, held within them.
  const double low = large_sample_reach(parts->degrees[0]), high = 1.0 - large_sample_reach(parts->degrees[1]);
  const std::optional<double> f = synthesized_f_p(weight, count, observed, positive, negative, strata);
  return std::clamp(f.value_or(0.5), low, high);
}

double ratio_v0_variance(double estimate, int c, int m, double theta_e) {
  return std::max(estimate, 1e-4 * theta_e * (1.0 + static_cast<double>(c) / m));
}

double mix_ratio_p(const std::vector<double>& weight, const std::vector<double>& count, double positive,
                   double negative) {
  if (!(positive > 0.0)) return 1.0;
  if (!(negative > 0.0)) return chi_square_mix_upper_tail(weight, count, positive);
  const double f = positive / negative;
  std::vector<double> scaled = weight;
  for (double& v : scaled)
    if (v < 0.0) v *= f;
  return chi_square_mix_upper_tail(scaled, count, 0.0);
}

double variance_ratio_p(const std::vector<double>& weight, const std::vector<double>& count,
                        const std::vector<double>& observed, double positive, double negative, int strata,
                        bool reads_runs) {
  if (!reads_runs) return mix_ratio_p(weight, count, positive, negative);
  const double plug_in = plug_in_ratio_p(weight, count, observed, positive, negative, strata);
  const std::optional<double> bound = large_sample_p(weight, count, observed, positive, negative, strata);
  return bound ? std::max(*bound, plug_in) : plug_in;
}

namespace {
// The factor of each random column of a model.
std::vector<int> column_factors(const ColumnModel& model) {
  std::vector<int> factor_of(static_cast<std::size_t>(model.columns()));
  for (int f = 0; f < model.factors(); ++f)
    for (int l = 0; l < model.levels(f); ++l) factor_of[static_cast<std::size_t>(model.first_column(f) + l)] = f;
  return factor_of;
}

// The products of one model's structures with vectors over its records: V_c v for a factor
// (Z_c Z_c' v) or a covariance pair (Z_a Z_b' v + Z_b Z_a' v), and M v = v - X (X'X)^+ X' v, M the
// projector on the complement of the fixed columns; each by the model's entries, in O(N).
class RecordProducts {
 public:
  explicit RecordProducts(const ColumnModel& model)
      : model_(model), N_(model.records()), p_(model.fixed_columns()), factor_of_(column_factors(model)) {
    // (X'X)^+ by its eigenvectors, directions below 1e-12 of the largest left out.
    DenseMatrix xtx(p_, p_);
    for (int r = 0; r < N_; ++r)
      for (const ColumnEntry* a = model.fixed_begin(r); a != model.fixed_end(r); ++a)
        for (const ColumnEntry* b = model.fixed_begin(r); b != model.fixed_end(r); ++b) xtx(a->column, b->column) += a->coef * b->coef;
    if (p_ > 0) {
      DenseMatrix W;
      const std::vector<double> e = symmetric_eigenvalues(xtx, &W);
      const double top = e.empty() ? 0.0 : e.back();
      pinv_ = DenseMatrix(p_, p_);
      for (int k = 0; k < p_; ++k) {
        if (!(e[static_cast<std::size_t>(k)] > 1e-12 * top)) continue;
        for (int j = 0; j < p_; ++j)
          for (int i = 0; i < p_; ++i) pinv_(i, j) += W(i, k) * W(j, k) / e[static_cast<std::size_t>(k)];
      }
    }
  }

  std::vector<double> project(const std::vector<double>& v) const {
    if (p_ == 0) return v;
    std::vector<double> xv(static_cast<std::size_t>(p_), 0.0), beta(static_cast<std::size_t>(p_), 0.0);
    for (int r = 0; r < N_; ++r)
      for (const ColumnEntry* a = model_.fixed_begin(r); a != model_.fixed_end(r); ++a)
        xv[static_cast<std::size_t>(a->column)] += a->coef * v[static_cast<std::size_t>(r)];
    for (int j = 0; j < p_; ++j)
      for (int i = 0; i < p_; ++i) beta[static_cast<std::size_t>(i)] += pinv_(i, j) * xv[static_cast<std::size_t>(j)];
    std::vector<double> out = v;
    for (int r = 0; r < N_; ++r)
      for (const ColumnEntry* a = model_.fixed_begin(r); a != model_.fixed_end(r); ++a)
        out[static_cast<std::size_t>(r)] -= a->coef * beta[static_cast<std::size_t>(a->column)];
    return out;
  }

  // M V_c M v for component c (a factor or a pair; not the residual).
  std::vector<double> structure(int c, const std::vector<double>& v) const {
    const std::vector<double> w = project(v);
    std::vector<double> out(static_cast<std::size_t>(N_), 0.0);
    if (c < model_.factors()) {
      add_product(c, c, w, out);
    } else {
      const int k = c - model_.factors();
      add_product(model_.pair_a(k), model_.pair_b(k), w, out);
      add_product(model_.pair_b(k), model_.pair_a(k), w, out);
    }
    return project(out);
  }

 private:
  // out += Z_a Z_b' w (level l of a with level l of b).
  void add_product(int a, int b, const std::vector<double>& w, std::vector<double>& out) const {
    std::vector<double> levels(static_cast<std::size_t>(model_.levels(b)), 0.0);
    for (int r = 0; r < N_; ++r)
      for (const ColumnEntry* e = model_.random_begin(r); e != model_.random_end(r); ++e)
        if (factor_of_[static_cast<std::size_t>(e->column)] == b)
          levels[static_cast<std::size_t>(e->column - model_.first_column(b))] += e->coef * w[static_cast<std::size_t>(r)];
    for (int r = 0; r < N_; ++r)
      for (const ColumnEntry* e = model_.random_begin(r); e != model_.random_end(r); ++e)
        if (factor_of_[static_cast<std::size_t>(e->column)] == a) {
          const std::size_t l = static_cast<std::size_t>(e->column - model_.first_column(a));
          if (l < levels.size()) out[static_cast<std::size_t>(r)] += e->coef * levels[l];
        }
  }

  const ColumnModel& model_;
  int N_, p_;
  std::vector<int> factor_of_;
  DenseMatrix pinv_;
};
}  // namespace

bool components_are_strata(const ColumnModel& model) {
  // A_c = M V_c M. For v of random signs, |A v| is about |A|_F; the pairs commute where
  // |A_c A_d v - A_d A_c v| stays at the rounding of |A_c v| |A_d v| (1e-8 of it), on two vectors.
  // The residual's M commutes with every A_c.
  const int m = model.components() - 1, N = model.records();
  const RecordProducts products(model);
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int draw = 0; draw < 2; ++draw) {
    std::vector<double> v(static_cast<std::size_t>(N));
    for (double& x : v) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      x = (state >> 63) != 0 ? 1.0 : -1.0;
    }
    std::vector<std::vector<double>> once;
    std::vector<double> norm;
    for (int c = 0; c < m; ++c) {
      once.push_back(products.structure(c, v));
      double s = 0.0;
      for (double x : once.back()) s += x * x;
      norm.push_back(std::sqrt(s));
    }
    const double top = norm.empty() ? 0.0 : *std::max_element(norm.begin(), norm.end());
    for (int c = 0; c < m; ++c)
      for (int d = c + 1; d < m; ++d) {
        // A component the complement of the fixed columns does not reach commutes with all.
        if (!(std::min(norm[static_cast<std::size_t>(c)], norm[static_cast<std::size_t>(d)]) > 1e-12 * top)) continue;
        const std::vector<double> cd = products.structure(c, once[static_cast<std::size_t>(d)]);
        const std::vector<double> dc = products.structure(d, once[static_cast<std::size_t>(c)]);
        double diff = 0.0;
        for (int r = 0; r < N; ++r) diff += (cd[static_cast<std::size_t>(r)] - dc[static_cast<std::size_t>(r)]) * (cd[static_cast<std::size_t>(r)] - dc[static_cast<std::size_t>(r)]);
        if (std::sqrt(diff) > 1e-8 * norm[static_cast<std::size_t>(c)] * norm[static_cast<std::size_t>(d)]) return false;
      }
  }
  return true;
}

bool classification_factors(const ColumnModel& model) {
  if (model.pairs() > 0) return false;
  std::vector<int> seen(static_cast<std::size_t>(model.factors()));
  const std::vector<int> factor_of = column_factors(model);
  for (int r = 0; r < model.records(); ++r) {
    std::fill(seen.begin(), seen.end(), 0);
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e) {
      if (e->coef != 1.0) return false;
      ++seen[static_cast<std::size_t>(factor_of[static_cast<std::size_t>(e->column)])];
    }
    for (int n : seen)
      if (n != 1) return false;
  }
  return true;
}

bool span_product_by_columns(int columns, int r) { return 16LL * columns <= r; }

namespace {

// Columns of P = QS Rz (r x K), each made in the piece of `width` columns from a multiple of width
// that holds it (one matrix product per piece, side by side), so that a column has the same bits
// whichever columns are asked for with it. A piece that reaches past the columns asked for is kept
// for the next call, which asks for the columns that follow (the factors in order). With reach
// (ColumnSpan::reach), a piece's product reads the rows of Rz that its columns reach.
class SpanColumns {
 public:
  static constexpr int width = 128;
  SpanColumns(const DenseMatrix& QS, const DenseMatrix& Rz, const std::vector<int>* reach)
      : QS_(QS), Rz_(Rz), reach_(reach) {}

  // Columns first..first+count-1 into out from its column `at`; with squares, the sum of squares
  // of each column into squares[column].
  void make(int first, int count, DenseMatrix& out, int at, std::vector<double>* squares) {
    const int K = Rz_.cols, r = QS_.rows;
    if (count <= 0) return;
    const int p0 = first / width, p1 = (first + count - 1) / width;
    std::vector<DenseMatrix> partial(static_cast<std::size_t>(p1 - p0 + 1));
    auto piece_first = [](int p) { return p * width; };
    auto piece_count = [K](int p) { return std::min(width, K - p * width); };
    auto whole = [&](int p) { return piece_first(p) >= first && piece_first(p) + piece_count(p) <= first + count; };
    auto depth = [&](int p) {
      if (reach_ == nullptr) return -1;
      int rows = 0;
      for (int c = piece_first(p); c < piece_first(p) + piece_count(p); ++c)
        rows = std::max(rows, (*reach_)[static_cast<std::size_t>(c)]);
      return rows;
    };
    run_side_by_side(p1 - p0 + 1, r, 0.0, [&](int k) {
      const int p = p0 + k;
      if (p == kept_piece_) return;
      if (whole(p)) {
        multiply_columns(QS_, Rz_, piece_first(p), piece_count(p), out, at + piece_first(p) - first, depth(p));
        return;
      }
      DenseMatrix& piece = partial[static_cast<std::size_t>(k)];
      piece = DenseMatrix(r, piece_count(p));
      multiply_columns(QS_, Rz_, piece_first(p), piece_count(p), piece, 0, depth(p));
    });
    for (int p = p0; p <= p1; ++p) {
      if (p != kept_piece_ && whole(p)) continue;
      DenseMatrix& made = partial[static_cast<std::size_t>(p - p0)];
      const DenseMatrix& piece = p == kept_piece_ ? kept_ : made;
      for (int c = std::max(first, piece_first(p)); c < std::min(first + count, piece_first(p) + piece_count(p)); ++c)
        std::copy(piece.column(c - piece_first(p)), piece.column(c - piece_first(p)) + r, out.column(at + c - first));
      if (p == p1 && p != kept_piece_) {
        kept_ = std::move(made);
        kept_piece_ = p;
      }
    }
    if (squares == nullptr) return;
    run_side_by_side(p1 - p0 + 1, r, 0.0, [&](int k) {
      const int p = p0 + k;
      for (int c = std::max(first, piece_first(p)); c < std::min(first + count, piece_first(p) + piece_count(p)); ++c) {
        double sum = 0.0;
        for (const double* v = out.column(at + c - first); v != out.column(at + c - first) + r; ++v) sum += *v * *v;
        (*squares)[static_cast<std::size_t>(c)] = sum;
      }
    });
  }

 private:
  const DenseMatrix& QS_;
  const DenseMatrix& Rz_;
  const std::vector<int>* reach_;
  int kept_piece_ = -1;
  DenseMatrix kept_;
};

// QS QS for the Q of the priors on the span, where QS V_S QS = QS: with V_S = t I + sum_j prior_j
// (the structure of j) and G_j = QS (structure of j) QS, QS QS = (QS - sum_j prior_j G_j) / t, each
// tile on its own, its terms in a fixed order.
LowerTiles projector_square(const ColumnModel& model, const std::vector<double>& priors, const DenseMatrix& QS,
                            const std::vector<LowerTiles>& G, const std::vector<DenseMatrix>& G_columns) {
  const int r = QS.rows, res = model.residual();
  const double t = priors[static_cast<std::size_t>(res)];
  LowerTiles QQ(r, product_tile);
  std::vector<std::pair<int, int>> blocks;
  for (int tj = 0; tj < QQ.tiles(); ++tj)
    for (int ti = tj; ti < QQ.tiles(); ++ti) blocks.emplace_back(ti, tj);
  run_job_parts(static_cast<int>(blocks.size()), [&](int k) {
    const auto [ti, tj] = blocks[static_cast<std::size_t>(k)];
    const int rows = QQ.extent(ti), cols = QQ.extent(tj), i0 = ti * QQ.tile(), j0 = tj * QQ.tile();
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    double* qq = QQ.block(ti, tj);
    for (int j = 0; j < cols; ++j)
      std::copy(QS.column(j0 + j) + i0, QS.column(j0 + j) + i0 + rows, qq + static_cast<std::size_t>(j) * rows);
    for (int c = 0; c < res; ++c) {
      const double w = priors[static_cast<std::size_t>(c)];
      if (w == 0.0) continue;
      if (G[static_cast<std::size_t>(c)].tiles() > 0) {
        const double* g = G[static_cast<std::size_t>(c)].block(ti, tj);
        for (std::size_t i = 0; i < size; ++i) qq[i] -= w * g[i];
        continue;
      }
      const DenseMatrix& P = G_columns[static_cast<std::size_t>(c)];
      const bool pair = c >= model.factors();
      const int L = pair ? P.cols / 2 : P.cols;
      add_lower_product_tile(P, 0, pair ? L : 0, L, pair, -w, qq, rows, i0, j0, QQ.tile());
    }
    for (std::size_t i = 0; i < size; ++i) qq[i] /= t;
  });
  return QQ;
}

}  // namespace

namespace {

// The columns P_l = QS R_l of a factor of sparse columns R_l (sparse_columns) into P from its column
// `place`, each the sum of QS's columns at R_l's entries in their order; with squares, the sum of
// squares of column l into squares[first + l].
void sparse_span_columns(const DenseMatrix& QS, const SparseColumns& columns, DenseMatrix& P, int place,
                         std::vector<double>* squares, int first) {
  const int r = QS.rows, count = columns.columns();
  constexpr int width = 64;
  run_job_parts((count + width - 1) / width, [&](int piece) {
    for (int l = piece * width; l < std::min(count, (piece + 1) * width); ++l) {
      double* to = P.column(place + l);
      std::fill(to, to + r, 0.0);
      for (std::size_t e = columns.start[static_cast<std::size_t>(l)]; e < columns.start[static_cast<std::size_t>(l) + 1];
           ++e) {
        const double* from = QS.column(columns.row[e]);
        const double v = columns.value[e];
        for (int i = 0; i < r; ++i) to[i] += v * from[i];
      }
      if (squares == nullptr) continue;
      double sum = 0.0;
      for (int i = 0; i < r; ++i) sum += to[i] * to[i];
      (*squares)[static_cast<std::size_t>(first + l)] = sum;
    }
  });
}

}  // namespace

SpanProducts span_products(const CrossProducts& products, const std::vector<double>& priors, int square_from,
                           int orthogonal_first_from, int sparse_from, int hold_from) {
  const ColumnModel& model = products.model();
  const int res = model.residual(), K = model.columns();
  SpanProducts s;
  s.products = &products;
  s.priors = priors;
  if (static_cast<int>(priors.size()) != model.components() || !(priors[static_cast<std::size_t>(res)] > 0.0))
    return s;

  // The whole data's span takes the engine's threads for its large matrices too.
  const SpanThreads threads(K + model.fixed_columns());
  ColumnSpan span = column_span(products, orthogonal_first_from);
  return_free_memory();  // the factor's
  // The factors' sparse columns, made once for the products here (where they are taken by their
  // entries) and for the structure's tests.
  const bool by_entries = span.taken_first >= 0 && span.r >= sparse_from;
  std::vector<SparseColumns> sparse;
  for (int f = 0; f < model.factors(); ++f)
    sparse.push_back(sparse_columns(span.Rz, model.first_column(f), model.levels(f)));
  bool projector = false;
  DenseMatrix QS = prior_q(model, priors, span, &projector, by_entries ? &sparse : nullptr);
  return_free_memory();  // V_S's
  s.r = span.r;
  s.T = std::move(span.T);
  s.Rz = std::move(span.Rz);
  s.xtx_inverse = std::move(span.xtx_inverse);
  const int r = s.r;

  // The A of every sum is a combination of the G_j and QS QS: with P = QS Rz, G_j = P_j P_j' for a
  // factor's columns P_j and P_a P_b' + P_b P_a' for a pair. The columns of one factor (of a pair's
  // two) are made at a time, their product in tiles side by side, and let go: P is never whole.
  s.column_squares.assign(static_cast<std::size_t>(K), 0.0);
  s.G.assign(static_cast<std::size_t>(res), LowerTiles());
  s.G_columns.assign(static_cast<std::size_t>(res), DenseMatrix());
  const std::vector<int>* reach = span.products_reach();
  SpanColumns columns(QS, s.Rz, reach);
  // A factor's columns of P into P from its column `place`: by their entries where they are sparse.
  auto make = [&](int f, DenseMatrix& P, int place, std::vector<double>* squares) {
    const std::size_t i = static_cast<std::size_t>(f);
    if (by_entries && !sparse[i].start.empty())
      sparse_span_columns(QS, sparse[i], P, place, squares, model.first_column(f));
    else
      columns.make(model.first_column(f), model.levels(f), P, place, squares);
  };
  for (int j = 0; j < res; ++j) {
    const bool pair = j >= model.factors();
    const int k = j - model.factors(), a = pair ? model.pair_a(k) : j, b = pair ? model.pair_b(k) : j;
    const int L = model.levels(a);
    DenseMatrix P(r, pair ? 2 * L : L);
    make(a, P, 0, pair ? nullptr : &s.column_squares);
    if (pair) make(b, P, L, nullptr);
    if (span_product_by_columns(P.cols, r)) {
      s.G_columns[static_cast<std::size_t>(j)] = std::move(P);
      continue;
    }
    LowerTiles& G = s.G[static_cast<std::size_t>(j)];
    G = LowerTiles(r, product_tile);
    add_lower_products({{&P, 0, pair ? L : 0, L, pair, 1.0, nullptr, &G}}, true);
  }
  if (projector && r >= square_from) {
    s.QQ = projector_square(model, priors, QS, s.G, s.G_columns);
  } else {
    s.QQ = LowerTiles(r, product_tile);
    add_lower_products({{&QS, 0, 0, r, false, 1.0, nullptr, &s.QQ}}, true);  // QS is symmetric: QS QS = QS QS'
  }
  QS = DenseMatrix();
  s.structure = SpanStructure(model, std::move(s.Rz), hold_from, reach,
                              by_entries ? sparse_from : std::numeric_limits<int>::max(), std::move(sparse));
  return_free_memory();  // QS's and Rz's
  s.ok = true;
  return s;
}

CombinationRatioTests::CombinationRatioTests(const MinqueSetup& setup)
    : CombinationRatioTests(setup, span_products(setup.products(), setup.priors())) {}

CombinationRatioTests::CombinationRatioTests(const MinqueSetup& setup, SpanProducts products) : setup_(&setup) {
  if (products.products != &setup.products() || products.priors != setup.priors())
    fail("Internal error: the tests' span products belong to another set-up.");
  const ColumnModel& model = setup.model();
  K_ = model.columns();
  p_ = model.fixed_columns();
  t_ = setup.priors()[static_cast<std::size_t>(model.residual())];
  if (!products.ok) return;
  r_ = products.r;
  T_ = std::move(products.T);
  structure_ = std::move(products.structure);
  xtx_inverse_ = std::move(products.xtx_inverse);
  G_ = std::move(products.G);
  G_columns_ = std::move(products.G_columns);
  QQ_ = std::move(products.QQ);
  column_squares_ = std::move(products.column_squares);
  ok_ = true;
  strata_ = components_are_strata(model);
  reads_runs_ = strata_ || classification_factors(model);
}

std::vector<double> CombinationRatioTests::minque_row(const std::vector<double>& weights) const {
  const DenseMatrix& Sinv = setup_->minque_inverse();
  const int m = setup_->model().components();
  std::vector<double> row(static_cast<std::size_t>(m), 0.0);
  for (int c = 0; c < m; ++c)
    if (weights[static_cast<std::size_t>(c)] != 0.0)
      for (int j = 0; j < m; ++j) row[static_cast<std::size_t>(j)] += weights[static_cast<std::size_t>(c)] * Sinv(c, j);
  return row;
}

DenseMatrix CombinationRatioTests::span_a(const std::vector<double>& row, bool lower_only) const {
  DenseMatrix A(r_, r_);
  const double c_e = row[static_cast<std::size_t>(setup_->model().residual())];
  // The lower triangle by the products' tiles on the job's threads, each entry summed in the same
  // order, then the upper one.
  const int tiles = QQ_.tiles();
  std::vector<std::pair<int, int>> blocks;
  for (int tj = 0; tj < tiles; ++tj)
    for (int ti = tj; ti < tiles; ++ti) blocks.emplace_back(ti, tj);
  run_job_parts(static_cast<int>(blocks.size()), [&](int k) {
    const auto [ti, tj] = blocks[static_cast<std::size_t>(k)];
    const int rows = QQ_.extent(ti), cols = QQ_.extent(tj), i0 = ti * QQ_.tile(), j0 = tj * QQ_.tile();
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    std::vector<double> sum(size), made;
    const double* qq = QQ_.block(ti, tj);
    for (std::size_t i = 0; i < size; ++i) sum[i] = qq[i] * c_e;
    for (std::size_t j = 0; j < G_.size(); ++j) {
      const double w = row[j];
      if (w == 0.0) continue;
      const double* g = nullptr;
      if (G_[j].tiles() > 0) {
        g = G_[j].block(ti, tj);
      } else {
        // The tile as span_products would have made it.
        const DenseMatrix& P = G_columns_[j];
        const bool pair = static_cast<int>(j) >= setup_->model().factors();
        const int L = pair ? P.cols / 2 : P.cols;
        made.assign(size, 0.0);
        add_lower_product_tile(P, 0, pair ? L : 0, L, pair, 1.0, made.data(), rows, i0, j0, QQ_.tile());
        g = made.data();
      }
      for (std::size_t i = 0; i < size; ++i) sum[i] += w * g[i];
    }
    for (int j = 0; j < cols; ++j)
      for (int i = ti == tj ? j : 0; i < rows; ++i)
        A(i0 + i, j0 + j) = sum[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(rows)];
  });
  if (!lower_only) mirror_lower(A);
  return A;
}

int CombinationRatioTests::add(const std::vector<double>& weights) {
  if (!ok_) return -1;
  const MinqueSetup& setup = *setup_;
  const ColumnModel& model = setup.model();
  const int m = model.components(), res = model.residual();
  if (static_cast<int>(weights.size()) != m) return -1;
  bool any = false;
  for (int c = 0; c < m; ++c) {
    const double w = weights[static_cast<std::size_t>(c)];
    if (!std::isfinite(w)) return -1;
    any = any || w != 0.0;
  }
  if (!any || weights[static_cast<std::size_t>(res)] != 0.0) return -1;
  if (!estimable_function(setup, weights)) return -1;
  return add_checked(weights);
}

int CombinationRatioTests::add_component(int component) {
  if (!ok_) return -1;
  const int m = setup_->model().components();
  if (component < 0 || component >= setup_->model().residual() || !setup_->estimable(component)) return -1;
  std::vector<double> weights(static_cast<std::size_t>(m), 0.0);
  weights[static_cast<std::size_t>(component)] = 1.0;
  return add_checked(weights);
}

int CombinationRatioTests::add_checked(const std::vector<double>& weights) {
  const ColumnModel& model = setup_->model();
  const int m = model.components(), res = model.residual();
  // A positive multiple of a sum already added has its test (a heritability's numerator is often
  // a multiple of one component): the test does not depend on the scale of the sum.
  for (std::size_t id = 0; id < sums_.size(); ++id)
    if (positive_multiple(weights, sums_[id].weights)) return static_cast<int>(id);
  Sum s;
  s.weights = weights;
  s.null.assign(static_cast<std::size_t>(m), 0);
  for (int c = 0; c < res; ++c) s.null[static_cast<std::size_t>(c)] = weights[static_cast<std::size_t>(c)] != 0.0;
  for (int c = model.factors(); c < res; ++c) {
    const int k = c - model.factors();
    if (s.null[static_cast<std::size_t>(model.pair_a(k))] || s.null[static_cast<std::size_t>(model.pair_b(k))])
      s.null[static_cast<std::size_t>(c)] = 1;
  }
  s.row = minque_row(weights);
  s.c_e = s.row[static_cast<std::size_t>(res)];
  sums_.push_back(std::move(s));
  return static_cast<int>(sums_.size()) - 1;
}

namespace {
// V0 = t I + B B' (few columns in B: the components outside a sum that are not 0 have few levels) is
// F F' for F = sqrt(t) (I + U G U'), with B = U S W' (U's columns orthonormal, B'B = W S^2 W') and
// G = sqrt(1 + S^2 / t) - 1. So F'M F = t (M + U Z' + Z U') with Y = M U and Z = Y G + U (G U'Y G) / 2,
// and F^-1 u = (u + U ((1 + G)^-1 - 1) U'u) / sqrt(t): products of r^2 times B's columns in place of
// V0's Cholesky factor and the congruence with it, with the same spectrum and the same statistic on
// it. Directions of B'B below 1e-14 of its largest, whose G is 0 to rounding, are left out. M: its
// lower triangle read and replaced.
void root_congruence(DenseMatrix& M, const DenseMatrix& B, double t, std::vector<double>& u) {
  const int r = M.rows, k = B.cols;
  DenseMatrix BtB(k, k), W;
  multiply(B, true, B, false, BtB);
  const std::vector<double> s2 = symmetric_eigenvalues(BtB, &W);
  const double top = s2.empty() ? 0.0 : s2.back();
  std::vector<int> kept;
  for (int j = 0; j < k; ++j)
    if (s2[static_cast<std::size_t>(j)] > 1e-14 * top) kept.push_back(j);
  const int q = static_cast<int>(kept.size());
  if (q == 0) {
    for (int j = 0; j < r; ++j)
      for (int i = j; i < r; ++i) M(i, j) *= t;
    for (double& x : u) x /= std::sqrt(t);
    return;
  }
  DenseMatrix Wk(k, q), U(r, q);
  std::vector<double> g(static_cast<std::size_t>(q));
  for (int c = 0; c < q; ++c) {
    const double s = s2[static_cast<std::size_t>(kept[static_cast<std::size_t>(c)])];
    for (int i = 0; i < k; ++i) Wk(i, c) = W(i, kept[static_cast<std::size_t>(c)]) / std::sqrt(s);
    g[static_cast<std::size_t>(c)] = std::sqrt(1.0 + s / t) - 1.0;
  }
  multiply(B, false, Wk, false, U);
  DenseMatrix Y(r, q), C(q, q), Z(r, q);
  lower_symmetric_times(M, U, Y, product_tile);
  multiply(U, true, Y, false, C);
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) C(i, j) *= 0.5 * g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(j)];
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < r; ++i) Z(i, j) = Y(i, j) * g[static_cast<std::size_t>(j)];
  multiply(U, false, C, false, Z, 1.0, 1.0);
  lower_rank_update(M, U, Z, t, t, product_tile);
  std::vector<double> c(static_cast<std::size_t>(q), 0.0);
  for (int j = 0; j < q; ++j) {
    double sum = 0.0;
    for (int i = 0; i < r; ++i) sum += U(i, j) * u[static_cast<std::size_t>(i)];
    c[static_cast<std::size_t>(j)] = sum * (1.0 / (1.0 + g[static_cast<std::size_t>(j)]) - 1.0);
  }
  const double root = std::sqrt(t);
  for (int i = 0; i < r; ++i) {
    double x = u[static_cast<std::size_t>(i)];
    for (int j = 0; j < q; ++j) x += U(i, j) * c[static_cast<std::size_t>(j)];
    u[static_cast<std::size_t>(i)] = x / root;
  }
}

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// V0 = t I + sum_c d_c R_c R_c' over the components c outside a test's sum that are not 0, as
// L (I + B B') L' for L the BlockFactor of t I and the factors of sparse columns among them, and
// B = L^-1 (the columns of the others, root_columns): where every component of V0 is a factor of
// sparse columns or of few columns (at most `most` in all), and the sparse ones' rows fall into
// blocks of at most block_rows rows; none otherwise.
struct BlockRoot {
  BlockFactor factor;
  DenseMatrix B;
};
std::optional<BlockRoot> block_root(const SpanStructure& structure, const ColumnModel& model,
                                    const std::vector<double>& d, double t, int r, int most) {
  std::vector<char> sparse(d.size(), 0);
  std::vector<std::pair<const SparseColumns*, double>> parts;
  for (int c = 0; c < model.factors(); ++c) {
    const double dc = d[at(c)];
    const SparseColumns* columns = structure.sparse(c);
    if (!(dc > 0.0) || columns == nullptr) continue;
    sparse[at(c)] = 1;
    parts.emplace_back(columns, dc);
  }
  if (parts.empty()) return std::nullopt;
  std::optional<DenseMatrix> B = structure.root_columns(d, most, &sparse);
  if (!B) return std::nullopt;
  std::optional<BlockFactor> factor = BlockFactor::of(r, parts, t, block_rows);
  if (!factor) return std::nullopt;
  for (int j = 0; j < B->cols; ++j) factor->solve(B->column(j));
  return BlockRoot{std::move(*factor), std::move(*B)};
}
}  // namespace

SpanSplit CombinationRatioTests::split(const std::vector<double>& y) const {
  if (!ok_ || static_cast<int>(y.size()) != setup_->model().records()) return {};
  return split_on_span(*setup_, K_, p_, r_, T_, xtx_inverse_, y);
}

NullRatioTest CombinationRatioTests::test(int id, const std::vector<double>& y,
                                          const std::vector<double>& estimates) const {
  if (id < 0 || id >= static_cast<int>(sums_.size())) return {};
  return test(id, split(y), estimates);
}

NullRatioTest CombinationRatioTests::test(int id, const SpanSplit& split, const std::vector<double>& estimates) const {
  return start_test(id, split, estimates)();
}

std::function<NullRatioTest()> CombinationRatioTests::start_test(int id, const SpanSplit& split,
                                                                 const std::vector<double>& estimates) const {
  const std::function<NullRatioTest()> untestable = [] { return NullRatioTest{}; };
  if (id < 0 || id >= static_cast<int>(sums_.size())) return untestable;
  const Sum& sum = sums_[static_cast<std::size_t>(id)];
  const MinqueSetup& setup = *setup_;
  const ColumnModel& model = setup.model();
  const int m = model.components(), res = model.residual();
  if (static_cast<int>(estimates.size()) != m || static_cast<int>(split.b.size()) != r_) return untestable;
  for (double v : estimates)
    if (!std::isfinite(v)) return untestable;
  const double theta_e = estimates[static_cast<std::size_t>(res)];
  if (!(theta_e > 0.0)) return untestable;

  // V0 of the components outside the sum on the span (negative variances held just above 0 below
  // tiled order (ratio_v0_variance), at 0 above it; covariance pairs within +-1 correlation of the
  // variances as estimated), and its Cholesky factor L.
  std::vector<double> d0(static_cast<std::size_t>(m), 0.0);
  auto clipped = [&](int c) { return std::max(0.0, estimates[static_cast<std::size_t>(c)]); };
  for (int c = 0; c < res; ++c) {
    if (sum.null[static_cast<std::size_t>(c)]) continue;
    double w = r_ < tiled_order ? ratio_v0_variance(estimates[static_cast<std::size_t>(c)], c, m, theta_e) : clipped(c);
    if (c >= model.factors()) {
      const int k = c - model.factors();
      const double bound = std::sqrt(clipped(model.pair_a(k)) * clipped(model.pair_b(k)));
      w = std::clamp(estimates[static_cast<std::size_t>(c)], -bound, bound);
    }
    d0[static_cast<std::size_t>(c)] = w;
  }
  std::vector<double> u = split.b;
  double outside_ss = 0.0;
  for (double v : split.outside) outside_ss += v * v;
  // The Cholesky factor and the congruence read the lower triangles alone.
  DenseMatrix M = span_a(sum.row, true);
  std::optional<DenseMatrix> B;
  std::optional<BlockRoot> blocks;
  if (r_ >= root_from_) B = structure_.root_columns(d0, r_ / 8);
  if (r_ >= root_from_ && !B) blocks = block_root(structure_, model, d0, theta_e, r_, r_ / 8);
  if (B) {
    root_congruence(M, *B, theta_e, u);
    B.reset();
    // Its work matrices of r x (B's columns), below the size the heap maps apart, are given back
    // rather than kept in this thread's heap for the tests that follow.
    return_free_memory();
  } else if (blocks) {
    // V0 = L (I + B B') L': L' M L, then the few columns' root with t = 1 on it.
    blocks->factor.congruence(M);
    blocks->factor.solve(u.data());
    if (blocks->B.cols > 0) root_congruence(M, blocks->B, 1.0, u);
    blocks.reset();
    return_free_memory();
  } else {
    DenseMatrix L = span_covariance(d0, theta_e, true);
    if (!cholesky_lower(L)) return untestable;
    lower_congruence(L, M);
    for (int a = 0; a < r_; ++a) {
      for (int k = 0; k < a; ++k) u[static_cast<std::size_t>(a)] -= L(a, k) * u[static_cast<std::size_t>(k)];
      u[static_cast<std::size_t>(a)] /= L(a, a);
    }
  }
  // z = E' L^-1 b (E the eigenvectors of L'A L): independent N(0, 1) under H0. The reduction gives
  // back the work memory it no longer needs as it lets A go; what is left needs the band alone.
  SymmetricBand band = symmetric_band_along(std::move(M), u, reduction(r_),
                                            [](double bytes) { WorkMemory::keep_here(bytes); });
  return [this, id, theta_e, outside_ss, band = std::move(band), u = std::move(u)]() mutable {
    return finish_test(sums_[static_cast<std::size_t>(id)], theta_e, outside_ss, std::move(band), u);
  };
}

NullRatioTest CombinationRatioTests::finish_test(const Sum& sum, double theta_e, double outside_ss, SymmetricBand band,
                                                 std::vector<double>& u) const {
  NullRatioTest out;
  const int m = setup_->model().components(), N = setup_->products().records();
  const std::vector<double> lambda = band_eigenvalues_along(std::move(band), u);
  const double outside_weight = sum.c_e / (t_ * t_) * theta_e;
  std::vector<double> observed;  // the estimate's part on each weight
  double top = std::fabs(outside_weight);
  for (double l : lambda) top = std::max(top, std::fabs(l));
  for (int k = 0; k < r_; ++k) {
    const double l = lambda[static_cast<std::size_t>(k)];
    if (!(std::fabs(l) > 1e-12 * top)) continue;
    const double z = u[static_cast<std::size_t>(k)];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    out.weight.push_back(l);
    out.count.push_back(1.0);
    observed.push_back(std::fabs(l) * z * z);
  }
  if (N - r_ > 0 && std::fabs(outside_weight) > 1e-12 * top) {
    const double part = sum.c_e / (t_ * t_) * outside_ss;
    (sum.c_e > 0.0 ? out.positive : out.negative) += std::fabs(part);
    out.weight.push_back(outside_weight);
    out.count.push_back(static_cast<double>(N - r_));
    observed.push_back(std::fabs(part));
  }
  if (!std::isfinite(out.positive) || !std::isfinite(out.negative)) return out;
  out.testable = true;
  if (!(out.positive > 0.0)) {
    out.p = 1.0;
    return out;
  }
  // The weights of V0 come from the estimates, and where the design's runs are read as strata from
  // the mean squares of the strata that carry the statistic (estimated_variances_mix); where a part
  // mixes strata, the large-sample bound beside them (variance_ratio_p).
  out.p = variance_ratio_p(out.weight, out.count, observed, out.positive, out.negative, m, reads_runs_);
  return out;
}

NullRatioTest combination_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                                     const std::vector<double>& estimates, const std::vector<double>& weights) {
  CombinationRatioTests tests(setup);
  const int id = tests.add(weights);
  return tests.test(id, y, estimates);
}

Reduction CombinationRatioTests::reduction(int order) const {
  return double_only_ ? Reduction::double_precision : spectrum_reduction(order);
}

std::vector<double> CombinationRatioTests::projected_column_squares() const { return column_squares_; }

DenseMatrix CombinationRatioTests::span_covariance(const std::vector<double>& d, double t, bool lower_only) const {
  return structure_.covariance(d, t, lower_only);
}

std::size_t RatioTestBatch::trait(const CombinationRatioTests& tests, const std::vector<double>& y) {
  std::size_t k = 0;
  while (k < traits_.size() && !(traits_[k].tests == &tests && traits_[k].y == &y)) ++k;
  if (k == traits_.size()) traits_.push_back({&tests, &y, {}});
  return k;
}

void RatioTestBatch::add(const CombinationRatioTests& tests, int id, const std::vector<double>& y,
                         const std::vector<double>& estimates, std::optional<NullRatioTest>& out) {
  // A test holds A on the span and V0's Cholesky factor at once.
  const std::size_t k = trait(tests, y);
  for (Job& job : jobs_)
    if (job.id == id && job.first == k && job.estimates == estimates) {
      job.out.push_back(&out);
      return;
    }
  jobs_.push_back({k, k, 2.0,
                   [&tests, id, estimates](const SpanSplit& split, const SpanSplit&) {
                     return tests.start_test(id, split, estimates);
                   },
                   id, estimates, {&out}});
}

void RatioTestBatch::add(const CombinationRatioTests& tests, const std::vector<double>& y1,
                         const std::vector<double>& y2, double matrices, PairTest test,
                         std::optional<NullRatioTest>& out) {
  const std::size_t first = trait(tests, y1), second = trait(tests, y2);
  // All of it in the first stage.
  auto start = [test = std::move(test)](const SpanSplit& a, const SpanSplit& b) -> std::function<NullRatioTest()> {
    return [result = test(a, b)] { return result; };
  };
  jobs_.push_back({first, second, matrices, std::move(start), -1, {}, {&out}});
}

void RatioTestBatch::run() { run(work_memory()); }

void RatioTestBatch::run(WorkMemory& memory) {
  int r = 0;
  for (const Trait& t : traits_) r = std::max(r, t.tests->rank());
  // The traits' splits side by side, each on one thread as alone.
  const int splits = static_cast<int>(traits_.size());
  WorkerPool splitting(std::max(1, std::min(splits, engine_threads())));
  splitting.run(splits, [&](int k) {
    Trait& t = traits_[static_cast<std::size_t>(k)];
    t.split = t.tests->split(*t.y);
  });
  double matrices = 0.0;
  for (const Job& job : jobs_) matrices = std::max(matrices, job.matrices);
  run_in_stages(
      static_cast<int>(jobs_.size()), r, matrices,
      [&](int k) -> std::function<void()> {
        const Job& job = jobs_[static_cast<std::size_t>(k)];
        std::function<NullRatioTest()> second = job.start(traits_[job.first].split, traits_[job.second].split);
        return [&job, second = std::move(second)] {
          const NullRatioTest result = second();
          for (std::optional<NullRatioTest>* out : job.out) *out = result;
        };
      },
      memory);
  traits_.clear();
  jobs_.clear();
}

SumRatioTests::SumRatioTests(const MinqueSetup& setup, const std::vector<std::vector<double>>& sums)
    : SumRatioTests(std::make_shared<CombinationRatioTests>(setup), sums) {}

SumRatioTests::SumRatioTests(std::shared_ptr<CombinationRatioTests> tests, const std::vector<std::vector<double>>& sums)
    : tests_(std::move(tests)), sums_(sums) {
  for (const std::vector<double>& weights : sums) {
    std::vector<int> members;
    for (std::size_t i = 1; i < weights.size(); ++i)
      if (weights[i] != 0.0) members.push_back(static_cast<int>(i));
    // The parts by their masks (the whole sum last), or the whole sum alone.
    const bool parts = !members.empty() && static_cast<int>(members.size()) <= sum_parts_members;
    const unsigned full = parts ? (1u << members.size()) - 1u : 0u;
    std::vector<int> ids(static_cast<std::size_t>(full) + 1, -1);
    for (unsigned mask = parts ? 1u : 0u; mask <= full; ++mask) {
      std::vector<double> core(weights.empty() ? 0 : weights.size() - 1, 0.0);
      for (std::size_t b = 0; b < members.size(); ++b)
        if (!parts || (mask & (1u << b)) != 0) {
          const std::size_t i = static_cast<std::size_t>(members[b]);
          core[i - 1] = weights[i];
        }
      ids[mask] = tests_->add(core);
    }
    members_.push_back(std::move(members));
    ids_.push_back(std::move(ids));
  }
}

int SumRatioTests::part_id(std::size_t k, const std::vector<double>& weights) const {
  const std::vector<double>& sum = sums_[k];
  const std::vector<int>& members = members_[k];
  const std::vector<int>& ids = ids_[k];
  if (weights.size() != sum.size()) return -1;
  std::size_t mask = 0, kept = 0;
  for (std::size_t i = 1; i < weights.size(); ++i) {
    if (weights[i] == 0.0) continue;
    const auto at = std::find(members.begin(), members.end(), static_cast<int>(i));
    if (at == members.end() || weights[i] != sum[i]) return -1;
    ++kept;
    if (ids.size() > 1) mask |= std::size_t{1} << (at - members.begin());
  }
  if (kept == 0) return -2;
  if (ids.size() == 1) return kept == members.size() ? ids[0] : -1;
  return ids[mask];
}

std::vector<std::optional<NullRatioTest>> SumRatioTests::of(const std::vector<double>& y, const TraitFit& fit,
                                                            const std::vector<std::vector<double>>& trait_sums) const {
  std::vector<std::optional<NullRatioTest>> out;
  RatioTestBatch batch;
  add_to(batch, y, fit, out, trait_sums);
  batch.run();
  return out;
}

void SumRatioTests::add_to(RatioTestBatch& batch, const std::vector<double>& y, const TraitFit& fit,
                           std::vector<std::optional<NullRatioTest>>& out,
                           const std::vector<std::vector<double>>& trait_sums) const {
  out.assign(ids_.size(), std::nullopt);
  for (std::size_t k = 0; k < ids_.size(); ++k) {
    const std::vector<int>& ids = ids_[k];
    const int full = ids.empty() ? -1 : ids.back();
    const int id = k < trait_sums.size() ? part_id(k, trait_sums[k]) : full;
    if (id == -2) continue;
    if (id >= 0)
      batch.add(*tests_, id, y, fit.estimates, out[k]);
    else if (full >= 0)
      out[k] = NullRatioTest{};
  }
}

// The test of one component is the test of the sum of unit weight on it (CombinationRatioTests).
NullRatioReference::NullRatioReference(const MinqueSetup& setup, int component)
    : NullRatioReference(std::make_shared<CombinationRatioTests>(setup), component) {}

NullRatioReference::NullRatioReference(const std::shared_ptr<CombinationRatioTests>& tests, int component)
    : tests_(tests), id_(tests->add_component(component)) {}

NullRatioTest NullRatioReference::test(const std::vector<double>& y, const std::vector<double>& estimates) const {
  return tests_->test(id_, y, estimates);
}

NullRatioTest null_ratio_test(const MinqueSetup& setup, const std::vector<double>& y,
                              const std::vector<double>& estimates, int component) {
  return NullRatioReference(setup, component).test(y, estimates);
}

TTest with_ratio_p(TTest jackknife, const std::optional<NullRatioTest>& ratio) {
  if (!ratio) return jackknife;
  jackknife.testable = jackknife.testable && ratio->testable;
  jackknife.p = ratio->p;
  return jackknife;
}

ComponentRatioTests::ComponentRatioTests(const MinqueSetup& setup, const std::vector<char>& tested)
    : ComponentRatioTests(std::make_shared<CombinationRatioTests>(setup), tested) {}

ComponentRatioTests::ComponentRatioTests(std::shared_ptr<CombinationRatioTests> tests, const std::vector<char>& tested)
    : components_(tests->setup().model().components()) {
  for (int c = 0; c < tests->setup().model().factors(); ++c) {
    const std::size_t i = static_cast<std::size_t>(c) + 1;
    if (tested.empty() || (i < tested.size() && tested[i] != 0))
      ids_.emplace_back(tests->add_component(c));
    else
      ids_.emplace_back(std::nullopt);
  }
  tests_ = std::move(tests);
}

std::vector<std::optional<NullRatioTest>> ComponentRatioTests::of(const std::vector<double>& y,
                                                                  const TraitFit& fit) const {
  std::vector<std::optional<NullRatioTest>> out;
  RatioTestBatch batch;
  add_to(batch, y, fit, out);
  batch.run();
  return out;
}

void ComponentRatioTests::add_to(RatioTestBatch& batch, const std::vector<double>& y, const TraitFit& fit,
                                 std::vector<std::optional<NullRatioTest>>& out) const {
  out.assign(static_cast<std::size_t>(components_) + 1, std::nullopt);
  for (std::size_t c = 0; c < ids_.size(); ++c)
    if (ids_[c]) batch.add(*tests_, *ids_[c], y, fit.estimates, out[c + 1]);
}

}  // namespace verdane::analysis
