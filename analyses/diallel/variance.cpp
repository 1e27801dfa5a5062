#include "analyses/diallel/variance.h"

#include <cmath>
#include <functional>
#include <initializer_list>

#include "analyses/common/texts.h"
#include "analyses/diallel/texts.h"
#include "platform/format.h"

namespace verdane::diallel {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

PredictorLabel predictor_label(const DiallelRun& run, int w, int j, std::vector<int>& occurrences) {
  const ComponentLayout& l = run.layout;
  const LevelLists& lists = run.lists;
  const std::string& s = l.short_label[static_cast<std::size_t>(w)];
  const bool interaction = l.env_interaction && w > (l.R - l.B) / 2;
  const int Lw = l.level(w);
  auto plain = [&] { return PredictorLabel{format_text("%s%d, ", s.c_str(), j), ", "}; };
  const int parents = l.level(1);
  // The sex-linked component and its interaction are told by their place, before the level-count
  // rules: their 2P levels may equal the dominance levels (three parents, six dominance levels).
  // Their levels name the sex and the parent only while all 2P are there: when dropping removed
  // some (parents that are never mothers), the place of a level no longer tells which it is, and
  // the levels are numbered.
  const bool sex_levels_named = l.level(3) == 2 * parents;
  if (!interaction) {
    if (run.flags.sex_linked && w == 3) {
      if (!sex_levels_named) return plain();
      if (j <= l.level(1)) return {format_text("%s%d for Sex1, ", s.c_str(), lists.parent_code(j, parents)), ", "};
      return {format_text("%s%d for Sex2, ", s.c_str(), lists.parent_code(j - l.level(1), parents)), ", "};
    }
    if (Lw == l.level(2)) {
      if (j > static_cast<int>(lists.dominance.size())) return plain();
      const auto& item = lists.dominance[static_cast<std::size_t>(j) - 1];
      return {format_text("%s%d*%d, ", s.c_str(), item.first, item.second), " ,"};
    }
    // A component of one level per parent is labelled with the parents' codes.
    if (Lw == parents) return {format_text("%s%d, ", s.c_str(), lists.parent_code(j, parents)), ", "};
    return plain();
  }
  if (l.model_code < 4) {
    // A model: the per-environment list holds (parent, parent, environment) of each A x E level.
    if (j > static_cast<int>(lists.environment_dominance.size())) return plain();
    const auto& item = lists.environment_dominance[static_cast<std::size_t>(j) - 1];
    return {format_text("%s%d in E%d, ", s.c_str(), item[0], item[2]), ", "};
  }
  if (w == run.flags.sex_env && run.flags.sex_env > 0 && !sex_levels_named) return plain();
  if (w == run.flags.sex_env && run.flags.sex_env > 0 && l.level(3) > 0) {
    // Level j of S x E: level c of S in the environment of its occurrence.
    const int c = (j - 1) % l.level(3) + 1;
    if (static_cast<int>(occurrences.size()) <= c) occurrences.resize(static_cast<std::size_t>(c) + 1, 0);
    const int env = lists.environment_code(++occurrences[static_cast<std::size_t>(c)]);
    if (c <= l.level(1))
      return {format_text("%s%d for Sex1 in E%d, ", s.c_str(), lists.parent_code(c, parents), env), ", "};
    return {format_text("%s%d for Sex2 in E%d, ", s.c_str(), lists.parent_code(c - l.level(1), parents), env), ", "};
  }
  if (Lw == l.level(run.flags.dominance_env)) {
    if (j > static_cast<int>(lists.environment_dominance.size())) return plain();
    const auto& item = lists.environment_dominance[static_cast<std::size_t>(j) - 1];
    return {format_text("%s%dx%d in E%d, ", s.c_str(), item[0], item[1], item[2]), ","};
  }
  if (j > static_cast<int>(lists.environment_additive.size())) return plain();
  const auto& item = lists.environment_additive[static_cast<std::size_t>(j) - 1];
  return {format_text("%s%d in E%d, ", s.c_str(), item.first, item.second), ", "};
}

std::vector<double> write_variance_tables(DiallelRun& run, VarianceSums& s, int n, double resolution) {
  const ComponentLayout& l = run.layout;
  const int m = l.m;
  const int df = n - 1;
  std::vector<double> t(static_cast<std::size_t>(m) + 1, 0.0);
  auto line = [&](const Text& tested, const Text& plain, const TTest& test, auto... args) {
    run.test_line(tested, plain, test, args...);
  };

  // Components.
  const analysis::Confounding& cf = s.confounding;
  run.out_text(analysis::texts::var_ratio_header);
  const analysis::VarianceComponentTests rows = variance_component_tests(l, s, n, resolution);
  double vp = 0.0;
  // The components that Vp adds up: those printed, each with its pseudo-values as they are.
  std::vector<double> in_vp(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] == 0.0f) {
      t[ui] = s.W[ui] / n;
      continue;
    }
    const double e = rows.printed[ui];
    const std::string label = l.label(i, run.language);
    t[ui] = e;
    if (cf.is_confounded(i)) {
      // Counted through its group's sum below.
      run.report->write(analysis::confounded_row(format_text("(%d): %s Var", i, label.c_str()), run.language));
      continue;
    }
    line(analysis::texts::var_line, analysis::texts::var_line_untestable, rows.tests[ui], i, label.c_str(), e);
    vp += e;
    if (e != 0.0) in_vp[ui] = 1.0;
  }
  if (cf.any()) {
    std::vector<double> values(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 1; i <= m; ++i) values[static_cast<std::size_t>(i)] = s.W[static_cast<std::size_t>(i)] / n;
    const std::vector<std::optional<analysis::NullRatioTest>> group_ratio = group_ratio_tests(s.sum_ratio);
    write_confounded_section(run, values, s.groups, n, resolution, group_ratio.empty() ? nullptr : &group_ratio,
                             true);
    // Each group's sum enters the phenotypic variance as it is printed (0 when negative).
    const std::vector<double> ones(static_cast<std::size_t>(m) + 1, 1.0);
    vp += analysis::printed_group_sums(cf, ones, values, resolution, in_vp);
  }
  run.out("\n");
  const double Vp = vp;
  analysis::printed_ratio_sums(s, l, in_vp, n);
  if (!cf.phenotype_estimable) {
    run.report->write(analysis::not_estimable_row(format_text("(%d): Var(Pheno.)", m + 1), run.language));
    return t;
  }
  {
    const TTest test = analysis::below_resolution(Vp, resolution)
                           ? TTest{}
                           : analysis::jackknife_test(Vp, s.components.of(in_vp), n, Tail::one);
    line(analysis::texts::pheno_line, analysis::texts::pheno_line_untestable, test, m + 1, Vp);
  }
  if (Vp > 0.0) {
    run.out_text(analysis::texts::proportion_ratio_header);
    for (int i = 1; i <= m; ++i) {
      const std::size_t ui = static_cast<std::size_t>(i);
      const double ratio = t[ui] / Vp;
      const double J = analysis::jackknife_variance(s.P[ui].sum, s.P[ui].sumsq, n);
      // A ratio is 0 exactly when its component is: the line prints the component's test beside
      // the jackknife S.E. of the ratio.
      const TTest test = analysis::with_item_p(rows.tests[ui], J);
      if (l.c[ui] == 0.0f) continue;
      const std::string label = l.label(i, run.language);
      if (cf.is_confounded(i)) {
        run.report->write(analysis::confounded_row(format_text("(%d): %s Var/Vp", i, label.c_str()), run.language));
        continue;
      }
      line(analysis::texts::proportion_line, analysis::texts::proportion_line_untestable, test, i, label.c_str(), ratio);
    }
    run.out("\n");
    run.out_text(analysis::texts::heritability_ratio_header);
    auto tt = [&](int i) { return i >= 1 && i <= m ? t[static_cast<std::size_t>(i)] : 0.0; };
    // A heritability of confounded components is not printed.
    // A heritability is 0 exactly when its numerator's sum of printed lines is, and it is tested as
    // that sum (tested_weights): a line printed 0 adds 0 to its test as to its value. A sum of one
    // line prints that line's test, as its proportion does; one of several the variance-ratio
    // p-value of their sum (s.sum_ratio[which], made of the same lines) beside the jackknife S.E.
    // of the heritability, not tested where none of its lines is.
    const std::vector<analysis::PrintedLine> lines = analysis::printed_lines(l, s, n, resolution);
    const std::vector<std::vector<double>> numerators = analysis::heritability_numerators(m, l.c, l.heritability);
    auto heritability = [&](int number, const char* name, const PseudoSum& sum, bool need_positive, bool last,
                            std::size_t which) {
      const std::vector<int>& components = l.heritability[which];
      double value = 0.0;
      for (int i : components) {
        if (cf.is_confounded(i)) return;
        if (i >= 1 && i <= m) value += tt(i) / Vp;
      }
      const std::vector<int> tested = analysis::weighted_components(analysis::tested_weights(numerators[which], lines));
      bool any_tested = false;
      for (int i : tested) any_tested = any_tested || rows.tests[static_cast<std::size_t>(i)].testable;
      const double J = analysis::jackknife_variance(sum.sum, sum.sumsq, n);
      TTest test = (!need_positive || value > 0.0) ? analysis::t_test(value, J, df, Tail::one) : TTest{};
      if (tested.size() == 1)
        test = analysis::with_item_p(rows.tests[static_cast<std::size_t>(tested.front())], J);
      else if (tested.empty())
        test = TTest{};
      else if (which < s.sum_ratio.size() && s.sum_ratio[which])
        test = any_tested ? analysis::with_ratio_p(analysis::sum_line_test(value, J, df), s.sum_ratio[which]) : TTest{};
      run.test_line(last ? analysis::texts::heritability_line_last : analysis::texts::heritability_line,
                    analysis::texts::heritability_line_untestable, test, number, name, value);
    };
    heritability(m + 1, "N", s.S[static_cast<std::size_t>(m) + 1], true, false, 0);
    heritability(m + 2, "B", s.S[static_cast<std::size_t>(m) + 2], true, false, 1);
    if (l.env_interaction) {
      heritability(m + 3, "NE", s.S[static_cast<std::size_t>(m) + 3], false, false, 2);
      heritability(m + 4, "BE", s.S[static_cast<std::size_t>(m) + 4], false, true, 3);
    }
  }

  return t;
}

