// The program runner: an argument vector in a given working directory, the exit status, the
// signal, the tail of the error output, a program that cannot be started.
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace verdane {
namespace {

using frontend::testing::ReadFile;
using frontend::testing::ScopedEnv;
using frontend::testing::SplitLines;
using frontend::testing::TempDir;
using frontend::testing::WriteFile;

// Drives run_program and PrivateWorkDir against real child processes. Each Runner test gets a
// fresh tools folder, where the stub program is linked under the name gen_add, and a separate
// working folder. VERDANE_STUB_ variables choose what the stub does, so they must be set before
// run_program starts it. A run is then judged by its ProcessResult, by what the console captured
// and by the log the stub wrote. The cancellation tests add a ProcessControl whose flag is set
// beforehand or by a second thread.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tools_ / "bin");
    std::filesystem::create_symlink(VERDANE_STUB_PROGRAM, tools_ / "bin/gen_add");
    WriteFile(work_ / "model1.txt", "/nonexistent/trial.bak\n");
  }
  std::string program() const { return tools_ / "bin/gen_add"; }
  TempDir tools_;
  TempDir work_;
  ScriptedConsole console_;
};

TEST_F(Runner, ArgumentsReachTheProgramUnchangedInItsWorkingDirectory) {
  ScopedEnv log("VERDANE_STUB_LOG", tools_ / "log");
  // A shell would expand $HOME and cut the word at the semicolon; arriving letter for letter shows
  // that no shell reads the arguments.
  ProcessResult result = run_program(program(), {"c", "two words", "$HOME;*"}, work_.path(), console_);
  EXPECT_TRUE(result.started);
  auto lines = SplitLines(ReadFile(tools_ / "log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "gen_add c two words $HOME;*|cwd=" + work_.path() + "|model1.txt=yes");
  EXPECT_NE(console_.output().find("gen_add starts."), std::string::npos);
}

TEST_F(Runner, ARelativeProgramPathIsTakenFromTheCallersDirectory) {
  ScopedEnv log("VERDANE_STUB_LOG", tools_ / "log");
  // The path is relative to the test's own directory while the child works in work_, so resolving
  // it after the change of directory would miss the program. std::filesystem::relative also
  // follows links, so the path names the stub's real file, and only the number of log lines is
  // checked, not the name in them.
  const std::string relative = std::filesystem::relative(program(), std::filesystem::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  ProcessResult result = run_program(relative, {}, work_.path(), console_);
  EXPECT_TRUE(result.started) << result.describe();
  EXPECT_EQ(SplitLines(ReadFile(tools_ / "log")).size(), 1u);
}

TEST_F(Runner, AFailureGivesTheExitStatusAndTheLastLinesOfTheErrorOutput) {
  ScopedEnv noise("VERDANE_STUB_NOISE", "gen_add");
  ProcessResult result = run_program(program(), {}, work_.path(), console_);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.describe(), "ended with exit status 2");
  auto tail = SplitLines(result.error_tail);
  ASSERT_FALSE(tail.empty());
  EXPECT_LE(tail.size(), 12u);
  EXPECT_EQ(tail.back(), "noise line 100");
  EXPECT_EQ(result.error_tail.find("noise line 1\n"), std::string::npos);
  EXPECT_NE(console_.error().find("noise line 1\n"), std::string::npos);  // the console saw everything
}

TEST_F(Runner, AProgramKilledByASignalIsAFailure) {
  ScopedEnv kill("VERDANE_STUB_KILL", "gen_add");
  ProcessResult result = run_program(program(), {}, work_.path(), console_);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.signal, 9);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.describe(), "was killed by signal 9");
}

TEST_F(Runner, AProgramThatIsNotThereCannotBeStarted) {
  ProcessResult result = run_program(tools_ / "bin/no_such_program", {}, work_.path(), console_);
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.describe().find("could not be started"), std::string::npos);
  EXPECT_FALSE(is_executable_file(tools_ / "bin/no_such_program"));
  EXPECT_TRUE(is_executable_file(program()));
}

