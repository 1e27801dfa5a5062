// A breeder's own data file read as written: the QTL layout told by the options or by header names
// made for it (never guessed from others), codes read as the programs read them, traits that bear a
// design column's name, the closing field and a lone "-".
#include <gtest/gtest.h>

#include <regex>

#include "frontend/core/answers.h"
#include "frontend/core/catalog.h"
#include "frontend/core/command_line.h"
#include "frontend/core/split.h"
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

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Read from the source tree, so the tests follow the examples as they are shipped; a change to an
// example can alter the counts and line numbers expected below.
std::string Example(const std::string& name) { return ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/" + name); }

// The example with its first line (the header) replaced.
std::string WithHeader(const std::string& text, const std::string& header) {
  // The kept part begins with the newline that ended the old header, so the new header must not
  // bring its own. The data lines stay byte for byte the same.
  return header + text.substr(text.find('\n'));
}

// The outcome of one process together with what it wrote, copied out because the console that
// collected it is local to RunOn.
struct RunnerRun {
  ProcessResult result;
  std::string out, err;
};

// verdane-run with the suite's programs on the file `name` holding `text`, in dir.
RunnerRun RunOn(const TempDir& dir, const std::string& name, const std::string& text, std::vector<std::string> args) {
  WriteFile(dir / name, text);
  // The file is named without its directory, since the program is started with dir as its working
  // directory. The directory of the real programs is passed, so these runs compute actual figures,
  // unlike those on stubs.
  args.insert(args.end(), {"--bin-dir", VERDANE_REAL_BIN_DIR, name});
  ScriptedConsole console;
  RunnerRun r;
  r.result = run_program(VERDANE_RUN_BINARY, args, dir.path(), console);
  r.out = console.output();
  r.err = console.error();
  return r;
}

// Only parses, without running. The same data line follows each header whatever its number of
// columns, so the outcome turns on the header and the flags. The directory is removed on return,
// so the data file that command names no longer exists.
std::string ParseQtl(const std::string& header, const std::vector<std::string>& flags, RunCommand& command) {
  TempDir dir;
  WriteFile(dir / "data.txt", header + "\n1 1 1 2.5 ;\n");
  std::vector<std::string> args = {"qtl"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(dir / "data.txt");
  return ParseRunCommand(args, command);
}

// A report without the lines that name its file and the time of the run.
std::string Figures(const std::string& report) {
  std::string kept;
  // Two runs of the same analysis differ in the file name, the date and the time used; with those
  // lines dropped, the rest can be compared as text.
  for (const std::string& line : SplitLines(report))
    if (!Has(line, "File name is") && !Has(line, "Date and Time") && !Has(line, "Time Used")) kept += line + "\n";
  return kept;
}

// ---- the QTL layout ----

TEST(OwnFile, AQtlHeaderOfOwnNamesIsRefusedUntilTheLayoutOptionsAreGiven) {
  // Names that a reader might understand but that are not on the list: own words, single letters,
  // Chinese words, names with a suffix, and plain numbers. Each must be refused rather than
  // guessed at.
  const std::vector<std::string> refused = {"Trial Plot RIL_no Yield Height ;", "E B G Yield ;",
                                            "Farm Rep Line Yield ;", "环境 区组 基因型 Yield ;",
                                            "Env_code Blk_code Geno_code Yield ;", "1 2 3 Yield ;"};
  for (const auto& header : refused) {
    SCOPED_TRACE(header);
    RunCommand command;
    const std::string error = ParseQtl(header, {}, command);
    EXPECT_TRUE(Has(error, "The header does not tell the QTL layout")) << error;
    EXPECT_TRUE(Has(error, "--environment-effect yes or no and --block-effect yes or no")) << error;
    // The first field ends at the first space, which also holds for the Chinese header, as no byte
    // of a multi-byte UTF-8 character equals a space.
    const std::string first = header.substr(0, header.find(' '));
    EXPECT_TRUE(Has(error, "column 1 (" + first + ") names no design column")) << error;
  }
  // An environment column without a block or genotype name after it: the layout is not told either.
  RunCommand command;
  // A recognised first column is not enough: Years is accepted as the environment, but Plot leaves
  // the rest open, so both options are asked for and the message says what each column was taken
  // for.
  std::string error = ParseQtl("Years Plot RIL_no Yield ;", {}, command);
  EXPECT_TRUE(Has(error, "--environment-effect yes or no and --block-effect yes or no")) << error;
  EXPECT_TRUE(Has(error, "column 1 (Years) is named as the environment, column 2 (Plot) names no design column"))
      << error;
  RunCommand env_given;
  error = ParseQtl("Trial Plot RIL_no Yield ;", {"--environment-effect", "yes"}, env_given);
  // The word "give" directly before --block-effect shows that the option already given is not
  // asked for again.
  EXPECT_TRUE(Has(error, "give --block-effect yes or no (")) << error;
  // Given, the options decide; nothing is said of the header.
  RunCommand given;
  ASSERT_EQ(ParseQtl("Trial Plot RIL_no Yield ;", {"--environment-effect", "yes", "--block-effect", "yes"}, given), "");
  EXPECT_EQ(given.records.coefficients.qtl.m_nEnvEffect, 1);
  EXPECT_EQ(given.records.coefficients.qtl.m_nBlockEffect, 1);
  // settled holds the layout derived from the header, so it stays empty when both options were
  // given.
  EXPECT_EQ(given.settled, "");
}

TEST(OwnFile, TheQtlHeaderSettlesTheLayoutByTheNamesOfTheHeaderCheckInAnyCaseAndNumber) {
  struct Case {
    std::string header;
    int environment, block;
    std::string settled;
  };
  // The first case states the whole sentence and the others only the part that matters to them.
  // The genotype column moves with the layout: it is column 3 after environment and block, column
  // 2 after one of them, and column 1 when it stands alone.
  const Case cases[] = {
      {"Years Blk Geno Yield ;", 1, 1,
       "Layout from the header : environment in column 1 (Years), block in column 2 (Blk), genotype in column 3 "
       "(Geno) (as --environment-effect yes --block-effect yes)."},
      {"SITES Reps Lines Yield ;", 1, 1, "environment in column 1 (SITES), block in column 2 (Reps)"},
      {"Locations Genotypes Yield ;", 1, 0, "environment in column 1 (Locations), no block column, genotype in column 2"},
      {"Season Rep RIL Yield ;", 1, 1, "genotype in column 3 (RIL)"},
      {"envir Variety Yield ;", 1, 0, "(as --environment-effect yes --block-effect no)"},
      {"Replications Entries Yield ;", 0, 1, "no environment column, block in column 1 (Replications)"},
      {"Families Yield ;", 0, 0, "no environment column, no block column, genotype in column 1 (Families)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RunCommand command;
    ASSERT_EQ(ParseQtl(c.header, {}, command), "");
    EXPECT_EQ(command.records.coefficients.qtl.m_nEnvEffect, c.environment);
    EXPECT_EQ(command.records.coefficients.qtl.m_nBlockEffect, c.block);
    EXPECT_TRUE(Has(command.settled, c.settled)) << command.settled;
  }
}

// The names are taken from RoleNamesText and looked up in the help text, the help page, the header
// check and the QTL parser, so a name added to one place but not to the others fails here.
TEST(OwnFile, OneListOfNamesServesTheHeaderCheckTheQtlDefaultsAndTheHelp) {
  const std::string help = RunHelpText("qtl");
  const std::string page = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/frontend/help/data-files.html");
  for (DesignRole role : {DesignRole::environment, DesignRole::block, DesignRole::genotype}) {
    const std::string names = RoleNamesText(role);
    SCOPED_TRACE(names);
    EXPECT_TRUE(Has(help, names)) << help;
    EXPECT_TRUE(Has(page, "<td>" + names + "</td>"));
    // Each name, in other case and in the plural, tells a column to the header check and to the QTL
    // layout alike.
    for (std::size_t at = 0; at <= names.size();) {
      // Cuts the list at each comma and space. In "ab, cd" the first name ends at 2 and the next
      // starts at 4; the last name ends at the size of the text, which moves the start past it and
      // ends the loop.
      std::size_t end = names.find(", ", at);
      if (end == std::string::npos) end = names.size();
      const std::string name = names.substr(at, end - at);
      at = end + 2;
      std::string upper = name;
      // toupper is undefined for negative values other than EOF, and a plain char may be negative,
      // hence the cast to unsigned char first.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (const std::string& form : {name, upper, name + "s"}) {
        EXPECT_TRUE(NamesRole(form, role)) << form;
        RunCommand command;
        // A header needs a genotype name to settle the layout. A genotype form can stand first by
        // itself, while an environment or block form needs Geno after it.
        const std::string header = role == DesignRole::genotype ? form + " Yield ;" : form + " Geno Yield ;";
        EXPECT_EQ(ParseQtl(header, {}, command), "") << form;
        EXPECT_FALSE(command.settled.empty()) << form;
      }
    }
  }
  // Single letters are no names of the environment, in keeping with the refusal of the header "E B
  // G Yield ;" at its first column.
  for (const char* letter : {"E", "B", "G"}) EXPECT_FALSE(NamesRole(letter, DesignRole::environment));
}

TEST(OwnFile, TheShippedQtlExampleUnderOwnNamesRunsOnlyWithTheOptionsAndThenAsTheOriginal) {
  const std::string example = Example("qtl.txt");
  TempDir original_dir;
  // The run under the shipped header gives the figures that the later runs of this test are
  // measured against.
  RunnerRun original = RunOn(original_dir, "qtl.txt", example, {"qtl"});
  ASSERT_TRUE(original.result.ok()) << original.err;
  const std::string pre = ReadFile(original_dir / "qtl.Pre");
  const std::string summary = ReadFile(original_dir / "qtl.VDN");
  // The header told the layout, and the runner says so.
  const std::string told = "Layout from the header : environment in column 1 (Env), block in column 2 (Blk), genotype "
                           "in column 3 (Geno) (as --environment-effect yes --block-effect yes).";
  EXPECT_TRUE(Has(summary, told + "\n")) << summary;
  EXPECT_TRUE(Has(original.out, told + "\n")) << original.out;
  EXPECT_TRUE(Has(pre, "Yield") && Has(pre, "Height")) << pre;

  // Only the header differs from the example, so once the layout is known the analysis has to come
  // out the same.
  const std::string own = WithHeader(example, "Trial Plot RIL_no Yield Height ;");
  TempDir refused_dir;
  RunnerRun refused = RunOn(refused_dir, "qtl.txt", own, {"qtl"});
  EXPECT_EQ(refused.result.exit_status, 1);
  EXPECT_TRUE(Has(refused.err, "--environment-effect yes or no and --block-effect yes or no")) << refused.err;
  // Together with the listing below, this shows that the refusal comes before a program is
  // announced and before a file is written.
  EXPECT_FALSE(Has(refused.out, "Running ")) << refused.out;
  EXPECT_EQ(ListDir(refused_dir.path()), (std::set<std::string>{"qtl.txt"}));

  TempDir given_dir;
  RunnerRun given = RunOn(given_dir, "qtl.txt", own, {"qtl", "--environment-effect", "yes", "--block-effect", "yes"});
  ASSERT_TRUE(given.result.ok()) << given.err;
  // Compared whole and unfiltered, which works only as long as this report carries nothing that
  // varies between runs, such as a date.
  EXPECT_EQ(ReadFile(given_dir / "qtl.Pre"), pre);
  EXPECT_FALSE(Has(ReadFile(given_dir / "qtl.VDN"), "Layout from the header")) << given.out;

  // Years: an environment column by the header check's names, plural included.
  TempDir years_dir;
  // Years takes the place of Env, and no option is given: the header settles the layout by itself
  // and the figures stay the same.
  RunnerRun years = RunOn(years_dir, "qtl.txt", WithHeader(example, "Years Blk Geno Yield Height ;"), {"qtl"});
  ASSERT_TRUE(years.result.ok()) << years.err;
  EXPECT_EQ(ReadFile(years_dir / "qtl.Pre"), pre);
  EXPECT_TRUE(Has(ReadFile(years_dir / "qtl.VDN"), "\t <1> Have environment effect : Yes.\n"));
  EXPECT_TRUE(Has(years.out, "Layout from the header : environment in column 1 (Years)")) << years.out;
}

// ---- refusals that say what they found ----

TEST(OwnFile, ATraitNamedLikeADesignColumnRunsAfterOwnDesignNamesAndIsNamedOtherwise) {
  // The Treat layout as the header check sees it: five design columns in order, each with its
  // usual name and its role. Fields from column 6 on are traits.
  const HeaderLayout treat{"trial", "Treat",
                           {{"Var", DesignRole::variety}, {"Year", DesignRole::year}, {"Loca", DesignRole::location},
                            {"Trt", DesignRole::treatment}, {"Blk", DesignRole::block}}};
  // Splits the header at single spaces and returns the verdict of the check, which is empty when
  // the header is accepted. Two spaces in a row would yield an empty field.
  auto check = [&](const std::string& header) {
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < header.size();) {
      std::size_t end = header.find(' ', at);
      if (end == std::string::npos) end = header.size();
      fields.push_back(header.substr(at, end - at));
      at = end + 1;
    }
    return CheckHeaderFields("d.txt", fields, treat);
  };
  // Each of these also names a design column. After five design names of the user's own they must
  // pass as traits, both as the first trait and behind another one.
  for (const char* trait : {"Rep", "Season", "Site", "Var", "Reps", "Treatment"}) {
    SCOPED_TRACE(trait);
    EXPECT_EQ(check(std::string("Hybrid Campaign Station Regime Plot ") + trait), "");
    EXPECT_EQ(check(std::string("Hybrid Campaign Station Regime Plot Yield ") + trait), "");
  }
  // Design names beside an own name: the trait is named as such, nothing claimed missing.
  const std::string mixed = check("Var Year Loca Trt Plot Rep");
  EXPECT_TRUE(Has(mixed, "column 6 is named Rep, like the block column, which the Treat layout has in column 5 (named "
                         "Plot here), but it stands among the trait columns: it may be a trait or the block column out "
                         "of place"))
      << mixed;
  EXPECT_FALSE(Has(mixed, "A design column is missing")) << mixed;
  // A design column out of place among the design columns is still refused as such.
  EXPECT_TRUE(Has(check("Var Year Loca Blk Yield Height"), "A design column is missing or out of place"));

  // The trial example under own names with a trait named Rep runs as the original.
  const std::string example = Example("trial.txt");
  TempDir original_dir, own_dir;
  RunnerRun original = RunOn(original_dir, "trial.txt", example, {"trial", "--model", "Treat"});
  ASSERT_TRUE(original.result.ok()) << original.err;
  RunnerRun own = RunOn(own_dir, "trial.txt", WithHeader(example, "Hybrid Campaign Station Regime Plot Yield Rep"),
                  {"trial", "--model", "Treat"});
  ASSERT_TRUE(own.result.ok()) << own.err;
  // The trait keeps the name from the user's header in the report.
  EXPECT_TRUE(Has(ReadFile(own_dir / "trial.VAR"), "Rep"));
}

TEST(OwnFile, AQtlHeaderWithAClosingFieldOtherThanASemicolonAloneIsRefusedNamingIt) {
  const std::string example = Example("qtl.txt");
  // The header has five names before the closing field, so the closing field is column 6 in the
  // message. Both values begin with a semicolon, so testing the first character alone would let
  // them pass.
  for (const char* closing : {";;", ";x"}) {
    SCOPED_TRACE(closing);
    TempDir dir;
    RunnerRun r = RunOn(dir, "qtl.txt", WithHeader(example, std::string("Env Blk Geno Yield Height ") + closing), {"qtl"});
    EXPECT_EQ(r.result.exit_status, 1);
    EXPECT_TRUE(Has(r.err, std::string("its last field, column 6, is ") + closing +
                               ", where the closing field is \";\" alone"))
        << r.err;
    // The header is to blame, so no data line may be named in the message.
    EXPECT_FALSE(Has(r.err, "line 2")) << r.err;
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"qtl.txt"}));
  }
}

