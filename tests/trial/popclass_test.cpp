// Facts about the cluster analysis: the two-unit distance against a dense double-precision
// MINQUE written here, the joining on hand cases, the report of the shipped example after its
// generator, and the refusal of bad inputs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/trial/popclass.h"
#include "platform/format.h"
#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"
#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane::trial {
namespace {

namespace fs = std::filesystem;
using test_support::Matrix;

std::vector<double> as_double(const std::vector<float>& v) { return {v.begin(), v.end()}; }

// ---- Dense double MINQUE(1) of a two-unit model: y = X b + sum_f U_f a_f + e, every prior 1.

// incidences[f]: records x levels of factor f; first: records of unit i (the rest are unit j's).
// The equations are solved by their minimum-norm solution: the inverse of S where S is regular,
// a share of what the data say of the components together where they cannot be told apart.
std::vector<double> dense_minque(const std::vector<Matrix>& incidences, int first, const std::vector<double>& y) {
  Matrix x = test_support::zeros(static_cast<int>(y.size()), 2);
  for (std::size_t i = 0; i < y.size(); ++i) x[i][i < static_cast<std::size_t>(first) ? 0 : 1] = 1;
  return test_support::DenseMinque(incidences, {}, x, std::vector<double>(incidences.size() + 1, 1.0))
      .minimum_norm_estimates(y);
}

// The dense pair model of units i and j of a section: cells[u][l] records of unit u at level l,
// values[u] its records grouped by level. Level columns over both units; with two factors one
// column per non-empty cell. The estimates, not clipped: levels, cells (two factors), residual.
std::vector<double> dense_pair_theta(const std::vector<std::vector<int>>& cells,
                                     const std::vector<std::vector<double>>& values, int factors, int i, int j) {
  const std::size_t levels = cells[0].size();
  std::vector<double> y;
  for (int u : {i, j}) y.insert(y.end(), values[static_cast<std::size_t>(u)].begin(), values[static_cast<std::size_t>(u)].end());
  Matrix level_columns(y.size(), std::vector<double>(levels, 0.0));
  Matrix cell_columns(y.size(), std::vector<double>(2 * levels, 0.0));
  std::size_t record = 0, cell = 0;
  for (int u : {i, j})
    for (std::size_t l = 0; l < levels; ++l) {
      const int k = cells[static_cast<std::size_t>(u)][l];
      for (int r = 0; r < k; ++r, ++record) {
        level_columns[record][l] = 1;
        cell_columns[record][cell] = 1;
      }
      if (k > 0) ++cell;
    }
  for (auto& row : cell_columns) row.resize(cell);
  std::vector<Matrix> incidences{level_columns};
  if (factors == 2) incidences.push_back(cell_columns);
  return dense_minque(incidences, static_cast<int>(values[static_cast<std::size_t>(i)].size()), y);
}

// A two-unit section: cell_records[u][l] records of unit u at level l.
struct PairCase {
  const char* name;
  int factors;
  std::vector<std::vector<int>> cells;
  std::vector<float> values;  // unit 1's records, then unit 2's
  // The components the pair estimate cannot be told from (itself included; none when it can).
  std::vector<int> confounded = {};
};

class PairDistance : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairDistance, EqualsTheDensePairModel) {
  const PairCase& c = GetParam();
  ClusterSection s;
  s.units = 2;
  s.factors = c.factors;
  s.levels = static_cast<int>(c.cells[0].size());
  s.cell_records = c.cells;
  for (const auto& row : c.cells) {
    int r = 0;
    for (int k : row) r += k;
    s.unit_records.push_back(r);
  }
  s.records = s.unit_records[0] + s.unit_records[1];
  s.finish();
  ASSERT_EQ(static_cast<int>(c.values.size()), s.records);
  std::vector<float> values{0.0f};
  values.insert(values.end(), c.values.begin(), c.values.end());
  std::vector<double> means(2, 0.0);
  for (int u = 0; u < 2; ++u) {
    double sum = 0;
    for (int k = 0; k < s.unit_records[static_cast<std::size_t>(u)]; ++k) sum += values[static_cast<std::size_t>(s.offsets[static_cast<std::size_t>(u)] + k + 1)];
    means[static_cast<std::size_t>(u)] = sum / s.unit_records[static_cast<std::size_t>(u)];
  }
  const PairDistances got = compute_unit_distances(s, as_double(values), means, false);

  // The dense model: level columns over both units, cell columns for the replicated cells.
  std::vector<std::vector<double>> unit_values(2);
  for (int u = 0; u < 2; ++u)
    for (int k = 0; k < s.unit_records[static_cast<std::size_t>(u)]; ++k)
      unit_values[static_cast<std::size_t>(u)].push_back(c.values[static_cast<std::size_t>(s.offsets[static_cast<std::size_t>(u)] + k)]);
  const std::vector<double> theta = dense_pair_theta(c.cells, unit_values, c.factors, 0, 1);
  const double e = std::max(0.0, theta[1]);
  const double d = e + 0.5 * std::pow(means[0] - means[1], 2);
  EXPECT_NEAR(got.e[1][0], e, 1e-9 * std::max(1.0, std::fabs(e))) << c.name;
  EXPECT_NEAR(got.d[0][1], d, 1e-9 * std::max(1.0, d)) << c.name;
  EXPECT_EQ(got.d[0][1], got.d[1][0]);
  if (c.confounded.empty()) {
    EXPECT_TRUE(got.confounded.empty()) << c.name;
  } else {
    ASSERT_EQ(got.confounded.size(), 1u) << c.name;
    EXPECT_EQ(got.confounded[0].components, c.confounded) << c.name;
  }
  // A pair estimate at or below the trait's resolution is rounding noise: 0, and the distance is the
  // means' alone; just below the estimate the resolution leaves it as it is.
  if (e > 0) {
    const PairDistances noise = compute_unit_distances(s, as_double(values), means, false, e * (1 + 1e-6));
    EXPECT_EQ(noise.e[1][0], 0.0) << c.name;
    EXPECT_NEAR(noise.d[0][1], d - e, 1e-9 * std::max(1.0, d)) << c.name;
    const PairDistances kept = compute_unit_distances(s, as_double(values), means, false, e * (1 - 1e-6));
    EXPECT_NEAR(kept.e[1][0], e, 1e-9 * std::max(1.0, e)) << c.name;
  }

