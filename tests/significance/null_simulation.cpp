/*
 * Builds mixed-model designs as dense incidence matrices, simulates traits on them and estimates
 * their variance components with plain matrix algebra. A builder fills a Design, whose rows are
 * records; the simulators draw a value for each of its records, and minque_setup reduces the
 * design to a chosen list of records. That set-up depends on no trait, so one can serve many
 * simulated traits, and the estimators read the full-length trait through its `kept` list.
 * jackknife_runs supplies such lists, and column_model hands the same design to the column-space
 * core for comparison.
 */
#include "tests/significance/null_simulation.h"

#include <algorithm>
#include <cmath>

#include "analyses/common/samples.h"

namespace verdane::test_support {

// The count comes from the first row, so a matrix without rows reports 0 levels whatever factor it
// stands for.
int levels(const Matrix& z) { return z.empty() ? 0 : static_cast<int>(z[0].size()); }

// Everything that does not depend on the trait is computed here once. The kept records must still
// tell the components apart and separate them from the fixed levels, or S is singular and has no
// inverse.
RunSetup minque_setup(const Design& d, const std::vector<int>& kept, double w) {
  RunSetup s;
  s.kept = kept;
  const int n = static_cast<int>(kept.size());
  const int F = static_cast<int>(d.Z.size());
  // Rows are selected but columns are not: a level that loses all its records stays as a column of
  // zeros. It adds nothing to V or S, and level numbers stay the same in every sample.
  for (const Matrix& z : d.Z) {
    Matrix zk;
    for (int r : kept) zk.push_back(z[static_cast<std::size_t>(r)]);
    s.Zk.push_back(std::move(zk));
  }
  // The identity is the residual with prior weight 1. It keeps V positive definite for any w >= 0,
  // and with w = 0 V stays the identity.
  Matrix V = identity(n);
  for (const Matrix& z : s.Zk) {
    const Matrix zz = multiply(z, transpose(z));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) V[i][j] += w * zz[i][j];
  }
  const Matrix Vi = inverse(V);
  // Fixed levels present in the sample.
  std::vector<int> present;
  // Only levels met in the sample get a column in X. A level without kept records would give a
  // zero column and make X'V^-1 X singular. If all kept records have fixed level 1, present is {1}
  // and X is a single column of ones.
  for (int r : kept) {
    const int f = d.fixed[static_cast<std::size_t>(r)];
    if (std::find(present.begin(), present.end(), f) == present.end()) present.push_back(f);
  }
  Matrix X = zeros(n, static_cast<int>(present.size()));
  for (int i = 0; i < n; ++i)
    for (std::size_t c = 0; c < present.size(); ++c)
      if (d.fixed[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])] == present[c]) X[i][c] = 1.0;
  const Matrix ViX = multiply(Vi, X);
  const Matrix M = inverse(multiply(transpose(X), ViX));
  // Subtracting P from V^-1 gives a Q with Q X = 0, so the fixed effects, including the simulated
  // mean of 10, cancel out of the estimates.
  const Matrix P = multiply(multiply(ViX, M), transpose(ViX));
  s.Q = Vi;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s.Q[i][j] -= P[i][j];
  // S_fg = tr(Q V_f Q V_g) with V_f = Z_f Z_f', V_residual = I.
  std::vector<Matrix> QZ;
  for (const Matrix& z : s.Zk) QZ.push_back(multiply(s.Q, z));
  Matrix S = zeros(F + 1, F + 1);
  // The sum of squared elements of A is tr(A'A). It lets the traces of S be taken from small
  // products: tr(Q Z_f Z_f' Q Z_g Z_g') is the sum of squares of Z_f' Q Z_g, since Q is symmetric.
  auto frob = [](const Matrix& a) {
    double t = 0.0;
    for (const auto& row : a)
      for (double v : row) t += v * v;
    return t;
  };
  for (int f = 0; f < F; ++f) {
    for (int g = f; g < F; ++g)
      S[f][g] = S[g][f] = frob(multiply(transpose(s.Zk[static_cast<std::size_t>(f)]),
                                                       QZ[static_cast<std::size_t>(g)]));
    S[f][F] = S[F][f] = frob(QZ[static_cast<std::size_t>(f)]);
  }
  S[F][F] = frob(s.Q);
  s.Sinv = inverse(S);
  return s;
}

