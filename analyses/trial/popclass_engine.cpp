// The two-unit MINQUE behind the cluster distances (on the column-space core, in double) and the
// step-wise joining of clusters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "analyses/trial/popclass.h"
#include "mixedmodel/column_space.h"
#include "platform/fail.h"
#include "platform/format.h"

namespace verdane::trial {

// Scores how far apart each two units of a section lie and then merges units into clusters by
// those scores. finish() derives the record offsets and the replication flag, and has to run
// before compute_unit_distances, which reads both. That function lays out one PairModel per unit
// pair, takes component 1 of its variance estimates and adds half the squared difference of the
// unit means. The resulting distances, estimates and rounding bounds go to join_clusters, which
// works on its own copies and returns the units, numbered from 1, in cluster order.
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
  // True as soon as one cell holds two records or more: counts 2, 0, 1 give sum 3 over 2 non-empty
  // cells, counts 1, 0, 1 give 2 over 2.
  replicated_cells = sum > cells;
}

// Lays the pair vector out as unit i's records, then unit j's, each ordered by level. With cells
// 2, 0, 1 and 1, 1, 0 the starts are 0, 2, 2 and 3, 4, 5, so the level columns hold records {0, 1,
// 3}, {4} and {2}. No equations are built here; that is left to set_up, so that a pair can first
// be compared with an earlier layout.
PairModel::PairModel(const ClusterSection& s, int i, int j) {
  const int ri = s.unit_records[static_cast<std::size_t>(i)], rj = s.unit_records[static_cast<std::size_t>(j)];
  np_ = ri + rj;
  // The variance components: the factors plus the residual, which comes last.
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
    // A level that neither unit has still gets an empty column, so the column index stays the
    // level index.
    columns_[0].push_back(col);
  }
  // The second factor has one column per non-empty cell, unit i's before unit j's. In the example
  // above these are {0, 1}, {2}, {3} and {4}.
  if (s.factors == 2 && s.replicated_cells) {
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

// A pair's model is small (the two units' records and columns): one thread does its set-up.
// When the pair estimate cannot be told from other components, the equations are solved by the
// Moore-Penrose inverse of S: the minimum-norm solution, which shares what the data say of the
// confounded components out among them.
struct PairModel::Fit {
  static constexpr double tolerance = 1e-10;
  explicit Fit(ColumnModel m)
      : model(std::move(m)),
        products(model),
        setup(products, minque1_priors(model), MinqueOptions{tolerance, tolerance, 1}),
        minimum_norm(setup.estimable(1) ? DenseMatrix() : moore_penrose_inverse(setup.minque_matrix(), tolerance)) {}
  // The fields are initialised in this order, and each one after the model is built from the one
  // before it; reordering them would read fields not yet constructed.
  ColumnModel model;
  CrossProducts products;
  MinqueSetup setup;
  DenseMatrix minimum_norm;  // empty when the pair estimate is estimable
};

void PairModel::set_up() {
  ColumnModel model(np_);
  // A section with two factors whose cells hold one record each has no cell columns: the cell
  // factor stays in the model without columns, and nothing tells it from the residual.
  for (const auto& factor : columns_) model.add_factor(static_cast<int>(factor.size()));
  for (std::size_t f = 0; f < columns_.size(); ++f)
    for (std::size_t c = 0; c < columns_[f].size(); ++c)
      for (int r : columns_[f][c]) model.add_entry(static_cast<int>(f), static_cast<int>(c), r);
  // Each unit gets its own fixed block, so the difference between the unit means stays out of the
  // variance estimates; compute_unit_distances adds it separately.
  model.add_fixed_block(0, blocks_[0]);
  model.add_fixed_block(blocks_[0], blocks_[1]);
  model.finish();
  fit_ = std::make_shared<const Fit>(std::move(model));
}

// Returns one value per component, none below 0. The values y must follow the record order of the
// constructor: unit i first, then unit j, by level.
std::vector<double> PairModel::estimate(const std::vector<double>& y) const {
  if (!fit_) fail("internal error: a cluster pair estimated before its set-up");
  const TraitFit fit = fit_->setup.fit_trait(y);
  std::vector<double> theta = fit.estimates;
  const DenseMatrix& g = fit_->minimum_norm;
  // With an estimable pair the matrix is empty, the loop does not run and the fitted estimates
  // stand. Otherwise all of them are replaced by the product of the inverse and the right-hand
  // sides q.
  for (int k = 0; k < g.rows; ++k) {
    theta[static_cast<std::size_t>(k)] = 0.0;
    for (int l = 0; l < g.cols; ++l) theta[static_cast<std::size_t>(k)] += g(k, l) * fit.q[static_cast<std::size_t>(l)];
  }
  // A residual of 0 stays 0: a fixed small value in its place (0.000001 of the trait's unit squared)
  // would outweigh every distance of a trait measured in small units.
  for (double& t : theta)
    if (t < 0) t = 0;
  return theta;
}

bool PairModel::pair_estimable() const {
  if (!fit_) fail("internal error: a cluster pair examined before its set-up");
  return fit_->setup.estimable(1);
}

// The group returned includes component 1 itself; the result is empty when no group contains it.
std::vector<int> PairModel::pair_confounded_with() const {
  if (!fit_) fail("internal error: a cluster pair examined before its set-up");
  for (const ConfoundedGroup& g : fit_->setup.confounded())
    if (std::find(g.components.begin(), g.components.end(), 1) != g.components.end()) return g.components;
  return {};
}

// Undoes the noise of float storage: 12.3 read as 12.3000002 with step 0.1 becomes 123 / 10, the
// double nearest to 12.3. A step that is zero, negative or NaN leaves the values as they are.
std::vector<double> on_decimal_grid(const std::vector<float>& values, double step) {
  std::vector<double> out(values.begin(), values.end());
  if (!(step > 0.0)) return out;
  // Steps of 10^-k are applied as a division by the exact 10^k.
  const double decimals = std::round(-std::log10(step));
  const bool fraction = decimals > 0.0 && decimals <= 15.0;
  const double scale = fraction ? std::pow(10.0, decimals) : step;
  for (double& v : out) {
    const float f = static_cast<float>(v);
    // Where neighbouring floats lie a step or more apart, the float no longer identifies one grid
    // point. Near 200000 the spacing is 0.0156, so with step 0.01 the value is kept unrounded.
    const double spacing = static_cast<double>(std::nextafter(std::fabs(f), std::numeric_limits<float>::infinity())) -
                           static_cast<double>(std::fabs(f));
    if (!std::isfinite(v) || !(spacing < step)) continue;
    v = fraction ? std::round(v * scale) / scale : std::round(v / scale) * scale;
  }
  return out;
}

// Bounds the rounding error of one distance. delta is the error of a mean; it enters the squared
// difference in proportion to diff and the estimate in proportion to its root. For 8 records up to
// 100, delta is about 2.2e-13; with diff 2, e 0 and d 2 the bound is about 1.8e-12.
double distance_rounding(int records, double largest, double diff, double e, double d) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  const double delta = (records + 2) * eps * std::fabs(largest);
  return 4.0 * ((std::fabs(diff) + delta) * delta + std::sqrt(std::fabs(e)) * delta + eps * std::fabs(d));
}

