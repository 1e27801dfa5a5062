#include "tools/corecollection/clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace verdane::corecollection {

float update_linkage(int rule, float beta, float a, float b, float d, int n_k, int n_l, int n_j) {
  const float w = static_cast<float>(n_k) / static_cast<float>(n_k + n_l);
  const float w1 = 1.0f - w;
  const float ww = w * w1;
  float value = 0;
  switch (rule) {
    case single_linkage: value = std::min(a, b); break;    // exact, unlike (a + b)/2 - |a - b|/2
    case complete_linkage: value = std::max(a, b); break;  // exact, unlike (a + b + |a - b|)/2
    case median_method: value = (a + b) / 2.0f - d / 4.0f; break;
    case centroid_method: value = w * a + w1 * b - ww * d; break;
    case upgma: value = w * a + w1 * b; break;
    case variable_group_average: value = (1.0f - beta) * (w * a + w1 * b) + beta * d; break;
    case flexible_method: value = (a + b) * (1.0f - beta) / 2.0f + beta * d; break;
    case ward_method:
      value = (static_cast<float>(n_k + n_j) * a + static_cast<float>(n_l + n_j) * b - static_cast<float>(n_j) * d) /
              static_cast<float>(n_k + n_l + n_j);
      break;
    default: break;
  }
  return value < 0.0f ? 0.0f : value;
}

namespace {

// The clustering works on slots: slot s is position s of the first pass, and the active slots
// stay in list order, so the pair (s, u) with s < u keeps its squared distance at D[u][s] and
// its distance at D[s][u]. Each active slot caches the first smallest distance to the slots
// after it, which makes the row-major scan for the closest pair a scan over the rows.
class Agglomeration {
 public:
  Agglomeration(matcls<float>& D, const vector<int>& remaining) : D_(D) {
    const int R = remaining.size;
    members_.resize(static_cast<std::size_t>(R));
    for (int p = 0; p < R; ++p) {
      members_[static_cast<std::size_t>(p)].push_back(remaining(p));
      active_.push_back(p);
    }
    row_min_.assign(static_cast<std::size_t>(R), 0.0f);
    row_arg_.assign(static_cast<std::size_t>(R), -1);
    for (int p = 0; p < R; ++p) refresh_row(p, p);
  }

  void merge_next(int rule, float beta, MergeHistory kept, vector<int>& history) {
    // Closest pair: the first row (in list order) whose smallest distance is strictly smaller
    // than every earlier row's; within it the first column of that distance.
    std::size_t best_index = 0;
    for (std::size_t i = 1; i + 1 < active_.size(); ++i)
      if (row_min_[slot(i)] < row_min_[slot(best_index)]) best_index = i;
    const int k = active_[best_index];
    const int l = row_arg_[static_cast<std::size_t>(k)];

    auto& left = members_[static_cast<std::size_t>(k)];
    auto& right = members_[static_cast<std::size_t>(l)];
    const int n_k = static_cast<int>(left.size()), n_l = static_cast<int>(right.size());
    const float d = squared(k, l);
    for (std::size_t i = 0; i < active_.size(); ++i) {
      const int j = active_[i];
      if (j == k || j == l) continue;
      const float value = update_linkage(rule, beta, squared(k, j), squared(l, j), d, n_k, n_l,
                                         static_cast<int>(members_[static_cast<std::size_t>(j)].size()));
      set_squared(k, j, value);
    }
    left.insert(left.end(), right.begin(), right.end());
    right.clear();
    right.shrink_to_fit();
    if (kept == MergeHistory::members || left.size() == 2) {
      history.resize(static_cast<int>(left.size()));
      for (int i = 0; i < history.size; ++i) history.data[i] = left[static_cast<std::size_t>(i)];
    }

    std::size_t l_index = 0;
    while (active_[l_index] != l) ++l_index;
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(l_index));

    // Rows before k saw column k change and column l vanish; rows between k and l lost column
    // l; row k changed entirely; rows after l are untouched.
    for (std::size_t i = 0; i < active_.size(); ++i) {
      const int j = active_[i];
      if (j > l) break;
      if (j == k) {
        refresh_row(j, i);
      } else if (j < k) {
        const int arg = row_arg_[static_cast<std::size_t>(j)];
        if (arg == k || arg == l) {
          refresh_row(j, i);
        } else {
          const float value = D_.row[j][k];
          if (value < row_min_[static_cast<std::size_t>(j)] ||
              (value == row_min_[static_cast<std::size_t>(j)] && k < arg)) {
            row_min_[static_cast<std::size_t>(j)] = value;
            row_arg_[static_cast<std::size_t>(j)] = k;
          }
        }
      } else if (row_arg_[static_cast<std::size_t>(j)] == l) {
        refresh_row(j, i);
      }
    }
  }

 private:
  int slot(std::size_t index) const { return active_[index]; }
  float squared(int s, int u) const { return s < u ? D_.row[u][s] : D_.row[s][u]; }
  void set_squared(int s, int u, float value) {
    if (s > u) std::swap(s, u);
    D_.row[u][s] = value;
    D_.row[s][u] = std::sqrt(value);
  }
  // Smallest distance from slot s (at list index) to the slots after it; the first on ties.
  void refresh_row(int s, std::size_t index) {
    float best = std::numeric_limits<float>::infinity();
    int arg = -1;
    for (std::size_t i = index + 1; i < active_.size(); ++i) {
      const float value = D_.row[s][active_[i]];
      if (arg < 0 || value < best) {
        best = value;
        arg = active_[i];
      }
    }
    row_min_[static_cast<std::size_t>(s)] = best;
    row_arg_[static_cast<std::size_t>(s)] = arg;
  }

  matcls<float>& D_;
  std::vector<std::vector<int>> members_;
  std::vector<int> active_;
  std::vector<float> row_min_;
  std::vector<int> row_arg_;
};

}  // namespace

void cluster_entries(matcls<float>& D, const vector<int>& remaining, int rule, float beta,
                     std::vector<vector<int>>& clusters, MergeHistory kept) {
  const int R = remaining.size;
  clusters.assign(static_cast<std::size_t>(R > 1 ? R - 1 : 0), vector<int>());
  if (R < 2) return;
  Agglomeration agglomeration(D, remaining);
  for (int j = 0; j + 1 < R; ++j) agglomeration.merge_next(rule, beta, kept, clusters[static_cast<std::size_t>(j)]);
}

}  // namespace verdane::corecollection
