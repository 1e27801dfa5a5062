// Covariance components and correlations of one trait pair in the diallel programs: the shared
// pair computation (analyses/common/covariance.h) with the diallel rules, and the report section.
#pragma once

#include <vector>

#include "analyses/common/covariance.h"
#include "analyses/diallel/frame.h"

namespace verdane::diallel {

using analysis::CovarianceSums;

// The diallel components (no covariance components between factors) and rules.
analysis::CovarianceModel covariance_model(const Layout& layout);
extern const analysis::CovarianceRules diallel_cov_rules;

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
inline double correlation(double c, double a, double b) { return analysis::correlation(c, a, b); }

}  // namespace verdane::diallel
