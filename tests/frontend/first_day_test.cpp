// What a breeder meets on a first day with verdane-run: the data layouts in the help, questions of
// the programs answered from options, option defaults that fit the data file's header, messages
// about this system and a progress line per jackknife sample.
#include <gtest/gtest.h>

#include <regex>

#include "frontend/core/answers.h"
#include "frontend/core/catalog.h"
#include "frontend/core/command_line.h"
#include "helpers.h"
#include "platform/process.h"

namespace verdane::frontend {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::SplitLines;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

// ---- the command line, without programs ----

struct ParseCase {
  // Printed by SCOPED_TRACE when a check fails, so it only has to tell the cases apart.
  std::string what;
  std::vector<std::string> args;  // "DATA" stands for the data file
  std::string header;             // the data file's first line
  std::string error_part;         // "": accepted
};

// Writes the header as the only line of data.txt in dir, puts that file's path in place of each
// argument that is exactly "DATA", and runs ParseRunCommand on the result. The parser's message
// goes out through error, and the command is returned even when the message is not empty, so a
// caller checks error before it relies on the fields. The data file has no rows, so whatever is
// decided here is decided from the options and the header alone.
RunCommand Parse(const ParseCase& c, const TempDir& dir, std::string& error) {
  const std::string data = dir / "data.txt";
  WriteFile(data, c.header + "\n");
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "DATA" ? data : a);
  RunCommand command;
  error = ParseRunCommand(args, command);
  return command;
}

