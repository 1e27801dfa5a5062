// Whole chains with the suite's own programs, started through verdane-run on the shipped examples
// and the programs' own test data: the agronomy and animal menus, the core collection, the linkage
// map and the microarray analysis. A case is skipped while its programs or its data are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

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

struct EndToEnd {
  std::string name;  // the group, "_", what the case runs
  std::string data;  // below the source tree
  std::vector<std::string> flags;
  std::vector<std::string> programs;
  std::vector<std::string> results;  // extensions of the results beside the data, in the summary's order
  std::string answers = "";          // typed at the programs' prompts
  bool summary = true;               // the linkage map writes none
  std::vector<std::string> summary_lines = {};  // lines the summary holds
  std::vector<std::string> absent_lines = {};   // lines it must not hold
  std::vector<std::pair<std::string, std::string>> reports = {};  // (result, text it holds): the options arrived
  std::optional<std::pair<int, std::string>> only = {};  // keep the records whose field (1-based) has this text
  std::string appended = "";                             // records added to the data
  int rejected = -1;           // records the split abandons; -1: not looked at
  int core_size = -1;          // records of the core list (".cid")
  double cutoff_cm = -1;       // the grouping cutoff that the map reports
  std::vector<std::string> outputs = {};  // files left beside the data that are not results (conditional data)
};

void PrintTo(const EndToEnd& c, std::ostream* os) { *os << c.name; }

// The data of a case: the file, less the records it leaves out, with the records it adds.
std::string CaseData(const EndToEnd& c, const std::string& path) {
  std::string text = ReadFile(path);
  if (c.only) {
    std::vector<std::string> lines = SplitLines(text);
    text = lines.empty() ? "" : lines.front() + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
      const auto k = static_cast<std::size_t>(c.only->first);
      if (fields.size() >= k && fields[k - 1] == c.only->second) text += lines[i] + "\n";
    }
  }
  return text + c.appended;
}

// The lines of the summary between "Result file(s) : " and the first line that is no result.
std::vector<std::string> ListedResults(const std::vector<std::string>& summary) {
  std::vector<std::string> listed;
  auto at = std::find(summary.begin(), summary.end(), "Result file(s) : ");
  if (at == summary.end()) return listed;
  for (++at; at != summary.end() && !at->empty() && at->front() == '\t'; ++at) listed.push_back(*at);
  return listed;
}

// The number after "Cutoff criterion for grouping is " in a map report; NaN when there is none.
double ReportedCutoff(const std::string& map) {
  const std::string head = "Cutoff criterion for grouping is ";
  auto at = map.find(head);
  return at == std::string::npos ? std::nan("") : std::strtod(map.c_str() + at + head.size(), nullptr);
}

class RealChains : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(RealChains, LeaveOnlyTheResultsAndTheSummaryBesideTheData) {
  const EndToEnd& c = GetParam();
  const std::string bin = VERDANE_REAL_BIN_DIR;
  for (const auto& program : c.programs)
    if (!is_executable_file(bin + "/" + program)) GTEST_SKIP() << program << " is not built yet";
  const std::string source = std::string(VERDANE_SOURCE_DIR) + "/" + c.data;
  if (!fs::exists(source)) GTEST_SKIP() << source << " is not there yet";

  TempDir data;
  WriteFile(data / "trial.txt", CaseData(c, source));
  std::vector<std::string> args = {c.name.substr(0, c.name.find('_'))};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  args.insert(args.end(), {"--bin-dir", bin, "trial.txt"});
  ScriptedConsole console(c.answers);
  ProcessResult result = run_program(VERDANE_RUN_BINARY, args, data.path(), console);
  ASSERT_TRUE(result.ok()) << result.describe() << "\n" << console.error();

  std::set<std::string> expected = {"trial.txt"};
  if (c.summary) expected.insert("trial.VDN");
  if (c.rejected > 0) expected.insert("trial.cgb");
  for (const auto& ext : c.results) expected.insert("trial" + ext);
  for (const auto& ext : c.outputs) expected.insert("trial" + ext);
  std::set<std::string> left = ListDir(data.path());
  if (c.rejected < 0) left.erase("trial.cgb");  // the rejected lines, when the example has any
  EXPECT_EQ(left, expected);
  for (const auto& ext : c.results) EXPECT_GT(fs::file_size(data / ("trial" + ext)), 0u) << ext;

  if (c.summary) {
    std::vector<std::string> summary = SplitLines(ReadFile(data / "trial.VDN"));
    std::vector<std::string> listed;
    for (const auto& ext : c.results) listed.push_back("\t" + (data / ("trial" + ext)) + ".");
    EXPECT_EQ(ListedResults(summary), listed);
    for (const auto& line : c.summary_lines)
      EXPECT_NE(std::find(summary.begin(), summary.end(), line), summary.end()) << "no line \"" << line << "\"";
    for (const auto& line : c.absent_lines)
      EXPECT_EQ(std::find(summary.begin(), summary.end(), line), summary.end()) << "line \"" << line << "\"";
  }
  for (const auto& [ext, text] : c.reports)
    EXPECT_NE(ReadFile(data / ("trial" + ext)).find(text), std::string::npos) << ext << " lacks \"" << text << "\"";
  if (c.rejected >= 0) {
    const std::vector<std::string> summary = SplitLines(ReadFile(data / "trial.VDN"));
    EXPECT_NE(std::find(summary.begin(), summary.end(), std::to_string(c.rejected) + " line(s) abandoned."),
              summary.end());
  }
  if (c.core_size >= 0) {  // the header and one line per entry of the core
    EXPECT_EQ(SplitLines(ReadFile(data / "trial.cid")).size(), static_cast<std::size_t>(c.core_size) + 1);
  }
  if (c.cutoff_cm >= 0) {
    EXPECT_NEAR(ReportedCutoff(ReadFile(data / "trial.map")), c.cutoff_cm, 1e-3);
  }
}

// ---- agronomy and animal: every model, fixed and random environments, raw data and cell means ----

struct DiallelModel {
  std::string name;       // as typed after --model
  std::string tag;        // in the test name
  std::string generator;  // with fixed environments; "_env" is added for random ones
  bool heterosis;         // the AD models run the heterosis program with fixed environments
  std::string fixed, random;  // the summary's model sentences
};

const std::vector<DiallelModel> kAgronomyModels = {
    {"A", "A", "gen_add", false, "A model with fixed environment effect(s) for agronomic traits.",
     "A model with random environment effects for agronomic traits."},
    {"AD", "AD", "gen_add_dom", true, "AD model with fixed environment effect(s) for agronomic traits.",
     "AD model with random environment effects for agronomic traits."},
    {"AD+AA", "ADAA", "gen_add_dom_epi", true, "AD-AA model with fixed environment effect(s) for agronomic traits.",
     "AD-AA model with random environment effects for agronomic traits."},
    {"ADM", "ADM", "gen_add_dom_mat", false, "ADM model with fixed environment effect(s) for agronomic traits.",
     "ADM model with random environment effects for agronomic traits."},
    {"ADMP", "ADMP", "gen_add_dom_mat_pat", false,
     "ADMP model with fixed environment effect(s) for agornomic traits.",
     "ADMP model with random environment effects for agronomic traits."}};

// The animal models; SEXM with fixed environments needs gen_sexlinked_mat, which the suite lacks.
struct AnimalModel {
  std::string tag, model, environment, generator, sentence;
};

const std::vector<AnimalModel> kAnimalModels = {
    {"SEX", "SEX", "fixed", "gen_sexlinked", "Sex model with fixed environment effect(s) for animal traits."},
    {"SEX_random", "SEX", "random", "gen_sexlinked_env",
     "Sex model with random environment effects for animal traits."},
    {"SEXM_random", "SEXM", "random", "gen_sexlinked_mat_env",
     "SexM model with random environment effects for animal traits."}};

