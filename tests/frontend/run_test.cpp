// Running a plan: the private working directory, the stop at the first failed program, the
// refusals before anything is written, the clean-up and the summary, with stub programs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

#include "frontend/core/command_line.h"
#include "frontend/core/groups.h"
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

using testing::kAgronomyData;

// Runs the chains of the method groups with stub programs and checks what is left beside the
// user's data. The arguments go through ParseRunCommand into a RunCommand, whose group
// RunMethodCommand runs with a RunContext naming the stub folder and the console. The stubs write
// to one log, from which the tests read which programs ran, in what order and where. SetUp must
// set the log variable before a run starts, and further variables make a named stub fail, wait or
// ask. The microarray design check works on the group object directly and starts no program.
class ChainRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeStubBin(bin_dir());
    log_ = std::make_unique<testing::ScopedEnv>("VERDANE_STUB_LOG", log_path());
  }

  std::string bin_dir() const { return tools_ / "bin"; }
  // Leaves cancel, on_start and note unset; a test that needs them adds them to the returned
  // context and must keep what they refer to alive until the run is over.
  RunContext Context(ProcessConsole* console) const {
    RunContext context;
    context.program_dir = bin_dir();
    context.console = console;
    return context;
  }
  std::string log_path() const { return tools_ / "stub.log"; }
  std::vector<std::string> Log() const { return SplitLines(ReadFile(log_path())); }
  std::vector<std::string> ProgramsLogged() const {
    std::vector<std::string> names;
    // Only a program's start line holds "|cwd="; lines such as "answer=3" are passed over. The
    // name ends at the first space or bar, so "core|cwd=/x" and "core a b|cwd=/x" both give core.
    for (const auto& line : Log())
      if (line.find("|cwd=") != std::string::npos) names.push_back(line.substr(0, line.find_first_of(" |")));
    return names;
  }

  RunOutcome Run(std::vector<std::string> args, const std::string& data_name, ProcessConsole* console = nullptr) {
    return RunPath(std::move(args), data_ / data_name, console);
  }
  // The run as the runner and the window start it (RunMethodCommand) on the data file at path.
  RunOutcome RunPath(std::vector<std::string> args, const std::string& path, ProcessConsole* console = nullptr) {
    args.push_back(path);
    RunCommand command;
    std::string error = ParseRunCommand(args, command);
    // The fatal ASSERT macros need a function returning void, so a parse error is recorded with
    // EXPECT here.
    EXPECT_EQ(error, "");
    // Each run gets a newly made group, so no settings of an earlier run in the same test can leak
    // into it.
    auto group = command.group->make();
    RunContext context = Context(console ? console : &console_);
    // The note arrives as a view and is copied into a string, since the text behind it need not
    // outlive the call. Notes of several runs in one test add up.
    context.note = [this](std::string_view l) { notes_.emplace_back(l); };
    return RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  }

  TempDir data_;
  TempDir tools_;
  ScriptedConsole console_;
  std::vector<std::string> notes_;
  // Declared last and so destroyed first: the variable is given up before tools_, where the log
  // lies, is removed.
  std::unique_ptr<testing::ScopedEnv> log_;
};

TEST_F(ChainRun, TheDefaultAgronomyChainLeavesOnlyResultsAndTheSummaryBesideTheData) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  RunOutcome outcome = Run({"agronomy"}, "trial.txt");
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  // The order counts as well as the names: the matrix program comes first, then the variance and
  // the covariance program.
  EXPECT_EQ(ProgramsLogged(), (std::vector<std::string>{"gen_add_dom_mat", "fit_var_diallel_cell", "fit_cov_diallel_cell"}));
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt", "trial.cgb", "trial.VAR", "trial.COV", "trial.VDN"}));
  EXPECT_EQ(ReadFile(data_ / "trial.txt"), kAgronomyData);
  // Compared letter for letter, odd spelling included, so a change to the wording of these
  // messages must be made here too.
  EXPECT_EQ(ReadFile(data_ / "trial.cgb"), "1 2 1 1 1 . 79\nline 4: field 6 (.) is a missing value.\n"
                                          "Thers is 1 observation containing missing data has been deleted\n");
  // Results are listed in the order of the chain, the variance report before the covariance
  // report, and the summary prints them in the same order. The summary itself and the set-aside
  // lines have paths of their own and are not among them.
  EXPECT_EQ(outcome.result_files, (std::vector<std::string>{data_ / "trial.VAR", data_ / "trial.COV"}));
  EXPECT_EQ(outcome.summary_path, data_ / "trial.VDN");
  EXPECT_EQ(outcome.rejected_path, data_ / "trial.cgb");
  auto summary = SplitLines(ReadFile(data_ / "trial.VDN"));
  // Guards the indexing below, which reaches up to summary[9]; a shorter summary ends the test
  // here instead of reading past the vector.
  ASSERT_GE(summary.size(), 10u);
  EXPECT_EQ(summary[0], "Source file : ");
  EXPECT_EQ(summary[1], "\t" + (data_ / "trial.txt") + ".");
  // The counts must agree with each other: 3 accepted and 1 abandoned make the total of 4, and the
  // abandoned line is the one found in trial.cgb.
  EXPECT_EQ(summary[2], "Total 4 line(s) in source file.");
  EXPECT_EQ(summary[3], "3 line(s) accepted.");
  EXPECT_EQ(summary[4], "1 line(s) abandoned.");
  EXPECT_EQ(summary[8], "\t" + (data_ / "trial.VAR") + ".");
  EXPECT_EQ(summary[9], "\t" + (data_ / "trial.COV") + ".");
  EXPECT_EQ(notes_.size(), 3u);
}