// Calls only the parser, so each refusal below comes before a program could start. The expected
// text is a part of the message, which leaves the words around it free to change.
TEST(FirstDay, OptionsThatAnswerTheProgramsAndFitTheHeaderAreCheckedBeforeAnythingRuns) {
  // Each case pairs options with a header that they fit or contradict. For example, "Env Geno
  // Yield ;" with --block-effect yes would make Geno the block column, so the message has to point
  // to --block-effect no. The same option without a conflict is covered by the accepted cases,
  // which expect an empty error_part. Headers appear both with and without the closing semicolon.
  const ParseCase cases[] = {
      {"contrasts without their coefficients", {"trial", "--contrasts", "2", "DATA"}, "Var Year Loca Trt Blk Y",
       "--contrast C1,C2"},
      {"a contrast that is no list of numbers", {"trial", "--contrast", "1,x", "DATA"}, "Var Year Loca Trt Blk Y",
       "\"x\" is not a number"},
      {"a contrast count that differs", {"trial", "--contrasts", "2", "--contrast", "1,-1", "DATA"},
       "Var Year Loca Trt Blk Y", "does not match the 1 contrasts"},
      {"weights without the weighted analysis", {"trial", "--no-multiple", "--weights", "1,1", "DATA"},
       "Var Year Loca Trt Blk Y", "--weights belongs"},
      {"weights of a random model", {"trial", "--model", "TreatR", "--weights", "1,1", "DATA"},
       "Var Year Loca Trt Blk Y", "does not belong to this model"},
      {"a contribution contrast without the contribution analysis",
       {"seed", "--contribution-contrast", "1,-1,0", "DATA"}, "Year Female Male Cross Block W", "--condition contribution"},
      {"a contrast file that is not there", {"trial", "--contrast-file", "/nonexistent/c.txt", "DATA"},
       "Var Year Loca Trt Blk Y", "--contrast-file"},
      {"QTL without an environment column read as one", {"qtl", "--environment-effect", "yes", "DATA"}, "Geno Y ;",
       "give --environment-effect no"},
      {"QTL environment column read as a trait", {"qtl", "--environment-effect", "no", "DATA"},
       "Env Blk Geno Yield Height ;", "give --environment-effect yes"},
      {"QTL block column read as a trait", {"qtl", "--block-effect", "no", "DATA"}, "Env Blk Geno Yield Height ;",
       "give --block-effect yes"},
      {"QTL block column that holds genotypes", {"qtl", "--block-effect", "yes", "DATA"}, "Env Geno Yield ;",
       "give --block-effect no"},
      {"QTL layout from the header", {"qtl", "DATA"}, "Env Blk Geno Yield Height ;", ""},
      {"QTL with genotypes only", {"qtl", "DATA"}, "Geno Yield ;", ""},
      {"QTL step-kind conditional data of one trait", {"qtl", "--cond-step", "DATA"}, "Env Geno Yield ;",
       "--cond-step goes with conditional data, which need two traits or more; the header names 1 trait column"},
      {"QTL final-kind conditional data of one trait", {"qtl", "--cond-final", "yes", "DATA"}, "Geno Yield",
       "--cond-final goes with conditional data"},
      {"QTL step number for one trait", {"qtl", "--step", "2", "DATA"}, "Geno Yield ;", "--step goes with"},
      {"two contrasts", {"trial", "--contrast", "1,1,-1,-1", "--contrast", "1,-1,0,0", "DATA"},
       "Var Year Loca Trt Blk Y", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so no data file is left over from the case before.
    TempDir dir;
    std::string error;
    RunCommand command = Parse(c, dir, error);
    // Accepted cases need their own branch: an empty string is found in any text, so the search
    // below would pass whatever the error said.
    if (c.error_part.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}

// Checks the values that the parser fills in when the QTL options are left out, and that options
// given on the command line win.
TEST(FirstDay, QtlOptionsFollowTheHeaderUnlessGiven) {
  struct Case {
    std::string header;
    std::vector<std::string> flags;
    int environment, block;
    int conditional;  // conditional data of both kinds (two traits or more) or of none (one trait)
  };
  // The first header has Env and Blk before Geno and two traits after it, so all three values are
  // 1. With "Geno Yield ;" there is no design column and one trait, so all are 0. The last case
  // has column names E1 and B1 and states their roles by options, which gives 1 and 1, while its
  // single trait still keeps the conditional value at 0.
  const Case cases[] = {{"Env Blk Geno Yield Height ;", {}, 1, 1, 1},
                        {"Year Geno Yield ;", {}, 1, 0, 0},
                        {"Rep Geno Yield ;", {}, 0, 1, 0},
                        {"Geno Yield ;", {}, 0, 0, 0},
                        {"Geno Yield Height", {}, 0, 0, 1},
                        {"Geno Yield", {"--no-cond-step", "--no-cond-final"}, 0, 0, 0},
                        {"E1 B1 Geno Yield ;", {"--environment-effect", "yes", "--block-effect", "yes"}, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    std::vector<std::string> args = {"qtl"};
    // The flags go between the group name and the data file, the same order a user types them in.
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("DATA");
    std::string error;
    // The description and the expected message stay empty because Parse reads only the arguments
    // and the header.
    RunCommand command = Parse({"", args, c.header, ""}, dir, error);
    // Stops the whole test, not just this case, since the fields compared below mean nothing after
    // a refused command.
    ASSERT_EQ(error, "");
    EXPECT_EQ(command.records.coefficients.qtl.m_nEnvEffect, c.environment);
    EXPECT_EQ(command.records.coefficients.qtl.m_nBlockEffect, c.block);
    EXPECT_EQ(command.records.selection.qtl.m_bCondStep, c.conditional);
    EXPECT_EQ(command.records.selection.qtl.m_bCondFinal, c.conditional);
    EXPECT_EQ(command.records.coefficients.qtl.m_nStep, c.conditional);  // 0 without the step kind
  }
}

// Follows option text into the numeric records, then checks the text form of such numbers:
// AnswerLines puts each on its own line and cuts 1.0 / 3 to nine decimals.
TEST(FirstDay, ContrastsAndWeightsReachTheOptionRecords) {
  TempDir dir;
  std::string error;
  // The lists are written in three ways on purpose: comma with a space, comma alone and spaces
  // alone. Each has to give the same kind of row. A repeated --contrast adds a row rather than
  // replacing the earlier one, so two options give m_nContrasts 2 with the rows in the order
  // given.
  RunCommand command = Parse({"", {"trial", "--weights", "0.7, 0.3", "--contrast", "1,1,-1,-1", "--contrast",
                                   "1 -1 0 0", "DATA"},
                              "Var Year Loca Trt Blk Y1 Y2", ""},
                             dir, error);
  ASSERT_EQ(error, "");
  const auto& c = command.records.coefficients.trial;
  EXPECT_EQ(c.m_nContrasts, 2);
  EXPECT_EQ(c.m_weights, (std::vector<double>{0.7, 0.3}));
  EXPECT_EQ(c.m_contrastRows, (std::vector<std::vector<double>>{{1, 1, -1, -1}, {1, -1, 0, 0}}));
  // The lines a program reads back as the same numbers.
  EXPECT_EQ(AnswerLines({0.7, 0.3, -1, 1.0 / 3}), "0.7\n0.3\n-1\n0.333333333\n");
}

TEST(FirstDay, EveryGroupHelpShowsItsDataLayoutAndTheHelpPagesAreNamed) {
  for (const auto& group : MethodGroups()) {
    SCOPED_TRACE(group.name);
    const std::string help = RunHelpText(group.name);
    EXPECT_NE(help.find(" Data file:\n"), std::string::npos);
    // The inner search makes the outer one start at the data file heading, so a mention of
    // examples/ higher up in the help does not count. Without the heading the start is npos and
    // this check fails as well.
    EXPECT_NE(help.find("examples/", help.find(" Data file:")), std::string::npos);  // the shipped example
  }
  EXPECT_NE(RunHelpText("qtl").find("[Env] [Blk] Geno Trait1 Trait2 ... ;"), std::string::npos);
  // The pages lie as files beside the programs, and --help names them.
  const std::string pages = HelpPagesDirectory(VERDANE_REAL_BIN_DIR);
  // Has to hold before going on, because the directory is used below to build a path and to run
  // the program in.
  ASSERT_NE(pages, "");
  EXPECT_TRUE(fs::exists(fs::path(pages) / "data-files.html"));
  ScriptedConsole console;
  ProcessResult result = run_program(VERDANE_RUN_BINARY, {"--help"}, pages, console);
  ASSERT_TRUE(result.ok());
  EXPECT_NE(console.output().find("Help pages (data files, methods, reports): " + pages + "/index.html"),
            std::string::npos)
      << console.output();
  // A second console keeps this output apart from that of the general help, so the layout must
  // come from the group's own page.
  ScriptedConsole group_help;
  ASSERT_TRUE(run_program(VERDANE_RUN_BINARY, {"microarray", "--help"}, pages, group_help).ok());
  EXPECT_NE(group_help.output().find("Gene Array Factor1 Factor2 Dye Rep Value"), std::string::npos);
}

// ---- real runs on the shipped examples ----

struct ExampleRun {
  // The two streams are kept apart because some tests check which of them a message goes to.
  ProcessResult result;
  std::string out, err;
};

// verdane-run with an empty standard input on a copy of an example in dir.
ExampleRun RunExample(const TempDir& dir, const std::string& example, std::vector<std::string> args) {
  // Working on a copy keeps results out of the source tree. copy_file throws when the target
  // exists, so each call needs a directory that does not yet hold this example.
  fs::copy_file(std::string(VERDANE_SOURCE_DIR) + "/examples/" + example, dir / example);
  // The example is passed by its bare name, which works because the program runs in dir. It comes
  // last, after the caller's group and options.
  args.insert(args.end(), {"--bin-dir", VERDANE_REAL_BIN_DIR, example});
  ScriptedConsole console;
  ExampleRun r;
  r.result = run_program(VERDANE_RUN_BINARY, args, dir.path(), console);
  r.out = console.output();
  r.err = console.error();
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FirstDay, TheTrialRunAnswersTheWeightAndContrastQuestionsFromItsOptions) {
  {
    // Defaults: equal weights, no contrast; nothing read from the (empty) standard input.
    TempDir dir;
    // The example holds two traits, so equal weights come out as 0.5 each.
    ExampleRun r = RunExample(dir, "trial.txt", {"trial"});
    ASSERT_TRUE(r.result.ok()) << r.result.describe() << r.err;
    EXPECT_TRUE(Has(ReadFile(dir / "trial.COV"), "<W1>: 0.5, <W2>: 0.5, "));
  }
  {
    TempDir dir;
    // The weights must show up in the report in place of the default 0.5, and the coefficients
    // 1,1,-1,-1 as the signs + + - - on varieties 1 to 4.
    ExampleRun r = RunExample(dir, "trial.txt", {"trial", "--weights", "0.7,0.3", "--contrast", "1,1,-1,-1"});
    ASSERT_TRUE(r.result.ok()) << r.result.describe() << r.err;
    EXPECT_TRUE(Has(ReadFile(dir / "trial.COV"), "<W1>: 0.7, <W2>: 0.3, "));
    EXPECT_TRUE(Has(ReadFile(dir / "trial.VAR"), " +<1>  +<2>  -<3>  -<4> "));
    EXPECT_TRUE(Has(ReadFile(dir / "trial.COV"), " +<1>  +<2>  -<3>  -<4> "));
    // The questions the options answered are not shown: nobody is asked.
    for (const char* question : {"Input Weights Value", "Sum of All These Weights", "Weight for Trait 1:",
                                 "Input Coefficients for Each Variety", "Variety 1:"})
      EXPECT_FALSE(Has(r.out + r.err, question)) << question << "\n" << r.out << r.err;
    // The summary records the numbers given at the questions and every option.
    const std::string summary = ReadFile(dir / "trial.VDN");
    // Checked as one string, so the order of the entries and the tabs and line breaks between them
    // count too.
    EXPECT_TRUE(Has(summary, "\t <3>Weights of the traits : 0.7, 0.3.\n"
                             "\t <4>Contrast coefficients of the varieties : \n\t\t1, 1, -1, -1.\n"
                             "\nOptions given : --weights 0.7,0.3 --contrast 1,1,-1,-1\n"))
        << summary;
  }
  {
    // A contrast file named like a result of the run is refused before anything runs, and kept.
    TempDir dir;
    // Written before the run, under a name that the run would use for its own result.
    WriteFile(dir / "trial.VAR", "1,1,-1,-1\n");
    ExampleRun r = RunExample(dir, "trial.txt", {"trial", "--contrast-file", "trial.VAR"});
    EXPECT_EQ(r.result.exit_status, 1);
    EXPECT_TRUE(Has(r.err, "The file of --contrast-file " + (dir / "trial.VAR") +
                               " has the name of a file that this analysis writes or deletes"))
        << r.err;
    EXPECT_FALSE(Has(r.out, "Running ")) << r.out;
    // The exact listing shows that the refused run left no file behind and removed none; the next
    // check shows that the contents are untouched.
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"trial.txt", "trial.VAR"}));
    EXPECT_EQ(ReadFile(dir / "trial.VAR"), "1,1,-1,-1\n");
  }
  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  // These refusals compare the options with what the data hold: three weights against two traits,
  // 0.5 + 0.2 = 0.7 instead of 1, and two coefficients against four varieties. The number of
  // varieties is not in the header, so that one needs the rows of the file.
  const Refused refused[] = {
      {{"trial", "--weights", "0.2,0.3,0.5"}, "--weights gives 3 weights, but the data hold 2 traits"},
      {{"trial", "--weights", "0.5,0.2"}, "--weights 0.5,0.2 add up to 0.7: the weights of the traits must add up to 1."},
      {{"trial", "--contrast", "1,-1"}, "gives 2 coefficients, but the data hold 4 varieties"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    ExampleRun r = RunExample(dir, "trial.txt", c.args);
    EXPECT_EQ(r.result.exit_status, 1);
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_FALSE(Has(r.out, "Running ")) << r.out;  // refused before any program started
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"trial.txt"}));
  }
}

