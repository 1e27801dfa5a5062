// Accuracy of the float engine at growing N: the whole-data MINQUE(1) components of the
// synthetic AD diallel (fit_var_diallel_raw's profile, set-up written to memory stores) against
// a dense double-precision computation written here (V^-1 by the Woodbury identity, the
// projection, the traces and quadratic forms, and S^-1 q). Prints the largest difference relative
// to the largest component, and the time of the engine's set-up and forms.
//
//   mixedmodel_accuracy [P ...]     (parents; default 11 16 22, i.e. N = 968, 2048, 3872)
// ACCURACY_PROGRAM names another program's profile (default fit_var_diallel_raw); ACCURACY_DUAL
// switches one family of sums to double.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diallel_design.h"
#include "mixedmodel/minque.h"

namespace verdane {
namespace {

using Matrix = std::vector<std::vector<double>>;

// In-place inverse of a symmetric positive definite matrix by Gauss-Jordan with pivoting.
void invert(Matrix& a) {
  // Row swaps and eliminations are applied to a and to inv alike, so inv holds the inverse once a
  // has been reduced to the identity. The matrix must be nonsingular, since each pivot is divided
  // by.
  const int n = static_cast<int>(a.size());
  Matrix inv(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (int i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    // The pivot is copied first because the loop overwrites a[c][c] when j reaches c; f below is
    // copied for the same reason.
    const double d = a[c][c];
    for (int j = 0; j < n; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (int j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  a = std::move(inv);
}

// theta of the dense double computation with all priors 1.
std::vector<double> dense_components(const SparseDesign& d, const std::vector<double>& y) {
  // The design numbers records, columns and factors from 1, while the matrices here count from 0.
  // The residual is the last of the m components.
  const int N = d.N, C = d.C(), R = d.R(), m = R + 1;
  // M = (I + Z'Z)^-1.
  Matrix M(static_cast<std::size_t>(C), std::vector<double>(static_cast<std::size_t>(C), 0.0));
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(N) + 1);  // entries of row o of Z
  for (int k = 1; k <= C; ++k)
    for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)]) rows[static_cast<std::size_t>(e.obs)].push_back({k - 1, e.coef});
  // Z'Z is built as a sum over records of products of entry pairs. When both parents are the same,
  // the record has two additive entries of 1 in one column, and its four pairs add 4 = (1 + 1)^2,
  // as the summed coefficient requires.
  for (int o = 1; o <= N; ++o)
    for (auto [k, a] : rows[static_cast<std::size_t>(o)])
      for (auto [l, b] : rows[static_cast<std::size_t>(o)]) M[k][l] += a * b;
  // Adding the identity makes M positive definite even where columns of Z are linearly dependent.
  // For P = 11 only a 239 x 239 matrix is inverted here, instead of the 968 x 968 V.
  for (int k = 0; k < C; ++k) M[k][k] += 1.0;
  invert(M);
  // P0 = V^-1 = I - Z M Z' (dense), then P = P0 - P0 X (X'P0X)^-1 X'P0.
  std::vector<double> P(static_cast<std::size_t>(N) * N, 0.0);
  std::vector<double> ZM(static_cast<std::size_t>(C));
  for (int i = 1; i <= N; ++i) {
    std::fill(ZM.begin(), ZM.end(), 0.0);
    for (auto [k, a] : rows[static_cast<std::size_t>(i)])
      for (int l = 0; l < C; ++l) ZM[l] += a * M[k][l];
    double* pi = &P[static_cast<std::size_t>(i - 1) * N];
    for (int j = 1; j <= N; ++j) {
      double s = 0.0;
      for (auto [l, b] : rows[static_cast<std::size_t>(j)]) s += ZM[l] * b;
      pi[j - 1] = (i == j ? 1.0 : 0.0) - s;
    }
  }
  const int E = d.E();
  // X holds 0/1 indicators of the fixed levels, so a product with X is a plain sum over the
  // records of a level.
  std::vector<double> PX(static_cast<std::size_t>(N) * E, 0.0);
  for (int i = 0; i < N; ++i)
    for (int j = 1; j <= E; ++j) {
      double s = 0.0;
      for (int o : d.fixedObs[static_cast<std::size_t>(j)]) s += P[static_cast<std::size_t>(i) * N + o - 1];
      PX[static_cast<std::size_t>(i) * E + j - 1] = s;
    }
  Matrix XPX(static_cast<std::size_t>(E), std::vector<double>(static_cast<std::size_t>(E), 0.0));
  for (int a = 1; a <= E; ++a)
    for (int b = 0; b < E; ++b)
      for (int o : d.fixedObs[static_cast<std::size_t>(a)]) XPX[a - 1][b] += PX[static_cast<std::size_t>(o - 1) * E + b];
  invert(XPX);
  // P can be updated in place because the correction reads only PX and XPX, both finished from P0
  // before this loop.
  for (int i = 0; i < N; ++i) {
    std::vector<double> z(static_cast<std::size_t>(E), 0.0);
    for (int a = 0; a < E; ++a)
      for (int b = 0; b < E; ++b) z[a] += XPX[a][b] * PX[static_cast<std::size_t>(i) * E + b];
    for (int j = 0; j < N; ++j) {
      double s = 0.0;
      for (int a = 0; a < E; ++a) s += PX[static_cast<std::size_t>(j) * E + a] * z[a];
      P[static_cast<std::size_t>(i) * N + j] -= s;
    }
  }
  // G = P Z (columns), A = Z' P Z.
  std::vector<double> G(static_cast<std::size_t>(C) * N, 0.0);
  // Each column of G is contiguous and is gathered from whole rows of P, so memory is walked in
  // order.
  for (int k = 1; k <= C; ++k) {
    double* g = &G[static_cast<std::size_t>(k - 1) * N];
    for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)]) {
      const double* pc = &P[static_cast<std::size_t>(e.obs - 1) * N];  // P is symmetric
      for (int i = 0; i < N; ++i) g[i] += pc[i] * e.coef;
    }
  }
  Matrix S(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(m), 0.0));
  std::vector<double> q(static_cast<std::size_t>(m), 0.0);
  std::vector<double> Py(static_cast<std::size_t>(N), 0.0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Py[i] += P[static_cast<std::size_t>(i) * N + j] * y[static_cast<std::size_t>(j) + 1];
  // With V_f = Z_f Z_f', the sums over the columns of factor f give q_f = y'P V_f P y, S(f,
  // residual) = tr(P V_f P) and S(f, h) = tr(P V_f P V_h). Each trace is a sum of squares because
  // P is symmetric.
  for (int f = 1; f <= R; ++f)
    for (int k = d.first_col(f); k <= d.last_col(f); ++k) {
      const double* g = &G[static_cast<std::size_t>(k - 1) * N];
      double gy = 0.0, gg = 0.0;
      for (int i = 0; i < N; ++i) {
        gy += g[i] * y[static_cast<std::size_t>(i) + 1];
        gg += g[i] * g[i];
      }
      q[f - 1] += gy * gy;
      S[f - 1][m - 1] += gg;
      for (int h = 1; h <= R; ++h)
        for (int l = d.first_col(h); l <= d.last_col(h); ++l) {
          double a = 0.0;
          for (const DesignEntry& e : d.columns[static_cast<std::size_t>(l)]) a += g[e.obs - 1] * e.coef;
          S[f - 1][h - 1] += a * a;
        }
    }
  // The loop above filled only the residual column; the residual row is its mirror image.
  for (int f = 0; f < R; ++f) S[m - 1][f] = S[f][m - 1];
  double pp = 0.0, yy = 0.0;
  for (double v : P) pp += v * v;
  for (double v : Py) yy += v * v;
  S[m - 1][m - 1] = pp;
  q[m - 1] = yy;
  invert(S);
  std::vector<double> theta(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) theta[i] += S[i][j] * q[j];
  return theta;
}

