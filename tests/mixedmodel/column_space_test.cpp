// The column-space MINQUE core against a plain dense N x N MINQUE written here: V, Q, S, q,
// estimates and predictions on small designs with fixed blocks and covariates, covariance pairs,
// zero and singular priors, confounded components, removed-record samples and shifted traits.
#include "mixedmodel/column_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/mixedmodel/support.h"

namespace verdane {
namespace {

using testing::Dense;

// ---- The dense reference.

// Eigen decomposition of a symmetric matrix by cyclic Jacobi rotations.
void jacobi(Dense a, std::vector<double>& values, Dense& vectors) {
  const int n = a.rows;
  vectors = Dense::identity(n);
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) off += a(i, j) * a(i, j);
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        if (std::fabs(a(p, q)) < 1e-300) continue;
        const double theta = (a(q, q) - a(p, p)) / (2.0 * a(p, q));
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a(k, p), akq = a(k, q);
          a(k, p) = c * akp - s * akq;
          a(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a(p, k), aqk = a(q, k);
          a(p, k) = c * apk - s * aqk;
          a(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = vectors(k, p), vkq = vectors(k, q);
          vectors(k, p) = c * vkp - s * vkq;
          vectors(k, q) = s * vkp + c * vkq;
        }
      }
  }
  values.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = a(i, i);
}

// Moore-Penrose inverse of a symmetric matrix (eigenvalues below 1e-9 of the largest dropped).
Dense pinv(const Dense& a) {
  std::vector<double> values;
  Dense vectors;
  jacobi(a, values, vectors);
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v));
  Dense out(a.rows, a.rows);
  for (int e = 0; e < a.rows; ++e) {
    const double v = values[static_cast<std::size_t>(e)];
    if (std::fabs(v) <= 1e-9 * largest) continue;
    for (int i = 0; i < a.rows; ++i)
      for (int j = 0; j < a.rows; ++j) out(i, j) += vectors(i, e) * vectors(j, e) / v;
  }
  return out;
}

// A design given densely: the random factors' incidence U_f (N x L_f), the pairs, X (N x p).
struct TestDesign {
  int N = 0;
  std::vector<Dense> factors;
  std::vector<std::pair<int, int>> pairs;
  Dense X;
};

ColumnModel column_model(const TestDesign& d, const std::vector<int>& records) {
  ColumnModel model(static_cast<int>(records.size()));
  for (const Dense& u : d.factors) model.add_factor(u.cols);
  for (auto [a, b] : d.pairs) model.add_covariance(a, b);
  for (int j = 0; j < d.X.cols; ++j) model.add_fixed_column();
  for (std::size_t r = 0; r < records.size(); ++r) {
    const int o = records[r];
    for (std::size_t f = 0; f < d.factors.size(); ++f)
      for (int l = 0; l < d.factors[f].cols; ++l)
        if (d.factors[f](o, l) != 0.0) model.add_entry(static_cast<int>(f), l, static_cast<int>(r), d.factors[f](o, l));
    for (int j = 0; j < d.X.cols; ++j)
      if (d.X(o, j) != 0.0) model.add_fixed_entry(j, static_cast<int>(r), d.X(o, j));
  }
  model.finish();
  return model;
}

std::vector<int> all_records(int N) {
  std::vector<int> r(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) r[static_cast<std::size_t>(i)] = i;
  return r;
}

Dense rows_of(const Dense& a, const std::vector<int>& records) {
  Dense out(static_cast<int>(records.size()), a.cols);
  for (std::size_t r = 0; r < records.size(); ++r)
    for (int j = 0; j < a.cols; ++j) out(static_cast<int>(r), j) = a(records[r], j);
  return out;
}

struct Reference {
  Dense S;
  std::vector<double> q, estimates, predictions;
};

// The MINQUE of a trait on the given records of the design, entirely with N x N matrices.
Reference dense_minque(const TestDesign& d, const std::vector<double>& priors, const std::vector<double>& y,
                       const std::vector<int>& records) {
  const int n = static_cast<int>(records.size());
  std::vector<Dense> U;
  for (const Dense& u : d.factors) U.push_back(rows_of(u, records));
  std::vector<Dense> Vi;
  for (const Dense& u : U) Vi.push_back(u * transpose(u));
  for (auto [a, b] : d.pairs) Vi.push_back(U[static_cast<std::size_t>(a)] * transpose(U[static_cast<std::size_t>(b)]) +
                                           U[static_cast<std::size_t>(b)] * transpose(U[static_cast<std::size_t>(a)]));
  Vi.push_back(Dense::identity(n));
  const int m = static_cast<int>(Vi.size());
  Dense V(n, n);
  for (int i = 0; i < m; ++i)
    for (std::size_t e = 0; e < V.a.size(); ++e) V.a[e] += priors[static_cast<std::size_t>(i)] * Vi[static_cast<std::size_t>(i)].a[e];
  const Dense Vinv = testing::inverse(V);
  const Dense X = rows_of(d.X, records);
  Dense Q = Vinv;
  if (X.cols > 0) Q = Vinv - Vinv * X * pinv(transpose(X) * Vinv * X) * transpose(X) * Vinv;
  Dense yv(n, 1);
  for (int r = 0; r < n; ++r) yv(r, 0) = y[static_cast<std::size_t>(records[static_cast<std::size_t>(r)])];
  const Dense Qy = Q * yv;
  Reference out;
  out.S = Dense(m, m);
  std::vector<Dense> QVi;
  for (const Dense& v : Vi) QVi.push_back(Q * v);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) out.S(i, j) = testing::trace(QVi[static_cast<std::size_t>(i)] * QVi[static_cast<std::size_t>(j)]);
    out.q.push_back((transpose(Qy) * Vi[static_cast<std::size_t>(i)] * Qy)(0, 0));
  }
  const Dense Sinv = pinv(out.S);
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < m; ++j) sum += Sinv(i, j) * out.q[static_cast<std::size_t>(j)];
    out.estimates.push_back(sum);
  }
  for (const Dense& u : U) {
    const Dense p = transpose(u) * Qy;
    for (int l = 0; l < p.rows; ++l) out.predictions.push_back(p(l, 0));
  }
  return out;
}

