#include "tools/microarray/factor_ratio.h"

#include <cmath>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"

namespace verdane::microarray {

EffectMap adjusted_effect_map(const Sample& whole, int tested, const std::vector<int>& adjust,
                              const std::vector<int>& block_of, int deleted) {
  const int n = whole.n, levels = whole.levels[tested];
  // Columns: the fixed part X = [1 | the levels of the adjusting components] and the tested levels Z.
  std::vector<int> first(adjust.size());
  int p = 1;
  for (std::size_t c = 0; c < adjust.size(); ++c) {
    first[c] = p;
    p += whole.levels[adjust[c]];
  }
  auto kept = [&](int k) { return deleted == 0 || block_of[k] != deleted; };
  auto columns_of = [&](int k, std::vector<int>& row) {
    row.assign(1, 0);
    for (std::size_t j = 0; j < adjust.size(); ++j) row.push_back(first[j] + whole.level_of[adjust[j]][k]);
  };
  DenseMatrix xtx(p, p), ztx(levels, p), a(levels, levels);
  std::vector<int> row;
  for (int k = 0; k < n; ++k) {
    if (!kept(k)) continue;
    columns_of(k, row);
    const int z = whole.level_of[tested][k];
    for (int i : row) {
      ztx(z, i) += 1;
      for (int j : row) xtx(i, j) += 1;
    }
    a(z, z) += 1;
  }
  // The tested levels' normal equations with the fixed part absorbed, A b = T y:
  // A = Z'Z - Z'X (X'X)^- X'Z and T = Z' - Z'X (X'X)^- X'.
  const SymmetricInverse fixed = symmetric_inverse(xtx, 1e-10);
  DenseMatrix solved(p, levels);  // (X'X)^- X'Z
  multiply(fixed.inverse, false, ztx, true, solved);
  multiply(ztx, false, solved, false, a, -1.0, 1.0);
  a.symmetrize();
  DenseMatrix t(levels, n);
  for (int k = 0; k < n; ++k) {
    if (!kept(k)) continue;
    columns_of(k, row);
    t(whole.level_of[tested][k], k) += 1;
    for (int i = 0; i < levels; ++i)
      for (int j : row) t(i, k) -= solved(j, i);
  }
  const SymmetricInverse inverse = symmetric_inverse(a, 1e-10);
  EffectMap result;
  result.map = DenseMatrix(levels, n);
  multiply(inverse.inverse, false, t, false, result.map);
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
  for (const auto& q : null)
    for (int k = 0; k < n; ++k) {
      double dot = 0;
      for (int i = 0; i < levels; ++i) dot += q[i] * result.map(i, k);
      for (int i = 0; i < levels; ++i) result.map(i, k) -= dot * q[i];
    }
  return result;
}

EffectTest effect_jackknife_test(const std::vector<DenseMatrix>& maps, const std::vector<double>& y,
                                 double resolution) {
  EffectTest test;
  const int nb = static_cast<int>(maps.size()) - 1;
  if (nb < 2) return test;
  const int levels = maps[0].rows, n = maps[0].cols;
  // The values about their mean, which every map takes to 0: the products then carry the spread
  // of the values, not their level.
  double centre = 0;
  for (double v : y) centre += v;
  centre /= n;
  std::vector<double> yc(y);
  for (double& v : yc) v -= centre;
  // The map of pseudo-value R is nb maps[0] - (nb - 1) maps[R]; G, the map of their mean, is
  // nb maps[0] - (nb - 1) (the mean of maps[1..nb]). The rows of `spread` hold, block after block,
  // the maps of the pseudo-values' deviations from their mean over sqrt(nb (nb - 1)), so that
  // tr(C) = |spread y|^2.
  DenseMatrix g(levels, n), spread(nb * levels, n);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < levels; ++i) {
      double sum = 0;
      for (int r = 1; r <= nb; ++r) sum += maps[r](i, k);
      g(i, k) = nb * maps[0](i, k) - (nb - 1.0) * sum / nb;
    }
  const double norm = 1.0 / std::sqrt(nb * (nb - 1.0));
  for (int k = 0; k < n; ++k)
    for (int r = 1; r <= nb; ++r)
      for (int i = 0; i < levels; ++i)
        spread((r - 1) * levels + i, k) = norm * (nb * maps[0](i, k) - (nb - 1.0) * maps[r](i, k) - g(i, k));
  auto squared_image = [&](const DenseMatrix& map) {
    double sum = 0;
    for (int i = 0; i < map.rows; ++i) {
      double v = 0;
      for (int k = 0; k < n; ++k) v += map(i, k) * yc[k];
      sum += v * v;
    }
    return sum;
  };
  const double numerator = squared_image(g), trace = squared_image(spread);
  if (!(trace > resolution)) return test;
  test.statistic = numerator / trace;
  // P(e'(G'G - F M) e >= 0) for e ~ N(0, I): M = spread' spread.
  DenseMatrix w(n, n);
  multiply(g, true, g, false, w);
  multiply(spread, true, spread, false, w, -test.statistic, 1.0);
  w.symmetrize();
  const std::vector<double> weights = symmetric_eigenvalues(w);
  test.p = analysis::chi_square_mix_upper_tail(weights, std::vector<double>(weights.size(), 1.0), 0.0);
  test.testable = true;
  return test;
}

}  // namespace verdane::microarray
