// Components a design cannot tell apart, as every analysis report names them: the groups found by
// the whole data's MINQUE set-up, whether each group's share of the phenotypic variance (and the
// phenotypic and genotypic variances) can be estimated, the pseudo-value sums of the groups' shares,
// and the report texts: "confounded" in place of an estimate, a section naming the groups and their
// estimable sums, "not estimable" for totals the confounding leaves undetermined.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
#include "platform/language.h"

namespace verdane {
class MinqueSetup;
}

namespace verdane::analysis {

struct Confounding {
  std::vector<char> confounded;              // [0..m]; empty: nothing confounded
  std::vector<std::vector<int>> groups;      // the components (1-based) of each group
  std::vector<char> group_sum_estimable;     // [group]
  bool phenotype_estimable = true;
  bool genotype_estimable = true;  // the phenotypic variance less the residual

  bool any() const { return !groups.empty(); }
  bool is_confounded(int i) const {
    return i >= 1 && i < static_cast<int>(confounded.size()) && confounded[static_cast<std::size_t>(i)] != 0;
  }
};

// What the whole data's set-up cannot tell apart; weights[1..m] are the components' weights in the
// phenotypic variance (element 0 unused; the residual last).
Confounding find_confounding(const MinqueSetup& whole, const std::vector<double>& weights);

// The components whose own report lines print a test, [0..m] in the programs' numbering (element 0
// unused): a multiplier (multipliers[1..m]) other than 0, and not confounded. Tests of the others
// would be thrown away (ComponentRatioTests leaves them out).
std::vector<char> printed_components(const std::vector<float>& multipliers, const Confounding& confounding);

// Adds one sample's pseudo-values of the groups' shares: sum over a group of weights[i] pseudo[i]
// (pseudo[1..m]: the components' own pseudo-values, without their weights).
void accumulate_group_sums(std::vector<PseudoSum>& sums, const Confounding& c, const std::vector<double>& weights,
                           const std::vector<double>& pseudo);

// The texts, in English and Chinese.
namespace confounding_texts {
extern const Text confounded;              // "confounded", in place of an estimate
extern const Text header;                  // the section's heading
extern const Text group;                   // "%d" group, "%s" the short names joined by " + "
extern const Text sum_label;               // "%s" the short names joined by "+"
extern const Text sum_not_estimable;       // "%s" the short names joined by "+"
extern const Text not_estimable;           // "not estimable (confounded components)"
extern const Text not_predicted;           // a confounded factor's predictions
extern const Text sum_test_note;           // which test the sums' p-values come from
}  // namespace confounding_texts

// A report row whose fields are joined by `separator` (", " or "\t"): the label, "confounded" and
// three empty fields (estimate, S.E., p-value and mark), ending the line.
std::string confounded_row(std::string_view label, int language, std::string_view separator = ", ");
// A total the confounding leaves undetermined: "<label>, not estimable (confounded components)".
std::string not_estimable_row(std::string_view label, int language, std::string_view separator = ", ");

// How a family prints the section: plain text, and a tested row of a group's sum.
struct ConfoundedWriter {
  std::function<void(const std::string&)> text;
  std::function<void(const std::string& label, double value, const TTest& test)> sum_row;
  // Sums of variances: a negative sum prints 0, like every variance line (with the test of its
  // unclipped pseudo-values); sums of covariances print as they are.
  bool variances = false;
};

// The section of the groups: its heading, one line naming each group's components, then each
// group's sum (weights[i] values[i] over the group, values[1..m] the whole-data estimates) with the
// test of group_sum_test, or "not estimable". Nothing when no component is confounded.
// short_names[1..m] name the components (the residual, m, is "e" when it has no name).
// group_ratio, when given, holds per group the variance-ratio test of its sum (SumRatioTests): a sum
// that has one prints its p-value (one-tailed, beside the jackknife S.E.), the others keep the
// jackknife t test; a line under the heading says so. `tail` is the tail of the jackknife t test.
void write_confounded_groups(const Confounding& c, const std::vector<std::string>& short_names,
                             const std::vector<double>& weights, const std::vector<double>& values,
                             const std::vector<PseudoSum>& sums, int n, int language, const ConfoundedWriter& out,
                             double resolution = 0.0,
                             const std::vector<std::optional<NullRatioTest>>* group_ratio = nullptr,
                             Tail tail = Tail::two);

// A variance report's phenotypic total takes each confounded group's sum as the report prints it:
// weights[i] values[i] over the group, where the sum is estimable and above the resolution and 0;
// a group that prints 0 adds 0. Returns the groups' part of the total; in_vp[i] becomes 1 for the
// components of each group that enters (in_vp[1..m], the weights of the total's pseudo-values).
double printed_group_sums(const Confounding& c, const std::vector<double>& weights, const std::vector<double>& values,
                          double resolution, std::vector<double>& in_vp);

// A group's sum tested like any estimate: the jackknife test of its unclipped pseudo-values, of
// the tail the table's header names (`tail`); at or below the trait's resolution the value becomes
// 0 and is not tested.
TTest group_sum_test(double& value, const PseudoSum& sum, int n, double resolution = 0.0, Tail tail = Tail::two);

}  // namespace verdane::analysis
