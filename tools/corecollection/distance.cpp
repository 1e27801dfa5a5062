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
  const matcls<float> X = rows_in_play(data, remaining);
  if (R == 0) vector<float>::vector_error("Error:denominator is zero");
  if (R == 1) return;  // one entry: no pair, nothing to measure
  // Every trait is standardised (mean and standard deviation in double) before the covariance is
  // formed, so the generalized inverse is taken of the correlation matrix: the distance does not
  // depend on a trait's units, a trait in kilograms beside one in nanograms keeps its weight in the
  // float decomposition, and no product of a tiny trait's values or of its scale leaves the float
  // range. The quadratic form of a difference is the same for every generalized inverse.
  matcls<float> Z(R, T);
  for (int t = 0; t < T; ++t) {
    double sum = 0;
    for (int i = 0; i < R; ++i) sum += X.row[i][t];
    const double mean = sum / R;
    double squares = 0;
    for (int i = 0; i < R; ++i) squares += (X.row[i][t] - mean) * (X.row[i][t] - mean);
    const double sd = std::sqrt(squares / (R - 1));
    for (int i = 0; i < R; ++i)
      Z.row[i][t] = sd > 0 ? static_cast<float>((X.row[i][t] - mean) / sd) : 0.0f;  // a constant trait adds nothing
  }
  matcls<float> S(T, T);
  for (int t = 0; t < T; ++t)
    for (int u = 0; u <= t; ++u) {
      double sum = 0;
      for (int i = 0; i < R; ++i) sum += static_cast<double>(Z.row[i][t]) * Z.row[i][u];
      S.row[t][u] = static_cast<float>(sum / (R - 1));
      S.row[u][t] = S.row[t][u];
    }
  gnlins(S);
  std::vector<double> d(static_cast<std::size_t>(T));
  for (int i = 0; i < R; ++i)
    for (int j = i + 1; j < R; ++j) {
      for (int t = 0; t < T; ++t)
        d[static_cast<std::size_t>(t)] = static_cast<double>(Z.row[i][t]) - Z.row[j][t];
      double q = 0;
      for (int a = 0; a < T; ++a) {
        double inner = 0;
        for (int b = 0; b < T; ++b) inner += S.row[b][a] * d[static_cast<std::size_t>(b)];
        q += inner * d[static_cast<std::size_t>(a)];
      }
      if (q < 0) q = 0;  // rounding of a positive semi-definite form
      D.row[j][i] = static_cast<float>(q);
      D.row[i][j] = static_cast<float>(std::sqrt(q));
    }
}

}  // namespace verdane::corecollection