// The shipped example is run without any layout option, so the two Yes lines in the summary come
// from its header.
TEST(FirstDay, TheQtlRunReadsTheEnvironmentAndBlockColumnsOfTheShippedExampleAsDesign) {
  TempDir dir;
  ExampleRun r = RunExample(dir, "qtl.txt", {"qtl"});
  ASSERT_TRUE(r.result.ok()) << r.result.describe() << r.err;
  const std::string summary = ReadFile(dir / "qtl.VDN");
  EXPECT_TRUE(Has(summary, "\t <1> Have environment effect : Yes.\n")) << summary;
  EXPECT_TRUE(Has(summary, "\t <2> Have block effect : Yes.\n")) << summary;
  const std::string report = ReadFile(dir / "qtl.Pre");
  // Both traits must be named in the report. Blk or Geno there would mean that a design column was
  // analysed as a trait.
  EXPECT_TRUE(Has(report, "Yield"));
  EXPECT_TRUE(Has(report, "Height"));
  EXPECT_FALSE(Has(report, "Blk"));
  EXPECT_FALSE(Has(report, "Geno"));

  // Needs its own directory: the first one already holds qtl.txt and the results of the accepted
  // run.
  TempDir refused;
  ExampleRun no = RunExample(refused, "qtl.txt", {"qtl", "--environment-effect", "no"});
  EXPECT_EQ(no.result.exit_status, 1);
  EXPECT_TRUE(Has(no.err, "column 1 (Env) is an environment column: give --environment-effect yes")) << no.err;
  EXPECT_EQ(ListDir(refused.path()), (std::set<std::string>{"qtl.txt"}));
}