// Solves S t = q, where q_f = y'Q V_f Q y. The estimates are not clamped, so a component can come
// out negative.
std::vector<float> minque_estimates(const RunSetup& s, const std::vector<double>& y) {
  const int n = static_cast<int>(s.kept.size());
  const int F = static_cast<int>(s.Zk.size());
  std::vector<double> Qy(static_cast<std::size_t>(n), 0.0);
  // Q is numbered by position in the sample and y by record of the whole design; kept[j]
  // translates. y must therefore be the full-length trait, not one already cut down to the sample.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Qy[static_cast<std::size_t>(i)] += s.Q[i][j] * y[static_cast<std::size_t>(s.kept[static_cast<std::size_t>(j)])];
  std::vector<double> q(static_cast<std::size_t>(F) + 1, 0.0);
  for (int f = 0; f < F; ++f) {
    const Matrix& z = s.Zk[static_cast<std::size_t>(f)];
    // y'Q Z_f Z_f' Q y is the sum over levels of the squared total of Qy in that level, so Z_f
    // Z_f' need not be formed.
    for (int l = 0; l < levels(z); ++l) {
      double u = 0.0;
      for (int i = 0; i < n; ++i) u += z[i][l] * Qy[static_cast<std::size_t>(i)];
      q[static_cast<std::size_t>(f)] += u * u;
    }
  }
  for (double v : Qy) q[static_cast<std::size_t>(F)] += v * v;
  std::vector<float> t(static_cast<std::size_t>(F) + 2, 0.0f);
  for (int i = 0; i <= F; ++i) {
    double v = 0.0;
    for (int j = 0; j <= F; ++j) v += s.Sinv[i][j] * q[static_cast<std::size_t>(j)];
    // Sums are kept in double and narrowed only here. The shift by one leaves element 0 at 0 and
    // puts the residual at F + 1.
    t[static_cast<std::size_t>(i) + 1] = static_cast<float>(v);
  }
  return t;
}

// The draws run factor by factor, level by level, then one residual per record, so changing the
// order of d.Z changes the data obtained from a given seed. `variances` needs one non-negative
// entry per factor.
std::vector<double> simulate(const Design& d, const std::vector<double>& variances, double residual,
                             std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> y(static_cast<std::size_t>(d.N), 10.0);
  for (std::size_t f = 0; f < d.Z.size(); ++f) {
    const double sd = std::sqrt(variances[f]);
    std::vector<double> u(static_cast<std::size_t>(levels(d.Z[f])));
    // A variance of 0 still draws its normals and multiplies them by 0, so a null factor uses up
    // as many draws as any other.
    for (double& v : u) v = sd * normal(rng);
    for (int r = 0; r < d.N; ++r)
      for (std::size_t l = 0; l < u.size(); ++l) y[static_cast<std::size_t>(r)] += d.Z[f][static_cast<std::size_t>(r)][l] * u[l];
  }
  const double se = std::sqrt(residual);
  for (double& v : y) v += se * normal(rng);
  return y;
}

