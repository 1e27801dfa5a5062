// verdane-run as a user starts it: the help, a chain run with the programs of --bin-dir, the exit
// status of a failed or refused run.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

#include "helpers.h"
#include "platform/process.h"

namespace verdane::frontend {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Started {
  ProcessResult result;
  std::string out;
  std::string err;
};

Started RunTool(const std::vector<std::string>& args, const std::string& dir) {
  ScriptedConsole console;
  Started started;
  started.result = run_program(VERDANE_RUN_BINARY, args, dir, console);
  started.out = console.output();
  started.err = console.error();
  return started;
}

const std::string kData =
    "Env Female Male Cross Blk Yield\n"
    "1 1 2 1 1 12.5\n"
    "1 2 1 1 1 13\n";

TEST(VerdaneRun, HelpListsEveryGroupWithItsModelsAndOptions) {
  TempDir dir;
  Started s = RunTool({"--help"}, dir.path());
  ASSERT_TRUE(s.result.ok()) << s.result.describe();
  for (const char* text : {"agronomy", "animal", "seed", "trial", "qtl", "cluster", "germplasm", "linkage",
                           "microarray", "--model A | AD | AD+AA | ADM | ADMP | AMC | E-AD   (default ADM)",
                           "--jackknife-kind block|cell", "--seed-traits 0..100", "--proportion 0.05..0.95"})
    EXPECT_NE(s.out.find(text), std::string::npos) << text;
  Started one = RunTool({"--help", "qtl"}, dir.path());
  EXPECT_NE(one.out.find("--cond-step no|yes"), std::string::npos);
  EXPECT_EQ(one.out.find("agronomy"), std::string::npos);
}

// The CK transformation and the weighted multi-trait analysis express the traits as percentages of
// the check variety's mean: the help of the trial group and its help page say which variety that is.
TEST(VerdaneRun, TrialHelpSaysTheCheckIsTheVarietyWithTheHighestCode) {
  TempDir dir;
  Started s = RunTool({"trial", "--help"}, dir.path());
  ASSERT_TRUE(s.result.ok()) << s.result.describe();
  for (const char* flag : {"  --ck-transform no|yes\n", "  --multiple no|yes\n"}) {
    const std::size_t at = s.out.find(flag);
    ASSERT_NE(at, std::string::npos) << flag << s.out;
    const std::size_t from = at + std::string(flag).size();
    const std::string description = s.out.substr(from, s.out.find('\n', from) - from);
    EXPECT_NE(description.find("check variety, the variety with the highest code"), std::string::npos)
        << flag << description;
  }
  const std::string page = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/frontend/help/methods.html");
  const std::size_t trial = page.find("<a name=\"trial\">");
  ASSERT_NE(trial, std::string::npos);
  const std::string section = page.substr(trial, page.find("<h2>", trial) - trial);
  EXPECT_NE(section.find("The check variety (CK) is the variety with the highest code."), std::string::npos)
      << section;
}

TEST(VerdaneRun, RunsTheDefaultChainAndSaysWhereResultsAndSummaryAre) {
  TempDir tools, data;
  testing::MakeStubBin(tools / "bin");
  WriteFile(data / "trial.txt", kData);
  Started s = RunTool({"agronomy", "--bin-dir", tools / "bin", "trial.txt"}, data.path());
  ASSERT_TRUE(s.result.ok()) << s.result.describe() << s.err;
  EXPECT_NE(s.out.find("Running gen_add_dom_mat"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Running fit_var_diallel_cell"), std::string::npos);
  EXPECT_NE(s.out.find("Running fit_cov_diallel_cell"), std::string::npos);
  EXPECT_NE(s.out.find("Result: " + (data / "trial.VAR")), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Summary: " + (data / "trial.VDN")), std::string::npos) << s.out;
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"trial.txt", "trial.VAR", "trial.COV", "trial.VDN"}));
}

TEST(VerdaneRun, AFailedChainEndsWithStatusOneAndTheProgramsOwnMessageLast) {
  TempDir tools, data;
  testing::MakeStubBin(tools / "bin");
  WriteFile(data / "trial.txt", kData);
  testing::ScopedEnv fail("VERDANE_STUB_FAIL", "fit_cov_diallel_cell");
  Started s = RunTool({"agronomy", "--bin-dir", tools / "bin", "trial.txt"}, data.path());
  EXPECT_EQ(s.result.exit_status, 1);
  const std::string last =
      "The program fit_cov_diallel_cell ended with exit status 1: Can't Open Matrix File. Quit Analysis!\n"
      "The analysis stopped there; the files beside the data file were left as they were.\n"
      "Its last messages:\nstub progress line\nCan't Open Matrix File. Quit Analysis!\n";
  ASSERT_GE(s.err.size(), last.size()) << s.err;
  EXPECT_EQ(s.err.substr(s.err.size() - last.size()), last) << s.err;
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"trial.txt"}));
}

