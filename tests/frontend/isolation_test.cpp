// A run touches nothing beside the data file but its own results: the accepted-lines copy, the
// design and trait files and every partial output stay in the chain's private directory; messages
// about the copy name the user's file and its own lines; refusals that depend on the options.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include <sys/stat.h>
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

// Lines 2, 4 and 6 are set aside (a missing value, a short line, a blank line).
const std::string kData =
    "Env Female Male Cross Blk Yield\n"  // 1
    "1 1 1 0 1 .\n"                      // 2 rejected
    "1 1 2 1 1 13.0\n"                   // 3 -> copy line 2
    "1 2\n"                              // 4 rejected
    "1 2 1 1 1 12\n"                     // 5 -> copy line 3
    "\n"                                 // 6 dropped
    "1 2 2 0 1 11.0\n";                  // 7 -> copy line 4

// The data file and the stub programs live in two separate directories, so a listing of data_
// shows just what a run put beside the data; the stubs and their log stay under tools_.
class Isolation : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeStubBin(bin_dir());
    // Held by pointer because the log path needs tools_ and the variable is set here rather than
    // at construction. As log_ is declared last, it is destroyed first, and the variable is unset
    // before tools_ removes the directory it points into.
    log_ = std::make_unique<testing::ScopedEnv>("VERDANE_STUB_LOG", tools_ / "stub.log");
  }
  std::string bin_dir() const { return tools_ / "bin"; }

  // Parses the arguments as the command line would, then runs the chosen method group in this
  // process with the stub directory as program directory. A refusal thrown by RunMethodCommand
  // passes through to the test, which some tests below rely on.
  RunOutcome Run(std::vector<std::string> args, const std::string& data_path, const std::atomic<bool>* cancel = nullptr,
                 std::function<void(int)> on_start = {}) {
    // The data file goes last, so callers pass the command and its options and must not name the
    // file themselves.
    args.push_back(data_path);
    RunCommand command;
    std::string error = ParseRunCommand(args, command);
    EXPECT_EQ(error, "");
    auto group = command.group->make();
    RunContext context;
    context.program_dir = bin_dir();
    // A test that inspects the console text of one run sets console_override_; otherwise the runs
    // of a test share console_, whose text may come from several of them.
    context.console = console_override_ ? console_override_ : &console_;
    context.cancel = cancel;
    context.on_start = std::move(on_start);
    return RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  }
  // The log gathers the lines of successive runs until a test removes the file, so front() belongs
  // to the oldest run still logged. A line opens with the program and its arguments, up to the
  // first bar.
  std::vector<std::string> Logged() const { return SplitLines(ReadFile(tools_ / "stub.log")); }

  TempDir data_;
  TempDir tools_;
  ScriptedConsole console_;
  // Not owned. A test that points it at a local console must set it back to nullptr before that
  // console goes out of scope.
  ProcessConsole* console_override_ = nullptr;
  std::unique_ptr<testing::ScopedEnv> log_;
};

