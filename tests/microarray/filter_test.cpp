// The gene filter on simulated genes: null genes are selected at the nominal rate, genes with
// treatment effects about as often as by the F test, genes without variation are never selected, the p-values do not depend on the scale of the values, values
// beyond the float range are refused, and a full model too large for memory is refused up front.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "dense_reference.h"
#include "test_support.h"
#include "mixedmodel/tails.h"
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

// Bounds [lo, hi] of the count of Binomial(n, p) outside which each tail holds at most 0.5%.
std::pair<int, int> binomial_99_band(int n, double p) {
  std::vector<double> pmf(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k)
    pmf[k] = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
                      (n - k) * std::log1p(-p));
  int lo = 0, hi = n;
  for (double tail = pmf[0]; tail <= 0.005; tail += pmf[++lo]) {}
  for (double tail = pmf[n]; tail <= 0.005; tail += pmf[--hi]) {}
  return {lo, hi};
}

// The F test of the treatments adjusted for the arrays in the loop design of loop_design_data
// (16 arrays, 32 values, error df 32 - 16 - 3 = 13), from the gene's values in the data text.
std::vector<double> loop_f_test_p_values(const std::string& data) {
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  std::vector<double> p;
  std::vector<double> y;
  std::vector<int> array, treatment;
  auto finish = [&] {
    if (y.empty()) return;
    // Residual sums of squares of dense least-squares fits of the mean, arrays 2..16 and, in the
    // full model, treatments 2..4 (full column rank in the connected loop).
    auto rss = [&](bool with_treatment) {
      const int columns = 16 + (with_treatment ? 3 : 0);
      Dense xtx = zeros(columns, columns);
      std::vector<double> xty(static_cast<std::size_t>(columns), 0.0);
      double yy = 0;
      for (std::size_t k = 0; k < y.size(); ++k) {
        std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
        row[0] = 1;
        if (array[k] > 0) row[array[k]] = 1;
        if (with_treatment && treatment[k] > 0) row[15 + treatment[k]] = 1;
        for (int i = 0; i < columns; ++i) {
          xty[i] += row[i] * y[k];
          for (int j = 0; j < columns; ++j) xtx[i][j] += row[i] * row[j];
        }
        yy += y[k] * y[k];
      }
      const Dense inv = inverse(xtx);
      double fit = 0;
      for (int i = 0; i < columns; ++i)
        for (int j = 0; j < columns; ++j) fit += xty[i] * inv[i][j] * xty[j];
      return yy - fit;
    };
    const double full = rss(true), reduced = rss(false);
    const double f = ((reduced - full) / 3) / (full / 13);
    p.push_back(verdane::regularized_beta(13 / (13 + 3 * f), 6.5, 1.5));
    y.clear(), array.clear(), treatment.clear();
  };
  std::string gene, previous;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string a, t, f2, dye, rep;
    double value = 0;
    fields >> gene >> a >> t >> f2 >> dye >> rep >> value;
    if (gene != previous) finish();
    previous = gene;
    y.push_back(value);
    array.push_back(std::stoi(a.substr(3)) - 1);
    treatment.push_back(std::stoi(t.substr(1)) - 1);
  }
  finish();
  return p;
}

TEST(MicroarrayFilter, NullGenesAreSelectedAtTheNominalRate) {
  WorkingDirectory dir;
  const int genes = 400;
  const auto p = filter_p_values(loop_design_data(genes, 0, 20261213));
  ASSERT_EQ(p.size(), static_cast<std::size_t>(genes));
  // The share of null genes at or below a level lies in the binomial 99% band of the level.
  for (const double level : {0.05, 0.01}) {
    int selected = 0;
    for (double v : p) selected += v <= level;
    const auto [lo, hi] = binomial_99_band(genes, level);
    EXPECT_GE(selected, lo) << "level " << level;
    EXPECT_LE(selected, hi) << "level " << level;
    std::printf("null genes at p <= %g: %d of %d (99%% band %d..%d)\n", level, selected, genes, lo, hi);
  }
  int below_half = 0;
  for (double v : p) below_half += v <= 0.5;
  const auto [lo, hi] = binomial_99_band(genes, 0.5);
  EXPECT_GE(below_half, lo);
  EXPECT_LE(below_half, hi);
}