  // Adding 1e5 to every value (exact in float for these values) moves the means, not the pair
  // estimate: the estimate stays within 1e-6 of the larger component of the dense fit.
  std::vector<float> shifted(values);
  for (std::size_t k = 1; k < shifted.size(); ++k) shifted[k] += 1e5f;
  bool exact = true;
  for (std::size_t k = 1; k < shifted.size(); ++k)
    exact = exact && static_cast<double>(shifted[k]) - 1e5 == static_cast<double>(values[k]);
  if (exact) {
    const std::vector<double> moved{means[0] + 1e5, means[1] + 1e5};
    const PairDistances far = compute_unit_distances(s, as_double(shifted), moved, false);
    const double largest = std::max({std::fabs(theta[0]), std::fabs(theta[1]), std::fabs(theta.back())});
    EXPECT_NEAR(far.e[1][0], got.e[1][0], 1e-6 * largest) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairDistance,
    ::testing::Values(
        PairCase{"one factor, unbalanced", 1, {{1, 1, 1, 0}, {1, 1, 1, 1}},
                 {10.2f, 11.9f, 9.4f, 12.5f, 13.1f, 10.0f, 14.2f}},
        PairCase{"two factors, replicated cells", 2, {{2, 2, 2}, {2, 2, 2}},
                 {50.1f, 51.3f, 48.2f, 49.9f, 52.6f, 51.1f, 47.3f, 49.8f, 53.0f, 50.2f, 46.1f, 48.8f}},
        PairCase{"two factors, unequal cells", 2, {{2, 3, 1, 2}, {3, 2, 0, 2}},
                 {5.1f, 6.3f, 7.2f, 6.9f, 8.1f, 4.4f, 5.0f, 5.6f, 6.6f, 7.9f, 6.1f, 8.8f, 9.0f, 5.5f, 6.0f}},
        PairCase{"large yields", 1, {{1, 1, 1}, {1, 1, 1}},
                 {125000.0f, 131000.0f, 128500.0f, 98000.0f, 102500.0f, 99900.0f}},
        // Values in eighths stay exact in float after adding 1e5.
        PairCase{"one factor, eighths", 1, {{1, 1, 1, 1}, {1, 0, 1, 1}},
                 {10.125f, 11.875f, 9.5f, 12.25f, 13.0f, 10.625f, 14.375f}},
        PairCase{"two factors, eighths", 2, {{2, 1, 3}, {2, 2, 2}},
                 {50.125f, 51.25f, 48.5f, 49.875f, 52.625f, 51.0f, 47.375f, 49.75f, 53.0f, 50.25f, 46.125f, 48.875f}},
        // The second unit lacks the first level: in the one level they share, the levels and the
        // cells act alike; the means are close, the values of the shared level are not.
        PairCase{"a unit misses one level of two", 2, {{2, 2}, {0, 2}},
                 {40.125f, 41.25f, 79.625f, 80.875f, 60.25f, 61.0f}, {0, 1}},
        PairCase{"a unit misses two levels of three", 2, {{2, 2, 2}, {0, 2, 0}},
                 {50.125f, 51.25f, 70.5f, 72.375f, 60.625f, 59.75f, 51.0f, 50.5f}, {0, 1}},
        PairCase{"each unit misses a level, one shared", 2, {{2, 2, 0}, {0, 2, 2}},
                 {50.125f, 51.25f, 70.5f, 72.375f, 60.625f, 59.75f, 51.0f, 50.5f}}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(PairDistances, BalancedShortcutOnlyServesPairsOfTheSameLayout) {
  // Declared balanced, but unit 3 has a level without records: its pairs get their own set-up
  // and every distance equals the one of the unbalanced run.
  ClusterSection s;
  s.units = 3;
  s.factors = 1;
  s.levels = 3;
  s.cell_records = {{1, 1, 1}, {1, 1, 1}, {1, 0, 1}};
  s.unit_records = {3, 3, 2};
  s.records = 8;
  s.finish();
  const std::vector<float> values{0, 4.1f, 5.2f, 3.3f, 6.0f, 5.1f, 4.4f, 7.7f, 6.2f};
  const std::vector<double> means{4.2, 5.1666665, 6.95};
  const PairDistances balanced = compute_unit_distances(s, as_double(values), means, true);
  const PairDistances each = compute_unit_distances(s, as_double(values), means, false);
  EXPECT_EQ(balanced.set_ups, 3);
  EXPECT_EQ(each.set_ups, 3);
  EXPECT_EQ(balanced.d, each.d);
  s.cell_records[2] = {1, 1, 1};
  s.unit_records[2] = 3;
  s.records = 9;
  s.finish();
  const std::vector<float> full{0, 4.1f, 5.2f, 3.3f, 6.0f, 5.1f, 4.4f, 7.7f, 6.2f, 6.9f};
  EXPECT_EQ(compute_unit_distances(s, as_double(full), means, true).set_ups, 1);
}

TEST(PairDistances, APairWithoutReplicatedCellsNamesTheConfoundedComponents) {
  // Units 3 and 4 hold one record per cell: their cell component cannot be told from the residual.
  // The pair is named; its estimate is the minimum-norm solution's share of the two (the dense
  // pair model's); the other pairs have a replicated unit and are estimated.
  ClusterSection s;
  s.units = 4;
  s.factors = 2;
  s.levels = 3;
  s.cell_records = {{4, 4, 4}, {4, 4, 4}, {1, 1, 1}, {1, 1, 1}};
  s.unit_records = {12, 12, 3, 3};
  s.records = 30;
  s.finish();
  ASSERT_TRUE(s.replicated_cells);
  std::vector<float> values{0.0f};
  for (int k = 0; k < 24; ++k) values.push_back(static_cast<float>(10 + (k * 7) % 11) + 0.25f * static_cast<float>(k % 3));
  for (float v : {10.5f, 14.0f, 9.25f, 13.5f, 9.0f, 15.75f}) values.push_back(v);
  std::vector<double> means(4, 0.0);
  std::vector<std::vector<double>> unit_values(4);
  for (int u = 0; u < 4; ++u) {
    for (int k = 0; k < s.unit_records[static_cast<std::size_t>(u)]; ++k)
      unit_values[static_cast<std::size_t>(u)].push_back(values[static_cast<std::size_t>(s.offsets[static_cast<std::size_t>(u)] + k + 1)]);
    for (double v : unit_values[static_cast<std::size_t>(u)]) means[static_cast<std::size_t>(u)] += v / s.unit_records[static_cast<std::size_t>(u)];
  }
  const PairDistances got = compute_unit_distances(s, as_double(values), means, false);
  ASSERT_EQ(got.confounded.size(), 1u);
  EXPECT_EQ(got.confounded[0].i, 2);
  EXPECT_EQ(got.confounded[0].j, 3);
  EXPECT_EQ(got.confounded[0].components, (std::vector<int>{1, 2}));
  const std::vector<double> theta = dense_pair_theta(s.cell_records, unit_values, 2, 2, 3);
  // The cells and the residual act alike: the minimum-norm solution gives both the same share.
  EXPECT_NEAR(theta[1], theta[2], 1e-9 * std::fabs(theta[2]));
  ASSERT_GT(theta[1], 0.5);
  EXPECT_NEAR(got.e[2][3], theta[1], 1e-9 * theta[1]);
  EXPECT_NEAR(got.d[2][3], theta[1] + 0.5 * std::pow(means[2] - means[3], 2), 1e-9 * got.d[2][3]);
}

// ---- Joining.
TEST(Joining, ThreeUnitsByHand) {
  // Means 5, 0, 1; pair estimates e12 = 2, e13 = 1, e23 = 0.5:
  // d12 = 2 + 12.5, d13 = 1 + 8, d23 = 0.5 + 0.5; Dm = 24.5/3.
  // Units 2 and 3 join first; then E(A, 1) = (0.5 + 2 + 1)/3 and W = 0.5 * (25 + 16 + 1)/3 = 7.
  // The matrix prints four decimals where they show six significant digits, else six digits.
  const std::vector<std::vector<double>> d{{0, 14.5, 9}, {14.5, 0, 1}, {9, 1, 0}};
  const std::vector<std::vector<double>> e{{0, 2, 1}, {2, 0, 0.5}, {1, 0.5, 0}};
  std::string report, console;
  const std::vector<int> order = join_clusters(d, e, {5, 0, 1}, report, console);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  const std::string expected =
      "\n Distance Matrix : \n"
      "       14.5000 9.00000 \n"
      "              1.00000 \n"
      "\n Averaged Distance (Dm) = 8.166667  \n\n  "
      "# of Cluster = 1  ;    Distances= 1.000000e+00  & Ds/Dm= 0.122449\n  (  2  3  )   \n "
      "\n Distance Matrix : \n"
      "       8.16667 \n"
      "              \n"
      "# of Cluster = 2  ;    Distances= 8.166667e+00  & Ds/Dm= 1.000000\n  (  1  2  3  )   \n ";
  EXPECT_EQ(report, expected);
  EXPECT_EQ(console,
            " Distances= 1.000000  & Ds/Dm= 0.122449\n  (  2  3  )   \n "
            " Distances= 8.166667  & Ds/Dm= 1.000000\n  (  1  2  3  )   \n ");
}

TEST(Joining, DistancesAboveOneHundredThousandAreJoined) {
  // Every distance exceeds 1e5: the closest pair (1, 3) is still found and every unit is joined.
  const std::vector<std::vector<double>> d{{0, 4e5, 2e5}, {4e5, 0, 3e5}, {2e5, 3e5, 0}};
  const std::vector<std::vector<double>> e{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  std::string report, console;
  const std::vector<int> order = join_clusters(d, e, {0, 1000, 600}, report, console);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
  EXPECT_NE(report.find("(  1  3  )"), std::string::npos);
  EXPECT_NE(report.find("(  1  3  2  )"), std::string::npos);
}

TEST(Joining, AllDistancesZeroJoinNothingButKeepEveryUnit) {
  const std::vector<std::vector<double>> zero(4, std::vector<double>(4, 0.0));
  std::string report, console;
  const std::vector<int> order = join_clusters(zero, zero, {1, 1, 1, 1}, report, console);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(report.find("Averaged"), std::string::npos);
  EXPECT_EQ(report.find("# of Cluster"), std::string::npos);
  EXPECT_NE(report.find("Distance Matrix"), std::string::npos);
}

TEST(Joining, TiesJoinTheFirstPairInScanOrder) {
  const std::vector<std::vector<double>> d{{0, 2, 1, 1}, {2, 0, 1, 3}, {1, 1, 0, 3}, {1, 3, 3, 0}};
  const std::vector<std::vector<double>> e(4, std::vector<double>(4, 0.0));
  std::string report, console;
  join_clusters(d, e, {0, 1, 2, 3}, report, console);
  EXPECT_NE(report.find("# of Cluster = 1  ;    Distances= 1.000000e+00  & Ds/Dm= 0.545455\n  (  1  3  )"),
            std::string::npos)
      << report;
}

// The members of every join of a report, line by line.
std::vector<std::string> joined_members(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  ( ", 0) == 0) out.push_back(line);
  return out;
}

TEST(Joining, DistancesEqualWithinTheirRoundingAreATieAtEveryScale) {
  // Units of means 101.082, 99.464, 97.846 and 93 over three records each (values up to 102.082),
  // every pair estimate 0: d(1, 2) = d(2, 3) = 0.5 * 1.618^2 = 1.309962 exactly in decimals. In
  // double the two come out equal at x1 and one unit in the last place apart at x1e-6; within
  // their rounding they are a tie, and the first pair in scan order, (1, 2), is joined at every
  // scale. Then D({1, 2}, 3) = (d12 + d13 + d23) / 3 = 2.618 < D({1, 2}, 4) = 18.29 and d34 = 11.74.
  for (const auto& [scale, decimals] : {std::pair{1.0, 3}, std::pair{1e-3, 6}, std::pair{1e-6, 9}, std::pair{1e-9, 12},
                                        std::pair{1e3, 0}}) {
    // The values as the data file writes them, summed as the program sums them.
    std::vector<double> means;
    for (double m : {101.082, 99.464, 97.846, 93.0}) {
      double sum = 0;
      for (double g : {0.0, 0.5, 1.0}) sum += std::stod(format_text("%.*f", decimals, (m + g) * scale));
      means.push_back(sum / 3);
    }
    const std::size_t U = means.size();
    std::vector<std::vector<double>> d(U, std::vector<double>(U, 0.0)), rounding = d;
    const std::vector<std::vector<double>> e = d;
    for (std::size_t i = 0; i < U; ++i)
      for (std::size_t j = 0; j < U; ++j)
        if (i != j) {
          const double diff = means[i] - means[j];
          d[i][j] = 0.5 * diff * diff;
          rounding[i][j] = distance_rounding(6, 102.082 * scale, diff, 0.0, d[i][j]);
        }
    // The rounding is a few units in the last place of the distance, and the tie's gap lies within it.
    EXPECT_LT(rounding[0][1], 1e-11 * d[0][1]) << scale;
    EXPECT_LE(std::fabs(d[0][1] - d[1][2]), rounding[0][1] + rounding[1][2]) << scale;
    std::string report, console;
    const std::vector<int> order = join_clusters(d, e, means, report, console, rounding);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4})) << scale;
    EXPECT_EQ(joined_members(report), (std::vector<std::string>{"  (  1  2  )   ", "  (  1  2  3  )   ", "  (  1  2  3  4  )   "}))
        << scale << report;
  }
}

// ---- The program, run as built in a fresh working directory.
using Result = test_support::RunResult;
using test_support::read_file;
using test_support::write_file;
Result run(const fs::path& dir, const std::string& program) {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, {}, dir);
}

fs::path fresh_dir(const std::string& name) { return test_support::make_temp_dir("popclass_" + name + "_"); }

// The shipped example after gen_popclass (grouping 1, balanced flag as given).
fs::path prepared_example(const std::string& name, int balanced) {
  const fs::path dir = fresh_dir(name);
  fs::copy_file(fs::path(VERDANE_EXAMPLES) / "cluster.txt", dir / "cluster.txt");
  write_file(dir / "model1.txt", "cluster.txt\n1\n" + std::to_string(balanced) + "\n0\n");
  const Result g = run(dir, "gen_popclass");
  EXPECT_EQ(g.status, 0) << g.err;
  return dir;
}

std::string masked(std::string report) {
  return std::regex_replace(report, std::regex("Time = [0-9.]+"), "Time = <masked>");
}

TEST(PopclassFit, ReportOfTheShippedExample) {
  for (int balanced : {0, 1}) {
    const fs::path dir = prepared_example("golden" + std::to_string(balanced), balanced);
    const Result r = run(dir, "popclass_fit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(masked(read_file(dir / "cluster.CLU")),
              read_file(fs::path(VERDANE_TEST_DATA) / "cluster.CLU.golden"))
        << "balanced " << balanced;
    EXPECT_FALSE(fs::exists(dir / "MATJACR.XKZ"));
    // One set-up per pair (15 + 10 per trait) unbalanced; one per section balanced.
    std::size_t setups = 0;
    for (std::size_t at = r.out.find("WK="); at != std::string::npos; at = r.out.find("WK=", at + 1)) ++setups;
    EXPECT_EQ(setups, balanced ? 4u : 50u);
    fs::remove_all(dir);
  }
}

TEST(PopclassFit, FirstDistanceEqualsTheDensePairModelOnTheExample) {
  // Environments 1 and 2 of trait 1: 5 varieties x 2 blocks each, records in the trait file's
  // first record, unit after unit, varieties in order, blocks within a variety.
  const fs::path dir = prepared_example("dense", 0);
  ASSERT_EQ(run(dir, "popclass_fit").status, 0);
  const std::string bytes = read_file(dir / "cluster.DAT");
  std::vector<float> rec(61);
  std::memcpy(rec.data(), bytes.data(), sizeof(float) * rec.size());
  std::vector<double> y(rec.begin() + 1, rec.begin() + 21);
  Matrix levels(20, std::vector<double>(5, 0.0)), cells(20, std::vector<double>(10, 0.0));
  for (std::size_t r = 0; r < 20; ++r) {
    levels[r][(r % 10) / 2] = 1;
    cells[r][r / 2] = 1;
  }
  const std::vector<double> theta = dense_minque({levels, cells}, 10, y);
  double m1 = 0, m2 = 0;
  for (std::size_t r = 0; r < 10; ++r) m1 += y[r] / 10, m2 += y[r + 10] / 10;
  const double d = std::max(0.0, theta[1]) + 0.5 * (m1 - m2) * (m1 - m2);
  const std::string report = read_file(dir / "cluster.CLU");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(report, match, std::regex("Distance Matrix : \n       ([0-9.]+) ")));
  EXPECT_NEAR(std::stod(match[1]), d, 1e-4);
  fs::remove_all(dir);
}

