#include "tools/microarray/factor_test.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/dense.h"
#include "mixedmodel/tails.h"

namespace verdane::microarray {

namespace {

// Orthonormal basis of the mean and the indicator columns of the listed components (modified
// Gram-Schmidt; a column that depends on the earlier ones is dropped), column-major n x r.
std::vector<std::vector<double>> fixed_basis(const Sample& sample, const std::vector<int>& components) {
  const int n = sample.n;
  std::vector<std::vector<double>> basis;
  auto add = [&](std::vector<double> column) {
    double original = 0;
    for (double v : column) original += v * v;
    if (!(original > 0)) return;
    for (int pass = 0; pass < 2; ++pass)  // twice is enough for orthogonality in double
      for (const auto& q : basis) {
        double dot = 0;
        for (int k = 0; k < n; ++k) dot += q[k] * column[k];
        for (int k = 0; k < n; ++k) column[k] -= dot * q[k];
      }
    double norm = 0;
    for (double v : column) norm += v * v;
    if (!(norm > 1e-10 * original)) return;
    norm = std::sqrt(norm);
    for (double& v : column) v /= norm;
    basis.push_back(std::move(column));
  };
  add(std::vector<double>(static_cast<std::size_t>(n), 1.0));
  for (int i : components)
    for (int a = 0; a < sample.levels[i]; ++a) {
      std::vector<double> column(static_cast<std::size_t>(n), 0.0);
      for (int k = 0; k < n; ++k)
        if (sample.level_of[i][k] == a) column[k] = 1;
      add(std::move(column));
    }
  return basis;
}

void residualize(std::vector<double>& v, const std::vector<std::vector<double>>& basis) {
  for (const auto& q : basis) {
    double dot = 0;
    for (std::size_t k = 0; k < v.size(); ++k) dot += q[k] * v[k];
    for (std::size_t k = 0; k < v.size(); ++k) v[k] -= dot * q[k];
  }
}

}  // namespace

double residual_squares(const Sample& sample, const std::vector<int>& components) {
  std::vector<double> y = sample.y;
  residualize(y, fixed_basis(sample, components));
  double sum = 0;
  for (double v : y) sum += v * v;
  return sum;
}

AdjustedEffects adjusted_effects(const Sample& sample, int tested, const std::vector<int>& adjust) {
  const int n = sample.n, levels = sample.levels[tested];
  const auto basis = fixed_basis(sample, adjust);
  std::vector<double> y = sample.y;
  residualize(y, basis);
  std::vector<std::vector<double>> z(static_cast<std::size_t>(levels), std::vector<double>(n, 0.0));
  for (int k = 0; k < n; ++k) z[sample.level_of[tested][k]][k] = 1;
  for (auto& column : z) residualize(column, basis);
  DenseMatrix a(levels, levels);
  std::vector<double> c(static_cast<std::size_t>(levels), 0.0);
  for (int i = 0; i < levels; ++i) {
    for (int k = 0; k < n; ++k) c[i] += z[i][k] * y[k];
    for (int j = i; j < levels; ++j) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += z[i][k] * z[j][k];
      a(i, j) = a(j, i) = sum;
    }
  }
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
