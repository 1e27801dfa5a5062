/*
 * Tests predicted random effects, and linear combinations of them, against a normal null
 * distribution. PredictionReference holds what depends on the design alone, the squared lengths of
 * the projected columns; EffectCovariance turns one trait's variance estimates into a sparse
 * covariance matrix D of the effects. PredictionTests joins the two: it takes the variance of a
 * prediction, removes the share explained by the effect under test, and converts prediction and
 * variance into a two-tailed p-value. For whole sets of columns, the products with D are made
 * first, in parallel, and then passed to the tests.
 */
#include "analyses/significance/predicted_effects.h"

#include <algorithm>
#include <cmath>

#include "mixedmodel/threads.h"

namespace verdane::analysis {

namespace {

// The record vector sum c_k z_k over all records of the model.
std::vector<double> record_vector(const ColumnModel& model, const std::vector<ColumnTerm>& c) {
  // Terms that name the same column twice add up, since an entry is matched against the whole list
  // c.
  std::vector<double> z(static_cast<std::size_t>(model.records()), 0.0);
  for (int r = 0; r < model.records(); ++r)
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
      for (const auto& [k, coef] : c)
        if (e->column == k) z[static_cast<std::size_t>(r)] += coef * e->coef;
  return z;
}

}  // namespace

PredictionReference::PredictionReference(const MinqueSetup& setup, const CombinationRatioTests& span)
    : setup_(&setup), qq_(span.projected_column_squares()) {
  // An empty vector from the span means that it has no squares to share, so the object is rebuilt
  // from the set-up alone, at the cost of one projection per column.
  if (qq_.empty()) *this = PredictionReference(setup);
}

PredictionReference::PredictionReference(const MinqueSetup& setup) : setup_(&setup) {
  const ColumnModel& model = setup.model();
  // The entries of every column, then its record vector one column at a time.
  std::vector<std::vector<std::pair<int, double>>> entries(static_cast<std::size_t>(model.columns()));
  for (int r = 0; r < model.records(); ++r)
    for (const ColumnEntry* e = model.random_begin(r); e != model.random_end(r); ++e)
      entries[static_cast<std::size_t>(e->column)].emplace_back(r, e->coef);
  qq_.assign(entries.size(), 0.0);
  std::vector<double> z(static_cast<std::size_t>(model.records()), 0.0);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Added rather than assigned, because a record may hold several entries of one column.
    for (const auto& [r, coef] : entries[k]) z[static_cast<std::size_t>(r)] += coef;
    const std::vector<double> w = setup.apply_q(z);
    double sum = 0.0;
    for (double v : w) sum += v * v;
    qq_[k] = sum;
    // Clears just the records that this column touched, so z is all zero again for the next column
    // without a full sweep.
    for (const auto& [r, coef] : entries[k]) z[static_cast<std::size_t>(r)] = 0.0;
  }
}

std::vector<double> PredictionReference::projected(const std::vector<ColumnTerm>& c) const {
  return setup_->apply_q(record_vector(setup_->model(), c));
}

// Expects theta as factors, then pairs, then the residual. On a wrong length or a residual that is
// not positive and finite, ok_ stays false and the tests built on it are not testable.
EffectCovariance::EffectCovariance(const ColumnModel& model, const std::vector<double>& theta) {
  const int m = model.components();
  if (static_cast<int>(theta.size()) != m) return;
  theta_.assign(static_cast<std::size_t>(m), 0.0);
  auto clipped = [&](int c) { return std::max(0.0, theta[static_cast<std::size_t>(c)]); };
  for (int f = 0; f < model.factors(); ++f) theta_[static_cast<std::size_t>(f)] = clipped(f);
  for (int k = 0; k < model.pairs(); ++k) {
    // Holds the covariance within a correlation of +-1: with variances 4 and 9 the bound is 6, so
    // an estimate of 7 becomes 6. A variance clipped to 0 makes the bound, and so the covariance,
    // 0.
    const double bound = std::sqrt(clipped(model.pair_a(k)) * clipped(model.pair_b(k)));
    theta_[static_cast<std::size_t>(model.factors() + k)] =
        std::clamp(theta[static_cast<std::size_t>(model.factors() + k)], -bound, bound);
  }
  const double residual = theta.back();
  if (!(residual > 0.0) || !std::isfinite(residual)) return;
  theta_.back() = residual;
  // d_[k] lists the nonzero entries of column k of D as (row, value). A factor with variance 0
  // adds none, which later leaves tau at 0 for its columns.
  d_.assign(static_cast<std::size_t>(model.columns()), {});
  for (int f = 0; f < model.factors(); ++f)
    for (int l = 0; l < model.levels(f); ++l) {
      const int k = model.first_column(f) + l;
      if (theta_[static_cast<std::size_t>(f)] > 0.0) d_[static_cast<std::size_t>(k)].emplace_back(k, theta_[static_cast<std::size_t>(f)]);
    }
  for (int k = 0; k < model.pairs(); ++k) {
    const int a = model.pair_a(k), b = model.pair_b(k);
    const double v = theta_[static_cast<std::size_t>(model.factors() + k)];
    if (v == 0.0) continue;
    // Level l of one factor is tied to level l of the other, so both must number their levels
    // alike. Both halves of the symmetric D are stored, because readers walk single columns.
    for (int l = 0; l < model.levels(a); ++l) {
      d_[static_cast<std::size_t>(model.first_column(a) + l)].emplace_back(model.first_column(b) + l, v);
      d_[static_cast<std::size_t>(model.first_column(b) + l)].emplace_back(model.first_column(a) + l, v);
    }
  }
  ok_ = true;
}

