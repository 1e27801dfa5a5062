/*
 * Turns a 1-based design into the 0-based column model, lists the records each jackknife run
 * leaves out, runs the set-ups in parallel and converts their solutions into reported estimates
 * and predictions. The removal lists put the whole data at run 0 with an empty list, and
 * for_each_run_setup relies on that order. Its body receives one set-up at a time, from which
 * estimate_with_rule and covariance_estimates build 1-based results. Most index arithmetic here is
 * the shift between the two numberings.
 */
#include "analyses/common/column_estimation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "mixedmodel/threads.h"

namespace verdane::analysis {

// Factors and covariance pairs are declared before any entry refers to them, and finish comes
// last, once all entries and fixed lists are in.
ColumnModel column_model(const SparseDesign& d, const CovariancePairTable& pairs) {
  ColumnModel model(d.N);
  for (int f = 1; f <= d.R(); ++f) model.add_factor(d.L[static_cast<std::size_t>(f)]);
  for (int k = 1; k <= pairs.K(); ++k) model.add_covariance(pairs.a(k) - 1, pairs.b(k) - 1);
  for (int f = 1; f <= d.R(); ++f)
    for (int k = d.first_col(f); k <= d.last_col(f); ++k)
      for (const DesignEntry& e : d.columns[static_cast<std::size_t>(k)])
        model.add_entry(f - 1, k - d.first_col(f), e.obs - 1, static_cast<double>(e.coef));
  for (int j = 1; j <= d.E(); ++j) {
    std::vector<int> records;
    for (int o : d.fixedObs[static_cast<std::size_t>(j)]) records.push_back(o - 1);
    model.add_fixed_list(records);
  }
  model.finish();
  return model;
}

// Marks the kept observations, then collects the unmarked ones, so the result is ascending and
// duplicates in kept do no harm. With N = 5 and kept[1..] = 1, 3, 4 the records removed are 1 and
// 4.
std::vector<int> removed_records(int N, const std::vector<int>& kept) {
  std::vector<char> keep(static_cast<std::size_t>(N), 0);
  for (std::size_t i = 1; i < kept.size(); ++i) keep[static_cast<std::size_t>(kept[i] - 1)] = 1;
  std::vector<int> removed;
  for (int r = 0; r < N; ++r)
    if (!keep[static_cast<std::size_t>(r)]) removed.push_back(r);
  return removed;
}

std::vector<double> trait_records(const std::vector<float>& values, int N) {
  std::vector<double> y(static_cast<std::size_t>(N));
  for (int o = 1; o <= N; ++o) y[static_cast<std::size_t>(o - 1)] = static_cast<double>(values[static_cast<std::size_t>(o)]);
  return y;
}

// All or nothing: one value that does not round to its float, or a wrong length, sends the whole
// trait back to the float values, so the two precisions are not mixed within a trait. A NaN
// compares unequal and also causes the fallback.
std::vector<double> exact_trait_records(const std::vector<float>& values, const std::vector<double>& exact, int N) {
  bool same = static_cast<int>(exact.size()) == N;
  for (int o = 1; same && o <= N; ++o)
    same = static_cast<float>(exact[static_cast<std::size_t>(o - 1)]) == values[static_cast<std::size_t>(o)];
  return same ? exact : trait_records(values, N);
}

// With J = 3 and g = 2, run 1 leaves out records 0, 1, 2 and run 2 leaves out 3, 4, 5.
std::vector<std::vector<int>> cell_group_runs(int J, int g) {
  std::vector<std::vector<int>> removed(static_cast<std::size_t>(g) + 1);
  for (int l = 1; l <= g; ++l)
    for (int r = (l - 1) * J; r < l * J; ++r) removed[static_cast<std::size_t>(l)].push_back(r);
  return removed;
}

std::vector<std::vector<int>> block_sample_runs(int N, const std::vector<BlockSample>& samples) {
  // Starts with one empty list, the whole data's run, so that sample s lands at run s + 1.
  std::vector<std::vector<int>> removed(1);
  for (const BlockSample& s : samples) removed.push_back(removed_records(N, s.sample.kept));
  return removed;
}

void for_each_run_setup(const CrossProducts& whole, const std::vector<double>& priors,
                        const std::vector<std::vector<int>>& removed,
                        const std::function<void(int r, MinqueSetup& setup)>& body) {
  const int runs = static_cast<int>(removed.size());
  // The samples of a large model hold nothing of order K x K: Z'Z by difference from the whole
  // data's, P a few columns at a time (only the whole data's tests need it), so that several run
  // side by side.
  const bool by_columns = samples_by_columns(whole.model());
  const double sample_bytes = by_columns ? sample_by_columns_bytes(whole, priors) : setup_bytes(whole.model());
  MinqueOptions sample_options;
  sample_options.column_products = !by_columns;
  // Counts only the samples, not run 0. It is atomic because the runs finish on different threads,
  // and exactly one of them sees it reach zero.
  std::atomic<int> samples_left{runs - 1};
  run_samples(runs, workers_for(sample_bytes, runs), [&](int r) {
    if (r == 0) {
      // Run 0 works on the caller's products with default options, so its column products are not
      // switched off as they are for the samples of a large model.
      MinqueSetup setup(whole, priors);
      body(0, setup);
      return;
    }
    {
      // A sample's set-up waits for its share of the work memory (the whole data's, which the tests
      // of the whole data wait on, takes none).
      const WorkMemory::Share share(work_memory(), sample_bytes);
      const std::vector<int>& records = removed[static_cast<std::size_t>(r)];
      const CrossProducts products = by_columns ? whole.without_by_difference(records) : whole.without(records);
      MinqueSetup setup(products, priors, sample_options);
      body(r, setup);
    }
    // The heap keeps what the samples of a large model freed; the whole data's run, which may go on
    // after the last of them, does not take all of it again: it goes back to the system then.
    if (--samples_left == 0 && by_columns) return_free_memory();
  });
}

// Copies the solution into 1-based arrays, then applies the rule's adjustments in order: the
// residual first, then the scaling of each factor's predictions, then the mean. fit must come from
// the same set-up, and y uses the whole data's record numbering.
ColumnRunEstimate estimate_with_rule(const MinqueSetup& setup, const TraitFit& fit, const std::vector<double>& y,
                                     const EstimationRule& rule, const SparseDesign& d, int removed_column) {
  const ColumnModel& model = setup.model();
  const int m = model.components(), R = d.R(), C = d.C();
  ColumnRunEstimate out;
  out.C = C;
  out.t.assign(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) out.t[static_cast<std::size_t>(i)] = fit.estimates[static_cast<std::size_t>(i - 1)];
  // Only an exact zero triggers this, not a small or negative residual. Estimates 3, 1 and 0 sum
  // to 4 and give a residual of 0.2.
  if (rule.zero_residual_rule && out.t[static_cast<std::size_t>(m)] == 0.0) {
    double sum = 0.0;
    for (int i = 1; i <= m; ++i) sum += out.t[static_cast<std::size_t>(i)];
    out.t[static_cast<std::size_t>(m)] = sum / 20.0;
  }
  out.p.assign(static_cast<std::size_t>(C + R) + 1 + 16, 0.0);
  for (int k = 1; k <= C; ++k) {
    // The fit numbers its columns as the whole data does, so columns from the removed one onwards
    // are read one place further on. With column 3 removed, k = 2 reads column 2 and k = 3 reads
    // column 4.
    const int whole = removed_column > 0 && k >= removed_column ? k + 1 : k;
    out.p[static_cast<std::size_t>(k)] = fit.predictions[static_cast<std::size_t>(whole - 1)];
  }
  for (int f = 1; f <= R; ++f) {
    const double theta = out.t[static_cast<std::size_t>(f)];
    double scale = 1.0;
    // AUP takes precedence over the LUP zeroing. For theta = 2, qf = 32 and L = 5 the factor is
    // sqrt(2 / 32 * 4) = 0.5; a negative theta counts as 0, and qf = 0 gives 0 instead of a
    // division by zero.
    if (rule.aup) {
      const double qf = fit.q[static_cast<std::size_t>(f - 1)];
      const int L = d.L[static_cast<std::size_t>(f)];
      scale = qf == 0.0 ? 0.0 : std::sqrt(std::max(0.0, theta) / qf * (L - 1));
    } else if (rule.lup_zeroes_nonpositive && theta <= 0.0) {
      scale = 0.0;
    }
    // Uses the column ranges of the run's own design, so it must follow the renumbering above.
    if (scale != 1.0)
      for (int k = d.first_col(f); k <= d.last_col(f); ++k) out.p[static_cast<std::size_t>(k)] *= scale;
  }
  if (rule.trait_mean) {
    double sum = 0.0;
    int count = 0;
    // Records left out of the sample still have a value in y and must be skipped; a sample without
    // records gets a mean of 0.
    for (int r = 0; r < model.records(); ++r)
      if (setup.products().kept(r)) {
        sum += y[static_cast<std::size_t>(r)];
        ++count;
      }
    out.p[static_cast<std::size_t>(C) + 1] = count > 0 ? sum / count : 0.0;
  }
  return out;
}

// Solves the same MINQUE equations as for a single trait, with right-hand sides built from both
// traits' fits, and shifts the result by one to leave element 0 at zero.
std::vector<double> covariance_estimates(const MinqueSetup& setup, const TraitFit& a, const TraitFit& b) {
  const std::vector<double> theta = setup.solve(setup.cross_rhs(a, b));
  std::vector<double> out(theta.size() + 1, 0.0);
  std::copy(theta.begin(), theta.end(), out.begin() + 1);
  return out;
}

std::vector<std::string> confounded_group_names(const MinqueSetup& setup, const std::vector<std::string>& names,
                                                const std::string& joiner) {
  std::vector<std::string> groups;
  for (const ConfoundedGroup& g : setup.confounded()) {
    std::string text;
    for (int c : g.components) {
      if (!text.empty()) text += joiner;
      // A component beyond the list of names appears as its 1-based number, so index 2 becomes
      // "3".
      text += c < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(c)] : std::to_string(c + 1);
    }
    groups.push_back(std::move(text));
  }
  return groups;
}

}  // namespace verdane::analysis
