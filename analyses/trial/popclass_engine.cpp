// The two-unit MINQUE behind the cluster distances and the step-wise joining of clusters.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <cstdlib>
#include <algorithm>

#include "analyses/trial/popclass.h"
#include "mixedmodel/profile.h"
#include "mixedmodel/svd.h"
#include "platform/fail.h"

namespace verdane::trial {

namespace {

// Generalized inverse of the symmetric k x k matrix a (row-major) with the cluster program's keep
// test from its profile.
std::vector<double> generalized_inverse(const std::vector<double>& a, int k) {
  IndexMatrix<double> m(1, k, 1, k, std::vector<double>(a));
  IndexVector<double> w(1, k, std::vector<double>(static_cast<std::size_t>(k)));
  IndexMatrix<double> v(1, k, 1, k, std::vector<double>(static_cast<std::size_t>(k) * k));
  static const SvdOptions options{profile_for("popclass_fit").svd};
  SVDCMP<double, double>(m, w, v, k, 1, options);
  return std::vector<double>(m.data(), m.data() + static_cast<std::size_t>(k) * k);
}

std::string format(const char* fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

}  // namespace

void ClusterSection::finish() {
  offsets.assign(static_cast<std::size_t>(units), 0);
  int total = 0, cells = 0, sum = 0;
  for (int u = 0; u < units; ++u) {
    offsets[static_cast<std::size_t>(u)] = total;
    total += unit_records[static_cast<std::size_t>(u)];
    for (int c : cell_records[static_cast<std::size_t>(u)]) {
      sum += c;
      if (c > 0) ++cells;
    }
  }
  average_cell = cells > 0 ? sum / cells : 0;
}

PairModel::PairModel(const ClusterSection& s, int i, int j) {
  const int ri = s.unit_records[static_cast<std::size_t>(i)], rj = s.unit_records[static_cast<std::size_t>(j)];
  np_ = ri + rj;
  m_ = s.factors + 1;
  blocks_ = {ri, rj};
  columns_.assign(static_cast<std::size_t>(s.factors), {});
  // Start of each level's records within the pair vector.
  auto starts = [&](int unit, int base) {
    std::vector<int> st;
    int at = base;
    for (int c : s.cell_records[static_cast<std::size_t>(unit)]) {
      st.push_back(at);
      at += c;
    }
    return st;
  };
  const std::vector<int> si = starts(i, 0), sj = starts(j, ri);
  const auto& ci = s.cell_records[static_cast<std::size_t>(i)];
  const auto& cj = s.cell_records[static_cast<std::size_t>(j)];
  for (int l = 0; l < s.levels; ++l) {
    std::vector<int> col;
    for (int k = 0; k < ci[static_cast<std::size_t>(l)]; ++k) col.push_back(si[static_cast<std::size_t>(l)] + k);
    for (int k = 0; k < cj[static_cast<std::size_t>(l)]; ++k) col.push_back(sj[static_cast<std::size_t>(l)] + k);
    columns_[0].push_back(col);
  }
  if (s.factors == 2 && s.average_cell > 1) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto& c = pass == 0 ? ci : cj;
      const auto& st = pass == 0 ? si : sj;
      for (int l = 0; l < s.levels; ++l) {
        if (c[static_cast<std::size_t>(l)] == 0) continue;
        std::vector<int> col;
        for (int k = 0; k < c[static_cast<std::size_t>(l)]; ++k) col.push_back(st[static_cast<std::size_t>(l)] + k);
        columns_[1].push_back(col);
      }
    }
  }
}

