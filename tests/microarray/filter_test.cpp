// The gene filter on simulated genes: null genes are selected at the nominal rate (a loop of 16
// arrays, six dye-swapped arrays, an eight-array 2 x 2 factorial), genes with treatment effects
// about as often as by the F test, genes without variation are never selected, the p-values do not
// depend on the scale of the values, values beyond the float range are refused, and a full model
// too large for memory is refused up front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "dense_reference.h"
#include "test_support.h"
#include "analyses/common/jackknife.h"
#include "analyses/significance/variance_ratio.h"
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

// The tested p-values of every gene (with two factors those of F1, F2 and F1xF2, gene after gene).
std::vector<double> filter_p_values(const std::string& data, MicroarrayParameters p) {
  write_file("genes.txt", data);
  p.data_path = "genes.txt";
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

std::vector<double> filter_p_values(const std::string& data) {
  return filter_p_values(data, one_factor_parameters("genes.txt"));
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
  // the arrays finds 84.5% at 0.05 and 74% at 0.01, the filter 82.5% and 71.5% (this seed).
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

// Two small designs of two-channel arrays, each gene with array effects N(0, 0.5^2) and noise
// N(0, 1):
//   dye swap: 6 arrays, a loop over three treatments run twice with the dyes swapped: array a
//     (a < 3) carries treatment a mod 3 in dye 1 and (a + 1) mod 3 in dye 2, array a + 3 the same
//     pair in the other dyes; a gene dye effect N(0, 0.5^2); treatment effects N(0, sd^2).
//   factorial: 8 arrays, the cells (F1, F2) of a 2 x 2 factorial in a loop over the four cells
//     (array a carries cells a mod 4 and (a + 1) mod 4; F1 changes within only half of the
//     arrays); main effects and interaction cells N(0, sd^2).
enum class Small { dye_swap, factorial };

struct SmallRecord {
  int array, f1, f2, dye;
  double y;
};

std::vector<std::vector<SmallRecord>> small_design_genes(Small design, int genes, double sd, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  std::vector<std::vector<SmallRecord>> result;
  for (int g = 0; g < genes; ++g) {
    double main1[3], main2[2], cell[4];
    for (double& v : main1) v = sd * normal(rng);
    for (double& v : main2) v = sd * normal(rng);
    for (double& v : cell) v = sd * normal(rng);
    const double dye = design == Small::dye_swap ? 0.5 * normal(rng) : 0.0;
    std::vector<SmallRecord> records;
    const int arrays = design == Small::dye_swap ? 6 : 8;
    for (int a = 0; a < arrays; ++a) {
      const double array = 0.5 * normal(rng);
      for (int channel = 0; channel < 2; ++channel) {
        SmallRecord r{a, 0, 0, channel, 0};
        double effect = 0;
        if (design == Small::dye_swap) {
          r.f1 = (a + (a < 3 ? channel : 1 - channel)) % 3;
          effect = main1[r.f1] + (channel == 0 ? dye : -dye);
        } else {
          const int c = (a + channel) % 4;
          r.f1 = c / 2, r.f2 = c % 2;
          effect = main1[r.f1] + main2[r.f2] + cell[c];
        }
        r.y = 8 + array + effect + normal(rng);
        records.push_back(r);
      }
    }
    result.push_back(std::move(records));
  }
  return result;
}

std::string small_design_text(const std::vector<std::vector<SmallRecord>>& genes) {
  std::ostringstream text;
  text << "Gene\tArray\tF1\tF2\tDye\tRep\tExpr\n";
  text.precision(9);
  for (std::size_t g = 0; g < genes.size(); ++g)
    for (const SmallRecord& r : genes[g])
      text << "g" << g + 1 << "\tarr" << r.array + 1 << "\tt" << r.f1 + 1 << "\tk" << r.f2 + 1 << "\td" << r.dye + 1
           << "\t1\t" << r.y << "\n";
  return text.str();
}

MicroarrayParameters small_design_parameters(Small design) {
  MicroarrayParameters p = one_factor_parameters("genes.txt");
  if (design == Small::dye_swap) p.dye_swap = 1;
  else p.factors = 2;
  return p;
}

// The F test of the treatments adjusted for the arrays and the dye in the dye-swap design, by a
// dense least-squares fit of full-rank dummy columns (the first array, dye and treatment as
// baselines): 12 values, error df 12 - 6 - 1 - 2 = 3.
double dye_swap_f_test_p(const std::vector<SmallRecord>& records) {
  auto rss = [&](bool with_treatment) {
    const int columns = 6 + 1 + (with_treatment ? 2 : 0);
    Dense xtx = zeros(columns, columns);
    std::vector<double> xty(static_cast<std::size_t>(columns), 0.0);
    double yy = 0;
    for (const SmallRecord& r : records) {
      std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
      row[0] = 1;
      if (r.array > 0) row[r.array] = 1;
      if (r.dye > 0) row[6] = 1;
      if (with_treatment && r.f1 > 0) row[6 + r.f1] = 1;
      for (int i = 0; i < columns; ++i) {
        xty[i] += row[i] * r.y;
        for (int j = 0; j < columns; ++j) xtx[i][j] += row[i] * row[j];
      }
      yy += r.y * r.y;
    }
    const Dense inv = inverse(xtx, 1e-9);
    double fit = 0;
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < columns; ++j) fit += xty[i] * inv[i][j] * xty[j];
    return yy - fit;
  };
  const double full = rss(true), reduced = rss(false);
  const double f = ((reduced - full) / 2) / (full / 3);
  return verdane::regularized_beta(3 / (3 + 2 * f), 1.5, 1.0);
}

}  // namespace