// The upper triangle of the first distance matrix written after `title`.
std::vector<std::vector<double>> first_matrix(const std::string& report, const std::string& title, int units) {
  const std::size_t at = report.find(title);
  EXPECT_NE(at, std::string::npos) << title;
  std::istringstream in(report.substr(report.find("Distance Matrix : \n", at) + 19));
  std::vector<std::vector<double>> rows;
  for (int i = 0; i + 1 < units; ++i) {
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(PopclassFit, EveryFirstDistanceEqualsTheDensePairModel) {
  // Both groupings of both traits of the shipped example: every unit pair's distance from a dense
  // double MINQUE of the pair (levels and replicated cells random, the two unit means fixed), the
  // unit means from the trait file's values as the data file writes them (two decimals), the
  // first join the closest pair and Dm their mean.
  const fs::path dir = prepared_example("dense_all", 0);
  ASSERT_EQ(run(dir, "popclass_fit").status, 0);
  const std::string report = read_file(dir / "cluster.CLU");
  const std::string bytes = read_file(dir / "cluster.DAT");
  ASSERT_EQ(bytes.size(), sizeof(float) * 61 * 4);
  std::vector<float> floats(61 * 4);
  std::memcpy(floats.data(), bytes.data(), bytes.size());
  std::vector<double> all;
  for (float v : floats) all.push_back(std::round(static_cast<double>(v) * 100.0) / 100.0);
  struct Section {
    const char* title;
    int record, units, per_unit;
  };
  const Section sections[] = {{"Trait Yield of Grouping 6 Year_Loca", 0, 6, 10},
                              {"Trait Height of Grouping 6 Year_Loca", 1, 6, 10},
                              {"Trait Yield of Grouping 5 Var", 2, 5, 12},
                              {"Trait Height of Grouping 5 Var", 3, 5, 12}};
  for (const Section& sec : sections) {
    SCOPED_TRACE(sec.title);
    const std::size_t r0 = static_cast<std::size_t>(sec.record) * 61 + 1;
    const int n = sec.per_unit;
    std::vector<double> means(static_cast<std::size_t>(sec.units), 0.0);
    for (int u = 0; u < sec.units; ++u)
      for (int k = 0; k < n; ++k) means[static_cast<std::size_t>(u)] += all[r0 + static_cast<std::size_t>(u * n + k)] / static_cast<double>(n);
    const std::vector<std::vector<double>> printed = first_matrix(report, sec.title, sec.units);
    double best = 1e300, sum = 0;
    int count = 0, bi = -1, bj = -1;
    std::map<std::pair<int, int>, double> dense;
    for (int i = 0; i < sec.units; ++i)
      for (int j = i + 1; j < sec.units; ++j) {
        std::vector<double> y;
        for (int u : {i, j})
          for (int k = 0; k < n; ++k) y.push_back(all[r0 + static_cast<std::size_t>(u * n + k)]);
        Matrix levels(2 * static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n / 2), 0.0));
        Matrix cells(2 * static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        for (std::size_t r = 0; r < 2 * static_cast<std::size_t>(n); ++r) {
          levels[r][(r % static_cast<std::size_t>(n)) / 2] = 1;
          cells[r][r / 2] = 1;
        }
        const std::vector<double> theta = dense_minque({levels, cells}, n, y);
        const double d = std::max(0.0, theta[1]) +
                         0.5 * std::pow(means[static_cast<std::size_t>(i)] - means[static_cast<std::size_t>(j)], 2);
        ASSERT_LT(static_cast<std::size_t>(j - i - 1), printed[static_cast<std::size_t>(i)].size());
        EXPECT_NEAR(printed[static_cast<std::size_t>(i)][static_cast<std::size_t>(j - i - 1)], d, 5.01e-5)
            << "units " << i + 1 << " & " << j + 1;
        sum += d;
        ++count;
        if (d < best) best = d, bi = i, bj = j;
        dense[{i, j}] = d;
      }
    const std::string tail = report.substr(report.find(sec.title));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(tail, m, std::regex("Averaged Distance \\(Dm\\) = ([0-9.]+) ")));
    EXPECT_NEAR(std::stod(m[1]), sum / count, 5.01e-7);
    ASSERT_TRUE(std::regex_search(tail, m, std::regex("Distances= ([0-9.e+-]+)  & Ds/Dm= [0-9.]+\n  \\( +([0-9]+) +([0-9]+)  \\)")));
    EXPECT_NEAR(std::stod(m[1]), best, 1e-6 * best);
    EXPECT_EQ(std::stoi(m[2]), bi + 1);
    EXPECT_EQ(std::stoi(m[3]), bj + 1);
    for (int u = 0; u < sec.units; ++u) {
      ASSERT_TRUE(std::regex_search(tail, m, std::regex("Ym" + std::to_string(u + 1) + "=([0-9.]+),")));
      EXPECT_NEAR(std::stod(m[1]), means[static_cast<std::size_t>(u)], 5.01e-7);
    }
    if (sec.record == 1) {
      // Height by environment: after units 1 and 4 the closest are two single units, 2 & 3 or
      // 3 & 6, which differ by about 1e-5 (the float engine joined 2 & 3): the dense distances decide.
      EXPECT_EQ(bi, 0);
      EXPECT_EQ(bj, 3);
      const bool three_six = dense[{2, 5}] < dense[{1, 2}];
      EXPECT_LT(std::fabs(dense[{2, 5}] - dense[{1, 2}]), 1e-4);
      EXPECT_NE(tail.find(three_six ? "\n  (  3  6  )   \n" : "\n  (  2  3  )   \n"), std::string::npos);
      const std::size_t second = tail.find("# of Cluster = 2");
      ASSERT_NE(second, std::string::npos);
      EXPECT_EQ(tail.find(three_six ? "(  3  6  )" : "(  2  3  )", second), tail.find("(  ", second));
    }
  }
  fs::remove_all(dir);
}

