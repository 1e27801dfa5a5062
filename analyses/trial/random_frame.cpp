/*
 * Starts the variance and covariance programs of a random trial, drives their whole-data and
 * jackknife runs, and prepares confounded components for the reports. start_random_trial checks
 * the files and fills a RandomTrialRun; for_each_trial_run then stores the confounded groups of
 * run 0 in it. The functions that take the trial and show, fold or list those groups need that
 * step first, since before it the list is empty. Groups number components from 0, while layouts,
 * records and labels use [1..m], so indices shift by one throughout. The handover functions tie
 * the file of run records to the design and traits it was computed from.
 */
#include "analyses/trial/random_frame.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "analyses/common/column_estimation.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/covariance_report.h"
#include "analyses/common/texts.h"
#include "analyses/trial/estimable.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::trial {

namespace {

using analysis::fail_text;

// Both tables are initialised by position, so their values must follow the declaration order of
// AnalysisProgram; two neighbouring flags could be swapped without a compiler error.
const analysis::AnalysisProgram varcomp_program{
    "trial_varcomp", analysis::AnalysisKind::variance, analysis::Sampling::cells, ".VRR", true, true, true, true, false,
    &texts::banner_var, &analysis::texts::jackknife_block, &analysis::texts::count_block_var,
    &analysis::texts::total_size, false, false, false};
const analysis::AnalysisProgram covcomp_program{
    "trial_covcomp", analysis::AnalysisKind::covariance, analysis::Sampling::cells, ".CRR", false, false, false, false,
    false, &texts::banner_cov, &analysis::texts::jackknife_cell_cov,
    &analysis::texts::count_block_cov, &analysis::texts::total_size, true, true, false};

// Lines 1 (data path, the whole line: a name may hold blanks), 3 (J) and 4 (LUP or AUP) of the
// parameter file.
analysis::RunParameters read_trial_parameters(const std::string& path, int language) {
  const analysis::ParameterLines lines(path, language);
  analysis::RunParameters params;
  params.path = path;
  params.data_path = lines.file(1, "data file");
  lines.number(2, "genotype random or fixed");
  params.jackknife_number = lines.number(3, "jackknife number");
  params.lup = lines.number(4, "prediction method");
  return params;
}

}  // namespace

// The run's layout: sizes, factor ranges, weights and labels of the component table.
analysis::ComponentLayout trial_layout(const RandomTrialDesign& d) {
  // Copies the design into the 1-based arrays of the shared reports; index 0 of each is a filler.
  // The layout has its own weights and label pointers, so show_confounded_as_sums can change them
  // while the design keeps the original names.
  analysis::ComponentLayout l;
  l.N = d.N, l.E = d.E, l.R = d.R, l.C = d.C, l.m = d.m, l.B = d.B, l.model_code = d.model_code;
  l.L = d.levels;
  l.colEnd = d.whole.colEnd;
  l.env_records.assign(1, 0);
  for (int e = 1; e <= d.E; ++e) l.env_records.push_back(d.whole.nE[static_cast<std::size_t>(e)]);
  l.c.assign(static_cast<std::size_t>(d.m) + 1, 0.0f);
  l.long_label.assign(static_cast<std::size_t>(d.m) + 1, nullptr);
  l.short_label.assign(static_cast<std::size_t>(d.m) + 1, std::string());
  for (int i = 1; i <= d.m; ++i) {
    const TrialComponent& c = d.components[static_cast<std::size_t>(i)];
    l.c[static_cast<std::size_t>(i)] = c.weight;
    l.long_label[static_cast<std::size_t>(i)] = c.label;
    l.short_label[static_cast<std::size_t>(i)] = c.short_name;
  }
  return l;
}


