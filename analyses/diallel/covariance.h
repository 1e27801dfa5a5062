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
void rescale_cov_estimates(CovarianceSums& sums, const Layout& layout, const std::vector<double>& Va,
                           const std::vector<double>& Cv, const std::vector<double>& Vb, int n);
void jackknife_accumulate_cov(CovarianceSums& sums, const Layout& layout, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k);
// The same from the 4-byte records of hand-over files.
void rescale_cov_estimates(CovarianceSums& sums, const Layout& layout, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n);
void jackknife_accumulate_cov(CovarianceSums& sums, const Layout& layout, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k);

// What the pair's report prints (analysis::printed_covariances) from the whole data's sums.
analysis::PrintedCovariances printed_covariances(const DiallelRun& run, const CovarianceSums& whole, int a, int b,
                                                 int n);

// Adds one sample's pseudo-values of the confounded groups' shares of the covariance (Cv0: the
// whole data's covariances, Cv the sample's; run.confounding names the groups).
void accumulate_cov_groups(std::vector<analysis::PseudoSum>& groups, const DiallelRun& run,
                           const std::vector<double>& Cv0, const std::vector<double>& Cv, int n);

// The pair's heading and tables (a, b: trait indices from 0); components the whole data cannot
// tell apart (run.confounding) print "confounded", their groups' sums (pseudo-value sums in
// group_sums) follow the covariances, and totals the confounding leaves undetermined are "not
// estimable".
void write_covariance_report(DiallelRun& run, CovarianceSums& sums, int a, int b, int n,
                             const std::vector<analysis::PseudoSum>& group_sums = {});

}  // namespace verdane::diallel