std::vector<std::vector<double>> trait_ratio_sums(const DiallelRun& run, const std::vector<double>& t, int n,
                                                  int trait) {
  return analysis::tested_ratio_sums(
      ratio_sums(run.layout, run.confounding),
      analysis::printed_lines(run.layout, run.confounding, t, n, trait_resolution(run, trait)));
}

void write_predictor_tables(DiallelRun& run, const VarianceSums& s, int n, const std::vector<double>& t,
                            const PredictorTexts& texts_of, const std::function<void(int)>& after_factor) {
  const ComponentLayout& l = run.layout;
  const int df = n - 1;
  run.out_text(*texts_of.header);
  for (int w = 1; w <= l.R - l.B; ++w) {
    const std::string label = l.label(w, run.language);
    run.out(std::string(run.tr(*texts_of.effect_line)).c_str(), w, label.c_str());
    if (s.confounding.is_confounded(w)) {
      run.out_text(analysis::confounding_texts::not_predicted);
      continue;
    }
    if (t[static_cast<std::size_t>(w)] <= 0.0) {
      run.out_text(analysis::texts::no_significant_effects);
      continue;
    }
    std::vector<int> occurrences;
    for (int j = 1; j <= l.L[static_cast<std::size_t>(w)]; ++j) {
      const double P = s.Wp[static_cast<std::size_t>(w)][static_cast<std::size_t>(j)] / n;
      const PseudoSum& ps = s.PS[static_cast<std::size_t>(w)][static_cast<std::size_t>(j)];
      TTest test = analysis::t_test(P, analysis::jackknife_variance(ps.sum, ps.sumsq, n), df, Tail::two);
      const std::size_t column = static_cast<std::size_t>(l.colEnd[static_cast<std::size_t>(w) - 1] + j);
      if (column < s.prediction.size()) test = analysis::with_prediction_p(test, s.prediction[column]);
      const PredictorLabel lab = predictor_label(run, w, j, occurrences);
      if (test.testable) {
        run.out("%s%s, %s, %.3g%s", lab.prefix.c_str(), six_digits(P).c_str(), six_digits(test.se).c_str(),
                std::fabs(test.p), lab.tail);
      } else {
        run.out("%s%s, ", lab.prefix.c_str(), six_digits(P).c_str());
      }
      run.line_mark(test);
    }
    if (after_factor) after_factor(w);
  }
  run.out("\n");
}

void write_variance_report(DiallelRun& run, VarianceSums& s, int n, double resolution) {
  const std::vector<double> t = write_variance_tables(run, s, n, resolution);
  write_predictor_tables(run, s, n, t, PredictorTexts{&analysis::texts::predictor_header, &analysis::texts::random_effect_line}, {});
}

void write_fixed_effects(DiallelRun& run, const std::vector<double>& y) {
  const ComponentLayout& l = run.layout;
  int first = 0;
  for (int e = 1; e <= l.E; ++e) {
    const int count = l.env_records[static_cast<std::size_t>(e)];
    double sum = 0.0;
    for (int o = first; o < first + count; ++o) sum += y[static_cast<std::size_t>(o)];
    first += count;
    if (count == 0) {
      run.out("Fixed Effect <%d>, ", e);
      run.out_text(analysis::texts::not_testable);
      continue;
    }
    run.out(std::string(run.tr(analysis::texts::fixed_effect_line)).c_str(), e, sum / count);
  }
}

}  // namespace verdane::diallel
