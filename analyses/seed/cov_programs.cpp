// fit_cov_seed_raw and fit_cov_seed_cell: covariance components and correlations of every pair of
// seed traits, combined with the component records that the variance (or heterosis) program left
// in its hand-over file. Every run's set-up (whole data, blocks or groups of cells) is made here
// once on the column-space core and serves every pair.
#include <functional>
#include <iostream>

#include "analyses/common/covariance.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/records.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/seed/fit.h"
#include "analyses/common/texts.h"
#include "analyses/seed/programs.h"
#include "analyses/seed/report.h"
#include "analyses/seed/texts.h"
#include "platform/fail.h"

namespace verdane::seed {

using analysis::CovarianceLine;
using analysis::CovarianceRules;
using analysis::CovarianceSums;
using analysis::fail_text;

namespace {

// The raw-data form shows negative whole-data factor variances as 0; both test nothing without a
// jackknife variance.
const CovarianceRules raw_rules{true, false};
const CovarianceRules cell_rules{false, false};

// The raw-data records already hold the zero rules of the variance program; only the values of
// confounded components are left as they are, and clipping them would distort the totals.
CovarianceRules rules_for(const SeedComponents& c, bool raw) {
  CovarianceRules rules = raw ? raw_rules : cell_rules;
  if (!c.confounding.groups.empty()) rules.clip_whole_variances = false;
  return rules;
}

// The pseudo-values of the confounded groups' shares of the covariance (whole-data Cv0, sample Cv).
void accumulate_cov_groups(std::vector<analysis::PseudoSum>& sums, const SeedComponents& c,
                           const std::vector<double>& Cv0, const std::vector<double>& Cv, int n) {
  std::vector<double> pseudo(static_cast<std::size_t>(c.m) + 1, 0.0);
  for (int i = 1; i <= c.m; ++i)
    pseudo[static_cast<std::size_t>(i)] =
        c.s[static_cast<std::size_t>(i)] * (n * Cv0[static_cast<std::size_t>(i)] - (n - 1) * Cv[static_cast<std::size_t>(i)]);
  accumulate_group_sums(sums, c, pseudo);
}

std::vector<double> read_or_fail(const SeedRun& run, FloatRowFile& file, const char* name, std::int64_t index,
                                 int width) {
  std::vector<float> record;
  if (!analysis::read_record(file, index, width, record))
    fail_text(run.language, analysis::texts::handover_short, name, static_cast<long long>(index));
  return {record.begin(), record.end()};
}

// The whole data's sums of a pair: its traits' variance records ra and rb of the hand-over file
// and the covariances Cv, in the form (raw or cell) of the program.
CovarianceSums whole_sums(const SeedRun& run, FloatRowFile& var, const char* name, std::int64_t ra, std::int64_t rb,
                          const std::vector<double>& Cv, bool raw, int n) {
  const SeedComponents& c = run.comp;
  const analysis::CovarianceModel model = seed_covariance_model(c);
  CovarianceSums sums = analysis::make_covariance_sums(model);
  analysis::rescale_cov_estimates(sums, model, rules_for(c, raw), read_or_fail(run, var, name, ra, c.m + 1), Cv,
                                  read_or_fail(run, var, name, rb, c.m + 1), n);
  return sums;
}

// The covariance tests that the report of the pair (a, b) prints, from its whole data's sums.
analysis::PrintedCovariances printed_tests(const SeedRun& run, const CovarianceSums& whole, int a, int b, bool raw,
                                           int n) {
  return analysis::printed_covariances(whole, seed_covariance_model(run.comp), rules_for(run.comp, raw), n,
                                       seed_trait_resolution(run, a), seed_trait_resolution(run, b));
}

void say_pair(const SeedRun& run, std::ostream& out, int a, int b) {
  out << format_text(std::string(run.tr(analysis::texts::cor_pair)).c_str(), a + 1, b + 1) << std::flush;
}

// The covariance estimates of every trait pair (a < b, in order) in every run: est[r][pair]; and
// the whole data's covariance ratio tests of every pair, ratio[pair], those that its report prints
// (printed(a, b, the whole data's estimates)).
std::vector<std::vector<std::vector<double>>> estimate_pairs(
    SeedRun& run, const std::vector<std::vector<int>>& removed,
    std::vector<std::vector<std::optional<analysis::NullRatioTest>>>& ratio,
    const std::function<analysis::PrintedCovariances(int, int, const std::vector<double>&)>& printed) {
  const SeedColumns columns(run);
  const int T = run.T;
  std::vector<std::vector<std::vector<double>>> est(removed.size());
  for_each_seed_setup(columns, removed, [&](int r, const MinqueSetup& setup) {
    if (r == 0) note_confounding(run.comp, setup);
    std::vector<TraitFit> fits;
    for (int t = 0; t < T; ++t) fits.push_back(setup.fit_trait(run.values[static_cast<std::size_t>(t)]));
    auto& out = est[static_cast<std::size_t>(r)];
    // The tests of every pair side by side.
    std::optional<analysis::PairRatioTests> tests;
    analysis::RatioTestBatch batch;
    if (r == 0) {
      tests.emplace(setup, analysis::total_weights(seed_covariance_model(run.comp)));
      ratio.assign(static_cast<std::size_t>(T * (T - 1) / 2), {});
    }
    std::size_t pair = 0;
    for (int a = 0; a < T; ++a)
      for (int b = a + 1; b < T; ++b, ++pair) {
        const std::vector<double> theta =
            setup.solve(setup.cross_rhs(fits[static_cast<std::size_t>(a)], fits[static_cast<std::size_t>(b)]));
        std::vector<double> record(theta.size() + 1, 0.0);
        std::copy(theta.begin(), theta.end(), record.begin() + 1);
        if (tests) {
          const analysis::PrintedCovariances shown = printed(a, b, record);
          tests->add_to(batch, run.values[static_cast<std::size_t>(a)], run.values[static_cast<std::size_t>(b)],
                        fits[static_cast<std::size_t>(a)], fits[static_cast<std::size_t>(b)], ratio[pair], shown.tests,
                        shown.total_weights);
        }
        out.push_back(std::move(record));
      }
    batch.run();
  });
  return est;
}

}  // namespace

analysis::CovarianceModel seed_covariance_model(const SeedComponents& c) {
  analysis::CovarianceModel model;
  model.m = c.m;
  model.F = c.F;
  model.c.assign(static_cast<std::size_t>(c.m) + 1, 0.0f);
  for (int i = 1; i <= c.m; ++i) model.c[static_cast<std::size_t>(i)] = c.s[static_cast<std::size_t>(i)];
  for (int k = 1; k <= c.C; ++k) model.pairs.push_back(c.pairs[static_cast<std::size_t>(k)]);
  model.as_estimated.assign(static_cast<std::size_t>(c.m) + 1, 0);
  for (int i = 1; i <= c.m; ++i) model.as_estimated[static_cast<std::size_t>(i)] = c.is_confounded(i) ? 1 : 0;
  return model;
}

void write_seed_covariance_report(SeedRun& run, CovarianceSums& sums, bool raw, int a, int b, int n,
                                  const std::vector<analysis::PseudoSum>& group_sums) {
  const SeedComponents& c = run.comp;
  std::vector<double> printed(static_cast<std::size_t>(c.m) + 1, 0.0);
  for (int i = 1; i <= c.m; ++i) printed[static_cast<std::size_t>(i)] = sums.Zc[static_cast<std::size_t>(i)] / n;
  const double resolution_a = seed_trait_resolution(run, a), resolution_b = seed_trait_resolution(run, b);
  const analysis::CovarianceTables tables =
      analysis::covariance_tables(sums, seed_covariance_model(c), rules_for(c, raw), n, resolution_a, resolution_b);
  auto fmt = [&](const Text& text) { return std::string(run.tr(text)); };
  auto label = [&](int i) { return c.label[static_cast<std::size_t>(i)].in(run.language).c_str(); };
  run.out(fmt(texts::cov_pair_heading).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  // A trait that does not vary beyond its environment and block means has no covariances.
  for (int t : {a, b})
    if (!seed_trait_varies(run, t)) {
      run.out(fmt(analysis::texts::pair_no_variation).c_str(), run.trait_names[static_cast<std::size_t>(t)].c_str());
      return;
    }
  // One line: the key (label or total number), the estimate, and S.E. and p or "not testable".
  // A correlation without a variance above resolution says "not available".
  auto line = [&](const CovarianceLine& x, const Text& tested, const Text& plain, auto key, auto... extra) {
    if (x.test.testable)
      run.out(fmt(tested).c_str(), key, x.estimate, x.test.se, x.test.p, extra...);
    else
      run.out(fmt(plain).c_str(), key, x.estimate, extra...);
    if (x.available)
      run.line_mark(x.test);
    else
      run.out_text(analysis::texts::correlation_not_available);
  };
  // A total is printed where the design's confounding leaves it estimable (2: phenotypic, 1: G+GE).
  auto total_estimable = [&](int number) { return number == 2 ? c.confounding.phenotype_estimable : c.confounding.genotype_estimable; };
  auto total_name = [&](int number) { return std::to_string(number); };
  run.out_text(analysis::texts::cov_header);
  for (const CovarianceLine& x : tables.covariances) {
    if (c.is_confounded(x.index)) {
      run.out("%s", analysis::confounded_row(label(x.index), run.language).c_str());
      continue;
    }
    line(x, texts::cov_line, texts::cov_line_untestable, label(x.index),
         static_cast<double>(c.s[static_cast<std::size_t>(x.index)]));
  }
  write_confounded_groups(run, printed, group_sums, n, analysis::pair_resolution(resolution_a, resolution_b));
  run.out_text(analysis::texts::cov_total_header);
  for (const CovarianceLine& x : tables.totals) {
    if (!total_estimable(x.index)) {
      run.out("%s", analysis::not_estimable_row(total_name(x.index), run.language).c_str());
      continue;
    }
    line(x, texts::cov_total_line, texts::cov_total_line_untestable, x.index);
  }
  run.out_text(analysis::texts::cor_header);
  for (const CovarianceLine& x : tables.correlations) {
    if (c.is_confounded(x.index)) {
      run.out("%s", analysis::confounded_row(label(x.index), run.language).c_str());
      continue;
    }
    line(x, texts::cor_line, texts::cor_line_untestable, label(x.index));
  }
  run.out_text(analysis::texts::cor_total_header);
  for (const CovarianceLine& x : tables.total_correlations) {
    if (!total_estimable(x.index)) {
      run.out("%s", analysis::not_estimable_row(total_name(x.index), run.language).c_str());
      continue;
    }
    line(x, texts::cor_total_line, texts::cor_total_line_untestable, x.index);
  }
}

void run_covariance_raw(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, T = run.T;
  const SeedBlockPlan plan = plan_seed_blocks(run);
  const int n = plan.n;
  const analysis::CovarianceModel model = seed_covariance_model(c);
  // The component records of the variance (or heterosis) run of this design and these traits.
  FloatRowFile var;
  if (!var.open(raw_var_name, FloatRowFile::Mode::read)) fail_text(run.language, analysis::texts::cannot_open_var);
  check_seed_handover(run, raw_var_name, var, 4LL * T * (n + 1) * (m + 1), block_variance_identity(run, plan));
  write_seed_header(run, n - 1);
  announce_block_samples(run, plan);
  // Trait t's records: t (n + 1) + r.
  auto whole = [&](int a, int b, const std::vector<double>& Cv) {
    return whole_sums(run, var, raw_var_name, static_cast<std::int64_t>(a) * (n + 1),
                      static_cast<std::int64_t>(b) * (n + 1), Cv, true, n);
  };
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio;
  const auto est = estimate_pairs(run, block_runs(run, plan), ratio, [&](int a, int b, const std::vector<double>& Cv) {
    return printed_tests(run, whole(a, b, Cv), a, b, true, n);
  });
  int p = 0;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b, ++p) {
      const std::int64_t ra = static_cast<std::int64_t>(a) * (n + 1), rb = static_cast<std::int64_t>(b) * (n + 1);
      CovarianceSums sums = whole(a, b, est[0][static_cast<std::size_t>(p)]);
      sums.ratio = ratio[static_cast<std::size_t>(p)];
      std::vector<analysis::PseudoSum> groups;
      for (int r = 1; r <= n; ++r) {
        const std::vector<double>& Cv = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)];
        const std::vector<double> Va = read_or_fail(run, var, raw_var_name, ra + r, m + 1);
        const std::vector<double> Vb = read_or_fail(run, var, raw_var_name, rb + r, m + 1);
        analysis::jackknife_accumulate_cov(sums, model, Va, Cv, Vb, n - 1);
        accumulate_cov_groups(groups, c, est[0][static_cast<std::size_t>(p)], Cv, n);
      }
      write_seed_covariance_report(run, sums, true, a, b, n, groups);
      say_pair(run, std::cout, a, b);
    }
  // The component records stay for the front end to delete.
  var.close();
}

