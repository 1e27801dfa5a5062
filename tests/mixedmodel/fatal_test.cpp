// The fatal exits: exact texts on stderr in both languages, status 1, no uncommitted output left.
#include <gtest/gtest.h>

#include <filesystem>

#include "mixedmodel/fatal.h"
#include "platform/output.h"
#include "support.h"

namespace verdane {
namespace {

using testing::exact;

struct FatalCase {
  const char* program;  // nullptr: a program without a profile entry
  int language;
  const char* expected;
};

const FatalCase fatal_cases[] = {
    {"fit_var_diallel_raw", 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in Win32 or UNIX System.\n"
     "...Now Exiting to System...\n"},
    {"fit_het_seed_raw", 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in Win32 or  UNIX System.\n"
     "...Now Exiting to System...\n"},
    {"fit_cov_seed_cell", 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in UNIX System.\n"
     "...Now Exiting to System...\n"},
    {"gen_popclass", 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in UNIX System.\n"
     "...Now Exiting to System...\n"},
    {nullptr, 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in Win32 or UNIX System.\n"
     "...Now Exiting to System...\n"},
    {"fit_var_diallel_raw", 1,
     "No convergence in 30 SVDCMP iterations\n"
     "\n您的数据太大了, 无法在DOS系统中分析!\n"
     "\n您需要在UNIX系统中运行统计分析软件!\n"
     "...无法执行软件. 退回DOS系统...\n"},
    {"fit_het_seed_raw", 1,
     "No convergence in 30 SVDCMP iterations\n"
     "\n您的数据太大了, 无法在DOS系统中分析!\n"
     "\n您需要在UNIX系统中运行统计分析软件!\n"
     "...无法执行软件. 退回DOS系统...\n"},
    {"trial_single", 1,
     "No convergence in 30 SVDCMP iterations\n"
     "\n您的数据太大了, 无法在DOS系统中运用XTRM02.EXE分析!\n"
     "\n您需要运行XTRM03.EXE或在UNIX系统中运行统计分析软件!\n"
     "...无法执行软件. 退回DOS系统...\n"},
    {"trial_single", 0,
     "No convergence in 30 SVDCMP iterations\n"
     "\n You Data Is Too Big for Runing in DOS System.\n"
     "\n You Should Analyze the Data in Win32 or UNIX System.\n"
     "...Now Exiting to System...\n"},
};

TEST(FatalExitDeathTest, PrintsTheProgramsLinesInItsLanguageAndExitsWithOne) {
  for (const FatalCase& c : fatal_cases) {
    SCOPED_TRACE(std::string(c.program ? c.program : "(none)") + " language " + std::to_string(c.language));
    EXPECT_EXIT(
        {
          set_program_identity({c.program ? &profile_for(c.program) : nullptr, c.language});
          fatal_error_exit("No convergence in 30 SVDCMP iterations");
        },
        ::testing::ExitedWithCode(1), exact(c.expected));
  }
}

TEST(FatalExitDeathTest, LanguageComesFromTheArguments) {
  char name[] = "fit_var_diallel_raw";
  char chinese[] = "C";
  char* argv[] = {name, chinese, nullptr};
  EXPECT_EXIT(
      {
        start_program("fit_var_diallel_raw", 2, argv);
        fatal_error_exit("x");
      },
      ::testing::ExitedWithCode(1),
      exact(std::string("x\n") + std::string(fatal_error_lines(nullptr, 1, 1)) +
            std::string(fatal_error_lines(nullptr, 1, 2)) + std::string(fatal_error_lines(nullptr, 1, 3))));
}

TEST(FatalExitDeathTest, ShortExitPrintsOnlyTheMessage) {
  EXPECT_EXIT(fatal_exit("Can't Open Var File. Quit Analysis! "), ::testing::ExitedWithCode(1),
              exact("Can't Open Var File. Quit Analysis! \n"));
}

TEST(FatalExitDeathTest, LeavesNoUncommittedOutput) {
  testing::TempWorkDir dir;
  EXPECT_EXIT(
      {
        OutputFile report("result.VAR");
        report.write("half a report\n");
        fatal_error_exit("stop");
      },
      ::testing::ExitedWithCode(1), "stop");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ProgramProfiles, EveryProgramOfTheCoreIsInTheTable) {
  for (const char* name :
       {"fit_het_seed_raw", "fit_het_seed_cell", "fit_var_seed_raw", "fit_var_seed_cell", "fit_cov_seed_raw",
        "fit_cov_seed_cell", "fit_cov_seed_agro", "fit_var_diallel_raw", "fit_var_diallel_cell", "fit_het_diallel_raw",
        "fit_het_diallel_cell", "fit_cov_diallel_raw", "fit_cov_diallel_cell", "contrib_seed", "contrib_diallel",
        "cdn_seed_final", "cdn_seed_step", "cdn_qtl_step", "cdn_qtl_final", "cdn_diallel_step", "qtl_ratios",
        "trial_varcomp", "trial_covcomp", "trial_single", "trial_weighted", "popclass_fit", "gen_popclass",
        "gen_trial_factorial", "gen_trial_factorial_rand"}) {
    EXPECT_NE(find_profile(name), nullptr) << name;
  }
  EXPECT_EQ(find_profile("no_such_program"), nullptr);
  // Names are unique.
  for (const Profile& a : all_profiles()) {
    int count = 0;
    for (const Profile& b : all_profiles()) count += a.name == b.name;
    EXPECT_EQ(count, 1) << a.name;
  }
}

TEST(ProgramProfiles, SetUpsLinkTheirForms) {
  struct Case {
    const char* program;
    SetupForm setup;
    QBuilder q;
    SweepForm sweep;
    FixedInverse inverse;
    LhsBuilder lhs;
  };
  const Case cases[] = {
      {"fit_het_seed_raw", SetupForm::stored, QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full},
      {"fit_var_diallel_raw", SetupForm::stored, QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"cdn_seed_step", SetupForm::stored, QBuilder::columns, SweepForm::blocks, FixedInverse::sweep_float,
       LhsBuilder::full_both_orders},
      {"cdn_qtl_final", SetupForm::stored, QBuilder::columns, SweepForm::blocks, FixedInverse::sweep_float, LhsBuilder::var},
      {"fit_var_seed_cell", SetupForm::in_memory, QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full},
      {"fit_cov_diallel_cell", SetupForm::in_memory, QBuilder::random, SweepForm::blocks, FixedInverse::sweep_double,
       LhsBuilder::var},
      {"fit_cov_seed_cell", SetupForm::two_trait, QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd,
       LhsBuilder::full_both_orders},
      {"fit_cov_seed_agro", SetupForm::ucov, QBuilder::ucov, SweepForm::ucov, FixedInverse::sweep_extended, LhsBuilder::cov},
  };
  for (const Case& c : cases) {
    const Profile& p = profile_for(c.program);
    EXPECT_EQ(p.setup, c.setup) << c.program;
    EXPECT_EQ(p.q_builder, c.q) << c.program;
    EXPECT_EQ(p.sweep, c.sweep) << c.program;
    EXPECT_EQ(p.fixed_inverse, c.inverse) << c.program;
    EXPECT_EQ(p.lhs, c.lhs) << c.program;
  }
  EXPECT_TRUE(profile_for("fit_het_diallel_raw").setup_prints_mat_done);
  EXPECT_FALSE(profile_for("fit_var_diallel_raw").setup_prints_mat_done);
  EXPECT_TRUE(profile_for("fit_het_seed_cell").setup_resets_priors);
  EXPECT_EQ(profile_for("fit_var_diallel_cell").setup_rows_precision, Precision::single);
  EXPECT_EQ(profile_for("qtl_ratios").q_columns_threshold, 1e-8);
}

}  // namespace
}  // namespace verdane
