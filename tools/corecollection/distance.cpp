#include "tools/corecollection/distance.h"

#include <cmath>
#include <new>

#include "platform/fail.h"
#include "tools/corecollection/statistics.h"

namespace verdane::corecollection {

namespace {

matcls<float> rows_in_play(const matcls<float>& data, const vector<int>& remaining) {
  matcls<float> X(remaining.size, data.cols);
  for (int i = 0; i < remaining.size; ++i)
    for (int t = 0; t < data.cols; ++t) X.row[i][t] = data.row[remaining(i)][t];
  return X;
}

}  // namespace

void genetic_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining, int distance) {
  switch (distance) {
    case euclidean: euclidean_distance(data, D, remaining); break;
    case mahalanobis: mahalanobis_distance(data, D, remaining); break;
    case principal_component: fail("\n用主成份计算遗传距离的有关模块仍未开发");
    default: break;
  }
}

void standardize_traits(matcls<float>& X) {
  for (int t = 0; t < X.cols; ++t) {
    const TraitStatistics s = column_statistics(X, t, nullptr, X.rows);
    if (s.variance == 0.0f) continue;  // equal values: they add nothing to any distance
    const float sd = std::sqrt(s.variance);
    for (int i = 0; i < X.rows; ++i) X.row[i][t] = (X.row[i][t] - s.mean) / sd;
  }
}

void euclidean_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining) {
  const int R = remaining.size;
  D.resize(R, R);
  matcls<float> X = rows_in_play(data, remaining);
  standardize_traits(X);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < i; ++j) {
      float sum = 0;
      for (int t = 0; t < X.cols; ++t) {
        const float d = X.row[i][t] - X.row[j][t];
        sum += d * d;
      }
      D.row[i][j] = sum;
      D.row[j][i] = std::sqrt(sum);
    }
}

void gnlins(matcls<float>& S) {
  const int n = S.cols;
  float* w = new (std::nothrow) float[static_cast<std::size_t>(n) + 1];
  if (w == nullptr) matcls<float>::matcls_error("allocation failure\nprogram stopped in gnlins()");
  matcls<float> u, v;
  S.svdcmp(u, w, v);
  float largest = 0;
  for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(w[i]));
  const float cutoff = singular_value_cutoff * largest;
  for (int i = 0; i < n; ++i) {
    const float scale = (largest > 0.0f && std::fabs(w[i]) > cutoff) ? 1.0f / w[i] : 0.0f;
    for (int k = 0; k < n; ++k) v.row[k][i] *= scale;
  }
  delete[] w;
  v *= u.transpose();
  S = v;
}

void mahalanobis_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining) {
  const int R = remaining.size, T = data.cols;
  D.resize(R, R);
  matcls<float> X = rows_in_play(data, remaining);
  if (R == 0) vector<float>::vector_error("Error:denominator is zero");
  if (R == 1) return;  // one entry: no pair, nothing to measure
  std::vector<float> mean(static_cast<std::size_t>(T));
  for (int t = 0; t < T; ++t) mean[static_cast<std::size_t>(t)] = column_statistics(X, t, nullptr, R).mean;
  matcls<float> S(T, T);
  for (int t = 0; t < T; ++t)
    for (int u = 0; u <= t; ++u) {
      float sum = 0;
      for (int i = 0; i < R; ++i)
        sum += (X.row[i][t] - mean[static_cast<std::size_t>(t)]) * (X.row[i][u] - mean[static_cast<std::size_t>(u)]);
      S.row[t][u] = sum / static_cast<float>(R - 1);
      S.row[u][t] = S.row[t][u];
    }
  // The generalized inverse is taken of the correlation matrix: traits on very different scales
  // (kilograms beside milligrams) then keep their weight in a float decomposition, and the
  // quadratic form of a difference between two entries is the same for every generalized inverse.
  std::vector<float> scale(static_cast<std::size_t>(T));
  for (int t = 0; t < T; ++t) {
    const float sd = std::sqrt(S.row[t][t]);
    scale[static_cast<std::size_t>(t)] = sd > 0.0f ? 1.0f / sd : 0.0f;  // a constant trait adds nothing
  }
  for (int t = 0; t < T; ++t)
    for (int u = 0; u < T; ++u) S.row[t][u] *= scale[static_cast<std::size_t>(t)] * scale[static_cast<std::size_t>(u)];
  gnlins(S);
  std::vector<float> d(static_cast<std::size_t>(T));
  for (int i = 0; i < R; ++i)
    for (int j = i + 1; j < R; ++j) {
      for (int t = 0; t < T; ++t)
        d[static_cast<std::size_t>(t)] = (X.row[i][t] - X.row[j][t]) * scale[static_cast<std::size_t>(t)];
      float q = 0;
      for (int a = 0; a < T; ++a) {
        float inner = 0;
        for (int b = 0; b < T; ++b) inner += S.row[b][a] * d[static_cast<std::size_t>(b)];
        q += inner * d[static_cast<std::size_t>(a)];
      }
      if (q < 0.0f) q = 0.0f;  // rounding of a positive semi-definite form
      D.row[j][i] = q;
      D.row[i][j] = std::sqrt(q);
    }
}

}  // namespace verdane::corecollection