TEST(MicroarrayFilter, NullGenesOfSmallDesignsAreSelectedAtTheNominalRate) {
  // Six arrays with a dye swap, and eight arrays of a 2 x 2 factorial whose F1 contrasts only half
  // of the arrays carry: the jackknife has few blocks, and few that carry a factor's contrasts.
  WorkingDirectory dir;
  const int genes = 400;
  struct Case {
    Small design;
    const char* name;
    unsigned seed;
  };
  for (const Case& c : {Case{Small::dye_swap, "dye swap", 20261214}, Case{Small::factorial, "factorial", 20261215}}) {
    const auto p = filter_p_values(small_design_text(small_design_genes(c.design, genes, 0, c.seed)),
                                   small_design_parameters(c.design));
    const int tested = c.design == Small::factorial ? 3 : 1;
    ASSERT_EQ(p.size(), static_cast<std::size_t>(genes * tested)) << c.name;
    for (int t = 0; t < tested; ++t)
      for (const double level : {0.05, 0.01}) {
        int selected = 0;
        for (int g = 0; g < genes; ++g) selected += p[static_cast<std::size_t>(g * tested + t)] <= level;
        const auto [lo, hi] = binomial_99_band(genes, level);
        EXPECT_GE(selected, lo) << c.name << " effect " << t + 1 << " level " << level;
        EXPECT_LE(selected, hi) << c.name << " effect " << t + 1 << " level " << level;
        std::printf("%s, effect %d: null genes at p <= %g: %d of %d (99%% band %d..%d)\n", c.name, t + 1, level,
                    selected, genes, lo, hi);
      }
  }
}