TEST(VerdaneRun, AnInterruptCancelsTheRunningProgramAndStillCleansUp) {
  TempDir tools, data, temp;
  testing::MakeStubBin(tools / "bin");
  WriteFile(data / "trial.txt", kData);
  testing::ScopedEnv log("VERDANE_STUB_LOG", tools / "log");
  testing::ScopedEnv sleep("VERDANE_STUB_SLEEP", "fit_var_diallel_cell");
  testing::ScopedEnv tmpdir("TMPDIR", temp.path());  // where verdane-run makes its working directory
  ScriptedConsole console;
  std::thread user;
  ProcessControl control;
  control.on_start = [&](int pid) {
    user = std::thread([&, pid] {  // Ctrl-C once the variance program waits
      for (int i = 0; i < 6000 && ReadFile(tools / "log").find("sleeping") == std::string::npos; ++i) ::usleep(10000);
      ::kill(pid, SIGINT);
    });
  };
  ProcessResult result =
      run_program(VERDANE_RUN_BINARY, {"agronomy", "--bin-dir", tools / "bin", "trial.txt"}, data.path(), console, control);
  if (user.joinable()) user.join();
  EXPECT_EQ(result.exit_status, 1) << result.describe();
  EXPECT_NE(console.error().find("The run was cancelled while fit_var_diallel_cell ran"), std::string::npos)
      << console.error();
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"trial.txt"}));
  EXPECT_TRUE(ListDir(temp.path()).empty());  // the private working directory is gone
}

TEST(VerdaneRun, RefusedRunsEndWithStatusOneAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  TempDir tools;
  testing::MakeStubBin(tools / "bin", {"fit_cov_diallel_cell"});
  const std::vector<Case> cases = {
      {{"agronomy", "--bin-dir", tools / "bin", "trial.txt"}, "fit_cov_diallel_cell, which is not in"},
      {{"agronomy", "--bin-dir", tools / "bin", "--model", "ADM", "--no-cov", "missing.txt"}, "Can't open data file"},
      {{"agronomy", "--bin-dir", tools / "bin", "--no-cov", "my\ndata.txt"}, "The direction of the file is not accepted: "},
      {{"nosuchgroup", "trial.txt"}, "There is no method group nosuchgroup"},
      {{"agronomy", "--bin-dir", tools / "bin", "--no-cov"}, "No data file given"},
      {{}, "No method group given"},
  };
  for (const auto& c : cases) {
    TempDir data;
    WriteFile(data / "trial.txt", kData);
    WriteFile(data / "my\ndata.txt", kData);
    Started s = RunTool(c.args, data.path());
    EXPECT_EQ(s.result.exit_status, 1) << c.message;
    EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"trial.txt", "my\ndata.txt"})) << c.message;
  }
}

TEST(VerdaneRun, ADataFileInUtf16IsRefusedUpFrontNamingTheEncodingWhole) {
  TempDir tools, data;
  testing::MakeStubBin(tools / "bin");
  std::string wide = "\xFF\xFE";
  for (char c : kData) wide += std::string{c, '\0'};
  WriteFile(data / "wide.txt", wide);
  Started s = RunTool({"agronomy", "--bin-dir", tools / "bin", "wide.txt"}, data.path());
  EXPECT_EQ(s.result.exit_status, 1);
  EXPECT_NE(s.err.find("The data file " + (data / "wide.txt") +
                       " is not plain text: it looks like UTF-16 (little-endian) text. Save it as plain text (UTF-8)"),
            std::string::npos)
      << s.err;
  EXPECT_EQ(s.err.find('\0'), std::string::npos);
  EXPECT_EQ(s.out.find('\0'), std::string::npos);
  EXPECT_EQ(s.out.find("Running"), std::string::npos) << s.out;
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"wide.txt"}));
}

// A short file without a byte-order mark is told by its encoding before its header is read as columns.
TEST(VerdaneRun, AShortFileOfWideCharactersIsRefusedByItsEncodingInEveryGroup) {
  TempDir tools, data;
  testing::MakeStubBin(tools / "bin");
  WriteFile(data / "ab.txt", std::string("a\0b\0", 4));
  for (const std::string group : {"agronomy", "animal", "seed", "trial", "cluster", "qtl"}) {
    Started s = RunTool({group, "--bin-dir", tools / "bin", "ab.txt"}, data.path());
    EXPECT_EQ(s.result.exit_status, 1) << group;
    EXPECT_NE(s.err.find("is not plain text: it looks like UTF-16 (little-endian) text"), std::string::npos)
        << group << ": " << s.err;
    EXPECT_EQ(s.err.find('\0'), std::string::npos) << group;
  }
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"ab.txt"}));
}

TEST(VerdaneRun, AFileOfWhichNoLineIsARecordIsRefusedWithTheFirstLineAndWhy) {
  TempDir tools, data;
  testing::MakeStubBin(tools / "bin");
  WriteFile(data / "comma.txt", "Env Female Male Cross Blk Yield\r\n\r\n1 1 2 1 1 12,5\r\n1 2 1 1 1 13,0\r\n");
  Started s = RunTool({"agronomy", "--bin-dir", tools / "bin", "comma.txt"}, data.path());
  EXPECT_EQ(s.result.exit_status, 1);
  EXPECT_NE(s.err.find("No line of the data file " + (data / "comma.txt") + " is a record of the agronomy layout"),
            std::string::npos)
      << s.err;
  EXPECT_NE(s.err.find("line 3: field 6 (12,5) is not a number: write decimals with a point, not a comma."),
            std::string::npos)
      << s.err;
  EXPECT_EQ(s.out.find("Running"), std::string::npos) << s.out;
  EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"comma.txt"}));
}

}  // namespace
}  // namespace verdane::frontend
