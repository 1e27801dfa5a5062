/*
 * Handles variance components that a design cannot separate: finds their groups, decides which
 * weighted sums can still be estimated, and tests and prints those sums in place of the single
 * components. find_confounding runs first on the whole data's set-up, and its result steers the
 * other functions. accumulate_group_sums collects the jackknife values of each group, which
 * write_confounded_groups later turns into tests. Components, weights and values are 1-based with
 * the residual last, while groups are numbered from 0.
 */
#include "analyses/common/confounding.h"

#include <cmath>

#include "mixedmodel/column_space.h"
#include "mixedmodel/estimability.h"
#include "platform/format.h"

namespace verdane::analysis {

namespace confounding_texts {
const Text confounded{"confounded", "混杂"};
const Text header{"\nComponents That Cannot Be Told Apart In This Design (No Separate Estimates):\n",
                  "\n本设计无法区分的分量 (不单独估计):\n"};
// Both languages need the same conversions in the same order, since one argument list, a number
// and then a string, serves either text.
const Text group{"Confounded Group %d: %s\n", "混杂组 %d: %s\n"};
const Text sum_label{"Sum(%s)", "和(%s)"};
const Text sum_not_estimable{"Sum(%s), not estimable\n", "和(%s), 不可估计\n"};
const Text not_estimable{"not estimable (confounded components)", "不可估计 (分量混杂)"};
const Text not_predicted{"Not Predicted: Confounded Component.\n\n", "不预测: 分量混杂.\n\n"};
const Text sum_test_note{
    "Sum, Estimate,  S. E. , P-value of the variance-ratio test of the sum (a sum with the residual: Two-tail t-test)\n",
    "分量和, 估计值,  标准误 , P-值 (方差比检验; 含残差之和: 双尾t检验)\n"};
}  // namespace confounding_texts

namespace T = confounding_texts;

// Weights beyond the end of the vector count as 0. Besides each group's sum, it checks the
// weighted sum of all components and the same sum without the residual.
Confounding find_confounding(const MinqueSetup& whole, const std::vector<double>& weights) {
  const int m = whole.components();
  Confounding c;
  auto weight = [&](int i) { return i < static_cast<int>(weights.size()) ? weights[static_cast<std::size_t>(i)] : 0.0; };
  // w[1..m] in the core's order (0-based).
  auto estimable = [&](const std::vector<double>& w) {
    // Drops the unused element 0, which turns the 1-based weights into the core's order.
    return estimable_function(whole, std::vector<double>(w.begin() + 1, w.end()));
  };
  // Without groups the result stays as constructed: the flags are not sized, and the phenotype and
  // genotype sums are not checked.
  if (whole.confounded().empty()) return c;
  c.confounded.assign(static_cast<std::size_t>(m) + 1, 0);
  for (const ConfoundedGroup& g : whole.confounded()) {
    std::vector<int> group;
    // Weights outside the group stay 0, so the check concerns this group's sum alone. A sum can be
    // estimable even though none of its terms is.
    std::vector<double> w(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i : g.components) {
      group.push_back(i + 1);
      c.confounded[static_cast<std::size_t>(i) + 1] = 1;
      w[static_cast<std::size_t>(i) + 1] = weight(i + 1);
    }
    c.group_sum_estimable.push_back(estimable(w) ? 1 : 0);
    c.groups.push_back(std::move(group));
  }
  std::vector<double> w(static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) w[static_cast<std::size_t>(i)] = weight(i);
  c.phenotype_estimable = estimable(w);
  // Component m is the residual; clearing its weight leaves the genotypic part of the phenotypic
  // sum.
  w[static_cast<std::size_t>(m)] = 0.0;
  c.genotype_estimable = estimable(w);
  return c;
}

// A component is printed when its multiplier is non-zero and it belongs to no confounded group.
// Element 0 is unused and stays 0.
std::vector<char> printed_components(const std::vector<float>& multipliers, const Confounding& confounding) {
  std::vector<char> printed(multipliers.size(), 0);
  for (std::size_t i = 1; i < multipliers.size(); ++i)
    printed[i] = multipliers[i] != 0.0f && !confounding.is_confounded(static_cast<int>(i));
  return printed;
}

// Adds one value per group, so it is called once for each set of pseudo-values. The resize creates
// the accumulators on the first call and keeps what they hold on later ones.
void accumulate_group_sums(std::vector<PseudoSum>& sums, const Confounding& c, const std::vector<double>& weights,
                           const std::vector<double>& pseudo) {
  sums.resize(c.groups.size());
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    double v = 0.0;
    for (int i : c.groups[g]) v += weights[static_cast<std::size_t>(i)] * pseudo[static_cast<std::size_t>(i)];
    sums[g].add(v);
  }
}

