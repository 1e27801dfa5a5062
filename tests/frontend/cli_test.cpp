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

// A data file that lacks its header line would have its first record taken for the column names.
TEST(VerdaneRun, AFileWithoutItsHeaderLineIsRefusedInEveryGroupBeforeAnythingRuns) {
  struct Case {
    std::string group;
    std::string records;
  };
  const std::vector<Case> cases = {
      {"agronomy", "1 1 2 1 1 12.5\n1 2 1 1 1 13\n"},
      {"animal", "1 1 2 1 1 1 12.5\n1 2 1 1 1 2 13\n"},
      {"seed", "1 1 2 1 1 12.5\n1 2 1 1 1 13\n"},
      {"trial", "1 1 1 1 1 62.98\n2 1 1 1 1 61.5\n"},
      {"qtl", "1 1 1 41.3 88.2 ;\n1 1 2 40.9 83.5 ;\n"},
      {"cluster", "1 1 1 1 50.68\n2 1 1 1 51.46\n"},
      {"germplasm", "1\t54.39\t113.30\t3.201\n2\t42.68\t97.94\t2.540\n"},
      {"linkage", "1 0 1 2 3\n2 0 2 1 3\n"},
      {"microarray", "1 1 1 1 1 1 8.5074\n1 1 1 1 1 2 9.0294\n"},
  };
  TempDir tools;
  testing::MakeStubBin(tools / "bin");
  for (const auto& c : cases)
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      TempDir data;
      WriteFile(data / "h.txt", mark + c.records);
      Started s = RunTool({c.group, "--bin-dir", tools / "bin", "h.txt"}, data.path());
      EXPECT_EQ(s.result.exit_status, 1) << c.group;
      EXPECT_NE(s.err.find("The first line holds numbers only: a data file starts with a header line of column "
                           "names (file "),
                std::string::npos)
          << c.group << ": " << s.err;
      EXPECT_NE(s.err.find("h.txt, line 1)."), std::string::npos) << c.group << ": " << s.err;
      EXPECT_EQ(s.out.find("Running"), std::string::npos) << c.group << ": " << s.out;
      EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"h.txt"})) << c.group;
    }
}

// What a refusal found in the file: no record after the header, the contrast file's encoding, the
// QTL columns out of order with the options not given.
TEST(VerdaneRun, ARefusalSaysWhatItFoundInTheFile) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string data;
    std::string contrasts;  // the bytes of c.txt
    std::vector<std::string> told;
  };
  std::string wide_contrast = "\xFF\xFE";
  for (char c : std::string("1,-1\n")) wide_contrast += std::string{c, '\0'};
  const std::vector<Case> cases = {
      {"header only, a contrast", {"trial", "--model", "Treat", "--contrast", "1,-1"},
       "Var Year Loca Trt Blk Yield\n", "", {"h.txt holds no record."}},
      {"header only, a contribution contrast", {"seed", "--model", "GoGe", "--condition", "contribution",
                                                 "--contribution-contrast", "1,-1"},
       "Env Female Male Cross Blk Yield Height\n", "", {"h.txt holds no record."}},
      {"header only, microarray", {"microarray"}, "Gene Array F1 F2 Dye Rep Value\n", "", {"h.txt holds no record."}},
      {"mark only, microarray", {"microarray"}, "\xEF\xBB\xBF", "", {"h.txt holds no record."}},
      {"a contrast file in UTF-16", {"trial", "--model", "Treat", "--contrast-file", "c.txt"},
       "Var Year Loca Trt Blk Yield\n1 1 1 1 1 2.5\n2 1 1 1 1 3.5\n", wide_contrast,
       {"--contrast-file: c.txt is not plain text: it looks like UTF-16 (little-endian) text. Save it as plain text"}},
      {"QTL columns out of order, no option", {"qtl"}, "Env Geno Blk Yield ;\n1 1 1 2.5 ;\n", "",
       {"The columns are out of order: column 3 (Blk) is named as the block, but it stands after the genotype in "
        "column 2 (Geno).",
        "--environment-effect and --block-effect were not given, so the header told the layout: environment in "
        "column 1 (Env), no block column, genotype in column 2 (Geno).",
        "put the block column before the genotype column"}},
      {"QTL columns out of order, both options", {"qtl", "--environment-effect", "yes", "--block-effect", "no"},
       "Env Geno Blk Yield ;\n1 1 1 2.5 ;\n", "",
       {"The columns are out of order: column 3 (Blk)",
        "As --environment-effect yes --block-effect no give it, the layout is environment in column 1 (Env)"}},
      {"QTL environment after the genotype", {"qtl", "--environment-effect", "no", "--block-effect", "no"},
       "Geno Yield Env ;\n1 2 1 ;\n", "",
       {"The columns are out of order: column 3 (Env) is named as the environment, but it stands after the genotype "
        "in column 1 (Geno)."}},
  };
  TempDir tools;
  testing::MakeStubBin(tools / "bin");
  for (const auto& c : cases) {
    TempDir data;
    WriteFile(data / "h.txt", c.data);
    std::set<std::string> files = {"h.txt"};
    if (!c.contrasts.empty()) {
      WriteFile(data / "c.txt", c.contrasts);
      files.insert("c.txt");
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--bin-dir", tools / "bin", "h.txt"});
    Started s = RunTool(args, data.path());
    EXPECT_EQ(s.result.exit_status, 1) << c.name;
    for (const auto& told : c.told) EXPECT_NE(s.err.find(told), std::string::npos) << c.name << ": " << s.err;
    EXPECT_EQ(s.err.find("as the options stand"), std::string::npos) << c.name << ": " << s.err;
    EXPECT_EQ(s.err.find('\0'), std::string::npos) << c.name;
    EXPECT_EQ(s.out.find("Running"), std::string::npos) << c.name << ": " << s.out;
    EXPECT_EQ(ListDir(data.path()), files) << c.name;
  }
}

}  // namespace
}  // namespace verdane::frontend