// Every number of the distance matrices (matrix = true) or of the joining lines of a report, in order.
std::vector<double> joining_numbers(const std::string& report, bool want_matrix) {
  std::vector<double> out;
  std::istringstream in(report);
  std::string line;
  bool matrix = false;
  while (std::getline(in, line)) {
    if (line.find("Distance Matrix") != std::string::npos) {
      matrix = true;
      continue;
    }
    if (line.find("Averaged Distance") != std::string::npos || line.find("Distances=") != std::string::npos ||
        line.find("Ym") != std::string::npos || line.find("CLUSTERING") != std::string::npos)
      matrix = false;
    const bool joining = line.find("Distances=") != std::string::npos || line.find("Averaged Distance") != std::string::npos;
    if (want_matrix ? !matrix : !joining) continue;
    std::string cleaned = line;
    for (char& c : cleaned)
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-')) c = ' ';
    std::istringstream fields(cleaned);
    for (std::string f; fields >> f;) {
      char* end = nullptr;
      const double v = std::strtod(f.c_str(), &end);
      if (end != f.c_str()) out.push_back(v);
    }
  }
  return out;
}

// The report of the shipped example with every trait value v written as value(v) with `decimals`
// decimals.
std::string example_report(const std::string& name, const std::function<double(double)>& value, int decimals) {
  const fs::path dir = fresh_dir(name);
  std::ifstream in(fs::path(VERDANE_EXAMPLES) / "cluster.txt");
  std::string line, text;
  std::getline(in, line);
  text = line + "\n";
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int v = 0, y = 0, l = 0, b = 0;
    double a = 0, h = 0;
    if (!(f >> v >> y >> l >> b >> a >> h)) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %.*f %.*f\n", v, y, l, b, decimals, value(a), decimals, value(h));
    text += buf;
  }
  write_file(dir / "cluster.txt", text);
  write_file(dir / "model1.txt", "cluster.txt\n1\n0\n0\n");
  EXPECT_EQ(run(dir, "gen_popclass").status, 0);
  const Result r = run(dir, "popclass_fit");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string report = read_file(dir / "cluster.CLU");
  fs::remove_all(dir);
  return report;
}

