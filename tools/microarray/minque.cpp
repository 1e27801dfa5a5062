#include "tools/microarray/minque.h"

#include <algorithm>
#include <cmath>

namespace verdane::microarray {

void index_levels(const Sample& sample, MinqueWorkspace& work) {
  const int random = sample.m() - 1;
  work.first.resize(random);
  work.members.resize(random);
  for (int i = 0; i < random; ++i) {
    auto& first = work.first[i];
    auto& members = work.members[i];
    first.assign(sample.levels[i] + 1, 0);
    for (int k = 0; k < sample.n; ++k) ++first[sample.level_of[i][k] + 1];
    for (int a = 0; a < sample.levels[i]; ++a) first[a + 1] += first[a];
    members.resize(sample.n);
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int k = 0; k < sample.n; ++k) members[next[sample.level_of[i][k]]++] = k;
  }
}

bool update_inverse_variance(Matrix& p, const Sample& sample, const MinqueWorkspace& work) {
  const int n = sample.n;
  p.assign(n, n, 0);
  for (int k = 0; k < n; ++k) p(k, k) = 1;
  std::vector<double> column(n);
  for (int i = 0; i + 1 < sample.m(); ++i) {
    const auto& first = work.first[i];
    const auto& members = work.members[i];
    for (int a = 0; a < sample.levels[i]; ++a) {
      if (first[a] == first[a + 1]) continue;  // no observation: nothing changes
      std::fill(column.begin(), column.end(), 0.0);
      for (int e = first[a]; e < first[a + 1]; ++e) {
        const Real* row = p.row(members[e]);  // P is symmetric: row l is column l
        for (int k = 0; k < n; ++k) column[k] += row[k];
      }
      double x = 1;
      for (int e = first[a]; e < first[a + 1]; ++e) x += column[members[e]];
      if (!(x > 0)) return false;
      for (int k = 0; k < n; ++k) {
        const double factor = column[k] / x;
        if (factor == 0) continue;
        Real* row = p.row(k);
        for (int l = 0; l < n; ++l) row[l] = static_cast<Real>(row[l] - factor * column[l]);
      }
    }
  }
  return true;
}

void fill_variance_matrix(Matrix& v, const Sample& sample) {
  const int n = sample.n;
  v.assign(n, n, 0);
  for (int k = 0; k < n; ++k) {
    v(k, k) = 1;
    for (int l = 0; l < n; ++l)
      for (int i = 0; i + 1 < sample.m(); ++i)
        if (sample.level_of[i][k] == sample.level_of[i][l]) v(k, l) += 1;
  }
}

void project_out_mean(Matrix& p) {
  const int n = p.rows();
  std::vector<double> p1(n, 0.0);
  double total = 0;
  for (int k = 0; k < n; ++k) {
    const Real* row = p.row(k);
    double sum = 0;
    for (int l = 0; l < n; ++l) sum += row[l];
    p1[k] = sum;
    total += sum;
  }
  if (total == 0) return;
  for (int k = 0; k < n; ++k) {
    Real* row = p.row(k);
    const double factor = p1[k] / total;
    for (int l = 0; l < n; ++l) row[l] = static_cast<Real>(row[l] - factor * p1[l]);
  }
}

