// Facts about the seed, trial, cluster, QTL, conditional and contribution programs run as built on
// the shipped examples, each from a fresh working directory with the data file beside it:
// - a trait value at the edge of what a float holds is refused with the file and the position;
// - a data file named like a file the program writes is refused and left byte for byte;
// - a damaged hand-over file (a value that is not finite or beyond what its writer produces) is
//   refused with the file and the value's number;
// - a run that cannot put its last output in place leaves none of its results.
// In every case the program ends with status 1, writes no report and leaves no temporary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane::secondhalf {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::write_file;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// A chain of one method group: the example it starts from and the parameter file, with "@D" for the
// data path and "@C" for the data path without its extension.
struct Group {
  const char* example;
  const char* parameters;
};
const Group seed_raw{"seed.txt", "@D\n1\n0\n1\n0\n0\n1\n@D\n0\n1\n"};
const Group seed_cell{"seed.txt", "@D\n0\n1\n2\n0\n0\n1\n@D\n0\n1\n"};
const Group seed_agro{"seedagro.txt", "@D\n0\n1\n3\n0\n0\n1\n@D\n2\n1\n"};
const Group seed_step{"seed.txt", "@D\n0\n1\n1\n0\n0\n1\n@C.COS\n0\n1\n"};
const Group seed_final{"seed.txt", "@D\n0\n1\n1\n0\n0\n1\n@C.COF\n0\n1\n"};
const Group diallel_raw{"diallel.txt", "@D\n1\n0\n1\n0\n1\n@D\n0\n"};
const Group diallel_step{"diallel.txt", "@D\n0\n1\n1\n0\n1\n@C.COS\n0\n"};
const Group trial_fixed{"trial.txt", "@D\n0\n0\n"};
const Group trial_random{"trial.txt", "@D\n0\n2\n0\n"};
const Group cluster{"cluster.txt", "@D\n1\n0\n0\n0\n"};
const Group qtl{"qtl.txt", "@D\n0\n0\n1\n"};

class SecondHalf : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_support::make_temp_dir("secondhalf_"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A fresh directory with the group's example as `data_name` and its parameter file.
  void prepare(const Group& g, const std::string& data_name) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    data_ = dir_ / data_name;
    fs::copy_file(fs::path(VERDANE_EXAMPLES) / g.example, data_);
    std::string text;
    for (const char* p = g.parameters; *p; ++p) {
      if (*p == '@' && p[1] == 'D') text += data_.string(), ++p;
      else if (*p == '@' && p[1] == 'C') text += (dir_ / data_.stem()).string(), ++p;
      else text += *p;
    }
    write_file(dir_ / "model1.txt", text);
  }
  RunResult run(const std::string& program, const std::string& input = "") {
    return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, {}, dir_, input);
  }
  // The programs a case needs before its own, each of which must succeed.
  void run_before(const std::vector<const char*>& programs, const std::string& input = "") {
    for (const char* p : programs) {
      const RunResult r = run(p, input);
      ASSERT_EQ(r.status, 0) << p << "\n" << r.out << r.err;
    }
  }
  fs::path sibling(const std::string& extension) const { return dir_ / (data_.stem().string() + extension); }
  // The four-byte float number `index` of a file set to value.
  static void poke(const fs::path& file, std::size_t index, float value) {
    std::string bytes = read_file(file);
    ASSERT_LE(4 * index + 4, bytes.size()) << file;
    std::memcpy(bytes.data() + 4 * index, &value, 4);
    write_file(file, bytes);
  }
  // What every refused run shares: status 1, the message, none of the reports, no temporary.
  void expect_refused(const RunResult& r, const std::string& message, const std::vector<std::string>& reports) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "message: " << message << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    for (const std::string& report : reports) EXPECT_FALSE(fs::exists(sibling(report))) << report;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }

  fs::path dir_, data_;
};

// ---- Values at the edge of what a trait file can hold.

