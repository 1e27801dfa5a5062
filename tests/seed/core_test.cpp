// The seed programs on the column-space core: whole-data components and jackknife S.E.s against a
// dense double-precision MINQUE written in the tests, reports that do not move when a constant is
// added to every trait value, and the components a design cannot tell apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/seed/fit.h"
#include "tests/common/files.h"
#include "tests/common/reports.h"
#include "tests/common/run.h"
#include "tests/seed/fixture.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using namespace seedtest;
using test_support::read_file;

test_support::RunResult run(const fs::path& dir, const std::string& program) {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, {}, dir, "");
}

fs::path fresh_dir(const std::string& name) { return test_support::make_temp_dir("verdane_seedcore_" + name + "_"); }

// The trait values of trait t, [1..N] as the dense fixture takes them and [0..N-1] in double.
std::vector<float> values_from_1(const Fixture& fx, int t) {
  std::vector<float> y(fx.records.size() + 1, 0.0f);
  for (std::size_t i = 0; i < fx.records.size(); ++i) y[i + 1] = fx.records[i].y[static_cast<std::size_t>(t)];
  return y;
}

// A seed run over a fixture's design in memory, as the frame builds it.
seed::SeedRun run_of(const Fixture& fx, int covariance) {
  seed::SeedRun run;
  run.file = fx.design;
  load_sparse_design(run.file, run.whole);
  run.comp = seed::seed_components(run.file, covariance, {true, true, false}, 0, "fixture");
  run.T = static_cast<int>(fx.trait_names.size());
  for (int t = 0; t < run.T; ++t) {
    const std::vector<float> y = values_from_1(fx, t);
    run.values.emplace_back(y.begin() + 1, y.end());
  }
  return run;
}

// GoGeCGm: embryo, endosperm, cytoplasm and maternal components (model code 1).
const std::vector<Comp> gogecgm = {Ao, Do, Ae, De, Cy, Am, Dm};

TEST(SeedCore, WholeDataComponentsOfAGoGeCGmDesignAgreeWithADenseDoubleMinque) {
  struct Case {
    int parents, environments, blocks;
  };
  for (const Case& k : {Case{4, 1, 2}, Case{4, 2, 2}}) {
    SCOPED_TRACE(std::to_string(k.environments) + " environments");
    const Fixture fx = build_fixture(diallel_records(k.parents, k.environments, k.blocks, 2, 17, 4), gogecgm, 1, 2);
    seed::SeedRun run = run_of(fx, 0);
    const seed::SeedColumns columns(run);
    const MinqueSetup setup(*columns.whole, columns.priors);
    EXPECT_TRUE(setup.confounded().empty());
    for (int t = 0; t < 2; ++t) {
      const std::vector<double> dense = dense_minque(fx.design, {}, values_from_1(fx, t));
      const seed::SeedEstimate e = seed::estimate_seed(setup, run.comp, run.values[static_cast<std::size_t>(t)],
                                                       seed::SeedRule{true, false, false});
      double largest = 0.0;
      for (std::size_t i = 1; i < dense.size(); ++i) largest = std::max(largest, std::fabs(dense[i]));
      ASSERT_EQ(e.t.size(), dense.size());
      for (std::size_t i = 1; i < dense.size(); ++i) EXPECT_NEAR(e.t[i], dense[i], 1e-6 * largest) << "component " << i;
    }
  }
}

// The numbers of the report line that starts with `label, `.
std::vector<double> row_numbers(const std::string& report, const std::string& label) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label + ", ", 0) != 0) continue;
    std::vector<double> out;
    std::istringstream fields(line.substr(label.size() + 2));
    std::string field;
    while (std::getline(fields, field, ',')) {
      char* end = nullptr;
      const double v = std::strtod(field.c_str(), &end);
      if (end != field.c_str()) out.push_back(v);
    }
    return out;
  }
  return {};
}

TEST(SeedCore, CellJackknifeStandardErrorsAgreeWithADenseRecomputation) {
  const fs::path dir = fresh_dir("jackknife");
  const Fixture fx = build_fixture(diallel_records(4, 1, 2, 1, 23, 4), gogecgm, 1, 1);
  const int J = 8;
  write_fixture(dir, fx, J, 1, 0);
  const auto r = run(dir, "fit_var_seed_cell");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.VAR");
  const seed::SeedComponents c = seed::seed_components(fx.design, 0, {true, true, false}, 0, "fixture");
  const int N = fx.design.records, n = N / J;
  const std::vector<float> y = values_from_1(fx, 0);
  // The dense estimates of the whole data and of every group of J cells left out.
  const std::vector<double> whole = dense_minque(fx.design, {}, y);
  std::vector<std::vector<double>> samples;
  for (int l = 1; l <= n; ++l) {
    std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
    for (int o = (l - 1) * J + 1; o <= l * J; ++o) dropped[static_cast<std::size_t>(o)] = 1;
    samples.push_back(dense_cross_minque(fx.design, {}, y, y, dropped));
  }
  int checked = 0;
  for (int i = 1; i <= c.m; ++i) {
    const double s = c.s[static_cast<std::size_t>(i)];
    const double f = whole[static_cast<std::size_t>(i)] * s;
    if (s == 0.0 || !(f > 0.0)) continue;
    double sum = 0.0, sumsq = 0.0;
    for (const std::vector<double>& e : samples) {
      const double b = n * f - (n - 1) * e[static_cast<std::size_t>(i)] * s;
      sum += b;
      sumsq += b * b;
    }
    // The plain jackknife S.E. of the pseudo-values.
    const double mean = sum / n;
    const double se = std::sqrt((sumsq - mean * sum) / (n * (n - 1.0)));
    const std::vector<double> row = row_numbers(report, c.label[static_cast<std::size_t>(i)].en);
    ASSERT_GE(row.size(), 3u) << c.label[static_cast<std::size_t>(i)].en;
    EXPECT_NEAR(row[0], f, 5e-6 * f) << i;
    EXPECT_NEAR(row[1], se, 1e-5 * se) << i;
    ++checked;
  }
  EXPECT_GE(checked, 3);
  fs::remove_all(dir);
}

