#include "tools/linkagemap/grouping.h"

#include <algorithm>
#include <utility>

#include "tools/linkagemap/estimators.h"

namespace verdane::linkagemap {
namespace {

constexpr int unassigned = 1;
constexpr int assigned = -1;

enum class Side { none, left, right };

// The nearer end of an unplaced marker: right when it is at least as close to the right end.
struct Candidate {
  Side side;
  float value;
};

Candidate nearer_end(float to_left, float to_right) {
  return to_left >= to_right ? Candidate{Side::right, to_right} : Candidate{Side::left, to_left};
}

}  // namespace

void group_markers(const FloatMatrix& d, float cutoff, LinkageGroups& groups, std::FILE* console) {
  const int n = d.rows;
  groups.chains.clear();
  IntVector state(n);
  for (int i = 0; i < n; ++i) state.data[i] = unassigned;
  int lowest = 0;
  while (true) {
    while (lowest < n && state.data[lowest] != unassigned) ++lowest;
    if (lowest == n) break;
    std::vector<int> members{lowest};
    state.data[lowest] = assigned;
    // Passes over the members present at the start of each pass, until one adds nothing.
    for (std::size_t scanned = 0; scanned < members.size();) {
      const std::size_t pass_end = members.size();
      for (; scanned < pass_end; ++scanned) {
        const int m = members[scanned];
        for (int j = 0; j < n; ++j)
          if (d.row[m][j] <= cutoff && state.data[j] == unassigned) {
            members.push_back(j);
            state.data[j] = assigned;
          }
      }
    }
    order_group(d, cutoff, state, members);
    for (int& position : members) ++position;
    groups.chains.push_back(std::move(members));
    bool left = false;
    for (int i = 0; i < n && !left; ++i) left = state.data[i] == unassigned;
    if (console != nullptr) std::fprintf(console, "\n%d\n", left ? 1 : 0);
  }
}

void order_group(const FloatMatrix& d, float cutoff, IntVector& state, std::vector<int>& members) {
  const int n = static_cast<int>(members.size());
  if (n <= 1) return;
  auto dist = [&](int k, int l) { return d.row[members[k]][members[l]]; };

  // Seed: the closest pair below the unlinked distance, the first one met on a tie.
  float best = unlinked_distance;
  int seed_k = -1, seed_l = -1;
  for (int k = 0; k < n; ++k)
    for (int l = k + 1; l < n; ++l)
      if (dist(k, l) < best) {
        best = dist(k, l);
        seed_k = k;
        seed_l = l;
      }

  std::vector<int> chain;  // member indices
  if (seed_k < 0) {
    // No pair below the unlinked distance (a cutoff of 7.35 M or more): the first member stands
    // alone and the others go back to the pool.
    chain.push_back(0);
  } else {
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    std::vector<int> left_attachments, right_attachments;
    placed[seed_k] = placed[seed_l] = 1;
    int left_end = seed_k, right_end = seed_l;
    for (int count = 2; count < n; ++count) {
      float best_value = unlinked_distance;
      int choice = -1;
      Side choice_side = Side::none;
      for (int x = 0; x < n; ++x) {
        if (placed[x]) continue;
        const Candidate c = nearer_end(dist(left_end, x), dist(right_end, x));
        if (c.value < best_value) {
          best_value = c.value;
          choice = x;
          choice_side = c.side;
        }
      }
      // No unplaced member near either end: the chain ends here and the rest return to the pool.
      if (choice < 0) break;
      placed[choice] = 1;
      if (choice_side == Side::right) {
        right_attachments.push_back(choice);
        right_end = choice;
      } else {
        left_attachments.push_back(choice);
        left_end = choice;
      }
    }
    chain.assign(left_attachments.rbegin(), left_attachments.rend());
    chain.push_back(seed_k);
    chain.push_back(seed_l);
    chain.insert(chain.end(), right_attachments.begin(), right_attachments.end());
    // Cut at the first gap over the cutoff.
    for (std::size_t t = 1; t < chain.size(); ++t)
      if (dist(chain[t - 1], chain[t]) > cutoff) {
        chain.resize(t);
        break;
      }
  }

  std::vector<int> ordered;
  ordered.reserve(chain.size());
  for (int k : chain) ordered.push_back(members[k]);
  for (int position : members) state.data[position] = unassigned;
  for (int position : ordered) state.data[position] = assigned;
  members = std::move(ordered);
}

void order_sex_linked_group(LinkageGroups& groups, const FloatMatrix& d, float cutoff) {
  const int s = d.rows;
  groups.sex_chain.clear();
  if (s == 0) return;
  if (s == 1) {
    groups.sex_chain.push_back(1);
    return;
  }
  float best = cutoff;
  int seed_k = -1, seed_l = -1;
  for (int k = 0; k < s; ++k)
    for (int l = k + 1; l < s; ++l)
      if (d.row[k][l] < best) {
        best = d.row[k][l];
        seed_k = k;
        seed_l = l;
      }
  if (seed_k < 0) return;  // no two sex-linked markers within the cutoff: no chain

  std::vector<int> chain{seed_k, seed_l};
  std::vector<char> placed(static_cast<std::size_t>(s), 0);
  placed[seed_k] = placed[seed_l] = 1;
  Side last = Side::none;
  int failures = 0;
  while (static_cast<int>(chain.size()) < s) {
    const int left_end = chain.front(), right_end = chain.back();
    float best_value = cutoff;
    int choice = -1;
    Side choice_side = Side::none;
    for (int x = 0; x < s; ++x) {
      if (placed[x]) continue;
      const Candidate c = nearer_end(d.row[left_end][x], d.row[right_end][x]);
      if (c.value < best_value) {
        best_value = c.value;
        choice = x;
        choice_side = c.side;
      }
    }
    if (choice >= 0) {
      placed[choice] = 1;
      if (choice_side == Side::right)
        chain.push_back(choice);
      else
        chain.insert(chain.begin(), choice);
      last = choice_side;
      failures = 0;
      continue;
    }
    // Nothing attaches: try the other order of the end pair opposite the last attachment.
    const std::size_t e = chain.size();
    if (last == Side::right) std::swap(chain[0], chain[1]);
    if (last == Side::left) std::swap(chain[e - 2], chain[e - 1]);
    // After two failures in a row the chain keeps every entry it has placed.
    if (++failures == 2) break;
  }
  for (int position : chain) groups.sex_chain.push_back(position + 1);
}

}  // namespace verdane::linkagemap