TEST(MicroarrayFilter, GenesWithTreatmentEffectsInTheDyeSwapDesignAreFoundAsOftenAsByTheFTest) {
  // Treatment effects of 2 noise standard deviations in the six-array dye swap: the F test of the
  // treatments adjusted for the arrays and the dye (3 error degrees of freedom) finds 58% at 0.05
  // and 23% at 0.01, the filter 57.5% and 21.5% (this seed).
  WorkingDirectory dir;
  const int genes = 200;
  const auto data = small_design_genes(Small::dye_swap, genes, 2.0, 31);
  const auto p = filter_p_values(small_design_text(data), small_design_parameters(Small::dye_swap));
  ASSERT_EQ(p.size(), static_cast<std::size_t>(genes));
  for (const double level : {0.05, 0.01}) {
    int filter = 0, f_test = 0;
    for (int g = 0; g < genes; ++g) filter += p[g] <= level, f_test += dye_swap_f_test_p(data[g]) <= level;
    std::printf("dye swap, genes with effects at p <= %g: filter %d, F test %d of %d\n", level, filter, f_test, genes);
    EXPECT_GE(filter, 0.9 * f_test) << "level " << level;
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
  for (const double scale : {1e-18, 1e-12, 1e12, 1e17}) {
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
              "Error: the expression values of gene g1 are too large or too small: the sum of their squares leaves the float range");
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

// P(sum_k weight_k z_k^2 >= 0) for independent standard normal z by Imhof's inversion of the
// characteristic function, P = 1/2 + 1/pi int_0^inf sin(theta(u)) / (u rho(u)) du with
// theta = 1/2 sum atan(weight u) and rho = prod (1 + weight^2 u^2)^(1/4), by Simpson's rule in
// u = s / (1 - s). Weights within 1e-10 of the largest magnitude are dropped.
double imhof_upper_tail(const std::vector<double>& weights) {
  double largest = 0;
  for (double w : weights) largest = std::max(largest, std::fabs(w));
  std::vector<double> w;
  for (double v : weights)
    if (std::fabs(v) > 1e-10 * largest) w.push_back(v / largest);
  auto integrand = [&](double s) {
    if (s == 0) {
      double sum = 0;
      for (double v : w) sum += v;
      return sum / 2;
    }
    if (s >= 1) return 0.0;
    const double u = s / (1 - s);
    double theta = 0, log_rho = 0;
    for (double v : w) {
      theta += std::atan(v * u) / 2;
      log_rho += std::log1p(v * v * u * u) / 4;
    }
    return std::sin(theta) / (u * std::exp(log_rho)) / ((1 - s) * (1 - s));
  };
  const int steps = 20000;
  double sum = integrand(0) + integrand(1);
  for (int i = 1; i < steps; ++i) sum += (i % 2 ? 4 : 2) * integrand(static_cast<double>(i) / steps);
  return 0.5 + sum / (3.0 * steps) / M_PI;
}

// The filter's test of the treatments by a plain dense computation: on the whole gene and on every
// sample that deletes one array, the map from the values to the least-squares treatment effects
// beside the mean and the arrays (full-rank dummy columns, the first array and treatment as
// baselines; the effects centred to sum 0), applied to every unit vector. The pseudo-values' maps
// P_R = nb E_0 - (nb - 1) E_R, their mean G and deviations D_R give F = |G y|^2 / tr(C) with
// tr(C) = sum |D_R y|^2 / (nb (nb - 1)), and the p-value P(e'(G'G - F M) e >= 0), M = sum D_R'D_R /
// (nb (nb - 1)), e independent N(0, 1): from the eigenvalues of G'G - F M (Jacobi rotations), by
// the chi-square mix tail of the program (`program`) and by Imhof's inversion (`imhof`).
struct DenseEffectTest {
  std::vector<double> program, imhof;
};
DenseEffectTest dense_effect_test_p_values(const std::string& data) {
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
  DenseEffectTest p;
  for (const auto& records : genes) {
    const int n = static_cast<int>(records.size());
    std::vector<Dense> maps;  // [0] whole gene, [r] without array r - 1: 4 x n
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
      std::vector<std::vector<double>> rows;
      for (const Record& r : records) {
        std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
        if (r.array != deleted) {
          row[0] = 1;
          if (column_of[r.array] >= 0) row[column_of[r.array]] = 1;
          if (r.treatment > 0) row[first_treatment + r.treatment - 1] = 1;
        }
        for (int i = 0; i < columns; ++i)
          for (int j = 0; j < columns; ++j) xtx[i][j] += row[i] * row[j];
        rows.push_back(std::move(row));
      }
      const Dense inv = inverse(xtx);
      Dense map = zeros(4, n);
      for (int k = 0; k < n; ++k) {
        std::vector<double> b(4, 0.0);
        for (int t = 1; t < 4; ++t)
          for (int j = 0; j < columns; ++j) b[t] += inv[first_treatment + t - 1][j] * rows[k][j];
        const double centre = (b[0] + b[1] + b[2] + b[3]) / 4;
        for (int t = 0; t < 4; ++t) map[t][k] = b[t] - centre;
      }
      maps.push_back(map);
    }
    const int nb = 16;
    Dense g = zeros(4, n);
    std::vector<Dense> d;
    for (int r = 1; r <= nb; ++r)
      for (int t = 0; t < 4; ++t)
        for (int k = 0; k < n; ++k) g[t][k] += (nb * maps[0][t][k] - (nb - 1.0) * maps[r][t][k]) / nb;
    for (int r = 1; r <= nb; ++r) {
      Dense dr = zeros(4, n);
      for (int t = 0; t < 4; ++t)
        for (int k = 0; k < n; ++k) dr[t][k] = nb * maps[0][t][k] - (nb - 1.0) * maps[r][t][k] - g[t][k];
      d.push_back(dr);
    }
    auto squared_image = [&](const Dense& map) {
      double sum = 0;
      for (const auto& row : map) {
        double v = 0;
        for (int k = 0; k < n; ++k) v += row[k] * records[k].y;
        sum += v * v;
      }
      return sum;
    };
    double trace_c = 0;
    for (const Dense& dr : d) trace_c += squared_image(dr) / (nb * (nb - 1.0));
    const double statistic = squared_image(g) / trace_c;
    Dense w = multiply(transpose(g), g);
    for (const Dense& dr : d) {
      const Dense m = multiply(transpose(dr), dr);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) w[i][j] -= statistic * m[i][j] / (nb * (nb - 1.0));
    }
    const std::vector<double> weights = verdane::test_support::jacobi_eigen(w, nullptr);
    p.program.push_back(
        verdane::analysis::chi_square_mix_upper_tail(weights, std::vector<double>(weights.size(), 1.0), 0.0));
    p.imhof.push_back(imhof_upper_tail(weights));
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
  const DenseEffectTest dense = dense_effect_test_p_values(six_decimal_loop_data(genes, 0.8, 11, 0.0));
  ASSERT_EQ(dense.program.size(), static_cast<std::size_t>(genes));
  int significant = 0;
  for (const double shift : {0.0, 1e5}) {
    const auto p = filter_p_values(six_decimal_loop_data(genes, 0.8, 11, shift));
    ASSERT_EQ(p.size(), dense.program.size());
    for (std::size_t g = 0; g < p.size(); ++g) {
      // tprob.txt prints six significant digits.
      EXPECT_NEAR(p[g], dense.program[g], 1e-5 * dense.program[g] + 1e-300)
          << "shift " << shift << " gene " << g + 1;
      // The printed p against the exact tail (Simpson's rule on Imhof's integral here), to the
      // printed digits.
      EXPECT_NEAR(p[g], dense.imhof[g], 1e-3 * dense.imhof[g] + 1e-9) << "shift " << shift << " gene " << g + 1;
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