TEST(FirstDay, MessagesSpeakOfThisSystemAndReportsNameTheirProgram) {
  TempDir dir;
  ExampleRun r = RunExample(dir, "diallel.txt", {"agronomy"});
  ASSERT_TRUE(r.result.ok()) << r.result.describe() << r.err;
  // Both streams are joined, since an unwanted phrase would be just as wrong in either.
  const std::string console = r.out + r.err;
  for (const char* foreign : {"Alt+F4", "Alt键", "any key", "DOS", "Win32", "/verdane-run-", ".EXE"})
    EXPECT_FALSE(Has(console, foreign)) << foreign;
  // The programs name the file; the runner names where it lies after the run.
  EXPECT_TRUE(Has(r.err, "Results Are Stored In File diallel.VAR.\n")) << r.err;
  EXPECT_TRUE(Has(r.out, "Result: " + (dir / "diallel.VAR") + "\n")) << r.out;
  EXPECT_TRUE(Has(ReadFile(dir / "diallel.VAR"), "\n Variance Components Estimated by MINQUE(1) with fit_var_diallel_cell.\n"));
  EXPECT_TRUE(Has(ReadFile(dir / "diallel.COV"), "\n Covariance Components Estimated by MINQUE(1) with fit_cov_diallel_cell.\n"));
  EXPECT_FALSE(Has(ReadFile(dir / "diallel.VAR"), ".EXE"));

  // One line per jackknife sample, "Jac r / g", r = 1..g in order.
  std::vector<std::string> progress;
  for (const auto& line : SplitLines(r.err))
    if (line.find("Jac ") != std::string::npos && line.find("Jac for") == std::string::npos) progress.push_back(line);
  // Guards the call of front() below, which is undefined on an empty vector.
  ASSERT_FALSE(progress.empty()) << r.err;
  const std::regex form("Jac ([0-9]+) / ([0-9]+)");
  std::smatch m;
  // regex_match must cover the whole line, so extra text around "Jac r / g" fails. The match
  // refers into progress.front(), so progress must stay unchanged while m is in use.
  ASSERT_TRUE(std::regex_match(progress.front(), m, form)) << progress.front();
  // The sample count is taken from the first line, not fixed here, so the test does not depend on
  // the size of the example.
  const int g = std::stoi(m[2]);
  // Two programs run the jackknife over cells: each counts its samples.
  ASSERT_EQ(progress.size(), 2u * static_cast<std::size_t>(g));
  // The expected number starts again at 1 after g lines: with g = 3 the six lines count 1, 2, 3,
  // 1, 2, 3. The size check above also rules out g = 0 here, because progress is not empty, and so
  // protects the remainder.
  for (std::size_t i = 0; i < progress.size(); ++i)
    EXPECT_EQ(progress[i], "Jac " + std::to_string(i % g + 1) + " / " + std::to_string(g));
}

}  // namespace
}  // namespace verdane::frontend
