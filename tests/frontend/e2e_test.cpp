// The agronomy and animal chains with the suite's own programs on the shipped examples. A case is
// skipped while its programs or its example are not there yet.
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/process.h"

namespace verdane::frontend {
namespace {

using testing::ListDir;
using testing::TempDir;
namespace fs = std::filesystem;

struct EndToEnd {
  std::string name;
  std::string example;  // below the examples directory
  std::vector<std::string> flags;
  std::vector<std::string> programs;
  std::set<std::string> results;  // extensions of the results beside the data
  std::string answers = "";        // typed at the programs' prompts
};

void PrintTo(const EndToEnd& c, std::ostream* os) { *os << c.name; }

class RealChains : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(RealChains, LeaveOnlyTheResultsAndTheSummaryBesideTheData) {
  const EndToEnd& c = GetParam();
  const std::string bin = VERDANE_REAL_BIN_DIR;
  for (const auto& program : c.programs)
    if (!is_executable_file(bin + "/" + program)) GTEST_SKIP() << program << " is not built yet";
  const std::string example = std::string(VERDANE_EXAMPLES_DIR) + "/" + c.example;
  if (!fs::exists(example)) GTEST_SKIP() << example << " is not there yet";

  TempDir data;
  fs::copy_file(example, data / "trial.txt");
  std::vector<std::string> args = {c.name.substr(0, c.name.find('_'))};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  args.insert(args.end(), {"--bin-dir", bin, "trial.txt"});
  ScriptedConsole console(c.answers);
  ProcessResult result = run_program(VERDANE_RUN_BINARY, args, data.path(), console);
  ASSERT_TRUE(result.ok()) << result.describe() << "\n" << console.error();
  std::set<std::string> expected = {"trial.txt", "trial.VDN"};
  for (const auto& ext : c.results) expected.insert("trial" + ext);
  std::set<std::string> left = ListDir(data.path());
  left.erase("trial.cgb");  // the rejected lines, when the example has any
  EXPECT_EQ(left, expected);
  for (const auto& ext : c.results) EXPECT_GT(fs::file_size(data / ("trial" + ext)), 0u) << ext;
}

const std::vector<std::string> kCell = {"fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"};
const std::vector<std::string> kRaw = {"fit_var_diallel_raw", "fit_het_diallel_raw", "fit_cov_diallel_raw"};

INSTANTIATE_TEST_SUITE_P(
    Examples, RealChains,
    ::testing::Values(
        EndToEnd{"agronomy_ADM_cell", "diallel.txt", {"--model", "ADM"},
                 {"gen_add_dom_mat", "fit_var_diallel_cell", "fit_cov_diallel_cell"}, {".VAR", ".COV"}},
        EndToEnd{"agronomy_AD_cell", "diallel.txt", {"--model", "AD"},
                 {"gen_add_dom", kCell[0], kCell[1], kCell[2]}, {".VAR", ".PRE", ".COV"}},
        EndToEnd{"agronomy_AD_raw", "diallel.txt",
                 {"--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"},
                 {"gen_add_dom", kRaw[0], kRaw[1], kRaw[2]}, {".VAR", ".PRE", ".COV"}},
        EndToEnd{"agronomy_ADM_raw", "diallel.txt",
                 {"--model", "ADM", "--block-effect", "yes", "--jackknife-kind", "block"},
                 {"gen_add_dom_mat", kRaw[0], kRaw[2]}, {".VAR", ".COV"}},
        // The Sex generators ask whether the data have block effects.
        EndToEnd{"animal_SEX_cell", "animal.txt", {},
                 {"gen_sexlinked", "fit_var_diallel_cell", "fit_cov_diallel_cell"}, {".VAR", ".COV"}, "N\n"},
        EndToEnd{"animal_SEX_raw", "animal.txt", {"--block-effect", "yes", "--jackknife-kind", "block"},
                 {"gen_sexlinked", kRaw[0], kRaw[2]}, {".VAR", ".COV"}, "Y\n"}),
    [](const ::testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });

}  // namespace
}  // namespace verdane::frontend
