// The column-space MINQUE core on the synthetic AD diallel of the raw chain: P parents crossed both
// ways in E environments of B blocks (additive with two entries per record, dominance, additive x
// environment, dominance x environment, blocks; environments fixed), two traits, MINQUE(1), and the
// jackknife over blocks (one sample per block of each environment, or G groups of blocks).
// Prints N, K, the time of each phase and the peak memory; run it under /usr/bin/time -v.
//
//   column_space_bench P E B [G] [--dense]
//
// --dense also computes the whole-data components with a plain dense N x N double MINQUE and
// prints the largest difference relative to the largest component (small N only).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/mixedmodel/diallel_model.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/threads.h"

namespace verdane {
namespace {

using bench::ad_diallel;
using bench::ad_trait;
using bench::Diallel;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Plain dense N x N MINQUE(1) components (V by Cholesky of the N x N matrix).
std::vector<double> dense_components(const ColumnModel& m, const std::vector<double>& y) {
  const int N = m.records(), K = m.columns(), p = m.fixed_columns(), R = m.factors();
  DenseMatrix Z(N, K), X(N, p);
  for (int r = 0; r < N; ++r) {
    for (const ColumnEntry* e = m.random_begin(r); e != m.random_end(r); ++e) Z(r, e->column) += e->coef;
    for (const ColumnEntry* e = m.fixed_begin(r); e != m.fixed_end(r); ++e) X(r, e->column) += e->coef;
  }
  DenseMatrix V(N, N);
  multiply(Z, false, Z, true, V);
  for (int i = 0; i < N; ++i) V(i, i) += 1.0;
  DenseMatrix Vinv(N, N);
  for (int i = 0; i < N; ++i) Vinv(i, i) = 1.0;
  LuFactor(V).solve(Vinv);
  DenseMatrix VX(N, p), XVX(p, p);
  multiply(Vinv, false, X, false, VX);
  multiply(X, true, VX, false, XVX);
  SymmetricInverse W = symmetric_inverse(XVX, 1e-12);
  DenseMatrix VXW(N, p);
  multiply(VX, false, W.inverse, false, VXW);
  DenseMatrix Q = Vinv;
  multiply(VXW, false, VX, true, Q, -1.0, 1.0);
  DenseMatrix QZ(N, K);
  multiply(Q, false, Z, false, QZ);
  const int mm = R + 1;
  DenseMatrix S(mm, mm);
  std::vector<double> q(static_cast<std::size_t>(mm), 0.0);
  DenseMatrix ZQZ(K, K);
  multiply(Z, true, QZ, false, ZQZ);
  for (int f = 0; f < R; ++f)
    for (int g = 0; g < R; ++g) {
      double s = 0.0;
      for (int i = m.first_column(f); i < m.first_column(f) + m.levels(f); ++i)
        for (int j = m.first_column(g); j < m.first_column(g) + m.levels(g); ++j) s += ZQZ(i, j) * ZQZ(i, j);
      S(f, g) = s;
    }
  for (int f = 0; f < R; ++f) {
    double s = 0.0;
    for (int i = m.first_column(f); i < m.first_column(f) + m.levels(f); ++i)
      for (int r = 0; r < N; ++r) s += QZ(r, i) * QZ(r, i);
    S(f, R) = S(R, f) = s;
  }
  double qq = 0.0;
  for (double v : Q.data) qq += v * v;
  S(R, R) = qq;
  std::vector<double> Qy(static_cast<std::size_t>(N), 0.0);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) Qy[static_cast<std::size_t>(i)] += Q(i, j) * y[static_cast<std::size_t>(j)];
  for (int f = 0; f < R; ++f)
    for (int i = m.first_column(f); i < m.first_column(f) + m.levels(f); ++i) {
      double u = 0.0;
      for (int r = 0; r < N; ++r) u += Z(r, i) * Qy[static_cast<std::size_t>(r)];
      q[static_cast<std::size_t>(f)] += u * u;
    }
  for (double v : Qy) q[static_cast<std::size_t>(R)] += v * v;
  LuFactor lu(S);
  lu.solve(q);
  return q;
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: column_space_bench P E B [G] [--dense]\n");
    return 1;
  }
  const int P = std::atoi(argv[1]), E = std::atoi(argv[2]), B = std::atoi(argv[3]);
  int G = E * B;
  bool dense = false;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dense") == 0)
      dense = true;
    else
      G = std::atoi(argv[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  Diallel d = ad_diallel(P, E, B);
  const ColumnModel& m = d.model;
  std::vector<std::vector<double>> traits{ad_trait(d, E, 1, 0.0), ad_trait(d, E, 2, 0.0)};
  std::printf("N = %d, K = %d, p = %d, components = %d, samples = %d, threads = %d\n", m.records(), m.columns(),
              m.fixed_columns(), m.components(), G, engine_threads());
  std::printf("model          %8.2f s\n", seconds_since(start));
  auto phase = std::chrono::steady_clock::now();
  const CrossProducts whole(m);
  std::printf("cross-products %8.2f s\n", seconds_since(phase));
  phase = std::chrono::steady_clock::now();
  set_blas_threads(engine_threads());
  const MinqueSetup fit(whole, minque1_priors(m));
  const TraitFit a = fit.fit_trait(traits[0]), b = fit.fit_trait(traits[1]);
  const std::vector<double> cov = fit.solve(fit.cross_rhs(a, b));
  std::printf("whole set-up   %8.2f s  (confounded groups: %zu)\n", seconds_since(phase), fit.confounded().size());
  std::printf("components of trait 1:");
  for (double v : a.estimates) std::printf(" %.6f", v);
  std::printf("\n");

  // Samples: group g removes blocks g, g + G, ... (one block per sample when G = E B).
  phase = std::chrono::steady_clock::now();
  std::vector<std::vector<double>> estimates(static_cast<std::size_t>(G));
  run_samples(G, workers_for(m, G), [&](int g) {
    std::vector<int> removed;
    for (int blk = g; blk < E * B; blk += G)
      removed.insert(removed.end(), d.block_records[static_cast<std::size_t>(blk)].begin(),
                     d.block_records[static_cast<std::size_t>(blk)].end());
    const CrossProducts sample_products = whole.without(removed);
    const MinqueSetup sample(sample_products, minque1_priors(m));
    const TraitFit s1 = sample.fit_trait(traits[0]), s2 = sample.fit_trait(traits[1]);
    std::vector<double> out = s1.estimates;
    out.insert(out.end(), s2.estimates.begin(), s2.estimates.end());
    estimates[static_cast<std::size_t>(g)] = out;
  });
  const double sample_time = seconds_since(phase);
  std::printf("samples        %8.2f s  (%.2f s each)\n", sample_time, sample_time / G);
  // Jackknife S.E. of trait 1's components.
  std::printf("jackknife S.E. of trait 1:");
  const int mc = m.components();
  for (int c = 0; c < mc; ++c) {
    double sum = 0.0, sumsq = 0.0;
    for (int g = 0; g < G; ++g) {
      const double pseudo = G * a.estimates[static_cast<std::size_t>(c)] - (G - 1) * estimates[static_cast<std::size_t>(g)][static_cast<std::size_t>(c)];
      sum += pseudo;
      sumsq += pseudo * pseudo;
    }
    const double mean = sum / G;
    std::printf(" %.6f", std::sqrt(std::max(0.0, (sumsq - G * mean * mean) / (G - 1.0) / G)));
  }
  std::printf("\n");
  std::printf("total          %8.2f s, peak %.0f MB\n", seconds_since(start), peak_mb());

  if (dense) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<double> want = dense_components(m, traits[0]);
    double largest = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      largest = std::max(largest, std::fabs(want[i]));
      diff = std::max(diff, std::fabs(want[i] - a.estimates[i]));
    }
    std::printf("dense N x N double: %.2f s; largest difference / largest component = %.3g\n", seconds_since(t0),
                diff / largest);
    std::vector<double> shifted = traits[0];
    for (double& v : shifted) v += 1e5;
    const TraitFit moved = fit.fit_trait(shifted);
    double shift = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) shift = std::max(shift, std::fabs(moved.estimates[i] - a.estimates[i]));
    std::printf("trait + 1e5: largest change / largest component = %.3g\n", shift / largest);
  }
  return 0;
}

}  // namespace
}  // namespace verdane

int main(int argc, char** argv) { return verdane::run(argc, argv); }
