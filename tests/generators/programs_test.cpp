// The generators as programs: each run in a fresh working directory with its parameter file,
// data file and console answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "platform/lines.h"
#include "tests/common/files.h"
#include "tests/common/run.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

// These programs take data with five design columns (environment, female, male, generation code,
// block) before the traits. The loops over both lists choose the example file and the column count
// by list, so a new generator has to go into the list that matches its data layout.
const std::vector<std::string> kAgronomy = {
    "gen_add",     "gen_add_dom",         "gen_add_dom_env",     "gen_add_dom_epi",        "gen_add_dom_mat",
    "gen_add_dom_mat_pat", "gen_add_env", "gen_add_dom_epi_env", "gen_add_dom_mat_env", "gen_add_dom_mat_pat_env"};
// These programs read a sixth design column, the sex code. When blocks matter they take the block
// decision from standard input or from --block-effect, not from the parameter file, so loops that
// run both lists pass "Y\n" as input.
const std::vector<std::string> kAnimal = {"gen_sexlinked", "gen_sexlinked_env", "gen_sexlinked_mat_env"};

// Both macros used for paths here and below come from the build, so the tests compile only where
// the build defines the program, fixture and example directories.
std::string bin(const std::string& program) { return std::string(VERDANE_GEN_BIN_DIR) + "/" + program; }
std::string fixture(const std::string& name) { return read_file(fs::path(VERDANE_GEN_TEST_DATA) / name); }
std::string example(const std::string& name) { return read_file(fs::path(VERDANE_EXAMPLES_DIR) / name); }

// A working directory with "model1.txt" naming <dir>/data.bak (as the front end writes it).
struct Workspace {
  TempDir dir;
  // The two outputs take the stem of the data file, with .bak replaced: data.bak gives data.MAT
  // for the design and data.DAT for the traits. The parameter file, the input and both results
  // therefore lie side by side in one directory.
  fs::path data() const { return dir.path() / "data.bak"; }
  fs::path design() const { return dir.path() / "data.MAT"; }
  fs::path traits() const { return dir.path() / "data.DAT"; }

  void parameters(int block_effect) {
    write_file(dir.path() / "model1.txt", data().string() + "\n" + std::to_string(block_effect) + "\n0\n1\n0\n1\n" +
                                              data().string() + "\n0\n");
  }
  // Writes both input files and then runs the program inside the directory, where it finds
  // model1.txt by its bare name. Since the data file is always written here, tests of a missing or
  // unreadable one call parameters() and run_program() themselves. A second call on the same
  // Workspace writes both inputs again.
  RunResult run(const std::string& program, const std::string& data_text, int block_effect = 1,
                const std::string& input = "", std::vector<std::string> args = {}) {
    parameters(block_effect);
    write_file(data(), data_text);
    return run_program(bin(program), args, dir.path(), input);
  }
  // Looks for .MAT or .DAT anywhere in a file name, so a leftover such as data.MAT.tmp would count
  // as an output too. The match is case-sensitive and data.bak passes. Subdirectories are not
  // searched.
  bool no_outputs() const {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name.find(".MAT") != std::string::npos || name.find(".DAT") != std::string::npos) return false;
    }
    return true;
  }
};

using test_support::lines_of;

// --- The worked examples ------------------------------------------------------------------------

