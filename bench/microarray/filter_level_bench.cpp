// Level and power of the gene filter's test, against a per-gene F test of the same model.
//
// Simulated genes (values N(0, 1) noise, array effects N(0, 0.5^2) per gene and array) in three
// designs with two channels per array and the jackknife by array:
//   loop:   16 arrays, array a carries treatment a mod 4 and (a + 1) mod 4; one factor (F1, four
//           levels) with an array effect;
//   two:    8 arrays, cells (F1, F2) of a 2 x 2 factorial in the same loop over the four cells;
//           two factors with an array effect (F1, F2 and F1xF2 tested);
//   swap:   6 arrays, a loop over three treatments run twice with the dyes swapped (array a
//           carries a mod 3 in dye 1 and (a + 1) mod 3 in dye 2, array a + 3 the same pair in the
//           other dyes); one factor with an array effect and a dye (gene dye effect N(0, 0.5^2)).
// Null genes have no effect of the factors; genes with effects draw every level's effect (main
// effects and interaction cells) from N(0, sd^2); the last lines give every array's noise its own
// size (null genes). For every tested factor the filter's p-value (the program's own run on a
// data file), the same jackknife statistic referred to F(f, f0) with the degrees of freedom taken
// from the pseudo-values (the earlier form of the filter) or from the number of blocks whose
// deletion changes the effects (both written here), the jackknife t of the factor's variance
// component (the earliest test) and the F test of the factor adjusted for the arrays and the other
// factors (written here, by least squares) are compared. Prints the share of p-values at or below
// 0.05, 0.01 and 0.001 and the median p-value. Run: microarray_filter_level [genes] (default
// 3000); "microarray_filter_level genes tail" runs only null genes of the loop over four
// treatments on 8 arrays, for the share at 0.001 (20,000 genes: about 15 s); "microarray_filter_level
// genes replicated" compares the jackknife over arrays and over replications on replicated spots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "mixedmodel/dense.h"
#include "mixedmodel/tails.h"
#include "platform/output.h"
#include "tools/microarray/analysis.h"
#include "tools/microarray/factor_ratio.h"
#include "tools/microarray/minque.h"

namespace fs = std::filesystem;
using namespace verdane::microarray;