ColumnProductPart EffectCovariance::column_part(const DenseMatrix& P, int column) const {
  ColumnProductPart part;
  if (!ok_) return part;
  // P is symmetric: its column k serves for row k, and is read in one run.
  const double* Pk = P.column(column);
  // (P D P)_kk = sum_j P_kj (D P)_jk, and the part of u_k: Cov(g_k, u_k) = (P D)_kk.
  for (std::size_t j = 0; j < d_.size(); ++j)
    for (const auto& [row, value] : d_[j]) part.pdp += Pk[row] * value * Pk[j];
  for (const auto& [row, value] : d_[static_cast<std::size_t>(column)]) {
    part.cov += Pk[row] * value;
    if (row == column) part.tau = value;
  }
  return part;
}

PredictionTests::PredictionTests(const PredictionReference& reference, const std::vector<double>& theta)
    : reference_(&reference), covariance_(reference.setup().model(), theta) {}

// The variance of h = c'g given that the tested effect tau = a'u is 0: w'Vw with w the projected
// record vector of c, less Cov(h, tau)^2 / Var(tau), the usual reduction for jointly normal
// variables. Where Var(tau) is 0 there is nothing to remove.
double PredictionTests::null_variance(const std::vector<ColumnTerm>& c, const std::vector<ColumnTerm>& a) const {
  if (!ok()) return 0.0;
  const MinqueSetup& setup = reference_->setup();
  const ColumnModel& model = setup.model();
  const std::vector<double> w = reference_->projected(c);
  const std::vector<double> Vw = variance_times(setup.products(), covariance_.theta(), w);
  double variance = 0.0;
  for (std::size_t r = 0; r < w.size(); ++r) variance += w[r] * Vw[r];
  // D a, then Var(tau) = a'D a and Cov(h, tau) = c'P D a with P = Z'Q Z.
  std::vector<double> Da(static_cast<std::size_t>(model.columns()), 0.0);
  for (const auto& [k, coef] : a)
    for (const auto& [row, value] : covariance_.column(k)) Da[static_cast<std::size_t>(row)] += value * coef;
  double tau = 0.0;
  for (const auto& [k, coef] : a) tau += coef * Da[static_cast<std::size_t>(k)];
  if (tau > 0.0) {
    const DenseMatrix& P = setup.column_products();
    double cov = 0.0;
    for (const auto& [k, coef] : c)
      for (int j = 0; j < model.columns(); ++j) cov += coef * P(k, j) * Da[static_cast<std::size_t>(j)];
    variance -= cov * cov / tau;
  }
  // The subtraction can end slightly below 0 by rounding, and test_of takes a square root of the
  // result.
  return std::max(0.0, variance);
}

double PredictionTests::column_variance(int column) const {
  if (!ok()) return 0.0;
  return column_variance(column, covariance_.column_part(reference_->setup().column_products(), column));
}

