// The fatal exits: exact texts on stderr in both languages, status 1, no uncommitted output left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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
  // The closing nullptr is the case without a program: it gives set_program_identity a null
  // profile, and the message must still come out unchanged.
  const char* programs[] = {"fit_var_diallel_raw", "fit_het_seed_raw", "fit_cov_seed_cell", "gen_popclass",
                            "trial_single", "trial_weighted", nullptr};
  for (const char* program : programs) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(program ? program : "(none)") + " language " + std::to_string(language));
      // EXPECT_EXIT runs the block in a child process, so the identity set there does not reach
      // the next round. The message is passed without a line end and expected with one: the exit
      // adds it. exact() anchors the pattern at both ends, so any further text on stderr fails.
      EXPECT_EXIT(
          {
            set_program_identity({program ? &profile_for(program) : nullptr, language});
            fatal_error_exit("The eigen decomposition of a symmetric matrix did not converge.");
          },
          ::testing::ExitedWithCode(1), exact("The eigen decomposition of a symmetric matrix did not converge.\n"));
    }
  }
}

TEST(FatalExitDeathTest, LanguageComesFromTheArguments) {
  // argv needs pointers to writable char, which a string literal does not give, hence the local
  // arrays.
  char name[] = "fit_var_diallel_raw";
  char chinese[] = "C";
  char* argv[] = {name, chinese, nullptr};
  start_program("fit_var_diallel_raw", 2, argv);
  EXPECT_EQ(program_identity().language_flag, 1);
  EXPECT_EQ(program_identity().profile->name, "fit_var_diallel_raw");
  char* english[] = {name, nullptr};
  // The same process starts a second time with the program name alone, so the flag must fall back
  // from 1 to 0 and not keep the earlier value.
  start_program("fit_var_diallel_raw", 1, english);
  EXPECT_EQ(program_identity().language_flag, 0);
  // This test changes the identity in the test process itself, not in a child, so it puts the
  // empty one back for the tests that follow.
  set_program_identity({});
}

TEST(FatalExitDeathTest, ShortExitPrintsOnlyTheMessage) {
  // The blank after "Analysis!" is part of the text and must survive before the added line end.
  EXPECT_EXIT(fatal_exit("Can't Open Var File. Quit Analysis! "), ::testing::ExitedWithCode(1),
              exact("Can't Open Var File. Quit Analysis! \n"));
}

TEST(FatalExitDeathTest, LeavesNoUncommittedOutput) {
  testing::TempWorkDir dir;
  // A process that ends through exit does not unwind its stack, so the destructor of report cannot
  // be what removes the half-written text. The pattern "stop" may match anywhere in stderr, as
  // this test is about files.
  EXPECT_EXIT(
      {
        OutputFile report("result.VAR");
        report.write("half a report\n");
        fatal_error_exit("stop");
      },
      ::testing::ExitedWithCode(1), "stop");
  // The parent looks after the child has ended. An empty directory rules out a leftover under a
  // temporary name as well as result.VAR itself.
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
    // Each name also meets itself in the inner loop, so 1 means unique; a name used twice would
    // count 2.
    int count = 0;
    for (const Profile& b : all_profiles()) count += a.name == b.name;
    EXPECT_EQ(count, 1) << a.name;
  }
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
  // The loop runs over the profile table, not over the maps, so a profile that has marks but is
  // not listed above fails too. The two kinds are independent: fit_het_diallel_raw has a mark set
  // but no line marks, fit_var_seed_raw the reverse.
  for (const Profile& p : all_profiles()) {
    const auto m = marks.find(p.name);
    EXPECT_EQ(p.marks, m == marks.end() ? MarkSet::none : m->second) << p.name;
    const auto l = lines.find(p.name);
    EXPECT_EQ(p.line_marks, l == lines.end() ? LineMarkSet::none : l->second) << p.name;
  }
}

}  // namespace
}  // namespace verdane