void run_covariance_cell(SeedRun& run) {
  const SeedComponents& c = run.comp;
  const int m = c.m, T = run.T;
  const int g = seed_cell_samples(run);
  const analysis::CovarianceModel model = seed_covariance_model(c);
  FloatRowFile var;
  if (!var.open(cell_var_name, FloatRowFile::Mode::read)) fail_text(run.language, analysis::texts::cannot_open_var);
  check_seed_handover(run, cell_var_name, var, 4LL * T * (g + 1) * (m + 1), cell_variance_identity(run));
  write_seed_header(run, g - 1);
  announce_cell_groups(run, g);
  // Run r's record of trait t: T r + t.
  auto whole = [&](int a, int b, const std::vector<double>& Cv) {
    return whole_sums(run, var, cell_var_name, a, b, Cv, false, g);
  };
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio;
  const auto est = estimate_pairs(run, cell_runs(run, g), ratio, [&](int a, int b, const std::vector<double>& Cv) {
    return printed_tests(run, whole(a, b, Cv), a, b, false, g);
  });
  int p = 0;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b, ++p) {
      CovarianceSums sums = whole(a, b, est[0][static_cast<std::size_t>(p)]);
      sums.ratio = ratio[static_cast<std::size_t>(p)];
      std::vector<analysis::PseudoSum> groups;
      for (int r = 1; r <= g; ++r) {
        const std::vector<double>& Cv = est[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)];
        const std::vector<double> Va = read_or_fail(run, var, cell_var_name, static_cast<std::int64_t>(T) * r + a, m + 1);
        const std::vector<double> Vb = read_or_fail(run, var, cell_var_name, static_cast<std::int64_t>(T) * r + b, m + 1);
        analysis::jackknife_accumulate_cov(sums, model, Va, Cv, Vb, g - 1);
        accumulate_cov_groups(groups, c, est[0][static_cast<std::size_t>(p)], Cv, g);
      }
      write_seed_covariance_report(run, sums, false, a, b, g, groups);
      say_pair(run, std::cerr, a, b);
    }
  var.close();
}

}  // namespace verdane::seed