// The same distances, joins and order of joins in two reports, to their printed digits. The joining
// lines print 7 significant digits: within 1e-6 of the largest distance. The matrices print 4
// decimals; a distance can fall exactly on a rounding tie (for example 0.5 * (1.65)^2 = 1.36125),
// so they may differ by one printed unit.
void expect_same_clustering(const std::string& a_report, const std::string& b_report) {
  for (bool matrix : {false, true}) {
    const std::vector<double> a = joining_numbers(a_report, matrix), b = joining_numbers(b_report, matrix);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 30u);
    double largest = 0;
    for (double v : a) largest = std::max(largest, std::fabs(v));
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(b[i], a[i], matrix ? 1.0001e-4 : 1e-6 * largest) << (matrix ? "matrix " : "joining ") << i;
  }
  // The joined members, line by line.
  auto members = [](const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("  ( ", 0) == 0) out.push_back(line);
    return out;
  };
  EXPECT_EQ(members(a_report), members(b_report));
  EXPECT_FALSE(members(a_report).empty());
}

TEST(PopclassFit, AddingOneHundredThousandToEveryTraitChangesNoDistanceOrJoin) {
  // The example's values rounded to eighths, so that they and the values plus 1e5 are exact in the
  // 4-byte trait file: the unit means move by 1e5, the distances, the joins and their order do not.
  auto eighths = [](double shift) { return [shift](double v) { return std::round(v * 8) / 8 + shift; }; };
  expect_same_clustering(example_report("shift0", eighths(0.0), 3), example_report("shift1", eighths(1e5), 3));
}

TEST(PopclassFit, AddingOneHundredThousandToTwoDecimalValuesChangesNoDistanceOrJoin) {
  // The example's own values (two decimals): plus 1e5 they have eight significant digits, more than
  // the 4-byte trait file carries (100050.68 is stored as 100050.6797). Clustered in double on the
  // data file's digits, the distances and joins are those of the values as written.
  expect_same_clustering(example_report("decimals0", [](double v) { return v; }, 2),
                         example_report("decimals1", [](double v) { return v + 1e5; }, 2));
}

TEST(DecimalGrid, FloatsGoBackToTheDigitsTheyWereReadFrom) {
  struct Case {
    double written, step, expected;
  };
  for (const Case& c : {Case{100050.68, 0.01, 100050.68}, Case{100012.34, 0.01, 100012.34}, Case{50.68, 0.01, 50.68},
                        Case{1234567.0, 1.0, 1234567.0}, Case{1.5e6, 1e5, 1.5e6},
                        // 100012.341 needs a finer spacing than a float has near 1e5: the float's value stays.
                        Case{100012.341, 0.001, static_cast<double>(static_cast<float>(100012.341))}}) {
    const std::vector<double> got = on_decimal_grid({0.0f, static_cast<float>(c.written)}, c.step);
    EXPECT_EQ(got[1], c.expected) << c.written;
  }
}

