// Data sets simulated under a mixed model and their variance components estimated by a plain
// dense MINQUE, on the whole data and on every jackknife sample: the independent side of the
// simulations of the jackknife tests' level (tests/significance and bench/significance).
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "mixedmodel/column_space.h"
#include "tests/common/dense.h"

namespace verdane::test_support {

// Random factors as incidence matrices, fixed levels by record.
struct Design {
  int N = 0;
  std::vector<Matrix> Z;   // per random factor, N x L
  std::vector<int> fixed;  // the fixed level of each record
  std::vector<int> block;  // the block of each record (raw jackknife), -1 when none
};

int levels(const Matrix& z);

// The MINQUE set-up of the records `kept`: Q and the inverse of the MINQUE matrix.
struct RunSetup {
  std::vector<int> kept;
  Matrix Q;     // n x n
  Matrix Sinv;  // (F+1) x (F+1)
  std::vector<Matrix> Zk;
};

// Prior weight w of every random factor (0: MINQUE(0/1), 1: MINQUE(1)), 1 for the residual.
RunSetup minque_setup(const Design& d, const std::vector<int>& kept, double w);

// The estimates [0..F+1] (element 0 unused, residual last) of the trait y on a set-up.
std::vector<float> minque_estimates(const RunSetup& s, const std::vector<double>& y);

// Values: a mean of 10, the random effects of each factor with its variance, and the residual.
std::vector<double> simulate(const Design& d, const std::vector<double>& variances, double residual,
                             std::mt19937_64& rng);

// The covariance estimates [0..F+1] (element 0 unused, residual last) of a trait pair on a set-up:
// the bilinear forms y1'Q V_f Q y2 solved as the variances are.
std::vector<double> minque_cross_estimates(const RunSetup& s, const std::vector<double>& y1,
                                           const std::vector<double>& y2);

// Two traits with means 10: the random effects of each factor are pairs with variances v1[f],
// v2[f] and covariance cov[f] (residual: the last entries of e = {v1, v2, cov}).
std::pair<std::vector<double>, std::vector<double>> simulate_pair(const Design& d, const std::vector<double>& v1,
                                                                  const std::vector<double>& v2,
                                                                  const std::vector<double>& cov,
                                                                  const std::vector<double>& e, std::mt19937_64& rng);

// Raw records of a half diallel of p parents with selfs in b blocks of one environment: factors
// A (coefficient 1 for each parent of a cross), D (crosses) and the block.
Design raw_diallel(int p, int b);

// Raw records of a full diallel of p parents (selfs and reciprocals) in b blocks within each of E
// fixed environments, records ordered by environment, block, female and male: factors A (each
// parent of an entry counted, a self twice), D (the cross, reciprocals together, a self its own),
// with E > 1 A x E and D x E, and the block within its environment (the AD model).
Design full_diallel(int p, int b, int E = 1);

// Raw records of a full diallel of p parents (selfs and reciprocals) in b blocks within each of E
// random environments, records ordered by environment, block, female and male: factors A (each
// parent of an entry counted, a self twice), A x E, the environment and the block within its
// environment (the additive model with random environments and blocks); the mean the fixed effect.
Design random_environment_diallel(int p, int E, int b);

// Cell means of a half diallel of p parents without selfs in E environments (environment the
// fixed effect): factors A and, with E > 1, A x E.
Design cell_diallel(int p, int E);

// A random-genotype trial: v varieties in l random locations with `reps` replications, records
// ordered by location, replication and variety; factors G, L and G x L.
Design random_trial(int v, int l, int reps);

// A trial of v varieties and t treatments in l locations with b complete blocks in each, records
// ordered by location, block, treatment and variety; factors G, T, G x T, L, G x L, T x L, G x T x L
// and the block within its location (the random-genotype treatment model with blocks).
Design treatment_trial(int v, int l, int t, int b);

// The same model over years: v varieties, t treatments, y years and l locations with b complete
// blocks in each year and location, records ordered by year, location, block, treatment and variety;
// factors G, T, GT, Y, L, YL, GY, GL, TY, TL, GYL, TYL, GTY, GTL and the block within its year and
// location (the random-genotype treatment model over years and locations).
Design treatment_year_trial(int v, int y, int l, int t, int b);

// The design less every record r with (r * 7 + 3) % every == 0, about one record in `every`: an
// unbalanced design of the same factors.
Design missing_records(const Design& d, int every);

// The same design as a model of the column-space core: one factor per incidence matrix, the
// covariance pairs given, one fixed indicator column per fixed level.
ColumnModel column_model(const Design& d, const std::vector<std::pair<int, int>>& pairs = {});

// The kept records of the whole data (first) and of every jackknife sample: over blocks (J = 0,
// delete one block), or over groups of J consecutive records (analysis::cell_group).
std::vector<std::vector<int>> jackknife_runs(const Design& d, int J);

// The central 99% range of the count of Binomial(n, p): [lo, hi] with P(X < lo) <= 0.005 and
// P(X > hi) <= 0.005.
std::pair<int, int> binomial_band(int n, double p);

}  // namespace verdane::test_support