// ---- Designs.

Dense incidence(int N, int L, const std::function<int(int)>& level, double coef = 1.0) {
  Dense u(N, L);
  for (int r = 0; r < N; ++r) u(r, level(r)) += coef;
  return u;
}

// A small diallel: P parents crossed both ways in E environments; additive (two entries per
// record), cross, additive x environment; environments as fixed blocks.
TestDesign small_diallel(int P, int E) {
  TestDesign d;
  const int per = P * P;
  d.N = per * E;
  auto female = [&](int r) { return (r % per) / P; };
  auto male = [&](int r) { return (r % per) % P; };
  Dense a = incidence(d.N, P, female);
  Dense am = incidence(d.N, P, male);
  for (std::size_t e = 0; e < a.a.size(); ++e) a.a[e] += am.a[e];
  d.factors.push_back(a);
  d.factors.push_back(incidence(d.N, per, [&](int r) { return r % per; }));
  d.factors.push_back(incidence(d.N, P * E, [&](int r) { return (r / per) * P + female(r); }));
  d.X = Dense(d.N, E);
  for (int r = 0; r < d.N; ++r) d.X(r, r / per) = 1.0;
  return d;
}

// Direct and maternal effects of the same individuals with their covariance, general
// coefficients, a covariate and a redundant intercept among the fixed columns.
TestDesign maternal(int N) {
  TestDesign d;
  d.N = N;
  const int L = 6;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, L - 1);
  std::vector<int> self(static_cast<std::size_t>(N)), mother(static_cast<std::size_t>(N));
  for (int r = 0; r < N; ++r) {
    self[static_cast<std::size_t>(r)] = pick(rng);
    mother[static_cast<std::size_t>(r)] = pick(rng);
  }
  Dense direct(N, L), mat(N, L);
  for (int r = 0; r < N; ++r) {
    direct(r, self[static_cast<std::size_t>(r)]) += 1.0;
    direct(r, mother[static_cast<std::size_t>(r)]) += 0.5;
    mat(r, mother[static_cast<std::size_t>(r)]) += 1.0;
  }
  d.factors = {direct, mat, incidence(N, 3, [](int r) { return r % 3; })};
  d.pairs = {{0, 1}};
  d.X = Dense(N, 4);
  for (int r = 0; r < N; ++r) {
    d.X(r, 0) = 1.0;
    d.X(r, 1 + (r < N / 2 ? 0 : 1)) = 1.0;
    d.X(r, 3) = 0.1 * r - 2.0;
  }
  return d;
}

// A diallel of 4 parents with F1s both ways and the F2s of the pairs (0, 1) and (0, 2), in 2
// environments: additive (female and male), dominance (4 parents' levels, then the 6 pairs; an F1
// counts once in its pair's level, an F2 0.25 in each parent's and 0.5 in the pair's), dominance
// by environment (the same, 10 levels per environment), maternal (the female's level, or the
// pair's for an F2); environments as fixed blocks.
TestDesign f2_diallel() {
  const int P = 4, E = 2;
  struct Cell {
    int e, f, m;
    bool f2;
  };
  std::vector<Cell> cells;
  for (int e = 0; e < E; ++e) {
    for (int f = 0; f < P; ++f)
      for (int m = 0; m < P; ++m)
        if (f != m) cells.push_back({e, f, m, false});
    cells.push_back({e, 0, 1, true});
    cells.push_back({e, 0, 2, true});
  }
  auto pair_level = [&](int f, int m) {
    const int a = std::min(f, m), b = std::max(f, m);
    int level = P;
    for (int i = 0; i < a; ++i) level += P - 1 - i;
    return level + b - a - 1;
  };
  TestDesign d;
  d.N = static_cast<int>(cells.size());
  const int L = P + P * (P - 1) / 2;
  Dense a(d.N, P), dom(d.N, L), dom_env(d.N, L * E), mat(d.N, L);
  d.X = Dense(d.N, E);
  for (int r = 0; r < d.N; ++r) {
    const Cell& c = cells[static_cast<std::size_t>(r)];
    a(r, c.f) += 1.0;
    a(r, c.m) += 1.0;
    const int pair = pair_level(c.f, c.m), offset = c.e * L;
    for (auto [level, coef] : c.f2 ? std::vector<std::pair<int, double>>{{c.f, 0.25}, {c.m, 0.25}, {pair, 0.5}}
                                   : std::vector<std::pair<int, double>>{{pair, 1.0}}) {
      dom(r, level) += coef;
      dom_env(r, offset + level) += coef;
    }
    mat(r, c.f2 ? pair : c.f) = 1.0;
    d.X(r, c.e) = 1.0;
  }
  d.factors = {a, dom, mat, dom_env};
  return d;
}

std::vector<double> trait(const TestDesign& d, unsigned seed, double offset) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> y(static_cast<std::size_t>(d.N), 0.0);
  for (const Dense& u : d.factors) {
    std::vector<double> effect(static_cast<std::size_t>(u.cols));
    for (double& e : effect) e = 1.5 * z(rng);
    for (int r = 0; r < d.N; ++r)
      for (int l = 0; l < u.cols; ++l) y[static_cast<std::size_t>(r)] += u(r, l) * effect[static_cast<std::size_t>(l)];
  }
  for (int r = 0; r < d.N; ++r) y[static_cast<std::size_t>(r)] += offset + 3.0 * d.X(r, std::min(1, d.X.cols - 1)) + z(rng);
  return y;
}

double largest_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  const double scale = std::max(largest_abs(want), 1e-300);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance * scale) << what << " [" << i << "]";
}

std::vector<double> flatten(const DenseMatrix& a) {
  std::vector<double> v;
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j) v.push_back(a(i, j));
  return v;
}
std::vector<double> flatten(const Dense& a) { return a.a; }