RandomTrialRun start_random_trial(TrialProgram program, int argc, char** argv) {
  RandomTrialRun trial;
  analysis::AnalysisRun& run = trial.run;
  run.program = program == TrialProgram::variance ? &varcomp_program : &covcomp_program;
  run.profile = &start_program(run.program->name, argc, argv);
  run.language = language_from_args(argc, argv);
  run.params = read_trial_parameters(fixed_path("c:\\model1.txt"), run.language);
  run.data_path = run.params.data_path;
  if (!readable(run.data_path)) fail_text(run.language, analysis::texts::cannot_open_data);
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  {
    // Every file the program reads beside its data or writes: the data file must be none of them.
    std::vector<std::string> own = {run.design_path, run.trait_path};
    // Both report extensions are listed, because the choice between them depends on E and the
    // design has not been read yet.
    for (const char* extension : program == TrialProgram::variance ? std::vector<const char*>{".VRR", ".VFR"}
                                                                   : std::vector<const char*>{".CRR", ".CFR"})
      own.push_back(sibling(run.data_path, extension));
    for (const char* name : {"MATRIX.UQ3", "MATRIX.UQ4", "MATVQX.var", "MATRIX.pre", "MATRIX.COV"})
      own.emplace_back(name);
    analysis::refuse_data_named_like(run.data_path, own, run.language);
  }
  if (!readable(run.design_path)) fail_text(run.language, analysis::texts::cannot_open_design);
  // Only the covariance program needs the trait file at the start; the variance program writes its
  // trait values itself further down.
  if (program == TrialProgram::covariance && !readable(run.trait_path))
    fail_text(run.language, analysis::texts::cannot_open_traits);

  trial.design = read_random_trial_design(run.design_path, run.language);
  const RandomTrialDesign& d = trial.design;
  const bool one_level = d.E == 1;
  if (program == TrialProgram::variance)
    run.report_path = sibling(run.data_path, one_level ? ".VRR" : ".VFR");
  else
    run.report_path = sibling(run.data_path, one_level ? ".CRR" : ".CFR");
  (program == TrialProgram::variance ? std::cerr : std::cout)
      << analysis::format_text(std::string(run.tr(analysis::texts::total_size)).c_str(), d.N, d.E, d.R) << std::flush;

  if (d.T == 0) fail_text(run.language, texts::no_traits, run.design_path.c_str());
  trial.J = run.params.jackknife_number;
  // Checked before the division below, which would otherwise divide by zero for J = 0.
  if (trial.J < 1) fail_text(run.language, analysis::texts::jackknife_number_bad, run.params.path.c_str(), trial.J);
  // Integer division drops the remainder: 50 observations with J = 8 give 6 groups. 10
  // observations with J = 6 give 1, which is refused, as a jackknife needs at least two.
  trial.n = d.N / trial.J;
  if (trial.n < 2) fail_text(run.language, texts::too_few_samples, run.data_path.c_str(), d.N, trial.J, trial.n);

  run.whole = d.whole;
  // Nothing is written before a design that leaves no degree of freedom beyond its fixed effects
  // is refused.
  refuse_nothing_estimable(degrees_beyond_fixed_fit(CrossProducts(analysis::column_model(run.whole))), nullptr,
                           run.data_path, d.N, run.language);
  run.layout = trial_layout(d);
  run.file.design_columns = d.D;
  run.file.traits = d.T;
  run.T = d.T;
  run.n = trial.n;
  run.check_records = false;
  // The variance program takes the traits from the data file and writes them out; the covariance
  // program loads the written values, so the variance program has to run first on the same data.
  if (program == TrialProgram::variance) {
    analysis::read_data_file(run, true);
    analysis::write_trait_values(run);
  } else {
    analysis::read_data_file(run, false);
    analysis::load_trait_values(run);
  }
  // The values in double: the digits of the data file that the 4-byte trait file cuts off would
  // otherwise decide estimates of traits far from zero (yields in kg/ha).
  const analysis::DataColumns data =
      analysis::read_data_columns(run.data_path, run.design_path, d.D, d.N, d.T, run.language, true);
  // A trait without a column in data.exact gets an empty vector here, so the index stays within
  // bounds.
  for (int t = 0; t < run.T; ++t)
    trial.values.push_back(analysis::exact_trait_records(
        run.traits[static_cast<std::size_t>(t)],
        static_cast<std::size_t>(t) < data.exact.size() ? data.exact[static_cast<std::size_t>(t)] : std::vector<double>{},
        d.N));
  // What the values resolve follows the digits of the data file (the values are held as read).
  // The full fixed fit: the fixed levels (environments, or the fixed varieties, treatments and their
  // combinations) together with the blocks.
  const std::vector<std::vector<int>> fixed = analysis::fixed_effect_columns(run.whole, run.layout.B == 1);
  for (std::size_t t = 0; t < trial.values.size(); ++t) {
    // The leading 0 is a filler that puts the first observation at index 1, the numbering used by
    // the design's observation lists.
    std::vector<double> values(1, 0.0);
    values.insert(values.end(), trial.values[t].begin(), trial.values[t].end());
    // The step of the data file's text where the values are its own, else of the values.
    const bool as_read = t < data.rounding.size() && data.rounding[t] > 0.0 && t < data.exact.size() &&
                         data.exact[t] == trial.values[t];
    // The rounding is held as a square, so its root is the step: 0.01 gives 0.1. It applies only
    // when the trait values equal the file's column exactly; otherwise the step is derived from
    // the values.
    const double step = as_read ? std::sqrt(data.rounding[t]) : analysis::printed_step(values);
    const analysis::FixedFitRules rules = analysis::rules_about_fixed_fit(values, fixed, step);
    run.varying.push_back(rules.varies ? 1 : 0);
    run.resolutions.push_back(rules.resolution);
  }
  // The trial layouts put the variety first: the fixed cells of a record (its fixed levels and
  // block) come from the design.
  run.fixed_cells.clear();
  std::cout << "\n\n" << std::flush;
  return trial;
}