std::vector<std::vector<double>> example_rows(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

TEST(PopclassFit, VarietyMeansComeFromTheVarietyArrangementOfEachTrait) {
  // The variety grouping of trait t reads the generator's second block of traits: its unit means
  // are the varieties' means in the data file.
  const fs::path dir = prepared_example("kind1", 0);
  ASSERT_EQ(run(dir, "popclass_fit").status, 0);
  const std::string report = read_file(dir / "cluster.CLU");
  const auto rows = example_rows(dir / "cluster.txt");
  for (int trait = 0; trait < 2; ++trait) {
    const char* title = trait == 0 ? "Trait Yield of Grouping 5 Var" : "Trait Height of Grouping 5 Var";
    const std::size_t at = report.find(title);
    ASSERT_NE(at, std::string::npos);
    for (int v = 1; v <= 5; ++v) {
      double sum = 0;
      int n = 0;
      for (const auto& r : rows)
        if (static_cast<int>(r[0]) == v) sum += r[static_cast<std::size_t>(4 + trait)], ++n;
      std::smatch m;
      const std::string tail = report.substr(at);
      ASSERT_TRUE(std::regex_search(tail, m, std::regex("Ym" + std::to_string(v) + "=([0-9.]+),")));
      EXPECT_NEAR(std::stod(m[1]), sum / n, 1e-3) << title << " variety " << v;
    }
  }
  fs::remove_all(dir);
}

TEST(PopclassFit, APassedOverGroupingsSectionIsConsumed) {
  // One year and two locations: the environment grouping has two units and is passed over; the
  // variety grouping after its section is still read and clustered.
  const fs::path dir = fresh_dir("skip");
  std::ifstream in(fs::path(VERDANE_EXAMPLES) / "cluster.txt");
  std::string line, kept;
  std::getline(in, line);
  kept = line + "\n";
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int v = 0, y = 0, l = 0;
    f >> v >> y >> l;
    if (y == 1 && l <= 2) kept += line + "\n";
  }
  write_file(dir / "cluster.txt", kept);
  write_file(dir / "model1.txt", "cluster.txt\n1\n0\n0\n");
  ASSERT_EQ(run(dir, "gen_popclass").status, 0);
  const Result r = run(dir, "popclass_fit");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "cluster.CLU");
  EXPECT_EQ(report.find("Year_Loca"), std::string::npos);
  EXPECT_NE(report.find("CLUSTERING ANALYSIS for Trait Yield of Grouping 5 Var\n"), std::string::npos);
  EXPECT_NE(report.find("# of Cluster = 4  ;"), std::string::npos);
  EXPECT_NE(report.find("ClustID\tVar1\tVar2\tVar3\tVar5\tVar4\t \n"), std::string::npos);
  fs::remove_all(dir);
}

TEST(PopclassFit, TiedDistancesJoinTheSameAtEveryScale) {
  // Three varieties in two years and two locations; every value is its environment's level plus
  // its variety's effect (0, 0.5, 1) and, with two blocks, its block's (0, 0.1), so every pair
  // estimate (the residual with one block, the cell component with two) is 0. The environments'
  // levels 101.082, 99.464, 97.846 and 93 make d(1, 2) = d(2, 3) = 0.5 * 1.618^2 and the
  // varieties' d(1, 2) = d(2, 3) = 0.125: ties, joined as the first pair in scan order. By hand:
  // the environments join (1 2), then (1 2 3) (2.618 against 18.29 and 11.74), then all; the
  // varieties (1 2), then all. The same at x1 (three decimals), x1e-3 (six) and x1e-6 (nine), with
  // every distance the square of the scale times that at x1 (a residual of 0 counts as 0, not as
  // 0.000001, which would outweigh every distance at x1e-6).
  const double level[2][2] = {{101.082, 99.464}, {97.846, 93.0}};
  for (int blocks : {1, 2}) {
    std::vector<double> at_one;
    for (const auto& [scale, decimals] : {std::pair{1.0, 3}, std::pair{1e-3, 6}, std::pair{1e-6, 9}}) {
      const fs::path dir = fresh_dir("tie");
      std::string text = "Var Year Loca Blk Height\n";
      for (int v = 1; v <= 3; ++v)
        for (int y = 1; y <= 2; ++y)
          for (int l = 1; l <= 2; ++l)
            for (int b = 1; b <= blocks; ++b)
              text += format_text("%d %d %d %d %.*f\n", v, y, l, b, decimals,
                                  (level[y - 1][l - 1] + 0.5 * (v - 1) + 0.1 * (b - 1)) * scale);
      write_file(dir / "cluster.txt", text);
      write_file(dir / "model1.txt", "cluster.txt\n1\n0\n0\n");
      ASSERT_EQ(run(dir, "gen_popclass").status, 0);
      const Result r = run(dir, "popclass_fit");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string report = read_file(dir / "cluster.CLU");
      const std::string what = "blocks " + std::to_string(blocks) + ", scale " + format_text("%g", scale);
      EXPECT_EQ(joined_members(report), (std::vector<std::string>{"  (  1  2  )   ", "  (  1  2  3  )   ",
                                                                  "  (  1  2  3  4  )   ", "  (  1  2  )   ",
                                                                  "  (  1  2  3  )   "}))
          << what << "\n" << report;
      std::vector<double> distances;
      const std::regex joined("Distances= ([-+0-9.e]+)");
      for (std::sregex_iterator m(report.begin(), report.end(), joined), stop; m != stop; ++m)
        distances.push_back(std::stod((*m)[1]) / (scale * scale));
      ASSERT_EQ(distances.size(), 5u) << what;
      EXPECT_NEAR(distances[0], 0.5 * 1.618 * 1.618, 1e-6) << what;
      EXPECT_NEAR(distances[3], 0.125, 1e-7) << what;
      if (at_one.empty()) at_one = distances;
      for (std::size_t i = 0; i < distances.size(); ++i) EXPECT_NEAR(distances[i], at_one[i], 1e-6 * at_one[i]) << what;
      fs::remove_all(dir);
    }
  }
}

// ---- Units that miss levels: the program's distances and joins against the dense pair model.