struct Case {
  std::string name;
  TestDesign design;
  std::vector<double> priors;
};

std::vector<Case> cases() {
  const TestDesign diallel = small_diallel(4, 2), mat = maternal(40), f2 = f2_diallel();
  return {
      {"F2 diallel, MINQUE(1)", f2, {1, 1, 1, 1, 1}},
      {"F2 diallel, unequal priors, one zero", f2, {1.5, 0.5, 0, 2, 0.75}},
      {"diallel, MINQUE(1)", diallel, {1, 1, 1, 1}},
      {"diallel, unequal priors", diallel, {2.5, 0.5, 0.25, 1.5}},
      {"diallel, MINQUE(0/1)", diallel, {0, 0, 0, 1}},
      {"diallel, one zero prior", diallel, {1, 0, 1, 1}},
      {"maternal pair, covariance prior inside the cone", mat, {1, 1, 1, 0.4, 1}},
      {"maternal pair, singular prior covariance", mat, {1, 1, 1, 1, 1}},
      {"maternal pair, zero priors", mat, {0, 0, 0, 0, 1}},
      {"maternal pair, negative covariance prior", mat, {1, 2, 0.5, -0.7, 2}},
  };
}

TEST(ColumnSpaceMinque, AgreesWithTheDenseComputation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<int> records = all_records(c.design.N);
    const ColumnModel model = column_model(c.design, records);
    const CrossProducts products(model);
    const MinqueSetup setup(products, c.priors);
    const std::vector<double> y = trait(c.design, 3, 10.0);
    const Reference want = dense_minque(c.design, c.priors, y, records);
    EXPECT_TRUE(setup.confounded().empty());
    expect_close(flatten(setup.minque_matrix()), flatten(want.S), 1e-10, "S");
    const TraitFit fit = setup.fit_trait(y);
    expect_close(fit.q, want.q, 1e-10, "q");
    expect_close(fit.estimates, want.estimates, 1e-9, "estimates");
    expect_close(fit.predictions, want.predictions, 1e-10, "predictions");

    // Two traits: y1'Q V_i Q y2 from the dense Q.
    const std::vector<double> y2 = trait(c.design, 5, -4.0);
    const TraitFit fit2 = setup.fit_trait(y2);
    std::vector<double> ysum(y.size());
    for (std::size_t r = 0; r < y.size(); ++r) ysum[r] = y[r] + y2[r];
    const Reference want_sum = dense_minque(c.design, c.priors, ysum, records);
    const Reference want_2 = dense_minque(c.design, c.priors, y2, records);
    std::vector<double> cross_want;  // (q(y1 + y2) - q(y1) - q(y2)) / 2
    for (std::size_t i = 0; i < want.q.size(); ++i) cross_want.push_back(0.5 * (want_sum.q[i] - want.q[i] - want_2.q[i]));
    expect_close(setup.cross_rhs(fit, fit2), cross_want, 1e-9, "cross q");
  }
}

TEST(ColumnSpaceMinque, AddingAConstantToTheTraitChangesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ColumnModel model = column_model(c.design, all_records(c.design.N));
    const CrossProducts products(model);
    const MinqueSetup setup(products, c.priors);
    const std::vector<double> y = trait(c.design, 7, 0.0);
    std::vector<double> shifted = y;
    for (double& v : shifted) v += 1e5;
    const TraitFit a = setup.fit_trait(y), b = setup.fit_trait(shifted);
    expect_close(b.estimates, a.estimates, 1e-9, "estimates");
    expect_close(b.predictions, a.predictions, 1e-9, "predictions");
  }
}

TEST(ColumnSpaceMinque, ASampleThatRemovesRecordsEqualsAFreshBuildOnTheRest) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ColumnModel model = column_model(c.design, all_records(c.design.N));
    const CrossProducts whole(model);
    std::vector<int> removed, kept;
    for (int r = 0; r < c.design.N; ++r) (r % 5 == 2 ? removed : kept).push_back(r);
    const CrossProducts sample = whole.without(removed);
    EXPECT_EQ(sample.records(), static_cast<int>(kept.size()));
    const MinqueSetup by_update(sample, c.priors);
    const ColumnModel reduced_model = column_model(c.design, kept);
    const CrossProducts reduced(reduced_model);
    const MinqueSetup fresh(reduced, c.priors);
    expect_close(flatten(by_update.minque_matrix()), flatten(fresh.minque_matrix()), 1e-11, "S");
    const std::vector<double> y = trait(c.design, 9, 2.0);
    std::vector<double> y_kept;
    for (int r : kept) y_kept.push_back(y[static_cast<std::size_t>(r)]);
    const TraitFit a = by_update.fit_trait(y), b = fresh.fit_trait(y_kept);
    expect_close(a.estimates, b.estimates, 1e-10, "estimates");
    expect_close(a.predictions, b.predictions, 1e-10, "predictions");
    for (int r : removed) EXPECT_EQ(a.Qy[static_cast<std::size_t>(r)], 0.0);
    // And both agree with the dense computation on the kept records.
    const Reference want = dense_minque(c.design, c.priors, y, kept);
    expect_close(a.estimates, want.estimates, 1e-9, "dense estimates");
  }
}

TEST(ColumnSpaceMinque, SamplesRunSideBySideGiveWhatTheyGiveOneByOne) {
  const TestDesign d = small_diallel(4, 2);
  const ColumnModel model = column_model(d, all_records(d.N));
  const CrossProducts whole(model);
  const std::vector<double> y = trait(d, 4, 1.0);
  const int samples = 6;
  std::vector<std::vector<double>> one(samples), many(samples);
  auto body = [&](std::vector<std::vector<double>>& out) {
    return [&, out_ptr = &out](int s) {
      std::vector<int> removed;
      for (int r = s; r < d.N; r += samples) removed.push_back(r);
      const CrossProducts sample = whole.without(removed);
      const MinqueSetup setup(sample, minque1_priors(model));
      (*out_ptr)[static_cast<std::size_t>(s)] = setup.fit_trait(y).estimates;
    };
  };
  run_samples(samples, 1, body(one));
  run_samples(samples, 3, body(many));
  // The BLAS may sum in another order on another number of threads: equal to rounding.
  for (int s = 0; s < samples; ++s) expect_close(many[static_cast<std::size_t>(s)], one[static_cast<std::size_t>(s)], 1e-12, "sample");
}