TEST(MicroarrayFilter, GenesWithTreatmentEffectsAreSelectedNearlyAsOftenAsByTheFTest) {
  WorkingDirectory dir;
  // Treatment effects of 1.5 noise standard deviations: the F test of the treatments adjusted for
  // the arrays finds 85% at 0.05 and 74% at 0.01, the filter 81% and 70% (this seed).
  const int genes = 200;
  const std::string data = loop_design_data(genes, 1.5, 7);
  const auto p = filter_p_values(data);
  const auto f = loop_f_test_p_values(data);
  ASSERT_EQ(f.size(), p.size());
  for (const double level : {0.05, 0.01}) {
    int filter = 0, f_test = 0;
    for (std::size_t g = 0; g < p.size(); ++g) filter += p[g] <= level, f_test += f[g] <= level;
    std::printf("genes with effects at p <= %g: filter %d, F test %d of %d\n", level, filter, f_test, genes);
    EXPECT_GE(filter, genes / 2) << "level " << level;
    EXPECT_GE(filter, 0.85 * f_test) << "level " << level;
  }
}

namespace {

// Genes of the loop design whose values do not vary beyond their mean and array effects: a
// constant, a constant whose treatments differ by less than a float resolves, an array effect
// alone, and one in float rounding.
std::string genes_without_variation() {
  std::ostringstream text;
  text << "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  text.precision(9);
  for (int a = 0; a < 16; ++a)
    for (int channel = 0; channel < 2; ++channel) {
      const int t = (a + channel) % 4;
      const std::string fields = "\tarr" + std::to_string(a + 1) + "\tt" + std::to_string(t + 1) + "\t1\t" +
                                 std::to_string(channel + 1) + "\t1\t";
      text << "constant" << fields << 7.25 << "\n";
      text << "belowfloat" << fields << 7.25 + 1e-8 * t << "\n";
      text << "arrays" << fields << 7.25 + 0.37 * a << "\n";
      text << "arraysrounded" << fields << static_cast<float>(1000 + 0.1 * a + 1e-9 * t) << "\n";
    }
  return text.str();
}

}  // namespace

TEST(MicroarrayFilter, GenesThatDoNotVaryBeyondTheirArraysAreNeverSelected) {
  WorkingDirectory dir;
  const auto p = filter_p_values(genes_without_variation());
  EXPECT_EQ(p, (std::vector<double>{1, 1, 1, 1}));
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
  const double columns = 16 + 4 + 16 * 9000 + 4 * 9000;
  EXPECT_GT(bytes, 8.0 * columns * columns);  // at least the cross-products of the random columns
  EXPECT_EXIT(check_full_model_memory(288000, bytes, 64e9, 0.01), ::testing::ExitedWithCode(1),
              "the full model on the selected genes has 288000 observations.*Choose a single-gene level stricter "
              "than 0.01");
  check_full_model_memory(2000, full_model_bytes(2000, {16, 4, 800, 200, 2000}, 50), 64e9, 0.01);  // returns
}

namespace {

// The loop design of loop_design_data with every value written with six decimals, `shift` added
// to the written value (so that the shifted file holds the same digits behind 1e5).
std::string six_decimal_loop_data(int genes, double treatment_sd, unsigned seed, double shift) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  std::string text = "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
  for (int g = 1; g <= genes; ++g) {
    double treatment[4];
    for (double& t : treatment) t = treatment_sd * normal(rng);
    for (int a = 0; a < 16; ++a) {
      const double array = 0.5 * normal(rng);
      for (int channel = 0; channel < 2; ++channel) {
        const int t = (a + channel) % 4;
        const double y = std::round((8 + array + treatment[t] + normal(rng)) * 1e6) / 1e6;
        char value[64];
        std::snprintf(value, sizeof value, "%.6f", y + shift);
        text += "g" + std::to_string(g) + "\tarr" + std::to_string(a + 1) + "\tt" + std::to_string(t + 1) + "\t1\t" +
                std::to_string(channel + 1) + "\t1\t" + value + "\n";
      }
    }
  }
  return text;
}