// The single-column case of null_variance, without a pass over the records: the residual's share
// comes from the stored squared length and the random effects' share from part. The part must come
// from the same estimates as this object's covariance.
double PredictionTests::column_variance(int column, const ColumnProductPart& part) const {
  if (!ok()) return 0.0;
  double variance = covariance_.theta().back() * reference_->projected_square(column) + part.pdp;
  // If D held only this column, with variance 2, and P_kk were 0.5, pdp would be 0.5, cov 1 and
  // tau 2. Then cov^2 / tau = 0.5 cancels pdp, and the residual's share alone remains.
  if (part.tau > 0.0) variance -= part.cov * part.cov / part.tau;
  return std::max(0.0, variance);
}

TTest PredictionTests::test_of(double h, double variance, double scale) const {
  TTest out;
  if (!ok() || !std::isfinite(h) || !std::isfinite(variance)) return out;
  // Set before the rounding check, so a combination without information returns as testable with p
  // = 1 and a standard error of 0. The factor scale * scale keeps that check unchanged when all
  // coefficients are multiplied by a constant.
  out.testable = true;
  // A variance at rounding level (a combination the data do not inform): p = 1.
  if (!(variance > 1e-20 * scale * scale * covariance_.theta().back())) return out;
  out.se = std::sqrt(variance);
  // erfc(x / sqrt(2)) is the two-tailed normal probability beyond x: an h of 1.96 standard errors
  // gives p near 0.05.
  out.p = std::min(1.0, std::erfc(std::fabs(h) / out.se / std::sqrt(2.0)));
  return out;
}

TTest PredictionTests::combination(const std::vector<double>& g, const std::vector<ColumnTerm>& c,
                                   const std::vector<ColumnTerm>& a) const {
  double h = 0.0, scale = 0.0;
  for (const auto& [k, coef] : c) {
    h += coef * g[static_cast<std::size_t>(k)];
    scale = std::max(scale, std::fabs(coef));
  }
  return test_of(h, null_variance(c, a), scale);
}

TTest PredictionTests::column(const std::vector<double>& g, int column) const {
  return test_of(g[static_cast<std::size_t>(column)], column_variance(column), 1.0);
}

TTest PredictionTests::column(const std::vector<double>& g, int column, const ColumnProductPart& part) const {
  return test_of(g[static_cast<std::size_t>(column)], column_variance(column, part), 1.0);
}

std::vector<ColumnProductPart> column_product_parts(const MinqueSetup& setup, const TraitFit& fit) {
  const EffectCovariance covariance(setup.model(), fit.estimates);
  const int K = setup.model().columns();
  std::vector<ColumnProductPart> parts(static_cast<std::size_t>(K));
  if (!covariance.ok()) return parts;
  const DenseMatrix& P = setup.column_products();
  // Pieces of the columns on the calling job's threads: each part is made alone, so the count does
  // not change it.
  const int pieces = std::min(K, 4 * job_threads());
  run_job_parts(pieces, [&](int piece) {
    // The end of a piece is the start of the next, so no column is skipped or done twice: 10
    // columns in 4 pieces split at 0, 2, 5, 7, 10. The product is formed in long long because K *
    // piece could overflow an int.
    const int begin = static_cast<int>(static_cast<long long>(K) * piece / pieces);
    const int end = static_cast<int>(static_cast<long long>(K) * (piece + 1) / pieces);
    for (int k = begin; k < end; ++k) parts[static_cast<std::size_t>(k)] = covariance.column_part(P, k);
  });
  return parts;
}

std::vector<TTest> column_prediction_tests(const PredictionReference& reference, const TraitFit& fit) {
  return column_prediction_tests(reference, fit, column_product_parts(reference.setup(), fit));
}

std::vector<TTest> column_prediction_tests(const PredictionReference& reference, const TraitFit& fit,
                                           const std::vector<ColumnProductPart>& parts) {
  const PredictionTests tests(reference, fit.estimates);
  const int K = reference.setup().model().columns();
  // Results are shifted by one: column k lands in element k + 1, and element 0 stays a default,
  // untestable entry.
  std::vector<TTest> out(static_cast<std::size_t>(K) + 1);
  for (int k = 0; k < K; ++k)
    out[static_cast<std::size_t>(k) + 1] = tests.column(fit.predictions, k, parts[static_cast<std::size_t>(k)]);
  return out;
}

// Keeps the jackknife's standard error but takes the model's p-value, and is testable only when
// both tests are. p is overwritten even when the result is not testable, so read it through the
// flag.
TTest with_prediction_p(TTest jackknife, const TTest& model) {
  jackknife.testable = jackknife.testable && model.testable;
  jackknife.p = model.p;
  return jackknife;
}

}  // namespace verdane::analysis