// A sample set up without P (made a few columns at a time) and with Z'Z kept by difference from
// the whole data's: the same S, q, estimates and predictions as the dense computation on the
// kept records and as the set-up that keeps P. With covariance pairs P is kept.
TEST(ColumnSpaceMinque, ASampleSetUpByColumnsAgreesWithTheDenseComputation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ColumnModel model = column_model(c.design, all_records(c.design.N));
    const CrossProducts whole(model);
    std::vector<int> removed, kept;
    for (int r = 0; r < c.design.N; ++r) (r % 5 == 2 ? removed : kept).push_back(r);
    const CrossProducts by_difference = whole.without_by_difference(removed), copied = whole.without(removed);
    EXPECT_EQ(by_difference.records(), static_cast<int>(kept.size()));
    std::vector<double> scratch;
    for (int j = 0; j < model.columns(); ++j) {
      const double* column = by_difference.ztz_column(j, scratch);
      for (int i = 0; i < model.columns(); ++i) EXPECT_EQ(column[i], copied.ZtZ()(i, j)) << i << ", " << j;
    }
    EXPECT_EQ(by_difference.ZtZ().data, copied.ZtZ().data);
    EXPECT_EQ(by_difference.ZtX().data, copied.ZtX().data);
    EXPECT_EQ(by_difference.XtX().data, copied.XtX().data);

    MinqueOptions options;
    options.column_products = false;
    const MinqueSetup by_columns(by_difference, c.priors, options), keeping(copied, c.priors);
    EXPECT_EQ(by_columns.column_products().rows, model.pairs() == 0 ? 0 : model.columns());
    const std::vector<double> y = trait(c.design, 9, 2.0);
    const Reference want = dense_minque(c.design, c.priors, y, kept);
    expect_close(flatten(by_columns.minque_matrix()), flatten(want.S), 1e-10, "S");
    expect_close(flatten(by_columns.minque_matrix()), flatten(keeping.minque_matrix()), 1e-12, "S kept");
    const TraitFit a = by_columns.fit_trait(y), b = keeping.fit_trait(y);
    expect_close(a.q, want.q, 1e-10, "q");
    expect_close(a.estimates, want.estimates, 1e-9, "estimates");
    expect_close(a.predictions, want.predictions, 1e-10, "predictions");
    // The solves are the set-up's own: q and the predictions to the bit.
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.predictions, b.predictions);
  }
}

// Z'Z kept by its entries (as a large model's whole data keeps it) reads column by column as the
// whole matrix does, and the set-ups made on it, the whole data's and a sample's by difference,
// have the same bits as those on the whole matrix; both agree with the dense computation.
TEST(ColumnSpaceMinque, ZtZKeptByEntriesGivesTheSameSetUpsToTheBit) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ColumnModel model = column_model(c.design, all_records(c.design.N));
    const CrossProducts whole(model, ZtZStorage::whole), entries(model, ZtZStorage::by_entries);
    EXPECT_TRUE(whole.dense());
    EXPECT_FALSE(entries.dense());
    const int K = model.columns();
    // Z'Z from the design's entries, record by record.
    DenseMatrix ztz(K, K);
    for (int r = 0; r < model.records(); ++r)
      for (const ColumnEntry* a = model.random_begin(r); a != model.random_end(r); ++a)
        for (const ColumnEntry* b = model.random_begin(r); b != model.random_end(r); ++b)
          ztz(a->column, b->column) += a->coef * b->coef;
    std::vector<double> scratch;
    for (int j = 0; j < K; ++j) {
      const double* column = entries.ztz_column(j, scratch);
      for (int i = 0; i < K; ++i) EXPECT_EQ(column[i], ztz(i, j)) << i << ", " << j;
    }
    EXPECT_EQ(whole.ZtZ().data, ztz.data);
    EXPECT_EQ(entries.ZtZ().data, ztz.data);  // made on demand
    EXPECT_EQ(entries.ZtX().data, whole.ZtX().data);
    EXPECT_EQ(entries.XtX().data, whole.XtX().data);

    const MinqueSetup a(whole, c.priors), b(entries, c.priors);
    EXPECT_EQ(b.minque_matrix().data, a.minque_matrix().data);
    EXPECT_EQ(b.column_products().data, a.column_products().data);
    const std::vector<double> y = trait(c.design, 3, 10.0);
    const TraitFit fa = a.fit_trait(y), fb = b.fit_trait(y);
    EXPECT_EQ(fb.estimates, fa.estimates);
    EXPECT_EQ(fb.predictions, fa.predictions);
    const Reference want = dense_minque(c.design, c.priors, y, all_records(c.design.N));
    expect_close(fb.estimates, want.estimates, 1e-9, "estimates");

    std::vector<int> removed;
    for (int r = 1; r < c.design.N; r += 4) removed.push_back(r);
    const CrossProducts sa = whole.without_by_difference(removed), sb = entries.without_by_difference(removed);
    for (int j = 0; j < K; ++j) {
      std::vector<double> other;
      const double* column = sb.ztz_column(j, scratch);
      const double* want_column = sa.ztz_column(j, other);
      for (int i = 0; i < K; ++i) EXPECT_EQ(column[i], want_column[i]) << i << ", " << j;
    }
    EXPECT_EQ(entries.without(removed).ZtZ().data, whole.without(removed).ZtZ().data);
  }
}