TEST_F(ChainRun, EveryProgramOfAChainWorksInTheSamePrivateDirectoryWhichIsRemovedAfterwards) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  // Planted in the data folder to catch a chain that works there, or a clean-up that removes files
  // by name: it has to survive with its content unchanged.
  WriteFile(data_ / "MATRIX.VAR", "a hand-over file of some earlier run\n");
  ASSERT_TRUE(Run({"agronomy", "--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"}, "trial.txt").ok);
  std::set<std::string> dirs;
  for (const auto& line : Log()) {
    auto at = line.find("|cwd=");
    ASSERT_NE(at, std::string::npos);
    // "|cwd=" is 5 characters, and the folder runs to the next bar: "x|cwd=/tmp/a|model1.txt=yes"
    // gives /tmp/a.
    std::string rest = line.substr(at + 5);
    dirs.insert(rest.substr(0, rest.find('|')));
    EXPECT_NE(line.find("|model1.txt=yes"), std::string::npos) << line;
  }
  // A set drops duplicates, so one entry means that every logged program worked in the same
  // folder. The ASSERT also protects the use of dirs.begin() below.
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(*dirs.begin(), data_.path());
  EXPECT_FALSE(fs::exists(*dirs.begin()));
  // Files in the data directory that this run did not make are left alone.
  EXPECT_EQ(ReadFile(data_ / "MATRIX.VAR"), "a hand-over file of some earlier run\n");
  // Compared with the default chain, the options of this run add trial.PRE; the complete list also
  // shows that no other working file came back from the private folder.
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt", "trial.cgb", "trial.VAR", "trial.PRE",
                                                          "trial.COV", "trial.VDN", "MATRIX.VAR"}));
}