// The filter's test of the treatments by a plain dense computation: on the whole gene and on every
// sample that deletes one array, the least-squares treatment effects beside the mean and the
// arrays (full-rank dummy columns, the first array and treatment as baselines), centred to sum 0;
// their pseudo-values, the jackknife covariance C of the mean, F = |mean|^2 / tr(C) on
// f = tr(C)^2 / tr(C^2) and f0 = min((nb - 1) f, (nb - 1) / nb (f + 2) (sum d)^2 / sum d^2)
// degrees of freedom, d the squared distance of a pseudo-value from the mean.
std::vector<double> dense_effect_test_p_values(const std::string& data) {
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  struct Record {
    int array, treatment;
    double y;
  };
  std::vector<std::vector<Record>> genes;
  std::string previous;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string gene, a, t, f2, dye, rep;
    double value = 0;
    fields >> gene >> a >> t >> f2 >> dye >> rep >> value;
    if (gene != previous) genes.emplace_back();
    previous = gene;
    genes.back().push_back({std::stoi(a.substr(3)) - 1, std::stoi(t.substr(1)) - 1, value});
  }
  std::vector<double> p;
  for (const auto& records : genes) {
    std::vector<std::vector<double>> effects;  // [0] whole gene, [r] without array r - 1
    for (int deleted = -1; deleted < 16; ++deleted) {
      std::vector<int> column_of(16, -1);  // the dummy column of every array but the baseline
      int columns = 1;
      bool baseline = true;
      for (int a = 0; a < 16; ++a) {
        if (a == deleted) continue;
        if (baseline) {
          baseline = false;
          continue;
        }
        column_of[a] = columns++;
      }
      const int first_treatment = columns;
      columns += 3;
      Dense xtx = zeros(columns, columns);
      std::vector<double> xty(static_cast<std::size_t>(columns), 0.0);
      for (const Record& r : records) {
        if (r.array == deleted) continue;
        std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
        row[0] = 1;
        if (column_of[r.array] >= 0) row[column_of[r.array]] = 1;
        if (r.treatment > 0) row[first_treatment + r.treatment - 1] = 1;
        for (int i = 0; i < columns; ++i) {
          xty[i] += row[i] * r.y;
          for (int j = 0; j < columns; ++j) xtx[i][j] += row[i] * row[j];
        }
      }
      const Dense inv = inverse(xtx);
      std::vector<double> b(4, 0.0);
      for (int t = 1; t < 4; ++t)
        for (int j = 0; j < columns; ++j) b[t] += inv[first_treatment + t - 1][j] * xty[j];
      const double centre = (b[0] + b[1] + b[2] + b[3]) / 4;
      for (double& v : b) v -= centre;
      effects.push_back(b);
    }
    const int nb = 16;
    std::vector<std::vector<double>> ps(nb, std::vector<double>(4));
    std::vector<double> mean(4, 0.0);
    for (int r = 1; r <= nb; ++r)
      for (int j = 0; j < 4; ++j) {
        ps[r - 1][j] = nb * effects[0][j] - (nb - 1.0) * effects[r][j];
        mean[j] += ps[r - 1][j] / nb;
      }
    Dense c = zeros(4, 4);
    for (const auto& row : ps)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c[i][j] += (row[i] - mean[i]) * (row[j] - mean[j]) / (nb * (nb - 1.0));
    const double trace_c = c[0][0] + c[1][1] + c[2][2] + c[3][3];
    const double trace_c2 = verdane::test_support::trace(multiply(c, c));
    double numerator = 0, sum = 0, sum_squares = 0;
    for (int j = 0; j < 4; ++j) numerator += mean[j] * mean[j];
    for (const auto& row : ps) {
      double d = 0;
      for (int j = 0; j < 4; ++j) d += (row[j] - mean[j]) * (row[j] - mean[j]);
      sum += d;
      sum_squares += d * d;
    }
    const double f = trace_c * trace_c / trace_c2;
    const double f0 = std::min((nb - 1.0) * f, (nb - 1.0) / nb * (f + 2) * sum * sum / sum_squares);
    const double statistic = numerator / trace_c;
    p.push_back(verdane::regularized_beta(f0 / (f0 + f * statistic), f0 / 2, f / 2));
  }
  return p;
}

}  // namespace

