// fit_cov_diallel_raw and fit_cov_diallel_cell: covariance components and correlations of every
// trait pair, with the variance records that the variance (or heterosis) program left.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "analyses/common/column_estimation.h"
#include "analyses/significance/covariance_ratio.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/common/covariance_report.h"
#include "analyses/diallel/programs.h"
#include "analyses/diallel/raw.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/texts.h"

namespace verdane::diallel {

using analysis::CovarianceSums;

namespace {

struct Pair {
  int a, b;  // trait indices from 0
};

std::vector<Pair> trait_pairs(int T) {
  std::vector<Pair> pairs;
  for (int a = 0; a < T; ++a)
    for (int b = a + 1; b < T; ++b) pairs.push_back({a, b});
  return pairs;
}

// Per trait, whether it varies beyond the environment means (a trait that does not is named once
// on the console).
std::vector<char> traits_that_vary(const DiallelRun& run) {
  std::vector<char> varies(static_cast<std::size_t>(run.T), 0);
  for (int t = 0; t < run.T; ++t) varies[static_cast<std::size_t>(t)] = trait_varies(run, t);
  return varies;
}

std::vector<float> read_or_fail(const DiallelRun& run, FloatRowFile& file, const char* name, std::int64_t index,
                                int width) {
  std::vector<float> record;
  if (!analysis::read_record(file, index, width, record))
    fail_text(run.language, analysis::texts::handover_short, name, static_cast<long long>(index));
  return record;
}

// A trait's variance estimates [0..m] in double from its fit (element 0 is 0).
std::vector<double> variance_estimates(const TraitFit& fit) {
  std::vector<double> v(fit.estimates.size() + 1, 0.0);
  std::copy(fit.estimates.begin(), fit.estimates.end(), v.begin() + 1);
  return v;
}

// The variances of a hand-over record in double: the value estimated here where the record holds
// it (as a 4-byte float), else the record's own (a rule of the program that wrote it changed it).
std::vector<double> stored_variances(const std::vector<float>& stored, const std::vector<double>& estimated) {
  std::vector<double> v(stored.begin(), stored.end());
  for (std::size_t i = 1; i < v.size() && i < estimated.size(); ++i)
    if (static_cast<float>(estimated[i]) == stored[i]) v[i] = estimated[i];
  if (!v.empty()) v[0] = 0.0;
  return v;
}

// The whole data's sums of a trait pair: its traits' variance records ra and rb of the hand-over
// file with the variances estimated here (estimated_a, estimated_b), and the pair's covariances Cv.
CovarianceSums whole_sums(const DiallelRun& run, FloatRowFile& file, const char* name, std::int64_t ra,
                          std::int64_t rb, const std::vector<double>& estimated_a,
                          const std::vector<double>& estimated_b, const std::vector<double>& Cv, int n) {
  const int m = run.layout.m;
  CovarianceSums sums = make_covariance_sums(run.layout);
  rescale_cov_estimates(sums, run.layout, stored_variances(read_or_fail(run, file, name, ra, m + 1), estimated_a), Cv,
                        stored_variances(read_or_fail(run, file, name, rb, m + 1), estimated_b), n);
  return sums;
}

}  // namespace

void run_covariance_raw(DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  const int m = l.m;
  analysis::load_trait_values(run);
  BlockPlan plan = plan_block_jackknife(run);
  const int n = plan.n;
  FloatRowFile var;
  open_handover(run, var, raw_variance_name, FloatRowFile::Mode::read, &texts::run_variance_first, true);
  check_raw_handover(run, plan, var);
  analysis::write_report_header(run, n - 1);
  const std::vector<char> varies = traits_that_vary(run);
  // A trait without variation has placeholder records and no covariances: the pairs to estimate,
  // and the trait that stops each of the others.
  const std::vector<Pair> pairs = trait_pairs(run.T);
  std::vector<int> constant(pairs.size(), -1);
  for (std::size_t k = 0; k < pairs.size(); ++k)
    for (int t : {pairs[k].a, pairs[k].b}) {
      if (constant[k] >= 0) break;
      const std::vector<float> V = read_or_fail(run, var, "MATRIX.VAR", static_cast<std::int64_t>(t) * (n + 1), m + 1);
      if (!varies[static_cast<std::size_t>(t)] || V[0] != record_analysed) constant[k] = t;
    }
  // Every pair is estimated on each run's set-up, in double, and so are the variances of its
  // traits (the records of "MATRIX.VAR" hold them as 4-byte floats).
  std::vector<std::vector<std::vector<double>>> estimates(static_cast<std::size_t>(n) + 1,
                                                          std::vector<std::vector<double>>(pairs.size()));
  std::vector<std::vector<std::vector<double>>> variances(static_cast<std::size_t>(n) + 1,
                                                          std::vector<std::vector<double>>(static_cast<std::size_t>(run.T)));
  // The whole data's sums of pair k, from the records of its traits' variances and the estimates
  // made here.
  auto whole_of = [&](std::size_t k) {
    const int a = pairs[k].a, b = pairs[k].b;
    return whole_sums(run, var, "MATRIX.VAR", static_cast<std::int64_t>(a) * (n + 1),
                      static_cast<std::int64_t>(b) * (n + 1), variances[0][static_cast<std::size_t>(a)],
                      variances[0][static_cast<std::size_t>(b)], estimates[0][k], n);
  };
  // The whole data's covariance ratio tests of every pair, whose p-values the component lines print.
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio(pairs.size());
  for_each_block_run(run, plan, nullptr,
                     [&](int r, const MinqueSetup& setup, const SparseDesign&, int,
                         const std::shared_ptr<analysis::CombinationRatioTests>& span) {
    if (r == 0) run.confounding = diallel_confounding(l, setup);
    std::optional<analysis::PairRatioTests> tests;
    if (span) tests.emplace(span, analysis::total_weights(covariance_model(l)));
    std::vector<TraitFit> fits(static_cast<std::size_t>(run.T));
    std::vector<char> fitted(static_cast<std::size_t>(run.T), 0);
    auto fit_of = [&](int t) -> const TraitFit& {
      if (!fitted[static_cast<std::size_t>(t)]) {
        fits[static_cast<std::size_t>(t)] = setup.fit_trait(run.values[static_cast<std::size_t>(t)]);
        fitted[static_cast<std::size_t>(t)] = 1;
        variances[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)] =
            variance_estimates(fits[static_cast<std::size_t>(t)]);
      }
      return fits[static_cast<std::size_t>(t)];
    };
    // The tests of every pair side by side.
    analysis::RatioTestBatch batch;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (constant[k] >= 0) continue;
      estimates[static_cast<std::size_t>(r)][k] =
          analysis::covariance_estimates(setup, fit_of(pairs[k].a), fit_of(pairs[k].b));
      if (tests) {
        const analysis::PrintedCovariances printed = printed_covariances(run, whole_of(k), pairs[k].a, pairs[k].b, n);
        tests->add_to(batch, run.values[static_cast<std::size_t>(pairs[k].a)],
                      run.values[static_cast<std::size_t>(pairs[k].b)], fit_of(pairs[k].a), fit_of(pairs[k].b), ratio[k],
                      printed.tests, printed.total_weights);
      }
    }
    batch.run();
  });
  std::size_t k = 0;
  for (int a = 0; a + 1 < run.T; ++a) {
    std::cerr << format_text(std::string(run.tr(analysis::texts::trait_is)).c_str(), a + 1,
                             run.trait_names[static_cast<std::size_t>(a)].c_str())
              << std::flush;
    for (int b = a + 1; b < run.T; ++b, ++k) {
      if (constant[k] >= 0) {
        write_pair_not_analysed(run, a, b, constant[k]);
        continue;
      }
      const std::int64_t ra = static_cast<std::int64_t>(a) * (n + 1), rb = static_cast<std::int64_t>(b) * (n + 1);
      CovarianceSums sums = whole_of(k);
      sums.ratio = ratio[k];
      std::vector<analysis::PseudoSum> groups;
      for (int r = 1; r <= n; ++r) {
        const std::vector<std::vector<double>>& estimated = variances[static_cast<std::size_t>(r)];
        const std::vector<double> Va = stored_variances(read_or_fail(run, var, "MATRIX.VAR", ra + r, m + 1),
                                                        estimated[static_cast<std::size_t>(a)]);
        const std::vector<double> Vb = stored_variances(read_or_fail(run, var, "MATRIX.VAR", rb + r, m + 1),
                                                        estimated[static_cast<std::size_t>(b)]);
        const std::vector<double>& Cv = estimates[static_cast<std::size_t>(r)][k];
        jackknife_accumulate_cov(sums, l, Va, Cv, Vb, n - 1);
        accumulate_cov_groups(groups, run, estimates[0][k], Cv, n);
      }
      write_covariance_report(run, sums, a, b, n, groups);
    }
  }
  var.close();
  std::error_code ignored;
  std::filesystem::remove(raw_variance_name, ignored);
  analysis::forget_identity(raw_variance_name);
  for (const char* name : raw_former_setup_names) {
    std::filesystem::remove(name, ignored);
    analysis::forget_identity(name);
  }
}