// A set-up gives P up (the whole data's, while other work needs the memory, and once its last
// reader is done): what it gives afterwards keeps its bits, and P is no longer read.
TEST(ColumnSpaceMinque, ASetUpThatGaveUpItsColumnProductsGivesTheSameFits) {
  const TestDesign d = small_diallel(4, 2);
  const ColumnModel model = column_model(d, all_records(d.N));
  const CrossProducts products(model);
  const std::vector<double> priors = minque1_priors(model);
  MinqueSetup setup(products, priors);
  const MinqueSetup kept(products, priors);
  const std::vector<double> y = trait(d, 6, 3.0), y2 = trait(d, 8, -1.0);
  EXPECT_EQ(setup.column_products().rows, model.columns());
  setup.release_column_products();
  EXPECT_TRUE(setup.column_products_released());
  EXPECT_FALSE(kept.column_products_released());
  EXPECT_EQ(setup.minque_matrix().data, kept.minque_matrix().data);
  const TraitFit a = setup.fit_trait(y), b = kept.fit_trait(y), a2 = setup.fit_trait(y2), b2 = kept.fit_trait(y2);
  EXPECT_EQ(a.estimates, b.estimates);
  EXPECT_EQ(a.predictions, b.predictions);
  EXPECT_EQ(a.Qy, b.Qy);
  EXPECT_EQ(setup.cross_rhs(a, a2), kept.cross_rhs(b, b2));
  expect_close(a.estimates, dense_minque(d, priors, y, all_records(d.N)).estimates, 1e-9, "estimates");
  EXPECT_EXIT((void)setup.column_products(), ::testing::ExitedWithCode(1), "given up");
}

// Made in pieces of columns on any number of threads, S has the same bits.
TEST(ColumnSpaceMinque, ASetUpByColumnsHasTheSameBitsOnAnyNumberOfThreads) {
  const TestDesign d = small_diallel(9, 2);
  const ColumnModel model = column_model(d, all_records(d.N));
  ASSERT_GT(model.columns(), 64);
  const CrossProducts whole(model);
  std::vector<int> removed;
  for (int r = 3; r < d.N; r += 7) removed.push_back(r);
  const CrossProducts sample = whole.without_by_difference(removed);
  std::vector<DenseMatrix> S;
  for (int threads : {1, 2, 3, 8}) {
    MinqueOptions options;
    options.column_products = false;
    options.threads = threads;
    S.push_back(MinqueSetup(sample, minque1_priors(model), options).minque_matrix());
  }
  for (const DenseMatrix& s : S) EXPECT_EQ(s.data, S.front().data);
  const Reference want = dense_minque(d, minque1_priors(model), trait(d, 2, 0.0), [&] {
    std::vector<int> kept;
    for (int r = 0; r < d.N; ++r)
      if (std::find(removed.begin(), removed.end(), r) == removed.end()) kept.push_back(r);
    return kept;
  }());
  expect_close(flatten(S.front()), flatten(want.S), 1e-10, "S");
}

// ---- The system of a set-up.

// G' = t I + Z'Z D of the variance factors' priors, solved by the core and by the dense V^-1.
TEST(ColumnSystem, EliminatesTheColumnsThatShareNoRecordAndSolvesTheCrossProducts) {
  // In f2_diallel the F2 records reach three dominance levels (both parents' and the pair's) in
  // each of the dominance factors. Largest factors first: dominance by environment keeps its
  // levels that share no record with another of its levels (the empty level of parent 3 and the
  // four pairs without F2s, in each environment: 10); dominance then has only its empty level
  // left (its other pairs share records with those taken); maternal its two F2 pairs and its four
  // empty pairs (its parents' levels share records with the pairs taken); additive none, as every
  // record reaches two of its levels.
  struct SystemCase {
    std::string name;
    TestDesign design;
    std::vector<double> priors;
    int eliminated;
  };
  const std::vector<SystemCase> table = {
      {"F2 diallel", f2_diallel(), {1, 1, 1, 1, 1}, 17},
      {"F2 diallel, maternal prior 0", f2_diallel(), {1.5, 0.5, 0, 2, 0.75}, 11},
      {"diallel without F2s: the crosses", small_diallel(4, 2), {1, 1, 1, 1}, 16},
      {"maternal pair: only the third factor", maternal(40), {1, 1, 1, 0.4, 1}, 3},
  };
  for (const SystemCase& c : table) {
    SCOPED_TRACE(c.name);
    const TestDesign& d = c.design;
    const ColumnModel model = column_model(d, all_records(d.N));
    const CrossProducts products(model);
    // D by columns: each factor's prior on its columns, the pair's on level i of both factors.
    std::vector<std::vector<std::pair<int, double>>> d_columns(static_cast<std::size_t>(model.columns()));
    for (int f = 0; f < model.factors(); ++f)
      for (int l = 0; l < model.levels(f); ++l)
        d_columns[static_cast<std::size_t>(model.first_column(f) + l)].emplace_back(model.first_column(f) + l, c.priors[static_cast<std::size_t>(f)]);
    for (int k = 0; k < model.pairs(); ++k)
      for (int l = 0; l < model.levels(model.pair_a(k)); ++l) {
        const int a = model.first_column(model.pair_a(k)) + l, b = model.first_column(model.pair_b(k)) + l;
        const double v = c.priors[static_cast<std::size_t>(model.factors() + k)];
        d_columns[static_cast<std::size_t>(a)].emplace_back(b, v);
        d_columns[static_cast<std::size_t>(b)].emplace_back(a, v);
      }
    const double t = c.priors.back();
    const ColumnSystem system(model, products.ZtZ(), d_columns, c.priors, t);
    ASSERT_TRUE(system.ok());
    EXPECT_EQ(system.eliminated(), c.eliminated);
    DenseMatrix zvz, zvx;
    system.solve_cross_products(products.ZtZ(), products.ZtX(), zvz, zvx, 2);

    // Dense: Z = [U_1 ... U_R], V = t I + sum_f prior_f U_f U_f' + sum_pairs prior (U_a U_b' + U_b U_a').
    const int K = model.columns();
    Dense Z(d.N, K), V = Dense::identity(d.N);
    for (double& v : V.a) v *= t;
    auto add = [&](const Dense& term, double weight) {
      for (std::size_t e = 0; e < V.a.size(); ++e) V.a[e] += weight * term.a[e];
    };
    for (std::size_t f = 0; f < d.factors.size(); ++f) {
      const Dense& u = d.factors[f];
      for (int r = 0; r < d.N; ++r)
        for (int l = 0; l < u.cols; ++l) Z(r, model.first_column(static_cast<int>(f)) + l) = u(r, l);
      add(u * transpose(u), c.priors[f]);
    }
    for (int k = 0; k < model.pairs(); ++k) {
      const Dense& ua = d.factors[static_cast<std::size_t>(model.pair_a(k))];
      const Dense& ub = d.factors[static_cast<std::size_t>(model.pair_b(k))];
      add(ua * transpose(ub) + ub * transpose(ua), c.priors[static_cast<std::size_t>(model.factors() + k)]);
    }
    const Dense vinv = testing::inverse(V);
    expect_close(flatten(zvz), flatten(transpose(Z) * vinv * Z), 1e-11, "Z'V^-1 Z");
    expect_close(flatten(zvx), flatten(transpose(Z) * vinv * d.X), 1e-11, "Z'V^-1 X");
  }
}

