// The README's "Using Verdane" commands, run as written from a directory laid out like the
// repository after the build (examples/ and build/bin/), each leaving the files its line lists beside
// its data file and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "helpers.h"
#include "platform/process.h"

namespace verdane::frontend {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::SplitLines;
using testing::TempDir;
namespace fs = std::filesystem;

// Turns the README section into tests. SectionCommands collects the indented lines, and SetUpLines
// and RunnerCommands divide them by whether they mention verdane-run. Each runner command becomes
// one case of UsingVerdaneCommand: in a temporary root with links to the real examples and build
// folders, the set-up lines run first, then the command. The files found in try/ are compared with
// those named in the command's trailing comment, so editing the README changes the tests.
struct DocumentedCommand {
  std::string line;                // the command as written
  std::vector<std::string> files;  // what its comment says it leaves
  std::string group;
};

// GoogleTest finds this function by argument-dependent lookup and prints the command with it;
// otherwise a failing case would show the raw bytes of the struct.
void PrintTo(const DocumentedCommand& c, std::ostream* os) { *os << c.line; }

// The indented lines of the README's "Using Verdane" section.
std::vector<std::string> SectionCommands() {
  const std::string text = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    // Each second-level heading opens or closes the section. A "### " heading does not begin with
    // "## ", so subsections stay inside.
    if (line.rfind("## ", 0) == 0) inside = line == "## Using Verdane";
    if (inside && line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos)
      lines.push_back(line.substr(4));
  }
  return lines;
}

std::vector<std::string> SetUpLines() {
  std::vector<std::string> set_up;
  for (const auto& line : SectionCommands())
    if (line.find("verdane-run") == std::string::npos) set_up.push_back(line);
  return set_up;
}

std::vector<DocumentedCommand> RunnerCommands() {
  std::vector<DocumentedCommand> commands;
  for (const auto& line : SectionCommands()) {
    if (line.find("verdane-run") == std::string::npos) continue;
    DocumentedCommand c;
    const auto hash = line.find(" #");
    // Without a comment hash is npos and substr takes the whole line. Otherwise the line is cut
    // before " #", and the file names are read from hash + 2, just past it.
    c.line = line.substr(0, hash);
    std::istringstream words(c.line);
    std::string program;
    words >> program >> c.group;
    if (hash != std::string::npos) {
      std::istringstream files(line.substr(hash + 2));
      for (std::string f; files >> f;) c.files.push_back(f);
    }
    commands.push_back(c);
  }
  return commands;
}

TEST(UsingVerdane, TheReadmeShowsACommandForEveryGroupAndWhatItLeaves) {
  std::set<std::string> groups;
  for (const auto& c : RunnerCommands()) {
    EXPECT_EQ(c.line.rfind("build/bin/verdane-run ", 0), 0u) << c.line;
    EXPECT_FALSE(c.files.empty()) << c.line;
    groups.insert(c.group);
  }
  EXPECT_EQ(groups, (std::set<std::string>{"agronomy", "animal", "seed", "trial", "qtl", "cluster", "germplasm",
                                           "linkage", "microarray"}));
  EXPECT_FALSE(SetUpLines().empty());
}

struct Shell {
  ProcessResult result;
  std::string out, err;
};

Shell RunShell(const std::string& line, const std::string& dir) {
  ScriptedConsole console;  // an empty standard input: nothing may wait for an answer
  Shell s;
  s.result = run_program("/bin/sh", {"-c", line}, dir, console);
  s.out = console.output();
  s.err = console.error();
  return s;
}

class UsingVerdaneCommand : public ::testing::TestWithParam<DocumentedCommand> {};

TEST_P(UsingVerdaneCommand, RunsAsWrittenAndLeavesItsFilesBesideTheData) {
  const DocumentedCommand& c = GetParam();
  const fs::path build = fs::path(VERDANE_REAL_BIN_DIR).parent_path();
  if (!fs::exists(build / "bin" / "verdane-run")) GTEST_SKIP() << "no build/bin";
  TempDir root;
  fs::create_directory_symlink(fs::path(VERDANE_SOURCE_DIR) / "examples", root / "examples");
  fs::create_directory_symlink(build, root / "build");
  const std::set<std::string> examples_before = ListDir(std::string(VERDANE_SOURCE_DIR) + "/examples");
  // Each line gets a shell of its own, so a cd or a variable set in one line does not carry over
  // to the next; only files do.
  for (const auto& line : SetUpLines()) {
    Shell s = RunShell(line, root.path());
    ASSERT_TRUE(s.result.ok()) << line << "\n" << s.err;
  }
  // Taken after the set-up lines, so that the files they put into try/ count as already there and
  // only the command's own files must be listed.
  const std::set<std::string> before = ListDir(root / "try");

  Shell s = RunShell(c.line, root.path());
  ASSERT_TRUE(s.result.ok()) << c.line << ": " << s.result.describe() << "\n" << s.err << s.out;

  std::set<std::string> expected = before;
  for (const auto& file : c.files) {
    ASSERT_EQ(file.rfind("try/", 0), 0u) << file;
    expected.insert(file.substr(4));
    EXPECT_GT(fs::file_size(root / file), 0u) << file;
  }
  EXPECT_EQ(ListDir(root / "try"), expected) << c.line;
  // examples/ is a link into the source tree, so a command that wrote there would change the
  // repository itself.
  EXPECT_EQ(ListDir(std::string(VERDANE_SOURCE_DIR) + "/examples"), examples_before);
  // The runner names each file where it lies now, each on a line of its own.
  for (const std::string head : {"Result: ", "Summary: ", "verdane-run: Running "}) {
    // Compares how often the head occurs at all with how many lines begin with it. After a
    // progress line without a line end, "50% Result: x" would count 1 against 0 and fail.
    std::size_t anywhere = 0, at_start = 0;
    for (std::size_t at = s.out.find(head); at != std::string::npos; at = s.out.find(head, at + 1)) ++anywhere;
    for (const auto& line : SplitLines(s.out)) at_start += line.rfind(head, 0) == 0;
    EXPECT_EQ(at_start, anywhere) << head << "\n" << s.out;
  }
  // ... and every file the README says the command leaves.
  const std::vector<std::string> out_lines = SplitLines(s.out);
  for (const auto& file : c.files) {
    bool named = false;
    for (const std::string head : {"Result: ", "Also written: ", "Summary: ", "Rejected lines: "})
      named = named || std::find(out_lines.begin(), out_lines.end(), head + (root / file)) != out_lines.end();
    EXPECT_TRUE(named) << file << " is not named in\n" << s.out;
  }
  for (const auto& line : SplitLines(s.out)) {
    for (const std::string head : {"Result: ", "Also written: ", "Summary: ", "Rejected lines: "}) {
      if (line.rfind(head, 0) != 0) continue;
      const std::string path = line.substr(head.size());
      EXPECT_EQ(path.rfind(root / "try/", 0), 0u) << line;
      EXPECT_TRUE(fs::exists(path)) << line;
    }
  }
}

// The group becomes the test's name, and GoogleTest demands unique names made of letters, digits
// and underscores, so the README can hold one runner command for each group.
INSTANTIATE_TEST_SUITE_P(Readme, UsingVerdaneCommand, ::testing::ValuesIn(RunnerCommands()),
                         [](const ::testing::TestParamInfo<DocumentedCommand>& info) { return info.param.group; });

}  // namespace
}  // namespace verdane::frontend
