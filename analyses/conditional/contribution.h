// The contribution analysis of conditional data of the final kind: the first trait column is an
// unconditional trait f, every further column a conditional trait f|t. Each trait gets MINQUE(1)
// estimates and predictions on the whole data and on every jackknife sample (groups of J
// consecutive records left out); the report compares each conditional trait with the
// unconditional trait of the same sample: how much of V(f) trait t contributes, 1 - V(f|t)/V(f).
//
// One implementation serves the seed and the diallel programs: the family's frame reads the
// design and fills a ContributionModel; the program table names what else differs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/common/jackknife.h"
#include "platform/language.h"

namespace verdane::conditional {

enum class ContributionFamily { diallel, seed };

// One row of the program table: everything in which the two programs differ.
struct ContributionProgram {
  std::string_view name;
  ContributionFamily family;
  bool clips_residual;              // the printed residual is shown as 0 when negative, like the random components
  bool asks_contrasts;              // contrast coefficients of the varieties from standard input
  bool estimate_blocks;             // the estimates of every run in the report ("Total Var", "Jac Var")
  const Text* not_available;        // a contribution line without a standard error
  const Text* total_not_available;
  const Text* contributed_effect;   // the heading of a factor's contributed predictors
  const Text* scratch_opened;       // said after each run record file is opened (null: nothing)
};

const ContributionProgram& contribution_program(std::string_view name);

// What the shared routines need of the design, filled by the family's frame.
struct ContributionModel {
  int N = 0, E = 0, R = 0, B = 0, G = 0, m = 0, C = 0;  // C: random columns
  std::vector<int> L;                    // L[1..R]
  std::vector<int> colEnd;               // colEnd[0..R]
  std::vector<float> c;                  // weights of the components in Vp, c[1..m]; 0: not reported
  std::vector<std::string> label;        // long labels [1..m] in the run's language
  // The components of the heritabilities N, B, NE, BE (ComponentLayout::heritability): B adds
  // to N's components, BE to NE's; NE and BE are printed with environment interactions.
  std::array<std::vector<int>, 4> heritability;
  bool env_interaction = false;
  // Per genetic factor f and level l the predictor line's name and what follows its p-value.
  std::vector<std::vector<std::string>> level_name, level_tail;  // [f][1..L_f]
  std::vector<char> heterosis_contrast;  // [f]: the contrast line is "Heterosis <Delta>"
  // Contrast weights per factor and level, and the number of non-zero weights of each factor.
  std::vector<std::vector<float>> w;  // w[f][1..L_f]
  std::vector<float> cnt;             // cnt[f]
  std::vector<int> env_records;       // records of each environment [0..E-1]
  // The level lists that place the contrast: (female, male) per level of factor 2 and (female,
  // male, environment) per level of factor `largest` (the first with the most levels).
  std::vector<std::pair<int, int>> crosses;
  std::vector<std::array<int, 3>> ge_entries;
  int largest = 1;
  int col(int f, int l) const { return colEnd[static_cast<std::size_t>(f - 1)] + l; }
  int levels(int f) const { return f >= 1 && f <= R ? L[static_cast<std::size_t>(f)] : -1; }
};

// Spreads the coefficients of the varieties (levels of factor 1, as typed) to every factor:
// positive ones become the number of negative ones and negative ones minus the number of positive
// ones; factors with the varieties' level count copy them, factors with fewer levels weigh every
// level 1; the crosses of factor 2 weigh the selfs -1; the environment factors with the cross
// entries' level count weigh the selfs of the varieties by their variety's weight.
// Coefficients that are all 0 give no contrast: every weight stays 0.
void spread_contrast_weights(ContributionModel& model, const std::vector<float>& varieties);

// A jackknife sum of a ratio's pseudo-values (analysis::ratio_pseudo_value: every sample counts).
struct CountedSum {
  analysis::PseudoSum sum;
  int count = 0;
  void add(double value) {
    sum.add(value);
    ++count;
  }
  double variance() const { return analysis::jackknife_variance(sum.sum, sum.sumsq, count); }
  double mean() const { return count > 0 ? sum.sum / count : 0.0; }
};

// The whole-data references of conditional trait i, [1..m]: A[j] = n c_j t_j as estimated (the
// jackknife takes every pseudo-value as it is), B[j] = n c_j t1_j of the unconditional trait;
// Rf[f][l] = n times the contributed prediction (unconditional minus conditional) of level l,
// Rf[f][0] n times the trait's own standardised contrast.
struct ContributionReferences {
  std::vector<double> A, B;
  std::vector<std::vector<double>> Rf;
};

ContributionReferences rescale_contribution_estimates(const ContributionModel& model, const std::vector<double>& t,
                                                      const std::vector<double>& p, const std::vector<double>& t1,
                                                      const std::vector<double>& u1, int n);

// One sample's own components c_j t_j of the conditional trait and c_j t1_j of the unconditional
// trait [1..m], kept so that the contribution totals are formed from the lines the report prints.
struct ContributionSample {
  std::vector<double> conditional, unconditional;
};

// The sums over the samples of conditional trait i.
struct ContributionSums {
  std::vector<analysis::PseudoSum> S;            // [1..m]: components
  analysis::ComponentPseudoValues components;    // [1..m]: for Vp, the sum of the printed components
  std::vector<CountedSum> contribution, ratio;   // [1..m]: 1 - d/h and d/h
  std::vector<ContributionSample> samples;       // for the totals
  std::vector<std::vector<analysis::PseudoSum>> ES;  // [f][1..L_f] contributed predictors, [f][0] contrast
};

ContributionSums make_contribution_sums(const ContributionModel& model);

// Adds one sample (t, p of the conditional trait, t1, u1 of the unconditional trait, n samples).
// Every pseudo-value is taken as it is.
void jackknife_accumulate_contribution(ContributionSums& sums, const ContributionModel& model,
                                       const ContributionReferences& refs, const std::vector<double>& t,
                                       const std::vector<double>& p, const std::vector<double>& t1,
                                       const std::vector<double>& u1, int n);

// The value of component j shown in the report: a negative random component (and a negative
// residual where the program says so) as 0.
double shown_component(const ContributionProgram& program, const ContributionModel& model, int j, double value);

// The whole contribution program; returns the exit status.
int run_contribution_program(std::string_view name, int argc, char** argv);

}  // namespace verdane::conditional
