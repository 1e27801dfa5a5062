/*
 * Solves the MINQUE equations of a mixed model with explicit N x N matrices and tests its
 * components from the solution. The constructor does the work that depends on the design and
 * priors alone: the structures V_, the projection Q_, the products QV_ and the inverse Si_.
 * Estimates and tests then need only trait vectors in the row order of those matrices. A test goes
 * from estimates to a null covariance V0, its Cholesky factor and the eigenvalues of the quadratic
 * form under it; ratio is sum_ratio with a unit weight. The first test fills strata_ and later
 * ones reuse it, so const tests may write.
 */
#include "tests/common/dense_minque.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"

namespace verdane::test_support {

namespace {

// Row of each record (1..N) among the kept ones, -1 for a dropped record; the environment of
// each kept row.
std::vector<int> kept_rows(const DesignFile& d, const std::vector<char>& dropped, std::vector<int>* environment) {
  // Slot 0 stays -1 because records count from 1. With environments of 2 and 1 records and record
  // 2 dropped, the result is {-1, 0, -1, 1} and the environments pushed are 0, 1.
  std::vector<int> row_of(static_cast<std::size_t>(d.records) + 1, -1);
  int rows = 0, r = 1;
  // r advances for dropped records too, so it stays the record's number in the file; only rows
  // closes the gaps.
  for (int e = 0; e < d.environments; ++e)
    for (int i = 0; i < d.environment_records[static_cast<std::size_t>(e)]; ++i, ++r)
      if (dropped.empty() || !dropped[static_cast<std::size_t>(r)]) {
        row_of[static_cast<std::size_t>(r)] = rows++;
        if (environment) environment->push_back(e);
      }
  return row_of;
}

}  // namespace

std::vector<Matrix> design_factor_matrices(const DesignFile& d, const std::vector<char>& dropped) {
  std::vector<int> environment;
  const std::vector<int> row_of = kept_rows(d, dropped, &environment);
  const int N = static_cast<int>(environment.size());
  std::vector<Matrix> U;
  // Runs on across the factors, since column_start indexes the columns of all factors in one
  // sequence.
  int column = 0;
  for (int f = 0; f < d.components; ++f) {
    const int levels = d.levels[static_cast<std::size_t>(f)];
    // A factor without levels still gets a matrix, so its zero structure keeps its place in the
    // component order.
    Matrix u = zeros(N, std::max(1, levels));
    for (int k = 0; k < levels; ++k, ++column)
      for (std::int64_t e = d.column_start[static_cast<std::size_t>(column)];
           e < d.column_start[static_cast<std::size_t>(column) + 1]; ++e) {
        const int row = row_of[static_cast<std::size_t>(d.entry_record[static_cast<std::size_t>(e)])];
        if (row >= 0) u[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)] = d.entry_value[static_cast<std::size_t>(e)];
      }
    U.push_back(std::move(u));
  }
  return U;
}

Matrix design_environment_matrix(const DesignFile& d, const std::vector<char>& dropped) {
  std::vector<int> environment;
  kept_rows(d, dropped, &environment);
  Matrix X = zeros(static_cast<int>(environment.size()), d.environments);
  for (std::size_t r = 0; r < environment.size(); ++r) X[r][static_cast<std::size_t>(environment[r])] = 1.0;
  return X;
}

DenseMinque::DenseMinque(const std::vector<Matrix>& Z, const std::vector<std::pair<int, int>>& pairs, const Matrix& X,
                         const std::vector<double>& priors, double singular_below)
    : N_(Z.empty() ? static_cast<int>(X.size()) : static_cast<int>(Z[0].size())),
      F_(static_cast<int>(Z.size())),
      pairs_(pairs),
      singular_below_(singular_below) {
  // The order set here is relied on throughout: factor f at f, pair p at F_ + p, the residual
  // last.
  for (const Matrix& z : Z) V_.push_back(multiply(z, transpose(z)));
  for (const auto& [a, b] : pairs) {
    const Matrix ab = multiply(Z[static_cast<std::size_t>(a)], transpose(Z[static_cast<std::size_t>(b)]));
    Matrix v = zeros(N_, N_);
    // Z_a Z_b' alone is not symmetric; adding its transpose makes it so. With Z_a = (1, 0)' and
    // Z_b = (0, 1)' the sum is [[0, 1], [1, 0]].
    for (int i = 0; i < N_; ++i)
      for (int j = 0; j < N_; ++j) v[i][j] = ab[i][j] + ab[j][i];
    V_.push_back(std::move(v));
  }
  V_.push_back(identity(N_));
  // The residual's prior follows the factors' at index F_, while its structure stands after the
  // pairs. Pairs add nothing to W but do have rows in S.
  Matrix W = identity(N_, priors[static_cast<std::size_t>(F_)]);
  for (int f = 0; f < F_; ++f)
    for (int i = 0; i < N_; ++i)
      for (int j = 0; j < N_; ++j) W[i][j] += priors[static_cast<std::size_t>(f)] * V_[f][i][j];
  const Matrix Wi = inverse(W, singular_below);
  Q_ = Wi;
  // Taking out the fixed columns gives Q X = 0, so the estimates do not change with the
  // environments' means. Without fixed columns Q is W^-1 itself.
  if (!X.empty() && !X[0].empty()) {
    const Matrix WiX = multiply(Wi, X);
    const Matrix middle = inverse(multiply(transpose(X), WiX), singular_below);
    const Matrix correction = multiply(multiply(WiX, middle), transpose(WiX));
    for (int i = 0; i < N_; ++i)
      for (int j = 0; j < N_; ++j) Q_[i][j] -= correction[i][j];
  }
  for (const Matrix& v : V_) QV_.push_back(multiply(Q_, v));
  // components() reads the size of V_, so it is right only once the identity has been pushed.
  const int m = components();
  Matrix S = zeros(m, m);
  // The trace is summed from the entries of the two products, N^2 steps instead of a full
  // multiplication. It is the same for (a, b) and (b, a), so half the pairs are enough.
  for (int a = 0; a < m; ++a)
    for (int b = a; b < m; ++b) {
      double tr = 0.0;
      for (int i = 0; i < N_; ++i)
        for (int j = 0; j < N_; ++j) tr += QV_[a][i][j] * QV_[b][j][i];
      S[a][b] = S[b][a] = tr;
    }
  Si_ = inverse(S, singular_below);
  // inverse works on its own copy, so S is still whole here; minimum_norm_estimates reads S_
  // rather than Si_.
  S_ = std::move(S);
}