// Hundreds of eliminated columns (the crosses of 24 parents) are made in pieces on the threads: the
// same bits on one thread and on three, and G' Z'V^-1 Z = Z'Z with G' = t I + Z'Z D.
TEST(ColumnSystem, SolvesManyEliminatedColumnsInPiecesWithTheSameBitsOnAnyThreads) {
  const TestDesign d = small_diallel(24, 2);
  const ColumnModel model = column_model(d, all_records(d.N));
  const CrossProducts products(model);
  const std::vector<double> priors = {1.5, 0.5, 2.0, 0.75};
  const int K = model.columns();
  std::vector<std::vector<std::pair<int, double>>> d_columns(static_cast<std::size_t>(K));
  std::vector<double> prior_of(static_cast<std::size_t>(K));
  for (int f = 0; f < model.factors(); ++f)
    for (int l = 0; l < model.levels(f); ++l) {
      const int c = model.first_column(f) + l;
      d_columns[static_cast<std::size_t>(c)].emplace_back(c, priors[static_cast<std::size_t>(f)]);
      prior_of[static_cast<std::size_t>(c)] = priors[static_cast<std::size_t>(f)];
    }
  const double t = priors.back();
  const ColumnSystem system(model, products.ZtZ(), d_columns, priors, t);
  ASSERT_TRUE(system.ok());
  ASSERT_GT(system.eliminated(), 2 * 256);
  DenseMatrix zvz1, zvx1, zvz3, zvx3;
  system.solve_cross_products(products.ZtZ(), products.ZtX(), zvz1, zvx1, 1);
  system.solve_cross_products(products.ZtZ(), products.ZtX(), zvz3, zvx3, 3);
  EXPECT_EQ(zvz1.data, zvz3.data);
  EXPECT_EQ(zvx1.data, zvx3.data);
  const DenseMatrix& ztz = products.ZtZ();
  double worst = 0.0, top = 0.0;
  for (int j = 0; j < K; ++j)
    for (int i = 0; i < K; ++i) {
      double g = t * zvz1(i, j);
      for (int k = 0; k < K; ++k) g += ztz(i, k) * prior_of[static_cast<std::size_t>(k)] * zvz1(k, j);
      worst = std::max(worst, std::fabs(g - ztz(i, j)));
      top = std::max(top, std::fabs(ztz(i, j)));
    }
  EXPECT_LT(worst, 1e-10 * top);
}

// Z'Z read by its entries: kept so (the whole data's) or by difference from such products (a
// sample's), every entry ztz_column reads, to the bit, in the order of the rows, and no other row
// other than 0; read from a dense matrix (kept whole, or by difference from one) it is not.
TEST(ColumnSystem, ReadsTheColumnsOfZtZByTheirEntries) {
  const TestDesign d = f2_diallel();
  const ColumnModel model = column_model(d, all_records(d.N));
  const int K = model.columns();
  const CrossProducts whole(model, ZtZStorage::whole), entries(model, ZtZStorage::by_entries);
  std::vector<int> removed, kept;
  for (int r = 0; r < d.N; ++r) (r % 3 == 1 ? removed : kept).push_back(r);
  const CrossProducts sample = entries.without_by_difference(removed);
  // Z'Z of the kept records, summed here record by record.
  DenseMatrix kept_ztz(K, K);
  for (int r : kept)
    for (const ColumnEntry* a = model.random_begin(r); a != model.random_end(r); ++a)
      for (const ColumnEntry* b = model.random_begin(r); b != model.random_end(r); ++b)
        kept_ztz(a->column, b->column) += a->coef * b->coef;
  std::vector<std::pair<int, double>> read;
  std::vector<double> scratch;
  for (const CrossProducts* products : {&entries, &sample}) {
    for (int j = 0; j < K; ++j) {
      ASSERT_TRUE(products->ztz_column_entries(j, read));
      const double* column = products->ztz_column(j, scratch);
      std::vector<double> from_entries(static_cast<std::size_t>(K), 0.0);
      for (std::size_t e = 0; e < read.size(); ++e) {
        if (e > 0) {
          EXPECT_LT(read[e - 1].first, read[e].first) << j;
        }
        from_entries[static_cast<std::size_t>(read[e].first)] = read[e].second;
      }
      for (int i = 0; i < K; ++i) {
        EXPECT_EQ(from_entries[static_cast<std::size_t>(i)], column[i]) << i << ", " << j;
        const double want = products == &entries ? entries.ZtZ()(i, j) : kept_ztz(i, j);
        EXPECT_NEAR(column[i], want, 1e-12 * (1.0 + std::fabs(want))) << i << ", " << j;
      }
    }
  }
  read = {{7, 1.0}};
  EXPECT_FALSE(whole.ztz_column_entries(0, read));
  EXPECT_FALSE(whole.without_by_difference(removed).ztz_column_entries(0, read));
  EXPECT_EQ(read, (std::vector<std::pair<int, double>>{{7, 1.0}}));
}

