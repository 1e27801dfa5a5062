// Bad inputs end with a message naming the file and the line, exit status 1, and no design, trait
// or QTL data file left behind (also none of an earlier run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace trialgen_test {
namespace {

// Runs the generator programs on one bad input after another and checks how each of them fails.
// Each row of the case table gives a program, its parameters, an optional data table and the text
// fed to its input; the loop runs it in a fresh directory that already holds result files. It then
// checks the exit status, the parts of the error text and which files remain. A new bad input
// needs only a new row.
struct BadCase {
  const char* what;
  const char* program;
  std::vector<int> parameters;
  const char* data;  // nullptr: no data file
  const char* input;
  // Each part is searched for on its own, so neither their order nor the text between them is
  // checked.
  std::vector<const char*> message;  // parts the message must hold ("@" stands for the data path)
};

// A well-formed table, so the case that uses it can fail only over its flag, not over its data.
const char* const kTrial = "V Y L T B X\n1 1 1 1 1 2\n";

TEST(BadInputs, EndWithAMessageExitOneAndNoResultFiles) {
  const std::vector<BadCase> cases = {
      {"variety code 0", "gen_trial_factorial", {0, 0}, "V Y L T B X\n1 1 1 1 1 2\n0 1 1 1 1 3\n", "",
       {"Variety code 0 is not positive", "file @, line 3"}},
      {"negative block", "gen_trial_factorial_rand", {1, 1, 0}, "V Y L T B X\n1 1 2 1 -1 3\n", "",
       {"Block code -1 is not positive", "line 2"}},
      {"word for a year", "gen_trial_factorial", {0, 0}, "V Y L T B X\n1 one 1 1 1 2\n", "",
       {"Year code \"one\" is not a whole number", "line 2"}},
      {"word for a trait", "gen_trial_factorial_rand", {0, 1, 0}, "V Y L T B X\n\n1 1 1 1 1 abc\n", "",
       {"Trait value \"abc\" is not a number", "line 3"}},
      {"short record", "gen_trial_factorial_rand", {1, 1, 0}, "V Y L T B X Z\n1 1 1 1 1 2 3\n1 1 2 1 1 2\n", "",
       {"A record has 6 fields where the header names 7", "line 3"}},
      {"header only", "gen_trial_factorial", {0, 0}, "V Y L T B X\n", "", {"holds no record"}},
      {"missing data file, TreatR", "gen_trial_factorial_rand", {1, 1, 0}, nullptr, "",
       {"Can't Open This Data File. Quit Analysis! ", "@"}},
      {"end of input at the question", "gen_trial_factorial", {0, 0}, nullptr, "", {"End of input"}},
      {"no to the question", "gen_trial_factorial", {0, 0}, nullptr, "n\n",
       {"Exit this program and input correct file name again."}},
      {"genotype flag 2", "gen_trial_factorial_rand", {2, 1, 0}, kTrial, "", {"line 2"}},
      {"cluster without traits", "gen_popclass", {1, 0, 0}, "V Y L B\n1 1 1 1\n", "", {"no trait column"}},
      {"cluster block twice", "gen_popclass", {1, 0, 0}, "V Y L B X\n1 1 1 1 2\n2 1 1 1 3\n1 1 1 1 4\n", "",
       {"second record of block 1", "line 4"}},
      {"cluster grouping 4", "gen_popclass", {4, 0, 0}, "V Y L B X\n1 1 1 1 2\n", "", {"No such case. exit program."}},
      {"cluster code 0", "gen_popclass", {1, 0, 0}, "V Y L B X\n1 1 0 1 2\n", "", {"Location code 0", "line 2"}},
      {"cluster without a present cell", "gen_popclass", {1, 0, 0}, "V Y L B X\n1 1 1 1 0\n", "", {"no present cell"}},
      {"QTL word for a value", "gen_qtl", {0, 0}, "G X ;\n1 2.5 ;\n2 high ;\n", "",
       {"Trait value \"high\" is not a number", "line 3"}},
      {"QTL missing genotype", "gen_qtl", {1, 0}, "E G X ;\n1 1 2.5 ;\n1 . 2.5 ;\n", "",
       {"Genotype code \".\" is not a whole number", "line 3"}},
      {"QTL genotype 0", "gen_qtl", {0, 0}, "G X ;\n0 2.5 ;\n", "", {"Genotype code 0 is not positive", "line 2"}},
      {"QTL closing field", "gen_qtl", {0, 0}, "G X ;\n1 2.5 3\n", "", {"closing field", "line 2"}},
      {"QTL records without the header's closing field", "gen_qtl", {1, 0}, "E G X ;\n1 1 2.5\n", "",
       {"the header ends with \";\" but the records do not", "line 2"}},
      {"QTL records closing a header without it", "gen_qtl", {0, 0}, "G X\n1 2.5 ;\n", "",
       {"the records end with \";\" but the header does not", "line 2"}},
      {"QTL header and no record", "gen_qtl", {1, 1}, "E B G X ;\n", "", {"holds no record after its header line",
                                                                           "environment, block, genotype codes"}},
      {"QTL no trait", "gen_qtl", {1, 1}, "E B G ;\n1 1 1 ;\n", "", {"at least one trait"}},
      {"QTL flag 2", "gen_qtl", {2, 0}, "G X ;\n1 2.5 ;\n", "", {"line 2"}},
      {"QTL all records incomplete", "gen_qtl", {0, 0}, "G X ;\n1 . ;\n", "", {"no record without a missing value"}},
  };
  for (const BadCase& c : cases) {
    // All cases share the same checks, so a failure could not be matched to its row without this
    // name.
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data_path = dir.path() / "bad data.txt";
    // Results of an earlier run must not survive a failed one.
    write_file(dir.path() / "bad data.MAT", "old");
    // Planted for gen_qtl too, which does not write it, so that the check below can tell removing
    // its own results from removing another program's.
    write_file(dir.path() / "bad data.DAT", "old");
    write_file(dir.path() / "bad data.QTL", "old");
    // A null data pointer is passed on as an empty string, so a row with "" as data would run just
    // like one with nullptr.
    const auto run = run_generator(dir, c.program, "bad data.txt", c.data ? c.data : "", c.parameters, c.input);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* part : c.message) {
      std::string wanted = part;
      const auto at = wanted.find('@');
      // Only the first "@" of a part is replaced. The guard is needed because replace throws when
      // the position is npos.
      if (at != std::string::npos) wanted.replace(at, 1, data_path.string());
      EXPECT_NE(run.err.find(wanted), std::string::npos) << "wanted \"" << wanted << "\" in:\n" << run.err;
    }
    // gen_qtl writes the QTL data file and the design file; the others the trait and design files.
    const bool qtl = std::string(c.program) == "gen_qtl";
    EXPECT_FALSE(fs::exists(dir.path() / "bad data.MAT"));
    // Only the program's own old results may go: after gen_qtl the .DAT file remains and the .QTL
    // file is gone, after the others it is the reverse.
    EXPECT_EQ(fs::exists(dir.path() / "bad data.DAT"), qtl);
    EXPECT_EQ(fs::exists(dir.path() / "bad data.QTL"), !qtl);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // It accepts any extension, which is why the result files are checked by name above; a file
      // under another name fails.
      EXPECT_TRUE(name == "bad data.txt" || name == "model1.txt" || name.rfind("bad data.", 0) == 0) << name;
    }
  }
}

}  // namespace
}  // namespace trialgen_test
