#include "analyses/conditional/contribution.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "analyses/common/confounding.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/common/records.h"
#include "analyses/common/samples.h"
#include "analyses/significance/contribution_ratio.h"
#include "analyses/conditional/frame.h"
#include "analyses/conditional/texts.h"
#include "analyses/common/data_files.h"
#include "analyses/common/run.h"
#include "analyses/diallel/frame.h"
#include "analyses/common/texts.h"
#include "analyses/common/variance_sums.h"
#include "analyses/diallel/variance.h"
#include "analyses/seed/frame.h"
#include "analyses/common/column_estimation.h"
#include "mixedmodel/column_space.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/lines.h"

namespace verdane::conditional {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;
using analysis::fail_text;

namespace {

// name, family, clips residual, asks contrasts, estimate blocks, line without S.E., total without
// S.E., predictor heading, record file opened
const ContributionProgram programs[] = {
    {"contrib_diallel", ContributionFamily::diallel, true, false, false,
     &texts::contribution_na, &texts::contribution_total_na, &texts::contributed_effect, nullptr},
    {"contrib_seed", ContributionFamily::seed, false, true, true,
     &texts::contribution_no, &texts::contribution_total_no, &texts::contributed_effect_seed,
     &texts::scratch_opened},
};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

double value_at(const std::vector<double>& v, int i) { return i >= 0 && i < static_cast<int>(v.size()) ? v[at(i)] : 0.0; }

// The values of trait i as read from the data file in double (empty: not read).
template <class Run>
const std::vector<double>& value_at_trait(const Run& run, int i) {
  static const std::vector<double> none;
  return i < static_cast<int>(run.values.size()) ? run.values[at(i)] : none;
}

// A record of the run files: the values as 4-byte floats.
std::vector<float> float_values(const std::vector<double>& values) { return {values.begin(), values.end()}; }

}  // namespace

const ContributionProgram& contribution_program(std::string_view name) {
  for (const ContributionProgram& p : programs)
    if (p.name == name) return p;
  fail("unknown contribution program " + std::string(name));
}

void spread_contrast_weights(ContributionModel& md, const std::vector<float>& typed) {
  const int R = md.R;
  md.w.assign(at(R) + 1, {});
  md.cnt.assign(at(R) + 1, 0.0f);
  for (int f = 1; f <= R; ++f) md.w[at(f)].assign(at(md.levels(f)) + 1, 0.0f);
  int positive = 0, negative = 0;
  for (float v : typed) {
    positive += v > 0.0f;
    negative += v < 0.0f;
  }
  if (positive + negative == 0 || R < 1) return;
  const int L1 = md.levels(1);
  for (int l = 1; l <= L1 && l <= static_cast<int>(typed.size()); ++l) {
    const float v = typed[at(l - 1)];
    md.w[1][at(l)] = v > 0.0f ? static_cast<float>(negative) : (v < 0.0f ? -static_cast<float>(positive) : 0.0f);
  }
  for (int f = 3; f <= R; ++f) {
    if (md.levels(f) == L1)
      md.w[at(f)] = md.w[1];
    else if (md.levels(f) < L1)
      std::fill(md.w[at(f)].begin() + 1, md.w[at(f)].end(), 1.0f);
  }
  if (R >= 2) {
    for (int l = 1; l <= md.levels(2) && l <= static_cast<int>(md.crosses.size()); ++l) {
      const auto [female, male] = md.crosses[at(l - 1)];
      md.w[2][at(l)] = female == male ? -1.0f : 0.0f;
    }
    const int K = md.E > 1 ? R / 2 + 1 : R;
    for (int f = 4; f <= K; ++f)
      if (md.levels(f) == md.levels(2)) md.w[at(f)] = md.w[2];
  }
  if (md.E > 1) {
    for (int f = R / 2 + 1; f <= R; ++f) {
      if (md.levels(f) != md.levels(md.largest)) continue;
      for (int l = 1; l <= md.levels(f); ++l) {
        float weight = 0.0f;
        if (l <= static_cast<int>(md.ge_entries.size())) {
          const auto& e = md.ge_entries[at(l - 1)];
          if (e[0] == e[1] && e[0] >= 1 && e[0] <= L1) weight = md.w[1][at(e[0])];
        }
        md.w[at(f)][at(l)] = weight;
      }
    }
  }
  for (int f = 1; f <= R; ++f)
    md.cnt[at(f)] = static_cast<float>(
        std::count_if(md.w[at(f)].begin() + 1, md.w[at(f)].end(), [](float v) { return v != 0.0f; }));
}

double shown_component(const ContributionProgram& program, const ContributionModel& md, int j, double value) {
  return value < 0.0 && (j <= md.R || program.clips_residual) ? 0.0 : value;
}

// How every component's line [0..m] of the conditional trait enters the heritabilities' sums.
std::vector<analysis::PrintedLine> contribution_lines(const ContributionProgram& program, const ContributionModel& md,
                                                      const ContributionReferences& refs, int n, double resolution) {
  std::vector<analysis::PrintedLine> lines(at(md.m) + 1, analysis::PrintedLine::zero);
  for (int j = 1; j <= md.m; ++j) {
    if (md.c[at(j)] == 0.0f) continue;
    const double x = refs.A[at(j)] / n;
    if (analysis::below_resolution(x, resolution)) continue;
    lines[at(j)] = analysis::printed_line(shown_component(program, md, j, x), x, resolution);
  }
  return lines;
}

ContributionReferences rescale_contribution_estimates(const ContributionModel& md, const std::vector<double>& t,
                                                      const std::vector<double>& p, const std::vector<double>& t1,
                                                      const std::vector<double>& u1, int n) {
  ContributionReferences refs;
  const int m = md.m;
  refs.A.assign(at(m) + 1, 0.0);
  refs.B.assign(at(m) + 1, 0.0);
  for (int j = 1; j <= m; ++j) {
    refs.A[at(j)] = static_cast<double>(n) * md.c[at(j)] * t[at(j)];
    refs.B[at(j)] = static_cast<double>(n) * md.c[at(j)] * t1[at(j)];
  }
  refs.Rf.assign(at(md.R) + 1, {});
  for (int f = 1; f <= md.R; ++f) {
    std::vector<double>& row = refs.Rf[at(f)];
    row.assign(at(md.levels(f)) + 1, 0.0);
    for (int l = 1; l <= md.levels(f); ++l) {
      const int k = md.col(f, l);
      row[at(l)] = static_cast<double>(n) * (value_at(u1, k) - value_at(p, k));
    }
    row[0] = static_cast<double>(n) * value_at(p, md.C + f);
  }
  return refs;
}

ContributionSums make_contribution_sums(const ContributionModel& md) {
  ContributionSums s;
  const std::size_t m = at(md.m);
  s.S.assign(m + 1, PseudoSum{});
  s.contribution.assign(m + 1, CountedSum{});
  s.ratio.assign(m + 1, CountedSum{});
  s.ES.assign(at(md.R) + 1, {});
  for (int f = 1; f <= md.R; ++f) s.ES[at(f)].assign(at(md.levels(f)) + 1, PseudoSum{});
  return s;
}

void jackknife_accumulate_contribution(ContributionSums& s, const ContributionModel& md,
                                       const ContributionReferences& refs, const std::vector<double>& t,
                                       const std::vector<double>& p, const std::vector<double>& t1,
                                       const std::vector<double>& u1, int n) {
  const int m = md.m;
  const double b = n - 1;
  // Component pseudo-values d (the conditional trait's), taken as they are in every sum.
  std::vector<double> d(at(m) + 1, 0.0);
  for (int j = 1; j <= m; ++j) {
    d[at(j)] = refs.A[at(j)] - b * md.c[at(j)] * t[at(j)];
    s.S[at(j)].add(d[at(j)]);
  }
  s.components.add(std::move(d));
  // The whole data's and the sample's own components (the proportions and heritabilities wait
  // for the lines the report prints: write_component_tables).
  auto whole = [&](int j) { return j >= 1 && j <= m ? refs.A[at(j)] / n : 0.0; };
  auto own = [&](int j) { return j >= 1 && j <= m ? md.c[at(j)] * t[at(j)] : 0.0; };
  // Contributions: the conditional component over the unconditional one, 1 - d/h and d/h. The
  // totals wait for the lines that the report prints (contribution_total).
  ContributionSample parts{std::vector<double>(at(m) + 1, 0.0), std::vector<double>(at(m) + 1, 0.0)};
  for (int j = 1; j <= m; ++j) {
    if (md.c[at(j)] == 0.0f) continue;
    const analysis::RatioParts w{whole(j), refs.B[at(j)] / n}, sample{own(j), md.c[at(j)] * t1[at(j)]};
    parts.conditional[at(j)] = sample.numerator;
    parts.unconditional[at(j)] = sample.denominator;
    const double r = analysis::ratio_pseudo_value(w, sample, n);
    s.ratio[at(j)].add(r);
    s.contribution[at(j)].add(1.0 - r);
  }
  s.samples.push_back(std::move(parts));
  // Contributed predictors: pseudo-values of (unconditional - conditional) prediction, and the
  // standardised contrast of them.
  for (int f = 1; f <= md.G; ++f) {
    double L = 0.0;
    for (int l = 1; l <= md.levels(f); ++l) {
      const int k = md.col(f, l);
      const double e = refs.Rf[at(f)][at(l)] - b * (value_at(u1, k) - value_at(p, k));
      s.ES[at(f)][at(l)].add(e);
      L += e * md.w[at(f)][at(l)];
    }
    const double a = t[at(f)] * md.cnt[at(f)];
    s.ES[at(f)][0].add(a > 0.0 ? L / std::sqrt(a) : 0.0);
  }
}

namespace {

// ---- The run, the same for both families.

void write_header(diallel::DiallelRun& run, int df) { analysis::write_report_header(run, df); }
void write_header(seed::SeedRun& run, int df) { seed::write_seed_header(run, df); }
int finish(diallel::DiallelRun& run) { return analysis::finish_run(run); }
int finish(seed::SeedRun& run) { return seed::finish_seed_run(run); }

template <class Run, class... Args>
void say(const Run& run, const Text& text, Args... args) {
  if constexpr (sizeof...(Args) == 0)
    std::cerr << run.tr(text);
  else
    std::cerr << format_text(std::string(run.tr(text)).c_str(), args...);
  std::cerr << std::flush;
}

// One tested line: `tested` with args..., S.E. and |p|, or `plain` with args...; then the mark.
template <class Run, class... Args>
void test_line(Run& run, const Text& tested, const Text& plain, const TTest& test, Args... args) {
  if (test.testable)
    run.out(std::string(run.tr(tested)).c_str(), args..., test.se, std::fabs(test.p));
  else
    run.out(std::string(run.tr(plain)).c_str(), args...);
  run.line_mark(test);
}

// A counted item's test: the estimate over the plain jackknife S.E. of its pseudo-values;
// need_positive: an estimate that is not positive is not tested.
TTest counted_test(double x, const CountedSum& s, bool need_positive) {
  if (need_positive && !(x > 0.0)) return TTest{};
  return analysis::t_test(x, s.variance(), s.count - 1, Tail::one);
}

// The coefficients of the varieties, one per level of factor 1, typed at the console.
template <class Run>
void ask_contrasts(Run& run, ContributionModel& md) {
  if (run.language == 1) std::cerr << texts::contrast_setting.zh;
  std::cerr << texts::contrast_setting.en << std::flush;
  run.out_text(texts::contrast_announcement);
  say(run, texts::contrast_instructions);
  std::vector<float> typed;
  for (int i = 1; i <= md.levels(1); ++i) {
    std::string prompt;
    if (run.language == 1) prompt = format_text(std::string(texts::variety_prompt.zh).c_str(), i);
    prompt += format_text(std::string(texts::variety_prompt.en).c_str(), i);
    const double v = ask_double(prompt, stderr);
    if (!std::isfinite(v) || std::fabs(v) > 1e30) fail_text(run.language, texts::contrast_not_number, i);
    typed.push_back(static_cast<float>(v));
  }
  for (int i = 1; i <= static_cast<int>(typed.size()); ++i) {
    if (typed[at(i - 1)] > 0.0f) run.out(" +<%d> ", i);
    if (typed[at(i - 1)] < 0.0f) run.out(" -<%d> ", i);
  }
  run.out("\n\n");
  spread_contrast_weights(md, typed);
  run.out("\n\n");
}

// One run's estimates t[0..m] and predictions p[0..C+R] of a trait (t[0] and p[0] are 0).
struct RunValues {
  std::vector<double> t, p;
};

// Estimation and prediction of y[0..N-1] on the run's set-up, then the standardised contrast of
// every factor after its columns: p[C+f] = sum_l w_l p_l / sqrt(cnt_f t_f). The columns keep
// their whole-data places in every sample.
RunValues estimate_and_predict_contribution(const MinqueSetup& setup, const std::vector<double>& y,
                                            const ContributionModel& md, const SparseDesign& whole, bool aup) {
  analysis::EstimationRule rule;
  rule.zero_residual_rule = true;
  rule.lup_zeroes_nonpositive = true;
  rule.aup = aup;
  const analysis::ColumnRunEstimate e = analysis::estimate_with_rule(setup, setup.fit_trait(y), y, rule, whole, 0);
  RunValues out;
  out.t = e.t;
  out.p.assign(e.p.begin(), e.p.begin() + md.C + md.R + 1);
  for (int f = 1; f <= md.R; ++f) {
    double L = 0.0;
    for (int l = 1; l <= md.levels(f); ++l) L += static_cast<double>(md.w[at(f)][at(l)]) * out.p[at(md.col(f, l))];
    const double a = static_cast<double>(md.cnt[at(f)]) * out.t[at(f)];
    out.p[at(md.C + f)] = a > 0.0 ? L / std::sqrt(a) : 0.0;
  }
  return out;
}

template <class Run>
void open_record_file(Run& run, FloatRowFile& file, const ContributionProgram& program, const char* name) {
  analysis::forget_identity(name);
  if (!file.open(name, FloatRowFile::Mode::create)) {
    if (program.family == ContributionFamily::diallel)
      fail(std::string(run.tr(texts::cannot_open_matrix)) + " (" + name + ")");
    fail_text(run.language, texts::scratch_open_failed, name);
  }
  track_partial_output(name);
  if (program.scratch_opened) say(run, *program.scratch_opened);
}

template <class Run>
void write_estimates(Run& run, const Text& heading, const std::vector<double>& t) {
  run.out_text(heading);
  for (std::size_t j = 1; j < t.size(); ++j) run.out("%g, ", t[j]);
  run.out("\n");
}

// The two contribution sections of a conditional trait. A contribution line shows the estimate
// with the plain jackknife S.E. of its pseudo-values; its p-value is that of `null` (whether t
// contributes at all, contribution_ratio.h), printed "not testable" without one. An other
// contribution line keeps the jackknife t of its pseudo-values.
template <class Run>
void contribution_line(Run& run, const ContributionProgram& program, int index, const std::string& label,
                       bool defined, double x, const CountedSum& s, bool total, const ContributionNullTest* null) {
  TTest test;
  const bool known = defined && s.count >= 2 && std::isfinite(x);
  if (known) {
    // A line and the total alike: the estimate over the plain jackknife S.E. of its pseudo-values.
    test = analysis::jackknife_test(x, s.sum, s.count, Tail::one);
    // Pseudo-values that all agree (the contribution of an exact function of the trait) leave no
    // S.E.: the estimate stands, without a test and without a mark.
    if (!(test.se > 0.0) || !std::isfinite(test.se)) test = TTest{};
  }
  if (!known) {
    if (total)
      run.out(std::string(run.tr(*program.total_not_available)).c_str(), index);
    else
      run.out(std::string(run.tr(*program.not_available)).c_str(), index, label.c_str());
    return;
  }
  if (null != nullptr) {
    // A line carrying its component's null test keeps that test where it is shown 0 (a component
    // estimated negative), as the component's own line does: the S.E. of its pseudo-values.
    const double variance = analysis::jackknife_variance(s.sum.sum, s.sum.sumsq, s.count);
    const double se = std::isfinite(variance) && variance > 0.0 && !analysis::spread_at_rounding(std::sqrt(variance), x)
                          ? std::sqrt(variance)
                          : 0.0;
    test = TTest{};
    test.se = se;
    if (null->testable && se > 0.0) {
      test.testable = true;
      test.p = null->p;
    } else if (se > 0.0) {
      // The S.E. without a p-value: the contribution cannot be tested (no values of t).
      if (total)
        run.out(std::string(run.tr(texts::contribution_total_se_only)).c_str(), index, x, se);
      else
        run.out(std::string(run.tr(texts::contribution_line_se_only)).c_str(), index, label.c_str(), x, se);
      run.line_mark(TTest{});
      return;
    }
  }
  if (total)
    test_line(run, analysis::texts::pheno_line, analysis::texts::pheno_line_untestable, test, index, x);
  else
    test_line(run, texts::contribution_line, texts::contribution_line_untested, test, index, label.c_str(), x);
}

// A contribution is defined where the unconditional trait has a component above its resolution
// (n-fold values B, resolution of the unconditional trait `base`).
bool contribution_defined(double B, int n, double base) { return B > 0.0 && !analysis::below_resolution(B / n, base); }

// The total line of the contribution sections, the sum of the lines they print: V(f) adds up the
// unconditional components of the lines with a value (a multiplier and a contribution defined),
// V(f|t) the conditional components printed of those lines (a line whose component is printed as 0
// adds nothing). The ratio's pseudo-values take every sample's own sums of the same components
// (analysis::ratio_pseudo_value), so that a total of one line is that line.
struct ContributionTotal {
  int lines = 0;  // the lines it adds up
  double ratio = 0.0;
  CountedSum contribution, other;  // pseudo-values of 1 - d/h and d/h
};

ContributionTotal contribution_total(const ContributionModel& md, const ContributionSums& sums,
                                     const ContributionReferences& refs, int n, const std::vector<double>& shown,
                                     double base) {
  ContributionTotal total;
  std::vector<char> in_numerator(at(md.m) + 1, 0), in_denominator(at(md.m) + 1, 0);
  analysis::RatioParts whole;
  double B = 0.0;
  for (int j = 1; j <= md.m; ++j) {
    if (md.c[at(j)] == 0.0f || !contribution_defined(refs.B[at(j)], n, base)) continue;
    ++total.lines;
    in_denominator[at(j)] = 1;
    whole.denominator += refs.B[at(j)] / n;
    B += refs.B[at(j)];
    if (shown[at(j)] == 0.0) continue;
    in_numerator[at(j)] = 1;
    whole.numerator += shown[at(j)];
  }
  if (total.lines == 0) return total;
  // As a line's: the printed numerator times n over the n-fold denominator.
  total.ratio = whole.numerator * n / B;
  for (const ContributionSample& sample : sums.samples) {
    analysis::RatioParts own;
    for (int j = 1; j <= md.m; ++j) {
      if (in_numerator[at(j)]) own.numerator += sample.conditional[at(j)];
      if (in_denominator[at(j)]) own.denominator += sample.unconditional[at(j)];
    }
    const double r = analysis::ratio_pseudo_value(whole, own, n);
    total.other.add(r);
    total.contribution.add(1.0 - r);
  }
  return total;
}

template <class Run>
void write_contributions(Run& run, const ContributionProgram& program, const ContributionModel& md,
                         const ContributionSums& sums, const ContributionReferences& refs, int n,
                         const std::vector<double>& shown, double base, const ContributionNullTests& null,
                         const std::vector<std::optional<analysis::NullRatioTest>>& ratios) {
  const int m = md.m;
  // The test that line j of section `other` prints beside its S.E. (none: the jackknife t).
  auto line_null = [&](int other, int j) -> std::optional<ContributionNullTest> {
    // The residual's contribution keeps the jackknife t: its covariance test runs above its level
    // where f and t have structure the model misses (contribution_ratio.h).
    if (other == 0) {
      if (j == m) return std::nullopt;
      return j - 1 < static_cast<int>(null.line.size()) ? null.line[at(j - 1)] : ContributionNullTest{};
    }
    // An other contribution of a random factor: the variance-ratio test of V(f|t) = 0.
    if (j > md.R) return std::nullopt;
    ContributionNullTest conditional_zero;
    if (j < static_cast<int>(ratios.size()) && ratios[at(j)] && ratios[at(j)]->testable) {
      conditional_zero.testable = true;
      conditional_zero.p = ratios[at(j)]->p;
    }
    return conditional_zero;
  };
  const ContributionTotal total = contribution_total(md, sums, refs, n, shown, base);
  for (int other = 0; other <= 1; ++other) {
    run.out_text(other == 0 ? texts::contribution_header : texts::other_contribution_header);
    for (int j = 1; j <= m; ++j) {
      if (md.c[at(j)] == 0.0f) continue;
      const bool defined = contribution_defined(refs.B[at(j)], n, base);
      const double ratio = defined ? shown[at(j)] * n / refs.B[at(j)] : 0.0;
      const std::optional<ContributionNullTest> test = line_null(other, j);
      contribution_line(run, program, j, md.label[at(j)], defined, other == 0 ? 1.0 - ratio : ratio,
                        other == 0 ? sums.contribution[at(j)] : sums.ratio[at(j)], false, test ? &*test : nullptr);
    }
    run.out("\n");
    // The total's test is the one its section's header names: the Bonferroni test of the genetic
    // lines, or the jackknife t of its pseudo-values. A total of one line has that line's estimate
    // and S.E., and its p-value where the line carries the same test.
    contribution_line(run, program, m + 1, "", total.lines > 0, other == 0 ? 1.0 - total.ratio : total.ratio,
                      other == 0 ? total.contribution : total.other, true, other == 0 ? &null.total : nullptr);
  }
}

// Components, Var(Pheno.), proportions and heritabilities; returns the printed components.
template <class Run>
std::vector<double> write_component_tables(Run& run, const ContributionProgram& program, const ContributionModel& md,
                                           const ContributionSums& s, const ContributionReferences& refs, int n,
                                           double resolution,
                                           const std::vector<std::optional<analysis::NullRatioTest>>& ratios,
                                           const std::vector<std::optional<analysis::NullRatioTest>>& sum_ratios) {
  namespace dt = analysis::texts;
  const int m = md.m;
  std::vector<double> e(at(m) + 1, 0.0);
  std::vector<TTest> tests(at(m) + 1);
  double sum_e = 0.0;
  // The components that Vp adds up: those printed, each with its pseudo-values as they are.
  std::vector<double> in_vp(at(m) + 1, 0.0);
  run.out_text(dt::var_ratio_header);
  for (int j = 1; j <= m; ++j) {
    if (md.c[at(j)] == 0.0f) continue;
    const double x = refs.A[at(j)] / n;
    // Rounding noise is 0 and not tested; a negative estimate is shown as 0 and keeps the test of
    // its unclipped jackknife.
    const bool noise = analysis::below_resolution(x, resolution);
    // A random factor's p-value is the variance-ratio test of the conditional trait's component;
    // the residual keeps the jackknife t.
    const std::optional<analysis::NullRatioTest> ratio =
        j < static_cast<int>(ratios.size()) ? ratios[at(j)] : std::nullopt;
    const TTest test =
        noise ? TTest{} : analysis::with_ratio_p(analysis::jackknife_test(x, s.S[at(j)], n, Tail::one), ratio);
    const double shown = noise ? 0.0 : shown_component(program, md, j, x);
    test_line(run, dt::var_line, dt::var_line_untestable, test, j, md.label[at(j)].c_str(), shown);
    tests[at(j)] = test;
    e[at(j)] = shown;
    sum_e += shown;
    if (shown != 0.0) in_vp[at(j)] = 1.0;
  }
  run.out("\n");
  test_line(run, dt::pheno_line, dt::pheno_line_untestable,
            analysis::below_resolution(sum_e, resolution)
                ? TTest{}
                : analysis::jackknife_test(sum_e, s.components.of(in_vp), n, Tail::one),
            m + 1, sum_e);
  if (!(sum_e > 0.0)) return e;
  // The ratios' pseudo-values over the printed lines: every sample's numerator and Vp add the
  // components the whole data's do (a component printed 0 adds 0 in every sample too).
  std::vector<double> whole(at(m) + 1, 0.0);
  for (int j = 1; j <= m; ++j) whole[at(j)] = refs.A[at(j)] / n;
  auto printed_ratio = [&](const std::vector<int>& components) {
    std::vector<double> numerator(whole.size(), 0.0);
    for (int j : components)
      if (j >= 1 && j <= m) numerator[at(j)] = in_vp[at(j)];
    return CountedSum{s.components.ratio_of(numerator, in_vp, whole, n), n};
  };
  run.out_text(dt::proportion_ratio_header);
  for (int j = 1; j <= m; ++j) {
    if (md.c[at(j)] == 0.0f) continue;
    const double x = e[at(j)] / sum_e;
    // A proportion is 0 exactly when its component is: the line prints the component's test beside
    // the jackknife S.E. of the proportion.
    test_line(run, dt::proportion_line, dt::proportion_line_untestable,
              analysis::with_item_p(tests[at(j)], printed_ratio({j}).variance()), j, md.label[at(j)].c_str(), x);
  }
  run.out("\n");
  run.out_text(dt::heritability_ratio_header);
  auto ee = [&](int j) { return j >= 1 && j <= m ? e[at(j)] : 0.0; };
  // A heritability is 0 exactly when its numerator's sum of printed lines is, and is tested as that
  // sum, as in the variance report: a line printed 0 adds 0 to its test too; a sum of one line
  // prints that line's test (as its proportion does), one of several the variance-ratio test of
  // their sum (sum_ratios[which]) beside its jackknife S.E., not tested where none of its lines is.
  // B adds its own components to N's sum, BE to NE's.
  const std::vector<analysis::PrintedLine> lines = contribution_lines(program, md, refs, n, resolution);
  const std::vector<std::vector<double>> numerators = analysis::heritability_numerators(m, md.c, md.heritability);
  auto heritability_line = [&](std::size_t which, int number, const char* name, bool need_positive, bool last) {
    const std::vector<int>& components = md.heritability[which];
    const std::size_t narrow = which % 2 == 1 ? md.heritability[which - 1].size() : components.size();
    double first = 0.0, rest = 0.0;
    for (std::size_t k = 0; k < components.size(); ++k) (k < narrow ? first : rest) += ee(components[k]);
    const double x = which % 2 == 1 ? first / sum_e + rest / sum_e : first / sum_e;
    const std::vector<int> tested = analysis::weighted_components(analysis::tested_weights(numerators[which], lines));
    bool any_tested = false;
    for (int j : tested) any_tested = any_tested || tests[at(j)].testable;
    const CountedSum sum = printed_ratio(components);
    TTest test;
    if (tested.size() == 1)
      test = analysis::with_item_p(tests[at(tested.front())], sum.variance());
    else if (tested.empty())
      test = TTest{};
    else if (which < sum_ratios.size() && sum_ratios[which])
      test = any_tested ? analysis::with_ratio_p(analysis::sum_line_test(x, sum.variance(), sum.count - 1),
                                                 sum_ratios[which])
                        : TTest{};
    else
      test = counted_test(x, sum, need_positive);
    test_line(run, last ? dt::heritability_line_last : dt::heritability_line, dt::heritability_line_untestable, test,
              number, name, x);
  };
  heritability_line(0, m + 1, "N", true, false);
  heritability_line(1, m + 2, "B", true, false);
  if (md.env_interaction) {
    heritability_line(2, m + 3, "NE", false, false);
    heritability_line(3, m + 4, "BE", false, true);
  }
  return e;
}

template <class Run>
void write_contributed_predictors(Run& run, const ContributionProgram& program, const ContributionModel& md,
                                  const ContributionSums& s, const ContributionReferences& refs,
                                  const std::vector<double>& e, int n) {
  const int df = n - 1;
  run.out_text(texts::contributed_header);
  for (int f = 1; f <= md.G; ++f) {
    run.out(std::string(run.tr(*program.contributed_effect)).c_str(), f, md.label[at(f)].c_str());
    if (!(e[at(f)] > 0.0)) {
      run.out_text(analysis::texts::no_significant_effects);
      continue;
    }
    double L = 0.0;
    for (int l = 1; l <= md.levels(f); ++l) {
      const double x = refs.Rf[at(f)][at(l)] / n;
      const PseudoSum& ps = s.ES[at(f)][at(l)];
      const TTest test = analysis::t_test(x, analysis::jackknife_variance(ps.sum, ps.sumsq, n), df, Tail::two);
      const std::string& name = md.level_name[at(f)][at(l)];
      if (test.testable)
        run.out("%s%s, %s, %.3g%s", name.c_str(), six_digits(x).c_str(), six_digits(test.se).c_str(), std::fabs(test.p),
                md.level_tail[at(f)][at(l)].c_str());
      else
        run.out("%s%s, ", name.c_str(), six_digits(x).c_str());
      run.line_mark(test);
      L += x * md.w[at(f)][at(l)];
    }
    const double a = md.cnt[at(f)] * e[at(f)] / md.c[at(f)];
    const double x = a > 0.0 ? L / std::sqrt(a) : 0.0;
    const PseudoSum& ps = s.ES[at(f)][0];
    const TTest test = analysis::t_test(x, analysis::jackknife_variance(ps.sum, ps.sumsq, n), df, Tail::two);
    const bool heterosis = md.heterosis_contrast[at(f)];
    test_line(run, heterosis ? texts::heterosis_contrast : texts::linear_contrast,
              heterosis ? texts::heterosis_contrast_untestable : texts::linear_contrast_untestable, test, x);
  }
  run.out("\n");
}

template <class Run>
void write_fixed_effects(Run& run, const ContributionModel& md, const std::vector<double>& y) {
  int first = 0;
  for (int e = 1; e <= static_cast<int>(md.env_records.size()); ++e) {
    const int count = md.env_records[at(e - 1)];
    double sum = 0.0;
    for (int o = first; o < first + count; ++o) sum += y[at(o)];
    first += count;
    if (count == 0) continue;
    run.out(std::string(run.tr(analysis::texts::fixed_effect_line)).c_str(), e, sum / count);
  }
}

// The values of each pair's condition in the data file the conditional data were made from, by
// trait name (empty: the parameter file names no such file).
using ConditionValues = std::map<std::string, std::vector<double>>;

template <class Run>
int run_contribution(Run& run, const ContributionProgram& program, ContributionModel& md,
                     const ConditionValues& conditions) {
  const int N = md.N, T = run.T, m = md.m;
  const int J = run.params.jackknife_number;
  if (J < 1 || J > N / 2) fail_text(run.language, texts::contribution_jackknife, run.params.path.c_str(), J, N / 2);
  const int n = N / J;

  write_header(run, n - 1);
  FloatRowFile estimate_file, prediction_file;
  open_record_file(run, estimate_file, program, "MATVAR.con");
  open_record_file(run, prediction_file, program, "MATPRE.CON");
  spread_contrast_weights(md, {});
  if (program.asks_contrasts) ask_contrasts(run, md);

  // Every run's estimates and predictions: run 0 the whole data, run s the sample without cell
  // group s. The runs are independent and share the cross-products of the whole data.
  const ColumnModel model = analysis::column_model(run.whole);
  if (model.components() != m) fail("internal error: the column model and the design count different components");
  const CrossProducts whole_products(model);
  const MinqueSetup whole_setup(whole_products, minque1_priors(model));
  // Components without a multiplier (the block) leave the tables; the heritabilities test the sums
  // of their components. The tests share one span.
  const auto shared_span = std::make_shared<analysis::CombinationRatioTests>(whole_setup);
  const analysis::ComponentRatioTests ratio_tests(shared_span, analysis::printed_components(md.c, {}));
  const std::vector<std::vector<double>> numerator_sums =
      analysis::heritability_numerators(m, md.c, md.heritability);
  const analysis::SumRatioTests heritability_tests(shared_span, numerator_sums);
  std::optional<ContributionSpan> span;  // built at the first conditional trait with t's values
  std::vector<std::vector<double>> y(at(T));
  for (int i = 0; i < T; ++i) y[at(i)] = analysis::exact_trait_records(run.traits[at(i)], value_at_trait(run, i), N);
  for (int i = 0; i < T; ++i) {
    const std::vector<float>& whole = run.traits[at(i)];
    say(run, analysis::texts::trait_is, i + 1, run.trait_names[at(i)].c_str());
    say(run, analysis::texts::first_last_values, N, static_cast<double>(whole[1]), static_cast<double>(whole[at(N)]));
  }
  std::vector<std::vector<RunValues>> runs(at(n) + 1, std::vector<RunValues>(at(T)));
  const bool aup = run.params.lup != 1;
  analysis::for_each_run_setup(whole_products, minque1_priors(model), analysis::cell_group_runs(J, n),
                               [&](int r, const MinqueSetup& setup) {
                                 for (int i = 0; i < T; ++i)
                                   runs[at(r)][at(i)] = estimate_and_predict_contribution(setup, y[at(i)], md, run.whole, aup);
                               });

  // The records of every run kept in "MATVAR.con" and "MATPRE.CON" (record of run r and trait i at
  // r T + i, as 4-byte floats).
  std::vector<std::vector<std::vector<double>>> estimates(at(n) + 1), predictions(at(n) + 1);
  for (int r = 0; r <= n; ++r) {
    if (r > 0) analysis::jackknife_progress(run.language, r, n);
    for (int i = 0; i < T; ++i) {
      RunValues& values = runs[at(r)][at(i)];
      const std::int64_t index = static_cast<std::int64_t>(r) * T + i;
      analysis::write_record(estimate_file, index, float_values(values.t));
      analysis::write_record(prediction_file, index, float_values(values.p));
      if (program.estimate_blocks) write_estimates(run, r == 0 ? texts::total_var : texts::jac_var, values.t);
      estimates[at(r)].push_back(std::move(values.t));
      predictions[at(r)].push_back(std::move(values.p));
    }
  }

  // What every trait resolves: the first as the data file writes it, the conditional traits what
  // the rounding of the traits they were computed from leaves in them.
  const std::vector<int> cells =
      run.fixed_cells.empty() ? analysis::environment_block_groups(run.whole, md.B == 1) : run.fixed_cells;
  const std::vector<int> environments = analysis::environment_block_groups(run.whole, false);
  const std::vector<double> derived =
      analysis::derived_rounding(run.data_path, run.params.source_path, run.file.design_columns, run.trait_names, y);
  std::vector<TraitDigits> digits;
  for (int i = 0; i < T; ++i)
    digits.push_back(trait_digits(y[at(i)], cells, environments, at(i) < derived.size() ? derived[at(i)] : -1.0));
  for (int i = 0; i < T; ++i) {
    // A trait without variation has no components to estimate (they would be rounding noise).
    if (!digits[at(i)].varies) {
      say(run, analysis::texts::trait_not_analysed, i + 1, run.trait_names[at(i)].c_str());
      run.out(std::string(run.tr(analysis::texts::trait_heading)).c_str(), run.trait_names[at(i)].c_str());
      run.out_text(analysis::texts::trait_no_variation);
      continue;
    }
    run.out(std::string(run.tr(analysis::texts::trait_heading)).c_str(), run.trait_names[at(i)].c_str());
    if (i > 0) {
      const ContributionReferences refs = rescale_contribution_estimates(
          md, estimates[0][at(i)], predictions[0][at(i)], estimates[0][0], predictions[0][0], n);
      ContributionSums sums = make_contribution_sums(md);
      const TraitFit fit = whole_setup.fit_trait(y[at(i)]);
      const std::vector<std::optional<analysis::NullRatioTest>> ratios = ratio_tests.of(y[at(i)], fit);
      const std::vector<std::optional<analysis::NullRatioTest>> sum_ratios = heritability_tests.of(
          y[at(i)], fit,
          analysis::tested_ratio_sums(numerator_sums,
                                      contribution_lines(program, md, refs, n, digits[at(i)].resolution)));
      for (int s = 1; s <= n; ++s)
        jackknife_accumulate_contribution(sums, md, refs, estimates[at(s)][at(i)], predictions[at(s)][at(i)],
                                          estimates[at(s)][0], predictions[at(s)][0], n);
      const std::vector<double> printed =
          write_component_tables(run, program, md, sums, refs, n, digits[at(i)].resolution, ratios, sum_ratios);
      // Whether t contributes at all: the covariance components of f and t, from t's values in the
      // data file of the chain (none: the contributions have no p-value).
      const std::string& pair = run.trait_names[at(i)];
      const std::size_t bar = pair.find('|');
      const auto condition = bar == std::string::npos ? conditions.end() : conditions.find(pair.substr(bar + 1));
      const std::vector<double> yt = condition == conditions.end() ? std::vector<double>{} : condition->second;
      // A component whose variance in t is 0 or within t's resolution takes nothing of t out of f
      // (the conditional data set the pair's covariance there to 0): its line is not tested, and
      // the total tests the others. The residual line keeps the jackknife t.
      ContributionNullTests null;
      if (!yt.empty()) {
        const std::vector<double> theta(estimates[0][0].begin() + 1, estimates[0][0].end());
        const std::vector<double> theta_t = whole_setup.fit_trait(yt).estimates;
        const double resolution_t = trait_digits(yt, cells, environments).resolution;
        std::vector<char> tested(at(m), 0);
        // A line without a contribution (f's component at its resolution) is not tested either, so
        // that the total counts the lines that show a p-value.
        for (int j = 1; j < m; ++j)
          tested[at(j - 1)] = md.c[at(j)] != 0.0f && theta_t[at(j - 1)] > 0.0 &&
                              contribution_defined(refs.B[at(j)], n, digits[0].resolution) &&
                              !analysis::below_resolution(md.c[at(j)] * theta_t[at(j - 1)], resolution_t);
        if (!span) span = contribution_span(whole_setup);
        null = contribution_null_tests(whole_setup, *span, y[0], theta, yt, tested);
      }
      write_contributions(run, program, md, sums, refs, n, printed, digits[0].resolution, null, ratios);
      write_contributed_predictors(run, program, md, sums, refs, printed, n);
    }
    write_fixed_effects(run, md, y[at(i)]);
  }

  // The records of every run stay beside the report.
  for (FloatRowFile* file : {&estimate_file, &prediction_file}) {
    const std::string path = file->path();
    file->close();
    forget_partial_output(path);
  }
  return finish(run);
}

// ---- What each family's frame gives.

void fill_sizes(ContributionModel& md, const SparseDesign& whole, const std::vector<int>& env_records) {
  md.N = whole.N;
  md.C = whole.C();
  md.env_records = env_records;
}

ContributionModel diallel_model(const diallel::DiallelRun& run) {
  const analysis::ComponentLayout& l = run.layout;
  ContributionModel md;
  fill_sizes(md, run.whole, run.file.environment_records);
  md.E = l.E;
  md.R = l.R;
  md.B = l.B;
  md.G = l.R - l.B;
  md.m = l.m;
  md.L = l.L;
  md.colEnd = l.colEnd;
  md.c = l.c;
  md.c.resize(at(md.m) + 1, 0.0f);
  md.label.assign(at(md.m) + 1, std::string());
  for (int j = 1; j <= md.m; ++j) md.label[at(j)] = l.label(j, run.language);
  md.heritability = l.heritability;
  md.env_interaction = l.env_interaction;
  md.crosses = run.lists.dominance;
  md.ge_entries = run.lists.environment_dominance;
  for (int f = 1; f <= md.R; ++f)
    if (md.levels(f) > md.levels(md.largest)) md.largest = f;
  md.level_name.assign(at(md.R) + 1, {});
  md.level_tail.assign(at(md.R) + 1, {});
  md.heterosis_contrast.assign(at(md.R) + 1, 0);
  for (int f = 1; f <= md.G; ++f) {
    std::vector<int> occurrences;
    md.level_name[at(f)].assign(at(md.levels(f)) + 1, std::string());
    md.level_tail[at(f)].assign(at(md.levels(f)) + 1, std::string());
    for (int j = 1; j <= md.levels(f); ++j) {
      const diallel::PredictorLabel lab = diallel::predictor_label(run, f, j, occurrences);
      md.level_name[at(f)][at(j)] = lab.prefix;
      md.level_tail[at(f)][at(j)] = lab.tail;
    }
    md.heterosis_contrast[at(f)] = md.levels(f) == md.levels(2) || f == md.largest;
  }
  return md;
}

ContributionModel seed_model(const seed::SeedRun& run) {
  const seed::SeedComponents& c = run.comp;
  ContributionModel md;
  fill_sizes(md, run.whole, run.file.environment_records);
  md.E = c.E;
  md.R = c.F;
  md.B = c.B;
  md.G = c.g;
  md.m = c.m;
  md.L = c.L;
  md.colEnd = c.colEnd;
  md.c = c.s;
  md.label.assign(at(md.m) + 1, std::string());
  for (int j = 1; j <= md.m; ++j) md.label[at(j)] = c.label[at(j)].in(run.language);
  // The environment interactions follow the genetic factors of the general effects.
  md.env_interaction = c.E > 1;
  // The embryo's additive component and its dominance, and their interactions with environments
  // (from the first interaction component).
  const int h = c.g / 2 + 1;
  auto with_dominance = [&](int additive) {
    std::vector<int> list = {additive};
    if (additive + 1 < c.m && c.dominance[at(additive + 1)]) list.push_back(additive + 1);
    return list;
  };
  md.heritability[0] = {1};
  md.heritability[1] = with_dominance(1);
  if (md.env_interaction) {
    md.heritability[2] = {h};
    md.heritability[3] = with_dominance(h);
  }
  md.crosses = c.crosses;
  md.ge_entries = c.ge_entries;
  md.largest = std::max(c.largest, 1);
  const int L1 = md.levels(1), L2 = md.levels(2), most = md.levels(md.largest);
  md.level_name.assign(at(md.R) + 1, {});
  md.level_tail.assign(at(md.R) + 1, {});
  md.heterosis_contrast.assign(at(md.R) + 1, 0);
  for (int f = 1; f <= md.G; ++f) {
    const std::string& s = c.short_name[at(f)];
    const int Lf = md.levels(f);
    const bool interaction = md.E > 1 && f > md.G / 2;
    std::vector<int> seen(at(std::max(L1, 0)) + 1, 0);
    md.level_name[at(f)].assign(at(Lf) + 1, std::string());
    md.level_tail[at(f)].assign(at(Lf) + 1, std::string());
    for (int l = 1; l <= Lf; ++l) {
      std::string name, tail = ", ";
      if (interaction && Lf == most && md.R > 4 && l <= static_cast<int>(md.ge_entries.size())) {
        const auto& g = md.ge_entries[at(l - 1)];
        name = format_text("%s%d%d in E%d, ", s.c_str(), g[0], g[1], g[2]);
        tail = ",";
      } else if (interaction && L1 > 0) {
        const int j = (l - 1) % L1 + 1;
        name = format_text("%s%d in E%d, ", s.c_str(), j, c.environment_code(++seen[at(j)]));
      } else if (Lf == L2 && l <= static_cast<int>(md.crosses.size())) {
        name = format_text("%s%d*%d, ", s.c_str(), md.crosses[at(l - 1)].first, md.crosses[at(l - 1)].second);
        tail = " ,";
      } else {
        name = format_text("%s%d, ", s.c_str(), l);
      }
      md.level_name[at(f)][at(l)] = name;
      md.level_tail[at(f)][at(l)] = tail;
    }
    md.heterosis_contrast[at(f)] = Lf == L2 || f == md.largest;
  }
  return md;
}

// The conditions of the pairs read from the data file the conditional data were made from (line 1
// of the parameter file). Its records must be those of the conditional data file (which the frame
// has checked against its identification), in the same order: a record read by position from
// another file would test other values. A condition the file does not hold is left out (its
// pair's contributions are shown without a p-value).
template <class Run>
ConditionValues read_condition_values(const Run& run) {
  ConditionValues values;
  const std::string& path = run.params.source_path;
  if (path.empty()) return values;
  const std::vector<std::vector<int>> codes =
      analysis::read_conditional_records(run.data_path, run.file.design_columns).codes;
  LineReader reader;
  if (!reader.open(path))
    fail_text(run.language, texts::source_unreadable, path.c_str(), run.params.path.c_str());
  const int D = run.file.design_columns, records = static_cast<int>(codes.size());
  std::vector<std::string> header;
  std::map<std::string, int> columns;  // trait name -> field
  std::string line;
  int record = 0;
  while (reader.next(line)) {
    const std::vector<std::string> fields = split_whitespace(line);
    if (fields.empty()) continue;
    const int line_no = static_cast<int>(reader.line_number());
    if (header.empty()) {
      header = fields;
      for (const std::string& pair : run.trait_names) {
        const std::size_t bar = pair.find('|');
        if (bar == std::string::npos) continue;
        const std::string name = pair.substr(bar + 1);
        const auto found = std::find(header.begin() + std::min<std::ptrdiff_t>(D, std::ssize(header)), header.end(), name);
        if (found != header.end()) columns[name] = static_cast<int>(found - header.begin());
      }
      if (columns.empty()) return values;  // nothing of it is read
      continue;
    }
    if (static_cast<int>(fields.size()) != static_cast<int>(header.size()))
      fail_text(run.language, texts::record_fields, path.c_str(), line_no, static_cast<int>(fields.size()),
                static_cast<int>(header.size()));
    if (record == records)
      fail_text(run.language, texts::source_records_extra, path.c_str(), line_no, records, run.data_path.c_str());
    for (int c = 0; c < D; ++c) {
      int code = 0;
      const std::vector<int>& expected = codes[at(record)];
      if (!parse_whole_number(fields[at(c)], code) || c >= static_cast<int>(expected.size()) || code != expected[at(c)])
        fail_text(run.language, texts::source_record_codes, path.c_str(), line_no, record + 1, run.data_path.c_str());
    }
    for (const auto& [name, column] : columns) {
      const std::string& text = fields[at(column)];
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (end != text.c_str() + text.size() || !std::isfinite(v))
        fail_text(run.language, texts::value_bad, path.c_str(), line_no, column + 1, text.c_str());
      values[name].push_back(v);
    }
    ++record;
  }
  if (record < records)
    fail_text(run.language, texts::source_records_missing, path.c_str(), record, run.data_path.c_str(), records);
  return values;
}

}  // namespace

int run_contribution_program(std::string_view name, int argc, char** argv) {
  const ContributionProgram& program = contribution_program(name);
  if (program.family == ContributionFamily::diallel) {
    diallel::DiallelRun run = diallel::start_diallel_run(name, argc, argv);
    if (run.T == 0) fail_text(run.language, texts::no_traits, run.design_path.c_str());
    const ConditionValues conditions = read_condition_values(run);
    analysis::check_conditional_source(run.language, run.data_path, run.design_path, "diallel", "final",
                                       run.params.source_path);
    ContributionModel md = diallel_model(run);
    return run_contribution(run, program, md, conditions);
  }
  seed::SeedRun run = seed::start_seed_run(name, argc, argv);
  const ConditionValues conditions = read_condition_values(run);
  analysis::check_conditional_source(run.language, run.data_path, run.design_path, "seed", "final",
                                     run.params.source_path);
  const bool any = !run.file.entry_record.empty();
  say(run, texts::last_entry, any ? run.file.entry_record.back() : 0,
      any ? static_cast<double>(run.file.entry_value.back()) : 0.0);
  ContributionModel md = seed_model(run);
  return run_contribution(run, program, md, conditions);
}

}  // namespace verdane::conditional
