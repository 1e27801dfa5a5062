// The gene filter on simulated genes: null genes are selected at the nominal rate, genes without
// variation are never selected, the p-values do not depend on the scale of the values, values
// beyond the float range are refused, and a full model too large for memory is refused up front.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "test_support.h"
#include "tools/microarray/analysis.h"

using namespace verdane::microarray;
using namespace microarray_test;

namespace {

// A loop design of 16 arrays and 4 treatments: array a carries treatment a mod 4 in one channel and
// (a + 1) mod 4 in the other. Gene g has value
//   scale * (array effect + treatment effect + noise),
// array effects N(0, 0.5^2) per gene, noise N(0, 1), treatment effects N(0, treatment_sd^2).
// constant_every: every that-many-th gene has the same value in every record.
std::string loop_design_data(int genes, double treatment_sd, unsigned seed, double scale = 1,
                             int constant_every = 0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  std::ostringstream text;
  text << "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  text.precision(9);
  for (int g = 1; g <= genes; ++g) {
    double treatment[4];
    for (double& t : treatment) t = treatment_sd * normal(rng);
    const bool constant = constant_every > 0 && g % constant_every == 0;
    for (int a = 0; a < 16; ++a) {
      const double array = 0.5 * normal(rng);
      for (int channel = 0; channel < 2; ++channel) {
        const int t = (a + channel) % 4;
        const double y = constant ? 7.25 : scale * (array + treatment[t] + normal(rng));
        text << "g" << g << "\tarr" << a + 1 << "\tt" << t + 1 << "\t1\t" << channel + 1 << "\t1\t" << y << "\n";
      }
    }
  }
  return text.str();
}

MicroarrayParameters one_factor_parameters(const std::string& path) {
  MicroarrayParameters p;
  p.data_path = path;
  p.factors = 1, p.array_effect = 1, p.dye_swap = 2, p.replication = 1, p.jackknife_kind = 1;
  p.jackknife_number = 1, p.single_gene_level = 1;
  return p;
}

// The tested p-value of every gene.
std::vector<double> filter_p_values(const std::string& data) {
  write_file("genes.txt", data);
  const MicroarrayParameters p = one_factor_parameters("genes.txt");
  const Design design = design_for(p);
  MicroarrayData read = read_design(p, design);
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(read, design, level_file);
  verdane::OutputFile tprob{"tprob.txt"};
  run_gene_filter(p, design, store, tprob);
  tprob.commit();
  std::vector<double> values;
  std::istringstream in(read_file("tprob.txt"));
  for (std::string token; in >> token;) values.push_back(std::stod(token));
  return values;
}

}  // namespace

TEST(MicroarrayFilter, NullGenesAreSelectedAtTheNominalRate) {
  WorkingDirectory dir;
  const int genes = 1500;
  const auto p = filter_p_values(loop_design_data(genes, 0, 20261213));
  ASSERT_EQ(p.size(), static_cast<std::size_t>(genes));
  // The jackknife of a component whose true value is 0 errs on the safe side: the share of null
  // genes selected must not exceed the level beyond the binomial spread of Binomial(genes, level)
  // (four standard deviations). The p-values still spread over the unit interval.
  int below_half = 0;
  for (double v : p) below_half += v <= 0.5;
  EXPECT_GT(below_half, genes / 5);
  for (const double level : {0.001, 0.01, 0.05, 0.2}) {
    int selected = 0;
    for (double v : p) selected += v <= level;
    const double mean = genes * level, sd = std::sqrt(genes * level * (1 - level));
    EXPECT_LE(selected, mean + 4 * sd) << "level " << level;
    std::printf("null genes selected at %g: %d of %d (nominal %g)\n", level, selected, genes, mean);
  }
}

TEST(MicroarrayFilter, GenesWithTreatmentEffectsAreSelected) {
  WorkingDirectory dir;
  const auto p = filter_p_values(loop_design_data(40, 3, 7));
  int selected = 0;
  for (double v : p) selected += v <= 0.01;
  EXPECT_GE(selected, 36);
}

TEST(MicroarrayFilter, GenesWithoutVariationAreNeverSelected) {
  WorkingDirectory dir;
  const auto p = filter_p_values(loop_design_data(60, 3, 11, 1, 3));
  for (int g = 3; g <= 60; g += 3) EXPECT_EQ(p[static_cast<std::size_t>(g - 1)], 1) << "gene " << g;
}

TEST(MicroarrayFilter, PValuesDoNotDependOnTheScaleOfTheValues) {
  WorkingDirectory dir;
  const auto unit = filter_p_values(loop_design_data(30, 0.6, 5));
  for (const double scale : {1e-22, 1e-12, 1e12, 1e18}) {
    const auto scaled = filter_p_values(loop_design_data(30, 0.6, 5, scale));
    ASSERT_EQ(scaled.size(), unit.size());
    for (std::size_t g = 0; g < unit.size(); ++g)
      EXPECT_NEAR(scaled[g], unit[g], 1e-4 * std::max(unit[g], 1e-3)) << "scale " << scale << " gene " << g + 1;
  }
}

TEST(MicroarrayFilter, ValuesWhoseSquaresLeaveTheFloatRangeAreRefused) {
  WorkingDirectory dir;
  const std::string data = loop_design_data(3, 0.6, 5, 1e19);
  EXPECT_EXIT(filter_p_values(data), ::testing::ExitedWithCode(1),
              "Error: the expression values of gene g1 are too large: the sum of their squares leaves the float range");
}

TEST(MicroarrayFilter, FullModelTooLargeForMemoryIsRefusedNamingTheObservations) {
  std::vector<int> levels{16, 4, 16 * 9000, 4 * 9000, 288000};
  const double bytes = full_model_bytes(288000, levels, 9000);
  EXPECT_GT(bytes, 8.0 * 288000 * 288000);  // at least the inverse variance matrix
  EXPECT_EXIT(check_full_model_memory(288000, bytes, 64e9, 0.01), ::testing::ExitedWithCode(1),
              "the full model on the selected genes has 288000 observations.*Choose a single-gene level stricter "
              "than 0.01");
  check_full_model_memory(2000, full_model_bytes(2000, {16, 4, 800, 200, 2000}, 50), 64e9, 0.01);  // returns
}