namespace {

struct Record {
  int array, f1, f2, dye;
  double y;
};

enum class Kind { loop, two, dyeswap };

struct DesignShape {
  const char* name;
  int arrays;
  Kind kind;
  bool two_factors() const { return kind == Kind::two; }
};

// The cells of array a: the loop over four cells (treatments of F1, or the 2 x 2 factorial), or
// the dye-swapped loop over three treatments.
// With `uneven` the noise of every array has its own standard deviation, exp(0.7 z) for a standard
// normal z drawn per gene and array.
std::vector<Record> simulate_gene(const DesignShape& d, double sd, bool uneven, std::mt19937& rng) {
  std::normal_distribution<double> normal(0, 1);
  double main1[4], main2[2], cell[4];
  for (double& v : main1) v = sd * normal(rng);
  for (double& v : main2) v = sd * normal(rng);
  for (double& v : cell) v = sd * normal(rng);
  const double dye = d.kind == Kind::dyeswap ? 0.5 * normal(rng) : 0.0;
  std::vector<Record> records;
  for (int a = 0; a < d.arrays; ++a) {
    const double array = 0.5 * normal(rng);
    const double noise = uneven ? std::exp(0.7 * normal(rng)) : 1.0;
    for (int channel = 0; channel < 2; ++channel) {
      Record r{a, 0, 0, channel, 0};
      double effect = 0;
      if (d.kind == Kind::dyeswap) {
        r.f1 = (a + (a < 3 ? channel : 1 - channel)) % 3;
        effect = main1[r.f1] + (channel == 0 ? dye : -dye);
      } else {
        const int c = (a + channel) % 4;
        r.f1 = d.two_factors() ? c / 2 : c;
        r.f2 = d.two_factors() ? c % 2 : 0;
        effect = d.two_factors() ? main1[r.f1] + main2[r.f2] + cell[c] : main1[c];
      }
      r.y = 8 + array + effect + noise * normal(rng);
      records.push_back(r);
    }
  }
  return records;
}

// The earlier form of the filter's test on the effects of the whole gene and of the jackknife
// samples (effects[0], effects[R]): F = |mean|^2 / tr(C) referred to F(f, f0), f = tr(C)^2 / tr(C^2)
// and f0 = min((nb - 1) f, (nb - 1) / nb (f + 2) (sum d)^2 / sum d^2), d the squared distance of a
// pseudo-value from the mean. With `informative`, f0 = (ni - 1) f instead, ni the number of blocks
// whose deletion changes the effects.
double earlier_form_p(const std::vector<std::vector<double>>& effects, bool informative) {
  const int nb = static_cast<int>(effects.size()) - 1;
  const std::size_t levels = effects[0].size();
  std::vector<std::vector<double>> ps(static_cast<std::size_t>(nb), std::vector<double>(levels));
  std::vector<double> mean(levels, 0.0);
  for (int r = 1; r <= nb; ++r)
    for (std::size_t j = 0; j < levels; ++j) {
      ps[r - 1][j] = nb * effects[0][j] - (nb - 1.0) * effects[r][j];
      mean[j] += ps[r - 1][j] / nb;
    }
  std::vector<double> c(levels * levels, 0.0);
  for (const auto& row : ps)
    for (std::size_t i = 0; i < levels; ++i)
      for (std::size_t j = 0; j < levels; ++j)
        c[i * levels + j] += (row[i] - mean[i]) * (row[j] - mean[j]) / (nb * (nb - 1.0));
  double trace = 0, trace_squares = 0, numerator = 0, sum = 0, sum_squares = 0;
  for (std::size_t i = 0; i < levels; ++i) {
    trace += c[i * levels + i];
    numerator += mean[i] * mean[i];
    for (std::size_t j = 0; j < levels; ++j) trace_squares += c[i * levels + j] * c[j * levels + i];
  }
  if (!(trace > 0) || !(trace_squares > 0)) return 1;
  const double f = trace * trace / trace_squares;
  for (const auto& row : ps) {
    double d = 0;
    for (std::size_t j = 0; j < levels; ++j) d += (row[j] - mean[j]) * (row[j] - mean[j]);
    sum += d;
    sum_squares += d * d;
  }
  double f0 = std::min((nb - 1.0) * f, (nb - 1.0) / nb * (f + 2) * sum * sum / sum_squares);
  if (informative) {
    double scale = 0;
    for (double v : effects[0]) scale = std::max(scale, std::fabs(v));
    int ni = 0;
    for (int r = 1; r <= nb; ++r) {
      double change = 0;
      for (std::size_t j = 0; j < levels; ++j) change = std::max(change, std::fabs(effects[r][j] - effects[0][j]));
      ni += change > 1e-9 * scale;
    }
    if (ni < 2) return 1;
    f0 = (ni - 1.0) * f;
  }
  return verdane::regularized_beta(f0 / (f0 + f * numerator / trace), f0 / 2, f / 2);
}

// Least-squares residual sum of squares of y on the indicator columns of the given factors and
// the mean (minimum-norm normal equations).
double rss(const std::vector<std::vector<int>>& factors, const std::vector<int>& sizes, const std::vector<double>& y) {
  int p = 1;
  for (int s : sizes) p += s;
  verdane::DenseMatrix xtx(p, p);
  std::vector<double> xty(p, 0.0);
  std::vector<int> at;
  double yy = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    at.assign(1, 0);
    int offset = 1;
    for (std::size_t f = 0; f < factors.size(); ++f) {
      at.push_back(offset + factors[f][k]);
      offset += sizes[f];
    }
    for (int i : at) {
      xty[i] += y[k];
      for (int j : at) xtx(i, j) += 1;
    }
    yy += y[k] * y[k];
  }
  const verdane::SymmetricInverse inverse = verdane::symmetric_inverse(xtx, 1e-10);
  double fit = 0;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) fit += xty[i] * inverse.inverse(i, j) * xty[j];
  return yy - fit;
}