// The files a good run left beside the data, byte for byte.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  // Keyed by name with the content as value, so comparing two of these maps notices an added, a
  // missing and a changed file alike.
  std::map<std::string, std::string> files;
  for (const auto& name : ListDir(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

TEST_F(ChainRun, AFailedOrCancelledRunLeavesTheFilesOfTheLastGoodRunAsTheyWere) {
  struct Case {
    std::vector<std::string> args;
    const char* env;      // what the stub is told
    const char* program;  // the stub that fails or waits
    std::string failure;  // how the outcome begins
  };
  // The faults come at different depths: at the variance program, at the covariance program when a
  // new variance report already exists, while a program waits, and at the first program of another
  // group. In each case the folder must look the same afterwards.
  const std::vector<Case> cases = {
      {{"agronomy"}, "VERDANE_STUB_FAIL", "fit_var_diallel_cell",
       "The program fit_var_diallel_cell ended with exit status 1: Can't Open Matrix File. Quit Analysis!\n"},
      {{"agronomy"}, "VERDANE_STUB_FAIL", "fit_cov_diallel_cell",  // after the variance report was made
       "The program fit_cov_diallel_cell ended with exit status 1: Can't Open Matrix File. Quit Analysis!\n"},
      {{"agronomy"}, "VERDANE_STUB_SLEEP", "fit_var_diallel_cell",
       "The run was cancelled while fit_var_diallel_cell ran; the analysis stopped there"},
      // The same data run as the wrong group: a program of that group fails on it.
      {{"trial", "--model", "Treat"}, "VERDANE_STUB_FAIL", "gen_trial_factorial",
       "The program gen_trial_factorial ended with exit status 1: Can't Open Matrix File. Quit Analysis!\n"},
  };
  WriteFile(data_ / "trial.txt", kAgronomyData);
  // This good run is the baseline. It comes before any fault is set, so all its programs succeed
  // and leave real results that a later run could damage.
  ASSERT_TRUE(Run({"agronomy"}, "trial.txt").ok);
  const auto good = FilesIn(data_.path());
  ASSERT_EQ(good.size(), 5u);  // data, results, summary and set-aside lines
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Lives for one round only, so the fault of one case is gone before the next case starts its
    // programs.
    testing::ScopedEnv told(c.env, c.program);
    std::atomic<bool> cancel{false};
    std::thread window;
    RunContext context = Context(&console_);
    context.cancel = &cancel;
    context.on_start = [&](int) {  // the window's "Cancel" once the waiting program sleeps
      // on_start comes for each program of the chain, and the first one already starts the thread.
      // Without the joinable check the next program would assign to a running std::thread, which
      // terminates the process. Starting early does no harm, as the thread waits for "sleeping" in
      // the log, which only the waiting stub writes.
      if (std::string(c.env) == "VERDANE_STUB_SLEEP" && !window.joinable())
        window = std::thread([&] {
          // Gives up after 6000 rounds of 10 ms, about a minute, and cancels anyway, so the run
          // cannot wait for good.
          for (int i = 0; i < 6000 && ReadFile(log_path()).find("sleeping") == std::string::npos; ++i) ::usleep(10000);
          cancel = true;
        });
    };
    RunCommand command;
    std::vector<std::string> args = c.args;
    args.push_back(data_ / "trial.txt");
    ASSERT_EQ(ParseRunCommand(args, command), "");
    auto group = command.group->make();
    // Called directly rather than through Run, which builds its own context and offers no way to
    // pass the cancel flag and on_start.
    RunOutcome outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
    // The thread writes to cancel, which belongs to this round, so it must have ended before the
    // round does. In the cases that fail no thread was started and there is nothing to join.
    if (window.joinable()) window.join();
    EXPECT_FALSE(outcome.ok);
    // rfind with position 0 tests only the beginning; the message goes on with what became of the
    // files and, for a failed program, its last messages.
    EXPECT_EQ(outcome.failure.rfind(c.failure, 0), 0u) << outcome.failure;
    EXPECT_NE(outcome.failure.find("the files beside the data file were left as they were"), std::string::npos);
    EXPECT_TRUE(outcome.result_files.empty());
    EXPECT_EQ(outcome.summary_path, "");
    EXPECT_EQ(outcome.rejected_path, "");
    // For the second case this also shows that the new variance report did not replace the old
    // one: results reach the data folder only when the whole chain has succeeded.
    EXPECT_EQ(FilesIn(data_.path()), good);
  }
}

TEST_F(ChainRun, AFailedProgramStopsTheChainAndItsOwnLastMessagesAreTold) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  testing::ScopedEnv fail("VERDANE_STUB_FAIL", "fit_var_diallel_cell");
  RunOutcome outcome = Run({"agronomy"}, "trial.txt");
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.cancelled);
  // fit_cov_diallel_cell is missing from the log, so nothing after the failed program was started.
  EXPECT_EQ(ProgramsLogged(), (std::vector<std::string>{"gen_add_dom_mat", "fit_var_diallel_cell"}));
  // The program's last error line appears twice: at the end of the first line as the reason, and
  // again in its place among the last messages.
  EXPECT_EQ(SplitLines(outcome.failure),
            (std::vector<std::string>{
                "The program fit_var_diallel_cell ended with exit status 1: Can't Open Matrix File. Quit Analysis!",
                "The analysis stopped there; the files beside the data file were left as they were.",
                "Its last messages:", "stub progress line", "Can't Open Matrix File. Quit Analysis!"}));
  // Even trial.cgb, which a good run on the same data leaves, is absent: set-aside lines are
  // published with the results or not at all.
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt"}));
}