// theta lists the factors in design order and then the residual, the same order as
// dense_components, so main can compare by index. seconds leaves out the final solve.
struct EngineRun {
  std::vector<double> theta;
  double seconds = 0;
};

EngineRun engine_components(const SparseDesign& d, const std::vector<double>& y, const char* program) {
  static Profile profile;
  // The static profile is assigned afresh on every call, before the overrides, so no precision
  // setting carries over from an earlier size.
  profile = profile_for(program);
  // ACCURACY_DUAL=q|sweep|trace|rhs sums that family in double instead (to see where the
  // remaining error comes from).
  if (const char* x = std::getenv("ACCURACY_DUAL")) {
    // One value selects one family; an unrecognised value leaves the profile as it was.
    const std::string f = x;
    if (f == "q") profile.q_precision = Precision::dual;
    if (f == "sweep") profile.sweep_precision = Precision::dual;
    if (f == "trace") profile.trace_qviq_precision = profile.trace_qviqvj_precision = profile.lhs_residual_precision = Precision::dual;
    if (f == "rhs") profile.rhs_factor_precision = profile.rhs_residual_precision = Precision::dual;
  }
  MinqueEngine eng(profile, d);
  // Slot 2 takes the rows and slot 4 the block; the same numbers are passed to the set-up and to
  // every later read, so they must change together.
  eng.files.attach_memory(2, "rows");
  eng.files.attach_memory(4, "block");
  // These must equal the priors built into dense_components, because MINQUE estimates depend on
  // them.
  eng.t.set_priors(1.0f);
  const auto start = std::chrono::steady_clock::now();
  minque_setup(eng, 2, 4, 0, 0);
  // The trait is narrowed to float here while the dense computation keeps it in double, so the
  // reported difference includes this rounding.
  for (int i = 1; i <= eng.N(); ++i) eng.ws.y[i] = static_cast<float>(y[static_cast<std::size_t>(i)]);
  const int m = eng.m;
  // Index 0 is unused, which keeps q aligned with the engine's 1-based S.
  std::vector<double> q(static_cast<std::size_t>(m) + 1, 0.0);
  for (int f = 1; f <= eng.R(); ++f) {
    // Slot 2 is placed at the factor's first column before its quadratic form is summed.
    position_row(eng, 2, 0, eng.design.first_col(f));
    q[static_cast<std::size_t>(f)] = rhs_factor(eng, eng.design.first_col(f), eng.design.last_col(f), 2);
  }
  // The block slot is rewound before the residual form is read from it.
  eng.files.slot(4).seek(0);
  q[static_cast<std::size_t>(m)] = rhs_residual(eng, eng.N(), 4);
  EngineRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // S is used below as the inverse, so this read must come before the product. The sum runs in
  // double, which leaves the engine's own float error as the main part of the result.
  read_block_inverse(eng, 4, 0);
  for (int i = 1; i <= m; ++i) {
    double s = 0.0;
    for (int j = 1; j <= m; ++j) s += static_cast<double>(eng.ws.S[i][j]) * q[static_cast<std::size_t>(j)];
    run.theta.push_back(s);
  }
  return run;
}

}  // namespace
}  // namespace verdane

