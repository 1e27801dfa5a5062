// The files of a run go beside the data file all or none, and never in place of a file the run
// reads: a result that is the data or contrast file under another name (a link to it or to its
// folder, a second name) is refused before anything runs, a data or contrast file that is no
// regular file is refused by name, and a result that cannot be put in place leaves every earlier
// result as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "frontend/core/command_line.h"
#include "frontend/core/groups.h"
#include "frontend/core/publication.h"
#include "helpers.h"
#include "platform/process.h"

namespace verdane::frontend {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

using testing::kAgronomyData;
// Two varieties: a contrast has two coefficients.
const std::string kTrialData = "Var Year Loc Trt Blk Yield\n1 1 1 1 1 5.5\n2 1 1 1 1 6.5\n";

// Everything under a folder, links not followed: what each entry is, holds or points to, and its
// inode (a file put back must be the same file, not a copy).
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::string what = std::to_string(st.st_ino) + " ";
    if (it->is_symlink())
      what += "link to " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      what += "file " + ReadFile(path);
    else
      what += it->is_directory() ? "folder" : "other";
    tree[it->path().lexically_relative(dir).string()] = what;
  }
  return tree;
}

class Publishing : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeStubBin(bin_dir());
    log_ = std::make_unique<testing::ScopedEnv>("VERDANE_STUB_LOG", tools_ / "stub.log");
  }
  std::string bin_dir() const { return tools_ / "bin"; }
  bool AnythingRan() const { return !ReadFile(tools_ / "stub.log").empty(); }

  // The run of the options and data file; a refused run throws RunError.
  RunOutcome Run(std::vector<std::string> args, const std::string& data_path) {
    args.push_back(data_path);
    RunCommand command;
    const std::string error = ParseRunCommand(args, command);
    EXPECT_EQ(error, "");
    auto group = command.group->make();
    RunContext context;
    context.program_dir = bin_dir();
    context.console = &console_;
    return RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  }

  TempDir data_;
  TempDir tools_;
  ScriptedConsole console_;
  std::unique_ptr<testing::ScopedEnv> log_;
};

TEST_F(Publishing, AnInputThatIsAResultUnderAnotherNameIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::string name;
    // Lays out the files in dir; returns the options and the data file.
    std::function<std::vector<std::string>(const std::string& dir)> lay_out;
    std::string named;  // the input the message names
  };
  const std::vector<Case> cases = {
      {"the data file is a link to the report",
       [](const std::string& d) {
         WriteFile(d + "/t.VAR", kAgronomyData);
         fs::create_symlink("t.VAR", d + "/t.txt");
         return std::vector<std::string>{"agronomy", d + "/t.txt"};
       },
       "t.txt"},
      {"the data file is a second name of the report",
       [](const std::string& d) {
         WriteFile(d + "/t.VAR", kAgronomyData);
         fs::create_hard_link(d + "/t.VAR", d + "/t.txt");
         return std::vector<std::string>{"agronomy", d + "/t.txt"};
       },
       "t.txt"},
      {"the contrast file is the report reached through a link to the data's folder",
       [](const std::string& d) {
         fs::create_directory(d + "/data");
         WriteFile(d + "/data/trial.txt", kTrialData);
         WriteFile(d + "/data/trial.VAR", "1 -1\n");
         fs::create_directory_symlink("data", d + "/link");
         return std::vector<std::string>{"trial", "--model", "Treat", "--contrast-file", d + "/link/trial.VAR",
                                         d + "/data/trial.txt"};
       },
       "link/trial.VAR"},
      {"the contrast file is a link to the summary",
       [](const std::string& d) {
         WriteFile(d + "/trial.txt", kTrialData);
         WriteFile(d + "/trial.VDN", "1 -1\n");
         fs::create_symlink("trial.VDN", d + "/contrast.txt");
         return std::vector<std::string>{"trial", "--model", "Treat", "--contrast-file", d + "/contrast.txt",
                                         d + "/trial.txt"};
       },
       "contrast.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = c.lay_out(dir.path());
    const std::string data = args.back();
    args.pop_back();
    const auto before = Tree(dir.path());
    try {
      Run(args, data);
      ADD_FAILURE() << "the run was not refused";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find(dir / c.named), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("through a link or under a second name"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tree(dir.path()), before);
    EXPECT_FALSE(AnythingRan());
  }
  {
    // A link to the user's own t.var, a file named like the report t.VAR in other letters: another
    // file, which the run reads and leaves as it was.
    TempDir dir;
    WriteFile(dir / "t.var", kAgronomyData);
    fs::create_symlink(dir / "t.var", dir / "t.txt");
    const RunOutcome outcome = Run({"agronomy"}, dir / "t.txt");
    EXPECT_TRUE(outcome.ok) << outcome.failure;
    EXPECT_EQ(ReadFile(dir / "t.var"), kAgronomyData);
    EXPECT_TRUE(fs::is_symlink(dir / "t.txt"));
    EXPECT_TRUE(fs::exists(dir / "t.VAR"));
  }
}

// verdane-run itself, stopped after a minute at most: reading a device or a pipe must not hold it.
struct Ended {
  ProcessResult result;
  std::string err;
};

Ended RunRunner(const std::vector<std::string>& args, const std::string& dir) {
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !ended; ++i) ::usleep(100000);
    stop = true;
  });
  ScriptedConsole console;
  ProcessControl control;
  control.cancel = &stop;
  control.grace_ms = 100;
  Ended out;
  out.result = run_program(VERDANE_RUN_BINARY, args, dir, console, control);
  ended = true;
  watchdog.join();
  out.err = console.error();
  return out;
}