TEST_F(ChainRun, AResultLeftByAnEarlierRunIsNotListedAsAResultOfThisOne) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  WriteFile(data_ / "trial.COV", "covariances of last week\n");
  // Set back a week so that the file is plainly older than this run; its name alone, which is that
  // of a possible result, must not put it on the list.
  fs::last_write_time(data_ / "trial.COV", fs::file_time_type::clock::now() - std::chrono::hours(24 * 7));
  RunOutcome outcome = Run({"agronomy", "--no-cov"}, "trial.txt");
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_EQ(outcome.result_files, (std::vector<std::string>{data_ / "trial.VAR"}));
  std::string summary = ReadFile(data_ / "trial.VDN");
  // The blank lines right after the one entry are part of the search, so a second result in the
  // list would make it fail.
  EXPECT_NE(summary.find("Result file(s) : \n\t" + (data_ / "trial.VAR") + ".\n\n\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("trial.COV"), std::string::npos) << summary;
  EXPECT_EQ(ReadFile(data_ / "trial.COV"), "covariances of last week\n");  // and the user keeps it
}

TEST_F(ChainRun, ACancelledRunStopsItsProgramAndCleansUp) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  testing::ScopedEnv sleep("VERDANE_STUB_SLEEP", "fit_var_diallel_cell");
  std::atomic<bool> cancel{false};
  std::vector<int> pids;
  std::thread window;
  RunContext context = Context(&console_);
  context.cancel = &cancel;
  context.on_start = [&](int pid) {
    pids.push_back(pid);
    // The second start is that of the variance program, which is the one told to sleep. Waiting
    // for exactly the second call also means that the thread is assigned once.
    if (pids.size() == 2)  // the variance program: the window's "Cancel" once it waits
      window = std::thread([&] {
        for (int i = 0; i < 6000 && ReadFile(log_path()).find("sleeping") == std::string::npos; ++i) ::usleep(10000);
        cancel = true;
      });
  };
  RunCommand command;
  ASSERT_EQ(ParseRunCommand({"agronomy", data_ / "trial.txt"}, command), "");
  auto group = command.group->make();
  RunOutcome outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  if (window.joinable()) window.join();
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.failure,
            "The run was cancelled while fit_var_diallel_cell ran; the analysis stopped there and the files beside "
            "the data file were left as they were.");
  // Two starts and no third: cancelling ends the running program and keeps the covariance program
  // from being started.
  EXPECT_EQ(pids.size(), 2u);
  EXPECT_EQ(ProgramsLogged(), (std::vector<std::string>{"gen_add_dom_mat", "fit_var_diallel_cell"}));
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt"}));
}

TEST_F(ChainRun, AMissingProgramIsRefusedBeforeAnythingIsWritten) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  // Takes away the last program of the chain. A run that looked for each program only when its
  // turn came would already have run two before noticing.
  fs::remove(bin_dir() + "/fit_cov_diallel_cell");
  try {
    Run({"agronomy"}, "trial.txt");
    FAIL() << "the run was not refused";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("fit_cov_diallel_cell"), std::string::npos) << e.what();
  }
  // The log file is made by the stubs, so when none has run it does not exist and reads as empty.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt"}));
}

TEST_F(ChainRun, ProgramsTheSuiteDoesNotDeliverAreRefusedByName) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  struct Case {
    std::vector<std::string> args;
    std::string program;
  };
  // Each entry pairs options that the command line accepts with the program they would need. The
  // refusal therefore comes from the run and not from the parser.
  for (const auto& c : std::vector<Case>{{{"animal", "--model", "SEXM"}, "gen_sexlinked_mat"},
                                         {{"seed", "--model", "ADM3n"}, "gen_seed_triploid"},
                                         {{"trial", "--model", "Test"}, "gen_trial_plain"},
                                         {{"trial", "--model", "TestR"}, "gen_trial_plain_rand"},
                                         {{"cluster", "--intermediate"}, "gen_popclass_out"}}) {
    try {
      Run(c.args, "trial.txt");
      // ADD_FAILURE records the failure and goes on, so the remaining cases are still tried; FAIL
      // would leave the test at the first one.
      ADD_FAILURE() << c.program << " was started";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find(c.program + ", which is not part of this suite"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"trial.txt"}));
}

TEST_F(ChainRun, ADataFileNamedLikeAFileOfTheRunIsRefused) {
  // The names cover the run's working files as well as its results: a data file called trial.bak
  // would collide with the run just as one called trial.VAR would.
  for (std::string name : {"trial.bak", "trial.DAT", "trial.MAT", "trial.VAR", "trial.COV", "trial.VDN", "trial.cgb",
                           "trial.COS"}) {
    TempDir dir;
    WriteFile(dir / name, kAgronomyData);
    // Conditional analysis is switched on because it makes trial.COS, which puts that name among
    // the files of the run too.
    std::vector<std::string> args = {"agronomy", "--condition", "yes", dir / name};
    RunCommand command;
    ASSERT_EQ(ParseRunCommand(args, command), "");
    auto group = command.group->make();
    RunContext context = Context(&console_);
    EXPECT_THROW(RunMethodCommand(*group, command.model_index, command.records, command.data_file, context), RunError)
        << name;
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{name})) << name;
    // The refusal has to come before the first write, since the data file itself is what would be
    // overwritten.
    EXPECT_EQ(ReadFile(dir / name), kAgronomyData) << name;
  }
  EXPECT_TRUE(Log().empty());
}

