// The pairwise estimators against computations written here: closed forms for backcross and
// doubled haploids, the RIL relation R = 2r/(1+2r), and the F2 likelihoods built from gametes
// and maximised numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/linkagemap/estimators.h"
#include "tools/linkagemap/markers.h"
#include "tests/linkagemap/support.h"

namespace verdane::linkagemap {
namespace {

using test_support::codes_of;
using test_support::haldane;
using test_support::maximise;

IntVector counts_of(std::vector<int> values) {
  IntVector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v.data[i] = values[static_cast<std::size_t>(i)];
  return v;
}

IntVector types_of(const IntMatrix& codes, int population) {
  IntVector types;
  classify_markers(codes, population, types);
  return types;
}

// Log-likelihood of class counts k ("AB" = code A at p, code B at q) at recombination fraction r.
double log_likelihood(double r, int tp, int tq, const std::vector<std::string>& classes,
                      const std::vector<int>& k) {
  double sum = 0;
  for (std::size_t c = 0; c < k.size(); ++c)
    if (k[c] > 0) sum += k[c] * std::log(test_support::pair_probability(r, tp, tq, classes[c][0], classes[c][1]));
  return sum;
}

struct EmCase {
  const char* what;
  int type_p, type_q;
  std::vector<std::string> classes;  // class order of the estimator
  std::vector<int> counts;
  float (*em)(const IntVector&);
  double tolerance;  // on r against the maximum-likelihood estimate
};

TEST(F2Estimators, EmEstimatesAreTheMaximumOfTheGameteLikelihood) {
  const std::vector<std::string> codominant{"BB", "BH", "BA", "HB", "HH", "HA", "AB", "AH", "AA"};
  const std::vector<std::string> mixed12{"BC", "BA", "HC", "HA", "AC", "AA"};
  const std::vector<std::string> mixed31{"DA", "BA", "DH", "BH", "DB", "BB"};
  const std::vector<std::string> coupling{"CC", "CA", "AC", "AA"};
  const std::vector<std::string> repulsion{"CD", "AD", "CB", "AB"};
  const std::vector<EmCase> cases{
      {"codominant tight", 1, 1, codominant, {22, 3, 0, 4, 40, 5, 0, 4, 22}, em_f2_codominant, 2e-4},
      {"codominant loose", 1, 1, codominant, {9, 12, 4, 13, 25, 11, 3, 12, 11}, em_f2_codominant, 2e-4},
      {"mixed 1,2", 1, 2, mixed12, {20, 2, 45, 6, 5, 22}, em_f2_mixed, 2e-4},
      {"mixed 3,1", 3, 1, mixed31, {18, 4, 40, 9, 12, 17}, em_f2_mixed, 2e-4},
      {"dominant coupling", 2, 2, coupling, {70, 6, 5, 19}, em_f2_dominant_coupling, 2e-4},
      {"dominant coupling loose", 2, 2, coupling, {60, 14, 12, 14}, em_f2_dominant_coupling, 2e-4},
      {"dominant repulsion", 2, 3, repulsion, {50, 24, 23, 3}, em_f2_dominant_repulsion, 1e-5},
      {"dominant repulsion loose", 2, 3, repulsion, {55, 19, 20, 6}, em_f2_dominant_repulsion, 1e-5},
      {"dominant repulsion tight", 2, 3, repulsion, {48, 26, 25, 1}, em_f2_dominant_repulsion, 1e-5},
  };
  for (const auto& c : cases) {
    const double mle = maximise(
        [&](double r) { return log_likelihood(r, c.type_p, c.type_q, c.classes, c.counts); });
    EXPECT_NEAR(c.em(counts_of(c.counts)), mle, c.tolerance) << c.what;
  }
}

// Two loci r apart in n F2 individuals, each locus scored as the three marker types: columns 0 to
// 2 are locus X as types 1, 2, 3, columns 3 to 5 locus Y the same way; a few scores are missing.
// Without crossover in both sexes, the second gamete of every individual is parental.
std::vector<std::string> two_loci_f2(double r, int n, bool crossover_in_both) {
  std::mt19937 random(20261213);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<std::string> columns(6, std::string(static_cast<std::size_t>(n), '.'));
  for (int i = 0; i < n; ++i) {
    int a_x = 0, a_y = 0;
    for (int g = 0; g < 2; ++g) {
      const bool x = uniform(random) < 0.5;  // true: the A allele
      const bool recombinant = uniform(random) < r && (g == 0 || crossover_in_both);
      a_x += x;
      a_y += recombinant ? !x : x;
    }
    for (int t = 1; t <= 3; ++t) {
      const std::size_t at = static_cast<std::size_t>(i);
      if ((i + 13 * t) % 37 != 0) columns[static_cast<std::size_t>(t - 1)][at] = test_support::phenotype(t, a_x);
      if ((i + 17 * t) % 41 != 0) columns[static_cast<std::size_t>(t + 2)][at] = test_support::phenotype(t, a_y);
    }
  }
  return columns;
}

// Maximum-likelihood r of two letter columns of marker types tp and tq.
double mle_of_columns(const std::string& p, const std::string& q, int tp, int tq, bool crossover_in_both) {
  std::map<std::pair<char, char>, int> counts;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '.' && q[i] != '.') ++counts[{p[i], q[i]}];
  return maximise([&](double r) {
    double sum = 0;
    for (const auto& [letters, k] : counts)
      sum += k * std::log(test_support::pair_probability(r, tp, tq, letters.first, letters.second,
                                                         crossover_in_both));
    return sum;
  });
}

TEST(F2Estimators, EveryPairOfMarkerTypesGetsTheMaximumLikelihoodDistance) {
  for (const bool crossover_in_both : {true, false}) {
    const auto columns = two_loci_f2(0.15, 300, crossover_in_both);
    const IntMatrix codes = codes_of(columns);
    const IntVector types = types_of(codes, f2);
    for (int j = 0; j < 6; ++j) ASSERT_EQ(types.data[j], j % 3 + 1);
    FloatMatrix d;
    PairNotes notes;
    if (crossover_in_both)
      estimate_f2(codes, types, d, notes);
    else
      estimate_f2_no_crossover(codes, types, d, notes);
    for (int p = 0; p < 3; ++p)
      for (int q = 3; q < 6; ++q) {
        const int tp = p + 1, tq = q - 2;
        // Without crossover in one sex a dominant pair in repulsion carries no information on r:
        // the classes have probabilities 1/2, 1/4, 1/4 whatever r is.
        const bool repulsion = tp != 1 && tq != 1 && tp != tq;
        const double expected = !crossover_in_both && repulsion
                                    ? 7.35
                                    : haldane(mle_of_columns(columns[static_cast<std::size_t>(p)],
                                                             columns[static_cast<std::size_t>(q)], tp, tq,
                                                             crossover_in_both));
        EXPECT_NEAR(d.row[p][q], expected, 1e-3) << "types " << tp << "," << tq << " crossover in both "
                                                  << crossover_in_both;
        EXPECT_NEAR(d.row[q][p], expected, 1e-3) << "types " << tp << "," << tq;
      }
  }
  // The repulsion likelihood without crossover is indeed flat in r.
  for (const char* cls : {"CD", "AD", "CB"})
    EXPECT_NEAR(test_support::pair_probability(0.1, 2, 3, cls[0], cls[1], false),
                test_support::pair_probability(0.4, 2, 3, cls[0], cls[1], false), 1e-12);
}

TEST(F2Estimators, DominantRepulsionReachesTheMaximumAlsoAtTheBoundary) {
  const std::vector<std::string> repulsion{"CD", "AD", "CB", "AB"};
  // Tables of cosegregating markers (no (A,B) individual, r = 0 by the likelihood), tables near
  // the boundary and interior ones; the grid maximum of the likelihood written here decides.
  const std::vector<std::vector<int>> tables{
      {250, 125, 125, 0}, {260, 120, 120, 0}, {100, 60, 40, 0}, {2, 1, 1, 0}, {0, 3, 2, 0},
      {51, 24, 24, 1},    {500, 240, 250, 2}, {30, 10, 9, 1},  {56, 20, 20, 4}, {52, 23, 23, 2},
  };
  for (const auto& k : tables) {
    const double mle = maximise([&](double r) { return log_likelihood(r, 2, 3, repulsion, k); });
    const float r = em_f2_dominant_repulsion(counts_of(k));
    EXPECT_NEAR(r, mle, 2e-6) << k[0] << " " << k[1] << " " << k[2] << " " << k[3];
  }
  // Cosegregating markers reach r = 0 itself, so the distance is exactly 0.
  EXPECT_EQ(em_f2_dominant_repulsion(counts_of({250, 125, 125, 0})), 0.0f);
  EXPECT_EQ(em_f2_dominant_repulsion(counts_of({0, 0, 0, 0})), 0.5f);
}

TEST(F2Estimators, CodominantPairScoredOnlyInTheParentalHomozygotesHasNoRecombination) {
  EXPECT_EQ(em_f2_codominant(counts_of({10, 0, 0, 0, 0, 0, 0, 0, 12})), 0.0f);
}

TEST(F2Estimators, EstimateF2StoresHaldaneDistancesOfTheEmEstimateInBothTriangles) {
  // 5 individuals: marker 2 differs from marker 1 in one gamete of individual 3 (A -> H).
  const IntMatrix codes = codes_of({"AHBHA", "AHHHA", "AAAAA"});
  FloatMatrix d;
  PairNotes notes;
  estimate_f2(codes, types_of(codes, f2), d, notes);
  const double mle = maximise([&](double r) {
    // classes BB BH BA HB HH HA AB AH AA: pairs (A,A) (H,H) (B,H) (H,H) (A,A)
    return log_likelihood(r, 1, 1, {"BB", "BH", "BA", "HB", "HH", "HA", "AB", "AH", "AA"},
                          {0, 1, 0, 0, 2, 0, 0, 0, 2});
  });
  EXPECT_NEAR(d.row[0][1], haldane(mle), 1e-3);
  EXPECT_EQ(d.row[1][0], d.row[0][1]);
  EXPECT_EQ(d.row[0][0], 0.0f);
  // Marker 3 is scored A only: unclassified, unlinked to every marker.
  EXPECT_FLOAT_EQ(d.row[0][2], 7.35f);
  EXPECT_FLOAT_EQ(d.row[2][1], 7.35f);
}

TEST(F2Estimators, PairWithoutAnyIndividualScoredAtBothIsUnlinked) {
  // Marker 1 is scored at individuals 1, 2, 5 only; marker 2 at 3, 4, 5 -> one individual.
  const IntMatrix disjoint = codes_of({"AHB..", "...HB"});
  FloatMatrix d;
  PairNotes notes;
  estimate_f2(disjoint, types_of(disjoint, f2), d, notes);
  EXPECT_FLOAT_EQ(d.row[0][1], 7.35f);
  EXPECT_EQ(notes.uninformative, 1);
}

TEST(BackcrossEstimator, RecombinantsOverInformativeIndividuals) {
  struct Case {
    const char* what;
    std::vector<std::string> markers;
    double r;  // recombinants / informative, counted by hand
  };
  const std::vector<Case> cases{
      {"to A: 2 of 8 recombinant", {"AAAAHHHH", "AAAHHHHA"}, 2.0 / 8},
      {"to A with missing: 1 of 6", {"AAA.HHHH", "AAHH.HHH"}, 1.0 / 6},
      {"to B: 1 of 6", {"BBBHHH", "BBHHHH"}, 1.0 / 6},
      {"no (A,A) class: 4 of 4 recombinant", {"AAHH", "HHAA"}, 0.5},
  };
  for (const auto& c : cases) {
    const IntMatrix codes = codes_of(c.markers);
    FloatMatrix d;
    PairNotes notes;
    estimate_bc(codes, d, notes);
    EXPECT_NEAR(d.row[0][1], haldane(c.r), 1e-5) << c.what;
  }
}

TEST(BackcrossEstimator, RecurrentParentIsDecidedOnceForTheDataSet) {
  // A backcross to A (marker 1 shows A). Markers 2 and 3 are scored H in all 8 individuals: 8
  // non-recombinants, r = 0, although the pair itself shows no (A,A) class.
  // Marker 4 is scored at individuals 1 to 4 only, marker 5 at 5 to 8 only: that pair alone has
  // no individual scored at both. Marker 6 carries one stray B, which counts nowhere.
  const IntMatrix codes =
      codes_of({"AAAAHHHH", "HHHHHHHH", "HHHHHHHH", "AAAH....", "....AHAH", "BAAAHHHH"});
  const BackcrossParent parent = backcross_parent(codes);
  EXPECT_EQ(parent.code, code_a);
  EXPECT_EQ(parent.ignored(), 1);
  FloatMatrix d;
  PairNotes notes;
  estimate_bc(codes, d, notes);
  EXPECT_EQ(d.row[1][2], 0.0f);
  EXPECT_EQ(d.row[2][1], 0.0f);
  EXPECT_NEAR(d.row[0][1], haldane(4.0 / 8), 1e-6);  // (A,H) x4, (H,H) x4: r = 4/8 -> unlinked
  EXPECT_NEAR(d.row[0][3], haldane(1.0 / 4), 1e-6);  // (A,A) (A,A) (A,A) (H,A)
  EXPECT_NEAR(d.row[3][1], haldane(3.0 / 4), 1e-6);  // (A,H) (A,H) (A,H) (H,H)
  EXPECT_NEAR(d.row[0][5], haldane(0.0), 1e-6);      // the stray B drops individual 1: 7 agree
  EXPECT_EQ(notes.uninformative, 1);                 // only the pair (4, 5)
  EXPECT_FLOAT_EQ(d.row[3][4], 7.35f);

  // The same pattern as a backcross to B.
  const IntMatrix to_b = codes_of({"BBBBHHHH", "HHHHHHHH", "HHHHHHHH"});
  EXPECT_EQ(backcross_parent(to_b).code, code_b);
  estimate_bc(to_b, d, notes);
  EXPECT_EQ(d.row[1][2], 0.0f);
}

TEST(DoubledHaploidAndRilEstimators, ClosedFormAndTheRilRelation) {
  struct Case {
    std::vector<std::string> markers;
    double big_r;  // share of recombinant lines among lines scored A or B at both
  };
  const std::vector<Case> cases{
      {{"AAAAABBBBB", "AAAAABBBBB"}, 0.0},
      {{"AAAAABBBBB", "BAAAABBBBA"}, 0.2},
      {{"AAAAHBBBBB", "AAAABBBBBA"}, 1.0 / 9},  // heterozygote not counted
      {{"AAAA.BBBBB", "AABBABBBAA"}, 4.0 / 9},
      {{"AAAAABBBBB", "BBBBBAAAAA"}, 0.5},      // R = 1 is held at 0.5
      {{"AAAAABBBBB", "HHHHHHHHHH"}, 0.5},      // no line scored at both: unlinked
  };
  for (const auto& c : cases) {
    const IntMatrix codes = codes_of(c.markers);
    FloatMatrix dh, ril;
    PairNotes notes;
    estimate_dh(codes, dh, notes);
    estimate_ril(codes, ril, notes);
    const double big_r = std::min(c.big_r, 0.5);
    EXPECT_NEAR(dh.row[0][1], haldane(big_r), 1e-5);
    // R = 2r / (1 + 2r)  <=>  r = R / (2 - 2R)
    const double r = big_r / (2 - 2 * big_r);
    EXPECT_NEAR(2 * r / (1 + 2 * r), big_r, 1e-12);
    EXPECT_NEAR(ril.row[1][0], haldane(r), 1e-5);
  }
}

TEST(DoubledHaploidAndRilEstimators, RilPairWithRecombinantShareOfPoint4) {
  const IntMatrix codes = codes_of({"AAAAABBBBB", "BBAAAABBBA"});  // 4 of 10 differ
  FloatMatrix ril;
  PairNotes notes;
  estimate_ril(codes, ril, notes);
  EXPECT_NEAR(ril.row[0][1], haldane(0.4 / 1.2), 1e-5);
}

TEST(SexLinkedEstimator, CodominantPairsCountOnlyIndividualsScoredAtBoth) {
  // 10 scored at both, 2 of them different; 3 more individuals missing at one marker.
  const IntMatrix codes = codes_of({"AAAAAHHHHH..A", "AAAAHHHHHAHH."});
  IntVector sex(13);
  FloatMatrix d;
  PairNotes notes;
  estimate_sex_linked(codes, types_of(codes, f2), sex, d, notes);
  EXPECT_NEAR(d.row[0][1], haldane(0.2), 1e-5);
}

TEST(SexLinkedEstimator, DominantPairsCountSexCode1Only) {
  // Types 2 and 2: classes (C,C) (C,A) (A,C) (A,A) among sex code 1.
  const IntMatrix codes = codes_of({"AACCCCAACC", "ACCCCCAAAA"});
  IntVector sex(10);
  const int sexes[10] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2};
  for (int i = 0; i < 10; ++i) sex.data[i] = sexes[i];
  FloatMatrix d;
  PairNotes notes;
  estimate_sex_linked(codes, types_of(codes, f2), sex, d, notes);
  EXPECT_NEAR(d.row[0][1], haldane(1.0 / 6), 1e-5);  // individual 2 of the six differs
}

