// Covariance components and correlations of one trait pair: the whole-data table, the jackknife
// sums of the pseudo-values of covariances and correlations, and the report section.
#pragma once

#include <vector>

#include "analyses/diallel/frame.h"

namespace verdane::diallel {

// Vectors over 1..m+2: slot m+1 the genotypic total (G+GE, printed as number 1), slot m+2 the
// phenotypic total (number 2).
struct CovarianceSums {
  std::vector<double> Za, Zc, Zb;              // whole data: n c_i times the estimates, and totals
  std::vector<double> Aa, Ac, Ab, Qc, R1, R2;  // pseudo-value sums
};

CovarianceSums make_covariance_sums(const Layout& layout);

// Va, Cv, Vb: records [0..m] of trait a's variances, the pair's covariances, trait b's variances.
void rescale_cov_estimates(CovarianceSums& sums, const Layout& layout, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n);
void jackknife_accumulate_cov(CovarianceSums& sums, const Layout& layout, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k);

// The pair's heading and tables (a, b: trait indices from 0).
void write_covariance_report(DiallelRun& run, CovarianceSums& sums, int a, int b, int n);

// Correlation pseudo-value: c / sqrt(a) / sqrt(b) when both sides exceed 1e-10, else 0; clipped
// to -1..1.
double correlation(double c, double a, double b);

}  // namespace verdane::diallel