// On Linux a name that differs in letter case names another file: data so named run, and stay.
TEST_F(ChainRun, ADataFileNamedLikeAFileOfTheRunButForLetterCaseRuns) {
  for (std::string name : {"trial.BAK", "trial.dat", "trial.mat", "trial.var", "Trial.Var", "trial.cov", "trial.vdn",
                           "trial.CGB", "trial.cos"}) {
    TempDir dir;
    WriteFile(dir / name, kAgronomyData);
    const RunOutcome outcome = RunPath({"agronomy", "--condition", "yes"}, dir / name);
    EXPECT_TRUE(outcome.ok) << name << ": " << outcome.failure;
    // The stem is cut at the first dot and keeps its own letter case: Trial.Var gives Trial, and
    // the run then leaves Trial.VAR beside it.
    const std::string stem = name.substr(0, name.find('.'));
    // Six names: the data file and five files of the run. With trial.var as data, trial.var and
    // trial.VAR stand side by side as two files, which needs a file system that tells letter case
    // apart.
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{name, stem + ".cgb", stem + ".VAR", stem + ".COV",
                                                          stem + ".COS", stem + ".VDN"}))
        << name;
    EXPECT_EQ(ReadFile(dir / name), kAgronomyData) << name;
  }
}

// The header names the columns of the layout: one named in another design column's place, or too
// few columns, is refused before anything runs, by the runner and the window alike (both start
// their runs through RunMethodCommand).
TEST_F(ChainRun, AHeaderWithADesignColumnMissingOrOutOfPlaceIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string data;
    std::string refused;  // a part of the message
  };
  // Two kinds of fault are mixed here. In the first entry the treatment column is left out, so Blk
  // stands in column 4 where the layout has it in column 5. The entries with a lone Entry or Geno
  // have their design column in place but no trait column after it.
  const std::vector<Case> cases = {
      {{"trial", "--model", "Treat"}, "Var Year Loca Blk Yield Height\n1 1 1 1 62 105\n2 1 1 1 60 103\n",
       "column 4 is named Blk, the block column, which the Treat layout has in column 5"},
      {{"trial", "--model", "TreatR"}, "Var Year Loca Blk Yield Height\n1 1 1 1 62 105\n2 1 1 1 60 103\n",
       "column 4 is named Blk, the block column, which the TreatR layout has in column 5"},
      {{"cluster"}, "Var Loca Year Blk Yield\n1 1 1 1 5\n", "column 2 is named Loca, the location column"},
      {{"agronomy"}, "Env Female Male Block Yield Height\n1 1 2 1 12 80\n", "column 4 is named Block"},
      {{"animal"}, "Env Sire Dam Generation Block Sex Wt\n1 1 2 1 1 1 30\n", "column 2 is named Sire"},
      {{"seed"}, "Year Female Male Block Oil\n1 1 2 1 3\n", "column 4 is named Block"},
      {{"germplasm"}, "Height Entry\n150 1\n", "column 2 is named Entry"},
      {{"germplasm"}, "Entry\n1\n", "it names 1 column (Entry), but the germplasm layout has 1 design column"},
      // (A QTL column out of order is refused sooner, as the options are read: verdane-run's tests.)
      {{"qtl", "--environment-effect", "no", "--block-effect", "no"}, "Geno ;\n1 ;\n",
       "it names 1 column (Geno), but the qtl layout has 1 design column and then at least one trait column"},
      {{"linkage"}, "Sex Id m1 m2\n0 1 A B\n", "column 1 is named Sex"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "data.txt", c.data);
    // The log is shared by the whole test, so it is removed for each case; a line from one case
    // would otherwise spoil the check of the next.
    fs::remove(log_path());
    try {
      RunPath(c.args, dir / "data.txt");
      ADD_FAILURE() << c.data << " was run";
    } catch (const RunError& e) {
      const std::string message = e.what();
      // The message must begin with the file and the line, so that the user knows where to look
      // before reading what is wrong.
      EXPECT_EQ(message.rfind("Data file " + (dir / "data.txt") + ", line 1 (the header): ", 0), 0u) << message;
      EXPECT_NE(message.find(c.refused), std::string::npos) << message;
      // args[0] is the group, so the pointer to the help names the command whose layout was
      // broken.
      EXPECT_NE(message.find("see verdane-run " + c.args[0] + " --help."), std::string::npos) << message;
    }
    EXPECT_TRUE(Log().empty()) << c.args[0];
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"data.txt"})) << c.args[0];
  }
}