// Columns of Z'V^-1 Z made from the inverse of the Schur complement, in pieces: the same bits
// whether Z'Z is read whole, by its entries or by difference, and whether a thread's work buffers
// come fresh to each piece or are kept from other pieces taken in any order; and G' times them is
// Z'Z (G' = t I + Z'Z D).
TEST(ColumnSystem, MakesColumnsOfTheCrossProductsWithTheSameBitsFromAnyReading) {
  const TestDesign d = small_diallel(24, 2);
  const ColumnModel model = column_model(d, all_records(d.N));
  const int K = model.columns();
  const std::vector<double> priors = {1.5, 1.5, 1.5, 0.75};
  const double t = priors.back();
  std::vector<std::vector<std::pair<int, double>>> d_columns(static_cast<std::size_t>(K));
  for (int f = 0; f < model.factors(); ++f)
    for (int l = 0; l < model.levels(f); ++l)
      d_columns[static_cast<std::size_t>(model.first_column(f) + l)].emplace_back(model.first_column(f) + l,
                                                                                  priors[static_cast<std::size_t>(f)]);
  std::vector<int> removed;
  for (int r = 2; r < d.N; r += 5) removed.push_back(r);
  const CrossProducts whole(model, ZtZStorage::whole), entries(model, ZtZStorage::by_entries);
  const CrossProducts copied = whole.without(removed), from_entries = entries.without_by_difference(removed),
                      from_whole = whole.without_by_difference(removed);
  constexpr int width = 32;
  // All the columns, piece by piece; with one work kept, the pieces last to first.
  auto columns = [&](const CrossProducts& products, bool kept_work) {
    ColumnSystem system(products, d_columns, priors, t);
    EXPECT_TRUE(system.ok());
    const DenseMatrix inverse = system.take_schur_inverse();
    DenseMatrix out(K, K);
    ColumnSystem::ColumnWork kept;
    const int pieces = (K + width - 1) / width;
    for (int k = pieces - 1; k >= 0; --k) {
      const int first = k * width, end = std::min(K, first + width);
      DenseMatrix piece(K, end - first);
      for (double& v : piece.data) v = 1e300;  // every entry is written
      ColumnSystem::ColumnWork fresh;
      system.cross_product_columns(products, inverse, first, end, piece, kept_work ? kept : fresh);
      std::copy(piece.data.begin(), piece.data.end(), out.column(first));
    }
    return out;
  };
  for (const auto& [a, b] : std::vector<std::pair<const CrossProducts*, const CrossProducts*>>{
           {&whole, &entries}, {&copied, &from_entries}, {&copied, &from_whole}}) {
    const DenseMatrix want = columns(*a, false);
    EXPECT_EQ(columns(*b, true).data, want.data);
    EXPECT_EQ(columns(*b, false).data, want.data);
    EXPECT_EQ(columns(*a, true).data, want.data);
    const DenseMatrix& ztz = a->ZtZ();
    double worst = 0.0, top = 0.0;
    for (int j = 0; j < K; ++j)
      for (int i = 0; i < K; ++i) {
        double g = t * want(i, j);
        for (int k = 0; k < K; ++k) g += ztz(i, k) * d_columns[static_cast<std::size_t>(k)][0].second * want(k, j);
        worst = std::max(worst, std::fabs(g - ztz(i, j)));
        top = std::max(top, std::fabs(ztz(i, j)));
      }
    EXPECT_LT(worst, 1e-10 * top);
  }
}

// ---- Confounding.

TEST(ColumnSpaceMinque, ConfoundedComponentsAreNamedAndTheirSumIsEstimated) {
  struct Confounded {
    std::string name;
    TestDesign design;
    std::vector<int> group;
    bool sum_estimable;
  };
  std::vector<Confounded> table;
  {
    // Two factors with the same incidence cannot be told apart; their sum can.
    TestDesign d = small_diallel(4, 2);
    d.factors.push_back(d.factors[1]);
    table.push_back({"a factor repeated", d, {1, 3}, true});
  }
  {
    // One record per level: the factor and the residual are one component.
    TestDesign d;
    d.N = 12;
    d.factors.push_back(incidence(12, 12, [](int r) { return r; }));
    d.factors.push_back(incidence(12, 4, [](int r) { return r / 3; }));
    d.X = Dense(12, 1);
    for (int r = 0; r < 12; ++r) d.X(r, 0) = 1.0;
    table.push_back({"one record per genotype", d, {0, 2}, true});
  }
  {
    // Endosperm-like columns: exactly direct + maternal / 2, with the maternal covariance; the
    // variances of direct, maternal and their covariance are tied to the third factor's.
    TestDesign d = maternal(60);
    Dense endo = d.factors[0];
    for (std::size_t e = 0; e < endo.a.size(); ++e) endo.a[e] = d.factors[0].a[e] + 0.5 * d.factors[1].a[e];
    d.factors.push_back(endo);
    // V_endo = V_direct + V_maternal / 4 + V_pair / 2.
    table.push_back({"endosperm = embryo + maternal / 2", d, {0, 1, 3, 4}, false});
  }
  for (const Confounded& c : table) {
    SCOPED_TRACE(c.name);
    const ColumnModel model = column_model(c.design, all_records(c.design.N));
    const CrossProducts products(model);
    const std::vector<double> priors = minque1_priors(model);
    const MinqueSetup setup(products, priors);
    ASSERT_EQ(setup.confounded().size(), 1u);
    const ConfoundedGroup& g = setup.confounded()[0];
    EXPECT_EQ(g.components, c.group);
    EXPECT_EQ(g.sum_estimable, c.sum_estimable);
    for (int i = 0; i < model.components(); ++i)
      EXPECT_EQ(setup.estimable(i), std::find(g.components.begin(), g.components.end(), i) == g.components.end());
    // The estimable components and the group's sum agree with the dense computation, and
    // neither moves when a constant is added to the trait.
    const std::vector<double> y = trait(c.design, 13, 0.0);
    std::vector<double> shifted = y;
    for (double& v : shifted) v += 100.0;
    const Reference want = dense_minque(c.design, priors, y, all_records(c.design.N));
    const TraitFit fit = setup.fit_trait(y), fit_shifted = setup.fit_trait(shifted);
    const double scale = largest_abs(want.estimates);
    for (int i = 0; i < model.components(); ++i)
      if (setup.estimable(i)) {
        EXPECT_NEAR(fit.estimates[static_cast<std::size_t>(i)], want.estimates[static_cast<std::size_t>(i)], 1e-9 * scale) << i;
        EXPECT_NEAR(fit_shifted.estimates[static_cast<std::size_t>(i)], fit.estimates[static_cast<std::size_t>(i)], 1e-9 * scale) << i;
      }
    if (g.sum_estimable) {
      double got = 0.0, dense = 0.0, moved = 0.0;
      for (int i : g.components) {
        got += fit.estimates[static_cast<std::size_t>(i)];
        dense += want.estimates[static_cast<std::size_t>(i)];
        moved += fit_shifted.estimates[static_cast<std::size_t>(i)];
      }
      EXPECT_NEAR(got, dense, 1e-9 * scale);
      EXPECT_NEAR(moved, got, 1e-9 * scale);
    }
  }
}