void PairModel::set_up() {
  const std::size_t n = static_cast<std::size_t>(np_);
  q_.assign(n * n, 0.0);
  for (std::size_t r = 0; r < n; ++r) q_[r * n + r] = 1.0;
  // Q = (I + sum u u')^-1 by rank-one updates (every prior 1). An update changes only the rows
  // and columns where z = Q u is not zero: the records linked to the column so far (a level's
  // records in the two units), so only that block is touched.
  std::vector<double> z(n);
  std::vector<std::size_t> support;
  support.reserve(n);
  for (const auto& factor : columns_) {
    for (const auto& col : factor) {
      if (col.empty()) continue;
      double s = 0;
      support.clear();
      for (std::size_t r = 0; r < n; ++r) {
        double acc = 0;
        for (int k : col) acc += q_[r * n + static_cast<std::size_t>(k)];
        z[r] = acc;
        if (acc != 0.0) support.push_back(r);
      }
      for (int k : col) s += z[static_cast<std::size_t>(k)];
      const double f = 1.0 / (1.0 + s);
      for (std::size_t r : support)
        for (std::size_t c : support) q_[r * n + c] -= f * z[r] * z[c];
    }
  }
  // Sweep the two unit means: Q := Q - QX (X'QX)^- X'Q.
  std::vector<double> qx(n * 2, 0.0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) qx[r * 2 + (c < static_cast<std::size_t>(blocks_[0]) ? 0 : 1)] += q_[r * n + c];
  std::vector<double> xqx(4, 0.0);
  for (std::size_t r = 0; r < n; ++r)
    for (int b = 0; b < 2; ++b) xqx[static_cast<std::size_t>((r < static_cast<std::size_t>(blocks_[0]) ? 0 : 1) * 2 + b)] += qx[r * 2 + static_cast<std::size_t>(b)];
  const std::vector<double> a = generalized_inverse(xqx, 2);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      double acc = 0;
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) acc += qx[r * 2 + static_cast<std::size_t>(x)] * a[static_cast<std::size_t>(x * 2 + y)] * qx[c * 2 + static_cast<std::size_t>(y)];
      q_[r * n + c] -= acc;
    }
  // MINQUE matrix.
  const std::size_t m = static_cast<std::size_t>(m_);
  const std::size_t nf = columns_.size();
  std::vector<double> s(m * m, 0.0);
  auto uqu = [&](const std::vector<int>& c, const std::vector<int>& d) {
    double acc = 0;
    for (int x : c)
      for (int y : d) acc += q_[static_cast<std::size_t>(x) * n + static_cast<std::size_t>(y)];
    return acc;
  };
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t g = f; g < nf; ++g) {
      double acc = 0;
      for (const auto& c : columns_[f])
        for (const auto& d : columns_[g]) {
          const double v = uqu(d, c);
          acc += v * v;
        }
      s[f * m + g] = s[g * m + f] = acc;
    }
  for (std::size_t f = 0; f < nf; ++f) {
    double acc = 0;
    for (const auto& c : columns_[f])
      for (std::size_t r = 0; r < n; ++r) {
        double v = 0;
        for (int k : c) v += q_[r * n + static_cast<std::size_t>(k)];
        acc += v * v;
      }
    s[f * m + (m - 1)] = s[(m - 1) * m + f] = acc;
  }
  double qq = 0;
  for (double v : q_) qq += v * v;
  s[m * m - 1] = qq;
  sinv_ = generalized_inverse(s, m_);
}

std::vector<double> PairModel::estimate(const std::vector<float>& y) const {
  const std::size_t n = static_cast<std::size_t>(np_), m = static_cast<std::size_t>(m_);
  std::vector<double> qy(n, 0.0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) qy[r] += q_[r * n + c] * y[c];
  std::vector<double> rhs(m, 0.0);
  for (std::size_t f = 0; f < columns_.size(); ++f)
    for (const auto& c : columns_[f]) {
      double v = 0;
      for (int k : c) v += qy[static_cast<std::size_t>(k)];
      rhs[f] += v * v;
    }
  for (double v : qy) rhs[m - 1] += v * v;
  std::vector<double> theta(m, 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    for (std::size_t l = 0; l < m; ++l) theta[k] += sinv_[k * m + l] * rhs[l];
    if (theta[k] < 0) theta[k] = 0;
  }
  if (theta[m - 1] == 0) theta[m - 1] = 0.000001;
  return theta;
}