// Identifies a file by more than its text: the inode changes when another file is renamed over it,
// and the modification time when it is rewritten, so writing back the same bytes still shows as a
// difference.
struct Stamp {
  std::string text;
  ino_t inode;
  long long mtime_ns;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  // The keyword struct is needed because the function stat hides the type of the same name. The
  // braces zero the fields, so they are defined even if the call fills nothing in.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005. The LL suffix
  // makes the product at least long long. Reading the text does not alter the inode or the
  // modification time.
  return {ReadFile(path), st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

TEST_F(Isolation, TheUsersOwnFilesNamedLikeTheRunsIntermediatesAreLeftAlone) {
  WriteFile(data_ / "diallel.txt", kData);
  // Decoys that a run working beside the data could overwrite or delete. diallel.MAT and
  // diallel.mat are two files here, so the test needs a file system that tells case apart.
  const std::vector<std::string> own = {"diallel.bak", "diallel.MAT", "diallel.DAT", "diallel.mat", "MATRIX.VAR",
                                        "model1.txt", "diallel.VAR.part1"};
  std::map<std::string, Stamp> before;
  for (const auto& name : own) {
    WriteFile(data_ / name, "the breeder's own " + name + "\n");
    // Stamped after the write and before the run, so any later difference comes from the run.
    before[name] = StampOf(data_ / name);
  }
  RunOutcome outcome = Run({"agronomy", "--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"},
                           data_ / "diallel.txt");
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  for (const auto& name : own) EXPECT_EQ(StampOf(data_ / name), before[name]) << name;
  // The whole listing is compared, so a leftover intermediate fails the test just as a missing
  // result does. Besides the decoys and the data file, five new names are expected.
  std::set<std::string> expected(own.begin(), own.end());
  expected.insert({"diallel.txt", "diallel.cgb", "diallel.VAR", "diallel.PRE", "diallel.COV", "diallel.VDN"});
  EXPECT_EQ(ListDir(data_.path()), expected);
  // Every program read the private copy, never a file beside the data.
  for (const auto& line : Logged()) {
    // Lines without a working directory field have nothing to check and are passed over.
    auto cwd = line.find("|cwd=");
    if (cwd == std::string::npos) continue;
    // The bar after the path makes this match only where a field ends in the data directory
    // itself; a longer path below that directory would not match.
    EXPECT_EQ(line.find(data_.path() + "|"), std::string::npos) << line;
  }
  // The order matters, as vectors are compared element by element. The set-aside report and the
  // summary are not counted among the result files.
  EXPECT_EQ(outcome.result_files,
            (std::vector<std::string>{data_ / "diallel.VAR", data_ / "diallel.PRE", data_ / "diallel.COV"}));
  EXPECT_EQ(ReadFile(data_ / "diallel.cgb"),
            "1 1 1 0 1 .\n1 2\nline 2: field 6 (.) is a missing value.\nline 4: it has 2 fields where the header has 6.\n"
            "Thers are 2 observations containing missing data have been deleted\n");
}

TEST_F(Isolation, AResultIsNamedAsTheDataFileIsSpelledAndReplacesNoFileNamedLikeItButForCase) {
  struct Case {
    std::string what;
    std::vector<std::string> own;   // the breeder's files beside the data before the runs
    std::vector<std::string> runs;  // data files run one after the other, in the same folder
    std::set<std::string> after;
  };
  // In the first case data.vdn belongs to the user and data.VDN to the run, and both must exist
  // afterwards. In the second, the results of TRIAL.txt must not land on those of trial.txt.
  const std::vector<Case> cases = {
      {"the user's own reports named like the results but for case", {"DATA.var", "Data.Cov", "data.vdn"}, {"data.txt"},
       {"data.txt", "DATA.var", "Data.Cov", "data.vdn", "data.cgb", "data.VAR", "data.PRE", "data.COV", "data.VDN"}},
      {"a second data file named like the first but for case", {}, {"trial.txt", "TRIAL.txt"},
       {"trial.txt", "trial.cgb", "trial.VAR", "trial.PRE", "trial.COV", "trial.VDN", "TRIAL.txt", "TRIAL.cgb",
        "TRIAL.VAR", "TRIAL.PRE", "TRIAL.COV", "TRIAL.VDN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    std::map<std::string, Stamp> kept;
    for (const auto& name : c.own) WriteFile(data / name, "the breeder's own " + name + "\n");
    // All data files are written before the first run, so the first run already has the second
    // data file beside it.
    for (const auto& run : c.runs) WriteFile(data / run, kData);
    for (const auto& run : c.runs) {
      // What is beside the data now belongs to the user or to an earlier data set: it stays.
      for (const auto& name : ListDir(data.path())) kept[name] = StampOf(data / name);
      // The stem keeps the spelling of the data file: TRIAL.txt gives TRIAL, hence TRIAL.VAR.
      const std::string stem = run.substr(0, run.find('.'));
      RunOutcome outcome = Run({"agronomy", "--model", "AD"}, data / run);  // variances, heterosis, covariances
      ASSERT_TRUE(outcome.ok) << outcome.failure;
      EXPECT_EQ(outcome.result_files,
                (std::vector<std::string>{data / (stem + ".VAR"), data / (stem + ".PRE"), data / (stem + ".COV")}));
      EXPECT_EQ(outcome.summary_path, data / (stem + ".VDN"));
      const std::string summary = ReadFile(data / (stem + ".VDN"));
      // The tab before and the full stop with line end after pin the whole path, so a name that
      // differs in case or has something appended does not match.
      EXPECT_NE(summary.find("\t" + (data / run) + ".\n"), std::string::npos) << summary;
      for (const char* extension : {".VAR", ".PRE", ".COV"})
        EXPECT_NE(summary.find("\t" + (data / (stem + extension)) + ".\n"), std::string::npos) << summary;
    }
    // Checked after the last run. The results of trial.txt were stamped before TRIAL.txt ran, so a
    // second run that replaced them would show here.
    for (const auto& [name, stamp] : kept) EXPECT_EQ(StampOf(data / name), stamp) << name;
    EXPECT_EQ(ListDir(data.path()), c.after);
  }
}

// The weights the summary states are those the weighted program read: fed from the options, typed
// at the console, or none when the run cannot know them.
TEST_F(Isolation, TheSummaryStatesTheWeightsTheProgramReadAndNoneItDidNotKnow) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    bool feed;
    // An empty function stands for a run that has no means of learning what was typed.
    std::function<std::string()> typed;
    std::string weights_line;  // "" when the summary states no weights
  };
  const std::vector<Case> cases = {
      {"fed from the options", {"--weights", "0.6,0.4"}, true, nullptr, "\t <3>Weights of the traits : 0.6, 0.4.\n"},
      {"the options' default fed", {}, true, nullptr, "\t <3>Weights of the traits : 0.5, 0.5.\n"},
      {"typed at the console", {}, false, [] { return std::string("0.7\n0.3\n"); },
       "\t <3>Weights of the traits : 0.7, 0.3.\n"},
      {"read from a console the run does not see", {}, false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    // Five design columns are followed by two traits, Yield and Height, which is why the expected
    // lines hold two weights, such as 0.5, 0.5 by default.
    WriteFile(data / "trial.txt", "Var Year Loca Trt Blk Yield Height\n1 1 1 1 1 6 7\n2 1 1 1 1 5 6\n");
    std::vector<std::string> args = {"trial", "--model", "Treat", "--multiple", "yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(data / "trial.txt");
    RunCommand command;
    ASSERT_EQ(ParseRunCommand(args, command), "");
    // The context is filled here instead of through Run because feed_answers and typed_answers
    // differ from case to case.
    auto group = command.group->make();
    RunContext context;
    context.program_dir = bin_dir();
    context.console = &console_;
    context.feed_answers = c.feed;
    context.typed_answers = c.typed;
    RunOutcome outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
    ASSERT_TRUE(outcome.ok) << outcome.failure;
    const std::string summary = ReadFile(data / "trial.VDN");
    // The empty case needs its own check: searching for an empty string succeeds at position 0, so
    // the other branch would pass whatever the summary said.
    if (c.weights_line.empty())
      EXPECT_EQ(summary.find("Weights of the traits"), std::string::npos) << summary;
    else
      EXPECT_NE(summary.find(c.weights_line), std::string::npos) << summary;
  }
}

TEST_F(Isolation, ACancelledRunLeavesNoPartialOutputBesideTheData) {
  WriteFile(data_ / "diallel.txt", kData);
  // One stub is made to sleep, which holds the run in the middle of its chain while the other
  // thread cancels it.
  testing::ScopedEnv sleep("VERDANE_STUB_SLEEP", "fit_var_diallel_cell");
  std::atomic<bool> cancel{false};
  std::thread user;
  int started = 0;
  // The thread is started at the second program and only once, since assigning to a std::thread
  // that is still joinable ends the process.
  RunOutcome outcome = Run({"agronomy"}, data_ / "diallel.txt", &cancel, [&](int) {
    if (++started == 2)
      user = std::thread([&] {
        // Waits for the log to say that the stub sleeps, so the cancel arrives during a program
        // and not between two. The wait is bounded: 6000 turns of 10000 microseconds are about 60
        // seconds, after which the cancel is set anyway.
        for (int i = 0; i < 6000 && ReadFile(tools_ / "stub.log").find("sleeping") == std::string::npos; ++i)
          ::usleep(10000);
        cancel = true;
      });
  });
  // If no second program started, there is no thread to join. If there is one, it must be joined
  // before its destructor runs and before the locals it refers to are gone.
  if (user.joinable()) user.join();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"diallel.txt"}));
}

TEST_F(Isolation, AnInterruptedVerdaneRunLeavesNoPartialOutputBesideTheData) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir data, temp;
    WriteFile(data / "diallel.txt", kData);
    // The log of the previous signal already holds "sleeping"; left in place, it would let the
    // thread send the signal too early.
    fs::remove(tools_ / "stub.log");
    testing::ScopedEnv sleep("VERDANE_STUB_SLEEP", "fit_var_diallel_cell");
    // The child makes its temporary files under temp, so the emptiness check below shows whether
    // its private directory was removed.
    testing::ScopedEnv tmpdir("TMPDIR", temp.path());
    ScriptedConsole console;
    std::thread user;
    ProcessControl control;
    control.on_start = [&](int pid) {
      // pid is captured by value because the parameter is gone once the callback returns, while
      // the thread goes on using it.
      user = std::thread([&, pid] {
        for (int i = 0; i < 6000 && ReadFile(tools_ / "stub.log").find("sleeping") == std::string::npos; ++i)
          ::usleep(10000);
        ::kill(pid, sig);
      });
    };
    // The data file is given by its bare name and resolved against the working directory, which is
    // data.path().
    ProcessResult result = run_program(VERDANE_RUN_BINARY, {"agronomy", "--bin-dir", bin_dir(), "diallel.txt"},
                                       data.path(), console, control);
    if (user.joinable()) user.join();
    EXPECT_EQ(result.exit_status, 1) << sig;
    EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"diallel.txt"})) << sig;
    EXPECT_TRUE(ListDir(temp.path()).empty()) << sig;
  }
}

