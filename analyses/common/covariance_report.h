// Covariance components and correlations of one trait pair over the components of a layout (the
// diallel and random-genotype trial programs): the shared pair computation
// (analyses/common/covariance.h) with their rules, and the report section.
#pragma once

#include <vector>

#include "analyses/common/covariance.h"
#include "analyses/common/run.h"

namespace verdane::analysis {

// The layout's components (no covariance components between factors), and their rules: only the
// report's negative residual variances become 0.
CovarianceModel covariance_model(const ComponentLayout& layout);
extern const CovarianceRules clipped_residual_rules;

CovarianceSums make_covariance_sums(const ComponentLayout& layout);

// Va, Cv, Vb: records [0..m] of trait a's variances, the pair's covariances, trait b's variances.
void rescale_cov_estimates(CovarianceSums& sums, const ComponentLayout& layout, const std::vector<double>& Va,
                           const std::vector<double>& Cv, const std::vector<double>& Vb, int n);
void jackknife_accumulate_cov(CovarianceSums& sums, const ComponentLayout& layout, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k);
// The same from the 4-byte records of hand-over files.
void rescale_cov_estimates(CovarianceSums& sums, const ComponentLayout& layout, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n);
void jackknife_accumulate_cov(CovarianceSums& sums, const ComponentLayout& layout, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k);

// What the pair's report prints (printed_covariances of the model) from the whole data's sums.
PrintedCovariances printed_covariances(const AnalysisRun& run, const CovarianceSums& whole, int a, int b, int n);

// Adds one sample's pseudo-values of the confounded groups' shares of the covariance (Cv0: the
// whole data's covariances, Cv the sample's; run.confounding names the groups).
void accumulate_cov_groups(std::vector<PseudoSum>& groups, const AnalysisRun& run,
                           const std::vector<double>& Cv0, const std::vector<double>& Cv, int n);

// The pair's heading and tables (a, b: trait indices from 0); components the whole data cannot
// tell apart (run.confounding) print "confounded", their groups' sums (pseudo-value sums in
// group_sums) follow the covariances, and totals the confounding leaves undetermined are "not
// estimable".
void write_covariance_report(AnalysisRun& run, CovarianceSums& sums, int a, int b, int n,
                             const std::vector<PseudoSum>& group_sums = {});

}  // namespace verdane::analysis