void project_out_genes(Matrix& p, const Sample& sample) {
  // The mean column is the sum of the gene columns, so X and the indicators of the genes present
  // span the same space and give the same Q; over them X'PX is positive definite.
  const int n = sample.n;
  std::vector<int> column_of(sample.genes, -1);
  int present = 0;
  for (int k = 0; k < n; ++k)
    if (column_of[sample.gene[k]] < 0) column_of[sample.gene[k]] = present++;
  std::vector<double> pg(static_cast<std::size_t>(n) * present, 0.0);  // P G, n x present
  for (int k = 0; k < n; ++k) {
    const Real* row = p.row(k);
    double* out = &pg[static_cast<std::size_t>(k) * present];
    for (int l = 0; l < n; ++l) out[column_of[sample.gene[l]]] += row[l];
  }
  std::vector<double> gpg(static_cast<std::size_t>(present) * present, 0.0);
  for (int k = 0; k < n; ++k) {
    double* out = &gpg[static_cast<std::size_t>(column_of[sample.gene[k]]) * present];
    const double* in = &pg[static_cast<std::size_t>(k) * present];
    for (int h = 0; h < present; ++h) out[h] += in[h];
  }
  // Cholesky G'PG = L L'; then Q = P - B B' with B = P G L^-T.
  std::vector<double> chol = gpg;
  auto c = [&](int i, int j) -> double& { return chol[static_cast<std::size_t>(i) * present + j]; };
  double largest = 0;
  for (int g = 0; g < present; ++g) largest = std::max(largest, std::fabs(c(g, g)));
  bool positive = true;
  for (int j = 0; j < present && positive; ++j) {
    double d = c(j, j);
    for (int k = 0; k < j; ++k) d -= c(j, k) * c(j, k);
    if (!(d > kRelativeCut * largest)) {
      positive = false;
      break;
    }
    c(j, j) = std::sqrt(d);
    for (int i = j + 1; i < present; ++i) {
      double sum = c(i, j);
      for (int k = 0; k < j; ++k) sum -= c(i, k) * c(j, k);
      c(i, j) = sum / c(j, j);
    }
  }
  std::vector<double> b(static_cast<std::size_t>(n) * present);  // B, or P G (G'PG)^- without L
  std::vector<double> right = pg;                                // the factor B is multiplied with
  if (positive) {
    for (int k = 0; k < n; ++k) {  // solve L b_k = (PG)_k for every row
      const double* in = &pg[static_cast<std::size_t>(k) * present];
      double* out = &b[static_cast<std::size_t>(k) * present];
      for (int i = 0; i < present; ++i) {
        double sum = in[i];
        for (int j = 0; j < i; ++j) sum -= c(i, j) * out[j];
        out[i] = sum / c(i, i);
      }
    }
    right = b;
  } else {
    Matrix m(present, present);
    for (int i = 0; i < present; ++i)
      for (int j = 0; j < present; ++j) m(i, j) = static_cast<Real>(gpg[static_cast<std::size_t>(i) * present + j]);
    Matrix inverse = svd_ginverse(m);
    for (int k = 0; k < n; ++k) {
      const double* in = &pg[static_cast<std::size_t>(k) * present];
      double* out = &b[static_cast<std::size_t>(k) * present];
      for (int i = 0; i < present; ++i) {
        double sum = 0;
        for (int j = 0; j < present; ++j) sum += in[j] * inverse(j, i);
        out[i] = sum;
      }
    }
  }
  for (int k = 0; k < n; ++k) {
    Real* row = p.row(k);
    const double* bk = &b[static_cast<std::size_t>(k) * present];
    for (int l = 0; l < n; ++l) {
      const double* rl = &right[static_cast<std::size_t>(l) * present];
      double sum = 0;
      for (int g = 0; g < present; ++g) sum += bk[g] * rl[g];
      row[l] = static_cast<Real>(row[l] - sum);
    }
  }
}

void fill_minque_matrix(const Sample& sample, MinqueWorkspace& work) {
  const int n = sample.n, m = sample.m();
  const Matrix& q = work.p;
  work.qz.resize(m - 1);
  std::vector<double> buffer;
  for (int i = 0; i + 1 < m; ++i) {
    Matrix& qz = work.qz[i];
    qz.assign(n, sample.levels[i], 0);
    buffer.assign(sample.levels[i], 0.0);
    const auto& level = sample.level_of[i];
    for (int k = 0; k < n; ++k) {
      std::fill(buffer.begin(), buffer.end(), 0.0);
      const Real* row = q.row(k);
      for (int l = 0; l < n; ++l) buffer[level[l]] += row[l];
      Real* out = qz.row(k);
      for (int a = 0; a < sample.levels[i]; ++a) out[a] = static_cast<Real>(buffer[a]);
    }
  }
  work.s.assign(m, m, 0);
  auto sum_squares = [](const Matrix& a) {
    double sum = 0;
    for (int k = 0; k < a.rows(); ++k) {
      const Real* row = a.row(k);
      for (int l = 0; l < a.cols(); ++l) sum += static_cast<double>(row[l]) * row[l];
    }
    return sum;
  };
  work.s(m - 1, m - 1) = static_cast<Real>(sum_squares(q));
  for (int i = 0; i + 1 < m; ++i) work.s(i, m - 1) = static_cast<Real>(sum_squares(work.qz[i]));
  for (int i = 0; i + 1 < m; ++i) {
    for (int j = i; j + 1 < m; ++j) {
      // Z_i' Q Z_j level by level of component i: each row of it is a sum of rows of Q Z_j.
      const Matrix& qz = work.qz[j];
      const int width = sample.levels[j];
      double total = 0;
      for (int a = 0; a < sample.levels[i]; ++a) {
        const int begin = work.first[i][a], end = work.first[i][a + 1];
        if (begin == end) continue;
        buffer.assign(width, 0.0);
        for (int e = begin; e < end; ++e) {
          const Real* row = qz.row(work.members[i][e]);
          for (int b = 0; b < width; ++b) buffer[b] += row[b];
        }
        for (int b = 0; b < width; ++b) total += buffer[b] * buffer[b];
      }
      work.s(i, j) = static_cast<Real>(total);
    }
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < i; ++j) work.s(i, j) = work.s(j, i);
}