// Takes a component number from 1 to m, the residual being m, and reflects the groups of the
// whole-data run only.
bool RandomTrialRun::is_confounded(int i) const {
  for (const ConfoundedGroup& g : confounded)
    for (int c : g.components)
      if (c + 1 == i) return true;
  return false;
}

// The cross products of the whole data are built once and shared by all runs. Run 0 is the whole
// data, the others are the jackknife runs. The body is called outside the lock, so it must guard
// whatever its calls share. It must also take the groups from its own setup: trial.confounded is
// filled only after the body has returned for run 0, and a jackknife run may have other groups.
void for_each_trial_run(RandomTrialRun& trial, const std::function<void(int r, const MinqueSetup& setup)>& body) {
  const analysis::AnalysisRun& run = trial.run;
  const ColumnModel model = analysis::column_model(run.whole);
  const CrossProducts whole(model);
  std::mutex progress;
  int done = 0;
  analysis::for_each_run_setup(whole, minque1_priors(model), analysis::cell_group_runs(trial.J, trial.n),
                               [&](int r, const MinqueSetup& setup) {
                                 body(r, setup);
                                 const std::lock_guard<std::mutex> lock(progress);
                                 // Run 0 delivers the groups and is not counted, so the progress
                                 // display counts up to n.
                                 if (r == 0) {
                                   trial.confounded = setup.confounded();
                                   return;
                                 }
                                 ++done;
                                 analysis::jackknife_progress(run.language, done, trial.n);
                               });
}

// Zeroes what has no meaning by itself. An estimate in t is cleared only if its group has no
// estimable sum, because the members of the other groups are still needed to form theirs.
// Predictors in p are cleared for both kinds of group. Columns count from 0 and p from 1: first
// column 3 with 2 levels clears p[4] and p[5]. The residual has no columns and is skipped, as is a
// null p.
void clear_confounded(const MinqueSetup& setup, std::vector<double>& t, std::vector<double>* p) {
  const ColumnModel& model = setup.model();
  for (const ConfoundedGroup& g : setup.confounded())
    for (int c : g.components) {
      if (!g.sum_estimable) t[static_cast<std::size_t>(c) + 1] = 0.0;
      if (p == nullptr || c >= model.factors()) continue;
      for (int k = model.first_column(c); k < model.first_column(c) + model.levels(c); ++k)
        (*p)[static_cast<std::size_t>(k) + 1] = 0.0;
    }
}

namespace {

// The multipliers [0..m] of the lines of show_confounded_as_sums.
void show_multipliers_as_sums(const std::vector<ConfoundedGroup>& groups, std::vector<float>& c) {
  // Leaves one active line per group, that of its first component. For a group {0, 2} with an
  // estimable sum, c[1] becomes 1 and c[3] becomes 0; without one, both are 0. Clearing has to
  // come before setting, since the first component is itself a member.
  for (const ConfoundedGroup& g : groups) {
    for (int i : g.components) c[static_cast<std::size_t>(i) + 1] = 0.0f;
    if (g.sum_estimable) c[static_cast<std::size_t>(g.components.front()) + 1] = 1.0f;
  }
}

}  // namespace

// Call after for_each_trial_run. The label of each estimable group's first component becomes
// "Sum(...)" over the members' labels, built for both languages at once.
void show_confounded_as_sums(RandomTrialRun& trial) {
  analysis::ComponentLayout& l = trial.run.layout;
  show_multipliers_as_sums(trial.confounded, l.c);
  for (const ConfoundedGroup& g : trial.confounded) {
    if (!g.sum_estimable) continue;
    std::string en = "Sum(", zh = "Sum(";
    for (std::size_t k = 0; k < g.components.size(); ++k) {
      const int i = g.components[k] + 1;
      if (k > 0) en += "+", zh += "+";
      en += l.label(i, 0);
      zh += l.label(i, 1);
    }
    trial.made_texts.push_back(en + ")");
    trial.made_texts.push_back(zh + ")");
    trial.made_labels.push_back(Text::joined(trial.made_texts[trial.made_texts.size() - 2], trial.made_texts.back()));
    // The layout keeps a pointer to this element, so made_labels must not move its elements when
    // later groups are added, and it must live as long as the layout is used.
    l.long_label[static_cast<std::size_t>(g.components.front()) + 1] = &trial.made_labels.back();
  }
}

