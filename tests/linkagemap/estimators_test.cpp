// The pairwise estimators against computations written here: closed forms for backcross and
// doubled haploids, the RIL relation R = 2r/(1+2r), and the F2 likelihoods built from gametes
// and maximised numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/linkagemap/estimators.h"
#include "tools/linkagemap/markers.h"

namespace verdane::linkagemap {
namespace {

double haldane(double r) { return r >= 0.5 ? 7.35 : -0.5 * std::log(1 - 2 * r); }

IntVector counts_of(std::vector<int> values) {
  IntVector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v.data[i] = values[static_cast<std::size_t>(i)];
  return v;
}

// Working-code matrix from one string per marker (letters A H B C D, '.' missing).
IntMatrix codes_of(const std::vector<std::string>& markers) {
  const int n = static_cast<int>(markers[0].size());
  IntMatrix m(n, static_cast<int>(markers.size()));
  for (std::size_t j = 0; j < markers.size(); ++j)
    for (int i = 0; i < n; ++i) {
      const char c = markers[j][static_cast<std::size_t>(i)];
      m.row[i][j] = c == 'A' ? 1 : c == 'H' ? 2 : c == 'B' ? 3 : c == 'C' ? 4 : c == 'D' ? 5 : -99;
    }
  return m;
}

IntVector types_of(const IntMatrix& codes, int population) {
  IntVector types;
  classify_markers(codes, population, types);
  return types;
}

// ----- F2 likelihood from the gametes of an F1 that got A alleles from one parent -----------

// Observed phenotype of an F2 individual with `a_alleles` copies of the A allele at a marker of
// the given type: 'A', 'H', 'B' (codominant), 'A'/'C' (type 2), 'B'/'D' (type 3).
char phenotype(int type, int a_alleles) {
  if (type == 1) return a_alleles == 2 ? 'A' : a_alleles == 1 ? 'H' : 'B';
  if (type == 2) return a_alleles == 2 ? 'A' : 'C';
  return a_alleles == 0 ? 'B' : 'D';
}

// Probability of each class ("AB" = code A at p, code B at q) at recombination fraction r.
std::vector<double> class_probabilities(double r, int type_p, int type_q,
                                        const std::vector<std::string>& classes) {
  // gamete[x][y]: allele at p (0 = A, 1 = B), allele at q; parental gametes (1 - r) / 2 each.
  const double gamete[2][2] = {{(1 - r) / 2, r / 2}, {r / 2, (1 - r) / 2}};
  std::vector<double> p(classes.size(), 0.0);
  for (int p1 = 0; p1 < 2; ++p1)
    for (int q1 = 0; q1 < 2; ++q1)
      for (int p2 = 0; p2 < 2; ++p2)
        for (int q2 = 0; q2 < 2; ++q2) {
          const double prob = gamete[p1][q1] * gamete[p2][q2];
          const int a_p = (p1 == 0) + (p2 == 0), a_q = (q1 == 0) + (q2 == 0);
          const std::string cls{phenotype(type_p, a_p), phenotype(type_q, a_q)};
          for (std::size_t c = 0; c < classes.size(); ++c)
            if (classes[c] == cls) p[c] += prob;
        }
  return p;
}

double log_likelihood(double r, int tp, int tq, const std::vector<std::string>& classes,
                      const std::vector<int>& k) {
  const auto p = class_probabilities(r, tp, tq, classes);
  double sum = 0;
  for (std::size_t c = 0; c < k.size(); ++c)
    if (k[c] > 0) sum += k[c] * std::log(p[c]);
  return sum;
}

// Maximum of the likelihood on [0, 0.5]: a grid, then golden-section refinement.
double maximise(const std::function<double(double)>& f) {
  double best = 0, best_value = -1e300;
  for (int i = 0; i <= 5000; ++i) {
    const double r = 0.5 * i / 5000;
    const double v = f(r == 0 ? 1e-12 : r);
    if (v > best_value) best_value = v, best = r;
  }
  double lo = std::max(0.0, best - 1e-4), hi = std::min(0.5, best + 1e-4);
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int it = 0; it < 200; ++it) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (f(a == 0 ? 1e-12 : a) < f(b)) lo = a; else hi = b;
  }
  return (lo + hi) / 2;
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
      {"no (A,A) and no (B,B) class: unlinked", {"AAHH", "HHAA"}, 0.5},
  };
  for (const auto& c : cases) {
    const IntMatrix codes = codes_of(c.markers);
    FloatMatrix d;
    PairNotes notes;
    estimate_bc(codes, types_of(codes, backcross), d, notes);
    EXPECT_NEAR(d.row[0][1], haldane(c.r), 1e-5) << c.what;
  }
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