// The shipped example with `shift` added to every trait value.
void write_shifted_example(const fs::path& dir, double shift, int covariance) {
  std::ifstream in(fs::path(VERDANE_EXAMPLES_DIR) / "seed.txt");
  std::ofstream out(dir / "seed.bak");
  std::string line;
  std::getline(in, line);
  out << line << "\n";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string x; fields >> x;) f.push_back(x);
    if (f.empty()) continue;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (i >= 5) {
        std::ostringstream v;
        v << std::fixed << std::setprecision(3) << std::strtod(f[i].c_str(), nullptr) + shift;
        f[i] = v.str();
      }
      out << (i ? " " : "") << f[i];
    }
    out << "\n";
  }
  const std::string data = (dir / "seed.bak").string();
  std::ofstream(dir / "model1.txt") << data << "\n1\n0\n4\n0\n" << covariance << "\n0\n" << data << "\n0\n1\n";
}

// Same texts and marks from the trait sections on (the header holds the path and the time); the
// first number of a line (an estimate) within 1e-6 of the largest of them, every other number
// (S.E., p, predictions) within 1e-4 relative.
void expect_same_report(const std::string& base, const std::string& shifted) {
  auto sections = [](const std::string& report) {
    return report.substr(std::min(report.find("Genetic Analysis"), report.find("Covariances and")));
  };
  test_support::ShiftedReportRules rules;
  rules.largest = test_support::largest_first_number(sections(base), "");
  rules.printed = 5e-6;
  rules.absolute = 1e-9;
  rules.every_number = true;
  rules.moving = {};
  test_support::compare_shifted_reports(sections(base), sections(shifted), rules);
}

TEST(SeedCore, AddingAConstantToEveryTraitValueChangesNoPrintedNumberAndTheConfoundedComponentsAreNamed) {
  for (const char* kind : {"raw", "cell"}) {
    SCOPED_TRACE(kind);
    std::vector<std::string> var, cov;
    // The values resolve components down to 1e-10 of their mean square: shifts that keep every
    // component of the example above that.
    for (double shift : {0.0, 100.0, 1e3}) {
      const fs::path dir = fresh_dir(std::string("shift_") + kind);
      write_shifted_example(dir, shift, 1);
      ASSERT_EQ(run(dir, "gen_seed_emb_end_cyt_mat").status, 0);
      for (const std::string program : {std::string("fit_var_seed_") + kind, std::string("fit_cov_seed_") + kind}) {
        const auto r = run(dir, program);
        ASSERT_EQ(r.status, 0) << program << r.err;
      }
      var.push_back(read_file(dir / "seed.VAR"));
      cov.push_back(read_file(dir / "seed.COV"));
      fs::remove_all(dir);
    }
    for (int s = 1; s <= 2; ++s) {
      SCOPED_TRACE(s == 1 ? "+100" : "+1e3");
      expect_same_report(var[0], var[static_cast<std::size_t>(s)]);
      expect_same_report(cov[0], cov[static_cast<std::size_t>(s)]);
    }
    // Endosperm additive = embryo additive + maternal / 2 in every generation: named, not estimated.
    for (const std::string* report : {&var[0], &cov[0]}) {
      EXPECT_NE(report->find("Components That Cannot Be Told Apart"), std::string::npos);
      EXPECT_NE(report->find("Endosperm Add., confounded, , , "), std::string::npos);
      EXPECT_NE(report->find("Embryo Add., confounded, , , "), std::string::npos);
      EXPECT_NE(report->find(" + Ae + "), std::string::npos);
      EXPECT_EQ(report->find("nan"), std::string::npos);
    }
    EXPECT_NE(var[0].find("Sum(Ao+Do+Ae+De+Am"), std::string::npos);
    EXPECT_NE(var[0].find("Cytoplasm, "), std::string::npos);
  }
}

TEST(SeedCore, TheConfoundingRuleSeesTheDesignNotTheTraitScale) {
  // GoGeCGm with the maternal covariances: the embryo-endosperm-maternal groups whatever the
  // trait; without the covariances nothing is confounded.
  const Fixture fx = build_fixture(diallel_records(4, 1, 2, 1, 29, 4), gogecgm, 1, 1);
  for (int covariance : {0, 1}) {
    seed::SeedRun run = run_of(fx, covariance);
    const seed::SeedColumns columns(run);
    const MinqueSetup setup(*columns.whole, columns.priors);
    seed::note_confounding(run.comp, setup);
    if (covariance == 0) {
      EXPECT_TRUE(run.comp.confounding.groups.empty());
      continue;
    }
    ASSERT_EQ(run.comp.confounding.groups.size(), 1u);
    const std::vector<int>& g = run.comp.confounding.groups[0];
    for (int i : {1, 3, 6}) EXPECT_NE(std::find(g.begin(), g.end(), i), g.end()) << i;  // Ao, Ae, Am
    EXPECT_FALSE(run.comp.is_confounded(5));                                               // cytoplasm
    EXPECT_TRUE(run.comp.confounding.phenotype_estimable);
  }
}

}  // namespace
}  // namespace verdane
