#include "tools/microarray/factor_test.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/dense.h"
#include "mixedmodel/tails.h"

namespace verdane::microarray {

AdjustedEffects adjusted_effects(const Sample& sample, int tested, const std::vector<int>& adjust) {
  const int n = sample.n, levels = sample.levels[tested];
  // Columns: the fixed part X = [1 | the levels of the adjusting components] and the tested levels
  // Z. The values enter about their mean, which the mean column absorbs: the cross-products then
  // carry the spread of the values, not their level.
  std::vector<int> first(adjust.size());
  int p = 1;
  for (std::size_t c = 0; c < adjust.size(); ++c) {
    first[c] = p;
    p += sample.levels[adjust[c]];
  }
  double mean = 0;
  for (double v : sample.y) mean += v;
  mean = n > 0 ? mean / n : 0.0;
  DenseMatrix xtx(p, p), ztx(levels, p), a(levels, levels);
  std::vector<double> xty(static_cast<std::size_t>(p), 0.0), c(static_cast<std::size_t>(levels), 0.0);
  std::vector<int> row;
  for (int k = 0; k < n; ++k) {
    const double y = sample.y[k] - mean;
    row.assign(1, 0);
    for (std::size_t j = 0; j < adjust.size(); ++j) row.push_back(first[j] + sample.level_of[adjust[j]][k]);
    const int z = sample.level_of[tested][k];
    for (int i : row) {
      xty[i] += y;
      ztx(z, i) += 1;
      for (int j : row) xtx(i, j) += 1;
    }
    a(z, z) += 1;
    c[z] += y;
  }
  // The tested levels' normal equations with the fixed part absorbed:
  // A = Z'Z - Z'X (X'X)^- X'Z and c = Z'y - Z'X (X'X)^- X'y.
  const SymmetricInverse fixed = symmetric_inverse(xtx, 1e-10);
  DenseMatrix solved(p, levels);  // (X'X)^- X'Z
  multiply(fixed.inverse, false, ztx, true, solved);
  multiply(ztx, false, solved, false, a, -1.0, 1.0);
  a.symmetrize();
  for (int i = 0; i < levels; ++i)
    for (int j = 0; j < p; ++j) c[i] -= solved(j, i) * xty[j];
  const SymmetricInverse inverse = symmetric_inverse(a, 1e-10);
  AdjustedEffects result;
  result.effects.assign(static_cast<std::size_t>(levels), 0.0);
  for (int i = 0; i < levels; ++i)
    for (int j = 0; j < levels; ++j) result.effects[i] += inverse.inverse(i, j) * c[j];
  result.rank = inverse.rank;
  // Of all solutions the one orthogonal to the null space of A (the effects that the data cannot
  // tell apart from each other shift together): the same representative in every sample, however
  // the level counts differ.
  std::vector<std::vector<double>> null;
  for (int j = 0; j < inverse.null_basis.cols; ++j) {
    std::vector<double> v(static_cast<std::size_t>(levels));
    for (int i = 0; i < levels; ++i) v[i] = inverse.scale[static_cast<std::size_t>(i)] * inverse.null_basis(i, j);
    for (const auto& q : null) {
      double dot = 0;
      for (int i = 0; i < levels; ++i) dot += q[i] * v[i];
      for (int i = 0; i < levels; ++i) v[i] -= dot * q[i];
    }
    double norm = 0;
    for (double x : v) norm += x * x;
    if (!(norm > 0)) continue;
    for (double& x : v) x /= std::sqrt(norm);
    null.push_back(std::move(v));
  }
  for (const auto& q : null) {
    double dot = 0;
    for (int i = 0; i < levels; ++i) dot += q[i] * result.effects[i];
    for (int i = 0; i < levels; ++i) result.effects[i] -= dot * q[i];
  }
  return result;
}

EffectTest effect_jackknife_test(const EstimateTable& effects, double resolution) {
  EffectTest test;
  const int nb = static_cast<int>(effects.size()) - 1;
  if (nb < 2) return test;
  const std::size_t levels = effects[0].size();
  EstimateTable ps(static_cast<std::size_t>(nb), std::vector<double>(levels));
  std::vector<double> mean(levels, 0.0);
  for (int r = 1; r <= nb; ++r)
    for (std::size_t j = 0; j < levels; ++j) {
      ps[r - 1][j] = nb * effects[0][j] - (nb - 1.0) * effects[r][j];
      mean[j] += ps[r - 1][j] / nb;
    }
  // C = sum over R of (ps_R - mean)(ps_R - mean)' / (nb (nb - 1)).
  std::vector<double> c(levels * levels, 0.0);
  for (const auto& row : ps)
    for (std::size_t i = 0; i < levels; ++i)
      for (std::size_t j = 0; j < levels; ++j)
        c[i * levels + j] += (row[i] - mean[i]) * (row[j] - mean[j]) / (nb * (nb - 1.0));
  double trace = 0, trace_squares = 0, numerator = 0;
  for (std::size_t i = 0; i < levels; ++i) {
    trace += c[i * levels + i];
    numerator += mean[i] * mean[i];
    for (std::size_t j = 0; j < levels; ++j) trace_squares += c[i * levels + j] * c[j * levels + i];
  }
  if (!(trace > resolution) || !(trace_squares > 0)) return test;
  const double f = trace * trace / trace_squares;
  // Degrees of freedom of tr(C): (nb - 1) f when every block carries the same share of the spread;
  // fewer when a few blocks carry most of it (Satterthwaite, with each block's squared distance d
  // from the mean taken as a scaled chi-square of f degrees of freedom: (f + 2) (sum d)^2 / sum d^2).
  double sum = 0, sum_squares = 0;
  for (const auto& row : ps) {
    double d = 0;
    for (std::size_t j = 0; j < levels; ++j) d += (row[j] - mean[j]) * (row[j] - mean[j]);
    sum += d;
    sum_squares += d * d;
  }
  const double f0 = std::min((nb - 1.0) * f, (nb - 1.0) / nb * (f + 2) * sum * sum / sum_squares);
  test.statistic = numerator / trace;
  test.df = f;
  test.p = regularized_beta(f0 / (f0 + f * test.statistic), f0 / 2, f / 2);
  test.testable = true;
  return test;
}

}  // namespace verdane::microarray