TEST_F(Runner, AProgramHasEndedWhenItsOwnProcessHasEvenIfAHelperHoldsItsOutputOpen) {
  ScopedEnv log("VERDANE_STUB_LOG", tools_ / "log");
  ScopedEnv detach("VERDANE_STUB_DETACH", "gen_add");
  ProcessResult result = run_program(program(), {}, work_.path(), console_);
  EXPECT_TRUE(result.ok()) << result.describe();
  // "helper=" is 7 characters, so "helper=4321" yields 4321. The helper outlives the run and has
  // to be ended here; the check above is an EXPECT, so this loop is reached even when it fails.
  for (const auto& line : SplitLines(ReadFile(tools_ / "log")))
    if (line.rfind("helper=", 0) == 0) ::kill(std::stoi(line.substr(7)), SIGKILL);
}

TEST_F(Runner, AFlagSetBeforehandStartsNothing) {
  ScopedEnv log("VERDANE_STUB_LOG", tools_ / "log");
  std::atomic<bool> cancel{true};
  ProcessControl control;
  control.cancel = &cancel;
  ProcessResult result = run_program(program(), {}, work_.path(), console_, control);
  EXPECT_FALSE(result.started);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.describe(), "was cancelled");
  EXPECT_FALSE(std::filesystem::exists(tools_ / "log"));
}

struct CancelCase {
  const char* name;
  bool stubborn;   // the program ignores SIGTERM
  int end_signal;  // what ends it
};

TEST_F(Runner, ACancelledProgramIsEndedAndReportedAsCancelled) {
  for (const CancelCase& c : {CancelCase{"ends on SIGTERM", false, SIGTERM}, CancelCase{"needs SIGKILL", true, SIGKILL}}) {
    // Each case needs its own log: the cancelling thread searches it for "sleeping", and the word
    // left by the first case would cancel the second too early.
    const std::string log_path = tools_ / (std::string("log-") + (c.stubborn ? "stubborn" : "plain"));
    ScopedEnv log("VERDANE_STUB_LOG", log_path);
    ScopedEnv sleep("VERDANE_STUB_SLEEP", "gen_add");
    ScopedEnv stubborn("VERDANE_STUB_STUBBORN", c.stubborn ? "gen_add" : "");
    std::atomic<bool> cancel{false};
    int started_pid = 0;
    std::thread window;
    ProcessControl control;
    control.cancel = &cancel;
    control.grace_ms = 200;
    // The caller learns the program's id once it runs; another thread (a window's) cancels it as
    // soon as the program waits.
    control.on_start = [&](int pid) {
      started_pid = pid;
      window = std::thread([&] {
        // Polls every 10 ms, at most 6000 times, then cancels anyway, so a stub that never sleeps
        // holds the test for about a minute, not for good.
        for (int i = 0; i < 6000 && ReadFile(log_path).find("sleeping") == std::string::npos; ++i) ::usleep(10000);
        cancel = true;
      });
    };
    ProcessResult result = run_program(program(), {}, work_.path(), console_, control);
    // The thread uses log_path and cancel of this round and must end before they do; destroying a
    // joinable std::thread would also terminate the test program. It is not joinable if on_start
    // was never called.
    if (window.joinable()) window.join();
    EXPECT_GT(started_pid, 0) << c.name;
    EXPECT_TRUE(result.started) << c.name;
    EXPECT_TRUE(result.cancelled) << c.name;
    EXPECT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.describe(), "was cancelled") << c.name;
    EXPECT_EQ(result.signal, c.end_signal) << c.name;
  }
}

TEST(PrivateWorkDir, IsFreshPrivateAndRemovedWithItsContents) {
  std::string path;
  {
    PrivateWorkDir a("verdane-test");
    PrivateWorkDir b("verdane-test");
    path = a.path();
    EXPECT_NE(a.path(), b.path());
    auto perms = std::filesystem::status(a.path()).permissions();
    // Masking with perms::all keeps the nine read, write and execute bits, which must come to
    // 0700: nothing for group or others.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    WriteFile(a.path() + "/MATRIX.VAR", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace verdane