void run_covariance_cell(DiallelRun& run) {
  const ComponentLayout& l = run.layout;
  const int m = l.m;
  ask_simulation_traits(run, texts::simulation_prompt_cov);
  analysis::load_trait_values(run);
  const int T = run.T;
  const int g = cell_sample_count(run);
  // The hand-over file is checked before any work file is made: a refused run leaves none behind.
  FloatRowFile var;
  if (!var.open("MATVQX.var", FloatRowFile::Mode::read)) fail_text(run.language, analysis::texts::cannot_open_var);
  const long long expected = 4LL * T * (g + 1) * (m + 1);
  if (var.size_in_bytes() != expected)
    fail_text(run.language, texts::handover_mismatch, "MATVQX.var", run.design_path.c_str(),
              static_cast<long long>(var.size_in_bytes()), expected);
  check_handover(run, "MATVQX.var", var, cell_variance_identity(run));
  FloatRowFile work, cov;
  open_handover(run, work, "MATRIX.DAT", FloatRowFile::Mode::create, nullptr, true);
  open_handover(run, cov, "MATRIX.COV", FloatRowFile::Mode::create);
  analysis::write_report_header(run, g - 1);

  const std::vector<Pair> pairs = trait_pairs(T);
  const std::int64_t P = static_cast<std::int64_t>(pairs.size());
  // Per pair: -1 analysed, else the trait without variation (placeholder records) that stops it.
  const std::vector<char> varies = traits_that_vary(run);
  std::vector<int> constant(pairs.size(), -1);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const Pair& pr = pairs[p];
    for (int t : {pr.b, pr.a})
      if (!varies[static_cast<std::size_t>(t)] || read_or_fail(run, var, "MATVQX.var", t, m + 1)[0] != record_analysed)
        constant[p] = t;
  }
  std::vector<char> analysed(pairs.size(), 0);
  for (std::size_t p = 0; p < pairs.size(); ++p) analysed[p] = constant[p] < 0;
  // The sums of every pair follow the runs in double (run 0, the whole data, first); the
  // covariance records go to "MATRIX.COV" as 4-byte floats.
  std::vector<CovarianceSums> sums(pairs.size(), make_covariance_sums(l));
  std::vector<std::vector<analysis::PseudoSum>> groups(pairs.size());
  std::vector<std::vector<double>> whole(pairs.size());  // the whole data's covariances
  // Every run's covariances of the pairs and variances of their traits, in double; the runs go
  // side by side, the records and the sums then follow them in run order.
  std::vector<std::vector<std::vector<double>>> estimates(static_cast<std::size_t>(g) + 1,
                                                          std::vector<std::vector<double>>(pairs.size()));
  std::vector<std::vector<std::vector<double>>> variances(static_cast<std::size_t>(g) + 1,
                                                          std::vector<std::vector<double>>(static_cast<std::size_t>(T)));
  // The whole data's sums of pair p, from the records of its traits' variances and the estimates
  // made here.
  auto whole_of = [&](std::size_t p) {
    const int a = pairs[p].a, b = pairs[p].b;
    return whole_sums(run, var, "MATVQX.var", a, b, variances[0][static_cast<std::size_t>(a)],
                      variances[0][static_cast<std::size_t>(b)], estimates[0][p], g);
  };
  std::vector<std::vector<std::optional<analysis::NullRatioTest>>> ratio(pairs.size());
  const CellRuns cells(run);
  cells.for_each(g, [&](int r, const MinqueSetup& setup) {
    std::optional<analysis::PairRatioTests> tests;
    if (r == 0) {
      run.confounding = diallel_confounding(l, setup);
      tests.emplace(setup, analysis::total_weights(covariance_model(l)));
    }
    std::vector<TraitFit> fits(static_cast<std::size_t>(T));
    std::vector<char> fitted(static_cast<std::size_t>(T), 0);
    auto fit_of = [&](int t) -> const TraitFit& {
      if (!fitted[static_cast<std::size_t>(t)]) {
        fits[static_cast<std::size_t>(t)] = setup.fit_trait(cells.trait(t));
        fitted[static_cast<std::size_t>(t)] = 1;
        variances[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)] =
            variance_estimates(fits[static_cast<std::size_t>(t)]);
      }
      return fits[static_cast<std::size_t>(t)];
    };
    // The tests of every pair side by side.
    analysis::RatioTestBatch batch;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (!analysed[p]) continue;
      const Pair& pr = pairs[p];
      estimates[static_cast<std::size_t>(r)][p] = analysis::covariance_estimates(setup, fit_of(pr.a), fit_of(pr.b));
      if (tests) {
        const analysis::PrintedCovariances printed = printed_covariances(run, whole_of(p), pr.a, pr.b, g);
        tests->add_to(batch, cells.trait(pr.a), cells.trait(pr.b), fit_of(pr.a), fit_of(pr.b), ratio[p], printed.tests,
                      printed.total_weights);
      }
    }
    batch.run();
  });
  for (int r = 0; r <= g; ++r) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const std::int64_t index = P * r + static_cast<std::int64_t>(p);
      if (!analysed[p]) {
        std::vector<float> placeholder(static_cast<std::size_t>(m) + 1, 0.0f);
        placeholder[0] = record_placeholder;
        analysis::write_record(cov, index, placeholder);
        continue;
      }
      const Pair& pr = pairs[p];
      const std::vector<double>& Cv = estimates[static_cast<std::size_t>(r)][p];
      analysis::write_record(cov, index, float_record(Cv));
      if (r == 0) {
        sums[p] = whole_of(p);
        whole[p] = Cv;
        sums[p].ratio = ratio[p];
        continue;
      }
      const std::vector<std::vector<double>>& estimated = variances[static_cast<std::size_t>(r)];
      const std::vector<double> Va =
          stored_variances(read_or_fail(run, var, "MATVQX.var", static_cast<std::int64_t>(T) * r + pr.a, m + 1),
                           estimated[static_cast<std::size_t>(pr.a)]);
      const std::vector<double> Vb =
          stored_variances(read_or_fail(run, var, "MATVQX.var", static_cast<std::int64_t>(T) * r + pr.b, m + 1),
                           estimated[static_cast<std::size_t>(pr.b)]);
      jackknife_accumulate_cov(sums[p], l, Va, Cv, Vb, g - 1);
      accumulate_cov_groups(groups[p], run, whole[p], Cv, g);
    }
    if (r > 0) variances[static_cast<std::size_t>(r)] = {};
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const Pair& pr = pairs[p];
    if (!analysed[p]) {
      write_pair_not_analysed(run, pr.a, pr.b, constant[p]);
      continue;
    }
    std::cerr << format_text(std::string(run.tr(analysis::texts::cor_pair)).c_str(), pr.a + 1, pr.b + 1) << std::flush;
    write_covariance_report(run, sums[p], pr.a, pr.b, g, groups[p]);
  }
  work.close();
  var.close();
  cov.close();
  for (const char* name : {"MATRIX.UQ3", "MATRIX.UQ4"}) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }
}

}  // namespace verdane::diallel