TEST_F(ChainRun, ADataFileWithoutExtensionInADottedDirectoryKeepsItsName) {
  // The folder's name has a dot and the file's has none. Cutting the whole path at its last dot
  // would turn x.y/trial into x and put the results one folder up, as x.VAR.
  fs::create_directories(data_ / "x.y");
  WriteFile(data_ / "x.y/trial", kAgronomyData);
  ASSERT_TRUE(Run({"agronomy"}, "x.y/trial").ok);
  EXPECT_EQ(ListDir(data_ / "x.y"), (std::set<std::string>{"trial", "trial.cgb", "trial.VAR", "trial.COV", "trial.VDN"}));
  // Looks at the outer folder as well, where results with a wrongly cut name would turn up.
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"x.y"}));
}

TEST_F(ChainRun, AProgramThatAsksReadsTheAnswerFromTheConsole) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  testing::ScopedEnv prompt("VERDANE_STUB_PROMPT", "gen_add_dom_mat");
  // The scripted console stands in for the user's keyboard; the stub's question must come out on
  // it and the 3 must go in through it.
  ScriptedConsole answers("3\n");
  ASSERT_TRUE(Run({"agronomy"}, "trial.txt", &answers).ok);
  EXPECT_NE(answers.output().find("Input Number for Env."), std::string::npos);
  auto log = Log();
  // The stub logs the answer it read, which shows that the input reached the program itself and
  // not only the runner.
  EXPECT_NE(std::find(log.begin(), log.end(), "answer=3"), log.end());
}

TEST_F(ChainRun, EndOfInputAtAPromptFailsTheProgramAndTheChain) {
  WriteFile(data_ / "trial.txt", kAgronomyData);
  testing::ScopedEnv prompt("VERDANE_STUB_PROMPT", "gen_add_dom_mat");
  // An empty script is at its end from the start, so the prompting program gets end of input at
  // once instead of waiting for an answer.
  ScriptedConsole no_answers("");
  RunOutcome outcome = Run({"agronomy"}, "trial.txt", &no_answers);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.failure.find("End of input"), std::string::npos) << outcome.failure;
  // End of input counts as a failure like any other, so the chain stops with the program that
  // asked.
  EXPECT_EQ(ProgramsLogged(), (std::vector<std::string>{"gen_add_dom_mat"}));
}

TEST_F(ChainRun, ADataFileThatCannotBeOpenedStopsTheRun) {
  // A missing data file is thrown as RunError, not returned as a failed outcome, and no result or
  // summary may be made for it.
  EXPECT_THROW(Run({"agronomy"}, "missing.txt"), RunError);
  EXPECT_TRUE(ListDir(data_.path()).empty());
}

// One group's run: programs holds the expected chain in starting order, and left is the complete
// folder, so a stray file fails the case as surely as a missing one.
struct GroupCase {
  std::vector<std::string> args;
  std::string data;
  std::vector<std::string> programs;
  std::set<std::string> left;  // the files beside the data file afterwards, data file included
};

