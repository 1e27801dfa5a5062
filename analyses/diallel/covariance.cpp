/*
 * Adapts the diallel layout to the shared covariance code and prints one trait pair's result. Each
 * call rebuilds the model from the layout, so the sums must be created, rescaled, accumulated and
 * reported with the same layout. The report turns the sums into tables first, then prints
 * covariances, their totals, correlations and their totals.
 */
#include "analyses/diallel/covariance.h"

#include "analyses/diallel/texts.h"

namespace verdane::diallel {

// Variance pseudo-values below 0 count as 0, and so do negative reported variances.
const analysis::CovarianceRules diallel_cov_rules{false, true, 1e-10, true, false, false};

analysis::CovarianceModel covariance_model(const Layout& l) {
  analysis::CovarianceModel model;
  model.m = l.m;
  // The layout's m counts the residual as its last component, so F leaves it out: with 3 design
  // components m is 4, F is 3 and c holds 5 entries, index 0 being unused by components.
  model.F = l.m - 1;
  model.c = l.c;
  model.c.resize(static_cast<std::size_t>(l.m) + 1, 0.0f);
  return model;
}

namespace {
// Widening keeps every position, so component i stays at index i, and float values convert to
// double exactly.
std::vector<double> in_double(const std::vector<float>& v) { return {v.begin(), v.end()}; }
}  // namespace

CovarianceSums make_covariance_sums(const Layout& l) { return analysis::make_covariance_sums(covariance_model(l)); }

void rescale_cov_estimates(CovarianceSums& s, const Layout& l, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n) {
  analysis::rescale_cov_estimates(s, covariance_model(l), diallel_cov_rules, in_double(Va), in_double(Cv), in_double(Vb), n);
}

void jackknife_accumulate_cov(CovarianceSums& s, const Layout& l, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k) {
  analysis::jackknife_accumulate_cov(s, covariance_model(l), diallel_cov_rules, in_double(Va), in_double(Cv), in_double(Vb),
                                     k);
}

void write_covariance_report(DiallelRun& run, CovarianceSums& s, int a, int b, int n) {
  const Layout& l = run.layout;
  const analysis::CovarianceTables tables = analysis::covariance_tables(
      s, covariance_model(l), diallel_cov_rules, n, trait_resolution(run, a), trait_resolution(run, b));
  // A correlation without a variance above resolution: its estimate 0 and "not available".
  auto correlation_line = [&](const Text& tested, const Text& plain, const analysis::CovarianceLine& x, auto key) {
    // The plain format serves both untestable and unavailable lines, so it must accept the key and
    // then the estimate.
    if (x.available) {
      run.test_line(tested, plain, x.test, key, x.estimate);
      return;
    }
    run.out(std::string(run.tr(plain)).c_str(), key, x.estimate);
    run.out_text(texts::correlation_not_available);
  };
  run.out(std::string(run.tr(texts::pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  run.out_text(texts::cov_header);
  for (const analysis::CovarianceLine& x : tables.covariances)
    run.test_line(texts::cov_line, texts::cov_line_untestable, x.test, l.label(x.index, run.language).c_str(),
                  x.estimate);
  run.out_text(texts::cov_total_header);
  // Totals pass their numeric index as key where component lines pass a label string, so the two
  // kinds of format are not interchangeable.
  for (const analysis::CovarianceLine& x : tables.totals)
    run.test_line(texts::cov_total_line, texts::cov_total_line_untestable, x.test, x.index, x.estimate);
  run.out_text(texts::cor_header);
  // The label's temporary string lives until the call returns, which keeps the pointer valid while
  // the line is printed.
  for (const analysis::CovarianceLine& x : tables.correlations)
    correlation_line(texts::cor_line, texts::cor_line_untestable, x, l.label(x.index, run.language).c_str());
  run.out_text(texts::cor_total_header);
  for (const analysis::CovarianceLine& x : tables.total_correlations)
    correlation_line(texts::cor_total_line, texts::cor_total_line_untestable, x, x.index);
}

}  // namespace verdane::diallel