TEST(OwnFile, ALoneDashIsAMissingValueLikeADot) {
  const FieldRule qtl = QtlRule(3);
  // The number is the count of fields expected on the line, and the rule is built for three design
  // columns. A sign alone is rejected, plus as well as minus, while -3 is a number and is
  // accepted.
  EXPECT_EQ(ClassifyLine("1 1 2 - 88.18 ;", 6, qtl), LineVerdict::Rejected);
  EXPECT_EQ(ClassifyLine("1 1 2 -", 4, GenericRule(3)), LineVerdict::Rejected);
  EXPECT_EQ(ClassifyLine("1 1 2 + 3", 5, GenericRule(3)), LineVerdict::Rejected);
  EXPECT_EQ(ClassifyLine("1 1 2 -3 ;", 5, qtl), LineVerdict::Accepted);
  const SetAsideReason why = WhySetAside("1 1 2 - 88.18 ;", 6, qtl);
  EXPECT_EQ(why.kind, SetAsideKind::missing_data);
  // Fields are counted from 1 in the text: after the three design columns, the dash is field 4.
  EXPECT_EQ(why.text, "field 4 (-) is a missing value");

  // The shipped example with "-" where it has ".": the same analysis, the line set aside as missing.
  const std::string example = Example("qtl.txt");
  std::string dashed = example;
  // Replaces the first lone dot, keeping the length. If the example had no such dot, find would
  // return npos and replace would throw, so the test cannot pass without a dash in the data.
  dashed.replace(dashed.find(" . "), 3, " - ");
  TempDir dot_dir, dash_dir;
  RunnerRun dot = RunOn(dot_dir, "qtl.txt", example, {"qtl"});
  RunnerRun dash = RunOn(dash_dir, "qtl.txt", dashed, {"qtl"});
  ASSERT_TRUE(dot.result.ok()) << dot.err;
  ASSERT_TRUE(dash.result.ok()) << dash.err;
  // The figures must be equal, since the same line is left out in both runs. The counts below
  // agree too: 46 accepted and 2 abandoned, with the dot or with the dash.
  EXPECT_EQ(ReadFile(dash_dir / "qtl.Pre"), ReadFile(dot_dir / "qtl.Pre"));
  EXPECT_TRUE(Has(ReadFile(dash_dir / "qtl.cgb"), "line 2: field 4 (-) is a missing value."));
  EXPECT_TRUE(Has(ReadFile(dot_dir / "qtl.VDN"), "46 line(s) accepted.\n2 line(s) abandoned.\n"));
  EXPECT_TRUE(Has(ReadFile(dash_dir / "qtl.VDN"), "46 line(s) accepted.\n2 line(s) abandoned.\n"));
}