TEST_F(ChainRun, EachGroupRunsItsChainAndCleansUp) {
  const std::string seed = "Env Female Male Cross Blk Oil\n1 1 2 1 1 3.5\n1 2 1 1 1 3.7\n";
  const std::string trial = "Var Year Loc Trt Blk Yield\n1 1 1 1 1 5.5\n2 1 1 1 1 6.5\n";
  const std::string qtl = "Geno Yield Height ;\n1 2.5 30 ;\n2 3.5 31 ;\n";  // conditional data need two traits
  const std::string cluster = "Var Year Loc Blk Yield\n1 1 1 1 5.5\n2 1 1 1 6\n";
  const std::string germplasm = "Entry Height Weight\n1 150 -2.5\n2 140 3\n";
  // The header check objects to a known column in the wrong place, as with Sex in the header test,
  // not to words it does not know, so this header passes.
  const std::string markers = "any marker layout\nA B - H\n";
  // The two seed cases share data and model and differ only in options: the block jackknife adds
  // fit_het_seed_raw and data.PRE, while the contribution analysis runs other programs after the
  // matrix program and leaves data.COF and dataC.VAR. The linkage run is the one that leaves no
  // data.VDN.
  const std::vector<GroupCase> cases = {
      {{"animal"}, "Env F M C Blk Sex Wt\n1 1 2 1 1 1 30\n",
       {"gen_sexlinked", "fit_var_diallel_cell", "fit_cov_diallel_cell"},
       {"data.txt", "data.VAR", "data.COV", "data.VDN"}},
      {{"seed", "--model", "GoCGm2n", "--block-effect", "yes", "--jackknife-kind", "block"}, seed,
       {"gen_seed_diploid_cyt_mat", "fit_var_seed_raw", "fit_het_seed_raw", "fit_cov_seed_raw"},
       {"data.txt", "data.VAR", "data.PRE", "data.COV", "data.VDN"}},
      {{"seed", "--model", "GoCGm2n", "--condition", "contribution"}, seed,
       {"gen_seed_diploid_cyt_mat", "cdn_seed_final", "contrib_seed"},
       {"data.txt", "data.COF", "dataC.VAR", "data.VDN"}},
      {{"trial", "--model", "Treat"}, trial, {"gen_trial_factorial", "trial_single", "trial_weighted"},
       {"data.txt", "data.VAR", "data.COV", "data.VDN"}},
      {{"trial", "--model", "TreatR"}, trial, {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"},
       {"data.txt", "data.VFR", "data.CFR", "data.VDN"}},
      {{"qtl"}, qtl, {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"},
       {"data.txt", "data.QTL", "data.Pre", "data.COS", "data.COF", "data.VDN"}},
      {{"cluster"}, cluster, {"gen_popclass", "popclass_fit"}, {"data.txt", "data.CLU", "data.VDN"}},
      {{"germplasm"}, germplasm, {"core"}, {"data.txt", "data.cor", "data.cid", "data.VDN"}},
      {{"linkage"}, markers, {"Tessary"}, {"data.txt", "data.map", "data.new"}},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    TempDir dir;
    WriteFile(dir / "data.txt", c.data);
    // ProgramsLogged reads the whole log, so the programs of the previous group must be gone
    // before this one is compared.
    fs::remove(log_path());
    std::vector<std::string> full = c.args;
    full.push_back(dir / "data.txt");
    RunCommand command;
    ASSERT_EQ(ParseRunCommand(full, command), "") << args;
    auto group = command.group->make();
    RunContext context = Context(&console_);
    RunOutcome outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
    EXPECT_TRUE(outcome.ok) << args << outcome.failure;
    // Compares the full sequence, so an extra program, a missing one or a changed order fails,
    // even if the files left are right.
    EXPECT_EQ(ProgramsLogged(), c.programs) << args;
    EXPECT_EQ(ListDir(dir.path()), c.left) << args;
    EXPECT_EQ(ReadFile(dir / "data.txt"), c.data) << args;
  }
}

// Microarray data: gene, array, first factor, second factor, dye, replication, expression.
std::string MicroarrayData(int replications, std::vector<std::string> dyes, std::vector<std::string> first,
                           std::vector<std::string> second) {
  // With its line end this header is 31 characters long. The case of dyes that are not swapped
  // joins two tables and drops the second header with substr(31), so a change here must be
  // followed there.
  std::string text = "Gene Array F1 F2 Dye Rep Value\n";
  // One line for each combination: 3 replications, 2 dyes, 2 first levels and 1 second level give
  // 12 lines. The array is named after replication and dye, such as A1Cy3, so 4 replications with
  // 2 dyes make the eight arrays of the cases below. Fields are parted by one space, two spaces or
  // a tab, so the reader must take any of them.
  for (int r = 1; r <= replications; ++r)
    for (const auto& d : dyes)
      for (const auto& a : first)
        for (const auto& b : second)
          text += "g1 A" + std::to_string(r) + d + "  " + a + "\t" + b + " " + d + " r" + std::to_string(r) + " 1.5\n";
  return text;
}

struct DesignCase {
  std::string name;
  std::string data;
  std::vector<std::string> flags;
  std::string messages;  // "" when the check passes
};

TEST(MicroarrayDesignCheck, TheDataMustShowTheDesignTheOptionsDescribe) {
  const std::string help = "Please check the source file with certain topics in the help file.\n";
  // The jackknife cases stand on both sides of the limit: 6 replications by 3 and 8 arrays by 3
  // each give two full groups and are refused, while 8 arrays by 2 give four and pass. In the
  // unswapped case Cy3 occurs only with levels a and b, and Cy5 only with c.
  const std::vector<DesignCase> cases = {
      {"three replications, two dyes swapped", MicroarrayData(3, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}), {}, ""},
      // Without --jackknife-kind the data decide: over the arrays here (more of them than replications).
      {"two replications", MicroarrayData(2, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}), {}, ""},
      {"two replications, jackknife over replications", MicroarrayData(2, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}),
       {"--jackknife-kind", "replication"},
       "The number of replication is smaller than 3. It is not allowed to run Jackknife in replication type.\n"
       "Jackknife over arrays instead: --jackknife-kind array.\n" + help},
      {"six replications, jackknife number 3", MicroarrayData(6, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}),
       {"--jackknife-kind", "replication", "--jackknife-number", "3"}, "The Jackknife number is too great.\n" + help},
      {"eight arrays, jackknife over arrays, number 2", MicroarrayData(4, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}),
       {"--jackknife-kind", "array", "--jackknife-number", "2"}, ""},
      {"eight arrays, jackknife over arrays, number 3", MicroarrayData(4, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}),
       {"--jackknife-kind", "array", "--jackknife-number", "3"}, "The Jackknife number is too great.\n" + help},
      // One dye runs with the default options: the program leaves out the dye and an array effect
      // it cannot tell from the residual.
      {"one dye", MicroarrayData(3, {"Cy3"}, {"a", "b"}, {"x"}), {}, ""},
      {"two dyes, not swapped", MicroarrayData(3, {"Cy3"}, {"a", "b"}, {"x"}) + MicroarrayData(3, {"Cy5"}, {"c"}, {"x"}).substr(31),
       {}, "It is not a dye-swapped design.\n" + help},
      {"two factors asked, one present", MicroarrayData(3, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}), {"--factors", "2"},
       "There is only one experiment effect in the source file.\n" + help},
      {"one factor asked, two present", MicroarrayData(3, {"Cy3", "Cy5"}, {"a", "b"}, {"x", "y"}), {},
       "There are two experiment effects in the source file.\n" + help},
      {"header alone", "Gene Array F1 F2 Dye Rep Value\n", {}, "Data file DIR/genes.txt holds no record."},
      {"a mark alone", "\xEF\xBB\xBF", {}, "Data file DIR/genes.txt holds no record."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "genes.txt", c.data);
    std::vector<std::string> args = {"microarray"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(dir / "genes.txt");
    RunCommand command;
    ASSERT_EQ(ParseRunCommand(args, command), "") << c.name;
    CMicroarrayMethod group;
    // The group is filled by hand: the selection and coefficients of the parsed command, then the
    // data file, which is set and split before CheckDataFile judges it. No program runs, so
    // neither stubs nor the ChainRun fixture are needed.
    group.TakeSelection(command.records.GetSelection());
    group.TakeCoefficients(command.records.GetCoefficients());
    group.SetDataFile(dir / "genes.txt");
    group.SplitDataFile(dir / "genes.txt");
    std::string told = c.messages;
    // The folder is not known when the table is written, so DIR stands in for it. "Data file " is
    // 10 characters, so the 3 letters from position 10 are replaced by the real path.
    if (told.rfind("Data file DIR", 0) == 0) told.replace(10, 3, dir.path());
    EXPECT_EQ(group.CheckDataFile(), told) << c.name;
  }
}