// Each size is run through the engine and then the dense computation on the same design and trait.
// The difference is only printed; the exit status is 0 however large it is.
int main(int argc, char** argv) {
  using namespace verdane;
  std::vector<int> parents;
  const char* program = std::getenv("ACCURACY_PROGRAM") ? std::getenv("ACCURACY_PROGRAM") : "fit_var_diallel_raw";
  for (int i = 1; i < argc; ++i) parents.push_back(std::atoi(argv[i]));
  // Sizes given as arguments replace the default list.
  if (parents.empty()) parents = {11, 16, 22};
  std::printf("%6s %6s %12s %14s %12s  components (engine)\n", "N", "C", "engine s", "max rel diff", "dense s");
  for (int P : parents) {
    // With 2 environments of 4 blocks, N = 8 P^2, so 11 parents give 968 records. The dense P
    // matrix holds N^2 doubles, about 120 MB at N = 3872.
    const SparseDesign d = bench::ad_diallel(P, 2, 4);
    // The seed varies with the number of parents but is fixed for each, so a size can be rerun
    // alone with the same trait.
    const std::vector<double> y = bench::ad_trait(d, 20261213u + static_cast<unsigned>(P));
    const EngineRun run = engine_components(d, y, program);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> dense = dense_components(d, y);
    const double dense_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double largest = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < dense.size(); ++i) {
      largest = std::max(largest, std::fabs(dense[i]));
      // Every difference is scaled by the largest component, so one near zero cannot inflate the
      // ratio: 0.0004 off beside a largest component of 4 is reported as 1e-4.
      diff = std::max(diff, std::fabs(dense[i] - run.theta[i]));
    }
    std::printf("%6d %6d %12.3f %14.3e %12.2f ", d.N, d.C(), run.seconds, diff / largest, dense_seconds);
    for (double t : run.theta) std::printf(" %.6g", t);
    std::printf("\n");
    // Flushing shows each finished row at once, even through a pipe, while a larger size is still
    // running.
    std::fflush(stdout);
  }
  return 0;
}