// Puts the group's sum on its first component and leaves the other members unchanged; their lines
// are switched off by the multipliers. A group {0, 2} with record[1] = 2 and record[3] = 0.5 gives
// record[1] = 2.5. Fold a record only once, as a second call would add the 0.5 again and give 3.
void fold_confounded(const RandomTrialRun& trial, std::vector<float>& record) {
  for (const ConfoundedGroup& g : trial.confounded) {
    if (!g.sum_estimable) continue;
    double sum = 0.0;
    for (int c : g.components) sum += record[static_cast<std::size_t>(c) + 1];
    record[static_cast<std::size_t>(g.components.front()) + 1] = static_cast<float>(sum);
  }
}

// Takes the records of traits a and b by value and works on a copy of the layout, so folding and
// changed multipliers do not reach the caller. All three records are folded alike, which keeps
// variances and covariance on the same sums.
analysis::PrintedCovariances printed_pair_lines(const RandomTrialRun& trial, std::vector<float> Va,
                                               std::vector<float> Cv, std::vector<float> Vb, int a, int b) {
  analysis::ComponentLayout shown = trial.run.layout;
  show_multipliers_as_sums(trial.confounded, shown.c);
  for (std::vector<float>* record : {&Va, &Cv, &Vb}) fold_confounded(trial, *record);
  analysis::CovarianceSums whole = analysis::make_covariance_sums(shown);
  analysis::rescale_cov_estimates(whole, shown, Va, Cv, Vb, trial.n);
  analysis::PrintedCovariances printed =
      analysis::printed_covariances(whole, analysis::covariance_model(shown), analysis::clipped_residual_rules, trial.n,
                                    analysis::trait_resolution(trial.run, a), analysis::trait_resolution(trial.run, b));
  // A sum's line adds each of its group's components to the totals (the covariance components of
  // a trial are all between factors of their own: weight 1).
  for (const ConfoundedGroup& g : trial.confounded)
    for (int i : g.components)
      printed.total_weights[static_cast<std::size_t>(i) + 1] =
          printed.total_weights[static_cast<std::size_t>(g.components.front()) + 1];
  return printed;
}

// The labels come from the design, not the layout, so the members keep their own names even after
// show_confounded_as_sums has relabelled the first one. The report must be open by then.
void write_confounded_groups(RandomTrialRun& trial, const std::vector<double>* estimates) {
  analysis::AnalysisRun& run = trial.run;
  run.report->write(confounded_section(
      trial.confounded,
      [&](int i) { return std::string(run.tr(*trial.design.components[static_cast<std::size_t>(i)].label)); },
      estimates, run.language));
}

// Converts the groups to 1-based numbers, with flags over [0..m]. Without groups the flag vector
// stays empty instead of holding m + 1 zeros, so a caller must check before indexing.
analysis::Confounding trial_confounding(const RandomTrialRun& trial) {
  analysis::Confounding c;
  if (trial.confounded.empty()) return c;
  c.confounded.assign(static_cast<std::size_t>(trial.design.m) + 1, 0);
  for (const ConfoundedGroup& g : trial.confounded) {
    std::vector<int> group;
    for (int i : g.components) {
      group.push_back(i + 1);
      c.confounded[static_cast<std::size_t>(i) + 1] = 1;
    }
    c.groups.push_back(std::move(group));
    c.group_sum_estimable.push_back(g.sum_estimable ? 1 : 0);
  }
  return c;
}

std::vector<std::string> component_labels(const RandomTrialRun& trial) {
  std::vector<std::string> labels(static_cast<std::size_t>(trial.design.m) + 1);
  for (int i = 1; i <= trial.design.m; ++i)
    labels[static_cast<std::size_t>(i)] = trial.run.tr(*trial.design.components[static_cast<std::size_t>(i)].label);
  return labels;
}

// Gives one vector per group in the same order, which TrialPairTests relies on. For m = 4 the
// group {0, 2} gives 0, 1, 0, 1, 0. Groups without an estimable sum get a vector too; the caller
// has to sort them out.
std::vector<std::vector<double>> group_sum_weights(const std::vector<ConfoundedGroup>& groups, int m) {
  std::vector<std::vector<double>> sums;
  for (const ConfoundedGroup& g : groups) {
    std::vector<double> w(static_cast<std::size_t>(m) + 1, 0.0);
    for (int c : g.components) w[static_cast<std::size_t>(c) + 1] = 1.0;
    sums.push_back(std::move(w));
  }
  return sums;
}