TEST_F(Isolation, AMessageAboutTheCopyNamesTheDataFileAndItsOwnLine) {
  WriteFile(data_ / "diallel.txt", kData);
  // Copy lines 2, 3 and 4 are lines 3, 5 and 7 of the user's file.
  for (auto [copy_line, own_line] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 5}, {4, 7}}) {
    testing::ScopedEnv bad("VERDANE_STUB_BAD_LINE", "gen_add_dom_mat:" + std::to_string(copy_line));
    // A fresh console for each line number, so that a message from an earlier turn cannot satisfy
    // the search.
    ScriptedConsole console;
    console_override_ = &console;
    RunOutcome outcome = Run({"agronomy"}, data_ / "diallel.txt");
    console_override_ = nullptr;
    ASSERT_FALSE(outcome.ok);
    const std::string told = "Data file " + (data_ / "diallel.txt") + ", line " + std::to_string(own_line) + ": field 6";
    EXPECT_NE(outcome.failure.find(told), std::string::npos) << outcome.failure;
    // The private copy has the extension .bak, so its name must not show through in the message.
    EXPECT_EQ(outcome.failure.find(".bak"), std::string::npos) << outcome.failure;
    EXPECT_NE(console.error().find(told), std::string::npos) << console.error();
  }
}

TEST(MessageMap, NamesTheUsersFileAndLineInEveryWordingOfTheMessages) {
  MessageMap map{"/w/data/x.bak", "/d/my x.txt", {1, 3, 5, 7}};
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"Data file /w/data/x.bak, line 4: bad\n", "Data file /d/my x.txt, line 7: bad\n"},
           {"file /w/data/x.bak, line 2", "file /d/my x.txt, line 3"},
           {"(file /w/data/x.bak, line 3)", "(file /d/my x.txt, line 5)"},
           {"File /w/data/x.bak: line 2", "File /d/my x.txt: line 3"},
           {"数据文件 /w/data/x.bak 第 4 行: 错", "数据文件 /d/my x.txt 第 7 行: 错"},
           {"文件 /w/data/x.bak，第 2 行：", "文件 /d/my x.txt，第 3 行："},
           {"Can't open /w/data/x.bak.", "Can't open /d/my x.txt."},
           {"/w/data/x.bak, line 9 is past the copy", "/d/my x.txt, line 9 is past the copy"},
           {"line 2 of another file stays", "line 2 of another file stays"},
           {"/w/data/x.bak, line 2 and /w/data/x.bak, line 3", "/d/my x.txt, line 3 and /d/my x.txt, line 5"},
           // the run's other files, named beside the data file rather than in the working directory
           {"The design file /w/data/x.MAT: bad", "The design file /d/x.MAT: bad"},
           {"/w/data/x.QTL has 1. /w/data/x.bak, line 2", "/d/x.QTL has 1. /d/my x.txt, line 3"},
           {"/w/model1.txt stays", "/w/model1.txt stays"},
       })
    EXPECT_EQ(map.Apply(c.in), c.out) << c.in;
}