// ---- codes as the programs read them ----

TEST(OwnFile, CodesAreCountedAsTheProgramsReadThem) {
  // The first row is the header and is not counted. In column 0 the codes 1, 01 and 001 are read
  // as the same number, so with 2 there are two distinct codes.
  const std::vector<std::vector<std::string>> rows = {{"Var", "Y"}, {"1", "2"}, {"01", "3"}, {"001", "4"}, {"2", "5"}};
  EXPECT_EQ(CountCodes(rows, {0}).distinct, 2);
  // Leading zeros go from a code made of digits, while a code with a letter in it is kept as
  // written.
  EXPECT_EQ(CodeAsRead("007"), "7");
  EXPECT_EQ(CodeAsRead("x1"), "x1");

  // The trial example with variety 1 written 01 in its second year: four varieties, as the program reads them.
  const std::string example = Example("trial.txt");
  std::string zeros;
  // rfind with position 0 tests whether the line starts with the prefix. Such a line gets a 0 in
  // front, so "1 2 ..." becomes "01 2 ..." and the other lines stay.
  for (const std::string& line : SplitLines(example))
    zeros += (line.rfind("1 2 ", 0) == 0 ? "0" + line : line) + "\n";
  // Makes sure that the example was really altered; otherwise the comparisons below would set it
  // against itself.
  ASSERT_NE(zeros, example);
  TempDir original_dir, four_dir, five_dir;
  const std::vector<std::string> four = {"trial", "--model", "Treat", "--contrast", "1,-1,0,0"};
  RunnerRun original = RunOn(original_dir, "trial.txt", example, four);
  ASSERT_TRUE(original.result.ok()) << original.err;
  RunnerRun r4 = RunOn(four_dir, "trial.txt", zeros, four);
  ASSERT_TRUE(r4.result.ok()) << r4.err;
  // Only the file name and the times may differ. If 01 counted as a variety of its own, the four
  // coefficients would no longer fit the data.
  EXPECT_EQ(Figures(ReadFile(four_dir / "trial.VAR")), Figures(ReadFile(original_dir / "trial.VAR")));
  EXPECT_TRUE(Has(ReadFile(four_dir / "trial.VAR"), " +<1>  -<2> "));
  // One coefficient more than the varieties: refused, never cut to the first four.
  RunnerRun r5 = RunOn(five_dir, "trial.txt", zeros, {"trial", "--model", "Treat", "--contrast", "0,1,-1,0,0"});
  EXPECT_EQ(r5.result.exit_status, 1);
  EXPECT_TRUE(Has(r5.err, "gives 5 coefficients, but the data hold 4 varieties")) << r5.err;
  EXPECT_EQ(ListDir(five_dir.path()), (std::set<std::string>{"trial.txt"}));

  // The seed example with female parent 1 written 01 where its male is 2: three parents.
  const std::string seed = Example("seed.txt");
  std::string seed_zeros;
  // The prefix has two spaces between its columns. Position 4 is just behind the female code, so
  // "1  1  2 " becomes "1  01  2 " and the male code keeps its place.
  for (const std::string& line : SplitLines(seed))
    seed_zeros += (line.rfind("1  1  2 ", 0) == 0 ? "1  01" + line.substr(4) : line) + "\n";
  ASSERT_NE(seed_zeros, seed);
  TempDir seed_dir, seed_zeros_dir, seed_four_dir;
  // Three coefficients for three parents: the contribution contrast is counted over parents, so a
  // code 01 beside 1 must not make a fourth.
  const std::vector<std::string> contribution = {"seed", "--condition", "contribution", "--contribution-contrast",
                                                 "1,-1,0"};
  RunnerRun seed_original = RunOn(seed_dir, "seed.txt", seed, contribution);
  ASSERT_TRUE(seed_original.result.ok()) << seed_original.err;
  RunnerRun seed_three = RunOn(seed_zeros_dir, "seed.txt", seed_zeros, contribution);
  ASSERT_TRUE(seed_three.result.ok()) << seed_three.err;
  EXPECT_EQ(Figures(ReadFile(seed_zeros_dir / "seedC.VAR")), Figures(ReadFile(seed_dir / "seedC.VAR")));
  // The counterpart of the run above: the fourth coefficient would fit if 01 were a parent of its
  // own, so the refusal shows that it was read as 1.
  RunnerRun seed_four = RunOn(seed_four_dir, "seed.txt", seed_zeros,
                              {"seed", "--condition", "contribution", "--contribution-contrast", "1,-1,0,0"});
  EXPECT_EQ(seed_four.result.exit_status, 1);
  EXPECT_TRUE(Has(seed_four.err, "gives 4 coefficients, but the data hold 3 parents")) << seed_four.err;
}

}  // namespace
}  // namespace verdane::frontend