PairDistances compute_unit_distances(const ClusterSection& s, const std::vector<double>& values,
                                     const std::vector<double>& means, bool balanced, double resolution) {
  const std::size_t u = static_cast<std::size_t>(s.units);
  PairDistances out;
  out.d.assign(u, std::vector<double>(u, 0.0));
  out.e.assign(u, std::vector<double>(u, 0.0));
  out.rounding.assign(u, std::vector<double>(u, 0.0));
  std::unique_ptr<PairModel> reference;
  for (int i = 0; i + 1 < s.units; ++i)
    for (int j = i + 1; j < s.units; ++j) {
      PairModel pair(s, i, j);
      const PairModel* model = nullptr;
      // The set-up depends on the layout and not on the trait values, so balanced data can reuse
      // the first pair's. A pair with another layout gets its own set-up and does not replace the
      // reference.
      if (balanced && reference && reference->same_layout(pair)) {
        model = reference.get();
      } else {
        std::printf("WK=%d :", out.set_ups);
        ++out.set_ups;
        pair.set_up();
        // The copy has to follow set_up: a reference without its fit would make estimate() fail at
        // the next matching pair.
        if (!reference) reference = std::make_unique<PairModel>(pair);
        model = &pair;
      }
      std::vector<double> y;
      y.reserve(static_cast<std::size_t>(pair.size()));
      double largest = 0.0;
      for (int unit : {i, j}) {
        const int at = s.offsets[static_cast<std::size_t>(unit)];
        for (int k = 0; k < s.unit_records[static_cast<std::size_t>(unit)]; ++k) {
          // Slot 0 of the values is not a record, hence the + 1 on top of the unit's offset.
          y.push_back(values[static_cast<std::size_t>(at + k + 1)]);
          largest = std::max(largest, std::fabs(y.back()));
        }
      }
      double e = model->estimate(y)[1];
      // Must come before d is formed, or noise below the trait's resolution would enter the
      // distance.
      if (e <= resolution) e = 0.0;
      if (!model->pair_estimable()) out.confounded.push_back({i, j, model->pair_confounded_with(), s.factors + 1});
      const double diff = means[static_cast<std::size_t>(i)] - means[static_cast<std::size_t>(j)];
      const double d = e + 0.5 * diff * diff;
      out.e[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = out.e[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = e;
      out.d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = out.d[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = d;
      out.rounding[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          out.rounding[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
              distance_rounding(pair.size(), largest, diff, e, d);
    }
  return out;
}

// Joins the closest two clusters until one is left or all remaining distances are 0. A cluster
// lives at the index of its lowest unit. The matrix e must come in symmetric, since its lower half
// serves as the store of unit-pair estimates.
std::vector<int> join_clusters(std::vector<std::vector<double>> d, std::vector<std::vector<double>> e,
                               const std::vector<double>& means, std::string& report, std::string& console,
                               const std::vector<std::vector<double>>& rounding) {
  const int U = static_cast<int>(d.size());
  auto at = [](auto& m, int r, int c) -> double& { return m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; };
  // The rounding of the current distances: a joined cluster's distance is the mean of its units'
  // pair distances, its rounding the mean of theirs and the rounding of that mean's own sums.
  std::vector<std::vector<double>> unit_rounding =
      rounding.empty() ? std::vector<std::vector<double>>(d.size(), std::vector<double>(d.size(), 0.0)) : rounding;
  std::vector<std::vector<double>> dr = unit_rounding;
  // Lower triangle: the pair estimates, kept; upper triangle: the cluster-pair means.
  auto pair_e = [&](int p, int q) { return p > q ? at(e, p, q) : at(e, q, p); };
  std::vector<bool> live(static_cast<std::size_t>(U), true);
  std::vector<std::vector<int>> members(static_cast<std::size_t>(U));
  for (int u = 0; u < U; ++u) members[static_cast<std::size_t>(u)] = {u};
  int live_count = U;
  double dm = 0;
  for (int k = 1; live_count > 1; ++k) {
    if (U < 10) {
      report += "\n Distance Matrix : \n";
      int r = 0;
      for (int i = 0; i < U - 1; ++i) {
        if (!live[static_cast<std::size_t>(i)]) continue;
        ++r;
        for (int x = 0; x < r; ++x) report += "       ";
        for (int j = i + 1; j < U; ++j)
          if (live[static_cast<std::size_t>(j)]) report += six_digits(at(d, i, j), 4) + " ";
        report += "\n";
      }
    }
    // The smallest distance, then the first pair in scan order that equals it within their roundings.
    double best = std::numeric_limits<double>::infinity(), sum = 0;
    int a = -1, b = -1, count = 0;
    for (int i = 0; i < U; ++i) {
      if (!live[static_cast<std::size_t>(i)]) continue;
      for (int j = i + 1; j < U; ++j) {
        if (!live[static_cast<std::size_t>(j)]) continue;
        const double v = at(d, i, j);
        sum += v;
        ++count;
        if (v < best) best = v, a = i, b = j;
      }
    }
    // No pair below infinity: the distances overflowed (the caller refuses such values first).
    if (a < 0) fail("The cluster distances are not finite numbers. Quit Analysis! ");
    const double best_rounding = at(dr, a, b);
    // Keeps the choice from hanging on the last bits: 0.30000000000000004 at an earlier pair ties
    // with a minimum of 0.3 when their roundings add up to 1e-15, and the earlier pair is joined.
    // Without roundings, only exact ties count.
    auto first_tied = [&] {
      for (int i = 0; i < U; ++i)
        for (int j = i + 1; j < U && live[static_cast<std::size_t>(i)]; ++j)
          if (live[static_cast<std::size_t>(j)] && at(d, i, j) - best <= at(dr, i, j) + best_rounding)
            return std::make_pair(i, j);
      return std::make_pair(a, b);
    };
    std::tie(a, b) = first_tied();
    const double mean = sum / static_cast<double>(count);
    // All remaining distances are 0, so the clusters stay separate. Leaving here in the first step
    // also avoids dividing by a dm of 0.
    if (best == mean && mean == 0) break;
    if (k == 1) {
      report += format_text("\n Averaged Distance (Dm) = %s  \n\n  ", six_digits(mean).c_str());
      dm = mean;
    }
    report += format_text("# of Cluster = %d  ;   ", k);
    report += format_text(" Distances= %e  & Ds/Dm= %f\n  ( ", at(d, a, b), at(d, a, b) / dm);
    console += format_text(" Distances= %s  & Ds/Dm= %f\n  ( ", six_digits(at(d, a, b)).c_str(), at(d, a, b) / dm);
    auto& ma = members[static_cast<std::size_t>(a)];
    const int na = static_cast<int>(ma.size()), nb = static_cast<int>(members[static_cast<std::size_t>(b)].size());
    // a < b holds for every pair chosen, so the joined cluster keeps the lower index and b is
    // retired. The sizes are taken first because this insert changes ma.
    ma.insert(ma.end(), members[static_cast<std::size_t>(b)].begin(), members[static_cast<std::size_t>(b)].end());
    members[static_cast<std::size_t>(b)].clear();
    for (int p : ma) {
      const std::string member = format_text("%2d ", p + 1);
      report += member;
      console += member;
    }
    report += " )   \n ";
    console += " )   \n ";
    live[static_cast<std::size_t>(b)] = false;
    --live_count;
    if (live_count < 2) break;
    // Sum of the pair estimates within the joined cluster (its mean times its pair count).
    const int nab = na + nb;
    double p_a = 0;
    for (std::size_t x = 0; x < ma.size(); ++x)
      for (std::size_t y = x + 1; y < ma.size(); ++y) p_a += pair_e(ma[x], ma[y]);
    // The new distance to h is the mean over all unit pairs of the union, those inside either
    // cluster included. For unit means 10, 12, 16 and zero estimates, the squared differences 4,
    // 36, 16 average 18.67, and half of that is 9.33.
    for (int h = 0; h < U; ++h) {
      if (!live[static_cast<std::size_t>(h)] || h == a) continue;
      const auto& mh = members[static_cast<std::size_t>(h)];
      const int n = nab + static_cast<int>(mh.size());
      double p_h = 0, p_ah = 0;
      for (std::size_t x = 0; x < mh.size(); ++x)
        for (std::size_t y = x + 1; y < mh.size(); ++y) p_h += pair_e(mh[x], mh[y]);
      for (int p : ma)
        for (int q : mh) p_ah += pair_e(p, q);
      // Divides by the n(n-1)/2 pairs of the union: estimates 1, 2 and 3 among three units give 6
      // / 3 * 2 / 2 = 2.
      const double ebar = ((p_a + p_h + p_ah) / static_cast<double>(n)) * 2.0 / static_cast<double>(n - 1);
      // min and max keep this write above the diagonal; below it, the write would destroy a
      // unit-pair estimate that later steps still sum.
      at(e, std::min(a, h), std::max(a, h)) = ebar;
      std::vector<int> all(ma);
      all.insert(all.end(), mh.begin(), mh.end());
      double sq = 0;
      int pairs = 0;
      for (std::size_t x = 0; x < all.size(); ++x)
        for (std::size_t y = x + 1; y < all.size(); ++y) {
          const double diff = means[static_cast<std::size_t>(all[x])] - means[static_cast<std::size_t>(all[y])];
          sq += diff * diff;
          ++pairs;
        }
      const double w = 0.5 * (sq / static_cast<double>(pairs));
      // Both halves are set because h may lie on either side of a, while the scans read only the
      // upper one.
      at(d, a, h) = at(d, h, a) = w + ebar;
      double sum_rounding = 0;
      for (std::size_t x = 0; x < all.size(); ++x)
        for (std::size_t y = x + 1; y < all.size(); ++y) sum_rounding += at(unit_rounding, all[x], all[y]);
      constexpr double eps = std::numeric_limits<double>::epsilon();
      at(dr, a, h) = at(dr, h, a) = sum_rounding / static_cast<double>(pairs) + 4.0 * pairs * eps * std::fabs(at(d, a, h));
    }
  }
  // After a full join, the units stand in the order in which they were merged; after an early
  // stop, the clusters follow one another by their lowest unit.
  std::vector<int> order;
  for (int u = 0; u < U; ++u)
    for (int p : members[static_cast<std::size_t>(u)]) order.push_back(p + 1);
  return order;
}

}  // namespace verdane::trial