TEST_F(Publishing, AContrastOrDataFileThatIsNoRegularFileIsRefusedByName) {
  TempDir dir;
  WriteFile(dir / "trial.txt", kTrialData);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the file the message names
    std::string why;
  };
  const std::vector<Case> cases = {
      {{"trial", "--model", "Treat", "--contrast-file", "/dev/zero", "trial.txt"}, "/dev/zero", "a device"},
      {{"trial", "--model", "Treat", "--contrast-file", dir / "pipe", "trial.txt"}, dir / "pipe", "a named pipe (FIFO)"},
      {{"trial", "--model", "Treat", "--contrast-file", dir / "folder", "trial.txt"}, dir / "folder", "a folder"},
      {{"agronomy", "/dev/zero"}, "/dev/zero", "a device"},
      {{"agronomy", dir / "pipe"}, dir / "pipe", "a named pipe (FIFO)"},
      {{"agronomy", dir / "folder"}, dir / "folder", "a folder"},
  };
  const auto before = Tree(dir.path());
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--bin-dir", bin_dir()});
    SCOPED_TRACE(args.back() + " " + c.named);
    const Ended run = RunRunner(args, dir.path());
    EXPECT_FALSE(run.result.cancelled) << "still reading after a minute";
    EXPECT_EQ(run.result.exit_status, 1) << run.result.describe();
    EXPECT_NE(run.err.find(c.named + ": it is " + c.why + ", not a file"), std::string::npos) << run.err;
    EXPECT_EQ(Tree(dir.path()), before);
  }
  EXPECT_FALSE(AnythingRan());
}

TEST_F(Publishing, AResultThatCannotBePutInPlaceLeavesEveryEarlierResultAsItWas) {
  // The variance report goes first, the covariance report second: the second cannot be put in place.
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> block;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& p) { fs::create_directories(p + "/kept"); }, "it is a folder, not a file"},
      {"a named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "it is a named pipe (FIFO), not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "diallel.txt", kAgronomyData);
    WriteFile(dir / "diallel.VAR", "last week's variances\n");
    WriteFile(dir / "diallel.VDN", "last week's summary\n");
    c.block(dir / "diallel.COV");
    const auto before = Tree(dir.path());
    RunOutcome outcome = Run({"agronomy"}, dir / "diallel.txt");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.failure.find("Can't put " + (dir / "diallel.COV") + " beside the data file: " + c.why),
              std::string::npos)
        << outcome.failure;
    EXPECT_NE(outcome.failure.find("the files there were left as they were"), std::string::npos) << outcome.failure;
    EXPECT_TRUE(outcome.result_files.empty());
    EXPECT_EQ(outcome.summary_path, "");
    EXPECT_EQ(outcome.rejected_path, "");
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

TEST(Publication, AReplacementThatFailsHalfWayPutsBackTheEarlierVersionsItReplaced) {
  // What happens to the last file's place after the checks, so that its replacement fails.
  struct Case {
    std::string name;
    std::function<void(const std::string& dest)> spoil;
  };
  const std::vector<Case> cases = {
      {"its place is taken by a folder",
       [](const std::string& dest) {
         fs::remove(dest + "/c.VDN");
         fs::create_directories(dest + "/c.VDN/kept");
       }},
      {"the new file waiting beside it is gone",
       [](const std::string& dest) {
         for (const auto& name : ListDir(dest))
           if (name.rfind("c.VDN.part", 0) == 0) fs::remove(dest + "/" + name);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    TempDir dest;
    for (const char* name : {"a.VAR", "b.COV", "c.VDN"}) WriteFile(work / name, std::string("new ") + name);
    WriteFile(dest / "a.VAR", "old a\n");  // b.COV is new
    WriteFile(dest / "c.VDN", "old c\n");
    const auto before = Tree(dest.path());
    Publication publication({{"data file", dest / "data.txt"}});
    for (const char* name : {"a.VAR", "b.COV", "c.VDN"}) publication.Add(work / name, dest / name);
    publication.Prepare();
    c.spoil(dest.path());
    auto spoilt = Tree(dest.path());
    try {
      publication.Commit();
      ADD_FAILURE() << "the publication went through";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("Can't put " + (dest / "c.VDN")), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("the files there were left as they were"), std::string::npos) << e.what();
    }
    // a.VAR is its old self again (the same file), b.COV is gone, and no temporary is left.
    for (auto it = spoilt.begin(); it != spoilt.end();)
      it = it->first.find(".part") != std::string::npos ? spoilt.erase(it) : std::next(it);
    EXPECT_EQ(Tree(dest.path()), spoilt);
    EXPECT_EQ(Tree(dest.path()).at("a.VAR"), before.at("a.VAR"));
  }
}

TEST(Publication, AFileMadeOnAnotherFileSystemIsCopiedBesideItsTargetBeforeAnythingIsReplaced) {
  TempDir dest;
  struct stat here {}, shm {};
  if (::stat(dest.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  const std::string made = "/dev/shm/verdane-publication-" + std::to_string(::getpid());
  WriteFile(made, "new report\n");
  WriteFile(dest / "t.VAR", "old report\n");
  {
    Publication publication({{"data file", dest / "t.txt"}});
    publication.Add(made, dest / "t.VAR");
    publication.Prepare();
    EXPECT_EQ(ReadFile(dest / "t.VAR"), "old report\n");
    EXPECT_EQ(ListDir(dest.path()).size(), 2u);  // the copy waits beside its target
    publication.Commit();
  }
  ::unlink(made.c_str());
  EXPECT_EQ(ReadFile(dest / "t.VAR"), "new report\n");
  EXPECT_EQ(ListDir(dest.path()), (std::set<std::string>{"t.VAR"}));
}

}  // namespace
}  // namespace verdane::frontend