void fill_minque_rhs(const Sample& sample, MinqueWorkspace& work) {
  const int n = sample.n, m = sample.m();
  work.r.assign(m, 0.0);
  work.qz_y.resize(m);
  for (int i = 0; i < m; ++i) {
    const Matrix& a = i + 1 < m ? work.qz[i] : work.p;
    auto& out = work.qz_y[i];
    out.assign(a.cols(), 0.0);
    for (int k = 0; k < n; ++k) {
      const Real* row = a.row(k);
      const double yk = sample.y[k];
      for (int c = 0; c < a.cols(); ++c) out[c] += row[c] * yk;
    }
    double sum = 0;
    for (double v : out) sum += v * v;
    work.r[i] = static_cast<Real>(sum);
  }
}

std::vector<double> estimate_components(const Sample& sample, FixedPart fixed, MinqueWorkspace& work) {
  const int m = sample.m();
  index_levels(sample, work);
  if (!update_inverse_variance(work.p, sample, work)) {
    Matrix v;
    fill_variance_matrix(v, sample);
    work.p = v;
    if (!gauss_jordan_inverse(work.p)) work.p = svd_ginverse(v);
  }
  if (fixed == FixedPart::mean)
    project_out_mean(work.p);
  else
    project_out_genes(work.p, sample);
  fill_minque_matrix(sample, work);
  fill_minque_rhs(sample, work);
  std::vector<double> est = work.r;
  if (!lu_solve(work.s, est)) {
    Matrix inverse = svd_ginverse(work.s);
    for (int i = 0; i < m; ++i) {
      double sum = 0;
      for (int j = 0; j < m; ++j) sum += static_cast<double>(inverse(i, j)) * work.r[j];
      est[i] = sum;
    }
  }
  return est;
}

EstimateTable pseudo_values(const EstimateTable& est) {
  const int nb = static_cast<int>(est.size()) - 1;
  EstimateTable ps(nb);
  for (int r = 1; r <= nb; ++r) {
    ps[r - 1].resize(est[r].size());
    for (std::size_t i = 0; i < est[r].size(); ++i) ps[r - 1][i] = nb * est[0][i] - (nb - 1.0) * est[r][i];
  }
  return ps;
}

JackknifeStatistics summarize_pseudo_values(const EstimateTable& ps, JackknifeKind kind, double scale) {
  const bool components = kind == JackknifeKind::components;
  const int nb = static_cast<int>(ps.size());
  const std::size_t columns = nb > 0 ? ps[0].size() : 0;
  JackknifeStatistics s;
  s.mean.assign(columns, 0.0);
  s.se.assign(columns, 0.0);
  s.t.assign(columns, 0.0);
  s.p.assign(columns, 1.0);
  s.testable.assign(columns, 0);
  for (std::size_t i = 0; i < columns; ++i) {
    double sum = 0, largest = 0;
    for (int r = 0; r < nb; ++r) {
      sum += ps[r][i];
      largest = std::max(largest, std::fabs(ps[r][i]));
    }
    const double mean = sum / nb;
    s.mean[i] = mean;
    if (nb < 2) continue;  // one block: no spread to measure
    double squares = 0;
    for (int r = 0; r < nb; ++r) squares += (ps[r][i] - mean) * (ps[r][i] - mean);
    const double se = std::sqrt(squares / nb / (nb - 1.0));
    s.se[i] = se;
    if (!(se > kRoundingLevel * std::max(std::fabs(scale), largest))) continue;
    s.testable[i] = 1;
    const double t = mean / se;
    s.t[i] = t;
    const double two_tailed = t_probability(t, nb - 1);
    s.p[i] = components ? (t > 0 ? two_tailed / 2 : 1 - two_tailed / 2) : two_tailed;
  }
  return s;
}

JackknifeStatistics jackknife_statistics(const EstimateTable& est, JackknifeKind kind, double scale) {
  if (est.size() < 2) {  // no sample: nothing to say about any column
    const std::size_t columns = est.empty() ? 0 : est[0].size();
    return {std::vector<double>(columns, 0.0), std::vector<double>(columns, 0.0), std::vector<double>(columns, 0.0),
            std::vector<double>(columns, 1.0), std::vector<char>(columns, 0)};
  }
  return summarize_pseudo_values(pseudo_values(est), kind, scale);
}

}  // namespace verdane::microarray