// F test of `tested` added to `base` (factors as indicator codes with their numbers of levels),
// against the error mean square of the complete model.
double f_test(const std::vector<std::vector<int>>& base, const std::vector<int>& base_sizes,
              const std::vector<int>& tested, int tested_size, int df1, const std::vector<double>& y,
              double error_ms, int df_error) {
  auto full = base;
  auto full_sizes = base_sizes;
  full.push_back(tested);
  full_sizes.push_back(tested_size);
  const double f = ((rss(base, base_sizes, y) - rss(full, full_sizes, y)) / df1) / error_ms;
  return verdane::regularized_beta(df_error / (df_error + df1 * f), df_error / 2.0, df1 / 2.0);
}

struct Tally {
  std::vector<double> p;
  void add(double v) { p.push_back(v); }
  double share(double level) const {
    return static_cast<double>(std::count_if(p.begin(), p.end(), [&](double v) { return v <= level; })) /
           static_cast<double>(p.size());
  }
  double median() const {
    auto v = p;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

// The filter's p-values of the genes of a data file already written as "genes.txt", with the
// jackknife over arrays (kind 1) or over replications (kind 2).
std::vector<double> filter_p_values(const MicroarrayParameters& base, int kind) {
  MicroarrayParameters parameters = base;
  parameters.jackknife_kind = kind;
  const Design design = design_for(parameters);
  MicroarrayData read = read_design(parameters, design);
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(read, design, level_file);
  {
    verdane::OutputFile tprob{"tprob.txt"};
    std::fflush(stdout);
    const int saved = ::dup(1), null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    run_gene_filter(parameters, design, store, tprob);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    tprob.commit();
  }
  level_file->remove();
  read.trait->remove();
  read.rep->remove();
  std::vector<double> p;
  std::ifstream in("tprob.txt");
  for (double v = 0; in >> v;) p.push_back(v);
  return p;
}

void run(const DesignShape& d, double sd, int genes, unsigned seed, bool uneven = false) {
  std::mt19937 rng(seed);
  std::vector<std::vector<Record>> data;
  for (int g = 0; g < genes; ++g) data.push_back(simulate_gene(d, sd, uneven, rng));

  // The program's filter on the data file.
  {
    std::ofstream out("genes.txt");
    out << "Gene\tArray\tF1\tF2\tDye\tRep\tExpr\n";
    out.precision(9);
    for (int g = 0; g < genes; ++g)
      for (const Record& r : data[g])
        out << "g" << g + 1 << "\ta" << r.array + 1 << "\tf" << r.f1 + 1 << "\tk" << r.f2 + 1 << "\td" << r.dye + 1
            << "\t1\t" << r.y << "\n";
  }
  MicroarrayParameters parameters;
  parameters.data_path = "genes.txt";
  parameters.factors = d.two_factors() ? 2 : 1;
  parameters.array_effect = 1;
  parameters.dye_swap = d.kind == Kind::dyeswap ? 1 : 2;
  parameters.jackknife_number = 1;
  parameters.single_gene_level = 1;
  const int tested = d.two_factors() ? 3 : 1;
  std::vector<Tally> filter(tested), earlier(tested), informative(tested), component(tested), f(tested);
  {
    const std::vector<double> p = filter_p_values(parameters, 1);
    for (std::size_t i = 0; i < p.size(); ++i) filter[i % tested].add(p[i]);
  }

  MinqueWorkspace work;
  for (const auto& records : data) {
    const int n = static_cast<int>(records.size());
    std::vector<int> array(n), f1(n), f2(n), cell(n), dye(n);
    std::vector<double> y(n);
    for (int k = 0; k < n; ++k) {
      array[k] = records[k].array, f1[k] = records[k].f1, f2[k] = records[k].f2, y[k] = records[k].y;
      cell[k] = 2 * f1[k] + f2[k];
      dye[k] = records[k].dye;
    }
    // F tests, adjusted for the arrays (and the other main effect; the interaction for all; the
    // treatments for the dyes).
    if (d.kind == Kind::dyeswap) {
      const int df_error = n - d.arrays - 1 - 2;  // arrays, the dye and three treatments
      const double error_ms = rss({array, dye, f1}, {d.arrays, 2, 3}, y) / df_error;
      f[0].add(f_test({array, dye}, {d.arrays, 2}, f1, 3, 2, y, error_ms, df_error));
    } else if (d.two_factors()) {
      const int df_error = n - d.arrays - 3;  // mean, arrays - 1 and three 1-df effects
      const double error_ms = rss({array, f1, f2, cell}, {d.arrays, 2, 2, 4}, y) / df_error;
      f[0].add(f_test({array, f2}, {d.arrays, 2}, f1, 2, 1, y, error_ms, df_error));
      f[1].add(f_test({array, f1}, {d.arrays, 2}, f2, 2, 1, y, error_ms, df_error));
      f[2].add(f_test({array, f1, f2}, {d.arrays, 2, 2}, cell, 4, 1, y, error_ms, df_error));
    } else {
      const int df_error = n - d.arrays - 3;
      const double error_ms = rss({array, f1}, {d.arrays, 4}, y) / df_error;
      f[0].add(f_test({array}, {d.arrays}, f1, 4, 3, y, error_ms, df_error));
    }
    // The jackknife t of the variance components (delete one array).
    Sample whole;
    whole.n = n;
    whole.y = y;
    whole.level_of = {array, f1};
    whole.levels = {d.arrays, d.kind == Kind::loop ? 4 : d.kind == Kind::dyeswap ? 3 : 2};
    if (d.kind == Kind::dyeswap) {
      whole.level_of.push_back(dye);
      whole.levels.push_back(2);
    }
    if (d.two_factors()) {
      whole.level_of.push_back(f2);
      whole.level_of.push_back(cell);
      whole.levels.push_back(2);
      whole.levels.push_back(4);
    }
    whole.levels.push_back(n);
    EstimateTable est;
    std::vector<int> block(n);
    for (int k = 0; k < n; ++k) block[k] = array[k] + 1;
    for (int r = 0; r <= d.arrays; ++r)
      est.push_back(estimate_components(delete_block(whole, block, r), FixedPart::mean, work));
    // The earlier form on the filter's effects: every tested component adjusted for the others
    // but an interaction that holds it.
    double centre = 0;
    for (double v : y) centre += v;
    centre /= n;
    for (int t = 0; t < tested; ++t) {
      std::vector<int> adjust;
      for (int j = 0; j + 1 < whole.m(); ++j)
        if (j != 1 + t && !(d.two_factors() && t < 2 && j == 3)) adjust.push_back(j);
      std::vector<std::vector<double>> effects;
      for (int r = 0; r <= d.arrays; ++r) {
        const EffectMap e = adjusted_effect_map(whole, 1 + t, adjust, block, r);
        std::vector<double> b(static_cast<std::size_t>(e.map.rows), 0.0);
        for (int i = 0; i < e.map.rows; ++i)
          for (int k = 0; k < n; ++k) b[i] += e.map(i, k) * (y[k] - centre);
        effects.push_back(std::move(b));
      }
      earlier[t].add(earlier_form_p(effects, false));
      informative[t].add(earlier_form_p(effects, true));
    }
    // The values are written with nine significant digits: their rounding is far below any spread here.
    const JackknifeStatistics stats = jackknife_statistics(est, JackknifeKind::components, 0.0);
    for (int t = 0; t < tested; ++t) component[t].add(stats.p[static_cast<std::size_t>(1 + t)]);
  }

  static const char* const names[3] = {"F1", "F2", "F1xF2"};
  for (int t = 0; t < tested; ++t) {
    std::printf("%-5s %-6s sd %.2f  genes %d%s\n", d.name, names[t], sd, genes, uneven ? "  uneven noise" : "");
    auto line = [&](const char* what, const Tally& tally) {
      std::printf("    %-40s p<=0.05 %6.2f%%  p<=0.01 %6.2f%%  p<=0.001 %6.3f%%  median p %.3f\n", what, 100 * tally.share(0.05),
                  100 * tally.share(0.01), 100 * tally.share(0.001), tally.median());
    };
    line("filter (jackknife of the effects)", filter[t]);
    line("same, F(f, f0) from the pseudo-values", earlier[t]);
    line("same, F(f, (informative blocks - 1) f)", informative[t]);
    line("jackknife t of the component", component[t]);
    line("F test", f[t]);
  }
  std::fflush(stdout);
}

// Replicated spots, the layout of the common two-colour experiment: `arrays` arrays, each with
// treatment A in one dye and B in the other (the dyes swapped on every second array), every gene
// spotted `replications` times per array and dye. B differs from A by `effect`; noise N(0, 1),
// array effects N(0, 0.5^2) per gene and array. The filter's share of genes at the default level
// 0.001 (and at 0.05, 0.01) with the jackknife over arrays and over replications.
void run_replicated(int arrays, int replications, double effect, int genes, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  {
    std::ofstream out("genes.txt");
    out << "Gene\tArray\tF1\tF2\tDye\tRep\tExpr\n";
    out.precision(9);
    for (int g = 0; g < genes; ++g)
      for (int a = 0; a < arrays; ++a) {
        const double array = 0.5 * normal(rng);
        for (int dye = 0; dye < 2; ++dye) {
          const int treatment = (dye + a) % 2;
          for (int r = 0; r < replications; ++r)
            out << "g" << g + 1 << "\ta" << a + 1 << "\tt" << treatment + 1 << "\t1\td" << dye + 1 << "\t" << r + 1
                << "\t" << 8 + array + treatment * effect + normal(rng) << "\n";
        }
      }
  }
  MicroarrayParameters parameters;
  parameters.data_path = "genes.txt";
  parameters.factors = 1;
  parameters.array_effect = 1;
  parameters.dye_swap = 1;
  parameters.jackknife_number = 1;
  parameters.single_gene_level = 1;
  std::printf("replicated  arrays %d  replications %d  effect %.2f (noise 1)  genes %d\n", arrays, replications,
              effect, genes);
  for (int kind : {1, 2}) {
    Tally tally;
    tally.p = filter_p_values(parameters, kind);
    std::printf("    jackknife over %-12s p<=0.05 %6.2f%%  p<=0.01 %6.2f%%  p<=0.001 %6.3f%%  median p %.3g\n",
                kind == 1 ? "arrays" : "replications", 100 * tally.share(0.05), 100 * tally.share(0.01),
                100 * tally.share(0.001), tally.median());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int genes = argc > 1 ? std::atoi(argv[1]) : 3000;
  verdane::set_blas_threads(1);
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "microarray_level_XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::current_path(dir);
  const DesignShape loop{"loop", 16, Kind::loop}, two{"two", 8, Kind::two}, dyeswap{"swap", 6, Kind::dyeswap};
  if (argc > 2 && std::string(argv[2]) == "replicated") {
    // The jackknife kinds on replicated spots: level (no effect) and power, three replications.
    for (int arrays : {4, 8})
      for (double effect : {0.0, 1.0, 2.0, 4.0, 8.0}) run_replicated(arrays, 3, effect, genes, 20 + arrays);
    run_replicated(4, 6, 0.0, genes, 31);
    run_replicated(4, 6, 2.0, genes, 32);
    fs::current_path(previous);
    fs::remove_all(dir);
    return 0;
  }
  if (argc > 2 && std::string(argv[2]) == "tail") {
    // The far tail: null genes of the loop over four treatments on 8 arrays.
    run(DesignShape{"loop8", 8, Kind::loop}, 0.0, genes, 13);
    fs::current_path(previous);
    fs::remove_all(dir);
    return 0;
  }
  run(loop, 0.0, genes, 1);
  run(loop, 0.5, genes, 2);
  run(loop, 1.0, genes, 3);
  run(two, 0.0, genes, 4);
  run(two, 0.5, genes, 5);
  run(two, 1.0, genes, 6);
  run(dyeswap, 0.0, genes, 7);
  run(dyeswap, 0.5, genes, 8);
  run(dyeswap, 1.0, genes, 9);
  run(loop, 0.0, genes, 10, true);
  run(two, 0.0, genes, 11, true);
  run(dyeswap, 0.0, genes, 12, true);
  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}
