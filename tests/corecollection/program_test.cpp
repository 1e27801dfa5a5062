// The built program, run in a fresh working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include "test_support.h"
#include "tests/common/run.h"

namespace {

using corecollection_test::TempDir;

// Just the exit status and the error output are kept; results are read from the files that the run
// leaves behind.
struct Outcome {
  int status;
  std::string err;
};

// The program runs with dir as its working directory, so it finds model1.txt there and relative
// data paths resolve inside it.
Outcome run_core(const TempDir& dir, const std::vector<std::string>& args) {
  const verdane::test_support::RunResult r = verdane::test_support::run_program(CORE_PROGRAM, args, dir.path());
  return {r.status, r.err};
}

std::string fixture(const std::string& name) {
  return verdane::test_support::read_file(std::string(CORE_TEST_DATA) + "/" + name);
}

std::vector<std::string> files_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted to make lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CoreProgram, ARunWritesTheReportAndTheCoreListBesideTheData) {
  for (const char* language : {"e", "c"}) {
    TempDir dir;
    dir.write("rice.bak", fixture("rice40.txt"));
    // Rule 0 reads no beta, so the trailing -0.25 is ignored rather than refused.
    dir.write("model1.txt", "rice.bak\n0.25\n0\n0\n0\n-0.25\n");
    const Outcome o = run_core(dir, {language});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"model1.txt", "rice.bak", "rice.cid", "rice.cor"}));
    const std::string report = dir.read("rice.cor");
    // The label, its spelling and the full-width colon must match the program's report byte for
    // byte.
    EXPECT_NE(report.find(language[0] == 'c' ? "构建的核心种质库共有材料数：\t10" : "The sizer of the Core-Collection：\t10"),
              std::string::npos);
    const std::string list = dir.read("rice.cid");
    // The list has one line per chosen entry, so 10 line ends match the size stated in the report.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 10);
  }
}

TEST(CoreProgram, TheSameSeededRunGivesTheSameCore) {
  TempDir dir;
  dir.write("rice.bak", fixture("rice40.txt"));
  dir.write("model1.txt", "rice.bak\n0.3\n1\n1\n7\n");
  ASSERT_EQ(run_core(dir, {"e"}).status, 0);
  // The list is saved before the second run, which writes to the same file name.
  const std::string first = dir.read("rice.cid");
  ASSERT_EQ(run_core(dir, {"e"}).status, 0);
  EXPECT_EQ(dir.read("rice.cid"), first);
}

TEST(CoreProgram, BadInputsEndWithAMessageAndNoResults) {
  struct Case {
    const char* name;
    const char* model;  // null: no parameter file
    const char* data;   // null: no data file
    const char* message;
  };
  // Messages are searched as plain text here, so parentheses need no escaping. The value -1e30
  // fits a float, but its square does not. A proportion of 1.5 on two entries asks for 3. The last
  // case names a data file that does not exist either, yet the message must concern the result
  // file, so the output location is checked before the data is opened.
  const Case cases[] = {
      {"no parameter file", nullptr, "x", "Can't open the parameter file model1.txt"},
      {"no data file", "rice.bak 0.25 0 0 0", nullptr, "Can't open the data file rice.bak"},
      {"short parameter file", "rice.bak 0.25", "x", "ends before the sampling method"},
      {"bad value", "rice.bak 0.5 0 0 0", "Entry Yield\n1 2\n2 3.5x\n3 4\n", "rice.bak, line 3: the value \"3.5x\""},
      {"wrong field count", "rice.bak 0.5 0 0 0", "Entry Yield\n1 2\n2,3\n", "line 3: 1 field(s) found, 2 expected"},
      {"missing-value code -1e30", "rice.bak 0.5 0 0 0", "Entry Yield\n1 2\n2 -1e30\n3 4\n4 5\n",
       "the values of trait Yield are too large"},
      {"target of one", "rice.bak 0.25 0 0 0", "Entry Yield\n1 2\n2 3\n3 4\n4 5\n", "The core would hold 1 of 4"},
      {"target above all", "rice.bak 1.5 3", "Entry Yield\n1 2\n2 3\n", "The core would hold 3 of 2"},
      {"output directory missing", "missing/rice.bak 0.5 0 0 0", "x", "missing/rice.co"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.model) dir.write("model1.txt", c.model);
    if (c.data) dir.write("rice.bak", c.data);
    // Comparing the listing before and after the run also catches partial or temporary files left
    // by a failure.
    const std::vector<std::string> before = files_in(dir);
    const Outcome o = run_core(dir, {"e"});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
    EXPECT_EQ(files_in(dir), before) << c.name;
  }
}

TEST(CoreProgram, ADataFileNamedLikeAResultIsRefusedAndKept) {
  for (const char* name : {"rice.cor", "rice.cid"}) {
    TempDir dir;
    dir.write(name, fixture("rice40.txt"));
    // For a data file called rice.cor the derived report name is rice.cor again, so writing the
    // report would destroy the input. The same holds for rice.cid and the core list.
    dir.write("model1.txt", std::string(name) + " 0.25 0 0 0");
    const Outcome o = run_core(dir, {"e"});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_NE(o.err.find("has the name of a result file"), std::string::npos) << o.err;
    EXPECT_EQ(dir.read(name), fixture("rice40.txt")) << name;
    EXPECT_EQ(files_in(dir).size(), 2u) << name;
  }
}

TEST(CoreProgram, AFailedRunLeavesAnEarlierReportAsItWas) {
  TempDir dir;
  dir.write("model1.txt", "rice.bak 0.5 0 0 0");
  dir.write("rice.bak", "Entry Yield\n1 2\n2 oops\n");
  dir.write("rice.cor", "earlier report");
  EXPECT_EQ(run_core(dir, {"e"}).status, 1);
  EXPECT_EQ(dir.read("rice.cor"), "earlier report");
  EXPECT_FALSE(dir.exists("rice.cid"));
}

}  // namespace