TEST_F(SecondHalf, ATraitValueBeyondTheFloatRangeIsRefusedWithItsPosition) {
  struct Case {
    const char* name;
    Group group;
    std::vector<const char*> before;
    std::size_t index;  // float number in the trait file (record r of trait 1 is number r)
    float value;
    const char* program;
    const char* message;
    const char* report;
  };
  const Case cases[] = {
      {"1e20 in the cluster traits", cluster, {"gen_popclass"}, 3, 1e20f, "popclass_fit",
       "the values of trait record 1 are too large or too small", ".CLU"},
      {"3.4e38 in the cluster traits", cluster, {"gen_popclass"}, 3, 3.4e38f, "popclass_fit",
       "the values of trait record 1 are too large or too small", ".CLU"},
      {"inf in the cluster traits", cluster, {"gen_popclass"}, 4, inf, "popclass_fit",
       "the value of trait record 1 in record 4 is not a finite number", ".CLU"},
      {"nan in the cluster traits", cluster, {"gen_popclass"}, 4, nan, "popclass_fit",
       "the value of trait record 1 in record 4 is not a finite number", ".CLU"},
      {"1e20 in the single-trait trial traits", trial_fixed, {"gen_trial_factorial"}, 2, 1e20f, "trial_single",
       "the values of trait 1 are too large or too small", ".VAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.group, "data.txt");
    run_before(c.before);
    poke(sibling(".DAT"), c.index, c.value);
    expect_refused(run(c.program), c.message, {c.report});
  }
}

// ---- Data files named like an output.

TEST_F(SecondHalf, ADataFileNamedLikeAFileTheProgramWritesIsRefusedAndKept) {
  struct Case {
    const char* program;
    Group group;
    const char* data_name;
    std::vector<const char*> before;
    const char* input;
  };
  const Case cases[] = {
      {"fit_var_seed_raw", seed_raw, "s.VAR", {"gen_seed_diploid_cyt_mat"}, ""},
      {"fit_het_seed_raw", seed_raw, "s.PRE", {"gen_seed_diploid_cyt_mat"}, ""},
      {"fit_cov_seed_raw", seed_raw, "s.COV", {"gen_seed_diploid_cyt_mat", "fit_var_seed_raw"}, ""},
      {"fit_var_seed_cell", seed_cell, "s.VAR", {"gen_seed_diploid_cyt_mat"}, ""},
      {"fit_het_seed_cell", seed_cell, "s.PRE", {"gen_seed_diploid_cyt_mat"}, ""},
      {"fit_cov_seed_cell", seed_cell, "s.COV", {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell"}, ""},
      {"fit_cov_seed_agro", seed_agro, "s.COV", {"gen_seed_diploid_cyt_mat"}, ""},
      {"qtl_ratios", qtl, "q.Pre", {"gen_qtl"}, ""},
      {"cdn_qtl_step", qtl, "q.COS", {"gen_qtl"}, ""},
      {"cdn_qtl_final", qtl, "q.COF", {"gen_qtl"}, ""},
      {"trial_varcomp", trial_random, "t.VRR", {"gen_trial_factorial_rand"}, ""},
      {"trial_covcomp", trial_random, "t.CRR", {"gen_trial_factorial_rand", "trial_varcomp"}, ""},
      {"trial_single", trial_fixed, "t.VAR", {"gen_trial_factorial"}, ""},
      {"trial_weighted", trial_fixed, "t.COV", {"gen_trial_factorial", "trial_single"}, "1\n1\n"},
      {"popclass_fit", cluster, "c.CLU", {"gen_popclass"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    prepare(c.group, c.data_name);
    run_before(c.before, c.input);
    const std::string data = read_file(data_);
    const RunResult r = run(c.program, c.input);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("has the name of a file that this program writes"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(data_), data);
  }
}

TEST_F(SecondHalf, AConditionalFileNamedLikeTheTraitFileIsRefusedByTheContributionProgram) {
  // The conditional file of the final kind, handed to contrib_seed under the name of the trait file
  // that contrib_seed rewrites from it.
  prepare(seed_final, "seed.txt");
  run_before({"gen_seed_emb_end", "cdn_seed_final"});
  fs::copy_file(sibling(".COF"), dir_ / "c.DAT");
  fs::copy_file(sibling(".MAT"), dir_ / "c.MAT");
  std::string parameters = read_file(dir_ / "model1.txt");
  parameters.replace(parameters.find(sibling(".COF").string()), sibling(".COF").string().size(), (dir_ / "c.DAT").string());
  write_file(dir_ / "model1.txt", parameters);
  const std::string data = read_file(dir_ / "c.DAT");
  const RunResult r = run("contrib_seed", "1\n-1\n0\n0\n0\n0\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("has the name of a file that this program writes"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(read_file(dir_ / "c.DAT"), data);
}

// ---- Damaged hand-over files.

TEST_F(SecondHalf, ADamagedHandOverValueIsRefusedWithTheFileAndItsNumber) {
  struct Case {
    const char* name;
    Group group;
    std::vector<const char*> before;
    const char* file;
    std::size_t index;
    float value;
    const char* program;
    const char* input;
    const char* message;
    const char* report;
  };
  const Case cases[] = {
      {"nan in the trial variance components", trial_random, {"gen_trial_factorial_rand", "trial_varcomp"},
       "MATVQX.var", 2, nan, "trial_covcomp", "", "MATVQX.var: value 2 is not a finite number", ".CRR"},
      {"nan in the seed variance records", seed_raw, {"gen_seed_diploid_cyt_mat", "fit_var_seed_raw"}, "MATRIX.VAR", 7,
       nan, "fit_cov_seed_raw", "", "MATRIX.VAR", ".COV"},
      {"nan in the diallel variance records", diallel_raw, {"gen_add_dom", "fit_var_diallel_raw"}, "MATRIX.VAR", 3,
       nan, "fit_cov_diallel_raw", "", "MATRIX.VAR", ".COV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.group, "data.txt");
    run_before(c.before, c.input);
    poke(dir_ / c.file, c.index, c.value);
    expect_refused(run(c.program, c.input), c.message, {c.report});
  }
}

// ---- A run that cannot put its last output in place.

TEST_F(SecondHalf, ARunWhoseTraitFileCannotBeReplacedLeavesNoResult) {
  struct Case {
    const char* program;
    Group group;
    const char* generator;
    const char* output;
  };
  const Case cases[] = {
      {"cdn_seed_step", seed_step, "gen_seed_emb_end", ".COS"},
      {"cdn_seed_final", seed_final, "gen_seed_emb_end", ".COF"},
      {"cdn_diallel_step", diallel_step, "gen_add_dom", ".COS"},
      {"cdn_qtl_step", qtl, "gen_qtl", ".COS"},
      {"cdn_qtl_final", qtl, "gen_qtl", ".COF"},
      {"qtl_ratios", qtl, "gen_qtl", ".Pre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    prepare(c.group, "data.txt");
    run_before({c.generator});
    // A directory (not empty) where the trait file goes: the rename onto it fails.
    fs::remove(sibling(".DAT"));
    fs::create_directories(sibling(".DAT") / "kept");
    expect_refused(run(c.program), "data.DAT", {c.output});
    EXPECT_TRUE(fs::exists(sibling(".DAT") / "kept"));
  }
}

}  // namespace
}  // namespace verdane::secondhalf