TEST_F(Isolation, TheAmcModelIsRefusedInBothLanguagesAndTheARandomModelStillRuns) {
  WriteFile(data_ / "diallel.txt", kData);
  for (std::string language : {"english", "chinese"}) {
    try {
      Run({"agronomy", "--model", "AMC", "--language", language}, data_ / "diallel.txt");
      // ADD_FAILURE records the failure and lets the loop go on to the other language, where FAIL
      // would leave the test.
      ADD_FAILURE() << "AMC was started in " << language;
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("gen_amc, which is not part of this suite"), std::string::npos) << e.what();
    }
  }
  // No stub has logged a line, so the refusal comes before the first program is started.
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"diallel.txt"}));
  ASSERT_TRUE(Run({"agronomy", "--model", "A", "--environment", "random"}, data_ / "diallel.txt").ok);
  // The text before the first bar is the program name alone, so this generator is started without
  // arguments.
  EXPECT_EQ(Logged().front().substr(0, Logged().front().find('|')), "gen_add_env");
}

TEST_F(Isolation, TheSexGeneratorsAreToldTheBlockAnswerOfTheOptions) {
  const std::string animal = "Env Dam Sire Gen Blk Sex Wt\n1 1 2 1 2 1 30\n";
  WriteFile(data_ / "animal.txt", animal);
  for (auto [flag, arg] : std::vector<std::pair<std::string, std::string>>{{"--block-effect=yes", "--block-effect=1"},
                                                                           {"--block-effect=no", "--block-effect=0"}}) {
    // Without this, front() would still return the line of the previous run and the second answer
    // would go unchecked.
    fs::remove(tools_ / "stub.log");
    ASSERT_TRUE(Run({"animal", flag, "--language", "chinese"}, data_ / "animal.txt").ok);
    EXPECT_EQ(Logged().front().substr(0, Logged().front().find('|')), "gen_sexlinked c " + arg);
  }
  fs::remove(tools_ / "stub.log");
  ASSERT_TRUE(Run({"agronomy"}, data_ / "animal.txt").ok);  // the agronomy generators read the parameter file
  EXPECT_EQ(Logged().front().substr(0, Logged().front().find('|')), "gen_add_dom_mat");
}