std::vector<EndToEnd> DiallelCases() {
  std::vector<EndToEnd> cases;
  for (bool raw : {false, true}) {
    const std::string kind = raw ? "raw" : "cell";
    std::vector<std::string> data_flags;
    if (raw) data_flags = {"--block-effect", "yes", "--jackknife-kind", "block"};
    for (const auto& m : kAgronomyModels)
      for (bool random : {false, true}) {
        EndToEnd c{"agronomy_" + m.tag + (random ? "_random_" : "_") + kind, "examples/diallel.txt",
                   {"--model", m.name, "--environment", random ? "random" : "fixed"},
                   {m.generator + (random ? "_env" : ""), "fit_var_diallel_" + kind},
                   {".VAR"}};
        c.flags.insert(c.flags.end(), data_flags.begin(), data_flags.end());
        if (m.heterosis && !random) {
          c.programs.push_back("fit_het_diallel_" + kind);
          c.results.push_back(".PRE");
        }
        c.programs.push_back("fit_cov_diallel_" + kind);
        c.results.push_back(".COV");
        c.summary_lines = {"Model : " + (random ? m.random : m.fixed),
                           std::string("\t <2>Jackknife kind : ") + (raw ? "Block." : "Cell.")};
        cases.push_back(c);
      }
    // The sex-linked generators' block question is answered from --block-effect: nothing is typed.
    for (const auto& m : kAnimalModels) {
      EndToEnd c{"animal_" + m.tag + "_" + kind, "examples/animal.txt",
                 {"--model", m.model, "--environment", m.environment},
                 {m.generator, "fit_var_diallel_" + kind, "fit_cov_diallel_" + kind},
                 {".VAR", ".COV"},
                 ""};
      c.flags.insert(c.flags.end(), data_flags.begin(), data_flags.end());
      c.summary_lines = {"Model : " + m.sentence};
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Examples, RealChains, ::testing::ValuesIn(DiallelCases()),
                         [](const ::testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });

// ---- core collection, linkage map, microarray ----

// The size of a core: the number of entries times the proportion as a 4-byte float, truncated.
int CoreSize(int entries, float proportion) { return static_cast<int>(entries * static_cast<double>(proportion)); }

// The Haldane distance in cM at which a pair of N individuals stops being linked at a chi-square value.
double ProbabilityCutoffCm(double chi_square, int individuals) {
  double r = 0.5 - 0.5 * std::sqrt(chi_square / individuals);
  return -0.5 * std::log(1 - 2 * r) * 100;
}

const std::string kRice = "tests/data/corecollection/rice40.txt";  // 40 entries, 3 traits
const std::vector<std::string> kCore = {"core"};
const std::vector<std::string> kCoreResults = {".cid", ".cor"};
const std::vector<std::string> kMap = {"Tessary"};
const std::vector<std::string> kMapResults = {".map", ".new"};
const std::string kOneFactor = "tests/data/microarray/one_factor.txt";         // one dye, two replications
const std::string kTwoFactors = "tests/data/microarray/two_factor_dye.txt";    // dye-swapped, three replications
const std::vector<std::string> kArray = {"microarray"};
const std::vector<std::string> kArrayResults = {".eft", ".mout"};

const std::vector<EndToEnd> kToolCases = {
    // The dialog's opening state: random sampling, Euclidean distance, single linkage, a quarter.
    {"germplasm_defaults", kRice, {}, kCore, kCoreResults, "", true,
     {"Total 40 line(s) in source file.", "\t <1>Genetic distance type: Eulidean distance.",
      "\t <2>Sampling proportion : 0.25.", "\t <3>Sampling method : Random sampling.",
      "\t <4>Linkage rule :Single Linkage."},
     {"Beta = -0.25."}, {{".cor", "Random sampling"}, {".cor", "Euclidean Distance"}}, {}, "", 0,
     CoreSize(40, 0.25f)},
    {"germplasm_deviation_mahalanobis_wpgma", kRice,
     {"--sampling", "deviation", "--distance", "mahalanobis", "--linkage-rule", "wpgma", "--beta", "-0.5",
      "--proportion", "0.3"},
     kCore, kCoreResults, "", true,
     {"\t <1>Genetic distance type: Mahalanobis distance.", "\t <2>Sampling proportion : 0.3.",
      "\t <3>Sampling method : Deviation sampling.", "\t <4>Linkage rule :Weighted Pair-group Average.",
      "Beta = -0.5."},
     {}, {{".cor", "Deviation sampling"}, {".cor", "Mahalanobis Distance"}}, {}, "", 0, CoreSize(40, 0.3f)},
    {"germplasm_preferred_flexible_beta", kRice,
     {"--sampling", "preferred", "--linkage-rule", "flexible-beta", "--beta", "-1"}, kCore, kCoreResults, "", true,
     {"\t <3>Sampling method : Preferred sampling.", "\t <4>Linkage rule :Flexiable-beta Method.", "Beta = -1."},
     {}, {{".cor", "Preferred sampling"}}, {}, "", 0, CoreSize(40, 0.25f)},
    // Chinese reports; the summary stays English. Two bad entry codes go to "<stem>.cgb".
    {"germplasm_chinese_ward_rejected", kRice, {"--language", "chinese", "--linkage-rule", "ward",
                                                 "--proportion", "0.05"},
     kCore, kCoreResults, "", true,
     {"Total 42 line(s) in source file.", "40 line(s) accepted.", "\t <4>Linkage rule :Ward's Method."}, {},
     {{".cor", "离差平方和法"}}, {}, "-3\t1\t2\t3\n4.5\t1\t2\t3\n", 2, CoreSize(40, 0.05f)},
    {"germplasm_centroid_most", kRice, {"--linkage-rule", "centroid", "--proportion", "0.95"},
     kCore, kCoreResults, "", true, {"\t <4>Linkage rule :Centroid Method."}, {}, {}, {}, "", 0,
     CoreSize(40, 0.95f)},

    // Linkage maps: no summary; the map names the criterion the parameter file carried.
    {"linkage_F2_distance", "tests/data/linkagemap/f2.txt", {}, kMap, kMapResults, "", false, {}, {}, {}, {}, "", -1,
     -1, 50},
    {"linkage_F2_probability", "tests/data/linkagemap/f2.txt", {"--criterion", "probability", "--p-value", "0.01"},
     kMap, kMapResults, "", false, {}, {}, {{".map", "Probability level for grouping markers is: 0.010000"}}, {},
     "", -1, -1, ProbabilityCutoffCm(6.63, 60)},
    {"linkage_BC", "tests/data/linkagemap/bc.txt", {"--population", "BC", "--distance", "0.3"}, kMap, kMapResults,
     "", false, {}, {}, {}, {}, "", -1, -1, 30},
    {"linkage_DH", "tests/data/linkagemap/dh.txt", {"--population", "DH"}, kMap, kMapResults, "", false},
    {"linkage_RI_probability", "tests/data/linkagemap/ril.txt",
     {"--population", "RI", "--criterion", "probability", "--p-value", "0.025"}, kMap, kMapResults, "", false, {},
     {}, {{".map", "Probability level for grouping markers is: 0.025000"}}, {}, "", -1, -1,
     ProbabilityCutoffCm(5.02, 20)},
    {"linkage_sexlinked", "tests/data/linkagemap/sexlinked.txt", {}, kMap, kMapResults, "", false},
    {"linkage_sexlinked_no_crossover", "tests/data/linkagemap/sexlinked.txt",
     {"--crossover", "none-heterogametic", "--criterion", "probability", "--p-value", "0.005"}, kMap, kMapResults,
     "", false, {}, {}, {}, {}, "", -1, -1, ProbabilityCutoffCm(7.88, 40)},

    // Microarray designs: (factors, dye-swap) picks the program's reader, the array effect its model.
    // Three replications on four arrays: without --jackknife-kind the jackknife runs over the arrays.
    {"microarray_two_factors_dye_swap", kTwoFactors, {"--factors", "2"}, kArray, kArrayResults, "", true,
     {"Mixed-Model was used.", "<1> Experimental Factor(s) : 2.", "<2> Array Effects in model : Yes.",
      "<3> Dye-swap Design : Yes.", "<5> Jackknife Kind : Array.",
      "<7> Significance Level for Single Gene Model : 0.001."},
     {}, {{".mout", "Jackknife sampling method:array sampling"},
          {".mout", "The threshold for fiterring single gene is 0.001"}}},
    {"microarray_two_factors_levels_by_array", kTwoFactors,
     {"--factors", "2", "--jackknife-kind", "array", "--single-level", "0.00005", "--interaction-level", "0.05"},
     kArray, kArrayResults, "", true,
     {"<5> Jackknife Kind : Array.", "<7> Significance Level for Single Gene Model : 5e-05.",
      "<8> significance level of gene by experimental factor interaction effect : 0.05."},
     {}, {{".mout", "Jackknife sampling method:array sampling"},
          {".mout", "The threshold for fiterring single gene is 5e-05"}}},
    {"microarray_one_factor", kOneFactor, {"--no-array-effect", "--no-dye-swap", "--jackknife-kind", "array"}, kArray,
     kArrayResults, "", true,
     {"<1> Experimental Factor(s) : 1.", "<2> Array Effects in model : No.", "<3> Dye-swap Design : No.",
      "<4> Replication : Yes."}},
    {"microarray_one_factor_unreplicated", kOneFactor, {"--array-effect", "no", "--dye-swap", "no", "--no-replication"},
     kArray, kArrayResults, "", true, {"<4> Replication : No.", "<5> Jackknife Kind : Array."}},
    // The second factor held at one level leaves a dye-swapped one-factor design.
    {"microarray_one_factor_dye_swap", kTwoFactors, {}, kArray, kArrayResults, "", true,
     {"<1> Experimental Factor(s) : 1.", "<3> Dye-swap Design : Yes."}, {}, {}, std::pair<int, std::string>{4, "t0"}},
    // One dye with the default array effect and dye swap: the dye is left out of the model.
    {"microarray_two_factors_one_dye_defaults", kTwoFactors, {"--factors", "2"}, kArray, kArrayResults, "", true,
     {"<2> Array Effects in model : Yes.", "<3> Dye-swap Design : Yes."}, {},
     {{".mout", "Note: the data hold a single dye (Cy3), so the dye is no factor of the model"}},
     std::pair<int, std::string>{5, "Cy3"}},
    // One dye: two factors, no array effect, no dye swap.
    {"microarray_two_factors_one_dye", kTwoFactors, {"--factors", "2", "--no-array-effect", "--no-dye-swap"}, kArray,
     kArrayResults, "", true, {"<1> Experimental Factor(s) : 2.", "<3> Dye-swap Design : No."}, {}, {},
     std::pair<int, std::string>{5, "Cy3"}},
};

INSTANTIATE_TEST_SUITE_P(Tools, RealChains, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });


// ---- conditional and contribution analyses, QTL data, regional trials and seed models ----

const std::vector<EndToEnd> kSecondHalfCases = {
    {"agronomy_conditional_step", "examples/diallel.txt", {"--model", "AD", "--condition", "yes"},
     {"gen_add_dom", "cdn_diallel_step", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"},
     {".VAR", ".PRE", ".COV"}, "", true, {}, {}, {{".VAR", "Trait, Height|Yield"}}, {}, "", -1, -1, -1, {".COS"}},
    {"agronomy_contribution", "examples/diallel.txt",
     {"--model", "AD", "--condition", "contribution", "--jackknife-number", "5"},
     {"gen_add_dom", "cdn_diallel_final", "contrib_diallel"}, {"C.VAR"}, "", true, {}, {},
     {{"C.VAR", "Contribution(1-V(f|t)/V(f))"}, {"C.VAR", "Trait, Height|Yield"}}, {}, "", -1, -1, -1, {".COF"}},
    {"qtl_every_analysis", "examples/qtl.txt", {}, {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"},
     {".Pre", ".COS", ".COF"}, "", true, {}, {}, {{".Pre", "Genetic Predictor"}}, {}, "", 2, -1, -1, {".QTL"}},
    // Weights of the two traits: verdane-run answers trial_weighted's prompts with equal weights.
    {"trial_treat", "examples/trial.txt", {}, {"gen_trial_factorial", "trial_single", "trial_weighted"},
     {".VAR", ".COV"}, "", true, {}, {},
     {{".VAR", "Stability Analysis for Variety"}, {".COV", "<W1>: 0.5, <W2>: 0.5, "}}},
    {"trial_treat_random", "examples/trial.txt", {"--model", "TreatR", "--jackknife-number", "4"},
     {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"}, {".VRR", ".CRR"}, "", true, {}, {},
     {{".CRR", "Covariances and Correlations Between"}}},
    {"cluster_variety", "examples/cluster.txt", {}, {"gen_popclass", "popclass_fit"}, {".CLU"}},
    {"cluster_location_english", "examples/cluster.txt", {"--group", "location", "--language", "english"},
     {"gen_popclass", "popclass_fit"}, {".CLU"}},
    {"seed_variance", "examples/seed.txt", {"--no-cov"}, {"gen_seed_emb_end", "fit_var_seed_cell"}, {".VAR"}},
    {"seed_heterosis", "examples/seed.txt", {"--model", "GoCGm2n", "--no-cov"},
     {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell", "fit_het_seed_cell"}, {".VAR", ".PRE"}},
    {"seed_conditional_step", "examples/seed.txt", {"--no-cov", "--condition", "yes"},
     {"gen_seed_emb_end", "cdn_seed_step", "fit_var_seed_cell"}, {".VAR"}, "", true, {}, {},
     {{".VAR", "|"}}, {}, "", -1, -1, -1, {".COS"}},
    // Contrast coefficients of the three parents, answered at contrib_seed's prompts from the option.
    {"seed_contribution", "examples/seed.txt",
     {"--no-cov", "--condition", "contribution", "--jackknife-number", "3", "--contribution-contrast", "1,-1,0"},
     {"gen_seed_emb_end", "cdn_seed_final", "contrib_seed"}, {"C.VAR"}, "", true, {}, {},
     {{"C.VAR", "Contribution(1-V(f|t)/V(f))"}, {"C.VAR", "Trait, Oil|Weight"}, {"C.VAR", " +<1>  -<2> "}}, {}, "",
     -1, -1, -1, {".COF"}},
    // The breeder's own codes: parents 3, 7, 12, 20, 31; varieties 101..105, years 2011 and 2012,
    // locations 3 and 7, treatments 1 and 255; cluster varieties 101..106. Reports name the codes.
    {"agronomy_heterosis_user_codes", "tests/data/codes/diallel_codes.txt", {"--model", "AD", "--het", "yes"},
     {"gen_add_dom", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"}, {".VAR", ".PRE", ".COV"},
     "", true, {}, {}, {{".VAR", "\nA3, "}, {".VAR", "\nA31, "}, {".VAR", "\nD3*7, "}, {".PRE", "<3 * 7>"}}},
    {"trial_user_codes", "tests/data/codes/trial_codes.txt", {}, {"gen_trial_factorial", "trial_single", "trial_weighted"},
     {".VAR", ".COV"}, "1\n1\n", true, {}, {},
     {{".VAR", "Mean of Variety 101 =, "}, {".VAR", "Mean of Treat 255 =, "}, {".VAR", "Mean of  GT interaction 105 * 255 =, "},
      {".VAR", "Stability Analysis for Variety 103:"}}},
    {"trial_user_codes_random", "tests/data/codes/trial_codes.txt", {"--model", "TreatR", "--jackknife-number", "4"},
     {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"}, {".VRR", ".CRR"}, "", true, {}, {},
     {{".VRR", "\nG101 , "}, {".VRR", "\nT255 , "}, {".VRR", "\nY2012 , "}, {".VRR", "(G105*T255)"}, {".VRR", "\nL7 , "}}},
    {"seed_heterosis_user_codes", "tests/data/codes/seed_codes.txt", {"--model", "GoCGm2n", "--no-cov"},
     {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell", "fit_het_seed_cell"}, {".VAR", ".PRE"}, "", true, {}, {},
     {{".VAR", "\nA12, "}, {".VAR", "\nD7*12, "}, {".PRE", "Entry <7 * 12>"}}},
    // A single trial (one year, one location, four blocks) on both roads.
    {"trial_single_fixed", "tests/data/codes/single_trial.txt", {}, {"gen_trial_factorial", "trial_single", "trial_weighted"},
     {".VAR", ".COV"}, "1\n1\n", true, {}, {},
     {{".VAR", "Estimate of Var(B) =, "}, {".VAR", "Mean of Variety 5 =, "}, {".VAR", " ( 1),  G 5 , "}}},
    {"trial_single_random", "tests/data/codes/single_trial.txt", {"--model", "TreatR", "--jackknife-number", "4"},
     {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"}, {".VRR", ".CRR"}, "", true, {}, {},
     {{".VRR", "(1): Var(G), "}, {".VRR", "(3): Var(GT), "}, {".VRR", "(4): Var(B), "}, {".VRR", "(5): Var(e), "}}},
    // Blocks in some year-locations only, in the three groupings.
    {"cluster_blocks_variety", "tests/data/codes/cluster_blocks.txt", {}, {"gen_popclass", "popclass_fit"}, {".CLU"},
     "", true, {}, {}, {{".CLU", "Var101\t"}}},
    {"cluster_blocks_year", "tests/data/codes/cluster_blocks.txt", {"--group", "year"}, {"gen_popclass", "popclass_fit"},
     {".CLU"}},
    {"cluster_blocks_location", "tests/data/codes/cluster_blocks.txt", {"--group", "location"},
     {"gen_popclass", "popclass_fit"}, {".CLU"}},
    // A cell that lacks a block enters with its other records: variety 1's mean is that of its 7.
    {"cluster_cell_lacks_a_block", "tests/data/trial/cluster_missing_block.txt", {}, {"gen_popclass", "popclass_fit"},
     {".CLU"}, "", true, {"31 line(s) accepted."}, {}, {{".CLU", "Ym1=6060.562857,"}}, {}, "", 0},
    // A missing cell (a first trait of 0 in its first block): its two records are set aside and
    // counted among the abandoned lines.
    {"cluster_missing_cell", "examples/cluster.txt", {}, {"gen_popclass", "popclass_fit"}, {".CLU"}, "", true,
     {"60 line(s) accepted."}, {}, {}, {}, "6 1 1 1 0 0\n6 1 1 2 55.5 101.2\n", 2},
    // QTL records without the closing ";" under a header without it.
    {"qtl_without_closing_field", "tests/data/codes/qtl_open.txt", {"--environment-effect", "yes", "--block-effect", "yes"},
     {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"}, {".Pre", ".COS", ".COF"}, "", true, {}, {},
     {{".Pre", "Genetic Predictor"}}, {}, "", 2, -1, -1, {".QTL"}},
    // The correlation of seed traits with agronomic traits: its summary names no result file.
    {"seed_correlation_agronomic", "examples/seedagro.txt",
     {"--model", "GoCGm2n", "--seed-traits", "2", "--jackknife-number", "4"},
     {"gen_seed_diploid_cyt_mat", "fit_cov_seed_agro"}, {}, "", true,
     {"Estimated the covariance between seed effect(s) and  maternal effect(s).", "2 seed trait(s) in source file."}, {},
     {{".COV", "\n Covariances Between Oil & Yield:\n"}}, {}, "", -1, -1, -1, {".COV"}},
};

// Seed models with covariances, raw data and cell means, two environments (seed.txt: 2 traits) and
// one (seed1.txt: 3 traits); the heterosis program runs for the GoCGm model that offers it.
std::vector<EndToEnd> SeedCovarianceCases() {
  struct SeedModel {
    std::string model, generator;
    bool heterosis;
  };
  const std::vector<SeedModel> models = {{"GoGe", "gen_seed_emb_end", false},
                                         {"GoGeGm", "gen_seed_emb_end_mat", false},
                                         {"GoGeCGm", "gen_seed_emb_end_cyt_mat", false},
                                         {"GoCGm2n", "gen_seed_diploid_cyt_mat", true}};
  std::vector<EndToEnd> cases;
  for (const auto& m : models)
    for (bool one_environment : {false, true})
      for (bool raw : {false, true}) {
        const std::string kind = raw ? "raw" : "cell";
        EndToEnd c{"seed_" + m.model + (one_environment ? "_E1_" : "_E2_") + kind,
                   one_environment ? "examples/seed1.txt" : "examples/seed.txt",
                   {"--model", m.model},
                   {m.generator, "fit_var_seed_" + kind},
                   {".VAR"}};
        if (raw)
          c.flags.insert(c.flags.end(), {"--block-effect", "yes", "--jackknife-kind", "block"});
        else
          c.flags.insert(c.flags.end(), {"--jackknife-number", "4"});
        if (m.heterosis) {
          c.programs.push_back("fit_het_seed_" + kind);
          c.results.push_back(".PRE");
        }
        c.programs.push_back("fit_cov_seed_" + kind);
        c.results.push_back(".COV");
        c.reports = {{".COV", "Covariances and Correlations Between, Weight &, Oil:"}, {".COV", "Cor 1, "}};
        if (one_environment) c.reports.push_back({".COV", "Covariances and Correlations Between, Oil &, Protein:"});
        cases.push_back(c);
      }
  return cases;
}

std::vector<EndToEnd> SecondHalfCases() {
  std::vector<EndToEnd> cases = kSecondHalfCases;
  for (EndToEnd& c : SeedCovarianceCases()) cases.push_back(std::move(c));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SecondHalf, RealChains, ::testing::ValuesIn(SecondHalfCases()),
                         [](const ::testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });

// ---- runs that touch nothing but their own results ----

bool Built(const std::vector<std::string>& programs) {
  for (const auto& program : programs)
    if (!is_executable_file(std::string(VERDANE_REAL_BIN_DIR) + "/" + program)) return false;
  return true;
}

ProcessResult RunIn(const std::string& dir, std::vector<std::string> args, std::string* err = nullptr) {
  args.insert(args.begin() + 1, {"--bin-dir", VERDANE_REAL_BIN_DIR});
  ScriptedConsole console;
  ProcessResult result = run_program(VERDANE_RUN_BINARY, args, dir, console);
  if (err) *err = console.output() + console.error();
  return result;
}

// Trial data too small for the model are refused with a message about the data file, never about
// the design file the chain made from it (which the user does not have).
TEST(RealRuns, TrialDataTooSmallForTheModelAreRefusedByTheDataFilesName) {
  if (!Built({"gen_trial_factorial", "gen_trial_factorial_rand", "trial_single", "trial_weighted", "trial_varcomp",
              "trial_covcomp"}))
    GTEST_SKIP() << "the trial programs are not built yet";
  const std::string head = "Var Year Loca Trt Blk Yield Height\n";
  struct Case {
    std::vector<std::string> flags;
    std::string records;
    std::string message;  // after "Data file <path of trial.txt>"
  };
  const Case cases[] = {
      {{"trial"}, "1 1 1 1 1 62.98 105.90\n", ": its 1 record(s) are of one year, one location and one block"},
      {{"trial"}, "1 1 1 1 1 62.98 105.90\n2 1 1 1 1 60 100\n",
       ": its 2 record(s) are of one year, one location and one block"},
      {{"trial", "--model", "TreatR"}, "1 1 1 1 1 62.98 105.90\n",
       ": 1 records in runs of 1 give 1 jackknife samples; at least 2 are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    TempDir data;
    WriteFile(data / "trial.txt", head + c.records);
    std::vector<std::string> args = c.flags;
    args.push_back("trial.txt");
    std::string err;
    const ProcessResult result = RunIn(data.path(), args, &err);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(err.find("Data file " + (data / "trial.txt") + c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("trial.MAT"), std::string::npos) << err;
  }
}

// A shipped example with its records changed: `keep` drops a record, `edit` rewrites its fields
// (the header line stays as it is).
std::string EditedExample(const std::string& example, const std::function<bool(const std::vector<std::string>&)>& keep,
                          const std::function<void(std::vector<std::string>&)>& edit) {
  std::string text;
  bool header = true;
  for (const auto& line : SplitLines(ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/" + example))) {
    if (header || line.empty()) {
      text += line + "\n";
      header = false;
      continue;
    }
    std::istringstream in(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (!keep(fields)) continue;
    edit(fields);
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? " " : "") + fields[i];
    text += "\n";
  }
  return text;
}

// Data the analysis cannot serve are refused with a message about the data and the option to change,
// never about the design file the chain made from them; the run fails and leaves nothing beside the
// data.
TEST(RealRuns, RefusalsNameTheDataAndTheOptionToChange) {
  if (!Built({"gen_add_dom", "fit_het_diallel_cell", "fit_var_diallel_raw", "gen_seed_emb_end", "fit_var_seed_raw",
              "gen_trial_factorial_rand", "trial_varcomp"}))
    GTEST_SKIP() << "the programs are not built yet";
  auto all = [](const std::vector<std::string>&) { return true; };
  auto as_is = [](std::vector<std::string>&) {};
  auto one_block = [](std::vector<std::string>& f) { f[4] = "1"; };
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string data, file;
    std::vector<std::string> message;  // parts of the message after "Data file <path of the data>"
  };
  const Case cases[] = {
      {"heterosis without the parents' records",
       {"agronomy", "--model", "AD", "--het", "yes", "--var", "no", "--cov", "no"},
       EditedExample("diallel.txt", [](const std::vector<std::string>& f) { return f[3] != "0"; }, as_is),
       "f1only.txt",
       {": parent(s) 1, 2, 3, 4 have no record of generation 0", "--het no", "untick Het"}},
      {"block jackknife on one block (agronomy)",
       {"agronomy", "--model", "AD", "--het", "no", "--jackknife-kind", "block", "--block-effect", "yes"},
       EditedExample("diallel.txt", all, one_block), "oneblock.txt",
       {" holds one block: every record is of block 1", "--jackknife-kind cell", "Cell under Jackknife Kind"}},
      {"block jackknife on one block (seed)",
       {"seed", "--model", "GoGe", "--jackknife-kind", "block", "--block-effect", "yes", "--no-cov"},
       EditedExample("seed.txt", all, one_block), "seedone.txt",
       {" holds one block: every record is of block 1", "--jackknife-kind cell"}},
      {"fixed genotypes in one year, location and block",
       {"trial", "--model", "TreatR", "--genotype", "fixed", "--cov", "no"},
       EditedExample("trial.txt",
                     [](const std::vector<std::string>& f) { return f[1] == "1" && f[2] == "1" && f[4] == "1"; },
                     as_is),
       "single.txt",
       {": its ", " record(s) are of one year, one location and one block, so with the genotypes fixed",
        "--genotype random"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    WriteFile(data / c.file, c.data);
    std::vector<std::string> args = c.flags;
    args.push_back(c.file);
    std::string err;
    const ProcessResult result = RunIn(data.path(), args, &err);
    EXPECT_FALSE(result.ok());
    const std::size_t at = err.find("Data file ");
    EXPECT_NE(at, std::string::npos) << err;
    for (const auto& part : c.message) EXPECT_NE(err.find(part, std::min(at, err.size())), std::string::npos) << part << "\n" << err;
    EXPECT_EQ(err.find("Design file"), std::string::npos) << err;
    EXPECT_EQ(err.find(".MAT"), std::string::npos) << err;
    EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{c.file})) << err;
  }
}

// A report without the lines that tell when it was written.
std::string Timeless(const std::string& report) {
  std::string kept;
  for (const auto& line : SplitLines(report))
    if (line.find("Date and Time") == std::string::npos && line.find("Time Used") == std::string::npos)
      kept += line + "\n";
  return kept;
}

// Two runs on one data name at once (the AD model with heterosis, the ADM model with covariances)
// each report from their own design, and the breeder's own diallel.bak, .MAT and .DAT stay as
// they were.
TEST(RealRuns, TwoRunsOnOneDataNameAtOnceKeepToTheirOwnFiles) {
  if (!Built({"gen_add_dom", "gen_add_dom_mat", "fit_var_diallel_cell", "fit_het_diallel_cell",
              "fit_cov_diallel_cell"}))
    GTEST_SKIP() << "the diallel programs are not built yet";
  const std::string source = std::string(VERDANE_SOURCE_DIR) + "/examples/diallel.txt";
  TempDir data;
  WriteFile(data / "diallel.txt", ReadFile(source));
  const std::vector<std::string> ad = {"agronomy", "--model", "AD", "--no-cov", "diallel.txt"};
  const std::vector<std::string> adm = {"agronomy", "--model", "ADM", "diallel.txt"};
  // Each run alone first: what a run of its own leaves.
  std::string err;
  ASSERT_TRUE(RunIn(data.path(), ad, &err).ok()) << err;
  const std::string ad_var = Timeless(ReadFile(data / "diallel.VAR")), ad_pre = Timeless(ReadFile(data / "diallel.PRE"));
  ASSERT_TRUE(RunIn(data.path(), adm, &err).ok()) << err;
  const std::string adm_var = Timeless(ReadFile(data / "diallel.VAR")), adm_cov = Timeless(ReadFile(data / "diallel.COV"));
  // The reports name the files beside the data, never the runs' private directories.
  EXPECT_NE(ad_pre.find("File name is " + (data / "diallel.PRE")), std::string::npos) << ad_pre;
  ASSERT_NE(ad_var, adm_var);
  for (const char* name : {"diallel.VAR", "diallel.PRE", "diallel.COV", "diallel.VDN"}) fs::remove(data / name);

  const std::map<std::string, std::string> own = {{"diallel.bak", "my notes\n"},
                                                  {"diallel.MAT", "my matrix\n"},
                                                  {"diallel.DAT", "my data\n"}};
  for (const auto& [name, text] : own) WriteFile(data / name, text);
  for (int round = 0; round < 3; ++round) {
    ProcessResult first, second;
    std::string first_err, second_err;
    std::thread one([&] { first = RunIn(data.path(), ad, &first_err); });
    std::thread two([&] { second = RunIn(data.path(), adm, &second_err); });
    one.join();
    two.join();
    ASSERT_TRUE(first.ok()) << first_err;
    ASSERT_TRUE(second.ok()) << second_err;
    EXPECT_EQ(Timeless(ReadFile(data / "diallel.PRE")), ad_pre) << round;
    EXPECT_EQ(Timeless(ReadFile(data / "diallel.COV")), adm_cov) << round;
    const std::string var = Timeless(ReadFile(data / "diallel.VAR"));
    EXPECT_TRUE(var == ad_var || var == adm_var) << round;
    for (const auto& [name, text] : own) EXPECT_EQ(ReadFile(data / name), text) << name;
    EXPECT_EQ(ListDir(data.path()), (std::set<std::string>{"diallel.txt", "diallel.bak", "diallel.MAT", "diallel.DAT",
                                                           "diallel.VAR", "diallel.PRE", "diallel.COV", "diallel.VDN"}));
  }
}

// The numbers of a report, without the folder `dir` it names: every token that holds a decimal
// point or an exponent (labels and codes are whole numbers), in order.
std::vector<std::string> ReportNumbers(std::string report, const std::string& dir) {
  for (auto at = report.find(dir); at != std::string::npos; at = report.find(dir)) report.erase(at, dir.size());
  std::vector<std::string> numbers;
  std::string token;
  auto flush = [&] {
    char* end = nullptr;
    if (!token.empty() && token.find_first_of(".eE") != std::string::npos) {
      std::strtod(token.c_str(), &end);
      if (*end == '\0') numbers.push_back(token);
    }
    token.clear();
  };
  std::string kept;
  for (const auto& line : SplitLines(Timeless(report)))
    if (line.find(" Time = ") == std::string::npos) kept += line + "\n";  // the cluster report's run time
  for (char c : kept) {
    if (c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '\r') flush();
    else token += c;
  }
  flush();
  return numbers;
}

// The data with the design codes of the fields `columns` (1-based) replaced by their ranks.
std::string Recoded(const std::string& text, const std::vector<int>& columns) {
  std::vector<std::string> lines = SplitLines(text);
  std::map<int, std::set<long long>> codes;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    rows.emplace_back(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    for (int k : columns) codes[k].insert(std::stoll(rows.back()[static_cast<std::size_t>(k) - 1]));
  }
  std::string out = lines[0] + "\n";
  for (auto& row : rows) {
    for (int k : columns) {
      auto& field = row[static_cast<std::size_t>(k) - 1];
      const auto& set = codes[k];
      field = std::to_string(std::distance(set.begin(), set.find(std::stoll(field))) + 1);
    }
    for (const auto& f : row) out += f + " ";
    out += "\n";
  }
  return out;
}

// The breeder's own codes give the numbers of the same data coded 1..n: the generators map codes
// to levels and only the labels change. The trial means are also the plain means of the records.
TEST(RealRuns, UserCodesGiveTheNumbersOfTheSameDataCodedOneToN) {
  struct Case {
    std::vector<std::string> args;
    std::string data;
    std::vector<int> columns;  // the design fields whose codes are the user's
    std::vector<std::string> programs, results;
    std::string answers = "";
  };
  const std::vector<Case> cases = {
      {{"agronomy", "--model", "AD", "--het", "yes"}, "tests/data/codes/diallel_codes.txt", {2, 3},
       {"gen_add_dom", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"}, {".VAR", ".PRE", ".COV"}},
      {{"trial"}, "tests/data/codes/trial_codes.txt", {1, 2, 3, 4},
       {"gen_trial_factorial", "trial_single", "trial_weighted"}, {".VAR", ".COV"}, "1\n1\n"},
      {{"trial", "--model", "TreatR", "--jackknife-number", "4"}, "tests/data/codes/trial_codes.txt", {1, 2, 3, 4},
       {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"}, {".VRR", ".CRR"}},
      {{"cluster"}, "tests/data/codes/cluster_blocks.txt", {1}, {"gen_popclass", "popclass_fit"}, {".CLU"}},
      {{"seed", "--model", "GoCGm2n", "--no-cov"}, "tests/data/codes/seed_codes.txt", {2, 3},
       {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell", "fit_het_seed_cell"}, {".VAR", ".PRE"}},
  };
  for (const Case& c : cases) {
    if (!Built(c.programs)) continue;
    SCOPED_TRACE(c.args[0] + " " + c.data);
    const std::string text = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/" + c.data);
    TempDir coded, plain;
    WriteFile(coded / "d.txt", text);
    WriteFile(plain / "d.txt", Recoded(text, c.columns));
    for (const std::string& dir : {coded.path(), plain.path()}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, {"--bin-dir", VERDANE_REAL_BIN_DIR});
      args.push_back("d.txt");
      ScriptedConsole console(c.answers);
      ProcessResult result = run_program(VERDANE_RUN_BINARY, args, dir, console);
      ASSERT_TRUE(result.ok()) << console.output() << console.error();
    }
    for (const auto& ext : c.results) {
      const std::string a = ReadFile(coded / ("d" + ext)), b = ReadFile(plain / ("d" + ext));
      const auto na = ReportNumbers(a, coded.path()), nb = ReportNumbers(b, plain.path());
      EXPECT_GT(na.size(), 10u) << ext;
      EXPECT_EQ(na, nb) << ext;
    }
    if (c.results.front() != ".VAR" || c.args[0] != "trial") continue;
    // "Mean of Variety <code> =, <mean>": the plain mean of the variety's records.
    std::map<std::string, std::pair<double, int>> sums;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      std::string v, y, l, t, b;
      double yield = 0;
      in >> v >> y >> l >> t >> b >> yield;
      sums[v].first += yield;
      ++sums[v].second;
    }
    const std::string report = ReadFile(coded / "d.VAR");
    for (const auto& [variety, sum] : sums) {
      const std::string head = "Mean of Variety " + variety + " =, ";
      const auto at = report.find(head);
      ASSERT_NE(at, std::string::npos) << head;
      EXPECT_NEAR(std::strtod(report.c_str() + at + head.size(), nullptr), sum.first / sum.second, 1e-3) << variety;
    }
  }
}

// Gauss-Jordan inverse of a small dense symmetric positive definite matrix.
std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (std::size_t k = 0; k < n; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
    }
  }
  return inv;
}

// A trait and its exact copy, written with three decimals, and the same plus 1e5 (eight and nine
// significant digits): the p-value of their residual covariance is the same. The copy leaves the
// negative part of the covariance's ratio test at the rounding of the sums it is made of; taken
// from the sums of squares and products, that rounding grew with the level and the p came out 0.
TEST(RealRuns, AnExactCopysResidualCovarianceKeepsItsPAtAnyLevel) {
  if (!Built({"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"})) GTEST_SKIP();
  const std::vector<std::string> lines = SplitLines(ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/trial.txt"));
  std::string p_line[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    std::string text = "Var Year Loca Trt Blk Yield Copy\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      int v, y, l, t, b;
      double yield;
      if (!(in >> v >> y >> l >> t >> b >> yield)) continue;
      char buf[128];
      const double value = yield + 0.001 * static_cast<double>(i % 7) + (k == 0 ? 0.0 : 1e5);
      std::snprintf(buf, sizeof buf, "%d %d %d %d %d %.3f %.3f\n", v, y, l, t, b, value, value);
      text += buf;
    }
    WriteFile(dir / "t.txt", text);
    std::string err;
    ProcessResult result = RunIn(dir.path(), {"trial", "--model", "TreatR", "--cov", "yes", "t.txt"}, &err);
    ASSERT_TRUE(result.ok()) << err;
    const std::string report = ReadFile(dir / "t.CRR");
    const std::size_t at = report.find("Var(e) Cov, ");
    ASSERT_NE(at, std::string::npos) << report;
    p_line[k] = report.substr(at, report.find('\n', at) - at);
  }
  EXPECT_EQ(p_line[1], p_line[0]);
  EXPECT_EQ(p_line[0].find(", 0, "), std::string::npos) << p_line[0];
}

// A sex-linked variance many jackknife S.E.s from 0 in a large animal design (20 parents, full diallel
// with selfs and reciprocals, two sexes in two blocks: 1,600 records) prints a p in the tail: the
// design's components are not strata, and no run of the test's weights caps the p near 1e-3.
TEST(RealRuns, AnimalSexLinkedLineFarFromZeroPrintsAPInTheTail) {
  if (!Built({"gen_sexlinked", "fit_var_diallel_raw"})) GTEST_SKIP();
  std::mt19937 rng(20261217);
  std::normal_distribution<double> z(0.0, 1.0);
  const int parents = 20;
  std::vector<double> additive(parents), linked(parents);
  for (int i = 0; i < parents; ++i) additive[static_cast<std::size_t>(i)] = 1.6 * z(rng);
  for (int i = 0; i < parents; ++i) linked[static_cast<std::size_t>(i)] = 0.8 * z(rng);
  std::string text = "Env Dam Sire Generation Block Sex Weight\n";
  for (int block = 1; block <= 2; ++block)
    for (int dam = 0; dam < parents; ++dam)
      for (int sire = 0; sire < parents; ++sire)
        for (int sex = 1; sex <= 2; ++sex) {
          // The sex-linked effect passes from the dam to her sons, from the sire to his daughters.
          const double y = 10.0 + additive[static_cast<std::size_t>(dam)] + additive[static_cast<std::size_t>(sire)] +
                           linked[static_cast<std::size_t>(sex == 1 ? dam : sire)] + 1.3 * z(rng);
          char buf[96];
          std::snprintf(buf, sizeof buf, "1 %d %d %d %d %d %.4f\n", dam + 1, sire + 1, dam == sire ? 0 : 1, block, sex, y);
          text += buf;
        }
  TempDir dir;
  WriteFile(dir / "a.txt", text);
  std::string err;
  ProcessResult result = RunIn(dir.path(), {"animal", "--model", "SEX", "--cov", "no", "a.txt"}, &err);
  ASSERT_TRUE(result.ok()) << err;
  const std::string report = ReadFile(dir / "a.VAR");
  const std::size_t at = report.find("Sex-linked Var, ");
  ASSERT_NE(at, std::string::npos) << report;
  std::istringstream line(report.substr(at + 16, report.find('\n', at) - at - 16));
  double estimate = 0.0, se = 0.0, p = 1.0;
  char comma = 0;
  ASSERT_TRUE(line >> estimate >> comma >> se >> comma >> p) << report.substr(at, 80);
  EXPECT_GT(estimate, 4.0 * se) << report.substr(at, 80);
  EXPECT_LT(p, 1e-8) << report.substr(at, 80);
}

// A dye-swapped experiment of 20 genes on 8 arrays (two treatments, each array one in either dye),
// each gene spotted `replications` times per array and dye; genes G03, G11 and G17 are 2.0 higher in
// treatment B, the noise S.D. is 0.25.
std::string PlantedMicroarray(int replications, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream out;
  out << "Gene Array Treat F2 Dye Rep Expr\n";
  out.setf(std::ios::fixed);
  out.precision(4);
  for (int g = 1; g <= 20; ++g) {
    const double base = 8.0 + normal(rng), planted = (g == 3 || g == 11 || g == 17) ? 2.0 : 0.0;
    for (int a = 1; a <= 8; ++a) {
      const double array = 0.3 * normal(rng);
      for (int dye = 0; dye < 2; ++dye) {
        const bool b = (dye == 1) == (a % 2 == 1);  // every second array swaps the dyes
        for (int r = 1; r <= replications; ++r)
          out << "G" << (g < 10 ? "0" : "") << g << " arr" << a << " " << (b ? "B" : "A") << " 1 "
              << (dye == 0 ? "Cy3" : "Cy5") << " " << r << " " << base + array + (b ? planted : 0.0) + 0.25 * normal(rng)
              << "\n";
      }
    }
  }
  return out.str();
}

// Run with the defaults, the jackknife follows the data: over the arrays where the replications
// are too few to find anything, and the planted genes, and only they, are selected.
TEST(RealRuns, MicroarrayDefaultsSelectThePlantedGenesWithTwoOrThreeReplications) {
  if (!Built({"microarray"})) GTEST_SKIP();
  for (int replications : {2, 3}) {
    TempDir dir;
    WriteFile(dir / "genes.txt", PlantedMicroarray(replications, 20261214u + static_cast<unsigned>(replications)));
    std::string err;
    ProcessResult result = RunIn(dir.path(), {"microarray", "genes.txt"}, &err);
    ASSERT_TRUE(result.ok()) << replications << " replications\n" << err;
    const std::string summary = ReadFile(dir / "genes.VDN");
    EXPECT_NE(summary.find("<5> Jackknife Kind : Array."), std::string::npos) << summary;
    const std::string report = ReadFile(dir / "genes.mout");
    EXPECT_NE(report.find("The total number of selected genes is 3"), std::string::npos) << report;
    for (int g = 1; g <= 20; ++g) {
      const std::string name = std::string("\nG") + (g < 10 ? "0" : "") + std::to_string(g) + "\t";
      const bool planted = g == 3 || g == 11 || g == 17;
      EXPECT_EQ(report.find(name) != std::string::npos, planted) << replications << " replications, gene " << g;
    }
  }
}

// Asked for the jackknife over replications with two of them, the run is refused with the option
// that works named.
TEST(RealRuns, MicroarrayReplicationJackknifeWithTwoReplicationsNamesTheArrayJackknife) {
  if (!Built({"microarray"})) GTEST_SKIP();
  TempDir dir;
  WriteFile(dir / "genes.txt", PlantedMicroarray(2, 7u));
  std::string err;
  ProcessResult result = RunIn(dir.path(), {"microarray", "--jackknife-kind", "replication", "genes.txt"}, &err);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(err.find("--jackknife-kind array"), std::string::npos) << err;
}

// A single trial on the random road: the whole-data estimates of Var(G), Var(T), Var(GT), Var(B)
// and Var(e) are those of a plain dense MINQUE(1) in double precision (all priors 1, the mean as
// the only fixed effect): V = I + sum Z_k Z_k', Q = V^-1 - V^-1 1 (1'V^-1 1)^-1 1'V^-1, and
// sum_j tr(Q V_i Q V_j) t_j = y'Q V_i Q y.
TEST(RealRuns, ASingleTrialOnTheRandomRoadGivesTheDenseMinqueEstimates) {
  if (!Built({"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"})) GTEST_SKIP();
  const std::string text = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/tests/data/codes/single_trial.txt");
  TempDir dir;
  WriteFile(dir / "d.txt", text);
  ScriptedConsole console;
  ProcessResult result = run_program(VERDANE_RUN_BINARY,
                                     {"trial", "--bin-dir", VERDANE_REAL_BIN_DIR, "--model", "TreatR", "d.txt"},
                                     dir.path(), console);
  ASSERT_TRUE(result.ok()) << console.error();
  // Records: variety, year, location, treatment, block, Yield.
  std::vector<std::array<int, 4>> levels;  // G, T, GT, B (0-based)
  std::vector<double> y;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    int v, yr, l, t, b;
    double value;
    in >> v >> yr >> l >> t >> b >> value;
    levels.push_back({v - 1, t - 1, (v - 1) * 2 + t - 1, b - 1});
    y.push_back(value);
  }
  const std::size_t N = y.size(), K = 5;
  // V_k = Z_k Z_k' (k < 4), V_4 = I.
  auto Vk = [&](std::size_t k, std::size_t a, std::size_t b) {
    if (k == 4) return a == b ? 1.0 : 0.0;
    return levels[a][k] == levels[b][k] ? 1.0 : 0.0;
  };
  std::vector<std::vector<double>> V(N, std::vector<double>(N, 0.0));
  for (std::size_t a = 0; a < N; ++a)
    for (std::size_t b = 0; b < N; ++b)
      for (std::size_t k = 0; k < K; ++k) V[a][b] += Vk(k, a, b);
  const auto Vi = Inverse(V);
  std::vector<double> v1(N, 0.0);
  double s = 0.0;
  for (std::size_t a = 0; a < N; ++a) {
    for (std::size_t b = 0; b < N; ++b) v1[a] += Vi[a][b];
    s += v1[a];
  }
  std::vector<std::vector<double>> Q(N, std::vector<double>(N));
  for (std::size_t a = 0; a < N; ++a)
    for (std::size_t b = 0; b < N; ++b) Q[a][b] = Vi[a][b] - v1[a] * v1[b] / s;
  // QV_k, then the equations.
  std::vector<std::vector<std::vector<double>>> QV(K, std::vector<std::vector<double>>(N, std::vector<double>(N, 0.0)));
  for (std::size_t k = 0; k < K; ++k)
    for (std::size_t a = 0; a < N; ++a)
      for (std::size_t b = 0; b < N; ++b)
        for (std::size_t c = 0; c < N; ++c) QV[k][a][b] += Q[a][c] * Vk(k, c, b);
  std::vector<std::vector<double>> S(K, std::vector<double>(K, 0.0));
  std::vector<double> u(K, 0.0), Qy(N, 0.0);
  for (std::size_t a = 0; a < N; ++a)
    for (std::size_t b = 0; b < N; ++b) Qy[a] += Q[a][b] * y[b];
  for (std::size_t i = 0; i < K; ++i) {
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t a = 0; a < N; ++a)
        for (std::size_t b = 0; b < N; ++b) S[i][j] += QV[i][a][b] * QV[j][b][a];
    for (std::size_t a = 0; a < N; ++a)
      for (std::size_t b = 0; b < N; ++b) u[i] += Qy[a] * Vk(i, a, b) * Qy[b];
  }
  const auto Si = Inverse(S);
  std::vector<double> theta(K, 0.0);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) theta[i] += Si[i][j] * u[j];
  const std::string report = ReadFile(dir / "d.VRR");
  const char* heads[K] = {"(1): Var(G), ", "(2): Var(T), ", "(3): Var(GT), ", "(4): Var(B), ", "(5): Var(e), "};
  for (std::size_t k = 0; k < K; ++k) {
    const auto at = report.find(heads[k]);
    ASSERT_NE(at, std::string::npos) << heads[k];
    const double printed = std::strtod(report.c_str() + at + std::strlen(heads[k]), nullptr);
    const double expected = std::max(theta[k], 0.0);
    EXPECT_NEAR(printed, expected, 2e-3 * std::max(1.0, std::fabs(expected))) << heads[k];
  }
  EXPECT_GT(theta[3], 0.0);  // the blocks of this trial differ
}

// Blanks in the folder, the file name and the temporary directory: every program reads its path
// line whole.
// The trial example without its treatment column, its traits made whole numbers: every record
// would pass the split, with the yields read as block codes.
std::string TrialWithoutTreatment() {
  std::string text;
  for (const std::string& line : SplitLines(ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/trial.txt"))) {
    std::istringstream in(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (fields.size() < 6) continue;
    fields.erase(fields.begin() + 3);
    const bool header = text.empty();
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (!header && k >= 4) fields[k] = std::to_string(std::lround(std::strtod(fields[k].c_str(), nullptr)));
      text += (k ? " " : "") + fields[k];
    }
    text += "\n";
  }
  return text;
}

TEST(RealRuns, ATrialFileWithoutItsTreatmentColumnIsRefusedBeforeAnythingRuns) {
  const std::string data = TrialWithoutTreatment();
  ASSERT_EQ(data.rfind("Var Year Loca Blk Yield Height\n1 1 1 1 63 106\n", 0), 0u) << data.substr(0, 80);
  for (const std::string model : {"Treat", "TreatR"}) {
    TempDir dir;
    WriteFile(dir / "trial.txt", data);
    std::string err;
    const ProcessResult result = RunIn(dir.path(), {"trial", "--model", model, "trial.txt"}, &err);
    EXPECT_EQ(result.exit_status, 1) << model << err;
    EXPECT_NE(err.find("Data file " + (dir / "trial.txt") + ", line 1 (the header): column 4 is named Blk, the block "
                       "column, which the " + model + " layout has in column 5; column 4 is its treatment column (Trt)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("see verdane-run trial --help."), std::string::npos) << err;
    EXPECT_EQ(err.find("Running "), std::string::npos) << err;
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"trial.txt"})) << model;
  }
  // The same columns under the user's own names, in their places, run.
  if (!Built({"gen_trial_factorial", "trial_single", "trial_weighted"})) GTEST_SKIP() << "the trial programs are not built yet";
  TempDir dir;
  std::string own = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/trial.txt");
  own.replace(0, own.find('\n'), "Cultivar Season Site Treatment Rep Yield Height");
  WriteFile(dir / "trial.txt", own);
  std::string err;
  ASSERT_TRUE(RunIn(dir.path(), {"trial", "trial.txt"}, &err).ok()) << err;
  EXPECT_GT(fs::file_size(dir / "trial.VAR"), 0u);
}

// A chain on a shipped example: verdane-run's arguments before the data file, the programs it
// starts and the extensions of its results.
struct ExampleChain {
  std::vector<std::string> args;
  std::string example;
  std::vector<std::string> programs;
  std::vector<std::string> results;
};

const ExampleChain kTreatChain{
    {"trial", "--model", "Treat"}, "trial.txt", {"gen_trial_factorial", "trial_single", "trial_weighted"}, {".VAR", ".COV"}};
const ExampleChain kTreatRChain{{"trial", "--model", "TreatR"},
                                "trial.txt",
                                {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"},
                                {".VRR", ".CRR"}};
const ExampleChain kClusterChain{{"cluster"}, "cluster.txt", {"gen_popclass", "popclass_fit"}, {".CLU"}};
const ExampleChain kMicroarrayChain{{"microarray"}, "microarray.txt", {"microarray"}, {".mout", ".eft"}};
const ExampleChain kQtlChain{
    {"qtl"}, "qtl.txt", {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"}, {".Pre", ".COS", ".COF"}};
const ExampleChain kDiallelStepChain{{"agronomy", "--model", "AD", "--condition", "yes"},
                                     "diallel.txt",
                                     {"gen_add_dom", "cdn_diallel_step", "fit_var_diallel_cell"},
                                     {".VAR", ".COS"}};

// verdane-run in dir on the chain's example written there under name (with text appended).
ProcessResult RunExampleAs(const TempDir& dir, const ExampleChain& c, const std::string& name, std::string* err,
                           const std::string& appended = "") {
  WriteFile(dir / name, ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/" + c.example) + appended);
  std::vector<std::string> args = c.args;
  args.push_back(name);
  return RunIn(dir.path(), args, err);
}

// The trial and cluster programs read the data path as the whole first line of their parameter file.
TEST(RealRuns, BlanksAndTabsInTheDataFilesOwnNameWorkInTheTrialAndClusterGroups) {
  for (const ExampleChain& c : {kTreatChain, kTreatRChain, kClusterChain})
    for (const std::string stem : {"my trial", "my\ttrial", " two  blanks\t"}) {
      if (!Built(c.programs)) continue;
      TempDir dir;
      std::string err;
      ASSERT_TRUE(RunExampleAs(dir, c, stem + ".txt", &err).ok()) << c.args[0] << " [" << stem << "]: " << err;
      for (const auto& ext : c.results) EXPECT_GT(fs::file_size(dir / (stem + ext)), 0u) << "[" << stem << "]" << ext;
      EXPECT_TRUE(ReadFile(dir / (stem + ".VDN")).find("\t" + (dir / (stem + ".txt")) + ".\n") != std::string::npos)
          << stem;
    }
}

// The longest data name whose results' names fit (255 characters) runs in every group that
// derives longer names from it (the QTL conditional data and their identification, temporaries);
// a name whose results would not fit is refused up front, naming the limit.
TEST(RealRuns, ALongDataNameRunsWhereverItsResultsNamesFitAndIsRefusedUpFrontWhereTheyDoNot) {
  const std::vector<ExampleChain> chains = {kQtlChain, kTreatChain, kClusterChain, kDiallelStepChain};
  for (const auto& c : chains)
    for (const std::size_t length : {244u, 255u}) {
      if (!Built(c.programs)) continue;
      TempDir dir;
      const std::string stem(length - 4, 'q');
      std::string err;
      ASSERT_TRUE(RunExampleAs(dir, c, stem + ".txt", &err).ok()) << c.args[0] << " " << length << ": " << err;
      for (const auto& ext : c.results) EXPECT_GT(fs::file_size(dir / (stem + ext)), 0u) << length << ext;
      for (const auto& name : ListDir(dir.path())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
  for (const auto& c : chains) {
    // The summary's name would have 256 characters.
    TempDir dir;
    const std::string name(252, 'q');
    std::string err;
    EXPECT_EQ(RunExampleAs(dir, c, name, &err).exit_status, 1) << c.args[0];
    EXPECT_NE(err.find("The name of the data file " + (dir / name) + " is too long: the run names its file "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("a file name may have at most 255. Give the data file a name of at most 251 characters."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Running "), std::string::npos) << err;
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{name}));
  }
}

// A name that differs from a result's only in letter case is another file: the data so named run
// and stay as they were; only the very name of a result is refused, and the message names both.
TEST(RealRuns, ADataFileNamedLikeAResultButForLetterCaseRuns) {
  struct Case {
    ExampleChain chain;
    std::string name;
    std::string result;
    std::string appended;  // a line set aside: the run writes x.cgb
  };
  const std::vector<Case> cases = {
      {kTreatChain, "x.vdn", "x.VDN", ""}, {kClusterChain, "x.CGB", "x.cgb", "1 1 1 1 . 3\n"}, {kTreatChain, "x.var", "x.VAR", ""},
      {kMicroarrayChain, "x.MOUT", "x.mout", ""}};
  for (const auto& c : cases) {
    if (!Built(c.chain.programs)) continue;
    TempDir dir;
    std::string err;
    ASSERT_TRUE(RunExampleAs(dir, c.chain, c.name, &err, c.appended).ok()) << c.name << ": " << err;
    EXPECT_EQ(ReadFile(dir / c.name), ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/" + c.chain.example) + c.appended)
        << c.name;
    EXPECT_GT(fs::file_size(dir / c.result), 0u) << c.name;
    EXPECT_GT(fs::file_size(dir / "x.VDN"), 0u) << c.name;
  }
  // The very name of the summary is refused, naming the file that collides.
  TempDir dir;
  std::string err;
  EXPECT_EQ(RunExampleAs(dir, kTreatChain, "x.VDN", &err).exit_status, 1);
  EXPECT_NE(err.find("The data file " + (dir / "x.VDN") + " has the name of a file that this analysis writes or "
                     "deletes (" + (dir / "x.VDN") + ")"),
            std::string::npos)
      << err;
}

TEST(RealRuns, PathsWithBlanksAreUsedWhole) {
  struct Case {
    std::vector<std::string> args;
    std::string data;
    std::vector<std::string> programs;
    std::vector<std::string> results;
  };
  const std::vector<Case> cases = {
      {{"agronomy", "--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"}, "examples/diallel.txt",
       {"gen_add_dom", "fit_var_diallel_raw", "fit_het_diallel_raw", "fit_cov_diallel_raw"}, {".VAR", ".PRE", ".COV"}},
      {{"animal"}, "examples/animal.txt", {"gen_sexlinked", "fit_var_diallel_cell", "fit_cov_diallel_cell"},
       {".VAR", ".COV"}},
      {{"germplasm"}, kRice, kCore, kCoreResults},
      {{"linkage"}, "tests/data/linkagemap/f2.txt", kMap, kMapResults},
      {{"microarray", "--factors", "2"}, kTwoFactors, kArray, kArrayResults},
  };
  for (const auto& c : cases) {
    if (!Built(c.programs)) continue;
    TempDir top, temp;
    fs::create_directories(top / "my data");
    fs::create_directories(temp / "tmp dir");
    testing::ScopedEnv tmpdir("TMPDIR", temp / "tmp dir");
    const std::string dir = top / "my data";
    WriteFile(dir + "/trial 1.txt", ReadFile(std::string(VERDANE_SOURCE_DIR) + "/" + c.data));
    std::vector<std::string> args = c.args;
    args.push_back("trial 1.txt");
    std::string err;
    ProcessResult result = RunIn(dir, args, &err);
    ASSERT_TRUE(result.ok()) << c.args[0] << ": " << err;
    for (const auto& ext : c.results) EXPECT_GT(fs::file_size(dir + "/trial 1" + ext), 0u) << c.args[0] << ext;
    EXPECT_TRUE(ListDir(temp / "tmp dir").empty());
  }
}

// A file is read as its writer meant it, whatever wrote it: a spreadsheet's "UTF-8 text" begins with
// a byte-order mark, old Mac text ends its lines with CR alone. Each gives the numbers of the same
// file written plainly, through the runner's own reading (the header check, the contrast's varieties)
// and the programs'.
TEST(RealRuns, AByteOrderMarkAndCrLineEndsGiveTheNumbersOfThePlainFile) {
  const std::string mark = "\xEF\xBB\xBF";
  auto cr_alone = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  auto mixed = [&](const std::string& text) {
    std::string out = mark;
    int n = 0;
    for (char c : text) out += c == '\n' ? (++n % 3 == 0 ? "\r" : n % 3 == 1 ? "\r\n" : "\n") : std::string(1, c);
    return out;
  };
  struct Case {
    std::string what;
    ExampleChain chain;
    std::vector<std::string> flags;
    std::function<std::string(const std::string&)> written;
    std::string answers = "";
  };
  const std::vector<std::string> contrast = {"--contrast", "1,-1,0,0"};
  const std::vector<Case> cases = {
      {"QTL example with a mark", kQtlChain, {}, [&](const std::string& t) { return mark + t; }},
      {"QTL example in CR lines", kQtlChain, {}, cr_alone},
      {"Treat with a contrast in CR lines", kTreatChain, contrast, cr_alone, "1\n1\n"},
      {"Treat with a contrast and a mark", kTreatChain, contrast, [&](const std::string& t) { return mark + t; },
       "1\n1\n"},
      {"Treat with a mark and every line end", kTreatChain, contrast, mixed, "1\n1\n"},
  };
  for (const Case& c : cases) {
    if (!Built(c.chain.programs)) continue;
    SCOPED_TRACE(c.what);
    const std::string text = ReadFile(std::string(VERDANE_SOURCE_DIR) + "/examples/" + c.chain.example);
    ASSERT_EQ(text.find('\r'), std::string::npos);
    TempDir plain, written;
    WriteFile(plain / "d.txt", text);
    WriteFile(written / "d.txt", c.written(text));
    for (const std::string& dir : {plain.path(), written.path()}) {
      std::vector<std::string> args = c.chain.args;
      args.insert(args.begin() + 1, {"--bin-dir", VERDANE_REAL_BIN_DIR});
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      args.push_back("d.txt");
      ScriptedConsole console(c.answers);
      ProcessResult result = run_program(VERDANE_RUN_BINARY, args, dir, console);
      ASSERT_TRUE(result.ok()) << console.output() << console.error();
    }
    for (const auto& ext : c.chain.results) {
      const auto a = ReportNumbers(ReadFile(plain / ("d" + ext)), plain.path());
      const auto b = ReportNumbers(ReadFile(written / ("d" + ext)), written.path());
      EXPECT_GT(a.size(), 10u) << ext;
      EXPECT_EQ(a, b) << ext;
    }
    // The summary tells the same records read and none set aside.
    auto records = [](const std::string& summary) {
      std::vector<std::string> lines;
      for (const std::string& line : SplitLines(summary))
        if (line.find("record") != std::string::npos || line.find("observation") != std::string::npos)
          lines.push_back(line);
      return lines;
    };
    EXPECT_EQ(records(ReadFile(plain / "d.VDN")), records(ReadFile(written / "d.VDN")));
  }
}

}  // namespace
}  // namespace verdane::frontend