namespace {

// The totals' weights as the report gives them: a group with an estimable sum counts once with
// each of its components, a group without one not at all.
std::vector<double> reported_total_weights(const MinqueSetup& setup, const analysis::ComponentLayout& layout) {
  // Members' weights are overwritten, so for them it makes no difference whether the layout
  // already shows sums.
  std::vector<double> weights = analysis::total_weights(analysis::covariance_model(layout));
  for (const ConfoundedGroup& g : setup.confounded())
    for (int c : g.components) weights[static_cast<std::size_t>(c) + 1] = g.sum_estimable ? 1.0 : 0.0;
  return weights;
}

}  // namespace

// The base class first sets up the tests with the reported total weights; then the test of each
// group's first component is replaced by one of the group's sum. The sum vectors carry a filler at
// index 0, which is cut off to leave m weights. A group without an estimable sum passes an empty
// list.
TrialPairTests::TrialPairTests(const MinqueSetup& setup, const analysis::ComponentLayout& layout)
    : analysis::PairRatioTests(setup, reported_total_weights(setup, layout)) {
  const std::vector<ConfoundedGroup>& groups = setup.confounded();
  const std::vector<std::vector<double>> sums = group_sum_weights(groups, layout.m);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    std::vector<double> weights;
    if (groups[k].sum_estimable) weights.assign(sums[k].begin() + 1, sums[k].end());
    replace(groups[k].components.front() + 1, weights);
  }
}

int handover_width(const RandomTrialRun& trial) { return trial.design.m + 1; }

// The fingerprint lies behind the records: n + 1 runs, T traits each, m + 1 floats of 4 bytes.
// With n = 10, T = 3 and m = 7 that is 11 * 3 * 8 * 4 = 1056 bytes. The cast makes the product
// 64-bit.
std::int64_t handover_fingerprint_offset(const RandomTrialRun& trial) {
  return static_cast<std::int64_t>(trial.n + 1) * trial.design.T * handover_width(trial) * 4;
}

std::vector<float> handover_fingerprint(const RandomTrialRun& trial) {
  const RandomTrialDesign& d = trial.design;
  // A 20-bit check sum of the design's lists and the trait values' bits, exact in a float.
  std::uint32_t h = 2166136261u;
  // Each step depends on the state before it, so the order of the lists counts as well as their
  // content. Unsigned arithmetic wraps by definition, which makes the sum reproducible.
  auto mix = [&h](std::uint32_t v) { h = (h ^ v) * 16777619u; };
  for (int e = 1; e <= d.E; ++e)
    for (int o : d.whole.fixedObs[static_cast<std::size_t>(e)]) mix(static_cast<std::uint32_t>(o));
  // Adding the column number makes the same observation count differently in different columns.
  for (int c = 1; c <= d.C; ++c)
    for (const DesignEntry& entry : d.whole.columns[static_cast<std::size_t>(c)]) mix(static_cast<std::uint32_t>(entry.obs + c));
  for (const std::vector<float>& y : trial.run.traits)
    for (std::size_t i = 1; i < y.size(); ++i) {
      // The bits of the 4-byte trait values are mixed, so even a change in the last digit of a
      // float enters the sum.
      std::uint32_t bits = 0;
      std::memcpy(&bits, &y[i], sizeof bits);
      mix(bits);
    }
  return {7391.0f, static_cast<float>(d.N), static_cast<float>(d.E), static_cast<float>(d.C),
          static_cast<float>(d.m), static_cast<float>(trial.J), static_cast<float>(d.T), static_cast<float>(h & 0xFFFFFu)};
}

// Stops the program unless the file belongs to this design, J and traits. The size must match
// exactly and is tested first, so the read at the offset stays inside the file. The values
// themselves are checked only once the fingerprint agrees. A change to the record layout must be
// made in handover_width and the offset together with whatever writes the file.
void check_handover(const RandomTrialRun& trial, FloatRowFile& file) {
  const std::vector<float> expected = handover_fingerprint(trial);
  const std::int64_t offset = handover_fingerprint_offset(trial);
  if (file.size_in_bytes() != offset + static_cast<std::int64_t>(expected.size()) * 4)
    fail_text(trial.run.language, texts::handover_stale);
  std::vector<float> found(expected.size());
  file.read_at(offset, found.data(), found.size());
  if (found != expected) fail_text(trial.run.language, texts::handover_stale);
  analysis::check_handover_values(trial.run.language, "MATVQX.var", file);
}

}  // namespace verdane::trial
