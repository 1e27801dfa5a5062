/*
 * Adapts the pairwise covariance and correlation statistics to programs that describe their
 * components by a ComponentLayout, and prints the report of one trait pair. Every wrapper turns
 * the layout into a CovarianceModel and passes on to the shared routines. For a pair, the sums are
 * made, scaled from the whole data, then fed one sample at a time, since each pseudo-value is
 * taken against the scaled whole-data covariance. The report comes last: it turns the accumulated
 * sums into tables and replaces lines that the confounding leaves undetermined by texts.
 */
#include "analyses/common/covariance_report.h"

#include "analyses/common/data_checks.h"
#include "analyses/common/texts.h"

namespace verdane::analysis {

// Negative reported residual variances are shown as 0.
const CovarianceRules clipped_residual_rules{false, true};

// With F = m - 1 no index lies strictly between F and m, so is_covariance is false throughout:
// pairs stays empty, pair_of is not reached and each weight is 1. With m = 4, components 1 to 3
// are factors and 4 is the residual.
CovarianceModel covariance_model(const ComponentLayout& l) {
  CovarianceModel model;
  model.m = l.m;
  model.F = l.m - 1;
  model.c = l.c;
  // Pads a shorter multiplier list with 0, which leaves those components out of the tables, so
  // that indexing up to m stays in range.
  model.c.resize(static_cast<std::size_t>(l.m) + 1, 0.0f);
  return model;
}

namespace {
std::vector<double> in_double(const std::vector<float>& v) { return {v.begin(), v.end()}; }
}  // namespace

CovarianceSums make_covariance_sums(const ComponentLayout& l) { return make_covariance_sums(covariance_model(l)); }

// Must run before the first sample is accumulated, because the pseudo-values read the Zc set here.
void rescale_cov_estimates(CovarianceSums& s, const ComponentLayout& l, const std::vector<double>& Va,
                           const std::vector<double>& Cv, const std::vector<double>& Vb, int n) {
  rescale_cov_estimates(s, covariance_model(l), clipped_residual_rules, Va, Cv, Vb, n);
}

// Expects k = n - 1. With n = 10, multiplier 1, a whole-data covariance of 2 and a sample's 2.1,
// the pseudo-value is 20 - 9 * 2.1 = 1.1.
void jackknife_accumulate_cov(CovarianceSums& s, const ComponentLayout& l, const std::vector<double>& Va,
                              const std::vector<double>& Cv, const std::vector<double>& Vb, int k) {
  jackknife_accumulate_cov(s, covariance_model(l), Va, Cv, Vb, k);
}

// Single-precision records are widened first, so both overloads share the same double arithmetic.
void rescale_cov_estimates(CovarianceSums& s, const ComponentLayout& l, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n) {
  rescale_cov_estimates(s, covariance_model(l), clipped_residual_rules, in_double(Va), in_double(Cv), in_double(Vb), n);
}

void jackknife_accumulate_cov(CovarianceSums& s, const ComponentLayout& l, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k) {
  jackknife_accumulate_cov(s, covariance_model(l), in_double(Va), in_double(Cv), in_double(Vb), k);
}

PrintedCovariances printed_covariances(const AnalysisRun& run, const CovarianceSums& whole, int a, int b, int n) {
  return printed_covariances(whole, covariance_model(run.layout), clipped_residual_rules, n, trait_resolution(run, a),
                             trait_resolution(run, b));
}

// Cv0 holds the whole data's covariances and Cv one sample's, both without multipliers.
void accumulate_cov_groups(std::vector<PseudoSum>& groups, const AnalysisRun& run,
                           const std::vector<double>& Cv0, const std::vector<double>& Cv, int n) {
  const ComponentLayout& l = run.layout;
  if (!run.confounding.any()) return;
  std::vector<double> pseudo(static_cast<std::size_t>(l.m) + 1, 0.0);
  for (int i = 1; i <= l.m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    pseudo[ui] = l.c[ui] * pseudo_value(Cv0[ui], Cv[ui], n);
  }
  // The multipliers are already in the pseudo-values, hence weights of 1; passing them again would
  // count a multiplier of 0.5 as 0.25.
  accumulate_group_sums(groups, run.confounding, std::vector<double>(pseudo.size(), 1.0), pseudo);
}

// Call once per pair, after the last sample: covariance_tables overwrites the pseudo-value sums in
// s.Ac with estimates, so a second call would test the wrong numbers.
void write_covariance_report(AnalysisRun& run, CovarianceSums& s, int a, int b, int n,
                             const std::vector<PseudoSum>& group_sums) {
  const ComponentLayout& l = run.layout;
  const Confounding& cf = run.confounding;
  std::vector<double> values(static_cast<std::size_t>(l.m) + 1, 0.0);
  // Zc is n times multiplier times estimate, so these values include the multiplier: n = 10, 0.5
  // and 4 give 20, then 2. They have not been through the rules that show small covariances as 0.
  for (int i = 1; i <= l.m; ++i) values[static_cast<std::size_t>(i)] = s.Zc[static_cast<std::size_t>(i)] / n;
  const double resolution_a = trait_resolution(run, a), resolution_b = trait_resolution(run, b);
  const CovarianceTables tables =
      covariance_tables(s, covariance_model(l), clipped_residual_rules, n, resolution_a, resolution_b);
  // A total is printed where the confounding leaves it estimable (2: phenotypic, 1: genotypic).
  auto total_estimable = [&](int number) { return number == 2 ? cf.phenotype_estimable : cf.genotype_estimable; };
  auto confounded = [&](const char* format, int i) {
    run.report->write(
        confounded_row(format_text(format, l.label(i, run.language).c_str()), run.language));
  };
  // A correlation without a variance above resolution: its estimate 0 and "not available".
  auto correlation_line = [&](const Text& tested, const Text& plain, const CovarianceLine& x, auto key) {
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
  for (const CovarianceLine& x : tables.covariances) {
    if (cf.is_confounded(x.index)) {
      confounded("%s Cov", x.index);
      continue;
    }
    run.test_line(texts::cov_line, texts::cov_line_untestable, x.test, l.label(x.index, run.language).c_str(),
                  x.estimate);
  }
  if (cf.any()) write_confounded_section(run, values, group_sums, n, pair_resolution(resolution_a, resolution_b), nullptr, false);
  run.out_text(texts::cov_total_header);
  for (const CovarianceLine& x : tables.totals) {
    if (!total_estimable(x.index)) {
      run.report->write(not_estimable_row(format_text("Cov %d", x.index), run.language));
      continue;
    }
    run.test_line(texts::cov_total_line, texts::cov_total_line_untestable, x.test, x.index, x.estimate);
  }
  run.out_text(texts::cor_header);
  for (const CovarianceLine& x : tables.correlations) {
    if (cf.is_confounded(x.index)) {
      confounded("%s Cor", x.index);
      continue;
    }
    // The label is a temporary, but it lives until the call returns, so the pointer stays valid
    // while the line is printed.
    correlation_line(texts::cor_line, texts::cor_line_untestable, x, l.label(x.index, run.language).c_str());
  }
  run.out_text(texts::cor_total_header);
  for (const CovarianceLine& x : tables.total_correlations) {
    if (!total_estimable(x.index)) {
      run.report->write(not_estimable_row(format_text("Cor %d", x.index), run.language));
      continue;
    }
    correlation_line(texts::cor_total_line, texts::cor_total_line_untestable, x, x.index);
  }
}

}  // namespace verdane::analysis
