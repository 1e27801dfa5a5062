// Independent computations shared by the linkage-map tests: the Haldane map function, working-code
// matrices written as letters, and the F2 likelihood of a marker pair built from the F1 gametes.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/linkagemap/types.h"

namespace verdane::linkagemap::test_support {

// Haldane distance in Morgans; 7.35 M for r of 0.5 or more.
inline double haldane(double r) { return r >= 0.5 ? 7.35 : -0.5 * std::log(1 - 2 * r); }

// Working-code matrix from one string per marker (letters A H B C D, any other letter missing).
inline IntMatrix codes_of(const std::vector<std::string>& markers) {
  const int n = static_cast<int>(markers[0].size());
  IntMatrix m(n, static_cast<int>(markers.size()));
  for (std::size_t j = 0; j < markers.size(); ++j)
    for (int i = 0; i < n; ++i) {
      const char c = markers[j][static_cast<std::size_t>(i)];
      m.row[i][j] = c == 'A' ? 1 : c == 'H' ? 2 : c == 'B' ? 3 : c == 'C' ? 4 : c == 'D' ? 5 : -99;
    }
  return m;
}

// Letter shown by an F2 individual with a_alleles copies of the A allele at a marker of the given
// type: 1 codominant (A, H, B), 2 scored A and C (not AA), 3 scored B and D (not BB).
inline char phenotype(int type, int a_alleles) {
  if (type == 1) return a_alleles == 2 ? 'A' : a_alleles == 1 ? 'H' : 'B';
  if (type == 2) return a_alleles == 2 ? 'A' : 'C';
  return a_alleles == 0 ? 'B' : 'D';
}

// Probability that an F2 individual shows letter p at a marker of type tp and letter q at a marker
// of type tq, at recombination fraction r: the F1 carries the A alleles of both markers on one
// chromosome, so each parental gamete has probability (1 - r) / 2 and each recombinant r / 2.
// Without crossover in one sex, the gametes of that sex are parental only (1/2 each).
inline double pair_probability(double r, int tp, int tq, char p, char q, bool crossover_in_both = true) {
  const double gamete[2][2] = {{(1 - r) / 2, r / 2}, {r / 2, (1 - r) / 2}};  // [allele p][allele q], 0 = A
  const double parental[2][2] = {{0.5, 0}, {0, 0.5}};
  const auto& second = crossover_in_both ? gamete : parental;
  double sum = 0;
  for (int p1 = 0; p1 < 2; ++p1)
    for (int q1 = 0; q1 < 2; ++q1)
      for (int p2 = 0; p2 < 2; ++p2)
        for (int q2 = 0; q2 < 2; ++q2)
          if (phenotype(tp, (p1 == 0) + (p2 == 0)) == p && phenotype(tq, (q1 == 0) + (q2 == 0)) == q)
            sum += gamete[p1][q1] * second[p2][q2];
  return sum;
}

// Maximum of f on [0, 0.5]: a grid, then golden-section refinement (r = 0 is evaluated at 1e-12).
inline double maximise(const std::function<double(double)>& f) {
  auto at = [&](double r) { return f(r == 0 ? 1e-12 : r); };
  double best = 0, best_value = -1e300;
  for (int i = 0; i <= 5000; ++i) {
    const double r = 0.5 * i / 5000;
    const double v = at(r);
    if (v > best_value) best_value = v, best = r;
  }
  double lo = std::max(0.0, best - 1e-4), hi = std::min(0.5, best + 1e-4);
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int it = 0; it < 200; ++it) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (at(a) < at(b)) lo = a; else hi = b;
  }
  return (lo + hi) / 2;
}

}  // namespace verdane::linkagemap::test_support