TEST(ColumnSpaceMinque, AFactorWithoutRecordsIsNotEstimableAndDoesNotFail) {
  TestDesign d = small_diallel(3, 2);
  d.factors.push_back(Dense(d.N, 2));  // two columns without entries
  const ColumnModel model = column_model(d, all_records(d.N));
  const CrossProducts products(model);
  const MinqueSetup setup(products, minque1_priors(model));
  ASSERT_EQ(setup.confounded().size(), 1u);
  EXPECT_EQ(setup.confounded()[0].components, std::vector<int>{3});
  EXPECT_FALSE(setup.confounded()[0].sum_estimable);
  const TraitFit fit = setup.fit_trait(trait(d, 2, 0.0));
  EXPECT_EQ(fit.estimates[3], 0.0);
  TestDesign without = small_diallel(3, 2);
  const Reference want = dense_minque(without, {1, 1, 1, 1}, trait(d, 2, 0.0), all_records(d.N));
  for (int i : {0, 1, 2}) EXPECT_NEAR(fit.estimates[static_cast<std::size_t>(i)], want.estimates[static_cast<std::size_t>(i)], 1e-9 * largest_abs(want.estimates));
  EXPECT_NEAR(fit.estimates[4], want.estimates[3], 1e-9 * largest_abs(want.estimates));
}

TEST(ColumnSpaceMinque, HandCase) {
  // N = 2, one column u = (1, 1), no fixed effects, priors 1: V = [[2, 1], [1, 2]],
  // Q = [[2, -1], [-1, 2]] / 3, Q u = u / 3; S = [[4/9, 2/9], [2/9, 10/9]]; y = (1, 2):
  // u'Qy = 1, q = (1, y'QQy = (0^2 + 1^2) ... computed below).
  ColumnModel model(2);
  model.add_factor(1);
  model.add_entry(0, 0, 0);
  model.add_entry(0, 0, 1);
  model.finish();
  const CrossProducts products(model);
  const MinqueSetup setup(products, {1.0, 1.0});
  EXPECT_NEAR(setup.minque_matrix()(0, 0), 4.0 / 9.0, 1e-15);
  EXPECT_NEAR(setup.minque_matrix()(0, 1), 2.0 / 9.0, 1e-15);
  EXPECT_NEAR(setup.minque_matrix()(1, 1), 10.0 / 9.0, 1e-15);
  const TraitFit fit = setup.fit_trait({1.0, 2.0});
  // Qy = (0, 1); u'Qy = 1; y'QQy = 1.
  EXPECT_NEAR(fit.Qy[0], 0.0, 1e-15);
  EXPECT_NEAR(fit.Qy[1], 1.0, 1e-15);
  EXPECT_NEAR(fit.predictions[0], 1.0, 1e-15);
  EXPECT_NEAR(fit.q[1], 1.0, 1e-15);
}

TEST(DenseWrappers, CholeskyAndEigenDecomposition) {
  // [[4, 2, 2], [2, 5, 3], [2, 3, 6]] = L L' with L = [[2, 0, 0], [1, 2, 0], [1, 1, 2]] by hand.
  DenseMatrix a(3, 3);
  const double values[3][3] = {{4, 2, 2}, {2, 5, 3}, {2, 3, 6}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a(i, j) = values[i][j];
  DenseMatrix l = a;
  ASSERT_TRUE(cholesky_lower(l));
  const double want[3][3] = {{2, 0, 0}, {1, 2, 0}, {1, 1, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(l(i, j), want[i][j], 1e-14) << i << " " << j;
  DenseMatrix singular(2, 2);
  singular(0, 0) = singular(0, 1) = singular(1, 0) = singular(1, 1) = 1.0;
  singular(1, 1) = 0.5;
  EXPECT_FALSE(cholesky_lower(singular));
  // [[2, 1], [1, 2]]: eigenvalues 1 and 3 with vectors (1, -1) / sqrt 2 and (1, 1) / sqrt 2.
  DenseMatrix b(2, 2);
  b(0, 0) = b(1, 1) = 2.0;
  b(0, 1) = b(1, 0) = 1.0;
  DenseMatrix v;
  const std::vector<double> e = symmetric_eigenvalues(b, &v);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0], 1.0, 1e-14);
  EXPECT_NEAR(e[1], 3.0, 1e-14);
  EXPECT_NEAR(std::fabs(v(0, 0) * v(1, 0)), 0.5, 1e-14);
  EXPECT_NEAR(v(0, 0) + v(1, 0), 0.0, 1e-14);
  EXPECT_NEAR(v(0, 1) - v(1, 1), 0.0, 1e-14);
  EXPECT_EQ(symmetric_eigenvalues(b), e);
}

}  // namespace
}  // namespace verdane
