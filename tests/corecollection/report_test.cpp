/*
 * Runs the core report writer on small collections held in memory and compares its two outputs,
 * the report and the core list, with figures worked out by hand. Each test fills a Collection, the
 * parameters and a list of core rows; write computes the statistics of the whole data and of those
 * rows, hands both to write_core_report and reads the files back. Core rows are 0-based and index
 * entry_names and the data rows alike. The expected texts are literal, so a changed tab, colon or
 * number of decimals fails a test.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/corecollection/report.h"
#include "tools/corecollection/sampling.h"

namespace {

using namespace verdane::corecollection;
using corecollection_test::all_entries;
using corecollection_test::matrix_of;
using corecollection_test::TempDir;

// Row i of data belongs to entry_names[i] and column j to trait_names[j], so names and data must
// grow together. Trait B's squared deviations 400 + 100 + 900 over n - 1 = 2 give its variance of
// 700.
Collection three_entries() {
  Collection c;
  c.trait_names = {"A", "B"};
  c.entry_names = {"e1", "e2", "e3"};
  c.data = matrix_of({{1, 10}, {2, 20}, {3, 60}});
  return c;
}

// Holds the texts themselves, since the directory they were written to is gone once write returns.
struct Written {
  std::string report, list;
};

Written write(const CoreParameters& p, const Collection& c, const vector<int>& core, int language) {
  TempDir dir;
  verdane::OutputFile report(dir.file("x.cor")), list(dir.file("x.cid"));
  write_core_report(language, report, list, p, c, trait_statistics(c.data), core, core_statistics(c.data, core));
  // Both outputs are committed before they are read, and the strings are built while dir still
  // exists.
  report.commit();
  list.commit();
  return {dir.read("x.cor"), dir.read("x.cid")};
}

TEST(CoreReport, TheWholeCollectionAsCoreInEnglish) {
  // Trait A: mean 2, variance 1, range 2, C.V. 0.5. Trait B: mean 30, variance 700, range 50,
  // C.V. sqrt(700)/30 = 0.881917. Equal variances give F = 1 (p 0.5), equal means p = 1.
  CoreParameters p;
  // The core is handed in ready made, so these settings are checked for the text they print:
  // method 0 gives Random sampling, rule 7 Ward's Method and distance 1 Mahalanobis Distance.
  p.proportion = 1;
  p.method = 0;
  p.rule = 7;
  p.distance = 1;
  const Written w = write(p, three_entries(), all_entries(3), 0);
  const std::string expected =
      "\n\n\nThe number of accessions in initial collection：\t3"
      "\nThe number of traits：\t2"
      "\nThe names of traits: \tA  \tB  \t"
      "\nSampling proportion：1"
      "\n\nSampling methods: \tRandom sampling"
      "\n\nLinkage rules of clustering: \tWard's Method"
      "\n\nGenetic distance: \tMahalanobis Distance"
      "\n\n"
      "\nThe sizer of the Core-Collection：\t3"
      "\nCore accessions：\t\ne1 \te2 \te3 \t"
      "\n\nComparision between the core and the initial collection\n"
      "\n\nTraits：    A\n\tMean\tP-value\tSig.\tVariance\tP-value\tSig.\tRange\tC.V."
      "\nInit.Coll.\t2.00000\t1.00000\tNS\t1.00000\t0.50000\tNS\t2.00000\t0.50000"
      "\nCoreColl.\t2.00000\t\t\t1.00000\t\t\t2.00000\t0.50000"
      "\n\nTraits：    B\n\tMean\tP-value\tSig.\tVariance\tP-value\tSig.\tRange\tC.V."
      "\nInit.Coll.\t30.00000\t1.00000\tNS\t700.00000\t0.50000\tNS\t50.00000\t0.88192"
      "\nCoreColl.\t30.00000\t\t\t700.00000\t\t\t50.00000\t0.88192"
      "\n\nMean difference percentage(MD%)：\t0.00000"
      "\nThe variance difference percentage(VD%)：\t0.00000"
      "\nThe coincidence rate of range(CR%)：\t100.00000"
      "\nVariable rate of C.V.(VR%)：\t100.00000";
  // Core and collection are the same rows, so each ratio of ranges and of C.V.s is 1 and CR% and
  // VR% print 100, while no trait differs and MD% and VD% print 0.
  EXPECT_EQ(w.report, expected);
  // z = (x - mean) / sd with sd(B) = sqrt(700).
  EXPECT_EQ(w.list, "Entry\tA\tB\ne1\t-1.00000\t-0.75593\ne2\t0.00000\t-0.37796\ne3\t1.00000\t1.13389");
}

TEST(CoreReport, CompleteRandomSamplingInChineseHasNoRuleOrDistance) {
  CoreParameters p;
  // 0.3f is not exactly 0.3; the report must print it in its short form, without the float's
  // further digits.
  p.proportion = 0.3f;
  p.method = complete_random_method;
  const Written w = write(p, three_entries(), all_entries(3), 1);
  EXPECT_NE(w.report.find("\n抽样比率：0.3\n\n构建核心种质库所用取样方法: \t完全随机取样法\n\n\n构建的核心种质库共有材料数：\t3"),
            std::string::npos)
      << w.report;
  // The search above fixes what stands between the method and the core size; this one rules out
  // the clustering heading anywhere else.
  EXPECT_EQ(w.report.find("所用聚类方法"), std::string::npos);
  EXPECT_NE(w.report.find("\n\n性状：A\n\t均值\tP-value\t显著性\t方差\tP-value\t显著性\t极差\t变异系数\n原群体\t2.00000"),
            std::string::npos);
  EXPECT_NE(w.report.find("\n核心库\t2.00000\t\t\t1.00000"), std::string::npos);
  EXPECT_NE(w.report.find("\n变异系数变化率(VR%)：\t100.00000"), std::string::npos);
  EXPECT_EQ(w.list.substr(0, 8), "Entry\tA\t");  // the core list is the same in both languages
}

// The list breaks after nine names, so ten entries are the smallest core that shows a second line.
TEST(CoreReport, TenCoreEntriesPutTheTenthOnASecondLine) {
  Collection c;
  c.trait_names = {"A"};
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 12; ++i) {
    c.entry_names.push_back("n" + std::to_string(i));
    rows.push_back({static_cast<float>(i % 5)});
  }
  c.data = matrix_of(rows);
  CoreParameters p;
  p.method = complete_random_method;
  vector<int> core(10);
  for (int i = 0; i < 10; ++i) core(i) = i;
  const Written w = write(p, c, core, 0);
  EXPECT_NE(w.report.find("\nCore accessions：\t\nn0 \tn1 \tn2 \tn3 \tn4 \tn5 \tn6 \tn7 \tn8 \t\nn9 \t\n\nComparision"),
            std::string::npos)
      << w.report;
}

TEST(CoreReport, AConstantTraitIsListedRaw) {
  Collection c;
  c.trait_names = {"Const", "Var"};
  c.entry_names = {"a", "b", "c"};
  // 7.25 is exact in binary, so the sums of this constant trait carry no rounding; the next test
  // takes a value that does.
  c.data = matrix_of({{7.25f, 1}, {7.25f, 2}, {7.25f, 3}});
  CoreParameters p;
  p.method = complete_random_method;
  vector<int> core(2);
  core(0) = 0;
  core(1) = 2;
  const Written w = write(p, c, core, 0);
  // A z-score would divide by Const's standard deviation of 0, so its raw value is listed. Var is
  // scaled by the whole collection's mean 2 and standard deviation 1, not by the core's own
  // sqrt(2), hence -1 and 1.
  EXPECT_EQ(w.list, "Entry\tConst\tVar\na\t7.25000\t-1.00000\nc\t7.25000\t1.00000");
  // Constant in the whole collection: F p = 1, t p = 1; not counted in CR% and VR%.
  EXPECT_NE(w.report.find("Init.Coll.\t7.25000\t1.00000\tNS\t0.00000\t1.00000\tNS\t0.00000\t0.00000"),
            std::string::npos)
      << w.report;
  // Var alone counts: the core keeps its values 1 and 3, the full range of 2.
  EXPECT_NE(w.report.find("(CR%)：\t100.00000"), std::string::npos);
}

TEST(CoreReport, ATraitConstantAtAValueWithoutAnExactFloatSumIsNotMarked) {
  // 40 entries, trait Const at 7.3 everywhere (a float sum of 40 copies is not 40 x 7.3), trait
  // Var 0, 1, .., 39; the core holds entries 0 .. 9.
  Collection c;
  c.trait_names = {"Const", "Var"};
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 40; ++i) {
    c.entry_names.push_back("e" + std::to_string(i));
    rows.push_back({7.3f, static_cast<float>(i)});
  }
  c.data = matrix_of(rows);
  CoreParameters p;
  p.method = complete_random_method;
  vector<int> core(10);
  for (int i = 0; i < 10; ++i) core(i) = i;
  const Written w = write(p, c, core, 0);
  EXPECT_NE(w.report.find("Traits：    Const\n\tMean\tP-value\tSig.\tVariance\tP-value\tSig.\tRange\tC.V."
                          "\nInit.Coll.\t7.30000\t1.00000\tNS\t0.00000\t1.00000\tNS\t0.00000\t0.00000"
                          "\nCoreColl.\t7.30000\t\t\t0.00000\t\t\t0.00000\t0.00000"),
            std::string::npos)
      << w.report;
  // Var: whole variance 40 x 41 / 12 = 136.667 against 10 x 11 / 12 = 9.16667 in the core, so
  // pF < 0.025 (counted in VD%) and the means 19.5 and 4.5 differ (MD%); Const counts in neither.
  EXPECT_NE(w.report.find("(MD%)：\t50.00000"), std::string::npos) << w.report;
  // Both percentages divide by the number of traits, constant ones included: one differing trait
  // of two gives 100 x 1 / 2 = 50.
  EXPECT_NE(w.report.find("(VD%)：\t50.00000"), std::string::npos) << w.report;
  // The constant trait is listed raw; Var as (x - 19.5) / sqrt(136.667).
  EXPECT_EQ(w.list.substr(0, w.list.find('\n', w.list.find('\n') + 1)), "Entry\tConst\tVar\ne0\t7.30000\t-1.66803");
}

}  // namespace