std::string confounded_row(std::string_view label, int language, std::string_view separator) {
  std::string row(label);
  row.append(separator).append(tr(T::confounded, language));
  // Three empty fields follow the word, so the row keeps the column count of a table with four
  // fields after the label.
  for (int field = 0; field < 3; ++field) row.append(separator);
  return row + "\n";
}

std::string not_estimable_row(std::string_view label, int language, std::string_view separator) {
  std::string row(label);
  return row.append(separator).append(tr(T::not_estimable, language)).append("\n");
}

// Changes the caller's value: a sum below the resolution is set to 0 and gets a default test
// result instead of a t test on rounding noise.
TTest group_sum_test(double& value, const PseudoSum& sum, int n, double resolution, Tail tail) {
  if (below_resolution(value, resolution)) {
    value = 0.0;
    return TTest{};
  }
  return jackknife_test(value, sum, n, tail);
}

// Returns the total of the group sums that count towards the printed phenotypic variance and marks
// their components in in_vp, which must already reach the largest component. Marks of other
// components are left as they were.
double printed_group_sums(const Confounding& c, const std::vector<double>& weights, const std::vector<double>& values,
                          double resolution, std::vector<double>& in_vp) {
  double total = 0.0;
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    if (!c.group_sum_estimable[g]) continue;
    double sum = 0.0;
    for (int i : c.groups[g]) sum += weights[static_cast<std::size_t>(i)] * values[static_cast<std::size_t>(i)];
    // The sign is judged on the sum, not its terms: with unit weights 0.5 and -0.2 add 0.3 and
    // both are marked, whereas 0.1 and -0.2 add nothing and neither is marked.
    if (below_resolution(sum, resolution) || sum < 0.0) continue;
    total += sum;
    for (int i : c.groups[g]) in_vp[static_cast<std::size_t>(i)] = 1.0;
  }
  return total;
}

namespace {

// The short names of a group's components; the residual, which has none in the reports, is "e".
std::string joined_names(const std::vector<std::string>& names, const std::vector<int>& group, const char* separator) {
  std::string out;
  for (int i : group) {
    if (!out.empty()) out += separator;
    const std::string& name = i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : std::string();
    // Only an empty name in the last place is taken for the residual. With four names, 0 to 3, an
    // empty name 3 gives "e" and an empty name 2 gives "V2".
    out += name.empty() ? (i + 1 == static_cast<int>(names.size()) ? std::string("e") : "V" + std::to_string(i)) : name;
  }
  return out;
}

}  // namespace

// Lists all groups first and then writes one line per sum. weights and values must cover every
// component of the groups, while sums and group_ratio may be shorter.
void write_confounded_groups(const Confounding& c, const std::vector<std::string>& short_names,
                             const std::vector<double>& weights, const std::vector<double>& values,
                             const std::vector<PseudoSum>& sums, int n, int language, const ConfoundedWriter& out,
                             double resolution, const std::vector<std::optional<NullRatioTest>>* group_ratio,
                             Tail tail) {
  if (!c.any()) return;
  out.text(std::string(tr(T::header, language)));
  for (std::size_t g = 0; g < c.groups.size(); ++g)
    out.text(format_text(tr_c(T::group, language), static_cast<int>(g) + 1,
                         joined_names(short_names, c.groups[g], " + ").c_str()));
  if (group_ratio) out.text(std::string(tr(T::sum_test_note, language)));
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    const std::string names = joined_names(short_names, c.groups[g], "+");
    if (!c.group_sum_estimable[g]) {
      out.text(format_text(tr_c(T::sum_not_estimable, language), names.c_str()));
      continue;
    }
    double value = 0.0;
    for (int i : c.groups[g]) value += weights[static_cast<std::size_t>(i)] * values[static_cast<std::size_t>(i)];
    // A group without accumulated pseudo-values is tested with an empty sum.
    const PseudoSum sum = g < sums.size() ? sums[g] : PseudoSum{};
    TTest test = group_sum_test(value, sum, n, resolution, tail);
    // The ratio test's P-value is applied only if the jackknife result is testable, so a sum set
    // to 0 for lying below the resolution keeps its untestable result.
    if (group_ratio && g < group_ratio->size() && (*group_ratio)[g] && test.testable)
      test = with_ratio_p(test, (*group_ratio)[g]);
    // Comes after the test, so the statistic rests on the signed estimate and only the printed
    // variance is raised to 0. Sums of covariances keep their sign.
    if (out.variances && value < 0.0) value = 0.0;
    out.sum_row(format_text(tr_c(T::sum_label, language), names.c_str()), value, test);
  }
}

}  // namespace verdane::analysis