TEST(GeneratorPrograms, WorkedExampleOfTheDesignFileByteForByte) {
  Workspace r;
  RunResult result = r.run("gen_add_dom", fixture("worked_example.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(r.design()), fixture("worked_example.MAT"));
  // Trait file: one block of N+1 floats, element 0 zero.
  std::string bytes = read_file(r.traits());
  // Eight records plus the leading zero make 9 floats of 4 bytes, 36 in all. This has to be an
  // ASSERT, because the memcpy below reads 36 bytes whatever the length of the string.
  ASSERT_EQ(bytes.size(), 4u * 9);
  float v[9];
  std::memcpy(v, bytes.data(), sizeof v);
  // These yields are whole numbers, halves and quarters, which a float holds exactly, so the
  // comparison needs no tolerance.
  const float expected[9] = {0, 10.5f, 11, 12, 13, 10, 11.5f, 12.5f, 13.25f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  // The last record is echoed by its five design columns: environment 1, female 2, male 1, code 1,
  // block 2. The Sex model echoes six.
  EXPECT_NE(result.out.find("\n Last Reading 1, 2, 1, 1, 2\n Total # is 8\n"), std::string::npos);
  EXPECT_NE(result.out.find(" <1>: 2  to 2 ; <2>: 3  to 3 ; <3>: 2  to 2 ;\n\n1,1; 2,2; 1,2; \n\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("\n File has been oppened ! \n"), std::string::npos);
  // The closing line ends the run; nothing asks for a key of another system.
  EXPECT_TRUE(result.err.ends_with("\n Analysis Is Completed.\n \n")) << result.err;
  EXPECT_EQ(result.err.find("Alt+F4"), std::string::npos);
}

TEST(GeneratorPrograms, DataWithWindowsLineEndsGivesTheSameDesign) {
  Workspace r;
  std::string data = fixture("worked_example.txt"), crlf;
  // Turns every line feed into a carriage return and line feed. Both branches build a std::string
  // because the conditional operator needs one common type.
  for (char c : data) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(r.run("gen_add_dom", crlf).status, 0);
  // The expected file is the one of the plain line ends, so a carriage return that found its way
  // into a header name or a last field and from there into the design would show up here.
  EXPECT_EQ(read_file(r.design()), fixture("worked_example.MAT"));
}

// The Sex-model example: columns A 1-2, D 3-5, S 6-9, M 10-11 before dropping; column 7 (the
// sex-1 level of parent 2) is empty and dropped, so S keeps 3 levels. The expected file was
// written out by hand from those columns.
TEST(GeneratorPrograms, SexModelExample) {
  Workspace r;
  // The empty input is part of the check: if the program did ask about blocks, it would meet the
  // end of input and fail with status 1.
  RunResult result = r.run("gen_sexlinked", fixture("sex_example.txt"), 1, "");  // no block question
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(r.design()), fixture("sex_example.MAT"));
  EXPECT_NE(result.out.find("\n Last Reading 1, 2, 1, 1, 1, 2\n Total # is 4\n"), std::string::npos);
  EXPECT_EQ(result.out.find("Block Effects"), std::string::npos);
  // The file's name: the run may take place in a directory that is gone when the user reads this.
  EXPECT_NE(result.err.find("Results Are Stored In File " + r.traits().filename().string() + ".\n"), std::string::npos)
      << result.err;
}

TEST(GeneratorPrograms, SexGeneratorsAskAboutBlocks) {
  std::string data = fixture("sex_example.txt");
  // Adds four records of block 2 (the fifth field), each with its sex code before the trait. With
  // a block above 1 in the data the question is asked.
  data += "1 1 1 0 2 1 3.6\n1 2 2 0 2 2 4.1\n1 1 2 1 2 1 4.4\n1 2 1 1 2 2 5.1\n";
  // The first character of the answer line decides; an empty line (Enter alone) is no.
  for (const auto& [answer, flag] : std::vector<std::pair<std::string, int>>{
           {"Y\n", 1}, {"y\n", 1}, {"yes\n", 1}, {"N\n", 0}, {"x\n", 0}, {"\n", 0}}) {
    SCOPED_TRACE(answer);
    Workspace r;
    RunResult result = r.run("gen_sexlinked", data, 0, answer);  // the parameter file's flag plays no part
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nDo You Have Block Effects Within Location?  Y/N  "), std::string::npos);
    DesignFile d = read_design_file(r.design().string());
    EXPECT_EQ(d.block_flag, flag);
    // The genetic components are A, D, S and M. A yes adds the block component as a fifth and last
    // one, which is why levels.back() below gives the number of block levels, here 2.
    EXPECT_EQ(d.components, flag ? 5 : 4);
    if (flag) {
      EXPECT_EQ(d.levels.back(), 2);
    }
  }
}

// Told the answer on the command line, the Sex generators put no question and read nothing.
TEST(GeneratorPrograms, SexGeneratorsTakeTheBlockAnswerFromTheArguments) {
  // The same block 2 records as in the test of the question, so a run without the argument would
  // have to ask.
  std::string data = fixture("sex_example.txt");
  data += "1 1 1 0 2 1 3.6\n1 2 2 0 2 2 4.1\n1 1 2 1 2 1 4.4\n1 2 1 1 2 2 5.1\n";
  for (const std::string& program : kAnimal)
    for (const auto& [args, flag] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"--block-effect=1"}, 1}, {{"--block-effect=0"}, 0}, {{"c", "--block-effect=1"}, 1}}) {
      SCOPED_TRACE(program + " " + args.back());
      Workspace r;
      // The parameter file gets the opposite flag, 1 - flag, so the expected value can come from
      // the argument alone. With no input, a program that still tried to read an answer would end
      // with status 1. The third case puts another argument first, so the option has to be found
      // in second place as well.
      RunResult result = r.run(program, data, 1 - flag, "", args);  // no input at all
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out.find("Block Effects"), std::string::npos);
      EXPECT_EQ(read_design_file(r.design().string()).block_flag, flag);
    }
  Workspace r;
  // A malformed value is an error and not a no: the run stops with status 1 and a message that
  // quotes the argument.
  RunResult bad = r.run("gen_sexlinked", data, 1, "", {"--block-effect=yes"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--block-effect=yes must end in 0 or 1"), std::string::npos) << bad.err;
  EXPECT_TRUE(r.no_outputs());
}

// --- Templates ------------------------------------------------------------------------------------

struct TemplateCase {
  const char* name;
  const char* program;
  // One line per question, in the order the program asks: create the file, environments, first and
  // last female, first and last male, blocks. "Y\n1\n1,2\n3,4\n2\n" is yes, 1 environment, females
  // 1 to 2, males 3 to 4 and 2 blocks.
  std::string answers;
  std::string expected;
};

// Builds the text of a template. Each array is environment, female, male, generation code and
// block. The separator goes between fields and a line feed after the fifth, so comma and two-blank
// templates share one helper.
std::string rows(std::initializer_list<std::array<int, 5>> list, const char* separator) {
  std::string text;
  for (const auto& r : list) {
    for (int i = 0; i < 5; ++i) text += std::to_string(r[i]) + (i < 4 ? separator : "\n");
  }
  return text;
}

// A template lists, per environment, each parent once with code 0 and then the crosses with code
// 1, a parent with itself left out. Ranges 1..3 and 1..3 give 3 parents and 9 - 3 = 6 crosses, 9
// rows for each of two environments. Reciprocal crosses such as 1x2 and 2x1 are separate rows.
// Females 1..5 with males 1..3 give 5 + 15 - 3 = 17.
TEST(GeneratorPrograms, TemplatesWithoutGenerationsAreWrittenAndThenRefused) {
  const TemplateCase cases[] = {
      {"female parents 1..2, males 3..4, two blocks", "gen_add", "Y\n1\n1,2\n3,4\n2\n",
       rows({{1, 1, 1, 0, 1}, {1, 1, 1, 0, 2}, {1, 2, 2, 0, 1}, {1, 2, 2, 0, 2}, {1, 3, 3, 0, 1}, {1, 3, 3, 0, 2},
             {1, 4, 4, 0, 1}, {1, 4, 4, 0, 2}, {1, 1, 3, 1, 1}, {1, 1, 3, 1, 2}, {1, 1, 4, 1, 1}, {1, 1, 4, 1, 2},
             {1, 2, 3, 1, 1}, {1, 2, 3, 1, 2}, {1, 2, 4, 1, 1}, {1, 2, 4, 1, 2}},
            ",")},
      {"both ranges 1..3, two environments", "gen_add_dom_mat_pat", "y\n2\n1,3\n1,3\n1\n",
       rows({{1, 1, 1, 0, 1}, {1, 2, 2, 0, 1}, {1, 3, 3, 0, 1}, {1, 1, 2, 1, 1}, {1, 1, 3, 1, 1}, {1, 2, 1, 1, 1},
             {1, 2, 3, 1, 1}, {1, 3, 1, 1, 1}, {1, 3, 2, 1, 1}, {2, 1, 1, 0, 1}, {2, 2, 2, 0, 1}, {2, 3, 3, 0, 1},
             {2, 1, 2, 1, 1}, {2, 1, 3, 1, 1}, {2, 2, 1, 1, 1}, {2, 2, 3, 1, 1}, {2, 3, 1, 1, 1}, {2, 3, 2, 1, 1}},
            ",")},
      {"females 1..5, males 1..3", "gen_sexlinked", "Y\n1\n1,5\n1,3\n1\n",
       rows({{1, 1, 1, 0, 1}, {1, 2, 2, 0, 1}, {1, 3, 3, 0, 1}, {1, 4, 4, 0, 1}, {1, 5, 5, 0, 1}, {1, 1, 2, 1, 1},
             {1, 1, 3, 1, 1}, {1, 2, 1, 1, 1}, {1, 2, 3, 1, 1}, {1, 3, 1, 1, 1}, {1, 3, 2, 1, 1}, {1, 4, 1, 1, 1},
             {1, 4, 2, 1, 1}, {1, 4, 3, 1, 1}, {1, 5, 1, 1, 1}, {1, 5, 2, 1, 1}, {1, 5, 3, 1, 1}},
            ",")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace r;
    // Only the parameter file is written. The data file it names does not exist, and that is what
    // brings up the question.
    r.parameters(1);
    RunResult result = run_program(bin(c.program), {}, r.dir.path(), c.answers);
    // Status 1 although the template was written: it holds no trait values, so there is nothing to
    // analyse yet. The message names the new file for the user to fill in.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("\n File can't be oppened! \n Creat a new one? Y/N  "), std::string::npos);
    EXPECT_NE(result.out.find("\n Input Number for Env.  "), std::string::npos);
    EXPECT_NE(result.out.find("\n Input First, Last Numbers for Female Parent.   "), std::string::npos);
    EXPECT_NE(result.out.find("\n Input First, Last Numbers for Male Parent.     "), std::string::npos);
    EXPECT_NE(result.out.find("\n Input Number for Blocks. "), std::string::npos);
    EXPECT_EQ(read_file(r.data()), c.expected);
    EXPECT_NE(result.err.find("template " + r.data().string()), std::string::npos) << result.err;
    EXPECT_TRUE(r.no_outputs());
  }
}

TEST(GeneratorPrograms, TemplateWithGenerationsIsReadBackAsASimulationSetUp) {
  Workspace r;
  r.parameters(1);
  // Environments 1, females 1..2, males 1..3, 2 generations, 1 block; then the simulation set-up:
  // the fixed effect of environment 1, the priors of A and D, the residual prior.
  RunResult result = run_program(bin("gen_add_dom"), {}, r.dir.path(), "Y\n1\n1,2\n1,3\n2\n1\n7\n3\n4\n5\n");
  ASSERT_EQ(result.status, 0) << result.err;
  // Here the female and male ranges are listed one after the other, so parents 1 and 2, which are
  // in both, appear twice: 2 + 3 = 5 parent rows. The 2 x 3 - 2 = 4 crosses follow, each with
  // codes 1 and 2, which makes 8 more and 13 records in all.
  EXPECT_EQ(read_file(r.data()),
            "Year  Female  Male  Cross  Block\n" +
                rows({{1, 1, 1, 0, 1}, {1, 2, 2, 0, 1}, {1, 1, 1, 0, 1}, {1, 2, 2, 0, 1}, {1, 3, 3, 0, 1},
                      {1, 1, 2, 1, 1}, {1, 1, 2, 2, 1}, {1, 1, 3, 1, 1}, {1, 1, 3, 2, 1}, {1, 2, 1, 1, 1},
                      {1, 2, 1, 2, 1}, {1, 2, 3, 1, 1}, {1, 2, 3, 2, 1}},
                     "  "));
  // The question is put on the error stream; the file was not opened, so it is not said to be.
  EXPECT_NE(result.err.find("\n File can't be oppened! \n Creat a new one? Y/N  "), std::string::npos);
  EXPECT_EQ(result.out.find("Creat a new one"), std::string::npos);
  EXPECT_EQ(result.err.find("File has been oppened"), std::string::npos);
  EXPECT_NE(result.out.find("\n Input First, Last Numbers for Female Parent. "), std::string::npos);
  EXPECT_NE(result.out.find("\n Input Number of Generations. "), std::string::npos);
  EXPECT_NE(result.out.find("Fix Effect Value (Env.): 1   "), std::string::npos);
  EXPECT_NE(result.out.find(" Var <2> =  "), std::string::npos);
  EXPECT_NE(result.out.find(" Var <Error> =  "), std::string::npos);
  auto lines = lines_of(read_file(r.design()));
  // The lines are indexed up to 3 below, so a shorter file has to end the test here.
  ASSERT_GE(lines.size(), 4u);
  // The template header has five design columns and no trait column. That absence makes the run a
  // simulation set-up, and it leaves the trait file empty at the end of the test.
  EXPECT_EQ(lines[0], "5,0,");
  // 13 records, 1 environment, A and D (one block only: no block component), diallel D = 3 + 3.
  EXPECT_EQ(lines[1], "13,1,2,9,6,3,4,0,");
  EXPECT_EQ(lines[2], "7,1,");
  // A has 3 levels with prior 3 and D has 6 levels with prior 4; the last number is the residual
  // prior 5. D has 3 levels for the parents and 3 for the pairs 1-2, 1-3 and 2-3, since 1x2 and
  // 2x1 share one level. These are the 9 columns of the line above.
  EXPECT_EQ(lines[3], "3,3,6,4,5,");
  EXPECT_EQ(read_file(r.traits()), "");
}

TEST(GeneratorPrograms, AnswerOtherThanYesEndsWithoutCreatingTheFile) {
  // The last answer has its y on the second line. Only the first line may decide, so this is a no
  // as well.
  for (const char* answer : {"N\n", "\n", "x\ny\n"}) {
    SCOPED_TRACE(answer);
    Workspace r;
    r.parameters(1);
    RunResult result = run_program(bin("gen_add_dom"), {}, r.dir.path(), answer);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Exit this program and input correct file name again."), std::string::npos);
    EXPECT_NE(result.err.find(r.data().string()), std::string::npos);
    EXPECT_FALSE(fs::exists(r.data()));
  }
}

TEST(GeneratorPrograms, AnExistingDataFileThatCannotBeReadIsNeverReplacedByATemplate) {
  // A link to itself exists but can never be opened; so does a file without read permission, for a
  // user other than root. Neither may be offered for replacement, whatever is answered.
  struct Case {
    const char* name;
    // Puts the unreadable file at data(). It is called after parameters() and before the program
    // starts.
    std::function<void(const Workspace&)> make;
  };
  std::vector<Case> cases = {
      {"a symbolic link to itself", [](const Workspace& w) { fs::create_symlink(w.data().filename(), w.data()); }},
  };
  // Root can open a file whatever its permission bits say, so under root this case would not
  // produce the failure it is about.
  if (geteuid() != 0)
    cases.push_back({"a file without read permission", [](const Workspace& w) {
                       write_file(w.data(), "Env Female Male Cross Block Yield\n1 1 1 0 1 5.5\n");
                       fs::permissions(w.data(), fs::perms::none);
                     }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.parameters(1);
    c.make(w);
    // The input would answer every template question with valid values. If the program did offer a
    // replacement, it would go through and the checks below would fail.
    RunResult result = run_program(bin("gen_add_dom"), {}, w.dir.path(), "Y\n1\n1,2\n1,2\n1\n1\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("Creat a new one"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Can't open data file " + w.data().string()), std::string::npos) << result.err;
    // The order matters. is_symlink looks at the link itself, and when it holds, file_size is not
    // called; on a link to itself file_size would throw. For the other case the size can be read
    // without read permission, and it shows that the content was not cut to nothing.
    EXPECT_TRUE(fs::is_symlink(w.data()) || fs::file_size(w.data()) > 0);
    EXPECT_TRUE(w.no_outputs());
    std::error_code ignored;
    // Gives the owner access again after the checks. The overload with an error code is needed
    // because the link to itself cannot be followed and the plain one would throw.
    fs::permissions(w.data(), fs::perms::owner_all, ignored);
  }
}

TEST(GeneratorPrograms, TemplateCountsThatNoExperimentHasAreRefusedBeforeWriting) {
  struct Case {
    const char* name;
    const char* program;
    const char* answers;
    const char* message;
  };
  // Each case spoils one answer and keeps the others valid, so the message can be tied to that
  // answer. The two size cases are about the product: 100000 females by 100000 males are about
  // 10^10 crosses, more than a 32-bit integer can count.
  const Case cases[] = {
      {"no environment", "gen_add", "Y\n0\n1,2\n3,4\n2\n", "number of environments is 0"},
      {"a hundred million environments", "gen_add_dom", "Y\n100000000\n1,4\n1,4\n1\n2\n", "records, more than"},
      {"no block", "gen_sexlinked", "Y\n1\n1,3\n1,3\n0\n", "number of blocks is 0"},
      {"no generation", "gen_add_dom", "Y\n1\n1,3\n1,3\n0\n1\n", "number of generations is 0"},
      {"female parents from 0", "gen_add_dom_mat_pat", "Y\n1\n0,3\n1,3\n1\n", "female parents 0 to 3"},
      {"male range backwards", "gen_add_dom_epi", "Y\n1\n1,3\n5,4\n1\n1\n", "male parents 5 to 4"},
      {"a hundred thousand parents", "gen_add", "Y\n1\n1,100000\n1,100000\n1\n", "records, more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.parameters(1);
    RunResult result = run_program(bin(c.program), {}, w.dir.path(), c.answers);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("The data-file template is not written: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The refusal has to come before the file is opened for writing. A file left behind would be
    // taken as the data file by the next run, and the question would not come up again.
    EXPECT_FALSE(fs::exists(w.data()));
    EXPECT_TRUE(w.no_outputs());
  }
  // At the bound a plan is still written: 1000 environments of 1000 records.
  Workspace w;
  w.parameters(1);
  RunResult result = run_program(bin("gen_add"), {}, w.dir.path(), "Y\n1000\n1,10\n11,100\n1\n");
  EXPECT_EQ(result.status, 1);  // a template without generations is refused once written
  EXPECT_EQ(result.err.find("is not written"), std::string::npos) << result.err;
  // 10 + 90 parent lines and 10 x 90 crosses per environment.
  EXPECT_EQ(lines_of(read_file(w.data())).size(), 1000u * (100 + 900));
}

// --- Every generator on the shipped examples, read back through the reader --------------------------

std::vector<std::vector<float>> example_traits(const std::string& text, int design_columns) {
  // Collects the trait values by trait and then by record, so traits[1][0] is the second trait of
  // the first record. This is the order in which the trait file is compared.
  std::vector<std::vector<float>> traits;
  bool header = true;
  for (const auto& line : lines_of(text)) {
    auto fields = split_whitespace(line);
    if (fields.empty()) continue;
    if (header) {
      // The first line that is not blank is the header, and its fields beyond the design columns
      // give the number of traits. The header must have at least design_columns fields, because
      // the subtraction is unsigned.
      traits.resize(fields.size() - design_columns);
      header = false;
      continue;
    }
    for (std::size_t t = 0; t < traits.size(); ++t) traits[t].push_back(std::stof(fields[design_columns + t]));
  }
  return traits;
}

TEST(GeneratorPrograms, EveryGeneratorRunsOnTheShippedExamples) {
  for (bool animal : {false, true}) {
    const std::string data = example(animal ? "animal.txt" : "diallel.txt");
    const int columns = animal ? 6 : 5;
    const auto traits = example_traits(data, columns);
    for (const auto& program : animal ? kAnimal : kAgronomy) {
      SCOPED_TRACE(program);
      Workspace r;
      // All programs get the flag 1 and the answer "Y\n". The agronomy generators use the flag and
      // the animal ones the answer, so the block flag is expected to be 1 for both.
      RunResult result = r.run(program, data, 1, "Y\n");
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string text = read_file(r.design());
      DesignFile d = parse_design_file(text, program);
      EXPECT_EQ(design_file_text(d), text);  // writer -> reader -> writer round trip
      EXPECT_EQ(d.design_columns, columns);
      EXPECT_EQ(d.traits, 2);
      EXPECT_EQ(d.records, static_cast<int>(traits[0].size()));
      EXPECT_EQ(d.block_flag, 1);
      // Generators with _env in the name treat environments as random and keep a single fixed
      // level. gen_add_dom_env is the exception: it keeps both environments of the examples as
      // fixed levels, so its name must be excluded here.
      const bool random = program.find("_env") != std::string::npos && program != "gen_add_dom_env";
      EXPECT_EQ(d.environments, random ? 1 : 2);
      SparseDesign s;
      load_sparse_design(d, s);
      EXPECT_EQ(s.C(), d.columns);
      // The sparse columns are numbered from 1 to C(), so the loop starts at 1 and includes C().
      for (int k = 1; k <= s.C(); ++k) {
        EXPECT_GT(s.nnz(k), 0) << "column " << k;  // no all-zero column is kept
        // An entry is stored only for a coefficient that is not zero, and the models have no
        // negative ones.
        for (const auto& e : s.columns[k]) EXPECT_GT(e.coef, 0.0f);
      }
      // Floats are compared exactly. Both sides come from the same decimal text, and the file
      // stores the values in binary.
      EXPECT_EQ(read_trait_file(r.traits().string(), d.records, 2), traits);
    }
  }
}

// --- The breeder's environment codes -------------------------------------------------------------

// Environments coded 7 and 2020 (a gap before the first and between) give the trait file and the design of the same
// data coded 1 and 2; only the environments of the per-environment lists read the codes.
TEST(GeneratorPrograms, GappedEnvironmentCodesGiveTheDesignOfTheirLevels) {
  // The code of level n is codes[n - 1], so level 1 becomes 7 and level 2 becomes 2020. The
  // example files must not use an environment above 2, or the index would leave the array.
  const int codes[] = {7, 2020};
  for (bool animal : {false, true}) {
    const std::string levels = example(animal ? "animal.txt" : "diallel.txt");
    std::string coded;
    for (const std::string& line : lines_of(levels)) {
      const std::size_t blank = line.find_first_of(" \t");
      int environment = 0;
      // Only the first field is replaced; the rest of the line keeps its own separators. The
      // header line starts with a word, which is not a whole number, and is copied unchanged.
      coded += parse_whole_number(line.substr(0, blank), environment)
                   ? std::to_string(codes[environment - 1]) + line.substr(blank) + "\n"
                   : line + "\n";
    }
    for (const auto& program : animal ? kAnimal : kAgronomy) {
      SCOPED_TRACE(program);
      Workspace a, b;
      ASSERT_EQ(a.run(program, levels, 1, "Y\n").status, 0);
      const RunResult result = b.run(program, coded, 1, "Y\n");
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(read_file(b.traits()), read_file(a.traits()));
      DesignFile x = parse_design_file(read_file(a.design()), "levels", DesignModels::diallel);
      DesignFile y = parse_design_file(read_file(b.design()), "codes", DesignModels::diallel);
      // The loop below indexes both lists with one counter, so different lengths must stop the
      // test here.
      ASSERT_EQ(x.list_lines.size(), y.list_lines.size());
      // At least the pair list and one list of triples for each of the two environments must be
      // there, or the loop would check too little.
      ASSERT_GT(x.list_lines.size(), 2u);
      EXPECT_EQ(listed_environment_codes(y), (std::vector<int>{7, 2020}));
      for (std::size_t l = 0; l < x.list_lines.size(); ++l) {
        const std::vector<int> u = list_integers(x.list_lines[l]), v = list_integers(y.list_lines[l]);
        ASSERT_EQ(u.size(), v.size()) << "list line " << l;
        ASSERT_FALSE(u.empty());
        // Lines 1 and 2 hold (female, male, environment) triples, lines 3 and 4 (parent, environment) pairs; the
        // parents keep their codes.
        const std::size_t width = l <= 2 ? 3 : 2;
        for (std::size_t i = 0; i < u.size(); ++i)
          if (l > 0 && i % width == width - 1)
            EXPECT_EQ(v[i], codes[u[i] - 1]) << "list line " << l << " value " << i;
          else
            EXPECT_EQ(v[i], u[i]) << "list line " << l << " value " << i;
      }
      // With the lists compared value by value, they are taken out, so the remaining text of the
      // two design files can be required to be identical.
      x.list_lines.clear();
      y.list_lines.clear();
      EXPECT_EQ(design_file_text(y), design_file_text(x));
    }
  }
}

// --- Dominance levels per environment (gen_add_dom_env) and the environment lists ------------------

TEST(GeneratorPrograms, EnvironmentLackingACrossDropsItsSlot) {
  // Environment 1 has the crosses 1x2 and 3x1, environment 2 only 1x3. All three parents occur in
  // both.
  const std::string data =
      "Env F M G B Y\n"
      "1 1 1 0 1 1\n1 2 2 0 1 2\n1 3 3 0 1 3\n1 1 2 1 1 4\n1 3 1 1 1 5\n"
      "2 1 1 0 1 1\n2 2 2 0 1 2\n2 3 3 0 1 3\n2 1 3 1 1 6\n";
  Workspace r;
  ASSERT_EQ(r.run("gen_add_dom_env", data).status, 0);
  auto lines = lines_of(read_file(r.design()));
  // The five list lines are taken from the end of the file, and end() - 5 needs that many lines.
  ASSERT_GE(lines.size(), 5u);
  const std::vector<std::string> lists(lines.end() - 5, lines.end());
  // The pairs found anywhere in the data: first the parents, then the crosses with the smaller
  // code first. So 3x1 of environment 1 and 1x3 of environment 2 are the one pair 1,3.
  EXPECT_EQ(lists[0], "1,1, 2,2, 3,3, 1,2, 1,3, ");
  EXPECT_EQ(lists[1], "1,1,1, 2,2,1, 3,3,1, 1,2,1, 1,3,1, ");
  // The pair 1,2 is absent because environment 2 has no such cross. The parent lists that follow
  // are the same for both environments.
  EXPECT_EQ(lists[2], "1,1,2, 2,2,2, 3,3,2, 1,3,2, ");
  EXPECT_EQ(lists[3], "1,1, 2,1, 3,1, ");
  EXPECT_EQ(lists[4], "1,2, 2,2, 3,2, ");
}

TEST(GeneratorPrograms, AdditiveModelWithRandomEnvironmentsAddsParentEnvironmentPairs) {
  // Each environment has one parent line and one cross. Parent 2 enters environment 1 as the male
  // of 1x2, and parent 1 enters environment 2 as the male of 2x1, so all four parent by
  // environment levels are filled and none is dropped.
  const std::string data = "Env F M G B Y\n1 1 1 0 1 1\n1 1 2 1 1 2\n2 2 2 0 1 3\n2 2 1 1 1 4\n";
  Workspace fixed, random;
  ASSERT_EQ(fixed.run("gen_add", data).status, 0);
  ASSERT_EQ(random.run("gen_add_env", data).status, 0);
  auto f = lines_of(read_file(fixed.design()));
  auto e = lines_of(read_file(random.design()));
  // gen_add: A (2), AE (4) over two fixed environments; lists: (i,i), then triples per environment.
  EXPECT_EQ(f[1], "4,2,2,6,4,3,0,0,");
  EXPECT_EQ(std::vector<std::string>(f.end() - 3, f.end()),
            (std::vector<std::string>{"1,1,2,2,", "1,1,1,2,2,1,", "1,1,2,2,2,2,"}));
  // gen_add_env: A, AE and E (2 levels), one fixed level; the (i, e) pairs follow.
  EXPECT_EQ(e[1], "4,1,3,8,4,4,2,0,");
  EXPECT_EQ(e[2], "0,1,");
  EXPECT_EQ(e[4], "4,4,");
  EXPECT_EQ(std::vector<std::string>(e.end() - 5, e.end()),
            (std::vector<std::string>{"1,1,2,2,", "1,1,1,2,2,1,", "1,1,2,2,2,2,", "1,1 2,1 ", "1,2 2,2 "}));
}

TEST(GeneratorPrograms, MaternalGeneratorsGiveEveryEnvironmentTheLargestBlockCode) {
  // Environment 1 has blocks 1..2, environment 2 blocks 1..3.
  std::string data = "Env F M G B Y\n";
  // Every block gets the same two records, parent 1 and the cross 1x2, so the environments differ
  // in the number of blocks alone.
  for (int b = 1; b <= 2; ++b) data += "1 1 1 0 " + std::to_string(b) + " 1\n1 1 2 1 " + std::to_string(b) + " 2\n";
  for (int b = 1; b <= 3; ++b) data += "2 1 1 0 " + std::to_string(b) + " 1\n2 1 2 1 " + std::to_string(b) + " 2\n";
  Workspace mat, dom, mat_env;
  ASSERT_EQ(mat.run("gen_add_dom_mat", data).status, 0);
  ASSERT_EQ(dom.run("gen_add_dom", data).status, 0);
  ASSERT_EQ(mat_env.run("gen_add_dom_mat_env", data).status, 0);
  auto m = parse_design_file(read_file(mat.design()), "mat");
  auto d = parse_design_file(read_file(dom.design()), "dom");
  auto me = parse_design_file(read_file(mat_env.design()), "mat_env");
  // The maternal generator gives both environments the largest block code of the whole data, 3,
  // where gen_add_dom keeps each environment's own largest code. The variant with random
  // environments has one fixed level and so a single entry.
  EXPECT_EQ(m.blocks, (std::vector<int>{3, 3}));
  EXPECT_EQ(d.blocks, (std::vector<int>{2, 3}));
  EXPECT_EQ(me.blocks, std::vector<int>{3});
  // Block 3 of environment 1 has no record: its column is dropped, 5 block levels remain.
  EXPECT_EQ(m.levels.back(), 5);
  EXPECT_EQ(d.levels.back(), 5);
  EXPECT_EQ(me.levels.back(), 5);
}

TEST(GeneratorPrograms, BlockComponentNeedsTheFlagAndABlockAboveOne) {
  struct Case {
    // The flag is what the parameter file says, blocks tells whether the data has a block above 1,
    // and block_flag is what the design file must hold. The component is present only when both
    // conditions are met.
    int flag;
    bool blocks;
    int block_flag;
  };
  for (const Case& c : {Case{1, true, 1}, Case{0, true, 0}, Case{1, false, 0}}) {
    std::string data = c.blocks ? fixture("worked_example.txt") : "Env F M G B Y\n1 1 1 0 1 1\n1 2 2 0 1 2\n1 1 2 1 1 3\n";
    Workspace r;
    ASSERT_EQ(r.run("gen_add_dom", data, c.flag).status, 0);
    DesignFile d = read_design_file(r.design().string());
    EXPECT_EQ(d.block_flag, c.block_flag);
    // A and D make two components, and the block component, where there is one, is the third.
    EXPECT_EQ(d.components, 2 + c.block_flag);
  }
}

TEST(GeneratorPrograms, ChineseClosingLines) {
  Workspace r;
  RunResult result = r.run("gen_add", fixture("worked_example.txt"), 1, "", {"c"});
  ASSERT_EQ(result.status, 0);
  // Only the file name is expected between the words, not the full path, as in the English closing
  // line.
  EXPECT_NE(result.err.find("\n 电脑运算已完毕. \n 分析结果储存在文件" + r.traits().filename().string() + "中.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Alt"), std::string::npos);
}

TEST(GeneratorPrograms, BannersOnTheErrorStream) {
  Workspace r;
  RunResult five = r.run("gen_add_dom_epi", fixture("worked_example.txt"));
  EXPECT_NE(five.err.find("Data file should include five design columns followed by trait columns."),
            std::string::npos);
  RunResult six = r.run("gen_add_dom_mat_pat", fixture("worked_example.txt"));
  EXPECT_NE(six.err.find("(5)Replication, and (6)Sex."), std::string::npos);
  EXPECT_EQ(six.status, 0);  // still five design columns
  EXPECT_EQ(five.out.find("Random Term"), std::string::npos);
}

TEST(GeneratorPrograms, StemIsCutAtTheExtensionOfTheFileNameOnly) {
  TempDir dir;
  // The directory name has a dot and the data file has none. A cut at the last dot of the whole
  // path would put the results at trial.MAT and trial.DAT beside the directory.
  fs::create_directories(dir.path() / "trial.2024");
  fs::path data = dir.path() / "trial.2024" / "plots";
  write_file(data, fixture("worked_example.txt"));
  // This parameter file stops after five lines, so these two generators must run without the rest
  // of what Workspace writes.
  write_file(dir.path() / "model1.txt", data.string() + "\n1\n0\n1\n0\n");
  for (const char* program : {"gen_add", "gen_add_dom"}) {
    RunResult result = run_program(bin(program), {}, dir.path(), "");
    ASSERT_EQ(result.status, 0) << program << result.err;
    EXPECT_TRUE(fs::exists(dir.path() / "trial.2024" / "plots.MAT")) << program;
    EXPECT_TRUE(fs::exists(dir.path() / "trial.2024" / "plots.DAT")) << program;
    // Takes the design of the first program away, so the second one has to write its own to pass
    // the check.
    fs::remove(dir.path() / "trial.2024" / "plots.MAT");
  }
}

// --- Bad input -------------------------------------------------------------------------------------

struct BadInput {
  const char* name;
  const char* program;
  std::string data;         // empty: no data file
  std::string input;        // standard input
  std::string message;      // expected in the error stream
  bool names_data_line;     // the message names the data file and this line
  int line;
};

const std::string kHeader = "Env F M G B Y\n";

TEST(GeneratorPrograms, BadInputEndsWithAMessageAndNoOutput) {
  // Two cases need care. Parent code 2000000000 gives about 2 x 10^18 diallel levels, so five
  // environments need 10^19, past the 9.2 x 10^18 of a signed 64-bit integer, while four would
  // stay below it. The NUL byte is added as a one-character std::string because a literal would
  // end at it when converted, and a 5 right after \0 would be read as part of the escape.
  const BadInput cases[] = {
      {"unknown generation code", "gen_add_dom", kHeader + "1 1 1 0 1 1\n1 1 2 7 1 2\n", "",
       "No such case. exit program.", true, 3},
      {"code 30 outside AD+AA", "gen_add_dom_epi", kHeader + "1 1 2 30 1 2\n", "", "No such case.", true, 2},
      {"code 5 outside the A model", "gen_add", kHeader + "1 1 2 5 1 2\n", "", "No such case.", true, 2},
      {"environments not ascending", "gen_add_dom", kHeader + "1 1 1 0 1 1\n2 1 1 0 1 1\n1 2 2 0 1 1\n", "",
       "not grouped by environment in ascending order", true, 4},
      {"environment code below the one before it, gap between", "gen_add", kHeader + "3 1 1 0 1 1\n1 1 1 0 1 1\n", "",
       "environment 1 follows environment 3", true, 3},
      {"environment code 0", "gen_add_dom", kHeader + "0 1 1 0 1 1\n", "", "Environment code 0", true, 2},
      {"environment code beyond a design code", "gen_add_env", kHeader + "3000000000 1 1 0 1 1\n", "",
       "Environment code \"3000000000\"", true, 2},
      // Diallel levels of parent codes near 2^31 are about 2^61; five environments of them can't be numbered.
      {"interaction levels beyond numbering", "gen_add_dom",
       kHeader + "1 1 2000000000 1 1 1\n1 2000000000 1 1 1 1\n2 1 1 0 1 1\n3 1 1 0 1 1\n4 1 1 0 1 1\n5 1 1 0 1 1\n", "",
       "give more DE levels than a design can number", false, 0},
      {"female parent 0", "gen_add_dom", kHeader + "1 0 1 1 1 1\n", "", "Female parent code 0", true, 2},
      {"negative male parent", "gen_add_dom_mat_pat", kHeader + "1 1 -2 1 1 1\n", "", "Male parent code -2", true, 2},
      {"block 0", "gen_add_dom_epi_env", kHeader + "1 1 1 0 0 1\n", "", "Block code 0", true, 2},
      {"cross of a parent with itself", "gen_add_dom", kHeader + "1 1 1 0 1 1\n1 2 2 1 1 1\n", "",
       "equal parent codes", true, 3},
      {"code not a number", "gen_add", kHeader + "1 1 x 0 1 1\n", "", "Male parent code \"x\"", true, 2},
      {"trait not a number", "gen_add_dom", kHeader + "1 1 1 0 1 abc\n", "", "Trait value \"abc\"", true, 2},
      {"trait not finite", "gen_add_dom", kHeader + "1 1 1 0 1 1\n1 1 1 0 1 nan\n", "", "Trait value \"nan\"", true, 3},
      {"NUL byte inside a trait value", "gen_add_dom", kHeader + "1 1 1 0 1 1\n1 1 1 0 1 2" + std::string(1, '\0') + "5\n",
       "", "holds a NUL byte", true, 3},
      {"missing-value code -1e30 as a trait value", "gen_add", kHeader + "1 1 1 0 1 1\n1 2 2 0 1 -1e30\n", "",
       "Trait value \"-1e30\" of field 6 is too large: the square of a value", true, 3},
      {"a trait value of 40 digits", "gen_add_dom",
       kHeader + "1 1 1 0 1 1\n1 1 2 1 1 2\n1 2 2 0 1 1234567890123456789012345678901234567890\n", "",
       "Trait value \"1234567890123456789012345678901234567890\" of field 6 is too large: the square of a value", true, 4},
      {"a trait value beyond the range of a double", "gen_add", kHeader + "1 1 1 0 1 1e400\n", "",
       "Trait value \"1e400\" of field 6 is too large: the square of a value", true, 2},
      {"field count differs from header", "gen_add_dom", kHeader + "1 1 1 0 1\n", "", "5 fields", true, 2},
      {"header too short", "gen_sexlinked", "Env F M G B\n1 1 1 0 1\n", "", "header line", true, 1},
      {"no record", "gen_add_dom", kHeader, "", "holds no record", false, 0},
      {"no header line", "gen_add_dom", "1 1 1 0 1 1\n1 2 2 0 1 1\n", "", "header line of column names", true, 1},
      {"empty data file", "gen_sexlinked_env", "", "", "holds no", false, 0},
      {"end of input at the missing-file question", "gen_add_dom", "<missing>", "", "End of input", false, 0},
      {"end of input in the template", "gen_add_dom", "<missing>", "Y\n1\n1,2\n", "End of input", false, 0},
      {"end of input in the cross template", "gen_sexlinked", "<missing>", "Y\n1\n", "End of input", false, 0},
      {"end of input in the simulation set-up", "gen_add_dom", "<missing>", "Y\n1\n1,2\n1,2\n1\n2\n5\n",
       "End of input", false, 0},
      {"unreadable answer in the simulation set-up", "gen_add_dom", "Year F M G B\n1 1 1 0 1\n", "x\n",
       "Unreadable answer", false, 0},
      {"end of input at the block question", "gen_sexlinked", "E F M G B S Y\n1 1 1 0 1 1 1\n1 1 1 0 2 1 1\n", "",
       "End of input", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace r;
    r.parameters(1);
    // Only the text <missing> leaves the data file out. An empty string writes a file of no bytes,
    // which is what the case of the empty data file needs.
    if (c.data != "<missing>") write_file(r.data(), c.data);
    // Results of an earlier run must not survive a failed one.
    write_file(r.dir.path() / "data.MAT", "stale");
    write_file(r.dir.path() / "data.DAT", "stale");
    // Called directly and not through run(), which would write the data file even for the
    // missing-file cases.
    RunResult result = run_program(bin(c.program), {}, r.dir.path(), c.input);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.names_data_line) {
      // The full path and the line number must stand together in the message, so that a user with
      // a long data file can go straight to the record.
      EXPECT_NE(result.err.find("file " + r.data().string() + ", line " + std::to_string(c.line)), std::string::npos)
          << result.err;
    }
    // Both stale files were there before the run, so this holds only if the failing program
    // removed them.
    EXPECT_TRUE(r.no_outputs());
  }
}

TEST(GeneratorPrograms, ABlockEffectFlagOtherThanZeroOrOneIsRefused) {
  for (int flag : {2, -1}) {
    Workspace r;
    r.parameters(flag);
    // The data are valid, so the flag is the one thing that can make the run fail.
    write_file(r.data(), kHeader + "1 1 1 0 1 1\n1 1 2 1 1 2\n");
    RunResult result = run_program(bin("gen_add_dom"), {}, r.dir.path(), "");
    EXPECT_EQ(result.status, 1) << flag;
    EXPECT_NE(result.err.find("line 2: the block effect is " + std::to_string(flag)), std::string::npos) << result.err;
    EXPECT_TRUE(r.no_outputs());
  }
}

TEST(GeneratorPrograms, UnknownGenerationCodeSaysNoSuchCase) {
  Workspace r;
  RunResult result = r.run("gen_add_dom", kHeader + "1 1 2 9 1 2\n");
  EXPECT_EQ(result.status, 1);
  // The refusal is written in two wordings, one on each stream, and a script may watch either, so
  // both are checked.
  EXPECT_NE(result.out.find("NO SUCH case!"), std::string::npos);
  EXPECT_NE(result.err.find("No such case. exit program.\n"), std::string::npos);
}

TEST(GeneratorPrograms, MissingOrEmptyParameterFile) {
  // The first pass has no model1.txt at all and the second an empty one. Both must end with status
  // 1 and a message that names the file, and no question may be needed, as there is no input.
  for (bool exists : {false, true}) {
    TempDir dir;
    if (exists) write_file(dir.path() / "model1.txt", "");
    RunResult result = run_program(bin("gen_add_dom"), {}, dir.path(), "");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("model1.txt"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace verdane
