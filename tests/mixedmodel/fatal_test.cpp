// The fatal exits: exact texts on stderr in both languages, status 1, no uncommitted output left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mixedmodel/fatal.h"
#include "platform/output.h"
#include "support.h"

namespace verdane {
namespace {

using testing::exact;

// Every program and language: the message and its line end, nothing else (no lines about DOS,
// Win32 or another system, in English or Chinese).
TEST(FatalExitDeathTest, PrintsOnlyTheMessageInEveryProgramAndLanguage) {
  const char* programs[] = {"fit_var_diallel_raw", "fit_het_seed_raw", "fit_cov_seed_cell", "gen_popclass",
                            "trial_single", "trial_weighted", nullptr};
  for (const char* program : programs) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(program ? program : "(none)") + " language " + std::to_string(language));
      EXPECT_EXIT(
          {
            set_program_identity({program ? &profile_for(program) : nullptr, language});
            fatal_error_exit("No convergence in 30 SVDCMP iterations");
          },
          ::testing::ExitedWithCode(1), exact("No convergence in 30 SVDCMP iterations\n"));
    }
  }
}

TEST(FatalExitDeathTest, LanguageComesFromTheArguments) {
  char name[] = "fit_var_diallel_raw";
  char chinese[] = "C";
  char* argv[] = {name, chinese, nullptr};
  start_program("fit_var_diallel_raw", 2, argv);
  EXPECT_EQ(program_identity().language_flag, 1);
  EXPECT_EQ(program_identity().profile->name, "fit_var_diallel_raw");
  char* english[] = {name, nullptr};
  start_program("fit_var_diallel_raw", 1, english);
  EXPECT_EQ(program_identity().language_flag, 0);
  set_program_identity({});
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
        "cdn_seed_final", "cdn_seed_step", "cdn_qtl_step", "cdn_qtl_final", "cdn_diallel_step", "cdn_diallel_final",
        "qtl_ratios", "trial_varcomp", "trial_covcomp", "trial_single", "trial_weighted", "popclass_fit", "gen_popclass",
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
      {"cdn_qtl_step", SetupForm::stored, QBuilder::columns, SweepForm::blocks, FixedInverse::sweep_float, LhsBuilder::var},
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

// Every routine family sums in float in exactly the programs that the tables list, and in
// double (or extended) in every other program.
TEST(ProgramProfiles, FloatSumsExactlyWhereListed) {
  using Set = std::set<std::string_view>;
  const Set q = {"fit_var_diallel_raw", "fit_var_diallel_cell", "cdn_seed_step", "qtl_ratios"};
  const Set sweep = {"fit_var_diallel_raw", "fit_var_diallel_cell"};
  const Set qviq = {"fit_var_diallel_raw", "fit_var_diallel_cell", "trial_varcomp", "trial_weighted", "cdn_seed_step",
                    "cdn_qtl_step"};
  const Set qviqvj = {"fit_var_diallel_raw", "fit_var_diallel_cell", "cdn_seed_step"};
  const Set residual = {"fit_var_diallel_raw", "fit_var_diallel_cell", "trial_varcomp", "trial_weighted", "trial_single",
                        "qtl_ratios"};
  const Set rows = {"fit_var_diallel_cell"};
  const Set rhs_factor = {"fit_var_diallel_raw", "fit_var_diallel_cell",
                          "trial_varcomp"};
  const Set rhs_residual = {"fit_var_diallel_raw"};
  const Set rhs_memory = {"fit_var_diallel_cell", "trial_varcomp"};
  auto single = [](Precision p) { return p == Precision::single; };
  for (const Profile& p : all_profiles()) {
    SCOPED_TRACE(std::string(p.name));
    EXPECT_EQ(single(p.q_precision), q.count(p.name) == 1);
    EXPECT_EQ(single(p.sweep_precision), sweep.count(p.name) == 1);
    EXPECT_EQ(single(p.trace_qviq_precision), qviq.count(p.name) == 1);
    EXPECT_EQ(single(p.trace_qviqvj_precision), qviqvj.count(p.name) == 1);
    EXPECT_EQ(single(p.lhs_residual_precision), residual.count(p.name) == 1);
    EXPECT_EQ(single(p.setup_rows_precision), rows.count(p.name) == 1);
    EXPECT_EQ(single(p.rhs_factor_precision), rhs_factor.count(p.name) == 1);
    EXPECT_EQ(single(p.rhs_residual_precision), rhs_residual.count(p.name) == 1);
    EXPECT_EQ(single(p.rhs_residual_memory_precision), rhs_memory.count(p.name) == 1);
    EXPECT_FALSE(single(p.rhs_two_trait_precision));
  }
  // The one program in extended precision.
  const Profile& agro = profile_for("fit_cov_seed_agro");
  EXPECT_EQ(agro.q_precision, Precision::extended);
  EXPECT_EQ(agro.sweep_precision, Precision::extended);
  EXPECT_EQ(agro.lhs_cov_precision, Precision::extended);
  EXPECT_EQ(agro.setup_rows_precision, Precision::extended);  // steps 2 to 5 of its set-up
}

// The linked forms of every program that the set-up, builder and sweep tables name.
TEST(ProgramProfiles, EveryListedProgramLinksItsForms) {
  struct Case {
    const char* program;
    QBuilder q;
    SweepForm sweep;
    FixedInverse inverse;
    LhsBuilder lhs;
  };
  const Case cases[] = {
      {"fit_het_seed_raw", QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full},
      {"fit_var_seed_raw", QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full},
      {"fit_var_seed_cell", QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full},
      {"fit_cov_seed_cell", QBuilder::with_fixed, SweepForm::lists, FixedInverse::svd, LhsBuilder::full_both_orders},
      {"fit_het_seed_cell", QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::full},
      {"fit_het_diallel_raw", QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"fit_het_diallel_cell", QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"fit_var_diallel_raw", QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"fit_var_diallel_cell", QBuilder::random, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"fit_cov_diallel_cell", QBuilder::random, SweepForm::blocks, FixedInverse::sweep_double, LhsBuilder::var},
      {"cdn_seed_step", QBuilder::columns, SweepForm::blocks, FixedInverse::sweep_float, LhsBuilder::full_both_orders},
      {"cdn_qtl_step", QBuilder::columns, SweepForm::blocks, FixedInverse::sweep_float, LhsBuilder::var},
      {"qtl_ratios", QBuilder::columns, SweepForm::blocks, FixedInverse::svd, LhsBuilder::var},
      {"fit_cov_seed_agro", QBuilder::ucov, SweepForm::ucov, FixedInverse::sweep_extended, LhsBuilder::cov},
  };
  for (const Case& c : cases) {
    const Profile& p = profile_for(c.program);
    EXPECT_EQ(p.q_builder, c.q) << c.program;
    EXPECT_EQ(p.sweep, c.sweep) << c.program;
    EXPECT_EQ(p.fixed_inverse, c.inverse) << c.program;
    EXPECT_EQ(p.lhs, c.lhs) << c.program;
  }
  EXPECT_EQ(profile_for("trial_varcomp").sweep, SweepForm::lists);
  for (const char* trial : {"trial_varcomp", "trial_weighted", "trial_single"})
    EXPECT_EQ(profile_for(trial).lhs, LhsBuilder::var_trial) << trial;
  struct Setup {
    const char* program;
    SetupForm form;
    bool resets;
  };
  const Setup setups[] = {
      {"fit_het_seed_raw", SetupForm::stored, false},    {"fit_var_seed_raw", SetupForm::stored, false},
      {"fit_het_diallel_raw", SetupForm::stored, false}, {"fit_var_diallel_raw", SetupForm::stored, false},
      {"cdn_seed_step", SetupForm::stored, false},       {"cdn_qtl_step", SetupForm::stored, false},
      {"fit_het_seed_cell", SetupForm::in_memory, true}, {"fit_var_seed_cell", SetupForm::in_memory, true},
      {"fit_het_diallel_cell", SetupForm::in_memory, false}, {"fit_var_diallel_cell", SetupForm::in_memory, false},
      {"fit_cov_diallel_cell", SetupForm::in_memory, false}, {"fit_cov_seed_cell", SetupForm::two_trait, true},
      {"fit_cov_seed_agro", SetupForm::ucov, false},
  };
  for (const Setup& s : setups) {
    EXPECT_EQ(profile_for(s.program).setup, s.form) << s.program;
    EXPECT_EQ(profile_for(s.program).setup_resets_priors, s.resets) << s.program;
  }
  for (const Profile& p : all_profiles())
    EXPECT_EQ(p.setup_prints_mat_done, p.name == "fit_het_diallel_raw") << p.name;
}

// The allocators' exit of every program.
TEST(ProgramProfiles, AllocatorExitOfEveryProgram) {
  for (const Profile& p : all_profiles())
    EXPECT_EQ(p.allocators_use_fatal_exit, p.name == "gen_trial_factorial" || p.name == "gen_trial_factorial_rand")
        << p.name;
}

// The mark spellings of every program that the mark tables name; the others have none.
TEST(ProgramProfiles, MarkSetsOfEveryListedProgram) {
  const std::map<std::string_view, MarkSet> marks = {
      {"fit_het_seed_raw", MarkSet::seed_het},       {"fit_het_seed_cell", MarkSet::seed_het},
      {"fit_het_diallel_raw", MarkSet::diallel_het}, {"fit_het_diallel_cell", MarkSet::diallel_het}};
  const std::map<std::string_view, LineMarkSet> lines = {
      {"fit_het_seed_raw", LineMarkSet::spaced},   {"fit_cov_diallel_cell", LineMarkSet::spaced},
      {"trial_covcomp", LineMarkSet::spaced},      {"fit_het_seed_cell", LineMarkSet::plain},
      {"fit_var_diallel_raw", LineMarkSet::plain}, {"fit_var_diallel_cell", LineMarkSet::plain},
      {"fit_cov_diallel_raw", LineMarkSet::plain}, {"contrib_seed", LineMarkSet::plain},
      {"contrib_diallel", LineMarkSet::plain},     {"trial_varcomp", LineMarkSet::plain},
      {"fit_var_seed_raw", LineMarkSet::tight},    {"fit_var_seed_cell", LineMarkSet::tight},
      {"fit_cov_seed_cell", LineMarkSet::tight},   {"fit_cov_seed_raw", LineMarkSet::tight},
      {"fit_cov_seed_agro", LineMarkSet::tight}};
  for (const Profile& p : all_profiles()) {
    const auto m = marks.find(p.name);
    EXPECT_EQ(p.marks, m == marks.end() ? MarkSet::none : m->second) << p.name;
    const auto l = lines.find(p.name);
    EXPECT_EQ(p.line_marks, l == lines.end() ? LineMarkSet::none : l->second) << p.name;
  }
}

}  // namespace
}  // namespace verdane