TEST_F(Isolation, AQtlRunWithEveryAnalysisUntickedIsRefused) {
  WriteFile(data_ / "qtl.txt", "Geno Yield Height ;\n1 2.5 30 ;\n");
  try {
    Run({"qtl", "--no-ge-var", "--no-cond-step", "--no-cond-final"}, data_ / "qtl.txt");
    // FAIL returns from the test at once, so the listing below is compared only after a refusal.
    FAIL() << "the run was not refused";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "No analysis is ticked: tick Ge Var, Condition Step or Condition Final.");
  }
  EXPECT_EQ(ListDir(data_.path()), (std::set<std::string>{"qtl.txt"}));
  // The same command without --no-cond-final runs: one analysis left ticked is enough.
  EXPECT_TRUE(Run({"qtl", "--no-ge-var", "--no-cond-step"}, data_ / "qtl.txt").ok);
}

TEST(CommandLine, AWrongValueOfAYesNoOptionIsNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A word after a yes/no option that is neither answer counts as a wrong value when another
  // argument can be the data file, so d.txt is blamed in the third case. The form with an equals
  // sign has its own wording.
  for (const auto& c : std::vector<Case>{
           {{"agronomy", "d.txt", "--var", "maybe"}, "--var takes yes or no, not maybe."},
           {{"agronomy", "--var", "maybe", "d.txt"}, "--var takes yes or no, not maybe."},
           {{"agronomy", "--cov", "d.txt", "e.txt"}, "--cov takes yes or no, not d.txt."},
           {{"agronomy", "d.txt", "e.txt"}, "Only one data file may be given (d.txt, e.txt)."},
           {{"agronomy", "--var=maybe", "d.txt"}, "--var takes one of: no, yes."},
       }) {
    RunCommand command;
    EXPECT_EQ(ParseRunCommand(c.args, command), c.error);
  }
  RunCommand command;
  // With no other candidate, the word after the bare option is taken as the data file, and the
  // option stands without a value.
  EXPECT_EQ(ParseRunCommand({"agronomy", "--var", "d.txt"}, command), "");
  EXPECT_EQ(command.data_file, "d.txt");
}

}  // namespace
}  // namespace verdane::frontend