TEST(SexLinkedEstimator, MoreDifferentThanEqualIsUnlinked) {
  const IntMatrix codes = codes_of({"AAAAHHHH", "HHHAAAAH"});
  IntVector sex(8);
  FloatMatrix d;
  PairNotes notes;
  estimate_sex_linked(codes, types_of(codes, f2), sex, d, notes);
  EXPECT_FLOAT_EQ(d.row[0][1], 7.35f);
}

TEST(NoCrossoverEstimator, HandCases) {
  EXPECT_NEAR(em_nc_codominant(counts_of({40, 5, 5, 20, 5, 5, 20})), 0.2f, 1e-6);
  EXPECT_EQ(em_nc_dominant_repulsion(counts_of({30, 10, 12})), 0.5f);
  // Dominant markers of types 2 and 3: always unlinked, with a count for the warning.
  const IntMatrix codes = codes_of({"AACCCCAACC", "DDDDBBDDDB"});
  FloatMatrix d;
  PairNotes notes;
  estimate_f2_no_crossover(codes, types_of(codes, f2), d, notes);
  EXPECT_FLOAT_EQ(d.row[0][1], 7.35f);
  EXPECT_EQ(notes.repulsion_no_crossover, 1);
}

TEST(Distances, HaldaneRuleAndCutoffFromProbabilityLevel) {
  EXPECT_EQ(distance_of(-0.1f), 0.0f);
  for (float tiny : {0.0f, 1e-9f})
    EXPECT_FALSE(std::signbit(distance_of(tiny)));  // prints as "0.00", not "-0.00"
  EXPECT_NEAR(distance_of(0.1f), haldane(0.1), 1e-6);
  EXPECT_FLOAT_EQ(distance_of(0.5f), 7.35f);
  EXPECT_FLOAT_EQ(distance_of(0.7f), 7.35f);
  // r* = 0.5 - 0.5 sqrt(X / N); cutoff = Haldane(r*)
  struct Case { int index, n; double p, x; };
  for (const Case& c : {Case{4, 100, 0.005, 7.88}, Case{1, 100, 0.05, 3.84}, Case{9, 500, 0.00001, 19.51}}) {
    const CutoffCriterion got = cutoff_from_p_level(c.index, c.n);
    EXPECT_FLOAT_EQ(got.p_level, static_cast<float>(c.p));
    EXPECT_NEAR(got.cutoff, haldane(0.5 - 0.5 * std::sqrt(c.x / c.n)), 1e-4);
  }
  EXPECT_NEAR(cutoff_from_p_level(4, 100).cutoff, 0.6352, 1e-4);
  EXPECT_NEAR(cutoff_from_p_level(1, 100).cutoff, 0.8149, 1e-4);
}

}  // namespace
}  // namespace verdane::linkagemap