// A data file of the cluster layout (variety, year, location, block, one trait) arranged as the
// units of the two-name grouping: per unit (a combination of the two factors not clustered, in
// code order) its records at every level of the clustered factor, blocks in order; a (variety,
// year, location) without every block of its (year, location) enters with the records it has. A
// value of 0 marks a missing cell in these files (always in block 1, the first block of its year
// and location): the cell is left out, and `shift` is added to the other values.
struct UnitLayout {
  std::vector<std::vector<int>> cells;       // [unit][level] records
  std::vector<std::vector<double>> values;   // [unit] records, level by level
  std::vector<double> means;
};
UnitLayout units_of(const fs::path& file, int grouping, double shift) {
  const int columns[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};  // clustered, outer, inner
  const int* c = columns[grouping - 1];
  std::map<std::array<int, 3>, std::map<int, double>> cell_values;
  for (const auto& r : example_rows(file)) {
    const int code[4] = {static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3])};
    cell_values[{code[c[1]], code[c[2]], code[c[0]]}][code[3]] = r[4] == 0 ? 0 : r[4] + shift;
  }
  std::map<std::pair<int, int>, std::map<int, std::vector<double>>> units;  // (outer, inner) -> level -> values
  std::set<int> levels;
  for (const auto& [key, by_block] : cell_values) {
    if (by_block.count(1) && by_block.at(1) == 0) continue;
    for (const auto& [block, v] : by_block) units[{key[0], key[1]}][key[2]].push_back(v);
    levels.insert(key[2]);
  }
  UnitLayout out;
  for (const auto& [unit, by_level] : units) {
    std::vector<int> row;
    std::vector<double> v;
    for (int level : levels) {
      const auto at = by_level.find(level);
      row.push_back(at == by_level.end() ? 0 : static_cast<int>(at->second.size()));
      if (at != by_level.end()) v.insert(v.end(), at->second.begin(), at->second.end());
    }
    double sum = 0;
    for (double x : v) sum += x;
    out.cells.push_back(row);
    out.means.push_back(sum / static_cast<double>(v.size()));
    out.values.push_back(std::move(v));
  }
  return out;
}

struct MissingCase {
  const char* name;
  const char* file;  // in the test data
  int grouping;      // 2 year, 3 location
  bool confounded;   // some pair shares too few levels to tell its cells from the levels
  double shift = 0;  // added to every value (written with the file's two decimals)
};

// The file in dir with `shift` added to every trait value but the 0 that marks a missing cell,
// written with two decimals.
fs::path shifted_copy(const fs::path& file, double shift, const fs::path& dir) {
  const fs::path out = dir / file.filename();
  if (shift == 0) {
    fs::copy_file(file, out);
    return out;
  }
  std::ifstream in(file);
  std::string line, text;
  std::getline(in, line);
  text = line + "\n";
  for (const auto& r : example_rows(file)) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %.2f\n", static_cast<int>(r[0]), static_cast<int>(r[1]),
                  static_cast<int>(r[2]), static_cast<int>(r[3]), r[4] == 0 ? 0 : r[4] + shift);
    text += buf;
  }
  write_file(out, text);
  return out;
}

class MissingLevels : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLevels, DistancesAndJoinsEqualTheDensePairModel) {
  // Every pair's distance from a dense double MINQUE of its records (the equations solved by
  // their minimum-norm solution, the pair estimate clipped at 0), joined as the program joins:
  // the distance matrices before every join, Dm, the joined distances and members.
  const MissingCase& c = GetParam();
  const fs::path data = fs::path(VERDANE_TEST_DATA) / c.file;
  const UnitLayout layout = units_of(data, c.grouping, c.shift);
  const std::size_t U = layout.cells.size();
  std::vector<std::vector<double>> d(U, std::vector<double>(U, 0.0)), e = d;
  for (std::size_t i = 0; i < U; ++i)
    for (std::size_t j = i + 1; j < U; ++j) {
      e[i][j] = e[j][i] = std::max(0.0, dense_pair_theta(layout.cells, layout.values, 2, static_cast<int>(i),
                                                         static_cast<int>(j))[1]);
      d[i][j] = d[j][i] = e[i][j] + 0.5 * std::pow(layout.means[i] - layout.means[j], 2);
    }
  std::string expected, console;
  join_clusters(d, e, layout.means, expected, console);

  for (int balanced : {0, 1}) {
    SCOPED_TRACE(std::string(c.name) + (balanced ? ", declared balanced" : ""));
    const fs::path dir = fresh_dir(std::string("missing_") + c.name);
    shifted_copy(data, c.shift, dir);
    write_file(dir / "model1.txt", std::string(c.file) + "\n" + std::to_string(c.grouping) + "\n" +
                                       std::to_string(balanced) + "\n0\n");
    ASSERT_EQ(run(dir, "gen_popclass").status, 0);
    const Result r = run(dir, "popclass_fit");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / (fs::path(c.file).stem().string() + ".CLU"));
    fs::remove_all(dir);
    // The report names pairs that share too few levels to tell their cells from the levels.
    EXPECT_EQ(report.find("Cannot Be Told Apart") != std::string::npos, c.confounded);
    const std::size_t from = report.find("\n Distance Matrix : \n");
    const std::size_t to = report.find("\n\n CLUSTERING ANALYSIS for Trait Yield\n\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string joining = report.substr(from, to - from);
    // Matrices print 4 decimals (one printed unit apart at a rounding tie); the joining lines 7
    // significant digits.
    for (bool matrix : {true, false}) {
      const std::vector<double> want = joining_numbers(expected, matrix), got = joining_numbers(joining, matrix);
      ASSERT_EQ(got.size(), want.size()) << (matrix ? "matrix" : "joining");
      for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k],
                    matrix ? std::max(1.0001e-4, 1e-9 * std::fabs(want[k])) : 1e-6 * std::max(1.0, std::fabs(want[k])))
            << (matrix ? "matrix " : "joining ") << k;
    }
    auto members = [](const std::string& text) {
      std::vector<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);)
        if (line.find("  ( ") != std::string::npos) out.push_back(line.substr(line.find("  ( ")));
      return out;
    };
    EXPECT_EQ(members(joining), members(expected));
    EXPECT_EQ(members(expected).size(), U - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingLevels,
    ::testing::Values(
        // 4 varieties x 2 years x 2 locations x 2 blocks; variety 2 lacks year 1 at location 1.
        MissingCase{"unit_misses_a_year", "cluster_missing_year.txt", 2, true},
        // The same layout; variety 3 lacks location 1 in year 2, clustered by location.
        MissingCase{"unit_misses_a_location", "cluster_missing_location.txt", 3, true},
        // 3 varieties x 2 years x 3 locations x 2 blocks with 10% of the records missing: cells
        // that lack one of the two blocks enter with the other, so that every unit keeps its levels.
        MissingCase{"tenth_of_the_records_missing", "cluster_missing_tenth.txt", 2, false},
        // 4 varieties x 2 years x 2 locations x 2 blocks; variety 1 lacks block 2 in year 1 at
        // location 1: its block 1 enters, and the other cells stay a component of their own.
        MissingCase{"cell_misses_a_block", "cluster_missing_block.txt", 2, false},
        // The same values plus 1e5 (eight significant digits): every distance and join as above.
        MissingCase{"cell_misses_a_block_plus_1e5", "cluster_missing_block.txt", 2, false, 1e5},
        // 4 varieties x 2 years x 2 locations x 2 blocks; variety 2 in year 2 at location 1 is a
        // missing cell (0 in block 1): both its records are set aside, and the zeros in their
        // slots of the trait file take no part in the trait's resolution, with or without 1e5.
        MissingCase{"missing_cell", "cluster_missing_cell.txt", 2, true},
        MissingCase{"missing_cell_plus_1e5", "cluster_missing_cell.txt", 2, true, 1e5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PopclassFit, AddingOneHundredThousandWithRecordsMissingChangesNoPairEstimate) {
  // Grouping by year: the 8 (location, variety) units. Each pair's estimate, taken back from the
  // printed distance and unit means (e = d - (m_i - m_j)^2 / 2), is the same with and without 1e5
  // added to every value, and equals the dense pair model's; a cell that lacks a block and a
  // missing cell (whose zeros stay in the trait file's last slots) change neither.
  for (const char* file : {"cluster_missing_block.txt", "cluster_missing_cell.txt"}) {
    SCOPED_TRACE(file);
    const fs::path data = fs::path(VERDANE_TEST_DATA) / file;
    const UnitLayout layout = units_of(data, 2, 0.0);
    ASSERT_EQ(layout.cells.size(), 8u);
    std::vector<std::vector<std::vector<double>>> estimates;
    for (double shift : {0.0, 1e5}) {
      const fs::path dir = fresh_dir("pair_estimates");
      shifted_copy(data, shift, dir);
      write_file(dir / "model1.txt", std::string(file) + "\n2\n0\n0\n");
      ASSERT_EQ(run(dir, "gen_popclass").status, 0);
      const Result r = run(dir, "popclass_fit");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string report = read_file(dir / (fs::path(file).stem().string() + ".CLU"));
      fs::remove_all(dir);
      const std::string title = "Trait Yield of Grouping 8 Loca_Var";
      const std::vector<std::vector<double>> d = first_matrix(report, title, 8);
      const std::string tail = report.substr(report.find(title));
      std::vector<double> means;
      for (int u = 1; u <= 8; ++u) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(tail, m, std::regex("Ym" + std::to_string(u) + "=([0-9.]+),")));
        means.push_back(std::stod(m[1]));
      }
      std::vector<std::vector<double>> e(8, std::vector<double>(8, 0.0));
      for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = i + 1; j < 8; ++j) {
          ASSERT_EQ(d[i].size(), 7 - i);
          e[i][j] = d[i][j - i - 1] - 0.5 * std::pow(means[i] - means[j], 2);
        }
      estimates.push_back(e);
    }
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t j = i + 1; j < 8; ++j) {
        // Printed to 4 decimals (distances) and 6 (means): within 2e-3 of each other.
        const double dense = std::max(0.0, dense_pair_theta(layout.cells, layout.values, 2, static_cast<int>(i),
                                                             static_cast<int>(j))[1]);
        EXPECT_NEAR(estimates[0][i][j], dense, 2e-3) << "units " << i + 1 << " & " << j + 1;
        EXPECT_NEAR(estimates[1][i][j], estimates[0][i][j], 2e-3) << "units " << i + 1 << " & " << j + 1;
      }
  }
}