TEST_F(ChainRun, AMicroarrayRunReadsTheChosenFileAndLeavesItsTemporaryFilesBehindInTheWorkingDirectory) {
  WriteFile(data_ / "genes.txt", MicroarrayData(3, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}));
  // A file of the user's with the .tmp extension: a clean-up that removed temporary files from the
  // data folder by pattern would take it along.
  WriteFile(data_ / "mine.tmp", "the user's own file\n");
  RunOutcome outcome = Run({"microarray"}, "genes.txt");
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_EQ(ListDir(data_.path()),
            (std::set<std::string>{"genes.txt", "genes.mout", "genes.eft", "genes.VDN", "mine.tmp"}));
  // The second line of the summary must name the file the user chose, not a file made from it for
  // the programs.
  EXPECT_EQ(SplitLines(ReadFile(data_ / "genes.VDN"))[1], "\t" + (data_ / "genes.txt") + ".");
}

TEST_F(ChainRun, AMicroarrayDesignThatDoesNotFitIsRefusedBeforeAnythingRuns) {
  // Two replications with a jackknife over replications is a combination the design check above
  // reports; here the whole run must turn that report into a RunError before the first program
  // starts.
  WriteFile(data_ / "genes.txt", MicroarrayData(2, {"Cy3", "Cy5"}, {"a", "b"}, {"x"}));
  EXPECT_THROW(Run({"microarray", "--jackknife-kind", "replication"}, "genes.txt"), RunError);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"genes.txt"}));
}

}  // namespace
}  // namespace verdane::frontend
