// Layout of the map report and the reordered data file on hand-made groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/linkagemap/report.h"

namespace verdane::linkagemap {
namespace {

// Builds a table whose marker at index j is named k(j+1), so index 0 is k1 and matches the 1-based
// numbers used in the chains. Matrix rows are individuals and columns are markers; a test that
// checks codes or sexes fills them in itself.
MarkerTable table_of(int markers, int individuals) {
  MarkerTable table;
  table.M = markers;
  table.N = individuals;
  for (int j = 0; j < markers; ++j) table.names.push_back("k" + std::to_string(j + 1));
  table.sex.resize(individuals);
  table.file_codes.resize(individuals, markers);
  table.codes.resize(individuals, markers);
  return table;
}

TEST(MapReport, ChainOfTenBreaksItsLineAfterTheTenthEntry) {
  const MarkerTable table = table_of(10, 1);
  MarkerLists lists;
  for (int j = 0; j < 10; ++j) lists.autosomal.push_back(j);
  FloatMatrix d(10, 10);
  // Only neighbours in the chain get a distance, in Morgans and in both directions: k1 to k2 is
  // 0.01, printed as 1.00 cM, and k9 to k10 is 0.09, printed as 9.00.
  for (int j = 0; j + 1 < 10; ++j) d.row[j][j + 1] = d.row[j + 1][j] = 0.01f * (j + 1);
  LinkageGroups groups;
  groups.chains = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  const FloatMatrix none;
  const std::string report = map_report_text({table, lists, d, none, groups, false});
  // The tenth entry adds a line break of its own, so two blank lines stand before the next heading
  // where a shorter chain leaves one.
  EXPECT_NE(report.find("\nGroup <1>: k1->k2->k3->k4->k5->k6->k7->k8->k9->k10\n\n\n Markers order"),
            std::string::npos);
  EXPECT_NE(report.find("\nGroup <1>: 1->2->3->4->5->6->7->8->9->10\n\n"), std::string::npos);
  // Each entry is the distance from the marker before it, so the first is 0.00 and ten markers
  // give ten values.
  EXPECT_NE(report.find("\nGroup <1>: 0.00,1.00,2.00,3.00,4.00,5.00,6.00,7.00,8.00,9.00\n\n"),
            std::string::npos);
  EXPECT_EQ(report.find("independent of the others"), std::string::npos);
}

TEST(MapReport, SingleMarkerGroupsAreListedAsIndependentAndKeepTheirNumbers) {
  MarkerTable table = table_of(5, 2);
  // Of the codes outside the range, -99 and 7 belong to the linked markers k1 and k3 and print as
  // "."; the 0 belongs to k2, which the reordered file leaves out.
  const int codes[2][5] = {{1, 2, 3, 4, 5}, {-99, 0, 7, 1, 2}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 5; ++j) table.file_codes.row[i][j] = codes[i][j];
  table.sex.data[0] = 0;
  table.sex.data[1] = 2;
  MarkerLists lists;
  for (int j = 0; j < 5; ++j) lists.autosomal.push_back(j);
  FloatMatrix d(5, 5);
  d.row[0][3] = d.row[3][0] = 0.1f;
  d.row[2][4] = d.row[4][2] = 0.25f;
  LinkageGroups groups;
  // The lone marker 2 uses up group number 2, so the second linked group prints as <3>. The chain
  // {5, 3} also checks that chain order, not marker order, is kept.
  groups.chains = {{1, 4}, {2}, {5, 3}};
  const FloatMatrix none;
  const MapResult result{table, lists, d, none, groups, false};
  EXPECT_EQ(map_report_text(result),
            "\nCodes for all markers\n1,k1\n2,k2\n3,k3\n4,k4\n5,k5\n"
            "\n 4 markers are linked in 2 linkage groups\n\n"
            "\n 1 markers are indepedent\n"
            "\n Markers linked in each group (with marker Name)\n"
            "\nGroup <1>: k1->k4\n\nGroup <3>: k5->k3\n"
            "\n Markers order linked in each group (with marker code)\n"
            "\nGroup <1>: 1->4\n\nGroup <3>: 5->3\n"
            "\n Markers independent of the others (with marker Code and Name)\n"
            "Marker <2>: k2\nThere is no single sex-linked marker\n"
            "\n Linkage Map Distance (cM)\n"
            "\nGroup <1>: 0.00,10.00\n\nGroup <3>: 0.00,25.00\n");
  // Linked markers in map order; codes outside 1 to 5 come out as ".".
  EXPECT_EQ(reordered_data_text(result),
            "individual sex k1 k4 k5 k3 \n"
            "1 0 1 4 5 3 \n"
            "2 2 . 1 2 . \n");
}

TEST(MapReport, CriterionLines) {
  Parameters p;
  p.criterion = probability_level;
  // The report prints this with six decimals, the console in short form.
  p.p_level = 0.005f;
  p.cutoff = 0.625f;
  EXPECT_EQ(criterion_report_lines(p),
            "\n Probability level for grouping markers is: 0.005000\n"
            "\n Cutoff criterion for grouping is 62.500000 cM\n");
  EXPECT_EQ(criterion_console_lines(p),
            "\nThe probability level you use is 0.005\n\nCutoff criterion for grouping is 62.5 cM\n");
  // p_level stays set, yet its line must vanish under this criterion.
  p.criterion = cutoff_distance;
  p.cutoff = 0.5f;
  EXPECT_EQ(criterion_report_lines(p), "\n Cutoff criterion for grouping is 50.000000 cM\n");
}

}  // namespace
}  // namespace verdane::linkagemap