std::vector<double> DenseMinque::right_hand_sides(const std::vector<double>& y1, const std::vector<double>& y2) const {
  const int m = components();
  std::vector<double> Qy2(static_cast<std::size_t>(N_), 0.0);
  for (int i = 0; i < N_; ++i)
    for (int j = 0; j < N_; ++j) Qy2[i] += Q_[i][j] * y2[j];
  // q_a = y1' (Q V_a) (Q y2).
  std::vector<double> q(static_cast<std::size_t>(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int i = 0; i < N_; ++i) {
      double row = 0.0;
      for (int j = 0; j < N_; ++j) row += QV_[a][i][j] * Qy2[j];
      q[a] += y1[i] * row;
    }
  return q;
}

std::vector<double> DenseMinque::minimum_norm_estimates(const std::vector<double>& y) const {
  const int m = components();
  const std::vector<double> q = right_hand_sides(y, y);
  // A basis of the rows: each row less its projection on the kept ones.
  double longest = 0.0;
  // longest is a squared length, so the 1e-16 below corresponds to 1e-8 in length.
  for (const std::vector<double>& row : S_) {
    double length = 0.0;
    for (double v : row) length += v * v;
    longest = std::max(longest, length);
  }
  Matrix kept_rows, orthogonal;
  std::vector<double> b;
  for (int a = 0; a < m; ++a) {
    std::vector<double> r = S_[static_cast<std::size_t>(a)];
    // The kept directions are not normalised, hence the division by oo, which is positive because
    // each passed the length check.
    for (const std::vector<double>& o : orthogonal) {
      double dot = 0.0, oo = 0.0;
      for (int k = 0; k < m; ++k) dot += r[k] * o[k], oo += o[k] * o[k];
      for (int k = 0; k < m; ++k) r[k] -= dot / oo * o[k];
    }
    double rest = 0.0;
    for (double v : r) rest += v * v;
    // Written as a negated comparison so that a zero row is left out even when longest is 0.
    if (!(rest > 1e-16 * longest)) continue;
    orthogonal.push_back(r);
    // The original row is kept, not its orthogonal part, so that it still pairs with q_a.
    kept_rows.push_back(S_[static_cast<std::size_t>(a)]);
    b.push_back(q[static_cast<std::size_t>(a)]);
  }
  std::vector<double> theta(static_cast<std::size_t>(m), 0.0);
  if (kept_rows.empty()) return theta;
  // With S = [[1, 1], [1, 1]] and q = (2, 2) only the first row is kept: the Gram matrix is 2, c =
  // 0.5 * 2 = 1 and theta = (1, 1), the total shared evenly.
  const Matrix gram_inverse = inverse(multiply(kept_rows, transpose(kept_rows)));
  for (std::size_t r = 0; r < kept_rows.size(); ++r) {
    double c = 0.0;
    for (std::size_t s = 0; s < kept_rows.size(); ++s) c += gram_inverse[r][s] * b[s];
    for (int k = 0; k < m; ++k) theta[static_cast<std::size_t>(k)] += kept_rows[r][static_cast<std::size_t>(k)] * c;
  }
  return theta;
}

std::vector<double> DenseMinque::estimates(const std::vector<double>& y1, const std::vector<double>& y2) const {
  const int m = components();
  const std::vector<double> q = right_hand_sides(y1, y2);
  std::vector<double> theta(static_cast<std::size_t>(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) theta[a] += Si_[a][b] * q[b];
  return theta;
}

DenseRatio DenseMinque::ratio(const std::vector<double>& y, int c) const { return ratio(y, c, estimates(y)); }

DenseRatio DenseMinque::ratio(const std::vector<double>& y, int c, const std::vector<double>& estimates) const {
  std::vector<double> w(static_cast<std::size_t>(components()), 0.0);
  w[static_cast<std::size_t>(c)] = 1.0;
  return sum_ratio(y, w, estimates);
}

DenseRatio DenseMinque::sum_ratio(const std::vector<double>& y, const std::vector<double>& w) const {
  return sum_ratio(y, w, estimates(y));
}

DenseRatio DenseMinque::sum_ratio(const std::vector<double>& y, const std::vector<double>& w,
                                  const std::vector<double>& estimates) const {
  const int m = components(), res = m - 1;
  DenseRatio out;
  out.theta = estimates;
  // Depends on Q_ and V_ alone, not on the trait, so one answer serves every test of this object.
  if (!strata_) strata_ = strata_design(Q_, V_) || classification_structures(V_, F_, !pairs_.empty());
  out.strata = *strata_;
  const std::vector<double>& theta = out.theta;
  auto clipped = [&](int f) { return std::max(0.0, theta[static_cast<std::size_t>(f)]); };
  auto in_sum = [&](int b) { return w[static_cast<std::size_t>(b)] != 0.0; };
  // A = Q (sum_b (w'S^-1)_b V_b) Q, and V0.
  Matrix B = zeros(N_, N_), V0 = zeros(N_, N_);
  for (int b = 0; b < m; ++b) {
    // Entry b of w'S^-1; for a unit weight on c it is Si_[c][b].
    double row = 0.0;
    for (int a = 0; a < m; ++a) row += w[static_cast<std::size_t>(a)] * Si_[a][b];
    double weight = b == res   ? theta[static_cast<std::size_t>(b)]
                    : in_sum(b) ? 0.0
                                : analysis::ratio_v0_variance(theta[static_cast<std::size_t>(b)], b, m, theta[static_cast<std::size_t>(res)]);
    // Replaces the weight set above for a pair. With factor estimates 4 and 1 the bound is 2, so a
    // pair estimate of -3 enters as -2; a factor estimate below 0 makes the bound 0.
    if (b >= F_ && b < res) {
      const auto [fa, fb] = pairs_[static_cast<std::size_t>(b - F_)];
      const double bound = std::sqrt(clipped(fa) * clipped(fb));
      weight = in_sum(b) || in_sum(fa) || in_sum(fb) ? 0.0 : std::clamp(theta[static_cast<std::size_t>(b)], -bound, bound);
    }
    for (int i = 0; i < N_; ++i)
      for (int j = 0; j < N_; ++j) {
        B[i][j] += row * V_[b][i][j];
        V0[i][j] += weight * V_[b][i][j];
      }
  }
  const Matrix A = multiply(multiply(Q_, B), Q_);
  // V0 = L L' by Cholesky, then M = L' A L and z = E' L^-1 y.
  Matrix L = zeros(N_, N_);
  // Fills the lower triangle column by column and takes V0 as positive definite; each column needs
  // the ones before it.
  for (int j = 0; j < N_; ++j) {
    double d = V0[j][j];
    for (int k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
    L[j][j] = std::sqrt(d);
    for (int i = j + 1; i < N_; ++i) {
      double s = V0[i][j];
      for (int k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  // Under the null y = L x with independent unit-variance x, so y'A y = x'M x and the eigenvalues
  // of M weight independent squares.
  const Matrix M = multiply(multiply(transpose(L), A), L);
  Matrix E;
  const std::vector<double> lambda = jacobi_eigen(M, &E);
  // Forward substitution in place: u[k] for k < i is already solved when row i uses it.
  std::vector<double> u = y;
  for (int i = 0; i < N_; ++i) {
    for (int k = 0; k < i; ++k) u[i] -= L[i][k] * u[k];
    u[i] /= L[i][i];
  }
  double top = 0.0;
  for (double l : lambda) top = std::max(top, std::fabs(l));
  // positive - negative gives back y'A y up to the dropped weights: eigenvalues 2 and -1 with z =
  // 1 and 3 give 2 and 9, a form of -7. That form comes from y itself even when theta was passed
  // in.
  for (int k = 0; k < N_; ++k) {
    const double l = lambda[k];
    if (!(std::fabs(l) > 1e-10 * top)) continue;
    double z = 0.0;
    for (int i = 0; i < N_; ++i) z += E[i][k] * u[i];
    (l > 0.0 ? out.positive : out.negative) += std::fabs(l) * z * z;
    out.weight.push_back(l);
    out.observed.push_back(std::fabs(l) * z * z);
  }
  return out;
}

double ratio_p(const DenseRatio& r) {
  // One degree of freedom per weight, since a repeated eigenvalue is listed once for each
  // eigenvector.
  const std::vector<double> ones(r.weight.size(), 1.0);
  // The reference the programs read (analysis::variance_ratio_p, checked against a hand computation
  // in tests/significance).
  return analysis::variance_ratio_p(r.weight, ones, r.observed, r.positive, r.negative,
                                    static_cast<int>(r.theta.size()), r.strata);
}

}  // namespace verdane::test_support