TEST(MicroarrayFilter, ValuesNearAHundredThousandGiveTheDenseTestOfTheValuesAsWritten) {
  // The values are kept in double from the data file on, and what they resolve comes from their
  // six decimals, not from their size: genes written as 8.xxxxxx and as 100008.xxxxxx have the
  // same p-values, those of a dense computation on the unshifted values.
  WorkingDirectory dir;
  const int genes = 40;
  const auto dense = dense_effect_test_p_values(six_decimal_loop_data(genes, 0.8, 11, 0.0));
  ASSERT_EQ(dense.size(), static_cast<std::size_t>(genes));
  int significant = 0;
  for (const double shift : {0.0, 1e5}) {
    const auto p = filter_p_values(six_decimal_loop_data(genes, 0.8, 11, shift));
    ASSERT_EQ(p.size(), dense.size());
    for (std::size_t g = 0; g < p.size(); ++g) {
      // tprob.txt prints six significant digits.
      EXPECT_NEAR(p[g], dense[g], 1e-5 * dense[g] + 1e-300) << "shift " << shift << " gene " << g + 1;
      if (shift > 0) significant += p[g] <= 0.01;
    }
  }
  EXPECT_GE(significant, 5);  // the comparison covers selected genes, not only null p-values
}

TEST(MicroarrayFilter, GenesAtTheRoundingOfTheirDigitsAreNotTestedAtAnyLevel) {
  // A constant, the same constant written to six significant digits with its last digit at random
  // (41.2345 or 41.2346), and a gene of array effects alone: none varies beyond its arrays more
  // than its last digit resolves, at 41 or at 100041. A gene whose values spread over ten units of
  // their last digit, with a treatment 30 units off the others, varies and is found.
  WorkingDirectory dir;
  for (const double shift : {0.0, 1e5}) {
    std::string text = "Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n";
    unsigned state = 99;
    for (int a = 0; a < 16; ++a)
      for (int channel = 0; channel < 2; ++channel) {
        const int t = (a + channel) % 4;
        state = state * 1103515245u + 12345u;
        const bool up = (state >> 16) & 1u;
        const int units = static_cast<int>((state >> 17) % 10) + (t == 2 ? 30 : 0);
        const std::string fields = "\tarr" + std::to_string(a + 1) + "\tt" + std::to_string(t + 1) + "\t1\t" +
                                   std::to_string(channel + 1) + "\t1\t";
        char value[4][64];
        std::snprintf(value[0], sizeof value[0], "%.4f", 41.25 + shift);
        std::snprintf(value[1], sizeof value[1], "%.4f", (up ? 41.2346 : 41.2345) + shift);
        std::snprintf(value[2], sizeof value[2], "%.4f", 41.25 + 0.37 * a + shift);
        std::snprintf(value[3], sizeof value[3], "%.4f", 41.25 + 1e-4 * units + shift);
        text += std::string("constant") + fields + value[0] + "\n";
        text += std::string("rounded") + fields + value[1] + "\n";
        text += std::string("arrays") + fields + value[2] + "\n";
        text += std::string("tenunits") + fields + value[3] + "\n";
      }
    const auto p = filter_p_values(text);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], 1) << "shift " << shift;
    EXPECT_EQ(p[1], 1) << "shift " << shift;
    EXPECT_EQ(p[2], 1) << "shift " << shift;
    EXPECT_LT(p[3], 0.01) << "shift " << shift;
  }
}