bool PairModel::write_scratch(std::FILE* file) const {
  auto rows = [&](const std::vector<double>& a, int k) {
    std::vector<float> row(static_cast<std::size_t>(k) + 1);
    for (int r = 0; r < k; ++r) {
      row[0] = 0;
      for (int c = 0; c < k; ++c) row[static_cast<std::size_t>(c) + 1] = static_cast<float>(a[static_cast<std::size_t>(r * k + c)]);
      if (std::fwrite(row.data(), sizeof(float), row.size(), file) != row.size()) return false;
    }
    return true;
  };
  return rows(q_, np_) && rows(sinv_, m_);
}

PairDistances compute_unit_distances(const ClusterSection& s, const std::vector<float>& values,
                                     const std::vector<float>& means, bool balanced, std::FILE* scratch,
                                     const std::string& scratch_name) {
  const std::size_t u = static_cast<std::size_t>(s.units);
  PairDistances out;
  out.d.assign(u, std::vector<float>(u, 0.0f));
  out.e.assign(u, std::vector<float>(u, 0.0f));
  std::unique_ptr<PairModel> reference;
  for (int i = 0; i + 1 < s.units; ++i)
    for (int j = i + 1; j < s.units; ++j) {
      PairModel pair(s, i, j);
      const PairModel* model = nullptr;
      if (balanced && reference && reference->same_layout(pair)) {
        model = reference.get();
      } else {
        std::printf("WK=%d :", out.set_ups);
        ++out.set_ups;
        pair.set_up();
        if (scratch && !pair.write_scratch(scratch)) {
          std::fprintf(stderr, "Can't write the scratch file %s. Quit Analysis! \n", scratch_name.c_str());
          std::exit(1);
        }
        if (!reference) reference = std::make_unique<PairModel>(pair);
        model = &pair;
      }
      std::vector<float> y;
      y.reserve(static_cast<std::size_t>(pair.size()));
      for (int unit : {i, j}) {
        const int at = s.offsets[static_cast<std::size_t>(unit)];
        for (int k = 0; k < s.unit_records[static_cast<std::size_t>(unit)]; ++k)
          y.push_back(values[static_cast<std::size_t>(at + k + 1)]);
      }
      const std::vector<double> theta = model->estimate(y);
      const float e = static_cast<float>(theta[1]);
      const float diff = means[static_cast<std::size_t>(i)] - means[static_cast<std::size_t>(j)];
      const float d = e + 0.5f * diff * diff;
      out.e[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = out.e[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = e;
      out.d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = out.d[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = d;
    }
  return out;
}

std::vector<int> join_clusters(std::vector<std::vector<float>> d, std::vector<std::vector<float>> e,
                               const std::vector<float>& means, std::string& report, std::string& console) {
  const int U = static_cast<int>(d.size());
  auto at = [](auto& m, int r, int c) -> float& { return m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; };
  // Lower triangle: the pair estimates, kept; upper triangle: the cluster-pair means.
  auto pair_e = [&](int p, int q) { return p > q ? at(e, p, q) : at(e, q, p); };
  std::vector<bool> live(static_cast<std::size_t>(U), true);
  std::vector<std::vector<int>> members(static_cast<std::size_t>(U));
  for (int u = 0; u < U; ++u) members[static_cast<std::size_t>(u)] = {u};
  int live_count = U;
  float dm = 0;
  char buf[128];
  for (int k = 1; live_count > 1; ++k) {
    if (U < 10) {
      report += "\n Distance Matrix : \n";
      int r = 0;
      for (int i = 0; i < U - 1; ++i) {
        if (!live[static_cast<std::size_t>(i)]) continue;
        ++r;
        for (int x = 0; x < r; ++x) report += "       ";
        for (int j = i + 1; j < U; ++j)
          if (live[static_cast<std::size_t>(j)]) report += format("%2.4f ", at(d, i, j));
        report += "\n";
      }
    }
    float best = std::numeric_limits<float>::infinity(), sum = 0;
    int a = -1, b = -1, count = 0;
    for (int i = 0; i < U; ++i) {
      if (!live[static_cast<std::size_t>(i)]) continue;
      for (int j = i + 1; j < U; ++j) {
        if (!live[static_cast<std::size_t>(j)]) continue;
        const float v = at(d, i, j);
        sum += v;
        ++count;
        if (v < best) best = v, a = i, b = j;
      }
    }
    // No pair below infinity: the distances overflowed (the caller refuses such values first).
    if (a < 0) fail("The cluster distances are not finite numbers. Quit Analysis! ");
    const float mean = sum / static_cast<float>(count);
    if (best == mean && mean == 0) break;
    if (k == 1) {
      std::snprintf(buf, sizeof buf, "\n Averaged Distance (Dm) = %f  \n\n  ", mean);
      report += buf;
      dm = mean;
    }
    std::snprintf(buf, sizeof buf, "# of Cluster = %d  ;   ", k);
    report += buf;
    std::snprintf(buf, sizeof buf, " Distances= %e  & Ds/Dm= %f\n  ( ", at(d, a, b), at(d, a, b) / dm);
    report += buf;
    std::snprintf(buf, sizeof buf, " Distances= %f  & Ds/Dm= %f\n  ( ", at(d, a, b), at(d, a, b) / dm);
    console += buf;
    auto& ma = members[static_cast<std::size_t>(a)];
    const int na = static_cast<int>(ma.size()), nb = static_cast<int>(members[static_cast<std::size_t>(b)].size());
    ma.insert(ma.end(), members[static_cast<std::size_t>(b)].begin(), members[static_cast<std::size_t>(b)].end());
    members[static_cast<std::size_t>(b)].clear();
    for (int p : ma) {
      std::snprintf(buf, sizeof buf, "%2d ", p + 1);
      report += buf;
      console += buf;
    }
    report += " )   \n ";
    console += " )   \n ";
    live[static_cast<std::size_t>(b)] = false;
    --live_count;
    if (live_count < 2) break;
    // Sum of the pair estimates within the joined cluster (its mean times its pair count).
    const int nab = na + nb;
    float p_a = 0;
    for (std::size_t x = 0; x < ma.size(); ++x)
      for (std::size_t y = x + 1; y < ma.size(); ++y) p_a += pair_e(ma[x], ma[y]);
    for (int h = 0; h < U; ++h) {
      if (!live[static_cast<std::size_t>(h)] || h == a) continue;
      const auto& mh = members[static_cast<std::size_t>(h)];
      const int n = nab + static_cast<int>(mh.size());
      float p_h = 0, p_ah = 0;
      for (std::size_t x = 0; x < mh.size(); ++x)
        for (std::size_t y = x + 1; y < mh.size(); ++y) p_h += pair_e(mh[x], mh[y]);
      for (int p : ma)
        for (int q : mh) p_ah += pair_e(p, q);
      const float ebar = ((p_a + p_h + p_ah) / static_cast<float>(n)) * 2.0f / static_cast<float>(n - 1);
      at(e, std::min(a, h), std::max(a, h)) = ebar;
      std::vector<int> all(ma);
      all.insert(all.end(), mh.begin(), mh.end());
      float sq = 0;
      int pairs = 0;
      for (std::size_t x = 0; x < all.size(); ++x)
        for (std::size_t y = x + 1; y < all.size(); ++y) {
          const float diff = means[static_cast<std::size_t>(all[x])] - means[static_cast<std::size_t>(all[y])];
          sq += diff * diff;
          ++pairs;
        }
      const float w = 0.5f * (sq / static_cast<float>(pairs));
      at(d, a, h) = at(d, h, a) = w + ebar;
    }
  }
  std::vector<int> order;
  for (int u = 0; u < U; ++u)
    for (int p : members[static_cast<std::size_t>(u)]) order.push_back(p + 1);
  return order;
}

}  // namespace verdane::trial