TEST(PopclassFit, ACellThatLacksABlockEntersWithTheRecordsItHas) {
  // Variety 1 lacks block 2 in year 1 at location 1, which has both blocks: its mean is that of
  // its 7 records, and the cell prints its one record in the cell-mean table.
  const double records[] = {6133.62, 5818.03, 6059.45, 5793.38, 5985.30, 6352.47, 6281.69};
  double sum = 0;
  for (double v : records) sum += v;
  const double mean = sum / 7;
  ASSERT_NEAR(mean, 6060.562857, 1e-6);  // by hand: 42423.94 / 7
  const fs::path dir = fresh_dir("lacks_block");
  fs::copy_file(fs::path(VERDANE_TEST_DATA) / "cluster_missing_block.txt", dir / "cluster_missing_block.txt");
  write_file(dir / "model1.txt", "cluster_missing_block.txt\n1\n0\n0\n");
  ASSERT_EQ(run(dir, "gen_popclass").status, 0);
  const Result r = run(dir, "popclass_fit");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "cluster_missing_block.CLU");
  const std::size_t at = report.find("Trait Yield of Grouping 4 Var\n");
  ASSERT_NE(at, std::string::npos) << report;
  std::smatch m;
  const std::string tail = report.substr(at);
  ASSERT_TRUE(std::regex_search(tail, m, std::regex("Ym1=([0-9.]+),")));
  EXPECT_NEAR(std::stod(m[1]), mean, 5.01e-7);
  // The cell-mean table: the row of year 1, location 1 holds 6133.62 for variety 1.
  ASSERT_TRUE(std::regex_search(report, m, std::regex("\nYear1_Loca1\t([^\n]*)\n")));
  const std::size_t head = report.find("ClustID\t");
  ASSERT_NE(head, std::string::npos);
  std::istringstream names(report.substr(head + 8, report.find('\n', head) - head - 8));
  std::istringstream cells(m[1].str());
  std::string name, cell;
  bool seen = false;
  while (names >> name && cells >> cell)
    if (name == "Var1") {
      EXPECT_EQ(cell, "6133.62");
      seen = true;
    }
  EXPECT_TRUE(seen);
  fs::remove_all(dir);
}

struct BadCase {
  const char* name;
  void (*spoil)(const fs::path&);
  const char* message;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ExitsOneWithAMessageAndNoReport) {
  const BadCase& c = GetParam();
  const fs::path dir = prepared_example(std::string("bad_") + c.name, 0);
  c.spoil(dir);
  const Result r = run(dir, "popclass_fit");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::is_regular_file(dir / "cluster.CLU"));
  EXPECT_FALSE(fs::exists(dir / "MATJACR.XKZ"));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"no_data", [](const fs::path& d) { fs::remove(d / "cluster.txt"); },
                "Can't Open This Data File. Quit Analysis! "},
        BadCase{"no_design", [](const fs::path& d) { fs::remove(d / "cluster.MAT"); },
                "Can't Open *.mat File. Quit Analysis! "},
        BadCase{"no_traits", [](const fs::path& d) { fs::remove(d / "cluster.DAT"); },
                "Can't Open *.dat File. Quit Analysis! "},
        BadCase{"short_design",
                [](const fs::path& d) {
                  const std::string t = read_file(d / "cluster.MAT");
                  write_file(d / "cluster.MAT", t.substr(0, t.size() / 2));
                },
                "cluster.MAT, line"},
        BadCase{"short_traits",
                [](const fs::path& d) {
                  const std::string t = read_file(d / "cluster.DAT");
                  write_file(d / "cluster.DAT", t.substr(0, t.size() - 8));
                },
                "cluster.DAT"},
        BadCase{"cells_disagree",
                [](const fs::path& d) {
                  std::string t = read_file(d / "cluster.MAT");
                  t.replace(t.find("12,12,12,12,12,2,"), 17, "12,12,12,12,12,3,");
                  write_file(d / "cluster.MAT", t);
                },
                "record counts of a unit's cells"},
        BadCase{"report_unwritable", [](const fs::path& d) { fs::create_directory(d / "cluster.CLU"); },
                "Out File cna't be oppened"},
        BadCase{"no_parameters", [](const fs::path& d) { fs::remove(d / "model1.txt"); }, "model1.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verdane::trial