// Follows minque_estimates with each square replaced by a product of the two traits. Passing the
// same trait twice gives its variance estimates, here left in double.
std::vector<double> minque_cross_estimates(const RunSetup& s, const std::vector<double>& y1,
                                           const std::vector<double>& y2) {
  const int n = static_cast<int>(s.kept.size());
  const int F = static_cast<int>(s.Zk.size());
  auto q_times = [&](const std::vector<double>& y) {
    std::vector<double> Qy(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        Qy[static_cast<std::size_t>(i)] += s.Q[i][j] * y[static_cast<std::size_t>(s.kept[static_cast<std::size_t>(j)])];
    return Qy;
  };
  const std::vector<double> Q1 = q_times(y1), Q2 = q_times(y2);
  std::vector<double> q(static_cast<std::size_t>(F) + 1, 0.0);
  for (int f = 0; f < F; ++f) {
    const Matrix& z = s.Zk[static_cast<std::size_t>(f)];
    for (int l = 0; l < levels(z); ++l) {
      double u1 = 0.0, u2 = 0.0;
      for (int i = 0; i < n; ++i) {
        u1 += z[i][l] * Q1[static_cast<std::size_t>(i)];
        u2 += z[i][l] * Q2[static_cast<std::size_t>(i)];
      }
      // The two totals can differ in sign, so unlike the squares of the single-trait form this sum
      // can be negative.
      q[static_cast<std::size_t>(f)] += u1 * u2;
    }
  }
  for (int i = 0; i < n; ++i) q[static_cast<std::size_t>(F)] += Q1[static_cast<std::size_t>(i)] * Q2[static_cast<std::size_t>(i)];
  std::vector<double> t(static_cast<std::size_t>(F) + 2, 0.0);
  for (int i = 0; i <= F; ++i)
    for (int j = 0; j <= F; ++j) t[static_cast<std::size_t>(i) + 1] += s.Sinv[i][j] * q[static_cast<std::size_t>(j)];
  return t;
}

// v1, v2 and cov need one entry per factor and e needs three. Both traits share the incidence
// matrices, so their covariance comes only from the paired draws.
std::pair<std::vector<double>, std::vector<double>> simulate_pair(const Design& d, const std::vector<double>& v1,
                                                                  const std::vector<double>& v2,
                                                                  const std::vector<double>& cov,
                                                                  const std::vector<double>& e, std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> y1(static_cast<std::size_t>(d.N), 10.0), y2 = y1;
  // (u1, u2) = (a z1, b z1 + c z2) with a^2 = v1, a b = cov, b^2 + c^2 = v2.
  auto draw = [&](double s1, double s2, double c12, double& x1, double& x2) {
    // With s1 = 4, s2 = 9 and c12 = 3, a = 2, b = 1.5 and c = sqrt(9 - 2.25) = 2.598, so x1 x2 has
    // expectation a b = 3.
    const double a = std::sqrt(s1);
    // With a first variance of 0, x1 is always 0 and no covariance is possible; b = 0 also avoids
    // the division by zero.
    const double b = a > 0.0 ? c12 / a : 0.0;
    // At a correlation of +-1 rounding can leave s2 - b * b slightly below 0, and its square root
    // would be NaN.
    const double c = std::sqrt(std::max(0.0, s2 - b * b));
    const double z1 = normal(rng), z2 = normal(rng);
    x1 = a * z1;
    x2 = b * z1 + c * z2;
  };
  for (std::size_t f = 0; f < d.Z.size(); ++f) {
    const int L = levels(d.Z[f]);
    std::vector<double> u1(static_cast<std::size_t>(L)), u2(static_cast<std::size_t>(L));
    for (int l = 0; l < L; ++l) draw(v1[f], v2[f], cov[f], u1[static_cast<std::size_t>(l)], u2[static_cast<std::size_t>(l)]);
    for (int r = 0; r < d.N; ++r)
      for (int l = 0; l < L; ++l) {
        const double z = d.Z[f][static_cast<std::size_t>(r)][static_cast<std::size_t>(l)];
        y1[static_cast<std::size_t>(r)] += z * u1[static_cast<std::size_t>(l)];
        y2[static_cast<std::size_t>(r)] += z * u2[static_cast<std::size_t>(l)];
      }
  }
  for (int r = 0; r < d.N; ++r) {
    double x1, x2;
    draw(e[0], e[1], e[2], x1, x2);
    y1[static_cast<std::size_t>(r)] += x1;
    y2[static_cast<std::size_t>(r)] += x2;
  }
  return {y1, y2};
}

namespace {

// Half diallel of p parents (with or without selfs): the crosses in order.
std::vector<std::pair<int, int>> half_diallel(int p, bool selfs) {
  std::vector<std::pair<int, int>> x;
  // For p = 3 with selfs the order is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2); without selfs
  // (0,1), (0,2), (1,2). The position in this list is the cross's column or record offset in the
  // callers.
  for (int i = 0; i < p; ++i)
    for (int j = selfs ? i : i + 1; j < p; ++j) x.emplace_back(i, j);
  return x;
}

}  // namespace

Design raw_diallel(int p, int b) {
  const auto crosses = half_diallel(p, true);
  const int C = static_cast<int>(crosses.size());
  Design d;
  d.N = C * b;
  d.Z = {zeros(d.N, p), zeros(d.N, C), zeros(d.N, b)};
  for (int k = 0; k < b; ++k)
    for (int c = 0; c < C; ++c) {
      const int r = k * C + c;
      // Adding rather than assigning gives a self, whose two parents are the same column, the
      // coefficient 2.
      d.Z[0][r][crosses[static_cast<std::size_t>(c)].first] += 1.0;
      d.Z[0][r][crosses[static_cast<std::size_t>(c)].second] += 1.0;
      d.Z[1][r][c] = 1.0;
      d.Z[2][r][k] = 1.0;
      d.fixed.push_back(0);
      d.block.push_back(k);
    }
  return d;
}

Design full_diallel(int p, int b, int E) {
  const int crosses = p * (p + 1) / 2;
  Design d;
  d.N = p * p * b * E;
  d.Z = {zeros(d.N, p), zeros(d.N, crosses)};
  // With one environment the interaction columns would repeat those of A and D and the components
  // could not be separated, so they are left out. The block factor is then at index 2 instead of
  // 4.
  if (E > 1) {
    d.Z.push_back(zeros(d.N, p * E));
    d.Z.push_back(zeros(d.N, crosses * E));
  }
  d.Z.push_back(zeros(d.N, b * E));
  // Taken only after the last push_back, since a growing vector may move its matrices and leave
  // the reference dangling.
  Matrix& block = d.Z.back();
  // The cross of parents i <= j: its place among the unordered pairs.
  auto cross = [p](int i, int j) { return i * p - i * (i - 1) / 2 + (j - i); };
  int r = 0;
  for (int e = 0; e < E; ++e)
    for (int k = 0; k < b; ++k)
      for (int f = 0; f < p; ++f)
        for (int m = 0; m < p; ++m, ++r) {
          // Ordering the parents gives reciprocals the same column. For p = 4, female 2 and male 1
          // become (1, 2), with column 1 * 4 - 0 + 1 = 5.
          const int c = cross(std::min(f, m), std::max(f, m));
          for (int parent : {f, m}) {
            d.Z[0][r][parent] += 1.0;
            if (E > 1) d.Z[2][r][e * p + parent] += 1.0;
          }
          d.Z[1][r][c] = 1.0;
          if (E > 1) d.Z[3][r][e * crosses + c] = 1.0;
          block[r][e * b + k] = 1.0;
          d.fixed.push_back(e);
          // Blocks are numbered across environments, so deleting one block in jackknife_runs
          // removes records of a single environment.
          d.block.push_back(e * b + k);
        }
  return d;
}

Design random_environment_diallel(int p, int E, int b) {
  Design d;
  d.N = p * p * b * E;
  d.Z = {zeros(d.N, p), zeros(d.N, p * E), zeros(d.N, E), zeros(d.N, E * b)};
  int r = 0;
  for (int e = 0; e < E; ++e)
    for (int k = 0; k < b; ++k)
      for (int f = 0; f < p; ++f)
        for (int m = 0; m < p; ++m, ++r) {
          for (int parent : {f, m}) {
            d.Z[0][r][parent] += 1.0;
            d.Z[1][r][e * p + parent] += 1.0;
          }
          d.Z[2][r][e] = 1.0;
          d.Z[3][r][e * b + k] = 1.0;
          // All records share fixed level 0, which makes the mean the only fixed effect; the
          // environment enters through Z[2].
          d.fixed.push_back(0);
          d.block.push_back(e * b + k);
        }
  return d;
}

Design cell_diallel(int p, int E) {
  const auto crosses = half_diallel(p, false);
  const int C = static_cast<int>(crosses.size());
  Design d;
  d.N = C * E;
  d.Z = {zeros(d.N, p)};
  if (E > 1) d.Z.push_back(zeros(d.N, p * E));
  for (int e = 0; e < E; ++e)
    for (int c = 0; c < C; ++c) {
      const int r = e * C + c;
      for (int parent : {crosses[static_cast<std::size_t>(c)].first, crosses[static_cast<std::size_t>(c)].second}) {
        d.Z[0][r][parent] += 1.0;
        if (E > 1) d.Z[1][r][e * p + parent] += 1.0;
      }
      d.fixed.push_back(e);
      // With no block numbers, jackknife_runs with J = 0 yields only the whole data; samples need
      // groups of J > 0 records.
      d.block.push_back(-1);
    }
  return d;
}

Design random_trial(int v, int l, int reps) {
  Design d;
  d.N = v * l * reps;
  d.Z = {zeros(d.N, v), zeros(d.N, l), zeros(d.N, v * l)};
  int r = 0;
  for (int loc = 0; loc < l; ++loc)
    for (int k = 0; k < reps; ++k)
      for (int g = 0; g < v; ++g, ++r) {
        d.Z[0][r][g] = 1.0;
        d.Z[1][r][loc] = 1.0;
        d.Z[2][r][loc * v + g] = 1.0;
        d.fixed.push_back(0);
        d.block.push_back(-1);
      }
  return d;
}

Design treatment_trial(int v, int l, int t, int b) {
  Design d;
  d.N = v * l * t * b;
  d.Z = {zeros(d.N, v),         zeros(d.N, t),     zeros(d.N, v * t),     zeros(d.N, l),
         zeros(d.N, v * l),     zeros(d.N, t * l), zeros(d.N, v * t * l), zeros(d.N, l * b)};
  int r = 0;
  for (int loc = 0; loc < l; ++loc)
    for (int k = 0; k < b; ++k)
      for (int trt = 0; trt < t; ++trt)
        for (int g = 0; g < v; ++g, ++r) {
          d.Z[0][r][g] = 1.0;
          d.Z[1][r][trt] = 1.0;
          d.Z[2][r][trt * v + g] = 1.0;
          d.Z[3][r][loc] = 1.0;
          d.Z[4][r][loc * v + g] = 1.0;
          d.Z[5][r][loc * t + trt] = 1.0;
          // Each index is nested in the next, so every combination has its own column. With v = 3
          // and t = 2, location 1, treatment 1 and variety 2 give (1 * 2 + 1) * 3 + 2 = 11.
          d.Z[6][r][(loc * t + trt) * v + g] = 1.0;
          d.Z[7][r][loc * b + k] = 1.0;
          d.fixed.push_back(0);
          d.block.push_back(-1);
        }
  return d;
}

Design treatment_year_trial(int v, int y, int l, int t, int b) {
  Design d;
  d.N = v * y * l * t * b;
  // G, T, GT, Y, L, YL, GY, GL, TY, TL, GYL, TYL, GTY, GTL, block.
  d.Z = {zeros(d.N, v),         zeros(d.N, t),         zeros(d.N, v * t),     zeros(d.N, y),
         zeros(d.N, l),         zeros(d.N, y * l),     zeros(d.N, v * y),     zeros(d.N, v * l),
         zeros(d.N, t * y),     zeros(d.N, t * l),     zeros(d.N, v * y * l), zeros(d.N, t * y * l),
         zeros(d.N, v * t * y), zeros(d.N, v * t * l), zeros(d.N, y * l * b)};
  int r = 0;
  for (int yr = 0; yr < y; ++yr)
    for (int loc = 0; loc < l; ++loc)
      for (int k = 0; k < b; ++k)
        for (int trt = 0; trt < t; ++trt)
          for (int g = 0; g < v; ++g, ++r) {
            // The entries must stand in the order of the matrices in d.Z, and each must stay below
            // its matrix's column count. With y = 2 and l = 2, variety 2 in year 1 and location 0
            // has GYL column (2 * 2 + 1) * 2 + 0 = 10. The array hides the function levels()
            // inside this loop.
            const int levels[] = {g,
                                  trt,
                                  g * t + trt,
                                  yr,
                                  loc,
                                  yr * l + loc,
                                  g * y + yr,
                                  g * l + loc,
                                  trt * y + yr,
                                  trt * l + loc,
                                  (g * y + yr) * l + loc,
                                  (trt * y + yr) * l + loc,
                                  (g * t + trt) * y + yr,
                                  (g * t + trt) * l + loc,
                                  (yr * l + loc) * b + k};
            for (std::size_t f = 0; f < d.Z.size(); ++f) d.Z[f][r][levels[f]] = 1.0;
            d.fixed.push_back(0);
            d.block.push_back(-1);
          }
  return d;
}

Design missing_records(const Design& d, int every) {
  Design out;
  out.Z.resize(d.Z.size());
  for (int r = 0; r < d.N; ++r) {
    // With every = 6, records 3, 9, 15 and so on go, as 3 * 7 + 3 = 24 is divisible by 6. A
    // multiple of 7 drops nothing, because the remainder by 7 is always 3; `every` must not be 0.
    if ((r * 7 + 3) % every == 0) continue;
    // The remaining records close up and are renumbered from 0, while every factor keeps all its
    // columns, even those left without records.
    for (std::size_t f = 0; f < d.Z.size(); ++f) out.Z[f].push_back(d.Z[f][static_cast<std::size_t>(r)]);
    out.fixed.push_back(d.fixed[static_cast<std::size_t>(r)]);
    out.block.push_back(d.block[static_cast<std::size_t>(r)]);
    ++out.N;
  }
  return out;
}

// Only non-zero cells are passed on, with their coefficient, so the 2 of a self survives. finish()
// comes after all factors, pairs and fixed lists have been added.
ColumnModel column_model(const Design& d, const std::vector<std::pair<int, int>>& pairs) {
  ColumnModel model(d.N);
  for (const Matrix& z : d.Z) {
    const int f = model.add_factor(levels(z));
    for (int r = 0; r < d.N; ++r)
      for (int l = 0; l < levels(z); ++l)
        if (z[static_cast<std::size_t>(r)][static_cast<std::size_t>(l)] != 0.0)
          model.add_entry(f, l, r, z[static_cast<std::size_t>(r)][static_cast<std::size_t>(l)]);
  }
  for (const auto& [a, b] : pairs) model.add_covariance(a, b);
  int fixed_levels = 0;
  // Levels are counted from the largest label, so a label that no record carries still adds an
  // empty list, whereas minque_setup gives columns only to levels it finds.
  for (int f : d.fixed) fixed_levels = std::max(fixed_levels, f + 1);
  for (int f = 0; f < fixed_levels; ++f) {
    std::vector<int> records;
    for (int r = 0; r < d.N; ++r)
      if (d.fixed[static_cast<std::size_t>(r)] == f) records.push_back(r);
    model.add_fixed_list(records);
  }
  model.finish();
  return model;
}

std::vector<std::vector<int>> jackknife_runs(const Design& d, int J) {
  // The whole data take index 0, so jackknife sample s stands at index s.
  std::vector<std::vector<int>> runs(1);
  for (int r = 0; r < d.N; ++r) runs[0].push_back(r);
  if (J == 0) {
    // Designs whose blocks are all -1 give blocks = 0, and only the whole-data run is returned.
    int blocks = 0;
    for (int b : d.block) blocks = std::max(blocks, b + 1);
    for (int k = 0; k < blocks; ++k) {
      std::vector<int> kept;
      for (int r = 0; r < d.N; ++r)
        if (d.block[static_cast<std::size_t>(r)] != k) kept.push_back(r);
      runs.push_back(kept);
    }
    return runs;
  }
  const int g = analysis::cell_group_count(d.N, J);
  for (int s = 1; s <= g; ++s) {
    // The flags are read at r + 1 because cell_group numbers records from 1, while the kept lists
    // number them from 0.
    const std::vector<char> dropped = analysis::cell_group(d.N, J, s);
    std::vector<int> kept;
    for (int r = 0; r < d.N; ++r)
      if (!dropped[static_cast<std::size_t>(r) + 1]) kept.push_back(r);
    runs.push_back(kept);
  }
  return runs;
}

std::pair<int, int> binomial_band(int n, double p) {
  std::vector<double> pmf(static_cast<std::size_t>(n) + 1);
  // Working with logarithms keeps the factorials from overflowing for large n. p must lie strictly
  // between 0 and 1: at either end 0 times an infinite logarithm gives NaN.
  for (int k = 0; k <= n; ++k)
    pmf[static_cast<std::size_t>(k)] =
        std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
                 (n - k) * std::log1p(-p));
  // A count is cut off only while the whole tail stays within 0.005. For n = 10 and p = 0.5, P(0)
  // = 0.00098 is cut, but adding P(1) = 0.0098 would exceed the limit, so lo = 1.
  int lo = 0;
  double below = 0.0;
  while (below + pmf[static_cast<std::size_t>(lo)] <= 0.005) below += pmf[static_cast<std::size_t>(lo++)];
  // The upper end is found separately from the top, because the distribution is skewed unless p =
  // 0.5; in the example above it stops at hi = 9.
  int hi = n;
  double above = 0.0;
  while (above + pmf[static_cast<std::size_t>(hi)] <= 0.005) above += pmf[static_cast<std::size_t>(hi--)];
  return {lo, hi};
}

}  // namespace verdane::test_support
